#include "TimersTestSupport.h"

#include "HalvikUI/Hint.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/StartTaskActivityController.h"
#include "HalvikUI/TimerNotifications.h"

#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HelperPreferences.h"

#include "appkit/Popover.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class TimerManagerTest : public TimersTest {
protected:
    void SetUp() override
    {
        TimersTest::SetUp();
        helper = OngoingTaskActivityManager::make(db, OngoingTaskActivityManager::Mode::tracking);
        mainApp = OngoingTaskActivityManager::make(db, OngoingTaskActivityManager::modeFromRawValue(1));
        helper->start();
        mainApp->start();
    }
    void TearDown() override
    {
        helper.reset();
        mainApp.reset();
        TimersTest::TearDown();
    }

    void postStart(const QVariantMap& userInfo)
    {
        DistributedNotificationCenter::defaultCenter().post(StartTaskActivityNotification::name, userInfo);
        scheduler->runUntilIdle();
    }

    std::shared_ptr<OngoingTaskActivityManager> helper;
    std::shared_ptr<OngoingTaskActivityManager> mainApp;
};

TEST_F(TimerManagerTest, TheMainApplicationsManagerReadsTheStoreAtEachCallAndNeverActs)
{
    ASSERT_EQ(mainApp->mode(), OngoingTaskActivityManager::Mode::observing);
    EXPECT_EQ(OngoingTaskActivityManager::modeFromRawValue(0), OngoingTaskActivityManager::Mode::tracking);
    const Project client = makeProject(QStringLiteral("Client"));

    // It starts and stops nothing itself.
    EXPECT_FALSE(mainApp->startTaskActivity(QStringLiteral("Mine"), client.id));
    EXPECT_FALSE(mainApp->runningTaskActivityInfo());
    EXPECT_FALSE(mainApp->latestActivity());

    // The helper starts one; the main application sees it at once, with its
    // project, before any notification was delivered.
    ASSERT_TRUE(helper->startTaskActivity(std::nullopt, client.id));
    auto info = mainApp->runningTaskActivityInfo();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->taskActivity.cachedTitle);
    ASSERT_TRUE(info->project);
    EXPECT_EQ(info->project->title, QStringLiteral("Client"));
    EXPECT_TRUE(mainApp->hasRunningActivity());
    EXPECT_EQ(mainApp->latestRunningActivity()->id, info->taskActivity.id);

    // A stop request: the helper stops, the main application's manager does
    // not count it.
    scheduler->advance(120);
    postDistributedNotification(StopOngoingActivityNotification().makeNotification());
    scheduler->runUntilIdle();
    EXPECT_EQ(helper->stopRequestsHeard(), 1);
    EXPECT_EQ(mainApp->stopRequestsHeard(), 0);
    EXPECT_FALSE(mainApp->runningTaskActivityInfo());
    EXPECT_FALSE(mainApp->latestRunningActivity());
    ASSERT_TRUE(mainApp->latestActivity());
    EXPECT_EQ(*mainApp->latestActivity()->endDate - mainApp->latestActivity()->startDate, 120);
    EXPECT_FALSE(mainApp->stopRunningActivityWithShowNotification(false, false));

    // A start request reaches only the helper.
    postStart({});
    EXPECT_EQ(helper->startRequestsHeard(), 1);
    EXPECT_EQ(mainApp->startRequestsHeard(), 0);
    EXPECT_EQ(db->taskActivities(DateRangeHolder(0, now() + 1)).size(), 2u);
}

TEST_F(TimerManagerTest, TheHelperChecksEveryStartRequest)
{
    const Project client = makeProject(QStringLiteral("Client"));
    const QString longTitle = QString(999, QLatin1Char('a')) + QStringLiteral("😀tail");
    struct Case {
        const char* name;
        QVariantMap userInfo;
        bool starts;
        std::optional<QString> title;
        std::optional<Identifier<Project>> project;
    };
    const std::vector<Case> cases{
        {"title and project", {{"title", QStringLiteral(" Review ")}, {"projectID", QVariant::fromValue<qlonglong>(client.id.rawValue)}},
         true, QStringLiteral("Review"), client.id},
        {"unknown project dropped", {{"title", QStringLiteral("x")}, {"projectID", QVariant::fromValue<qlonglong>(9999)}},
         true, QStringLiteral("x"), std::nullopt},
        {"negative project dropped", {{"projectID", QVariant::fromValue<qlonglong>(-3)}}, true, std::nullopt, std::nullopt},
        {"blank title is none", {{"title", QStringLiteral("   ")}}, true, std::nullopt, std::nullopt},
        {"long title bounded, never half a pair", {{"title", longTitle}}, true, QString(999, QLatin1Char('a')), std::nullopt},
        {"project of the wrong type", {{"projectID", QStringLiteral("1; DROP TABLE project")}}, false, std::nullopt, std::nullopt},
        {"title of the wrong type", {{"title", 42}}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        helper->stopRunningActivityWithShowNotification(false, false);
        scheduler->advance(10);
        const auto before = db->taskActivities(DateRangeHolder(0, now() + 1)).size();
        postStart(c.userInfo);
        const auto after = db->taskActivities(DateRangeHolder(0, now() + 1));
        EXPECT_EQ(after.size(), before + (c.starts ? 1 : 0));
        if (!c.starts) continue;
        const auto running = TaskActivity::fetchRunning(*db);
        ASSERT_TRUE(running);
        EXPECT_EQ(running->cachedTitle, c.title);
        EXPECT_EQ(running->projectID, c.project);
    }
}

TEST(TimerNotificationsTest, RequestsSurviveTheirWireFormAndRefuseBadValues)
{
    StartTaskActivityNotification request;
    request.title = QStringLiteral("Plan");
    request.projectID = 12;
    const auto back = StartTaskActivityNotification::from(request.makeNotification());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, QStringLiteral("Plan"));
    EXPECT_EQ(back->projectID, 12);

    request.projectID = 0;
    EXPECT_THROW(request.makeNotification(), NotificationSerializationError);
    EXPECT_FALSE(StartTaskActivityNotification::from(StopOngoingActivityNotification().makeNotification()));
    EXPECT_TRUE(StopOngoingActivityNotification::from(StopOngoingActivityNotification().makeNotification()));
    EXPECT_EQ(StopOngoingActivityNotification::name, OngoingTaskActivityManager::stopOngoingActivityNotification);
}

TEST_F(TimerManagerTest, TheStartPopoverSendsARequestTheHelperActsOn)
{
    const Project client = makeProject(QStringLiteral("Client"));
    const Project other = makeProject(QStringLiteral("Other"));
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.setAttribute(Qt::WA_DontShowOnScreen, true);
    anchor.show();
    QPointer<Popover> popover = StartTaskActivityController::presentForSendingNotification(
        db, anchor.rect(), &anchor, RectEdge::maxY, other.id, QStringLiteral("Suggested"));
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->behavior(), PopoverBehavior::applicationDefined);
    auto controller = std::dynamic_pointer_cast<StartTaskActivityController>(popover->contentViewController());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->titleField()->text(), QStringLiteral("Suggested"));
    EXPECT_EQ(controller->projectComboBox()->currentText(), QStringLiteral("Other"));

    controller->titleField()->setText(QStringLiteral("Write report"));
    controller->projectComboBox()->setCurrentIndex(controller->projectComboBox()->findText(QStringLiteral("Client")));
    controller->startButton()->click();
    EXPECT_FALSE(popover->isShown());
    scheduler->runUntilIdle();
    const auto running = mainApp->runningTaskActivityInfo();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->taskActivity.cachedTitle, QStringLiteral("Write report"));
    ASSERT_TRUE(running->project);
    EXPECT_EQ(running->project->id, client.id);

    // Nobody owns the popover: it goes once closed.
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
}

TEST(HelperSettingsTest, RunningHelpersProviderAndStatusItemColourSetting)
{
    HVHelper::RunningApplication running;
    running.processIdentifier = 4242;
    HVHelper::setRunningHelpersProviderForTesting([running] { return std::vector<HVHelper::RunningApplication>{running}; });
    ASSERT_EQ(HVHelper::runningHelpers().size(), 1u);
    EXPECT_EQ(HVHelper::control().runningHelpers().front().processIdentifier, 4242);
    HVHelper::setRunningHelpersProviderForTesting([] { return std::vector<HVHelper::RunningApplication>{}; });
    EXPECT_TRUE(HVHelper::runningHelpers().empty());
    HVHelper::resetForTesting();

    auto& preferences = HelperPreferences::sharedInstance();
    EXPECT_FALSE(preferences.colorStatusItemForCurrentTaskProject());
    preferences.setColorStatusItemForCurrentTaskProject(true);
    EXPECT_TRUE(preferences.colorStatusItemForCurrentTaskProject());
    preferences.removeObject(QStringLiteral("HelperPreferences_colorStatusItemForCurrentTaskProject"));
}

TEST(HintCalloutTest, TheTaskSuggestionsCalloutWaitsForAViewInTheKeyWindow)
{
    Hint::resetForTesting();
    Hint& hint = Hint::clickTaskSuggestions();
    QWidget window;
    window.resize(400, 200);
    window.show();
    QWidget* timeline = new QWidget(&window);
    timeline->setGeometry(0, 100, 400, 100);
    bool timelineShown = false;
    int asked = 0;
    const HintViewGetter getter = [&]() -> std::optional<HintAnchor> {
        ++asked;
        if (!timelineShown) return std::nullopt;
        return HintAnchor{timeline, timeline->rect()};
    };

    // No answer: it stays queued.
    hint.enqueue(getter);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(hint.isEnqueued());
    EXPECT_FALSE(Hint::lastCalloutForTesting());

    // An answer while the window is not key: still queued.
    timelineShown = true;
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    Hint::presentQueuedCallouts();
    EXPECT_TRUE(hint.isEnqueued());

    // The window becomes key: the callout shows at the timeline, once.
    QApplication::setActiveWindow(&window);
    Hint::presentQueuedCallouts();
    QPointer<Popover> callout = Hint::lastCalloutForTesting();
    ASSERT_TRUE(callout);
    EXPECT_TRUE(callout->isShown());
    EXPECT_EQ(callout->positioningView(), timeline);
    EXPECT_FALSE(hint.isEnqueued());
    EXPECT_TRUE(hint.wasShown());
    const int before = asked;
    hint.enqueue(getter);
    EXPECT_EQ(asked, before);
    Hint::resetForTesting();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(callout);
}

}  // namespace
