#pragma once

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikDatabase/HalvikDatabase.h"

#include "foundation/OperationQueue.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A fresh database per test on virtual time, with the window's data queue.
class ViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        static int counter = 0;
        path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("viewmodels-%1.sqlite").arg(++counter));
        db = open();
        queue = std::make_unique<OperationQueue>(QStringLiteral("Data processing queue"), QualityOfService::UserInitiated);
        prefetchQueue = std::make_unique<OperationQueue>(QStringLiteral("Data prefetching queue"), QualityOfService::UserInitiated);
    }
    void TearDown() override
    {
        queue->cancelAllOperations();
        scheduler->drain(60);
        db.reset();
        scheduler->runUntilIdle();
        queue.reset();
        prefetchQueue.reset();
        Scheduler::reset();
    }
    std::shared_ptr<PotentiallyMutableDatabase> open() const
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = path;
        configuration.withUndoManager = false;
        return PotentiallyMutableDatabase::open(configuration);
    }

    static AppActivity record(PotentiallyMutableDatabase& into, double start, double end, const QString& bundle,
                              const QString& windowTitle = QString(), std::optional<Identifier<Device>> device = {})
    {
        AppActivity made;
        into.mutate([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = end;
            r.bundleIdentifier = bundle;
            r.applicationTitle = bundle.section(QLatin1Char('.'), -1);
            if (!windowTitle.isNull()) r.windowTitle = windowTitle;
            r.deviceID = device;
            made = m.insertAppActivity(r);
        });
        return made;
    }
    static TaskActivity entry(PotentiallyMutableDatabase& into, double start, std::optional<double> end,
                              const QString& title, std::optional<Identifier<Project>> project = {})
    {
        TaskActivity made;
        into.mutate([&](DatabaseMutator& m) {
            made = m.insertTaskActivity(start, end, title, QString(), project, QStringLiteral("manual"));
        });
        return made;
    }
    void settle() { scheduler->drain(60); }

    std::shared_ptr<VirtualScheduler> scheduler;
    QString path;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<OperationQueue> prefetchQueue;
};

template <class T>
struct Recorder {
    std::vector<T> values;
    rx::DisposeBag bag;
    explicit Recorder(const rx::Observable<T>& source)
    {
        source.subscribe([this](const T& v) { values.push_back(v); }).disposed(bag);
    }
};
