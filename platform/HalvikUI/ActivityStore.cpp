#include "HalvikUI/ActivityStore.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/values/DateRange.h"

#include "foundation/Scheduler.h"

#include <algorithm>

double trackingNow()
{
    return Clock::shared().now() - double(ReferenceDate::unixSecondsOfReferenceDate);
}

DatabaseActivityStore::DatabaseActivityStore(std::shared_ptr<PotentiallyMutableDatabase> db) : m_db(std::move(db)) {}

std::vector<Identifier<AppActivity>> DatabaseActivityStore::writeAppActivities(const AppActivityBatch& batch)
{
    std::vector<Identifier<AppActivity>> ids;
    if (batch.isEmpty()) return ids;
    m_db->mutate([&](DatabaseMutator& m) {
        m.disableUndo();
        ids.clear();
        for (const auto& extension : batch.extensions) {
            // Only ever lengthens the row: an activity the user shortened or
            // deleted meanwhile is left alone.
            auto st = m.connection().prepare(
                "UPDATE app_activity SET end_date = ?1 WHERE id = ?2 AND is_deleted = 0 AND end_date < ?1 "
                "AND start_date <= ?1");
            st.bind(1, extension.endDate).bind(2, extension.id.rawValue).run();
        }
        for (const auto& record : batch.inserts) ids.push_back(m.insertAppActivity(record).id);
    });
    return ids;
}

std::optional<TaskActivity> DatabaseActivityStore::runningTaskActivity()
{
    const double now = trackingNow();
    const DateRangeHolder range(now, now);
    std::optional<TaskActivity> running;
    for (const auto& task : m_db->taskActivities(range))
        if (task.isRunning() && (!running || task.startDate > running->startDate)) running = task;
    return running;
}

std::optional<TaskActivity> DatabaseActivityStore::latestTaskActivity(double now)
{
    return TaskActivity::fetchLatestWithStartDateInPast(*m_db, now);
}

std::optional<TaskActivity> DatabaseActivityStore::taskActivity(Identifier<TaskActivity> id)
{
    return TaskActivity::fetch(*m_db, id, false);
}

std::vector<TaskActivity> DatabaseActivityStore::recentTaskActivities(double from, double to)
{
    const DateRangeHolder range(from, to);
    std::vector<TaskActivity> result;
    for (const auto& task : m_db->taskActivities(range))
        if (task.startDate >= from && task.startDate <= to) result.push_back(task);
    std::stable_sort(result.begin(), result.end(),
                     [](const TaskActivity& a, const TaskActivity& b) { return a.startDate > b.startDate; });
    return result;
}

TaskActivity DatabaseActivityStore::startTaskActivity(const TaskActivityValues& values, const QString& provenance)
{
    TaskActivity result;
    m_db->mutate([&](DatabaseMutator& m) {
        result = m.insertTaskActivity(values.startDate, std::nullopt, values.title, QString(), values.projectID,
                                      provenance);
    });
    return result;
}

std::optional<TaskActivity> DatabaseActivityStore::stopRunningTaskActivity(double endDate)
{
    std::optional<TaskActivity> result;
    m_db->mutate([&](DatabaseMutator& m) { result = m.stopRunningTaskActivity(endDate); });
    return result;
}

TaskActivity DatabaseActivityStore::insertTaskActivity(const TaskActivityValues& values, const QString& provenance)
{
    TaskActivity result;
    m_db->mutate([&](DatabaseMutator& m) {
        result = m.insertTaskActivity(values.startDate, values.endDate.value_or(values.startDate), values.title,
                                      QString(), values.projectID, provenance);
    });
    return result;
}

std::optional<TaskActivity> DatabaseActivityStore::updateTaskActivity(Identifier<TaskActivity> id,
                                                                      const TaskActivityValues& values)
{
    if (values.endDate && *values.endDate < values.startDate) return std::nullopt;
    bool found = false;
    m_db->mutate([&](DatabaseMutator& m) {
        auto existing = m.connection().prepare("SELECT 1 FROM task_activity WHERE id = ?1 AND deleted_at IS NULL");
        existing.bind(1, id.rawValue);
        found = existing.step();
        if (!found) return;
        if (!values.endDate) {
            // Only one timer runs: another running one ends where this starts.
            auto others = m.connection().prepare(
                "UPDATE task_activity SET end_date = MAX(start_date, ?1) WHERE end_date IS NULL AND id <> ?2 "
                "AND deleted_at IS NULL");
            others.bind(1, values.startDate).bind(2, id.rawValue).run();
        }
        auto dates = m.connection().prepare("UPDATE task_activity SET start_date = ?1, end_date = ?2 WHERE id = ?3");
        dates.bind(1, values.startDate).bind(2, values.endDate).bind(3, id.rawValue).run();
        TaskActivity::SetTitle(values.title, {id}).enforcePermissionsAndApply(m);
        TaskActivity::SetProjectID(values.projectID, {id}).enforcePermissionsAndApply(m);
    });
    if (!found) return std::nullopt;
    return TaskActivity::fetch(*m_db, id, false);
}

std::optional<Project> ActivityStore::project(Identifier<Project>)
{
    return std::nullopt;
}

std::optional<Project> DatabaseActivityStore::project(Identifier<Project> id)
{
    const auto holder = m_db->combinedProjectsHolder().value();
    if (!holder) return std::nullopt;
    const auto wrapper = holder->wrapper(id);
    if (!wrapper || !wrapper->backingEntity || wrapper->backingEntity->deletedAt) return std::nullopt;
    return *wrapper->backingEntity;
}
