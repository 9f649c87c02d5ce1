#include "HalvikUI/AppleCalendarEventSource.h"

#include <algorithm>

AppleCalendarEventSource& AppleCalendarEventSource::sharedInstance()
{
    static AppleCalendarEventSource source;
    return source;
}

void AppleCalendarEventSource::resetForTesting()
{
    AppleCalendarEventSource& source = sharedInstance();
    std::lock_guard lock(source.m_mutex);
    source.m_events.clear();
    source.m_available = false;
}

AppleCalendarEventSource::AppleCalendarEventSource() = default;

bool AppleCalendarEventSource::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

std::vector<CalendarEvent> AppleCalendarEventSource::events(const DateRangeHolder& range) const
{
    std::vector<CalendarEvent> result;
    {
        std::lock_guard lock(m_mutex);
        for (const CalendarEvent& event : m_events)
            if (event.startDate < range.endSeconds() && event.endDate > range.startSeconds()) result.push_back(event);
    }
    std::stable_sort(result.begin(), result.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
        return a.startDate != b.startDate ? a.startDate < b.startDate : a.endDate < b.endDate;
    });
    return result;
}

void AppleCalendarEventSource::refreshSourcesIfNecessary() {}

void AppleCalendarEventSource::setEvents(std::vector<CalendarEvent> events)
{
    {
        std::lock_guard lock(m_mutex);
        m_events = std::move(events);
        m_available = true;
    }
    m_changed.onNext(rx::unit);
}
