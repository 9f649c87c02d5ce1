#include "DatabaseTestSupport.h"

#include "foundation/NotificationCenter.h"

#include <QFile>

namespace {

class HandleTest : public DatabaseTest {};

TEST_F(HandleTest, WriteOnTheMainThreadIsVisibleInTheHolderWhenItReturns)
{
    std::optional<Project> made;
    const bool ok = db->mutateOrPresentError(QStringLiteral("Caller.cpp"), 12, [&](DatabaseMutator& m) {
        made = Project::Create{std::nullopt, QStringLiteral("Website"), std::nullopt, std::nullopt, QColor(Qt::blue), 1.0,
                               false, std::nullopt, {}}
                   .enforcePermissionsAndApply(m);
    });
    ASSERT_TRUE(ok);
    ASSERT_TRUE(made);
    auto holder = db->combinedProjectsHolder().value();
    ASSERT_TRUE(holder);
    auto wrapper = holder->wrapper(made->id);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->title(), QStringLiteral("Website"));
    EXPECT_DOUBLE_EQ(wrapper->backingEntity->productivityScore, 1.0);
    EXPECT_TRUE(presented.empty());
}

TEST_F(HandleTest, FailingWriteAppliesNothingAndPresentsItsErrorWithTheCallSite)
{
    const bool ok = db->mutateOrPresentError(QStringLiteral("List.cpp"), 42, [&](DatabaseMutator& m) {
        m.insertProject(std::nullopt, QStringLiteral("First"), std::nullopt, std::nullopt, QColor(), 0, false, std::nullopt, {});
        m.insertProject(std::nullopt, QStringLiteral("Bad score"), std::nullopt, std::nullopt, QColor(), 3.0, false,
                        std::nullopt, {});
    });
    EXPECT_FALSE(ok);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].kind, DatabaseError::Kind::InvalidArgument);
    EXPECT_EQ(presented[0].file, QStringLiteral("List.cpp"));
    EXPECT_EQ(presented[0].line, 42);
    EXPECT_TRUE(db->combinedProjectsHolder().value()->projectWrappersByID.empty());
    // Nothing reached the file either.
    auto reopened = openDatabase(path);
    EXPECT_TRUE(reopened->combinedProjectsHolder().value()->projectWrappersByID.empty());
}

TEST_F(HandleTest, ForeignExceptionInAWriteRollsBackAndIsPresented)
{
    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("X.cpp"), 1, [&](DatabaseMutator& m) {
        m.insertFilter(QStringLiteral("F"), std::nullopt, false, {});
        throw std::runtime_error("caller gave up");
    }));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(db->filtersHolder().value()->filterWrappersByID.empty());
}

TEST_F(HandleTest, AsynchronousWriteRunsOnTheHandleQueueAndPublishesOnTheMainThread)
{
    std::vector<size_t> seenCounts;
    auto subscription = db->filtersHolder().asObservable().subscribe(
        [&](const std::shared_ptr<const FiltersHolder>& h) { seenCounts.push_back(h ? h->filterWrappersByID.size() : 99); });
    EXPECT_EQ(seenCounts, std::vector<size_t>({0}));  // replayed at subscription

    bool ranOnMain = true;
    db->mutateAsynchronouslyOrPresentError(QStringLiteral("A.cpp"), 7, [&](DatabaseMutator& m) {
        ranOnMain = DispatchQueue::isMainQueue();
        m.insertFilter(QStringLiteral("Later"), std::nullopt, false, {});
    });
    EXPECT_EQ(seenCounts.size(), 1u);  // nothing yet
    scheduler->runUntilIdle();
    EXPECT_FALSE(ranOnMain);
    EXPECT_EQ(seenCounts, std::vector<size_t>({0, 1}));
    subscription.dispose();
}

TEST_F(HandleTest, WriteFromAnotherThreadQueuesThePublicationWithoutWaiting)
{
    DispatchQueue tracking(QStringLiteral("test.tracking"));
    bool holderUpdatedInsideJob = false;
    tracking.async([&] {
        db->mutate([](DatabaseMutator& m) { m.insertFilter(QStringLiteral("From tracking"), std::nullopt, false, {}); });
        holderUpdatedInsideJob = !db->filtersHolder().value()->filterWrappersByID.empty();
    });
    scheduler->runUntilIdle();
    EXPECT_FALSE(holderUpdatedInsideJob);
    EXPECT_EQ(db->filtersHolder().value()->filterWrappersByID.size(), 1u);
}

TEST_F(HandleTest, HoldersArePublishedOnlyWhenTheirTablesChanged)
{
    int projectEmissions = 0;
    auto subscription = db->combinedProjectsHolder().asObservable().subscribe(
        [&](const std::shared_ptr<const CombinedProjectsHolder>&) { ++projectEmissions; });
    EXPECT_EQ(projectEmissions, 1);
    record(1000, 1060, QStringLiteral("com.example.editor"));
    EXPECT_EQ(projectEmissions, 1);
    makeProject(QStringLiteral("P"));
    EXPECT_EQ(projectEmissions, 2);
    subscription.dispose();
}

TEST_F(HandleTest, FetchOrPresentErrorTurnsAFailureIntoNone)
{
    auto value = db->fetchOrPresentErrorAndReturnNil(QStringLiteral("F.cpp"), 3, [&]() -> int {
        throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("gone"));
    });
    EXPECT_FALSE(value);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].message, QStringLiteral("gone"));

    auto entry = db->fetchOrPresentErrorAndReturnNil(QStringLiteral("F.cpp"), 4, [&] {
        return TaskActivity::fetch(*db, Identifier<TaskActivity>(12345), false);
    });
    EXPECT_FALSE(entry);  // absent, and no error shown for a missing row
    EXPECT_EQ(presented.size(), 1u);
}

TEST_F(HandleTest, ErrorPresentedFromAnotherThreadArrivesOnTheMainThread)
{
    DispatchQueue other(QStringLiteral("test.other"));
    bool presentedOnMain = false;
    db->setErrorPresenter([&](const DatabaseError&, const QString&, int) { presentedOnMain = DispatchQueue::isMainQueue(); });
    other.async([&] {
        db->mutateOrPresentError(QStringLiteral("T.cpp"), 1, [](DatabaseMutator&) {
            throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("disk"));
        });
    });
    scheduler->runUntilIdle();
    EXPECT_TRUE(presentedOnMain);
}

TEST_F(HandleTest, TaskActivityFetchesHonourDeletionAndTheCurrentTime)
{
    TaskActivity early, late;
    write([&](DatabaseMutator& m) {
        early = m.insertTaskActivity(100, 200, QStringLiteral("Early"), QString(), std::nullopt, QStringLiteral("manual"));
        late = m.insertTaskActivity(5000, 6000, QStringLiteral("Future"), QString(), std::nullopt, QStringLiteral("manual"));
    });
    EXPECT_EQ(TaskActivity::fetchLatestWithStartDateInPast(*db, 1000)->id, early.id);
    EXPECT_EQ(TaskActivity::fetchLatestWithStartDateInPast(*db, 5000)->id, late.id);
    write([&](DatabaseMutator& m) { TaskActivity::Delete{{early.id}}.enforcePermissionsAndApply(m); });
    EXPECT_FALSE(TaskActivity::fetch(*db, early.id, false));
    auto deleted = TaskActivity::fetch(*db, early.id, true);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->isDeleted());
    EXPECT_EQ(deleted->cachedTitle, QStringLiteral("Early"));
    EXPECT_FALSE(TaskActivity::fetchLatestWithStartDateInPast(*db, 1000));
}

TEST_F(HandleTest, SearchTreatsWildcardsInTheTextLiterally)
{
    record(0, 10, QStringLiteral("com.example.sheet"), QStringLiteral("Budget 100% final"));
    record(10, 20, QStringLiteral("com.example.sheet"), QStringLiteral("Budget 1000 draft"));
    record(20, 30, QStringLiteral("com.example.sheet"), QStringLiteral("file_name.txt"));
    record(30, 40, QStringLiteral("com.example.sheet"), QStringLiteral("fileXname.txt"));
    const DateRangeHolder all(0, 100);
    struct Case {
        QString text;
        int hits;
    };
    for (const Case& c : {Case{QStringLiteral("100%"), 1}, Case{QStringLiteral("file_name"), 1},
                          Case{QStringLiteral("budget"), 2}, Case{QStringLiteral("' OR 1=1 --"), 0}}) {
        EXPECT_EQ(int(db->searchAppActivities(c.text, all).size()), c.hits) << c.text.toStdString();
    }
}

TEST_F(HandleTest, RepeatedTextsOfARangeShareOneCopyAndKeepTheirValues)
{
    const auto insert = [&](double start, std::optional<QString> title, std::optional<QString> path,
                            QStringList components) {
        db->mutate([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = start + 5;
            r.bundleIdentifier = QStringLiteral("com.example.editor");
            r.windowTitle = std::move(title);
            r.documentPath = std::move(path);
            r.pathComponents = std::move(components);
            m.insertAppActivity(r);
        });
    };
    const QStringList components{QStringLiteral("home"), QStringLiteral("notes.txt")};
    insert(0, QStringLiteral("Notes — draft"), QStringLiteral("/home/notes.txt"), components);
    insert(10, QStringLiteral("Notes — draft"), QStringLiteral("/home/notes.txt"), components);
    insert(20, QString(QLatin1String("")), std::nullopt, {});
    insert(30, std::nullopt, QStringLiteral("/home/other.txt"), {QStringLiteral("home"), QStringLiteral("other.txt")});
    insert(40, QStringLiteral("Notes — final"), QStringLiteral("/home/notes.txt"), components);

    const auto rows = db->appActivities(DateRangeHolder(0, 100));
    ASSERT_EQ(rows.size(), 5u);
    // The values are what was written, empty and absent kept apart.
    EXPECT_EQ(rows[0].windowTitle, QStringLiteral("Notes — draft"));
    EXPECT_EQ(rows[0].pathComponents, components);
    ASSERT_TRUE(rows[2].windowTitle);
    EXPECT_TRUE(rows[2].windowTitle->isEmpty());
    EXPECT_FALSE(rows[2].documentPath);
    EXPECT_TRUE(rows[2].pathComponents.isEmpty());
    EXPECT_FALSE(rows[3].windowTitle);
    EXPECT_EQ(rows[3].pathComponents, (QStringList{QStringLiteral("home"), QStringLiteral("other.txt")}));
    EXPECT_EQ(rows[4].windowTitle, QStringLiteral("Notes — final"));
    // Equal texts are one copy; different ones are not merged.
    EXPECT_TRUE(rows[0].windowTitle->isSharedWith(*rows[1].windowTitle));
    EXPECT_FALSE(rows[0].windowTitle->isSharedWith(*rows[4].windowTitle));
    EXPECT_TRUE(rows[0].documentPath->isSharedWith(*rows[4].documentPath));
    EXPECT_TRUE(rows[0].pathComponents.at(0).isSharedWith(rows[3].pathComponents.at(0)));
    EXPECT_TRUE(rows[0].pathComponents.at(1).isSharedWith(rows[1].pathComponents.at(1)));
}

}  // namespace

namespace {

class OtherProcessTest : public DatabaseTest {
protected:
    std::shared_ptr<PotentiallyMutableDatabase> other()
    {
        PotentiallyMutableDatabase::Configuration c;
        c.path = path;
        c.withUndoManager = false;
        return PotentiallyMutableDatabase::open(c);
    }
};

TEST_F(OtherProcessTest, HoldersChangedByAnotherConnectionAreReloadedAndOnlyThose)
{
    int projectEmissions = 0, filterEmissions = 0;
    auto a = db->combinedProjectsHolder().asObservable().subscribe([&](const auto&) { ++projectEmissions; });
    auto b = db->filtersHolder().asObservable().subscribe([&](const auto&) { ++filterEmissions; });
    EXPECT_FALSE(db->reloadHoldersChangedElsewhere());
    auto helper = other();
    helper->mutate([](DatabaseMutator& m) {
        m.insertProject(std::nullopt, QStringLiteral("From helper"), std::nullopt, std::nullopt, QColor(), 0, false, std::nullopt, {});
    });
    EXPECT_TRUE(db->reloadHoldersChangedElsewhere());
    EXPECT_EQ(db->combinedProjectsHolder().value()->projectWrappersByID.size(), 1u);
    EXPECT_EQ(projectEmissions, 2);
    EXPECT_EQ(filterEmissions, 1);
    EXPECT_FALSE(db->reloadHoldersChangedElsewhere());
    // Our own writes are not taken for another process's.
    makeProject(QStringLiteral("Own"));
    EXPECT_FALSE(db->reloadHoldersChangedElsewhere());
    a.dispose();
    b.dispose();
}

TEST_F(OtherProcessTest, PeriodicCheckPublishesOnTheMainThread)
{
    db->observeChangesFromOtherProcesses(2.0);
    auto helper = other();
    helper->mutate([](DatabaseMutator& m) { m.findOrInsertApplication(QStringLiteral("com.example.new"), std::nullopt, QStringLiteral("New")); });
    EXPECT_TRUE(db->applicationsHolder().value()->applicationsByID.empty());
    scheduler->advance(2.5);
    scheduler->runUntilIdle();
    ASSERT_EQ(db->applicationsHolder().value()->applicationsByID.size(), 1u);
    EXPECT_EQ(db->applicationsHolder().value()->applicationsByID.begin()->second->displayName(), QStringLiteral("New"));
}

}  // namespace

namespace {

class TimerTest : public DatabaseTest {};

TEST_F(TimerTest, OneRunningTimerAtATimeAndEditsKeepDatesInOrder)
{
    TaskActivity first, second;
    write([&](DatabaseMutator& m) {
        first = m.insertTaskActivity(100, std::nullopt, QStringLiteral("One"), QString(), std::nullopt, QStringLiteral("timer"));
    });
    EXPECT_EQ(TaskActivity::fetchRunning(*db)->id, first.id);
    write([&](DatabaseMutator& m) {
        second = m.insertTaskActivity(500, std::nullopt, QStringLiteral("Two"), QString(), std::nullopt, QStringLiteral("timer"));
    });
    EXPECT_EQ(TaskActivity::fetchRunning(*db)->id, second.id);
    EXPECT_EQ(TaskActivity::fetch(*db, first.id, false)->endDate, 500.0);

    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("E.cpp"), 1, [&](DatabaseMutator& m) {
        m.updateTaskActivity(first.id, 600, 550.0, QStringLiteral("One"), QString(), std::nullopt);
    }));
    write([&](DatabaseMutator& m) { m.updateTaskActivity(first.id, 100, 400.0, QStringLiteral("Renamed"), QStringLiteral("n"), std::nullopt); });
    const auto edited = TaskActivity::fetch(*db, first.id, false);
    EXPECT_EQ(edited->cachedTitle, QStringLiteral("Renamed"));
    EXPECT_EQ(edited->endDate, 400.0);
}

}  // namespace

namespace {

class ActivitiesChangeTest : public OtherProcessTest {
protected:
    TaskActivity startTimer(PotentiallyMutableDatabase& handle, double start)
    {
        TaskActivity made;
        handle.mutate([&](DatabaseMutator& m) {
            TaskActivity::Create create;
            create.startDate = start;
            made = create.enforcePermissionsAndApply(m);
        });
        return made;
    }
};

TEST_F(ActivitiesChangeTest, OneEmissionPerOwnCommitOnTheMainThreadNamingWhatChanged)
{
    std::vector<ActivitiesChange> seen;
    int notifications = 0;
    auto subscription = db->activitiesDidChange().subscribe([&](const ActivitiesChange& c) {
        EXPECT_TRUE(DispatchQueue::isMainQueue());
        seen.push_back(c);
    });
    auto token = NotificationCenter::defaultCenter().addObserver(TaskActivity::DidChangePropertiesNotification,
                                                                 [&](const Notification&) { ++notifications; });
    record(100, 200, QStringLiteral("com.example.editor"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (ActivitiesChange{true, false, false}));
    EXPECT_EQ(notifications, 0);

    // Several rows in one write are one commit.
    write([](DatabaseMutator& m) {
        for (int i = 0; i < 3; ++i) {
            AppActivityRecord r;
            r.startDate = 300 + i * 10;
            r.endDate = r.startDate + 5;
            r.bundleIdentifier = QStringLiteral("com.example.editor");
            m.insertAppActivity(r);
        }
    });
    EXPECT_EQ(seen.size(), 2u);

    startTimer(*db, 1000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (ActivitiesChange{false, true, false}));
    EXPECT_EQ(notifications, 1);

    // Writes that touch neither, and failed writes, are silent.
    makeProject(QStringLiteral("Only a project"));
    EXPECT_THROW(db->mutate([](DatabaseMutator& m) {
        AppActivityRecord r;
        r.startDate = 5000;
        r.endDate = 5001;
        r.bundleIdentifier = QStringLiteral("com.example.editor");
        m.insertAppActivity(r);
        throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("abandoned"));
    }), DatabaseError);
    EXPECT_EQ(seen.size(), 3u);

    // Undo is a commit of its own: the project's is silent, the timer's not.
    ASSERT_TRUE(db->undoManager()->canUndo());
    db->undoManager()->undo();
    EXPECT_EQ(seen.size(), 3u);
    db->undoManager()->undo();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], (ActivitiesChange{false, true, false}));
    EXPECT_EQ(notifications, 2);

    // From another thread the emission arrives on the main thread.
    db->mutateAsynchronouslyOrPresentError(QStringLiteral(__FILE__), __LINE__, [](DatabaseMutator& m) {
        AppActivityRecord r;
        r.startDate = 6000;
        r.endDate = 6001;
        r.bundleIdentifier = QStringLiteral("com.example.editor");
        m.insertAppActivity(r);
    });
    scheduler->runUntilIdle();
    EXPECT_EQ(seen.size(), 5u);
    subscription.dispose();
}

TEST_F(ActivitiesChangeTest, AnotherConnectionsCommitsAreHeardOnceEach)
{
    std::vector<ActivitiesChange> seen;
    auto subscription = db->activitiesDidChange().subscribe([&](const ActivitiesChange& c) { seen.push_back(c); });
    auto helper = other();
    db->observeChangesFromOtherProcesses(2.0);

    helper->mutate([](DatabaseMutator& m) {
        AppActivityRecord r;
        r.startDate = 10;
        r.endDate = 20;
        r.bundleIdentifier = QStringLiteral("com.example.browser");
        m.insertAppActivity(r);
    });
    EXPECT_TRUE(seen.empty());
    scheduler->advance(2.5);
    scheduler->runUntilIdle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (ActivitiesChange{true, false, true}));
    // Nothing new: the next checks stay silent.
    scheduler->advance(4.0);
    scheduler->runUntilIdle();
    EXPECT_EQ(seen.size(), 1u);

    // The other connection's time entry, then our own write before the
    // check came round: two emissions, each credited to its writer.
    startTimer(*helper, 500);
    record(600, 700, QStringLiteral("com.example.editor"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], (ActivitiesChange{false, true, true}));
    EXPECT_EQ(seen[2], (ActivitiesChange{true, false, false}));
    scheduler->advance(2.0);
    scheduler->runUntilIdle();
    EXPECT_EQ(seen.size(), 3u);

    // The helper hears our commit too.
    std::vector<ActivitiesChange> heardByHelper;
    auto helperSubscription = helper->activitiesDidChange().subscribe([&](const ActivitiesChange& c) { heardByHelper.push_back(c); });
    EXPECT_TRUE(helper->reloadHoldersChangedElsewhere());
    ASSERT_EQ(heardByHelper.size(), 1u);
    EXPECT_EQ(heardByHelper[0], (ActivitiesChange{true, false, true}));
    helperSubscription.dispose();
    subscription.dispose();
}

}  // namespace
