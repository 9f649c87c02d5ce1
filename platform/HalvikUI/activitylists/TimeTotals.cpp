#include "HalvikUI/activitylists/TimeTotals.h"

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

double timeTotal(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within,
                 std::vector<double>& ends)
{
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
