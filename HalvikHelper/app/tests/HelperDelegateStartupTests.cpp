// Start-up, command-line modes, prompts, deferred jobs and termination of
// the helper's delegate, on virtual time.

#include "HelperDelegateTestSupport.h"

#include "foundation/NotificationCenter.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/URLHandler.h"
#include "kits/PathWatcher.h"

#include <QDirIterator>

namespace {

const QString kLaunchQuestion = QStringLiteral("Would you like to have the Halvik tracker app launch automatically at login?");
const QString kAccessibilityQuestion =
    QStringLiteral("To track your work, Halvik needs permission to use your Mac’s Accessibility features.");

}  // namespace

// ---- Start-up ----

TEST_F(HelperDelegateTest, StartUpWiresTheStatusItemTrackingWatcherAndURLHandler)
{
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    alerts->responder->enqueue(NSAlertSecondButtonReturn);  // the launch-at-login question
    start();
    delegate->applicationDidFinishLaunching(Notification{});

    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(delegate->currentAppBuild, std::optional<QString>(QStringLiteral("42")));

    // The question came before the status item and before tracking.
    ASSERT_EQ(alerts->moments.size(), 1u);
    EXPECT_EQ(alerts->moments[0].statusItems, 0);
    EXPECT_FALSE(alerts->moments[0].tracking);

    ASSERT_TRUE(delegate->statusItem());
    EXPECT_EQ(StatusBar::systemStatusBar().statusItems().size(), 1);
    EXPECT_EQ(delegate->statusItem()->autosaveName(), QStringLiteral("info.kestrova.HalvikHelper.mainStatusItem"));
    EXPECT_EQ(delegate->statusItem()->menu(), delegate->statusMenu);
    EXPECT_EQ(delegate->statusMenu->delegate(), static_cast<MenuDelegate*>(delegate.get()));
    EXPECT_EQ(delegate->statusItem()->button()->maximumWidth(), std::optional<double>(200));

    // Tracking runs with this delegate as extractor and the call detector.
    EXPECT_TRUE(InfoLogger::sharedInstance().shouldTrack());
    EXPECT_FALSE(HVInfoExtractor::extractorRegistry().isEmpty());
    scheduler->advance(3.5);
    EXPECT_GE(InfoLogger::sharedInstance().sampleCount(), 3);
    EXPECT_GE(callDetector->updates.load(), 3);

    // The update watcher looks at the executable's folder.
    EXPECT_EQ(PathWatcher::sharedWatcher().watchedPath(), QDir::cleanPath(bundlePath + QStringLiteral("/Contents/MacOS")));

    // 'GURL' goes to the URL handler.
    EXPECT_TRUE(AppleEventManager::sharedAppleEventManager().hasEventHandler(kInternetEventClass, kAEGetURL));
}

TEST_F(HelperDelegateTest, StartUpWithADatabaseInstallsSampleDataAndThePostSyncUpdater)
{
    openDatabase();
    start();
    auto writer = database->activityWriter();
    ASSERT_TRUE(writer);  // made when tracking was turned on
    auto updater = std::dynamic_pointer_cast<IntegrationsPostSyncUpdater>(writer->postSyncUpdater());
    ASSERT_TRUE(updater);
    std::optional<PostSyncUpdater::Result> result;
    updater->updateAfterSync([&](PostSyncUpdater::Result r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value()) << "the integrations update reports success";

    EXPECT_FALSE(database->db()->appActivities(DateRangeHolder(-1e10, 1e10)).empty()) << "sample data";
}

// ---- Command-line modes ----

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    // "_currentDate" this many hours before now (none: absent; NaN: a text).
    std::optional<double> currentDateHoursAgo;
    std::vector<int> expectedExits;
    bool startsNormally;
    double expectedWait;
    QString expectedDump;  // "pm", "windows:<id>:<query or ->", "icon:<id>", or empty
    std::optional<int> expectedSuccessful;  // the crash-recovery event's attribute
};

class HelperDelegateCommandLineTest : public HelperDelegateTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(HelperDelegateCommandLineTest, ModeDecidesExitStatusWaitAndStart)
{
    const CommandLineCase& c = GetParam();
    if (c.currentDateHoursAgo) {
        if (std::isnan(*c.currentDateHoursAgo)) setDefault(HVHelperAppDelegate::currentDateKey, QStringLiteral("yesterday"));
        else setDefault(HVHelperAppDelegate::currentDateKey, wallNow().addSecs(qint64(-*c.currentDateHoursAgo * 3600)));
    }
    QStringList dumps;
    HVHelperAppDelegate::Hooks hooks;
    hooks.dumpPowerManagementAssertions = [&] {
        dumps << QStringLiteral("pm");
        return 0;
    };
    hooks.dumpApplicationWindows = [&](const QString& id, const std::optional<QString>& query) {
        dumps << QStringLiteral("windows:%1:%2").arg(id, query.value_or(QStringLiteral("-")));
        return 0;
    };
    hooks.dumpApplicationIcon = [&](const QString& id) {
        dumps << QStringLiteral("icon:") + id;
        return 0;
    };
    const double before = uptime();
    start(c.arguments, hooks);

    EXPECT_EQ(exits, c.expectedExits);
    EXPECT_EQ(delegate->exitedInCommandLineMode(), !c.expectedExits.empty());
    EXPECT_EQ(bool(delegate->statusItem()), c.startsNormally);
    EXPECT_EQ(InfoLogger::sharedInstance().shouldTrack(), c.startsNormally);
    EXPECT_DOUBLE_EQ(uptime() - before, c.expectedWait);
    EXPECT_EQ(dumps, c.expectedDump.isEmpty() ? QStringList() : QStringList{c.expectedDump});
    const auto logged = events(QStringLiteral("HVHelperAppDelegate.awakeFromNib.fromCrashRecovery"));
    if (c.expectedSuccessful) {
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("successful")).toInt(-1),
                  *c.expectedSuccessful);
    } else {
        EXPECT_TRUE(logged.isEmpty());
    }
}

const double kText = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Modes, HelperDelegateCommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, std::nullopt, {}, true, 0, {}, std::nullopt},
        CommandLineCase{"UnknownArgumentsAreIgnored", {"-NSDocumentRevisionsDebugMode", "YES"}, std::nullopt, {}, true, 0, {}, std::nullopt},
        CommandLineCase{"CrashRecoveryRecentExits", {"--fromCrashRecovery"}, 23.0, {0}, false, 50, {}, 0},
        CommandLineCase{"CrashRecoveryOldStarts", {"--fromCrashRecovery"}, 25.0, {}, true, 50, {}, 1},
        CommandLineCase{"CrashRecoveryAbsentStarts", {"--fromCrashRecovery"}, std::nullopt, {}, true, 50, {}, 1},
        CommandLineCase{"CrashRecoveryNotADateStarts", {"--fromCrashRecovery"}, kText, {}, true, 50, {}, 1},
        CommandLineCase{"CrashRecoveryWinsOverDump", {"--fromCrashRecovery", "--dumpPMAssertions"}, 23.0, {0}, false, 50, {}, 0},
        CommandLineCase{"OldCrashRecoveryNeverDumps", {"--fromCrashRecovery", "--dumpPMAssertions"}, 25.0, {}, true, 50, {}, 1},
        CommandLineCase{"PowerManagementDump", {"--dumpPMAssertions"}, std::nullopt, {0}, false, 0, "pm", std::nullopt},
        CommandLineCase{"WindowDump", {"--dumpApplicationWindows", "com.example.app"}, std::nullopt, {0}, false, 3,
                        "windows:com.example.app:-", std::nullopt},
        CommandLineCase{"WindowDumpDashIsNoQuery", {"--dumpApplicationWindows", "com.example.app", "-x"}, std::nullopt, {0},
                        false, 3, "windows:com.example.app:-", std::nullopt},
        CommandLineCase{"WindowDumpFirstWordIsTheQuery", {"--dumpApplicationWindows", "com.example.app", "AXRole=AXButton", "more"},
                        std::nullopt, {0}, false, 3, "windows:com.example.app:AXRole=AXButton", std::nullopt},
        CommandLineCase{"WindowDumpWithoutIdentifierStarts", {"--dumpApplicationWindows"}, std::nullopt, {}, true, 0, {}, std::nullopt},
        CommandLineCase{"IconDump", {"--dumpApplicationIcon", "com.example.app"}, std::nullopt, {0}, false, 0,
                        "icon:com.example.app", std::nullopt},
        CommandLineCase{"IconDumpWithoutIdentifierStarts", {"--dumpApplicationIcon"}, std::nullopt, {}, true, 0, {}, std::nullopt}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

TEST_F(HelperDelegateTest, DumpsExitWithZeroWhateverTheDumperAnswers)
{
    const QStringList modes[] = {{QStringLiteral("--dumpPMAssertions")},
                                 {QStringLiteral("--dumpApplicationWindows"), QStringLiteral("com.example.app")},
                                 {QStringLiteral("--dumpApplicationIcon"), QStringLiteral("com.example.app")}};
    for (const QStringList& arguments : modes) {
        SCOPED_TRACE(qPrintable(arguments.first()));
        HVHelperAppDelegate::Hooks hooks;
        hooks.dumpPowerManagementAssertions = [] { return 3; };
        hooks.dumpApplicationWindows = [](const QString&, const std::optional<QString>&) { return 1; };
        hooks.dumpApplicationIcon = [](const QString&) { return 2; };
        start(arguments, hooks);
        EXPECT_EQ(exits, std::vector<int>{0});
        exits.clear();
    }
}

TEST_F(HelperDelegateTest, PowerManagementDumpOnTheSimulatedDesktopExitsZero)
{
    start({QStringLiteral("--dumpPMAssertions")});
    EXPECT_EQ(exits, std::vector<int>{0});
}

// ---- Prompts ----

struct PromptCase {
    const char* name;
    bool onboardingCompleted;
    bool launchAtLoginOn;
    bool trusted;
    bool launchSuppressed;
    bool accessibilitySuppressed;
    // Answers given, in order: button (1000, 1001) and the check box.
    std::vector<std::pair<ModalResponse, bool>> answers;
    QStringList expectedQuestions;
    bool expectLaunchAtLogin;
    bool expectLaunchFlag;
    bool expectAccessibilityFlag;
};

class HelperDelegatePromptTest : public HelperDelegateTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(HelperDelegatePromptTest, QuestionsFollowTheirConditionsAndSuppression)
{
    const PromptCase& c = GetParam();
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(c.onboardingCompleted);
    HVStartupManager::setShouldStartAtLogin(c.launchAtLoginOn);
    desktop->setTrusted(c.trusted);
    if (c.launchSuppressed) setDefault(HVHelperAppDelegate::dontAskToLaunchAtLoginKey, true);
    if (c.accessibilitySuppressed) setDefault(HVHelperAppDelegate::dontNotifyAboutDisabledAccessibilityAPIKey, true);
    for (const auto& [response, box] : c.answers) alerts->responder->enqueue(response, box);

    start();

    QStringList asked;
    for (const auto& shown : alerts->responder->shown()) {
        asked << shown.messageText;
        EXPECT_TRUE(shown.showsSuppressionButton);
        EXPECT_FALSE(shown.suppressionCheckedWhenShown);
        EXPECT_EQ(shown.style, AlertStyle::warning);
    }
    EXPECT_EQ(asked, c.expectedQuestions);
    EXPECT_EQ(alerts->responder->unexpectedAlerts(), 0);
    EXPECT_EQ(HVStartupManager::shouldStartAtLogin(), c.expectLaunchAtLogin);
    EXPECT_EQ(storedDefault(HVHelperAppDelegate::dontAskToLaunchAtLoginKey).has_value(),
              c.expectLaunchFlag || c.launchSuppressed);
    EXPECT_EQ(storedDefault(HVHelperAppDelegate::dontNotifyAboutDisabledAccessibilityAPIKey).has_value(),
              c.expectAccessibilityFlag || c.accessibilitySuppressed);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, HelperDelegatePromptTest,
    ::testing::Values(
        PromptCase{"LaunchAccepted", true, false, true, false, false, {{NSAlertFirstButtonReturn, false}}, {kLaunchQuestion}, true, false, false},
        PromptCase{"LaunchDeclinedAndSuppressed", true, false, true, false, false, {{NSAlertSecondButtonReturn, true}},
                   {kLaunchQuestion}, false, true, false},
        PromptCase{"LaunchAcceptedAndSuppressed", true, false, true, false, false, {{NSAlertFirstButtonReturn, true}},
                   {kLaunchQuestion}, true, true, false},
        PromptCase{"LaunchAlreadyOn", true, true, true, false, false, {}, {}, true, false, false},
        PromptCase{"OnboardingNotCompleted", false, false, false, false, false, {}, {}, false, false, false},
        PromptCase{"LaunchSuppressedEarlier", true, false, true, true, false, {}, {}, false, false, false},
        PromptCase{"BothQuestionsInOrder", true, false, false, false, false,
                   {{NSAlertSecondButtonReturn, false}, {NSAlertSecondButtonReturn, true}},
                   {kLaunchQuestion, kAccessibilityQuestion}, false, false, true},
        PromptCase{"AccessibilitySuppressedEarlier", true, true, false, false, true, {}, {}, true, false, false}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

TEST_F(HelperDelegateTest, PromptTextsAndButtons)
{
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    desktop->setTrusted(false);
    alerts->responder->enqueue(NSAlertSecondButtonReturn);
    alerts->responder->enqueue(NSAlertSecondButtonReturn);
    start();
    const auto& shown = alerts->responder->shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].informativeText, QStringLiteral("Halvik can only track your activities while the tracker app is running."));
    EXPECT_EQ(shown[0].buttonTitles, (QStringList{QStringLiteral("Launch at Login"), QStringLiteral("Don't start automatically")}));
    EXPECT_EQ(shown[1].informativeText,
              QStringLiteral("Would you like to launch System Settings so that you can enable \"Halvik Tracker\" in the "
                             "Accessibility list?"));
    EXPECT_EQ(shown[1].buttonTitles, (QStringList{QStringLiteral("Open System Settings"), QStringLiteral("Continue Anyway")}));
}

// Agreeing asks the desktop for access with the prompt (where a desktop puts
// in place what it needs of ours); going on without it asks nothing.
class HelperDelegateAccessAnswerTest : public HelperDelegateTest,
                                       public ::testing::WithParamInterface<std::pair<ModalResponse, qsizetype>> {};

TEST_P(HelperDelegateAccessAnswerTest, OnlyAgreeingAsksTheDesktopForAccess)
{
    const auto [answer, expectedRequests] = GetParam();
    // No settings program can be found: agreeing never starts one here.
    QTemporaryDir emptyPath;
    ASSERT_TRUE(emptyPath.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    HVStartupManager::setShouldStartAtLogin(true);  // only the accessibility question
    desktop->setTrusted(false);
    alerts->responder->enqueue(answer);
    start();
    qputenv("PATH", path);
    ASSERT_EQ(alerts->responder->shown().size(), 1);
    EXPECT_EQ(alerts->responder->shown()[0].messageText, kAccessibilityQuestion);
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::accessibilityPrompt).size(), expectedRequests);
}

INSTANTIATE_TEST_SUITE_P(Answers, HelperDelegateAccessAnswerTest,
                         ::testing::Values(std::make_pair(NSAlertFirstButtonReturn, qsizetype(1)),
                                           std::make_pair(NSAlertSecondButtonReturn, qsizetype(0))),
                         [](const auto& info) {
                             return std::string(info.param.first == NSAlertFirstButtonReturn ? "OpenSystemSettings"
                                                                                               : "ContinueAnyway");
                         });

// ---- Deferred jobs ----

TEST_F(HelperDelegateTest, FirstSyncComesAfterTheInitialDelayAndTheRandomFraction)
{
    openDatabase();
    setDefault(HVHelperAppDelegate::initialSyncDelayKey, 2.0);
    HVHelperAppDelegate::Hooks hooks;
    hooks.randomFraction = [] { return 0.5; };
    start({}, hooks);
    scheduler->advance(2.55);
    EXPECT_EQ(database->syncManager().completedSyncRequestCount(), 0);
    scheduler->advance(0.1);  // 2.5 + the sync manager's 0.1
    EXPECT_EQ(database->syncManager().completedSyncRequestCount(), 1);
}

TEST_F(HelperDelegateTest, FirstSyncDefaultsToFifteenSeconds)
{
    openDatabase();
    HVHelperAppDelegate::Hooks hooks;
    hooks.randomFraction = [] { return 1.0; };
    start({}, hooks);
    scheduler->advance(16.05);
    EXPECT_EQ(database->syncManager().completedSyncRequestCount(), 0);
    scheduler->advance(0.1);
    EXPECT_EQ(database->syncManager().completedSyncRequestCount(), 1);
}

TEST_F(HelperDelegateTest, AutomaticBackupAfter270Seconds)
{
    openDatabase();
    start();
    const auto backups = [] {
        QDir folder(BackupPackage::automaticBackupsFolder());
        return folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const auto before = backups();
    scheduler->advance(269);
    EXPECT_EQ(backups(), before);
    scheduler->advance(2);
    EXPECT_EQ(backups(), before + 1);
}

struct RelaunchIntervalCase {
    double interval;
    bool relaunches;
};

class HelperDelegateRelaunchIntervalTest : public HelperDelegateTest,
                                           public ::testing::WithParamInterface<RelaunchIntervalCase> {};

TEST_P(HelperDelegateRelaunchIntervalTest, PeriodicRelaunchOnlyForAPositiveInterval)
{
    setDefault(HVHelperAppDelegate::relaunchIntervalKey, GetParam().interval);
    start();
    if (GetParam().relaunches) {
        scheduler->advance(GetParam().interval - 0.5);
        EXPECT_TRUE(launches.isEmpty());
    }
    scheduler->advance(3600);
    EXPECT_EQ(launches.size(), GetParam().relaunches ? 1 : 0);
    const auto requested = events(HelperRelauncher::relaunchRequestedEvent);
    ASSERT_EQ(requested.size(), GetParam().relaunches ? 1 : 0);
    if (GetParam().relaunches) {
        EXPECT_EQ(requested[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("reason")).toString(),
                  QStringLiteral("HVHelperAppDelegate_relaunchInterval"));
        // The script waits the periodic relaunch's 60 s.
        EXPECT_TRUE(launches[0].contains(QStringLiteral("sleep 60")) || launches[0].contains(QStringLiteral(" 60 ")))
            << qPrintable(launches[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, HelperDelegateRelaunchIntervalTest,
                         ::testing::Values(RelaunchIntervalCase{30, true}, RelaunchIntervalCase{0, false},
                                           RelaunchIntervalCase{-5, false}));

TEST_F(HelperDelegateTest, DeferredJobsWithoutADatabaseAreHarmless)
{
    start();
    scheduler->advance(400);  // sync, backup and the Accessibility check
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(delegate->statusItem());
}

// ---- Termination ----

TEST_F(HelperDelegateTest, TerminationWithNothingPendingEndsNowAndRemovesTheStatusItem)
{
    start();
    EXPECT_EQ(delegate->applicationShouldTerminate(NSApp()), NSTerminateNow);
    EXPECT_FALSE(delegate->statusItem());
    EXPECT_TRUE(StatusBar::systemStatusBar().statusItems().isEmpty());
}

class HelperDelegateTerminationTest : public HelperDelegateTest {
protected:
    void SetUp() override
    {
        HelperDelegateTest::SetUp();
        openDatabase();
        NSApp().setQuitHandler([this](int code) { quits.push_back(code); });
        start();
        // Something to write at shutdown.
        desktop->setTrusted(true);
        SimulatedApplication application;
        application.pid = 300;
        application.bundleIdentifier = QStringLiteral("com.example.editor");
        application.name = QStringLiteral("Editor");
        desktop->addApplication(application);
        desktop->setFrontmostApplication(300);
        scheduler->advance(5);
    }

    std::vector<int> quits;
};

TEST_F(HelperDelegateTerminationTest, TerminateWaitsForTheFlush)
{
    NSApp().terminate(nullptr);
    EXPECT_TRUE(NSApp().isTerminationPending());
    EXPECT_FALSE(NSApp().hasTerminated());
    scheduler->runUntilIdle();  // the writer posts its notification from the main queue
    EXPECT_TRUE(NSApp().hasTerminated());
    EXPECT_EQ(quits.size(), 1u);
}

TEST_F(HelperDelegateTerminationTest, EnteringTwiceNeitherCutsTheFlushShortNorHangs)
{
    // First entry (update path): prepares the shutdown; its flush answer
    // arrives while the application is not asking.
    EXPECT_EQ(delegate->applicationShouldTerminate(NSApp()), NSTerminateLater);
    EXPECT_FALSE(delegate->statusItem());
    // Second entry through terminate: waits for that flush (ending at once
    // would cut it short), ends once, no later than 5 s.
    NSApp().terminate(nullptr);
    EXPECT_FALSE(NSApp().hasTerminated());
    scheduler->advance(5.01);
    EXPECT_TRUE(NSApp().hasTerminated());
    EXPECT_EQ(quits.size(), 1u);
    scheduler->advance(10);
    EXPECT_EQ(quits.size(), 1u);
}

TEST_F(HelperDelegateTerminationTest, BoundEndsTheProcessWhenTheFlushNeverComes)
{
    const double requested = uptime();
    NSApp().terminate(nullptr);
    // The writer's notification never reaches the delegate: only the 5 s
    // bound is left.
    delegate->removeFlushObserverForTesting();
    scheduler->advance(4.99);
    EXPECT_FALSE(NSApp().hasTerminated());
    scheduler->advance(0.02);
    EXPECT_TRUE(NSApp().hasTerminated());
    EXPECT_LT(uptime() - requested, 5.02);
}

TEST_F(HelperDelegateTerminationTest, WillTerminateReleasesTheDatabase)
{
    delegate->applicationWillTerminate(Notification{});
    EXPECT_FALSE(DatabaseWrapper::sharedInstance());
}

TEST_F(HelperDelegateTest, AccessibilityCheckAfter300SecondsUsesTheSamplerStatistics)
{
    // An application without windows: the samples reach the Accessibility
    // reads but never get a window, so the check reports it.
    SimulatedApplication application;
    application.pid = 310;
    application.bundleIdentifier = QStringLiteral("com.example.windowless");
    application.name = QStringLiteral("Windowless");
    desktop->addApplication(application);
    desktop->setFrontmostApplication(310);
    start();
    scheduler->advance(299);
    EXPECT_TRUE(events(QStringLiteral("HelperHelper.accessibilityNotWorking")).isEmpty());
    scheduler->advance(2);
    EXPECT_EQ(events(QStringLiteral("HelperHelper.accessibilityNotWorking")).size(), 1);
}
