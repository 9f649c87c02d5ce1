#pragma once

// The one rule every time total follows (docs/time-totals.md):
//
// - a second of the range counts once in any total;
// - a second a time entry covers counts for that entry (and its project);
//   app activities recorded during an entry add nothing more;
// - a second several entries cover counts for the entry that started last;
// - every other recorded second counts for its app activity (when app
//   activities overlap, for the one that started last).
//
// `attributeTimeTotals` applies it in one sweep over intervals sorted by
// start: it answers the seconds each interval is credited with and their
// sum, the total.

#include "HalvikDatabase/values/DateRange.h"

#include <optional>
#include <vector>

struct TimeTotalsInterval {
    double start = 0;
    double end = 0;
    // A time entry wins over app activities for the seconds it covers.
    bool isTimeEntry = false;
};

struct TimeTotals {
    // The seconds counted (each second once).
    double total = 0;
    // Per interval, in input order: the seconds credited to it.
    std::vector<double> credited;
};

// `intervals` must be sorted by start (equal starts in any order: of two
// intervals with the same start the later one in the list counts as
// started last). Intervals are cut to `within` when given; empty or
// reversed intervals count nothing.
TimeTotals attributeTimeTotals(const std::vector<TimeTotalsInterval>& intervals,
                               const std::optional<DateRangeHolder>& within = std::nullopt);

// Only the total (the same sweep).
double timeTotal(const std::vector<TimeTotalsInterval>& intervals,
                 const std::optional<DateRangeHolder>& within = std::nullopt);
