#pragma once

// Shared pieces of the tracking tests: an in-memory store, a recording
// editor presenter and a fixture with virtual time and a simulated desktop.

#include "HalvikUI/ActivityStore.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TrackingState.h"

#include "HalvikLegacy/HelperPreferences.h"

#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

class MemoryActivityStore final : public ActivityStore {
public:
    struct Row {
        Identifier<AppActivity> id;
        AppActivityRecord record;
    };
    std::vector<Row> rows;
    std::vector<AppActivityBatch> batches;
    std::vector<TaskActivity> tasks;
    int failWrites = 0;  // the next n writes throw
    QString refusedTitle;  // a batch inserting a row with this title throws
    qint64 nextID = 1;

    std::vector<Identifier<AppActivity>> writeAppActivities(const AppActivityBatch& batch) override
    {
        if (failWrites > 0) {
            --failWrites;
            throw std::runtime_error("disk full");
        }
        for (const auto& record : batch.inserts)
            if (!refusedTitle.isEmpty() && record.windowTitle == refusedTitle) throw std::runtime_error("constraint failed");
        batches.push_back(batch);
        for (const auto& extension : batch.extensions)
            for (auto& row : rows)
                if (row.id == extension.id) row.record.endDate = std::max(row.record.endDate, extension.endDate);
        std::vector<Identifier<AppActivity>> ids;
        for (const auto& record : batch.inserts) {
            rows.push_back({Identifier<AppActivity>(nextID++), record});
            ids.push_back(rows.back().id);
        }
        return ids;
    }

    std::optional<TaskActivity> runningTaskActivity() override
    {
        for (const auto& task : tasks)
            if (task.isRunning() && !task.isDeleted()) return task;
        return std::nullopt;
    }
    std::optional<TaskActivity> latestTaskActivity(double now) override
    {
        std::optional<TaskActivity> latest;
        for (const auto& task : tasks)
            if (task.startDate <= now && (!latest || task.startDate >= latest->startDate)) latest = task;
        return latest;
    }
    std::optional<TaskActivity> taskActivity(Identifier<TaskActivity> id) override
    {
        for (const auto& task : tasks)
            if (task.id == id) return task;
        return std::nullopt;
    }
    std::vector<TaskActivity> recentTaskActivities(double from, double to) override
    {
        std::vector<TaskActivity> result;
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
            if (it->startDate >= from && it->startDate <= to) result.push_back(*it);
        std::stable_sort(result.begin(), result.end(),
                         [](const TaskActivity& a, const TaskActivity& b) { return a.startDate > b.startDate; });
        return result;
    }
    TaskActivity startTaskActivity(const TaskActivityValues& values, const QString& provenance) override
    {
        stopRunningTaskActivity(values.startDate);
        return add(values, provenance, true);
    }
    std::optional<TaskActivity> stopRunningTaskActivity(double endDate) override
    {
        for (auto& task : tasks)
            if (task.isRunning()) {
                task.endDate = std::max(endDate, task.startDate);
                return task;
            }
        return std::nullopt;
    }
    TaskActivity insertTaskActivity(const TaskActivityValues& values, const QString& provenance) override
    {
        return add(values, provenance, false);
    }
    std::optional<TaskActivity> updateTaskActivity(Identifier<TaskActivity> id, const TaskActivityValues& values) override
    {
        for (auto& task : tasks)
            if (task.id == id) {
                task.startDate = values.startDate;
                task.endDate = values.endDate;
                task.cachedTitle = values.title;
                task.projectID = values.projectID;
                return task;
            }
        return std::nullopt;
    }

    TaskActivity add(const TaskActivityValues& values, const QString& provenance, bool running)
    {
        TaskActivity task;
        task.id = Identifier<TaskActivity>(nextID++);
        task.startDate = values.startDate;
        if (!running) task.endDate = values.endDate.value_or(values.startDate);
        task.cachedTitle = values.title;
        task.projectID = values.projectID;
        task.provenance = provenance;
        tasks.push_back(task);
        return task;
    }
};

class RecordingEditorPresenter final : public TaskActivityEditorPresenter {
public:
    std::vector<TaskActivityEditorRequest> requests;
    void presentEditor(const TaskActivityEditorRequest& request) override { requests.push_back(request); }
};

class TrackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        desktop = std::make_shared<SimulatedDesktop>();
        Desktop::install(desktop);
        addApplication(100, QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
        addApplication(200, QStringLiteral("com.example.browser"), QStringLiteral("Browser"));
    }

    void TearDown() override
    {
        TrackingState::resetForTesting();
        DatabaseWrapper::resetForTesting();
        scheduler->runUntilIdle();
        for (const auto& key : touchedKeys) HelperPreferences::sharedInstance().removeObject(key);
        Desktop::reset();
        Scheduler::reset();
    }

    void addApplication(pid_t pid, const QString& bundle, const QString& name)
    {
        SimulatedApplication application;
        application.pid = pid;
        application.bundleIdentifier = bundle;
        application.name = name;
        desktop->addApplication(application);
    }

    void setPreference(const QString& key, const QVariant& value)
    {
        touchedKeys << key;
        HelperPreferences::sharedInstance().set(value, key);
    }

    // Seconds since the reference date now.
    double now() const { return trackingNow(); }

    static AppActivityRecord sample(const QString& bundle, const QString& title)
    {
        AppActivityRecord record;
        record.bundleIdentifier = bundle;
        record.windowTitle = title;
        return record;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    QStringList touchedKeys;
};
