#pragma once

// The Overview's chart data: the two time lists that turn the window's rows
// into the cards' holders, and where the rest of it lives.
//
//   HalvikUI/graphs/TimeGroupedActivityList.h   this header: `TimeGroupedActivityList`
//       (rows -> the table per local hour -> averages per hour of day and
//       weekday, productivity score data) and `TimeUnitGroupedActivityList`
//       (the table -> time, stacked time per project and per application and
//       productivity per hour, day, week, month or year)
//   HalvikUI/graphs/ActivityHourTable.h          the table and its folds, pure;
//       the data structs the cards show (`TimeUnitGraphData`,
//       `ProductivityScoreData`, `CollapsedProjectsMap`, ...)
//   HalvikUI/graphs/ChartProviders.h             `Titleable`, `CustomizableChartProvider`,
//       `AveragePerUnitProvider` (with its `ChartType` and `TimeMode`),
//       `LargeChartProvider`, the titles of `TimeGroupingMode`
//   HalvikUI/graphs/GraphValues.h                groupers, groups and graph holders
//   HalvikUI/graphs/ChartBuilders.h              holders -> chart updates; `ChartController`
//   HalvikDatabase/Support.h                     `PerformanceLogger::logEvent` with a closure
//   HalvikLegacy/MainAppPreferences.h            the Overview's preference keys and observables
//
// Both lists compute on the queue they are given (through
// `LatestComputation`): only the latest inputs' results reach the main
// thread, a stale run that ends last is dropped, and a run that someone
// else cancelled (the window cancels its queue on a new date range) while
// its inputs are still the latest is queued again. Every output replays its
// latest value and sends a value only when it differs from the previous one
// (a new projects holder resends the productivity score data). Create,
// prepare and destroy on the main thread; the queue must outlive the lists.

#include "HalvikUI/graphs/ActivityHourTable.h"

#include "HalvikUI/LatestComputation.h"
#include "HalvikUI/TimelineHolder.h"

#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QTimeZone>

#include <atomic>
#include <memory>
#include <optional>

class OperationQueue;

// What a fold of the time-grouped list starts from: its latest table with
// the inputs that chose it.
struct ActivityHourTableSnapshot {
    std::shared_ptr<const ActivityHourTable> table;
    int hourShift = 0;
    std::shared_ptr<const CombinedProjectsHolder> projects;
};

class TimeGroupedActivityList {
public:
    TimeGroupedActivityList();
    ~TimeGroupedActivityList();
    TimeGroupedActivityList(const TimeGroupedActivityList&) = delete;
    TimeGroupedActivityList& operator=(const TimeGroupedActivityList&) = delete;

    // Binds the inputs; call once. The rows are the filtered ones
    // (time-filtered, else unfiltered: `effective()`); time entries count
    // while `filterAllowsTaskActivities` holds. Absent projects holders
    // count as none (all time unassigned, ratings 0).
    void prepare(rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
                 rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
                 rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities,
                 rx::Observable<bool> filterAllowsTaskActivities, rx::Observable<qint64> hourShift,
                 rx::Observable<bool> includeTaskActivitiesInProductivityScore,
                 OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_computation != nullptr; }

    // The zone local hours are counted in (the system's; tests set another
    // before prepare).
    void setTimeZone(const QTimeZone& zone) { m_timeZone = zone; }

    // Average seconds per hour of day (24 groups) and per weekday (7 groups,
    // from the locale's first day) over the begun days holding them
    // (absent where none); productivity score per hour of day and weekday
    // (absent without time). A message for no time or an unusable range.
    rx::Observable<GraphDataHolder<DateComponentGrouper>> timePerHourOfDay() const { return m_timePerHourOfDay; }
    rx::Observable<GraphDataHolder<DateComponentGrouper>> timePerDayOfWeek() const { return m_timePerDayOfWeek; }
    rx::Observable<GraphDataHolder<DateComponentGrouper>> productivityScorePerHourOfDay() const
    {
        return m_productivityScorePerHourOfDay;
    }
    rx::Observable<GraphDataHolder<DateComponentGrouper>> productivityScorePerDayOfWeek() const
    {
        return m_productivityScorePerDayOfWeek;
    }
    // What the "Productivity score" tile shows.
    rx::Observable<ProductivityScoreData> productivityScoreData() const { return m_productivityScoreData; }
    // The latest table (for `TimeUnitGroupedActivityList`).
    rx::Observable<ActivityHourTableSnapshot> table() const { return m_table; }

    // Runs started (table builds and folds), for tests and diagnostics.
    std::uint64_t runsStarted() const { return m_runsStarted; }
    // Rows passes made (a projects or hour-shift change folds without one).
    std::uint64_t tableBuilds() const { return *m_tableBuilds; }

private:
    struct Inputs;
    struct Result;
    void inputsChanged(const Inputs& inputs);
    void publish(const Result& result);

    QTimeZone m_timeZone = QTimeZone::systemTimeZone();
    std::unique_ptr<Inputs> m_lastTableInputs;
    std::shared_ptr<const ActivityHourTable> m_lastTable;
    std::uint64_t m_runsStarted = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> m_tableBuilds = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<LatestComputation<Result>> m_computation;

    rx::ReplaySubject<GraphDataHolder<DateComponentGrouper>> m_timePerHourOfDay{1};
    rx::ReplaySubject<GraphDataHolder<DateComponentGrouper>> m_timePerDayOfWeek{1};
    rx::ReplaySubject<GraphDataHolder<DateComponentGrouper>> m_productivityScorePerHourOfDay{1};
    rx::ReplaySubject<GraphDataHolder<DateComponentGrouper>> m_productivityScorePerDayOfWeek{1};
    rx::ReplaySubject<ProductivityScoreData> m_productivityScoreData{1};
    rx::ReplaySubject<ActivityHourTableSnapshot> m_table{1};
    std::optional<DateComponentOutputs> m_published;
    rx::DisposeBag m_disposeBag;
};

class TimeUnitGroupedActivityList {
public:
    TimeUnitGroupedActivityList();
    ~TimeUnitGroupedActivityList();
    TimeUnitGroupedActivityList(const TimeUnitGroupedActivityList&) = delete;
    TimeUnitGroupedActivityList& operator=(const TimeUnitGroupedActivityList&) = delete;

    // Binds the inputs; call once, after the time-grouped list's prepare.
    // The table of `timeGroupedActivityList` already carries the range, the
    // rows and both flags; this list folds it by the time mode, the hour
    // shift, the projects and the collapsed map (a change of any of them
    // folds again, without the rows). `dateRange`,
    // `filterAllowsTaskActivities` and `includeTaskActivitiesInProductivityScore`
    // are the streams given to the time-grouped list (its table follows
    // them); they are taken so that the layout hands both lists one set.
    void prepare(const TimeGroupedActivityList& timeGroupedActivityList, rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<TimeGroupingMode> timeGroupingMode,
                 rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
                 rx::Observable<bool> filterAllowsTaskActivities, rx::Observable<qint64> hourShift,
                 rx::Observable<bool> includeTaskActivitiesInProductivityScore,
                 rx::Observable<CollapsedProjectsMap> collapsedProjectsMap, OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_computation != nullptr; }

    // Time per unit with the total and the average per begun unit.
    rx::Observable<TimeUnitGraphData> timePerTimeUnit() const { return m_timePerTimeUnit; }
    // The large chart's holders.
    rx::Observable<StackedGraphDataHolder> timePerProject() const { return m_timePerProject; }
    rx::Observable<StackedGraphDataHolder> timePerApp() const { return m_timePerApp; }
    rx::Observable<GraphDataHolder<TimeGrouper>> productivityScorePerTimeUnit() const
    {
        return m_productivityScorePerTimeUnit;
    }

    std::uint64_t runsStarted() const { return m_runsStarted; }

private:
    void publish(const TimeUnitOutputs& outputs);

    std::uint64_t m_runsStarted = 0;
    std::shared_ptr<LatestComputation<TimeUnitOutputs>> m_computation;
    rx::ReplaySubject<TimeUnitGraphData> m_timePerTimeUnit{1};
    rx::ReplaySubject<StackedGraphDataHolder> m_timePerProject{1};
    rx::ReplaySubject<StackedGraphDataHolder> m_timePerApp{1};
    rx::ReplaySubject<GraphDataHolder<TimeGrouper>> m_productivityScorePerTimeUnit{1};
    std::optional<TimeUnitOutputs> m_published;
    rx::DisposeBag m_disposeBag;
};
