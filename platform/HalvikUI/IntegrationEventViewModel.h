#pragma once

// The events of the connected integrations that the timeline shows beside
// the recorded activities, for the main window's date range.
//
// The events are read on the given queue whenever the range changes while
// the timeline is active, and published on the main thread: those that
// overlap the range (an event touching a bound only at one instant does
// not), ordered by start date, then end date. A new range clears the shown
// events at once, so the last range's events never show in the next; while
// the timeline is inactive there are none. A read that fails is logged and
// shows none.
//
// The integrations engine of this build records no events: with its reader
// the stream stays empty.
//
// Create and destroy on the main thread; the queue must outlive the view
// model.

// The timeline's model brings the streams (with Qt's macros kept apart).
#include "HalvikUI/timeline/TimelineModel.h"
#include "HalvikUI/LatestComputation.h"

#include "HalvikDatabase/values/DateRange.h"

#include <functional>
#include <memory>
#include <vector>

class Operation;
class OperationQueue;
class PotentiallyMutableDatabase;

class IntegrationEventViewModel {
public:
    // Reads the integrations' events around `range` (any order, may hold
    // events outside it); runs on the queue and may throw.
    using EventReader = std::function<std::vector<TimelineEvent>(
        const std::shared_ptr<PotentiallyMutableDatabase>& db, const DateRangeHolder& range, const Operation& operation)>;

    // The engine's own reader: no integration of this build records events.
    static EventReader engineEventReader();

    IntegrationEventViewModel(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                              rx::Observable<bool> timelineIsActive, OperationQueue& queueForLongRunningTasks,
                              EventReader reader = engineEventReader());
    ~IntegrationEventViewModel();
    IntegrationEventViewModel(const IntegrationEventViewModel&) = delete;
    IntegrationEventViewModel& operator=(const IntegrationEventViewModel&) = delete;

    // The current range's events on the main thread; replays the latest
    // (empty at first) and sends a value only when the events change.
    rx::Observable<std::vector<TimelineEvent>> integrationEvents() const { return m_events.asObservable(); }
    std::vector<TimelineEvent> currentIntegrationEvents() const { return m_events.value(); }

private:
    void inputsChanged(const DateRangeHolder& range, bool timelineIsActive);
    void publish(std::vector<TimelineEvent> events);

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    EventReader m_reader;
    rx::BehaviorRelay<std::vector<TimelineEvent>> m_events{{}};
    std::shared_ptr<LatestComputation<std::vector<TimelineEvent>>> m_computation;
    rx::DisposeBag m_disposeBag;
};
