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

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <queue>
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

namespace time_totals_detail {

// The sweep's event points: every start and end, cut to `within`, in time
// order. Calls `stretch(from, to)` for each stretch between consecutive
// points, then `started(index, end)` for each interval beginning at `to`
// (`end` cut to `within`; empty, reversed and NaN intervals are left out).
// `ends` is scratch space.
template <class Stretch, class Started>
void sweep(const std::vector<TimeTotalsInterval>& intervals, const std::optional<DateRangeHolder>& within,
           std::vector<double>& ends, Stretch&& stretch, Started&& started)
{
    const double lower = within ? within->startSeconds() : -INFINITY;
    const double upper = within ? within->endSeconds() : INFINITY;
    // End points of the intervals started so far, earliest first (a heap).
    const auto later = std::greater<double>();
    ends.clear();
    size_t next = 0;
    double now = -INFINITY;
    while (true) {
        while (!ends.empty() && ends.front() <= now) {
            std::pop_heap(ends.begin(), ends.end(), later);
            ends.pop_back();
        }
        const double nextStart = next < intervals.size() ? std::max(intervals[next].start, lower) : INFINITY;
        const double nextEnd = ends.empty() ? INFINITY : ends.front();
        const double until = std::min(nextStart, nextEnd);
        if (until == INFINITY) break;
        if (now != -INFINITY) stretch(now, until);
        now = until;
        // Start every interval beginning here.
        while (next < intervals.size() && std::max(intervals[next].start, lower) <= now) {
            const TimeTotalsInterval& interval = intervals[next];
            const double start = std::max(interval.start, lower);
            const double end = std::min(interval.end, upper);
            if (end > start && std::isfinite(start) && !std::isnan(end)) {
                started(next, end);
                ends.push_back(end);
                std::push_heap(ends.begin(), ends.end(), later);
            }
            ++next;
        }
    }
}

}  // namespace time_totals_detail

// The sweep itself: calls `credit(from, to, index)` for every stretch of
// time, in time order, with the interval (its position in `intervals`) the
// rule credits it to. Same preconditions as attributeTimeTotals.
template <class Credit>
void forEachCreditedStretch(const std::vector<TimeTotalsInterval>& intervals,
                            const std::optional<DateRangeHolder>& within, Credit&& credit)
{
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
    // The covering intervals by rank; ended ones are dropped lazily when
    // they reach the top.
    std::priority_queue<Rank> covering;
    std::vector<double> ends;
    time_totals_detail::sweep(
        intervals, within, ends,
        [&](double from, double to) {
            while (!covering.empty() && covering.top().end <= from) covering.pop();
            if (covering.empty() || to <= from) return;
            credit(from, to, covering.top().index);
        },
        [&](size_t index, double end) {
            const TimeTotalsInterval& interval = intervals[index];
            covering.push(Rank{interval.isTimeEntry, interval.start, index, end});
        });
}

// Only the total: the seconds any interval covers, which the sweep's
// stretches add up to, counted in one pass run by run of covered time
// (to the bit the sweep's sum for times on the clock's scale). Same
// preconditions as attributeTimeTotals.
double timeTotal(const std::vector<TimeTotalsInterval>& intervals,
                 const std::optional<DateRangeHolder>& within = std::nullopt);
