#pragma once

// The main window's activity-list view models.
//
// `UnfilteredActivityListViewModel` reads the activities and time entries of
// the window's date range (and device filter) from the database, again
// after every change of the recorded activities. `ActivityListViewModel`
// narrows them by the search query and the selected filters and projects,
// then by the part of the timeline the user selected (the time filter).
// `ActivityListDerivedValues` sums what is left.
//
// All work runs on the operation queue given to each; results are delivered
// on the main thread. A new input supersedes the work for the previous one:
// a cancelled or superseded result is never published. Output streams
// replay their latest value. Create, prepare and destroy on the main thread;
// the queues must outlive the view models.

#include "HalvikUI/ActivityPredicate.h"
#include "HalvikUI/LatestComputation.h"
#include "HalvikUI/TimelineHolder.h"

#include "HalvikDatabase/Database.h"

// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class OperationQueue;

// Which devices' activities to show; absent: every device.
using DeviceFilter = std::optional<std::vector<Device>>;

// What a visible total counts.
enum class ActivityType : int {
    appActivities = 0,
    taskActivities = 1,
};

class UnfilteredActivityListViewModel {
public:
    UnfilteredActivityListViewModel(std::shared_ptr<const Database> db, rx::Observable<DateRangeHolder> dateRange,
                                    rx::Observable<DeviceFilter> deviceFilter, OperationQueue& queueForLongRunningTasks,
                                    OperationQueue& prefetchQueue);
    // Without a device filter (every device's activities).
    UnfilteredActivityListViewModel(std::shared_ptr<const Database> db, rx::Observable<DateRangeHolder> dateRange,
                                    OperationQueue& queueForLongRunningTasks, OperationQueue& prefetchQueue);
    ~UnfilteredActivityListViewModel();
    UnfilteredActivityListViewModel(const UnfilteredActivityListViewModel&) = delete;
    UnfilteredActivityListViewModel& operator=(const UnfilteredActivityListViewModel&) = delete;

    // The date range's app activities of every device.
    rx::Observable<AppActivitiesHolder> prefilteredAppActivities() const { return m_prefilteredAppActivities; }
    // The same, with the device filter applied.
    rx::Observable<AppActivitiesHolder> normalAppActivities() const { return m_normalAppActivities; }
    // The date range's time entries (the running timer included; time
    // entries belong to the user, not to a device: the device filter leaves
    // them alone).
    rx::Observable<TaskActivitiesHolder> normalTaskActivities() const { return m_normalTaskActivities; }

private:
    struct Result {
        AppActivitiesHolder prefiltered;
        AppActivitiesHolder normal;
        TaskActivitiesHolder tasks;
    };
    void recompute();

    std::shared_ptr<const Database> m_db;
    std::optional<DateRangeHolder> m_dateRange;
    DeviceFilter m_deviceFilter;
    bool m_hasDeviceFilterValue = false;
    rx::ReplaySubject<AppActivitiesHolder> m_prefilteredAppActivities{1};
    rx::ReplaySubject<AppActivitiesHolder> m_normalAppActivities{1};
    rx::ReplaySubject<TaskActivitiesHolder> m_normalTaskActivities{1};
    std::shared_ptr<LatestComputation<Result>> m_computation;
    rx::DisposeBag m_disposeBag;
};

class ActivityListViewModel {
public:
    ActivityListViewModel();
    ~ActivityListViewModel();
    ActivityListViewModel(const ActivityListViewModel&) = delete;
    ActivityListViewModel& operator=(const ActivityListViewModel&) = delete;

    // Binds the inputs; call once. An activity or entry is kept when it
    // passes the filters' predicate, the projects' predicate and the search;
    // absent predicates do not filter, nor does a search query that is
    // absent or only white space.
    void prepare(rx::Observable<AppActivitiesHolder> normalAppActivities,
                 rx::Observable<TaskActivitiesHolder> normalTaskActivities,
                 rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications,
                 rx::Observable<std::optional<QString>> searchQuery,
                 rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedFilters,
                 rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedProjects,
                 OperationQueue& queueForLongRunningTasks);
    // Binds the time filter (the timeline's selection); call once, after
    // prepare(). The by-time streams publish from then on; while the filter
    // is absent they carry the filtered data unnarrowed.
    void prepareTimeFilter(rx::Observable<std::optional<DateRangeHolder>> timeFilter,
                           OperationQueue& queueForLongRunningTasks);

    // unfiltered: the date range's app activities; filtered: those that pass
    // the search and the predicates (absent when none applies).
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities() const
    {
        return m_filteredAppActivities;
    }
    rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities() const
    {
        return m_filteredTaskActivities;
    }
    // unfiltered: what passes the search and the predicates; filtered: of
    // those, what overlaps the time filter (absent without one), counted
    // within the time filter.
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivitiesByTime() const
    {
        return m_filteredAppActivitiesByTime;
    }
    rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivitiesByTime() const
    {
        return m_filteredTaskActivitiesByTime;
    }

    // Whether the selected filters let time entries through: true unless
    // their predicate excludes every time entry (replays the latest; only
    // changes are sent).
    rx::Observable<bool> filterAllowsTaskActivities() const { return m_filterAllowsTaskActivities.asObservable(); }
    static bool filterAllowsTaskActivities(const std::optional<ActivityPredicate>& predicate);

    // The search as it is applied: case- and diacritic-insensitive
    // containment in an activity's titles, path, address or application
    // name, or in a time entry's title or notes.
    static bool matchesSearch(const AppActivityWithStrings& activity, const Application* application,
                              const QString& query);
    static bool matchesSearch(const TaskActivity& entry, const QString& query);

private:
    struct Filtered {
        FilteredTimelineHolder<AppActivityWithStrings> apps;
        FilteredTimelineHolder<TaskActivity> tasks;
    };
    void recomputeFilters();
    void recomputeTimeFilter();

    OperationQueue* m_timeFilterQueue = nullptr;
    std::optional<AppActivitiesHolder> m_apps;
    std::optional<TaskActivitiesHolder> m_tasks;
    std::shared_ptr<const ApplicationsHolder> m_applications;
    std::optional<QString> m_searchQuery;
    std::optional<ActivityPredicate> m_filtersPredicate;
    std::optional<ActivityPredicate> m_projectsPredicate;
    std::optional<Filtered> m_filtered;
    std::optional<DateRangeHolder> m_timeFilter;

    rx::ReplaySubject<FilteredTimelineHolder<AppActivityWithStrings>> m_filteredAppActivities{1};
    rx::ReplaySubject<FilteredTimelineHolder<TaskActivity>> m_filteredTaskActivities{1};
    rx::ReplaySubject<FilteredTimelineHolder<AppActivityWithStrings>> m_filteredAppActivitiesByTime{1};
    rx::ReplaySubject<FilteredTimelineHolder<TaskActivity>> m_filteredTaskActivitiesByTime{1};
    rx::BehaviorRelay<bool> m_filterAllowsTaskActivities{true};
    std::shared_ptr<LatestComputation<Filtered>> m_filterComputation;
    std::shared_ptr<LatestComputation<Filtered>> m_timeComputation;
    rx::DisposeBag m_disposeBag;
};

// Values derived from the activity list's visible (filtered by time) data.
class ActivityListDerivedValues {
public:
    ActivityListDerivedValues(ActivityListViewModel& activityList, OperationQueue& queue);
    ~ActivityListDerivedValues();
    ActivityListDerivedValues(const ActivityListDerivedValues&) = delete;
    ActivityListDerivedValues& operator=(const ActivityListDerivedValues&) = delete;

    // Seconds of the visible app activities and time entries, each counted
    // within its holder's range (a running entry up to now), by the time
    // totals rule (docs/time-totals.md): a second counts once, for the
    // entry covering it, else for its app activity.
    rx::Observable<double> total() const { return m_total; }
    // Seconds of the visible data of the given types only (both types: the
    // same as total()).
    rx::Observable<double> total(const std::set<ActivityType>& types) const;

    struct Totals {
        double appActivities = 0;
        double taskActivities = 0;
        double combined = 0;
    };

private:
    rx::BehaviorRelay<Totals> m_totals{Totals{}};
    rx::Observable<double> m_total;
    std::shared_ptr<LatestComputation<Totals>> m_computation;
    rx::DisposeBag m_disposeBag;
};

// The current time in seconds since the reference date, by the installed
// scheduler's wall clock (virtual in tests).
double activityListNow();
