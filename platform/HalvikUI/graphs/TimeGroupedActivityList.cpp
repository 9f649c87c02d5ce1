#include "HalvikUI/graphs/TimeGroupedActivityList.h"

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikDatabase/Support.h"
#include "foundation/OperationQueue.h"

// ---- TimeGroupedActivityList ----

struct TimeGroupedActivityList::Inputs {
    DateRangeHolder range;
    std::shared_ptr<const CombinedProjectsHolder> projects;
    FilteredTimelineHolder<AppActivityWithStrings> apps;
    FilteredTimelineHolder<TaskActivity> tasks;
    bool filterAllowsTaskActivities = true;
    int hourShift = 0;
    bool includeTaskActivitiesInProductivityScore = true;

    // Whether a table built for `other` serves these inputs (the hour shift
    // and the projects only change the folds).
    bool sameRows(const Inputs& other) const
    {
        return range == other.range && apps.effective().isSameSnapshot(other.apps.effective()) &&
               tasks.effective().isSameSnapshot(other.tasks.effective()) &&
               filterAllowsTaskActivities == other.filterAllowsTaskActivities &&
               includeTaskActivitiesInProductivityScore == other.includeTaskActivitiesInProductivityScore;
    }
};

struct TimeGroupedActivityList::Result {
    Inputs inputs;
    std::shared_ptr<const ActivityHourTable> table;
    DateComponentOutputs outputs;
};

TimeGroupedActivityList::TimeGroupedActivityList() = default;
TimeGroupedActivityList::~TimeGroupedActivityList() = default;

void TimeGroupedActivityList::prepare(
    rx::Observable<DateRangeHolder> dateRange, rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
    rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities,
    rx::Observable<bool> filterAllowsTaskActivities, rx::Observable<qint64> hourShift,
    rx::Observable<bool> includeTaskActivitiesInProductivityScore, OperationQueue& queueForLongRunningTasks)
{
    m_computation = std::make_shared<LatestComputation<Result>>(queueForLongRunningTasks,
                                                                [this](const Result& result) { publish(result); });
    rx::combineLatest(rx::debounceDependentUpdates, dateRange, projects, filteredAppActivities, filteredTaskActivities,
                      filterAllowsTaskActivities, hourShift, includeTaskActivitiesInProductivityScore)
        .subscribe([this](const DateRangeHolder& range, const std::shared_ptr<const CombinedProjectsHolder>& projectsHolder,
                          const FilteredTimelineHolder<AppActivityWithStrings>& apps,
                          const FilteredTimelineHolder<TaskActivity>& tasks, bool allowsTasks, qint64 shift,
                          bool includeTasks) {
            inputsChanged(Inputs{range, projectsHolder, apps, tasks, allowsTasks,
                                 int(shift >= 0 && shift <= 23 ? shift : 0), includeTasks});
        })
        .disposed(m_disposeBag);
}

void TimeGroupedActivityList::inputsChanged(const Inputs& inputs)
{
    ++m_runsStarted;
    // A table of the same rows is folded again; other rows are read anew.
    std::shared_ptr<const ActivityHourTable> reusable =
        m_lastTable && m_lastTableInputs && inputs.sameRows(*m_lastTableInputs) ? m_lastTable : nullptr;
    const QTimeZone zone = m_timeZone;
    const double now = activityListNow();
    auto builds = m_tableBuilds;
    m_computation->request([inputs, reusable, zone, now, builds](const Operation& operation) -> std::optional<Result> {
        std::shared_ptr<const ActivityHourTable> table = reusable;
        if (!table) {
            ActivityHourTable::Input input;
            input.range = inputs.range;
            input.appActivities = inputs.apps.effective();
            input.taskActivities = inputs.tasks.effective();
            input.filterAllowsTaskActivities = inputs.filterAllowsTaskActivities;
            input.includeTaskActivitiesInProductivityScore = inputs.includeTaskActivitiesInProductivityScore;
            input.now = now;
            input.timeZone = zone;
            ++*builds;
            table = PerformanceLogger::logEvent(QStringLiteral("TimeGroupedActivityList.table"), {}, nullptr, true,
                                                false, false, [&] { return ActivityHourTable::build(input, &operation); });
            if (!table) return std::nullopt;
        }
        if (operation.isCancelled()) return std::nullopt;
        Result result{inputs, table, table->foldDateComponents(inputs.projects, inputs.hourShift)};
        return result;
    });
}

void TimeGroupedActivityList::publish(const Result& result)
{
    const bool newTable = result.table != m_lastTable;
    const bool newFold =
        newTable || !m_lastTableInputs || m_lastTableInputs->hourShift != result.inputs.hourShift ||
        m_lastTableInputs->projects != result.inputs.projects;
    m_lastTable = result.table;
    m_lastTableInputs = std::make_unique<Inputs>(result.inputs);
    if (newFold) m_table.onNext(ActivityHourTableSnapshot{result.table, result.inputs.hourShift, result.inputs.projects});

    const DateComponentOutputs& o = result.outputs;
    const DateComponentOutputs* last = m_published ? &*m_published : nullptr;
    if (!last || !(last->timePerHourOfDay == o.timePerHourOfDay)) m_timePerHourOfDay.onNext(o.timePerHourOfDay);
    if (!last || !(last->timePerDayOfWeek == o.timePerDayOfWeek)) m_timePerDayOfWeek.onNext(o.timePerDayOfWeek);
    if (!last || !(last->productivityScorePerHourOfDay == o.productivityScorePerHourOfDay))
        m_productivityScorePerHourOfDay.onNext(o.productivityScorePerHourOfDay);
    if (!last || !(last->productivityScorePerDayOfWeek == o.productivityScorePerDayOfWeek))
        m_productivityScorePerDayOfWeek.onNext(o.productivityScorePerDayOfWeek);
    // Equal durations with a new projects holder go out again: the tile
    // rates them with the projects it reads.
    if (!last || !(last->productivityScoreData == o.productivityScoreData))
        m_productivityScoreData.onNext(o.productivityScoreData);
    m_published = o;
}

// ---- TimeUnitGroupedActivityList ----

TimeUnitGroupedActivityList::TimeUnitGroupedActivityList() = default;
TimeUnitGroupedActivityList::~TimeUnitGroupedActivityList() = default;

void TimeUnitGroupedActivityList::prepare(const TimeGroupedActivityList& timeGroupedActivityList,
                                          rx::Observable<DateRangeHolder>, rx::Observable<TimeGroupingMode> timeGroupingMode,
                                          rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
                                          rx::Observable<bool>, rx::Observable<qint64> hourShift, rx::Observable<bool>,
                                          rx::Observable<CollapsedProjectsMap> collapsedProjectsMap,
                                          OperationQueue& queueForLongRunningTasks)
{
    m_computation = std::make_shared<LatestComputation<TimeUnitOutputs>>(
        queueForLongRunningTasks, [this](const TimeUnitOutputs& outputs) { publish(outputs); });
    // Only a new table matters here: the shift and the projects come from
    // their own streams.
    auto tables = timeGroupedActivityList.table()
                      .map([](const ActivityHourTableSnapshot& snapshot) { return snapshot.table; })
                      .distinctUntilChanged();
    rx::combineLatest(rx::debounceDependentUpdates, tables, timeGroupingMode, projects, hourShift, collapsedProjectsMap)
        .subscribe([this](const std::shared_ptr<const ActivityHourTable>& table, TimeGroupingMode mode,
                          const std::shared_ptr<const CombinedProjectsHolder>& projectsHolder, qint64 shift,
                          const CollapsedProjectsMap& collapsed) {
            if (!table) return;
            ++m_runsStarted;
            const int hours = int(shift >= 0 && shift <= 23 ? shift : 0);
            m_computation->request([table, mode, projectsHolder, hours, collapsed](const Operation& operation)
                                       -> std::optional<TimeUnitOutputs> {
                if (operation.isCancelled()) return std::nullopt;
                return table->foldTimeUnits(mode, hours, collapsed, projectsHolder);
            });
        })
        .disposed(m_disposeBag);
}

void TimeUnitGroupedActivityList::publish(const TimeUnitOutputs& o)
{
    const TimeUnitOutputs* last = m_published ? &*m_published : nullptr;
    if (!last || !(last->timePerTimeUnit == o.timePerTimeUnit)) m_timePerTimeUnit.onNext(o.timePerTimeUnit);
    if (!last || !(last->timePerProject == o.timePerProject)) m_timePerProject.onNext(o.timePerProject);
    if (!last || !(last->timePerApp == o.timePerApp)) m_timePerApp.onNext(o.timePerApp);
    if (!last || !(last->productivityScorePerTimeUnit == o.productivityScorePerTimeUnit))
        m_productivityScorePerTimeUnit.onNext(o.productivityScorePerTimeUnit);
    m_published = o;
}
