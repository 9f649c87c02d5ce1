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
    return attributeTimeTotals(intervals, within).total;
}
