#include "HalvikUI/timeline/TimelineDataSource.h"

#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikLegacy/MainAppPreferences.h"

#include "HalvikDatabase/Database.h"

#include "foundation/Dispatch.h"

#include "foundation/OperationQueue.h"

TimelineDataSource::TimelineDataSource() = default;
TimelineDataSource::~TimelineDataSource() = default;

void TimelineDataSource::prepare(
    std::shared_ptr<PotentiallyMutableDatabase> db, ActivityListViewModel& activityList,
    AppleCalendarEventSource& calendarEventSource, rx::Observable<DateRangeHolder> dateRange,
    rx::Observable<AppActivitiesHolder> normalAppActivities, rx::Observable<TaskActivitiesHolder> normalTaskActivities,
    rx::Observable<std::vector<TimelineEvent>> integrationEvents,
    rx::Observable<NSView::Orientation> timelineOrientation, rx::Observable<bool> timelineIsActive,
    rx::Observable<bool> layoutSupportsTimeline, bool tasksAreAvailable, bool calendarsAreAvailable,
    bool integrationsAreAvailable, rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
    rx::Observable<std::optional<QString>> searchQuery,
    rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedFilters,
    rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedProjects,
    rx::Observable<rx::Unit> effectiveTimelinePrimaryDimensionHasChanged,
    rx::Observable<TimelineEventAligner::WidthRecommendation> verticalTimelineWidthRecommendation,
    OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_calendar = &calendarEventSource;
    m_tasksAreAvailable = tasksAreAvailable;
    m_calendarsAreAvailable = calendarsAreAvailable;
    m_integrationsAreAvailable = integrationsAreAvailable;
    m_computation = std::make_shared<LatestComputation<std::optional<CompleteTimeline>>>(
        queueForLongRunningTasks, [this](const std::optional<CompleteTimeline>& built) {
            // A result for a range that is no longer shown never publishes.
            if (built && (!m_dateRange || built->dateRange() != *m_dateRange)) return;
            m_completeTimeline.accept(built);
        });

    // The unfiltered streams and the filters reach the timeline through the
    // activity list (which filters them); the search and the predicates are
    // already applied there.
    (void)normalAppActivities;
    (void)normalTaskActivities;
    (void)searchQuery;
    (void)predicateForSelectedFilters;
    (void)predicateForSelectedProjects;
    (void)layoutSupportsTimeline;

    dateRange.subscribe([this](const DateRangeHolder& range) { dateRangeChanged(range); }).disposed(m_disposeBag);
    activityList.filteredAppActivities()
        .subscribe([this](const FilteredTimelineHolder<AppActivityWithStrings>& apps) {
            m_apps = apps;
            requestBuild();
        })
        .disposed(m_disposeBag);
    activityList.filteredTaskActivities()
        .subscribe([this](const FilteredTimelineHolder<TaskActivity>& tasks) {
            m_tasks = tasks;
            requestBuild();
        })
        .disposed(m_disposeBag);
    integrationEvents
        .subscribe([this](const std::vector<TimelineEvent>& events) {
            m_integrationEvents = events;
            requestBuild();
        })
        .disposed(m_disposeBag);
    timelineOrientation.distinctUntilChanged()
        .subscribe([this](NSView::Orientation orientation) {
            m_orientation = orientation;
            requestBuild();
        })
        .disposed(m_disposeBag);
    timelineIsActive.distinctUntilChanged()
        .subscribe([this](bool active) {
            m_timelineIsActive = active;
            requestBuild();
        })
        .disposed(m_disposeBag);
    projects
        .subscribe([this](const std::shared_ptr<const CombinedProjectsHolder>& holder) {
            m_projects = holder;
            m_previewElements.accept(::previewElements(m_preview, m_projects));
            requestBuild();
        })
        .disposed(m_disposeBag);
    verticalTimelineWidthRecommendation.distinctUntilChanged()
        .subscribe([this](const TimelineEventAligner::WidthRecommendation& recommendation) {
            m_widthRecommendation = recommendation;
            if (m_orientation == NSView::Orientation::vertical) requestBuild();
        })
        .disposed(m_disposeBag);
    // The calendar may announce its changes on any thread.
    m_calendar->changedSignal()
        .subscribe([weak = std::weak_ptr<LatestComputation<std::optional<CompleteTimeline>>>(m_computation), this](rx::Unit) {
            DispatchQueue::main().async([weak, this] {
                if (weak.lock()) requestBuild();
            });
        })
        .disposed(m_disposeBag);
    // The calendar preferences choose the events the calendar answers.
    {
        const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        std::vector<rx::Observable<rx::Unit>> changes;
        for (const QString& key :
             {PreferenceKeys::calendarIntegrationEnabled, PreferenceKeys::calendarIntegrationExcludeCanceledEvents,
              PreferenceKeys::calendarSelectionMode, PreferenceKeys::hiddenCalendarIdentifiers,
              PreferenceKeys::includedCalendarIdentifiers})
            changes.push_back(preferences.defaultsChangedSignal(key));
        rx::merge(std::move(changes))
            .subscribe([weak = std::weak_ptr<LatestComputation<std::optional<CompleteTimeline>>>(m_computation), this](rx::Unit) {
                DispatchQueue::main().async([weak, this] {
                    if (weak.lock()) requestBuild();
                });
            })
            .disposed(m_disposeBag);
    }
    // Row sizes do not depend on the primary dimension: nothing to redo.
    effectiveTimelinePrimaryDimensionHasChanged.subscribe().disposed(m_disposeBag);
}

void TimelineDataSource::dateRangeChanged(const DateRangeHolder& range)
{
    if (m_dateRange && *m_dateRange == range) return;
    m_dateRange = range;
    // Loading: nothing to show until the new range's data is in.
    if (m_completeTimeline.value()) m_completeTimeline.accept(std::nullopt);
    requestBuild();
}

void TimelineDataSource::requestBuild()
{
    if (!m_computation || !m_dateRange || !m_apps || !m_tasks) return;
    // Wait for the activity list's result for this very range.
    if (!(m_apps->unfiltered.range() == *m_dateRange) || !(m_tasks->unfiltered.range() == *m_dateRange)) return;

    TimelineBuildInput input;
    input.dateRange = *m_dateRange;
    input.orientation = m_orientation;
    input.timelineIsActive = m_timelineIsActive;
    input.appActivities = *m_apps;
    if (m_tasksAreAvailable) input.taskActivities = *m_tasks;
    else input.taskActivities.unfiltered = TaskActivitiesHolder({}, *m_dateRange);
    input.projects = m_projects;
    if (m_integrationsAreAvailable) input.integrationEvents = m_integrationEvents;
    input.verticalWidthRecommendation = m_widthRecommendation;
    input.now = activityListNow();
    AppleCalendarEventSource* calendar = m_calendarsAreAvailable ? m_calendar : nullptr;
    // The work may run again (when someone else cancels it): it leaves its
    // captured input as it is.
    m_computation->request([input = std::move(input), calendar](const Operation& operation)
                           -> std::optional<std::optional<CompleteTimeline>> {
        std::vector<TimelineEvent> calendarEvents;
        if (calendar && input.timelineIsActive && calendar->isAvailable()) {
            for (const CalendarEvent& event : calendar->events(input.dateRange)) {
                if (event.isAllDay) continue;  // a whole day is no span on an hour axis
                calendarEvents.push_back(
                    {event.identifier, event.title, event.startDate, event.endDate, event.color, event.isAllDay});
            }
        }
        if (operation.isCancelled()) return std::nullopt;
        if (calendarEvents.empty()) return CompleteTimeline::build(input);
        TimelineBuildInput withCalendar = input;
        withCalendar.calendarEvents = std::move(calendarEvents);
        return CompleteTimeline::build(withCalendar);
    });
}

int TimelineDataSource::numberOfTimelines() const
{
    const auto timeline = m_completeTimeline.value();
    return timeline ? int(timeline->timelines().size()) : 0;
}

TimelineRow::DimensionConfiguration TimelineDataSource::timelineView(const TimelineView*, int index) const
{
    const auto timeline = m_completeTimeline.value();
    if (!timeline || index < 0 || index >= int(timeline->timelines().size())) return {1, 20, 0, 0};
    return timeline->timelines()[size_t(index)].dimension;
}

void TimelineDataSource::connectBatchCreateTaskPreviewObservable(rx::Observable<std::optional<Preview>> preview)
{
    m_previewBag = rx::DisposeBag();
    preview
        .subscribe([this](const std::optional<Preview>& value) {
            m_preview = value;
            m_previewElements.accept(::previewElements(m_preview, m_projects));
        })
        .disposed(m_previewBag);
}

std::optional<FilteredTimelineHolder<AlignedTimelineElement>> TimelineDataSource::allAppActivitiesMergedTimeline() const
{
    const auto timeline = m_completeTimeline.value();
    if (!timeline) return std::nullopt;
    return timeline->mergedAppActivities();
}
