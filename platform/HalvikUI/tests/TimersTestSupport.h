#pragma once

// A fixture for the main application's timer and time-entry pieces: virtual
// time, a fresh time database and small ways to fill it.

#include "HalvikDatabase/HalvikDatabase.h"
#include "HalvikUI/ActivityStore.h"

#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <vector>

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("timers-%1.sqlite").arg(++counter));
        configuration.errorPresenter = [this](const DatabaseError& error, const QString&, int) {
            presentedErrors.push_back(error.kind());
        };
        db = PotentiallyMutableDatabase::open(configuration);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }

    double now() const { return trackingNow(); }

    Project makeProject(const QString& title, std::optional<QString> rule = std::nullopt)
    {
        Project made;
        db->mutate([&](DatabaseMutator& m) {
            std::optional<Predicate> predicate;
            if (rule) predicate = Predicate::parse(*rule);
            made = m.insertProject(std::nullopt, title, std::nullopt, std::nullopt, QColor(Qt::darkCyan), 0, false,
                                   predicate, {});
        });
        return made;
    }
    AppActivity record(double start, double end, const QString& windowTitle,
                       const QString& bundle = QStringLiteral("com.example.editor"))
    {
        AppActivity made;
        db->mutate([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = end;
            r.bundleIdentifier = bundle;
            r.windowTitle = windowTitle;
            made = m.insertAppActivity(r);
        });
        return made;
    }
    TaskActivity entry(double start, std::optional<double> end, std::optional<QString> title = std::nullopt,
                       std::optional<Identifier<Project>> project = std::nullopt, const QString& notes = QString())
    {
        TaskActivity made;
        db->mutate([&](DatabaseMutator& m) { made = m.insertTaskActivity(start, end, title, notes, project, QStringLiteral("manual")); });
        return made;
    }
    std::optional<TaskActivity> stored(Identifier<TaskActivity> id) const
    {
        return TaskActivity::fetch(*db, id, false);
    }
    std::vector<AppActivityWithStrings> activities(double from, double to) const
    {
        return db->appActivities(DateRangeHolder(from, to));
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::vector<DatabaseError::Kind> presentedErrors;
};
