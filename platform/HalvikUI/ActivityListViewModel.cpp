#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/activitylists/TimeTotals.h"

#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "foundation/Text.h"
#include "rx/Batch.h"

#include <future>
#include <unordered_set>

namespace {
Log::Logger viewModelLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("ActivityListViewModel"));
}

std::optional<QString> effectiveQuery(const std::optional<QString>& query)
{
    if (!query) return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*query);
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

bool containsQuery(const std::optional<QString>& text, const QString& query)
{
    return text && Text::localizedStandardContains(*text, query);
}

template <class T>
bool overlaps(const T& item, const DateRangeHolder& range, double now)
{
    const double start = timeline_detail::startOf(item);
    const double end = timeline_detail::endOf(item, now);
    return start <= range.endSeconds() && end >= range.startSeconds();
}
}  // namespace

double activityListNow()
{
    return Scheduler::shared().clock().now() - double(ReferenceDate::unixSecondsOfReferenceDate);
}

// MARK: - UnfilteredActivityListViewModel

UnfilteredActivityListViewModel::UnfilteredActivityListViewModel(std::shared_ptr<const Database> db,
                                                                 rx::Observable<DateRangeHolder> dateRange,
                                                                 rx::Observable<DeviceFilter> deviceFilter,
                                                                 OperationQueue& queueForLongRunningTasks,
                                                                 OperationQueue& prefetchQueue)
    : m_db(std::move(db))
{
    // The prefetch queue is kept for reading ahead (neighbouring ranges);
    // everything the lists show is read on the long-running queue.
    (void)prefetchQueue;
    m_computation = std::make_shared<LatestComputation<Result>>(queueForLongRunningTasks, [this](const Result& r) {
        // One change: what combines these streams sees them together.
        const rx::BatchScope batch;
        m_prefilteredAppActivities.onNext(r.prefiltered);
        m_normalAppActivities.onNext(r.normal);
        m_normalTaskActivities.onNext(r.tasks);
    });
    deviceFilter
        .subscribe([this](const DeviceFilter& filter) {
            m_deviceFilter = filter;
            m_hasDeviceFilterValue = true;
            recompute();
        })
        .disposed(m_disposeBag);
    dateRange.distinctUntilChanged()
        .subscribe([this](const DateRangeHolder& range) {
            m_dateRange = range;
            recompute();
        })
        .disposed(m_disposeBag);
    m_db->activitiesDidChange()
        .subscribe([this](const ActivitiesChange& change) {
            if (change.any()) recompute();
        })
        .disposed(m_disposeBag);
}

UnfilteredActivityListViewModel::UnfilteredActivityListViewModel(std::shared_ptr<const Database> db,
                                                                 rx::Observable<DateRangeHolder> dateRange,
                                                                 OperationQueue& queueForLongRunningTasks,
                                                                 OperationQueue& prefetchQueue)
    : UnfilteredActivityListViewModel(std::move(db), std::move(dateRange), rx::just(DeviceFilter()),
                                      queueForLongRunningTasks, prefetchQueue)
{
}

UnfilteredActivityListViewModel::~UnfilteredActivityListViewModel() = default;

void UnfilteredActivityListViewModel::recompute()
{
    if (!m_dateRange || !m_hasDeviceFilterValue) return;
    std::weak_ptr<const Database> weakDB = m_db;
    const DateRangeHolder range = *m_dateRange;
    std::optional<std::unordered_set<qint64>> devices;
    if (m_deviceFilter) {
        devices.emplace();
        for (const Device& device : *m_deviceFilter) devices->insert(device.id.rawValue);
    }
    m_computation->request([weakDB, range, devices](const Operation& operation) -> std::optional<Result> {
        auto db = weakDB.lock();
        if (!db) return std::nullopt;
        try {
            // The time entries are read beside the app activities (on the
            // handle's read connection while the app activities have their
            // own when there are many).
            auto pendingTasks = std::async(std::launch::async, [db, range] { return db->taskActivities(range); });
            std::vector<AppActivityWithStrings> apps = db->appActivities(range);
            std::vector<TaskActivity> tasks = pendingTasks.get();
            if (operation.isCancelled()) return std::nullopt;
            if (!devices) {
                // Every device's: both streams carry the one snapshot.
                AppActivitiesHolder all(std::move(apps), range);
                return Result{all, all, TaskActivitiesHolder(std::move(tasks), range)};
            }
            // The place of the device filter: only the chosen devices' activities.
            std::vector<AppActivityWithStrings> normal;
            for (const AppActivityWithStrings& a : apps)
                if (a.deviceID && devices->count(a.deviceID->rawValue)) normal.push_back(a);
            return Result{AppActivitiesHolder(std::move(apps), range), AppActivitiesHolder(std::move(normal), range),
                          TaskActivitiesHolder(std::move(tasks), range)};
        } catch (const std::exception& error) {
            viewModelLog().error(QStringLiteral("Could not read the activities: %1").arg(QString::fromUtf8(error.what())));
            return std::nullopt;
        }
    });
}

// MARK: - ActivityListViewModel

ActivityListViewModel::ActivityListViewModel() = default;
ActivityListViewModel::~ActivityListViewModel() = default;

bool ActivityListViewModel::matchesSearch(const AppActivityWithStrings& activity, const Application* application,
                                          const QString& query)
{
    if (!application) application = activity.application.get();
    return containsQuery(activity.windowTitle, query) || containsQuery(activity.documentTitle, query) ||
           containsQuery(activity.documentPath, query) || containsQuery(activity.url, query) ||
           (application && Text::localizedStandardContains(application->displayName(), query));
}

bool ActivityListViewModel::matchesSearch(const TaskActivity& entry, const QString& query)
{
    return containsQuery(entry.cachedTitle, query) || Text::localizedStandardContains(entry.notes, query);
}

void ActivityListViewModel::prepare(rx::Observable<AppActivitiesHolder> normalAppActivities,
                                    rx::Observable<TaskActivitiesHolder> normalTaskActivities,
                                    rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications,
                                    rx::Observable<std::optional<QString>> searchQuery,
                                    rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedFilters,
                                    rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedProjects,
                                    OperationQueue& queueForLongRunningTasks)
{
    m_filterComputation = std::make_shared<LatestComputation<Filtered>>(queueForLongRunningTasks, [this](const Filtered& f) {
        m_filtered = f;
        // One change: a list grouping apps and entries groups once, with
        // both (not first the new apps with the old entries).
        const rx::BatchScope batch;
        m_filteredAppActivities.onNext(f.apps);
        m_filteredTaskActivities.onNext(f.tasks);
        recomputeTimeFilter();
    });
    // Each input keeps its latest value; every change asks for one new
    // computation (which replaces one still running).
    normalAppActivities
        .subscribe([this](const AppActivitiesHolder& holder) {
            m_apps = holder;
            recomputeFilters();
        })
        .disposed(m_disposeBag);
    normalTaskActivities
        .subscribe([this](const TaskActivitiesHolder& holder) {
            m_tasks = holder;
            recomputeFilters();
        })
        .disposed(m_disposeBag);
    applications
        .subscribe([this](const std::shared_ptr<const ApplicationsHolder>& holder) {
            m_applications = holder;
            if (m_searchQuery) recomputeFilters();
        })
        .disposed(m_disposeBag);
    searchQuery.map([](const std::optional<QString>& q) { return effectiveQuery(q); })
        .distinctUntilChanged()
        .subscribe([this](const std::optional<QString>& query) {
            m_searchQuery = query;
            recomputeFilters();
        })
        .disposed(m_disposeBag);
    predicateForSelectedFilters.distinctUntilChanged()
        .subscribe([this](const std::optional<ActivityPredicate>& predicate) {
            m_filtersPredicate = predicate;
            const bool allows = filterAllowsTaskActivities(predicate);
            if (m_filterAllowsTaskActivities.value() != allows) m_filterAllowsTaskActivities.accept(allows);
            recomputeFilters();
        })
        .disposed(m_disposeBag);
    predicateForSelectedProjects.distinctUntilChanged()
        .subscribe([this](const std::optional<ActivityPredicate>& predicate) {
            m_projectsPredicate = predicate;
            recomputeFilters();
        })
        .disposed(m_disposeBag);
}

bool ActivityListViewModel::filterAllowsTaskActivities(const std::optional<ActivityPredicate>& predicate)
{
    if (!predicate || predicate->isEmpty()) return true;
    // Time entries carry a project, so a project part lets some through; a
    // rule alone lets them through only when it holds for a subject whose
    // fields are all absent (what a time entry answers).
    if (!predicate->projectIDs().empty() || predicate->includesNoProject()) return true;
    return predicate->matches(TaskActivity{});
}

void ActivityListViewModel::prepareTimeFilter(rx::Observable<std::optional<DateRangeHolder>> timeFilter,
                                              OperationQueue& queueForLongRunningTasks)
{
    m_timeComputation = std::make_shared<LatestComputation<Filtered>>(queueForLongRunningTasks, [this](const Filtered& f) {
        const rx::BatchScope batch;
        m_filteredAppActivitiesByTime.onNext(f.apps);
        m_filteredTaskActivitiesByTime.onNext(f.tasks);
    });
    timeFilter.distinctUntilChanged()
        .subscribe([this](const std::optional<DateRangeHolder>& range) {
            m_timeFilter = range;
            recomputeTimeFilter();
        })
        .disposed(m_disposeBag);
}

void ActivityListViewModel::recomputeFilters()
{
    if (!m_filterComputation || !m_apps || !m_tasks) return;
    const AppActivitiesHolder apps = *m_apps;
    const TaskActivitiesHolder tasks = *m_tasks;
    const auto applications = m_applications;
    const auto query = m_searchQuery;
    const auto filters = m_filtersPredicate;
    const auto projects = m_projectsPredicate;
    m_filterComputation->request([=](const Operation& operation) -> std::optional<Filtered> {
        Filtered result{{apps, std::nullopt}, {tasks, std::nullopt}};
        if (!query && !filters && !projects) return result;
        std::vector<AppActivityWithStrings> keptApps;
        for (const AppActivityWithStrings& a : apps.items()) {
            if (operation.isCancelled()) return std::nullopt;
            if (filters && !filters->matches(a)) continue;
            if (projects && !projects->matches(a)) continue;
            if (query) {
                const auto application = applications ? applications->application(a.applicationID) : nullptr;
                if (!matchesSearch(a, application.get(), *query)) continue;
            }
            keptApps.push_back(a);
        }
        std::vector<TaskActivity> keptTasks;
        for (const TaskActivity& t : tasks.items()) {
            if (operation.isCancelled()) return std::nullopt;
            if (filters && !filters->matches(t)) continue;
            if (projects && !projects->matches(t)) continue;
            if (query && !matchesSearch(t, *query)) continue;
            keptTasks.push_back(t);
        }
        result.apps.filtered = AppActivitiesHolder(std::move(keptApps), apps.range());
        result.tasks.filtered = TaskActivitiesHolder(std::move(keptTasks), tasks.range());
        return result;
    });
}

void ActivityListViewModel::recomputeTimeFilter()
{
    if (!m_timeComputation || !m_filtered) return;
    const AppActivitiesHolder apps = m_filtered->apps.effective();
    const TaskActivitiesHolder tasks = m_filtered->tasks.effective();
    const auto timeFilter = m_timeFilter;
    m_timeComputation->request([=](const Operation& operation) -> std::optional<Filtered> {
        Filtered result{{apps, std::nullopt}, {tasks, std::nullopt}};
        if (!timeFilter) return result;
        // Counted within the selection, and never beyond the shown range.
        const DateRangeHolder within = apps.range().intersectionWith(*timeFilter).value_or(
            DateRangeHolder(timeFilter->startSeconds(), timeFilter->startSeconds()));
        const double now = activityListNow();
        std::vector<AppActivityWithStrings> keptApps;
        for (const AppActivityWithStrings& a : apps.items()) {
            if (operation.isCancelled()) return std::nullopt;
            if (overlaps(a, *timeFilter, now)) keptApps.push_back(a);
        }
        std::vector<TaskActivity> keptTasks;
        for (const TaskActivity& t : tasks.items())
            if (overlaps(t, *timeFilter, now)) keptTasks.push_back(t);
        result.apps.filtered = AppActivitiesHolder(std::move(keptApps), within);
        result.tasks.filtered = TaskActivitiesHolder(std::move(keptTasks), within);
        return result;
    });
}

// MARK: - ActivityListDerivedValues

namespace {
// App activities and entries, each cut to its holder's range, in one sweep
// of the time totals rule.
double combinedVisibleDuration(const AppActivitiesHolder& apps, const TaskActivitiesHolder& tasks, double now)
{
    std::vector<TimeTotalsInterval> intervals;
    intervals.reserve(apps.items().size() + tasks.items().size());
    const auto add = [&](double start, double end, const DateRangeHolder& range, bool isTimeEntry) {
        start = std::max(start, range.startSeconds());
        end = std::min(end, range.endSeconds());
        if (end > start) intervals.push_back({start, end, isTimeEntry});
    };
    for (const auto& a : apps.items()) add(a.startDate, a.endDate, apps.range(), false);
    const size_t appCount = intervals.size();
    for (const auto& t : tasks.items()) add(t.startDate, timeline_detail::endOf(t, now), tasks.range(), true);
    // Both parts are sorted by start: merge them.
    std::inplace_merge(intervals.begin(), intervals.begin() + std::ptrdiff_t(appCount), intervals.end(),
                       [](const TimeTotalsInterval& a, const TimeTotalsInterval& b) { return a.start < b.start; });
    return timeTotal(intervals);
}
}  // namespace

ActivityListDerivedValues::ActivityListDerivedValues(ActivityListViewModel& activityList, OperationQueue& queue)
{
    m_computation = std::make_shared<LatestComputation<Totals>>(queue, [this](const Totals& t) { m_totals.accept(t); });
    m_total = m_totals.map([](const Totals& t) { return t.combined; }).distinctUntilChanged();
    rx::combineLatest(activityList.filteredAppActivitiesByTime(), activityList.filteredTaskActivitiesByTime())
        .subscribe([this](const FilteredTimelineHolder<AppActivityWithStrings>& apps,
                          const FilteredTimelineHolder<TaskActivity>& tasks) {
            const AppActivitiesHolder visibleApps = apps.effective();
            const TaskActivitiesHolder visibleTasks = tasks.effective();
            m_computation->request([visibleApps, visibleTasks](const Operation&) -> std::optional<Totals> {
                const double now = activityListNow();
                return Totals{visibleApps.totalDuration(now), visibleTasks.totalDuration(now),
                              combinedVisibleDuration(visibleApps, visibleTasks, now)};
            });
        })
        .disposed(m_disposeBag);
}

ActivityListDerivedValues::~ActivityListDerivedValues() = default;

rx::Observable<double> ActivityListDerivedValues::total(const std::set<ActivityType>& types) const
{
    const bool apps = types.count(ActivityType::appActivities) > 0;
    const bool tasks = types.count(ActivityType::taskActivities) > 0;
    return m_totals.map([apps, tasks](const Totals& t) {
        if (apps && tasks) return t.combined;
        return (apps ? t.appActivities : 0.0) + (tasks ? t.taskActivities : 0.0);
    }).distinctUntilChanged();
}
