#include "ShellTestSupport.h"

#include "HalvikDatabase/BackupPackage.h"
#include "HalvikIntegrations/ResumableIntegrationSetup.h"

#include <QJsonArray>

namespace {

class LaunchSequenceTest : public ShellTest {};

TEST_F(LaunchSequenceTest, FirstLaunchShowsTheInitialOnboardingThenTheMainWindowWhenItEnds)
{
    launch();
    ASSERT_NE(onboarding(), nullptr);
    EXPECT_EQ(onboarding()->invocationPoint(), QStringLiteral("initialOnboarding"));
    EXPECT_TRUE(onboarding()->window()->isCloseButtonHidden());
    EXPECT_EQ(mainWindow(), nullptr);
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    EXPECT_EQ(preferences.runCount(), 1);
    EXPECT_TRUE(preferences.firstLaunchAt().has_value());
    EXPECT_TRUE(preferences.firstLaunchAtDirect().has_value());
    EXPECT_TRUE(eventNames().contains(QStringLiteral("AppDelegate.onboardingStarted")));
    EXPECT_TRUE(eventNames().contains(QStringLiteral("AppDelegate.FirstLaunch")));
    EXPECT_EQ(helper.starts, 1);

    // The last page's button completes the flow.
    const auto held = delegate->onboardingController();
    auto* window = onboarding();
    const std::size_t pages = window->viewControllers().size();
    for (std::size_t i = 0; i < pages; ++i) window->advance();
    EXPECT_TRUE(window->hasFinished());
    EXPECT_EQ(delegate->onboardingController(), nullptr);
    EXPECT_NE(mainWindow(), nullptr);
    EXPECT_TRUE(preferences.onboardingHasCompleted());
    EXPECT_TRUE(eventNames().contains(QStringLiteral("AppDelegate.initialOnboardingCompleted")));
    EXPECT_EQ(HalvikAnalyticsAdapter::sharedInstance().uploadRequestCount(), 1);
}

TEST_F(LaunchSequenceTest, TheFirstWindowFollowsTheRunCountAndWhatTheMakersSupply)
{
    struct Case {
        qint64 runCount;
        bool aiWindow, screenTimePage, pendingSetUp;
        const char* expected;  // "main", "ai", "screenTime"
    };
    const std::vector<Case> cases = {
        {1, true, true, false, "ai"},          {1, false, true, false, "main"},
        {2, true, true, false, "screenTime"},  {2, true, false, false, "main"},
        {2, true, true, true, "main"},         {1, true, true, true, "main"},
        {5, true, true, false, "main"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
        MainAppPreferences::sharedInstance().setRunCount(c.runCount);
        if (c.pendingSetUp) ResumableIntegrationSetup::setPending(IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.Reminders")));
        if (c.aiWindow) AIOnboardingWindowController::setMakerForTesting([] { return std::make_shared<ClosableWindowController>(); });
        if (c.screenTimePage)
            ScreenTimeOnboardingController::setMakerForTesting([](bool) { return std::make_shared<StackedElementsViewController>(); });
        launch();
        const std::string expected = c.expected;
        SCOPED_TRACE(std::to_string(c.runCount) + " → " + expected);
        if (expected == "main") {
            EXPECT_NE(mainWindow(), nullptr);
            EXPECT_EQ(delegate->onboardingController(), nullptr);
        } else if (expected == "ai") {
            auto* ai = dynamic_cast<ClosableWindowController*>(delegate->onboardingController().get());
            ASSERT_NE(ai, nullptr);
            EXPECT_EQ(mainWindow(), nullptr);
            ai->window()->close();  // the close action brings the main window
            EXPECT_NE(mainWindow(), nullptr);
            EXPECT_EQ(delegate->onboardingController(), nullptr);
        } else {
            ASSERT_NE(onboarding(), nullptr);
            EXPECT_EQ(onboarding()->invocationPoint(), QStringLiteral("laterLaunch_screenTimeOnboardingController"));
            EXPECT_FALSE(onboarding()->window()->isCloseButtonHidden());
        }
        EXPECT_EQ(MainAppPreferences::sharedInstance().runCount(), c.runCount + 1);
    }
}

TEST_F(LaunchSequenceTest, EarlyURLsWaitForTheFirstWindowAndRunInArrivalOrder)
{
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    MainAppPreferences::sharedInstance().setRunCount(4);
    delegate->awakeFromNib();
    delegate->applicationWillFinishLaunching({});
    auto& events = AppleEventManager::sharedAppleEventManager();
    events.dispatchEvent(AppleEvent::getURL(TimeRecapNotifier::showRecapURL + QStringLiteral("?unit=8&offset=-1")));
    events.dispatchEvent(AppleEvent::getURL(QStringLiteral("halvik2://editTimeEntry/5")));
    events.dispatchEvent(AppleEvent::getURL(TimeRecapNotifier::showRecapURL + QStringLiteral("?unit=4&offset=-2")));
    EXPECT_FALSE(pendingMainWindowDateRange().has_value());
    delegate->applicationDidFinishLaunching({});
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_EQ(mainWindow()->ranges, (std::vector<CalendarUnitDateRange>{{-1, 8, 0}, {-2, 4, 0}}));
    EXPECT_EQ(mainWindow()->edits, std::vector<qint64>{5});
    EXPECT_EQ(pendingMainWindowDateRange(), (PendingMainWindowDateRange{4, -2}));
}

TEST_F(LaunchSequenceTest, HelpersOfVersionOneDoNotCountAndMigratedOnesMakeRoomFirst)
{
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    helper.running = {helperProcess(10, QStringLiteral("1.9"))};
    launch();
    EXPECT_EQ(helper.starts, 1);
    EXPECT_TRUE(helper.terminated.empty());

    for (bool exits : {true, false}) {
        TearDown();
        SetUp();
        MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
        helper.migrated = true;
        helper.exitOnTerminate = exits;
        helper.running = {helperProcess(20, QStringLiteral("2.1")), helperProcess(21, QStringLiteral("1.0")),
                          helperProcess(22, QStringLiteral("2.2"))};
        launch();
        EXPECT_EQ(helper.terminated, (std::vector<qint64>{20, 22}));
        if (exits) {
            EXPECT_EQ(helper.starts, 1);  // both had exited: started at once
            continue;
        }
        EXPECT_EQ(helper.starts, 0);  // never beside a helper still recording
        scheduler->advance(4.9);
        EXPECT_EQ(helper.starts, 0);
        scheduler->advance(0.2);
        EXPECT_EQ(helper.starts, 1);  // at most 5 s, then anyway
    }
}

TEST_F(LaunchSequenceTest, QuittingDuringOnboardingIsAnsweredAfterTwoSecondsWithoutAMainWindow)
{
    launch();
    ASSERT_NE(onboarding(), nullptr);
    NSApp().terminate(nullptr);
    EXPECT_TRUE(NSApp().isTerminationPending());
    EXPECT_TRUE(delegate->isTerminating());
    scheduler->advance(1.9);
    EXPECT_EQ(quits, 0);
    scheduler->advance(0.2);
    EXPECT_EQ(quits, 1);  // answered yes after 2 s
    EXPECT_EQ(delegate->onboardingController(), nullptr);
    EXPECT_EQ(mainWindow(), nullptr);
    const QStringList names = eventNames();
    EXPECT_TRUE(names.contains(QStringLiteral("AppDelegate.terminatingDuringOnboarding")));
    EXPECT_TRUE(names.contains(QStringLiteral("AppDelegate.initialOnboardingAbandoned")));
    EXPECT_FALSE(MainAppPreferences::sharedInstance().onboardingHasCompleted());
    // The callback uploaded nothing; the quit request did, once.
    EXPECT_EQ(HalvikAnalyticsAdapter::sharedInstance().uploadRequestCount(), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("AppDelegate.initialOnboardingClosed")), 1);

    delegate->openMainWindow();
    EXPECT_EQ(mainWindow(), nullptr);  // nothing opens while terminating

    // After onboarding a quit request is answered at once.
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    EXPECT_EQ(delegate->applicationShouldTerminate(NSApp()), NSTerminateNow);
}

TEST_F(LaunchSequenceTest, ClosingAnAbandonedOnboardingOpensTheMainWindowAndTheNextLaunchAsksAgain)
{
    launch();
    onboarding()->window()->close();
    EXPECT_NE(mainWindow(), nullptr);
    EXPECT_FALSE(MainAppPreferences::sharedInstance().onboardingHasCompleted());
    EXPECT_TRUE(eventNames().contains(QStringLiteral("AppDelegate.initialOnboardingAbandoned")));
}

TEST_F(LaunchSequenceTest, SampleCategoriesAreMadeOnceAndTheSearchKeySkipsTheSearch)
{
    auto db = openDatabase();
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    delegate->openMainWindow();
    scheduler->runUntilIdle();
    EXPECT_TRUE(SampleCategories::sampleProjectsCreated());
    EXPECT_TRUE(SampleCategories::sampleFiltersCreated());
    const auto count = [&] { return db->combinedProjectsHolder().value()->projectWrappersByID.size(); };
    const auto afterFirst = count();
    EXPECT_GT(afterFirst, 0u);

    // Flags lost, samples present: the search finds them.
    SampleCategories::setSampleProjectsCreated(false);
    windows.front()->close();
    delegate = std::make_unique<AppDelegate>();
    NSApp().setDelegate(delegate.get());
    delegate->openMainWindow();
    scheduler->runUntilIdle();
    EXPECT_EQ(count(), afterFirst);

    // "true" skips the search: the samples are made again.
    SampleCategories::setSampleProjectsCreated(false);
    MainAppPreferences::sharedInstance().setBool(true, QStringLiteral("AppDelegate.searchForExistingSampleEntities"));
    delegate = std::make_unique<AppDelegate>();
    NSApp().setDelegate(delegate.get());
    delegate->openMainWindow();
    scheduler->runUntilIdle();
    EXPECT_GT(count(), afterFirst);
}

TEST_F(LaunchSequenceTest, WithoutADatabaseTheMainWindowStillOpens)
{
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    launch();
    EXPECT_NE(mainWindow(), nullptr);
    EXPECT_FALSE(SampleCategories::sampleProjectsCreated());
    scheduler->advance(0.6);  // the resumed set-up finds no database: nothing opens
    EXPECT_TRUE(alerts->shown().isEmpty());
}

class BackupImportTest : public ShellTest {
protected:
    QString makePackage(const QString& name)
    {
        auto source = PotentiallyMutableDatabase::open(
            {QDir(Profile::dataDirectory()).filePath(name + QStringLiteral(".sqlite")), false, 10000, {}});
        source->mutate([](DatabaseMutator& mutator) {
            mutator.insertProject(std::nullopt, QStringLiteral("Imported"), std::nullopt, std::nullopt, Qt::green, 0, false,
                                  std::nullopt, {});
        });
        return BackupPackage::create(*source, QDir(Profile::dataDirectory()).filePath(QStringLiteral("packages")), name);
    }
    QList<QJsonValue> outcomes()
    {
        QList<QJsonValue> result;
        for (const QJsonObject& event : events())
            if (event.value("name").toString() == QStringLiteral("AppDelegate.ZovorazImporter.importFromPackage"))
                result << event.value("attributes").toObject().value("success");
        return result;
    }
};

TEST_F(BackupImportTest, OnlyTheFirstPackageIsImportedOffTheMainThreadThenConfirmed)
{
    auto db = openDatabase();
    const QString package = makePackage(QStringLiteral("One"));
    delegate->importBackups({QStringLiteral("/tmp/notes.txt"), QStringLiteral("/tmp/x.HALVIKSBACKUP")});
    EXPECT_FALSE(delegate->isImporting());
    EXPECT_TRUE(outcomes().isEmpty());

    delegate->importBackups({package, makePackage(QStringLiteral("Two"))});
    EXPECT_TRUE(delegate->isImporting());   // the write waits on the database's queue
    EXPECT_TRUE(alerts->shown().isEmpty());
    scheduler->runUntilIdle();
    EXPECT_FALSE(delegate->isImporting());
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Data Imported"));
    EXPECT_EQ(alerts->shown()[0].informativeText, QStringLiteral("Your Zovoraz backup has been imported successfully."));
    EXPECT_EQ(outcomes(), (QList<QJsonValue>{true}));
    int imported = 0;
    for (const auto& [id, project] : db->combinedProjectsHolder().value()->projectWrappersByID)
        if (project->title() == QStringLiteral("Imported")) ++imported;
    EXPECT_EQ(imported, 1);
}

TEST_F(BackupImportTest, AFailingPackageIsReportedByTheDatabaseAndAPackageOpenedMeanwhileWaits)
{
    openDatabase();
    const QString broken = QDir(Profile::dataDirectory()).filePath(QStringLiteral("missing.halviksbackup"));
    const QString good = makePackage(QStringLiteral("Later"));
    delegate->importBackups({broken});
    delegate->importBackups({good});  // during the first import
    scheduler->runUntilIdle();
    EXPECT_EQ(outcomes(), (QList<QJsonValue>{false, true}));
    // The failure was the database's to present; only the second import is
    // confirmed.
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Data Imported"));
}

TEST_F(BackupImportTest, WithoutADatabaseNothingIsShown)
{
    delegate->importBackups({QStringLiteral("/tmp/a.halviksbackup")});
    scheduler->runUntilIdle();
    EXPECT_TRUE(alerts->shown().isEmpty());
    ASSERT_EQ(outcomes().size(), 1);
    EXPECT_FALSE(outcomes()[0].isBool());  // the outcome stayed open
}

}  // namespace

#include "appkit/Screen.h"

namespace {

TEST_F(LaunchSequenceTest, AnOnboardingWindowIsPlacedByItsContentOnTheScreensVisibleFrame)
{
    delegate->showOnboardingWindow(QStringLiteral("test"), true, std::nullopt);
    Window* window = onboarding()->window();
    const auto screen = window->screen();
    ASSERT_TRUE(screen.has_value());
    const QRectF visible = screen->visibleFrame();
    const QSize content = window->centralWidget()->size();
    const QRectF frame = window->frame();  // AppKit coordinates
    EXPECT_EQ(frame.x(), std::floor(visible.x() + (visible.width() - content.width()) / 2));
    EXPECT_EQ(frame.y() + frame.height(), std::floor(visible.y() + (visible.height() + content.height()) / 2));
}

}  // namespace
