#include "TrackingTestSupport.h"

#include "foundation/NotificationCenter.h"

namespace {

class OngoingTaskTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        store = std::make_shared<MemoryActivityStore>();
        manager = OngoingTaskActivityManager::make(store);
        manager->setEditorPresenter(editors);
        manager->start();
        updatedToken = NotificationCenter::defaultCenter().addObserver(OngoingTaskActivityManager::updatedNotification,
                                                                       [this](const Notification&) { ++updates; });
        distributedToken = DistributedNotificationCenter::defaultCenter().addObserver(
            OngoingTaskActivityManager::updatedNotification, [this](const DistributedNotification&) { ++distributedUpdates; });
    }
    void TearDown() override
    {
        updatedToken.reset();
        distributedToken.reset();
        manager.reset();
        TrackingTest::TearDown();
    }

    std::shared_ptr<MemoryActivityStore> store;
    std::shared_ptr<OngoingTaskActivityManager> manager;
    std::shared_ptr<RecordingEditorPresenter> editors = std::make_shared<RecordingEditorPresenter>();
    NotificationToken updatedToken;
    NotificationToken distributedToken;
    int updates = 0;
    int distributedUpdates = 0;
};

TEST_F(OngoingTaskTest, StartAndStopChangeTheTimerAndTellEveryone)
{
    EXPECT_FALSE(manager->hasRunningActivity());
    const double start = now();
    auto started = manager->startTaskActivity(QStringLiteral("Write report"), Identifier<Project>(7));
    ASSERT_TRUE(started);
    EXPECT_TRUE(manager->hasRunningActivity());
    EXPECT_EQ(started->startDate, start);
    EXPECT_EQ(started->provenance, OngoingTaskActivityManager::timerProvenance);
    EXPECT_EQ(updates, 1);
    scheduler->runUntilIdle();
    EXPECT_GE(distributedUpdates, 1);

    // Starting another switches: the first ends where the second begins.
    scheduler->advance(600);
    manager->startTaskActivity(QStringLiteral("Review"), std::nullopt);
    ASSERT_EQ(store->tasks.size(), 2u);
    EXPECT_EQ(store->tasks[0].endDate, start + 600);
    EXPECT_EQ(manager->runningActivity()->cachedTitle, QStringLiteral("Review"));

    scheduler->advance(60);
    auto stopped = manager->stopRunningActivityWithShowNotification(true, false);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->endDate, start + 660);
    EXPECT_FALSE(manager->hasRunningActivity());
    EXPECT_EQ(updates, 3);

    // Nothing runs: stopping again changes nothing and tells nobody.
    EXPECT_FALSE(manager->stopRunningActivityWithShowNotification(false, true));
    EXPECT_EQ(updates, 3);
}

TEST_F(OngoingTaskTest, TheMainApplicationsStopRequestStopsTheTimer)
{
    manager->startTaskActivity(QStringLiteral("Call"), std::nullopt);
    scheduler->advance(30);
    DistributedNotificationCenter::defaultCenter().post(OngoingTaskActivityManager::stopOngoingActivityNotification);
    scheduler->runUntilIdle();
    EXPECT_EQ(manager->stopRequestsHeard(), 1);
    EXPECT_FALSE(manager->hasRunningActivity());
    ASSERT_EQ(store->tasks.size(), 1u);
    EXPECT_EQ(*store->tasks[0].endDate - store->tasks[0].startDate, 30);

    // After stop() the manager no longer listens.
    manager->startTaskActivity(QStringLiteral("Next"), std::nullopt);
    manager->stop();
    DistributedNotificationCenter::defaultCenter().post(OngoingTaskActivityManager::stopOngoingActivityNotification);
    scheduler->runUntilIdle();
    EXPECT_TRUE(manager->hasRunningActivity());
}

TEST_F(OngoingTaskTest, EditingTheRunningOrLatestEntrySavesTheEditorsValues)
{
    // Nothing to edit yet.
    manager->editRunningOrLatestTask();
    EXPECT_TRUE(editors->requests.empty());
    EXPECT_EQ(manager->editRunningOrLatestTaskMenuItemTitle(), QStringLiteral("Edit Latest Time Entry…"));

    const double start = now();
    manager->startTaskActivity(QStringLiteral("Draft"), std::nullopt);
    EXPECT_EQ(manager->editRunningOrLatestTaskMenuItemTitle(), QStringLiteral("Edit Running Timer…"));
    manager->editRunningOrLatestTask();
    ASSERT_EQ(editors->requests.size(), 1u);
    auto request = editors->requests[0];
    EXPECT_EQ(request.kind, TaskActivityEditorRequest::Kind::edit);
    EXPECT_EQ(request.values.title, QStringLiteral("Draft"));
    EXPECT_FALSE(request.values.endDate);

    auto values = request.values;
    values.title = QStringLiteral("Final draft");
    values.startDate = start - 900;
    values.projectID = Identifier<Project>(3);
    EXPECT_TRUE(request.save(values));
    EXPECT_EQ(manager->runningActivity()->cachedTitle, QStringLiteral("Final draft"));
    EXPECT_EQ(manager->runningActivity()->startDate, start - 900);

    // An end before the start is refused.
    values.endDate = start - 1000;
    EXPECT_FALSE(request.save(values));
    EXPECT_TRUE(manager->hasRunningActivity());

    // Once stopped, the latest entry is offered.
    manager->stopRunningActivityWithShowNotification(false, false);
    manager->editRunningOrLatestTask();
    ASSERT_EQ(editors->requests.size(), 2u);
    EXPECT_EQ(editors->requests[1].values.title, QStringLiteral("Final draft"));
    EXPECT_TRUE(editors->requests[1].values.endDate);
}

TEST_F(OngoingTaskTest, TheStartEditorSuggestsThePreviousProjectOnlyWhenAsked)
{
    TaskActivityValues earlier;
    earlier.startDate = now() - 3600;
    earlier.endDate = now() - 1800;
    earlier.projectID = Identifier<Project>(42);
    store->insertTaskActivity(earlier, QStringLiteral("manual"));

    manager->showEditorToStartTaskActivity();
    ASSERT_EQ(editors->requests.size(), 1u);
    EXPECT_FALSE(editors->requests[0].values.projectID);

    setPreference(QStringLiteral("HelperPreferences_ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault"), true);
    manager->showEditorToStartTaskActivity();
    ASSERT_EQ(editors->requests.size(), 2u);
    const auto& request = editors->requests[1];
    EXPECT_EQ(request.kind, TaskActivityEditorRequest::Kind::startTimer);
    EXPECT_EQ(request.values.projectID, Identifier<Project>(42));
    auto values = request.values;
    values.title = QStringLiteral("Started from the editor");
    EXPECT_TRUE(request.save(values));
    ASSERT_TRUE(manager->hasRunningActivity());
    EXPECT_EQ(manager->runningActivity()->projectID, Identifier<Project>(42));
}

TEST_F(OngoingTaskTest, WithoutAnEditorRequestsAreDropped)
{
    manager->setEditorPresenter({});
    manager->startTaskActivity(QStringLiteral("x"), std::nullopt);
    manager->editRunningOrLatestTask();
    manager->showEditorToStartTaskActivity();
    manager->askForTaskAfterIdle(now() - 600, now());
    EXPECT_TRUE(editors->requests.empty());
    EXPECT_TRUE(manager->hasRunningActivity());
}

TEST_F(OngoingTaskTest, ATimerStartedByAnotherProcessIsSeenAfterItsNotification)
{
    TaskActivityValues values;
    values.startDate = now();
    store->startTaskActivity(values, QStringLiteral("timer"));  // the main application's write
    EXPECT_FALSE(manager->hasRunningActivity());
    DistributedNotificationCenter::defaultCenter().post(OngoingTaskActivityManager::updatedNotification);
    scheduler->runUntilIdle();
    EXPECT_TRUE(manager->hasRunningActivity());
}

}  // namespace
