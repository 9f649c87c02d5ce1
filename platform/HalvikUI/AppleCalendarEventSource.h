#pragma once

// The calendar events the timeline shows beside the recorded activities.
// This build reads no calendar store: the shared source holds no events and
// is unavailable until a source fills it (`setEvents`); every change of its
// events is announced on `changedSignal`.
//
// Thread-safe: `events(in:)` may be asked on any queue; `changedSignal`
// emits on the thread that changed the events.

#include "HalvikDatabase/values/DateRange.h"
// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QColor>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

struct CalendarEvent {
    QString identifier;
    QString title;
    double startDate = 0;  // seconds since the reference date
    double endDate = 0;
    bool isAllDay = false;
    QString calendarIdentifier;
    QColor color;

    DateRangeHolder asDateRangeHolder() const { return DateRangeHolder(startDate, endDate); }
    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

class AppleCalendarEventSource {
public:
    static AppleCalendarEventSource& sharedInstance();
    // Tests: forget the shared source's events (the instance stays, so
    // holders of it keep a valid reference).
    static void resetForTesting();

    AppleCalendarEventSource();

    // Whether events can be shown at all: a source has filled it.
    bool isAvailable() const;
    // The events that overlap `range` (an event touching a bound only at one
    // instant does not), ordered by start date, then end date.
    std::vector<CalendarEvent> events(const DateRangeHolder& range) const;
    // Emits once after each change of the events.
    rx::Observable<rx::Unit> changedSignal() const { return m_changed; }

    // Reloads the calendars when they may have changed (nothing to reload
    // here).
    void refreshSourcesIfNecessary();

    // Replaces every event (a source's reload; tests). Announces the change.
    void setEvents(std::vector<CalendarEvent> events);

private:
    mutable std::mutex m_mutex;
    std::vector<CalendarEvent> m_events;
    bool m_available = false;
    rx::PublishSubject<rx::Unit> m_changed;
};
