#pragma once

// The timeline's data: builds a `CompleteTimeline` for the main window's
// date range from the activity list view model's filtered activities and
// time entries, the projects, the calendar's and connected services' events
// and the orientation, on the queue it is given, and publishes it on the
// main thread. While a new range loads, and for a range without activities
// and time entries, the complete timeline is absent.
//
// Create, prepare and destroy on the main thread; the queue and the activity
// list must outlive the data source.

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/BatchCreateTaskPreviewFactory.h"
#include "HalvikUI/LatestComputation.h"
#include "HalvikUI/timeline/TimelineModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppleCalendarEventSource;
class OperationQueue;
class PotentiallyMutableDatabase;
class TimelineView;


class TimelineDataSource {
public:
    using CompleteTimeline = ::CompleteTimeline;
    using Preview = BatchCreateTaskPreviewFactory::Preview;

    TimelineDataSource();
    ~TimelineDataSource();
    TimelineDataSource(const TimelineDataSource&) = delete;
    TimelineDataSource& operator=(const TimelineDataSource&) = delete;

    // Binds the inputs; call once. The complete timeline follows the
    // activity list's filtered activities and time entries of the current
    // date range (`normalAppActivities` and `normalTaskActivities` are what
    // the activity list filters; the data source waits for the activity
    // list's result for the same range). The calendar's events are read on
    // the queue and again after each change of its events. An availability
    // flag that is off leaves its entries or events out. The search and the
    // predicates reach the timeline through the activity list (they dim
    // what they leave out); the primary dimension does not change the rows.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, ActivityListViewModel& activityList,
                 AppleCalendarEventSource& calendarEventSource, rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<AppActivitiesHolder> normalAppActivities,
                 rx::Observable<TaskActivitiesHolder> normalTaskActivities,
                 rx::Observable<std::vector<TimelineEvent>> integrationEvents,
                 rx::Observable<NSView::Orientation> timelineOrientation, rx::Observable<bool> timelineIsActive,
                 rx::Observable<bool> layoutSupportsTimeline, bool tasksAreAvailable, bool calendarsAreAvailable,
                 bool integrationsAreAvailable,
                 rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
                 rx::Observable<std::optional<QString>> searchQuery,
                 rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedFilters,
                 rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedProjects,
                 rx::Observable<rx::Unit> effectiveTimelinePrimaryDimensionHasChanged,
                 rx::Observable<TimelineEventAligner::WidthRecommendation> verticalTimelineWidthRecommendation,
                 OperationQueue& queueForLongRunningTasks);

    // Timelines of the current complete timeline (0 without one, and for
    // ranges of two days or more).
    int numberOfTimelines() const;
    // The rows of timeline `index` (one row of 20 points for an index out of range).
    TimelineRow::DimensionConfiguration timelineView(const TimelineView* timelineView, int index) const;

    // The latest complete timeline (absent while loading, and for a range
    // without activities and time entries). Replays its current value.
    const rx::BehaviorRelay<std::optional<CompleteTimeline>>& completeTimeline() const { return m_completeTimeline; }
    std::optional<CompleteTimeline> currentCompleteTimeline() const { return m_completeTimeline.value(); }

    // The batch preview's entries are shown dashed among the time entries.
    void connectBatchCreateTaskPreviewObservable(rx::Observable<std::optional<Preview>> preview);
    const rx::BehaviorRelay<std::vector<TimelineElement>>& previewElements() const { return m_previewElements; }

    // The recorded activities of the current range merged into runs; absent
    // without a complete timeline.
    std::optional<FilteredTimelineHolder<AlignedTimelineElement>> allAppActivitiesMergedTimeline() const;

    // How far (seconds) a reveal may look from the requested date for an
    // activity.
    double maximumRevealDistance() const { return 15 * 60; }

    // The projects last seen (for colours and titles).
    std::shared_ptr<const CombinedProjectsHolder> projects() const { return m_projects; }

    // Builds synchronously (benchmarks, tests).
    static std::optional<CompleteTimeline> build(const TimelineBuildInput& input)
    {
        return CompleteTimeline::build(input);
    }

private:
    void dateRangeChanged(const DateRangeHolder& range);
    void requestBuild();

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    AppleCalendarEventSource* m_calendar = nullptr;
    bool m_tasksAreAvailable = true;
    bool m_calendarsAreAvailable = true;
    bool m_integrationsAreAvailable = true;

    std::optional<DateRangeHolder> m_dateRange;
    std::optional<FilteredTimelineHolder<AppActivityWithStrings>> m_apps;
    std::optional<FilteredTimelineHolder<TaskActivity>> m_tasks;
    std::vector<TimelineEvent> m_integrationEvents;
    NSView::Orientation m_orientation = NSView::Orientation::horizontal;
    bool m_timelineIsActive = true;
    std::shared_ptr<const CombinedProjectsHolder> m_projects;
    TimelineEventAligner::WidthRecommendation m_widthRecommendation;
    std::optional<Preview> m_preview;

    rx::BehaviorRelay<std::optional<CompleteTimeline>> m_completeTimeline{std::nullopt};
    rx::BehaviorRelay<std::vector<TimelineElement>> m_previewElements{{}};
    std::shared_ptr<LatestComputation<std::optional<CompleteTimeline>>> m_computation;
    rx::DisposeBag m_disposeBag;
    rx::DisposeBag m_previewBag;
};
