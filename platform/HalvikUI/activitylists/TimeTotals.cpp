#include "HalvikUI/activitylists/TimeTotals.h"

#include <algorithm>
#include <cmath>
#include <queue>

namespace {

// Who wins a second among the intervals covering it: time entries before
// app activities, then the latest start, then the later position.
struct Rank {
    bool isTimeEntry;
    double start;
    size_t index;
    double end;
    bool operator<(const Rank& other) const
    {
        if (isTimeEntry != other.isTimeEntry) return !isTimeEntry;
        if (start != other.start) return start < other.start;
        return index < other.index;
    }
};

}  // namespace

TimeTotals attributeTimeTotals(const std::vector<TimeTotalsInterval>& intervals,
                               const std::optional<DateRangeHolder>& within)
{
    TimeTotals result;
    result.credited.assign(intervals.size(), 0.0);
    const double lower = within ? within->startSeconds() : -INFINITY;
    const double upper = within ? within->endSeconds() : INFINITY;

    // The covering intervals by rank; ended ones are dropped lazily when
    // they reach the top.
    std::priority_queue<Rank> covering;
    // End points of the intervals started so far, earliest first.
    std::priority_queue<double, std::vector<double>, std::greater<double>> ends;
    size_t next = 0;
    double now = -INFINITY;
    const auto credit = [&](double from, double to) {
        while (!covering.empty() && covering.top().end <= from) covering.pop();
        if (covering.empty() || to <= from) return;
        result.credited[covering.top().index] += to - from;
        result.total += to - from;
    };
    while (true) {
        while (!ends.empty() && ends.top() <= now) ends.pop();
        const double nextStart = next < intervals.size() ? std::max(intervals[next].start, lower) : INFINITY;
        const double nextEnd = ends.empty() ? INFINITY : ends.top();
        const double until = std::min(nextStart, nextEnd);
        if (until == INFINITY) break;
        if (now != -INFINITY) credit(now, until);
        now = until;
        // Start every interval beginning here.
        while (next < intervals.size() && std::max(intervals[next].start, lower) <= now) {
            const TimeTotalsInterval& interval = intervals[next];
            const double start = std::max(interval.start, lower);
            const double end = std::min(interval.end, upper);
            if (end > start && std::isfinite(start) && !std::isnan(end)) {
                covering.push(Rank{interval.isTimeEntry, interval.start, next, end});
                ends.push(end);
            }
            ++next;
        }
    }
    return result;
}

double timeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within)
{
    return attributeTimeTotals(intervals, within).total;
}
