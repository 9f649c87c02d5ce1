#pragma once

#include "HalvikDatabase/HalvikDatabase.h"

#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A fresh database file per test on virtual time, with the errors the
// handle presents recorded instead of shown.
class DatabaseTest : public ::testing::Test {
protected:
    struct PresentedError {
        DatabaseError::Kind kind;
        QString message;
        QString file;
        int line;
    };

    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        static int counter = 0;
        path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("test-%1.sqlite").arg(++counter));
        db = openDatabase(path);
    }

    void TearDown() override
    {
        db.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }

    std::shared_ptr<PotentiallyMutableDatabase> openDatabase(const QString& file)
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = file;
        configuration.errorPresenter = [this](const DatabaseError& error, const QString& f, int line) {
            presented.push_back({error.kind(), error.message(), f, line});
        };
        return PotentiallyMutableDatabase::open(configuration);
    }

    // Writes and fails the test when the write fails.
    void write(const std::function<void(DatabaseMutator&)>& body) { ASSERT_NO_THROW(db->mutate(body)); }

    Project makeProject(const QString& title, std::optional<QString> rule = std::nullopt,
                        std::optional<Identifier<Project>> parent = std::nullopt,
                        std::optional<Identifier<TeamMembership>> membership = std::nullopt)
    {
        Project made;
        db->mutate([&](DatabaseMutator& m) {
            std::optional<Predicate> predicate;
            if (rule) predicate = Predicate::parse(*rule);
            made = m.insertProject(membership, title, parent, std::nullopt, QColor(Qt::red), 0, false, predicate, {});
        });
        return made;
    }

    AppActivity record(double start, double end, const QString& bundle, const QString& windowTitle = QString())
    {
        AppActivity made;
        db->mutate([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = end;
            r.bundleIdentifier = bundle;
            r.applicationTitle = bundle.section(QLatin1Char('.'), -1);
            if (!windowTitle.isNull()) r.windowTitle = windowTitle;
            made = m.insertAppActivity(r);
        });
        return made;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    QString path;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::vector<PresentedError> presented;
};
