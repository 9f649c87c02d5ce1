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

double timeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within)
{
    std::vector<double> ends;
    return timeTotal(intervals, within, ends);
}

namespace {

// Below this many intervals one sweep counts them.
constexpr size_t spreadFrom = 16384;

// The same total counted in stretches of the (start-sorted) intervals side
// by side. A stretch counts the seconds from its first start to the next
// stretch's first start that it or an earlier stretch covers; the earlier
// ones reach at most their latest end.
double spreadTimeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within)
{
    const double lower = within ? within->startSeconds() : -INFINITY;
    const double upper = within ? within->endSeconds() : INFINITY;
    // As the sweep takes them: cut to the range, empty, reversed and NaN ones left out.
    const auto cut = [lower, upper](const TimeTotalsInterval& interval, double& start, double& end) {
        start = std::max(interval.start, lower);
        end = std::min(interval.end, upper);
        return end > start && std::isfinite(start) && !std::isnan(end);
    };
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
            // The covered run being extended, from the stretch's first start.
            double runStart = stretch.firstStart;
            double runEnd = std::max(runStart, std::min(earlierEnd[index], until));
            double covered = 0;
            const auto [begin, end] = bounds(index);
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
            stretch.covered = covered + (runEnd - runStart);
        },
        0, ParallelWork::Weight::light);
    double total = 0;
    for (const Stretch& stretch : stretches) total += stretch.covered;
    return total;
}

}  // namespace

double timeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within,
                 std::vector<double>& ends)
{
    if (intervals.size() >= spreadFrom && !ParallelWork::holdsEverything()) return spreadTimeTotal(intervals, within);
    // forEachCreditedStretch's sweep. A stretch is covered when an interval
    // started so far ends after its beginning: when the latest end is later.
    double latestEnd = -INFINITY;
    double total = 0;
    time_totals_detail::sweep(
        intervals, within, ends,
        [&](double from, double to) {
            if (latestEnd > from && to > from) total += to - from;
        },
        [&](size_t, double end) { latestEnd = std::max(latestEnd, end); });
    return total;
}
