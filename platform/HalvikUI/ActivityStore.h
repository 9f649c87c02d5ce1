#pragma once

// Where the tracking side stores what it records: app activities in
// batches, and the running timer. `DatabaseActivityStore` stores into the
// time database; tests use a store of their own.
//
// Dates are seconds since the reference date (2001-01-01 00:00:00 UTC).

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Entities.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Seconds since the reference date of the installed scheduler's wall clock.
double trackingNow();

struct AppActivityBatch {
    struct Extension {
        Identifier<AppActivity> id;
        double endDate = 0;
    };
    // Rows written by an earlier batch that go on longer now.
    std::vector<Extension> extensions;
    // New rows, in order.
    std::vector<AppActivityRecord> inserts;

    bool isEmpty() const { return extensions.empty() && inserts.empty(); }
};

// The fields of a time entry the editor changes.
struct TaskActivityValues {
    double startDate = 0;
    std::optional<double> endDate;  // none: it runs
    std::optional<QString> title;
    std::optional<Identifier<Project>> projectID;
};

class ActivityStore {
public:
    virtual ~ActivityStore() = default;

    // Writes one batch as a whole (all or nothing); answers the ids of the
    // inserted rows in order. Throws on failure.
    virtual std::vector<Identifier<AppActivity>> writeAppActivities(const AppActivityBatch& batch) = 0;

    // The running timer, if any.
    virtual std::optional<TaskActivity> runningTaskActivity() = 0;
    // The entry that started last, not after `now` (running or not).
    virtual std::optional<TaskActivity> latestTaskActivity(double now) = 0;
    virtual std::optional<TaskActivity> taskActivity(Identifier<TaskActivity> id) = 0;
    // Time entries that started in [from, to], newest first.
    virtual std::vector<TaskActivity> recentTaskActivities(double from, double to) = 0;
    // Starts a timer (a running timer ends at `startDate`). Throws.
    virtual TaskActivity startTaskActivity(const TaskActivityValues& values, const QString& provenance) = 0;
    // Ends the running timer at `endDate`; answers it. Throws.
    virtual std::optional<TaskActivity> stopRunningTaskActivity(double endDate) = 0;
    // Adds a finished entry. Throws.
    virtual TaskActivity insertTaskActivity(const TaskActivityValues& values, const QString& provenance) = 0;
    // Changes an entry; answers it as stored, none when it does not exist.
    // Throws.
    virtual std::optional<TaskActivity> updateTaskActivity(Identifier<TaskActivity> id,
                                                           const TaskActivityValues& values) = 0;
    // A project that is not deleted; none by default (a store without
    // projects).
    virtual std::optional<Project> project(Identifier<Project> id);
};

class PotentiallyMutableDatabase;

// The time database as the store. Writes run without undo (tracking is not
// the user's edit), except the editor's changes of a time entry.
class DatabaseActivityStore final : public ActivityStore {
public:
    explicit DatabaseActivityStore(std::shared_ptr<PotentiallyMutableDatabase> db);

    std::vector<Identifier<AppActivity>> writeAppActivities(const AppActivityBatch& batch) override;
    std::optional<TaskActivity> runningTaskActivity() override;
    std::optional<TaskActivity> latestTaskActivity(double now) override;
    std::optional<TaskActivity> taskActivity(Identifier<TaskActivity> id) override;
    std::vector<TaskActivity> recentTaskActivities(double from, double to) override;
    TaskActivity startTaskActivity(const TaskActivityValues& values, const QString& provenance) override;
    std::optional<TaskActivity> stopRunningTaskActivity(double endDate) override;
    TaskActivity insertTaskActivity(const TaskActivityValues& values, const QString& provenance) override;
    std::optional<TaskActivity> updateTaskActivity(Identifier<TaskActivity> id, const TaskActivityValues& values) override;
    // From the database's current projects.
    std::optional<Project> project(Identifier<Project> id) override;

    const std::shared_ptr<PotentiallyMutableDatabase>& database() const { return m_db; }

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
};
