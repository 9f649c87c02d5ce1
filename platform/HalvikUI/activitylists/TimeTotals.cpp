#include "HalvikUI/activitylists/TimeTotals.h"

#include "foundation/ParallelWork.h"

#include <utility>

TimeTotals attributeTimeTotals(const std::vector<TimeTotalsInterval>& intervals,
                               const std::optional<DateRangeHolder>& within)
{
    TimeTotals result;
    result.credited.assign(intervals.size(), 0.0);
    forEachCreditedStretch(intervals, within, [&](double from, double to, size_t index) {
        result.credited[index] += to - from;
        result.total += to - from;
    });
    return result;
}

namespace {

// Below this many intervals one pass counts them.
constexpr size_t spreadFrom = 16384;

// Cuts an interval to [lower, upper], as the sweep takes it: false for an
// empty, reversed or NaN one.
struct Cut {
    double lower, upper;
    bool operator()(const TimeTotalsInterval& interval, double& start, double& end) const
    {
        start = std::max(interval.start, lower);
        end = std::min(interval.end, upper);
        return end > start && std::isfinite(start) && !std::isnan(end);
    }
};

Cut cutTo(const std::optional<DateRangeHolder>& within)
{
    return Cut{within ? within->startSeconds() : -INFINITY, within ? within->endSeconds() : INFINITY};
}

// The seconds that the (start-sorted) intervals [begin, end) cover before
// `until`, in runs of covered time, the first of which starts at `runStart`
// and already reaches `runEnd`. The sweep's stretches, summed run by run.
double coveredRuns(const std::vector<TimeTotalsInterval>& intervals, size_t begin, size_t end, const Cut& cut,
                   double until, double runStart, double runEnd)
{
    double covered = 0;
    double from = 0, to = 0;
    for (size_t i = begin; i < end; ++i) {
        if (!cut(intervals[i], from, to)) continue;
        to = std::min(to, until);
        if (!(to > from)) continue;
        if (from > runEnd) {
            covered += runEnd - runStart;
            runStart = from;
            runEnd = to;
        } else {
            runEnd = std::max(runEnd, to);
        }
    }
    return covered + (runEnd - runStart);
}

// The same total counted in stretches of the (start-sorted) intervals side
// by side. A stretch counts the seconds from its first start to the next
// stretch's first start that it or an earlier stretch covers; the earlier
// ones reach at most their latest end.
double spreadTimeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within)
{
    const Cut cut = cutTo(within);
    const size_t count = std::min(ParallelWork::workerCount() * 4, intervals.size() / 4096);
    struct Stretch {
        double firstStart = INFINITY;
        double latestEnd = -INFINITY;
        double covered = 0;
    };
    std::vector<Stretch> stretches(count);
    const auto bounds = [&](size_t index) {
        return std::pair(intervals.size() * index / count, intervals.size() * (index + 1) / count);
    };
    ParallelWork::forEach(
        count,
        [&](size_t index, size_t) {
            Stretch& stretch = stretches[index];
            const auto [begin, end] = bounds(index);
            double from = 0, to = 0;
            for (size_t i = begin; i < end; ++i)
                if (cut(intervals[i], from, to)) {
                    stretch.firstStart = std::min(stretch.firstStart, from);
                    stretch.latestEnd = std::max(stretch.latestEnd, to);
                }
        },
        0, ParallelWork::Weight::light);
    // What the stretches before each one cover at most, and where the
    // stretches after it begin.
    std::vector<double> earlierEnd(count, -INFINITY), laterStart(count, INFINITY);
    for (size_t index = 1; index < count; ++index)
        earlierEnd[index] = std::max(earlierEnd[index - 1], stretches[index - 1].latestEnd);
    for (size_t index = count - 1; index-- > 0;)
        laterStart[index] = std::min(laterStart[index + 1], stretches[index + 1].firstStart);
    ParallelWork::forEach(
        count,
        [&](size_t index, size_t) {
            Stretch& stretch = stretches[index];
            if (stretch.firstStart == INFINITY) return;
            const double until = laterStart[index];
            const double runStart = stretch.firstStart;
            const auto [begin, end] = bounds(index);
            stretch.covered = coveredRuns(intervals, begin, end, cut, until, runStart,
                                          std::max(runStart, std::min(earlierEnd[index], until)));
        },
        0, ParallelWork::Weight::light);
    double total = 0;
    for (const Stretch& stretch : stretches) total += stretch.covered;
    return total;
}

}  // namespace

double timeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within)
{
    if (intervals.size() >= spreadFrom && !ParallelWork::holdsEverything()) return spreadTimeTotal(intervals, within);
    // The stretches a sweep would count, run by run: a stretch is covered
    // when an interval started so far reaches past its beginning.
    const Cut cut = cutTo(within);
    double from = 0, to = 0;
    for (size_t first = 0; first < intervals.size(); ++first)
        if (cut(intervals[first], from, to)) return coveredRuns(intervals, first, intervals.size(), cut, INFINITY, from, from);
    return 0;
}
