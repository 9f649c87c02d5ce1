#pragma once

// The activity lists' data: a holder of activities (or time entries) of one
// date range, sorted by start date, shared between readers without copying;
// and a pair of holders where the second narrows the first (the filtered or
// time-filtered part, absent when nothing narrows it).

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/values/DateRange.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace timeline_detail {
inline double startOf(const AppActivityWithStrings& a) { return a.startDate; }
inline double endOf(const AppActivityWithStrings& a, double) { return a.endDate; }
inline double startOf(const TaskActivity& t) { return t.startDate; }
// A running time entry lasts until `now`.
inline double endOf(const TaskActivity& t, double now) { return t.endDate ? *t.endDate : std::max(now, t.startDate); }
}  // namespace timeline_detail

template <class T>
class TimelineHolder {
public:
    TimelineHolder() : m_items(std::make_shared<const std::vector<T>>()) {}
    // `items` are sorted by start date here.
    TimelineHolder(std::vector<T> items, DateRangeHolder range) : m_range(range)
    {
        const auto byStart = [](const T& a, const T& b) {
            return timeline_detail::startOf(a) < timeline_detail::startOf(b);
        };
        // Rows read by start date are in order already: checking is linear,
        // sorting would move every item.
        if (!std::is_sorted(items.begin(), items.end(), byStart)) std::stable_sort(items.begin(), items.end(), byStart);
        m_items = std::make_shared<const std::vector<T>>(std::move(items));
    }

    const std::vector<T>& items() const { return *m_items; }
    // One item as a pointer that shares the holder's snapshot (no copy of
    // the item; the snapshot lives as long as any such pointer).
    std::shared_ptr<const T> sharedItem(std::size_t index) const
    {
        return std::shared_ptr<const T>(m_items, &(*m_items)[index]);
    }
    // The same for an item of items(), by reference.
    std::shared_ptr<const T> sharedItem(const T& item) const { return std::shared_ptr<const T>(m_items, &item); }
    bool isEmpty() const { return m_items->empty(); }
    // The range the items were chosen for (and are counted within).
    const DateRangeHolder& range() const { return m_range; }

    // Seconds of the items inside the range (a running entry counts up to
    // `now`, seconds since the reference date).
    double totalDuration(double now) const
    {
        double total = 0;
        for (const T& item : *m_items) {
            const double start = std::max(timeline_detail::startOf(item), m_range.startSeconds());
            const double end = std::min(timeline_detail::endOf(item, now), m_range.endSeconds());
            if (end > start) total += end - start;
        }
        return total;
    }

    // The same snapshot (holders are immutable: sharing means equal).
    bool isSameSnapshot(const TimelineHolder& other) const { return m_items == other.m_items && m_range == other.m_range; }

private:
    std::shared_ptr<const std::vector<T>> m_items;
    DateRangeHolder m_range;
};

template <class T>
struct FilteredTimelineHolder {
    TimelineHolder<T> unfiltered;
    // The narrowed part; absent when no filter applies.
    std::optional<TimelineHolder<T>> filtered;

    // What a list shows: the narrowed part when there is one.
    const TimelineHolder<T>& effective() const { return filtered ? *filtered : unfiltered; }
};

using AppActivitiesHolder = TimelineHolder<AppActivityWithStrings>;
using TaskActivitiesHolder = TimelineHolder<TaskActivity>;
