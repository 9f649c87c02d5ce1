// The status item and its menu: validation, pause and resume, timers, quit.

#include "HelperDelegateTestSupport.h"

#include "app/HelperMainMenu.h"

#include "foundation/NotificationCenter.h"
#include "HalvikDatabase/values/DurationFormatter.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/StatusItemInfoProvider.h"
#include "appkit/Workspace.h"
#include "kits/Kits.h"
#include "kits/ShortcutBinder.h"
#include "kits/ShortcutMonitor.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"

#include <QTemporaryDir>

#include <map>

namespace {

class RecordingEditor final : public TaskActivityEditorPresenter {
public:
    std::vector<TaskActivityEditorRequest> requests;
    void presentEditor(const TaskActivityEditorRequest& request) override { requests.push_back(request); }
};

// Grabs whatever it is asked to; a test presses keys.
class FakeKeyGrabber final : public GlobalKeyGrabber {
public:
    std::map<int, KeyboardShortcut> grabs;

    bool isAvailable() const override { return true; }
    bool grab(int grabId, const KeyboardShortcut& shortcut) override
    {
        grabs[grabId] = shortcut;
        return true;
    }
    void ungrab(int grabId) override { grabs.erase(grabId); }

    // Answers whether a grab took the press.
    bool press(const KeyboardShortcut& shortcut)
    {
        for (const auto& [id, grabbed] : grabs) {
            if (ShortcutMonitor::sameCombination(grabbed, shortcut)) {
                activated(id);
                return true;
            }
        }
        return false;
    }
};

// A bundle of the main application, found as installed while its folder is
// the workspace's search path; what starting it would run is recorded.
class InstalledMainApplication {
public:
    InstalledMainApplication()
    {
        bundlePath = folder.path() + QStringLiteral("/Halvik.app");
        QDir().mkpath(bundlePath + QStringLiteral("/Contents/MacOS"));
        QFile plist(bundlePath + QStringLiteral("/Contents/Info.plist"));
        if (plist.open(QIODevice::WriteOnly)) {
            plist.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>info.kestrova.Halvik2</string>
<key>CFBundleExecutable</key><string>Halvik</string>
</dict></plist>
)");
        }
        QFile executable(bundlePath + QStringLiteral("/Contents/MacOS/Halvik"));
        if (executable.open(QIODevice::WriteOnly)) executable.write("#!/bin/sh\n");
        executable.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Workspace::setLauncherForTesting([this](const QString& program, const QStringList&) {
            launched << program;
            return pid_t(4243);
        });
        setInstalled(true);
    }
    ~InstalledMainApplication()
    {
        Workspace::setLauncherForTesting({});
        Workspace::setOwnBundleSearchPathsForTesting({});
    }

    // Not installed: no bundle of ours is found anywhere (the build tree's
    // included).
    void setInstalled(bool installed)
    {
        Workspace::setOwnBundleSearchPathsForTesting(installed ? QStringList{folder.path()} : QStringList{}, false);
    }
    QString executable() const { return bundlePath + QStringLiteral("/Contents/MacOS/Halvik"); }

    QTemporaryDir folder;
    QString bundlePath;
    QStringList launched;
};

}  // namespace

class HelperDelegateMenuTest : public HelperDelegateTest {
protected:
    void SetUp() override
    {
        HelperDelegateTest::SetUp();
        openDatabase();
        NSApp().setQuitHandler([this](int code) { quits.push_back(code); });
        beforeStart();
        hooks.optionKeyHeld = [this] { return optionKeyHeld; };
        start({}, hooks);
        manager = database->activityWriter()->ongoingTaskActivityManagerPointer();
        manager->setEditorPresenter(editor);
    }

    MenuItem& item(const Selector& action)
    {
        for (const auto& candidate : delegate->statusMenu->items())
            if (candidate->action() == action) return *candidate;
        for (const auto& candidate : delegate->statusMenu->items())
            if (candidate->submenu())
                for (const auto& inner : candidate->submenu()->items())
                    if (inner->action() == action) return *inner;
        ADD_FAILURE() << "no item for " << qPrintable(action.name());
        return *delegate->statusMenu->itemAtIndex(0);
    }

    std::shared_ptr<MenuItem> pauseItem(std::int64_t seconds)
    {
        for (const auto& candidate : item(HVHelperAppDelegate::pauseTrackingForContainerAction).submenu()->items())
            if (candidate->tag() == seconds) return candidate;
        return nullptr;
    }

    // Opens the status menu: the delegate hears it and every item is
    // validated.
    void openMenu() { delegate->statusMenu->willOpen(); }
    void closeMenu() { delegate->statusMenu->didClose(); }

    bool tracking() const { return InfoLogger::sharedInstance().shouldTrack(); }

    // What a fixture needs in place before the delegate starts.
    virtual void beforeStart() {}

    HVHelperAppDelegate::Hooks hooks;
    bool optionKeyHeld = false;
    std::shared_ptr<OngoingTaskActivityManager> manager;
    std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>();
    std::vector<int> quits;
};

// ---- The menu ----

TEST_F(HelperDelegateMenuTest, EveryItemReachesTheDelegateAndPauseTagsAreSeconds)
{
    const std::vector<Selector> actions{
        HVHelperAppDelegate::showCurrentTaskInfoAction, HVHelperAppDelegate::totalTimeSpentTodayAction,
        HVHelperAppDelegate::startTaskAction,           HVHelperAppDelegate::stopTaskAction,
        HVHelperAppDelegate::editRunningOrLatestTaskAction, HVHelperAppDelegate::toggleTrackingAction,
        HVHelperAppDelegate::pauseTrackingForContainerAction, HVHelperAppDelegate::startMainApplicationAction,
        HVHelperAppDelegate::toggleAutomaticLaunchAction, HVHelperAppDelegate::toggleAskAfterIdleAction,
        HVHelperAppDelegate::syncStatusAction,          HVHelperAppDelegate::relaunchAction,
        HVHelperAppDelegate::askToQuitAction};
    std::vector<Selector> shown;
    for (const auto& candidate : delegate->statusMenu->items())
        if (!candidate->isSeparatorItem()) {
            shown.push_back(candidate->action());
            EXPECT_EQ(candidate->target(), delegate.get());
        }
    EXPECT_EQ(shown, actions);
    for (const auto& length : HelperMainMenu::pauseLengths()) {
        auto pause = pauseItem(length.seconds);
        ASSERT_TRUE(pause);
        EXPECT_EQ(pause->action(), HVHelperAppDelegate::pauseTrackingForAction);
    }
    EXPECT_EQ(delegate->productivityScoreMenuItem->action(), HVHelperAppDelegate::totalTimeSpentTodayAction);
    EXPECT_EQ(delegate->taskStatusMenuItem->action(), HVHelperAppDelegate::showCurrentTaskInfoAction);
    EXPECT_EQ(delegate->syncStatusMenuItem->action(), HVHelperAppDelegate::syncStatusAction);
}

TEST_F(HelperDelegateMenuTest, InformationItemsAreDisabledAndActionItemsEnabled)
{
    openMenu();
    EXPECT_FALSE(item(HVHelperAppDelegate::totalTimeSpentTodayAction).isEnabled());
    EXPECT_FALSE(item(HVHelperAppDelegate::showCurrentTaskInfoAction).isEnabled());
    EXPECT_FALSE(item(HVHelperAppDelegate::syncStatusAction).isEnabled());
    EXPECT_TRUE(item(HVHelperAppDelegate::toggleTrackingAction).isEnabled());
    EXPECT_TRUE(item(HVHelperAppDelegate::startTaskAction).isEnabled());
    EXPECT_TRUE(item(HVHelperAppDelegate::askToQuitAction).isEnabled());
    EXPECT_TRUE(item(HVHelperAppDelegate::syncStatusAction).isHidden()) << "sync status is off by default";
}

struct TimerItemCase {
    const char* name;
    bool running;
    bool shortcutStored;
    QString startTitle;
    QString startKey;
    bool stopHidden;
    QString stopKey;
};

class HelperDelegateTimerItemTest : public HelperDelegateMenuTest, public ::testing::WithParamInterface<TimerItemCase> {};

TEST_P(HelperDelegateTimerItemTest, StartAndStopItemsFollowTheTimerAndShortcut)
{
    const TimerItemCase& c = GetParam();
    const quint64 modifiers = KeyboardShortcut::controlModifier | KeyboardShortcut::optionModifier;
    if (c.shortcutStored) HelperPreferences::sharedInstance().setStartTaskShortcut(KeyboardShortcut{QStringLiteral("t"), modifiers, std::nullopt});
    if (c.running) ASSERT_TRUE(manager->startTaskActivity(QStringLiteral("Writing"), std::nullopt));
    openMenu();
    MenuItem& start = item(HVHelperAppDelegate::startTaskAction);
    MenuItem& stop = item(HVHelperAppDelegate::stopTaskAction);
    EXPECT_FALSE(start.isHidden());
    EXPECT_EQ(start.title(), c.startTitle);
    EXPECT_EQ(start.keyEquivalent(), c.startKey);
    if (!c.startKey.isEmpty()) EXPECT_EQ(start.keyEquivalentModifierMask(), modifiers);
    EXPECT_EQ(stop.isHidden(), c.stopHidden);
    EXPECT_EQ(stop.keyEquivalent(), c.stopKey);
    if (!c.stopKey.isEmpty()) EXPECT_EQ(stop.keyEquivalentModifierMask(), modifiers);
}

INSTANTIATE_TEST_SUITE_P(
    Timer, HelperDelegateTimerItemTest,
    ::testing::Values(TimerItemCase{"IdleNoShortcut", false, false, "Start Timer…", "", true, ""},
                      TimerItemCase{"IdleWithShortcut", false, true, "Start Timer…", "t", true, ""},
                      TimerItemCase{"RunningWithShortcut", true, true, "Switch Timer…", "", false, "t"},
                      TimerItemCase{"RunningNoShortcut", true, false, "Switch Timer…", "", false, ""}),
    [](const ::testing::TestParamInfo<TimerItemCase>& info) { return std::string(info.param.name); });

TEST_F(HelperDelegateMenuTest, TimerActionsGoToTheOngoingTaskManager)
{
    NSApp().sendAction(HVHelperAppDelegate::startTaskAction, delegate.get(), nullptr);
    ASSERT_EQ(editor->requests.size(), 1u);
    EXPECT_EQ(editor->requests[0].kind, TaskActivityEditorRequest::Kind::startTimer);
    EXPECT_EQ(events(QStringLiteral("Marlune.Interaction.startTask")).size(), 1);

    ASSERT_TRUE(manager->startTaskActivity(QStringLiteral("Writing"), std::nullopt));
    NSApp().sendAction(HVHelperAppDelegate::editRunningOrLatestTaskAction, delegate.get(), nullptr);
    ASSERT_EQ(editor->requests.size(), 2u);
    EXPECT_EQ(editor->requests[1].kind, TaskActivityEditorRequest::Kind::edit);

    NSApp().sendAction(HVHelperAppDelegate::stopTaskAction, delegate.get(), nullptr);
    EXPECT_FALSE(manager->hasRunningActivity());

    // Another part of the helper asks for the start editor.
    NotificationCenter::defaultCenter().post(OngoingTaskActivityManager::startTaskRequestedNotification);
    EXPECT_EQ(editor->requests.size(), 3u);
}

TEST_F(HelperDelegateMenuTest, ShortcutsAreBoundOnBothBinders)
{
    const QString key = HelperPreferences::startTaskShortcutKey();
    EXPECT_TRUE(ShortcutBinder::sharedBinder().isBound(key));
    ASSERT_TRUE(delegate->editTaskShortcutBinder);
    EXPECT_TRUE(delegate->editTaskShortcutBinder->isBound(key));
    ShortcutBinder* before = delegate->editTaskShortcutBinder.get();
    NotificationCenter::defaultCenter().post(HelperHelper::FullStateReloadNotification);
    EXPECT_EQ(delegate->editTaskShortcutBinder.get(), before) << "the edit binder is made once";
    EXPECT_TRUE(delegate->editTaskShortcutBinder->isBound(key));
}

class HelperDelegateShortcutTest : public HelperDelegateMenuTest {
protected:
    void beforeStart() override
    {
        Kits::resetForTesting();
        auto fake = std::make_unique<FakeKeyGrabber>();
        grabber = fake.get();
        ShortcutMonitor::resetSharedMonitorForTesting(std::move(fake));
        HelperPreferences::sharedInstance().setStartTaskShortcut(shortcut);
    }

    // Presses a combination and lets the main queue run what it started.
    void press(const KeyboardShortcut& combination)
    {
        ASSERT_TRUE(grabber->press(combination)) << "not grabbed: " << qPrintable(combination.keyEquivalent);
        scheduler->advance(0);
    }

    const KeyboardShortcut shortcut{QStringLiteral("t"), KeyboardShortcut::controlModifier | KeyboardShortcut::optionModifier,
                                    std::nullopt};
    FakeKeyGrabber* grabber = nullptr;
};

TEST_F(HelperDelegateShortcutTest, TheShortcutStartsOrStopsTheTimerAndWithShiftEditsIt)
{
    // No timer: the start editor.
    press(shortcut);
    ASSERT_EQ(editor->requests.size(), 1u);
    EXPECT_EQ(editor->requests[0].kind, TaskActivityEditorRequest::Kind::startTimer);

    // A running timer: the same shortcut stops it.
    ASSERT_TRUE(manager->startTaskActivity(QStringLiteral("Writing"), std::nullopt));
    press(shortcut);
    EXPECT_FALSE(manager->hasRunningActivity());
    EXPECT_EQ(editor->requests.size(), 1u);

    // With Shift: the editor of the running entry, which keeps running...
    ASSERT_TRUE(manager->startTaskActivity(QStringLiteral("Reading"), std::nullopt));
    const auto running = manager->runningActivity();
    ASSERT_TRUE(running);
    press(shortcut.withShift());
    ASSERT_EQ(editor->requests.size(), 2u);
    EXPECT_EQ(editor->requests[1].kind, TaskActivityEditorRequest::Kind::edit);
    EXPECT_EQ(editor->requests[1].taskID, std::optional(running->id));
    EXPECT_TRUE(manager->hasRunningActivity());

    // ...or, with none running, of the latest one.
    manager->stopRunningActivityWithShowNotification(false, false);
    press(shortcut.withShift());
    ASSERT_EQ(editor->requests.size(), 3u);
    EXPECT_EQ(editor->requests[2].kind, TaskActivityEditorRequest::Kind::edit);
    EXPECT_EQ(editor->requests[2].taskID, std::optional(running->id));
}

TEST_F(HelperDelegateMenuTest, OpenHalvikStartsTheInstalledMainApplicationOnly)
{
    InstalledMainApplication main;
    NSApp().sendAction(HVHelperAppDelegate::startMainApplicationAction, delegate.get(), nullptr);
    EXPECT_EQ(main.launched, QStringList{main.executable()});

    main.setInstalled(false);
    NSApp().sendAction(HVHelperAppDelegate::startMainApplicationAction, delegate.get(), nullptr);
    EXPECT_EQ(main.launched.size(), 1);
}

TEST_F(HelperDelegateMenuTest, OpeningTheMenuWithOptionHeldAlsoOpensTheMainApplication)
{
    InstalledMainApplication main;
    openMenu();
    closeMenu();
    EXPECT_TRUE(main.launched.isEmpty());

    optionKeyHeld = true;
    openMenu();
    EXPECT_EQ(main.launched, QStringList{main.executable()});
    EXPECT_EQ(delegate->statusItem()->menu(), delegate->statusMenu) << "the menu is still shown";
}

TEST_F(HelperDelegateMenuTest, OpeningTheMenuInsertsTheQuickStartItemsAfterTheStartItem)
{
    // A recent entry to start again from the menu.
    ASSERT_TRUE(manager->startTaskActivity(QStringLiteral("Writing"), std::nullopt));
    scheduler->advance(60);
    manager->stopRunningActivityWithShowNotification(false, false);
    ASSERT_FALSE(TaskActivityQuickStartProvider::sharedInstance().quickStartItems().empty());

    const auto quickStartTitles = [this] {
        QStringList titles;
        for (const auto& candidate : delegate->statusMenu->items())
            if (candidate->tag() == TaskActivityQuickStartProvider::menuItemTag) titles << candidate->title();
        return titles;
    };
    EXPECT_TRUE(quickStartTitles().isEmpty());
    openMenu();
    // The provider's items (the entry above among them), in its order.
    QStringList expected;
    for (const auto& quick : TaskActivityQuickStartProvider::sharedInstance().quickStartItems()) expected << quick.menuTitle;
    const QStringList titles = quickStartTitles();
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(titles.filter(QStringLiteral("Writing")).size(), 1) << qPrintable(titles.join(QLatin1Char('|')));
    // Right after the start-timer item.
    Menu& menu = *delegate->statusMenu;
    const int anchor = menu.indexOfItemWithTag(TaskActivityQuickStartProvider::anchorTag);
    ASSERT_GE(anchor, 0);
    EXPECT_EQ(menu.itemAtIndex(anchor + 1)->tag(), TaskActivityQuickStartProvider::menuItemTag);
    closeMenu();
    openMenu();
    EXPECT_EQ(quickStartTitles(), titles) << "replaced, not added again";
}

TEST_F(HelperDelegateMenuTest, OpeningTheMenuCountsAsInput)
{
    // An idle user is active again after the click.
    HelperPreferences::sharedInstance().setShouldSuspendTrackingUponIdle(true);
    desktop->setIdleSeconds(1000);
    scheduler->advance(2);
    ASSERT_TRUE(InfoLogger::sharedInstance().isIdle());
    scheduler->advance(2);
    EXPECT_TRUE(InfoLogger::sharedInstance().isIdle()) << "idle without the click";
    openMenu();
    scheduler->advance(2);
    EXPECT_FALSE(InfoLogger::sharedInstance().isIdle());
}

TEST_F(HelperDelegateMenuTest, ActiveSpaceChangeAndThemeChangeRefreshTheStatusItem)
{
    StatusItemInfoProvider& provider = StatusItemInfoProvider::sharedInstance();
    scheduler->advance(5);
    const int before = provider.deliveredUpdateCount();
    scheduler->advance(5);
    ASSERT_EQ(provider.deliveredUpdateCount(), before) << "no refresh of its own in this test";

    Workspace::sharedWorkspace().notificationCenter().post(QString(NSWorkspaceActiveSpaceDidChangeNotification));
    scheduler->advance(5);
    EXPECT_EQ(provider.deliveredUpdateCount(), before + 1);

    // The theme change updates the item's properties (here: its visibility,
    // changed behind its back).
    HelperPreferences::sharedInstance().setStatusItemVisible(false);
    scheduler->advance(1);
    ASSERT_TRUE(delegate->statusItem()->isVisible());
    DistributedNotificationCenter::defaultCenter().post(QStringLiteral("AppleInterfaceThemeChangedNotification"));
    scheduler->advance(1);
    EXPECT_FALSE(delegate->statusItem()->isVisible());
}

// ---- Pause and resume ----

TEST_F(HelperDelegateMenuTest, TimedPauseShowsTheRemainingTimeAndResumesByItself)
{
    ASSERT_TRUE(tracking());
    auto fifteen = pauseItem(900);
    ASSERT_TRUE(fifteen);
    ASSERT_TRUE(fifteen->performAction());
    EXPECT_FALSE(tracking());
    EXPECT_TRUE(delegate->statusItem()->button()->appearsDisabled());

    openMenu();
    MenuItem& container = item(HVHelperAppDelegate::pauseTrackingForContainerAction);
    EXPECT_EQ(container.title(), QStringLiteral("Paused for the next %1").arg(DurationFormatterBridge::shortStringFor(900, 2, false)));
    EXPECT_EQ(item(HVHelperAppDelegate::toggleTrackingAction).title(), QStringLiteral("Resume App Tracking"));
    closeMenu();

    scheduler->advance(899);
    EXPECT_FALSE(tracking());
    scheduler->advance(2);
    EXPECT_TRUE(tracking());
    EXPECT_FALSE(delegate->resumeTrackingTimer);
    EXPECT_FALSE(delegate->statusItem()->button()->appearsDisabled());
    openMenu();
    EXPECT_EQ(container.title(), QStringLiteral("Pause App Tracking for…"));
    EXPECT_EQ(item(HVHelperAppDelegate::toggleTrackingAction).title(), QStringLiteral("Pause until Tomorrow"));
}

TEST_F(HelperDelegateMenuTest, TimedPauseCountsTimeAsleep)
{
    delegate->pauseTrackingForTime(900);
    scheduler->advanceWallClock(1000);  // the machine slept; monotonic time stood still
    scheduler->runUntilIdle();
    EXPECT_TRUE(tracking());
}

TEST_F(HelperDelegateMenuTest, NewPauseReplacesTheOldOneAndResumingCancelsIt)
{
    delegate->pauseTrackingForTime(900);
    delegate->pauseTrackingForTime(300);
    scheduler->advance(301);
    EXPECT_TRUE(tracking());
    delegate->pauseTrackingForTime(600);
    NSApp().sendAction(HVHelperAppDelegate::toggleTrackingAction, delegate.get(), nullptr);  // resume by hand
    EXPECT_TRUE(tracking());
    EXPECT_FALSE(delegate->resumeTrackingTimer);
    delegate->pauseTrackingForTime(0);  // until resumed
    scheduler->advance(3600);
    EXPECT_FALSE(tracking());
    EXPECT_FALSE(delegate->resumeTrackingTimer);
}

TEST_F(HelperDelegateMenuTest, PauseUntilTomorrowResumesAtMidnight)
{
    const double untilMidnight = HelperHelper::sharedInstance().secondsUntilTomorrow();
    NSApp().sendAction(HVHelperAppDelegate::toggleTrackingAction, delegate.get(), nullptr);
    EXPECT_FALSE(tracking());
    ASSERT_TRUE(delegate->resumeTrackingTimer);
    EXPECT_NEAR(delegate->resumeTrackingTimer->fireTime(), scheduler->clock().now() + untilMidnight, 0.01);
    scheduler->advance(untilMidnight - 1);
    EXPECT_FALSE(tracking());
    scheduler->advance(2);
    EXPECT_TRUE(tracking());
}

// ---- Other switches ----

TEST_F(HelperDelegateMenuTest, AskAfterIdleIsEnabledOnlyWhileIdleSuspendsTracking)
{
    HelperPreferences& preferences = HelperPreferences::sharedInstance();
    for (const bool suspend : {true, false}) {
        preferences.setShouldSuspendTrackingUponIdle(suspend);
        preferences.setShouldAskForTaskAfterIdle(true);
        openMenu();
        MenuItem& ask = item(HVHelperAppDelegate::toggleAskAfterIdleAction);
        EXPECT_EQ(ask.isEnabled(), suspend);
        EXPECT_EQ(ask.state(), NSControlStateValueOn);
        closeMenu();
    }
    preferences.setShouldSuspendTrackingUponIdle(true);
    NSApp().sendAction(HVHelperAppDelegate::toggleAskAfterIdleAction, delegate.get(), nullptr);
    EXPECT_FALSE(preferences.shouldAskForTaskAfterIdle());
}

TEST_F(HelperDelegateMenuTest, LaunchAtLoginSwitchesAndShowsItsState)
{
    openMenu();
    EXPECT_EQ(item(HVHelperAppDelegate::toggleAutomaticLaunchAction).state(), NSControlStateValueOff);
    closeMenu();
    NSApp().sendAction(HVHelperAppDelegate::toggleAutomaticLaunchAction, delegate.get(), nullptr);
    EXPECT_TRUE(HVStartupManager::shouldStartAtLogin());
    openMenu();
    EXPECT_EQ(item(HVHelperAppDelegate::toggleAutomaticLaunchAction).state(), NSControlStateValueOn);
}

TEST_F(HelperDelegateMenuTest, OpeningAndClosingTheMenuHighlightsAndLogs)
{
    openMenu();
    EXPECT_TRUE(StatusItemInfoProvider::sharedInstance().isStatusItemHighlighted());
    EXPECT_EQ(events(QStringLiteral("Marlune.Interaction.menuWillOpen")).size(), 1);
    closeMenu();
    EXPECT_FALSE(StatusItemInfoProvider::sharedInstance().isStatusItemHighlighted());
}

TEST_F(HelperDelegateMenuTest, StatusItemFollowsTheVisibilitySetting)
{
    HelperPreferences::sharedInstance().setStatusItemVisible(false);
    delegate->updateStatusItemProperties();
    EXPECT_FALSE(delegate->statusItem()->isVisible());
    HelperPreferences::sharedInstance().setStatusItemVisible(true);
    delegate->updateStatusItemProperties();
    EXPECT_TRUE(delegate->statusItem()->isVisible());
}

TEST_F(HelperDelegateMenuTest, SyncStatusItemShowsOnlyWhenAskedFor)
{
    MenuItem& sync = *delegate->syncStatusMenuItem;
    delegate->updateSyncStatusItemWithTitle(QStringLiteral("Synced"));
    EXPECT_TRUE(sync.isHidden());
    EXPECT_TRUE(sync.title().isEmpty());

    setDefault(HVHelperAppDelegate::shouldShowSyncStatusItemKey, true);
    delegate->updateSyncStatusItemWithTitle(QStringLiteral("Synced"));
    EXPECT_FALSE(sync.isHidden());
    EXPECT_EQ(sync.title(), QStringLiteral("Synced"));
    delegate->updateSyncStatusItemWithTitle(std::nullopt);
    EXPECT_TRUE(sync.isHidden());
    EXPECT_TRUE(sync.title().isEmpty());

    sync.setTitle(QStringLiteral("Sync Status"));
    EXPECT_FALSE(delegate->validateMenuItem(sync));
    EXPECT_NE(sync.title(), QStringLiteral("Sync Status")) << "the placeholder is replaced";
}

// ---- Status item ----

struct WidthCase {
    std::optional<double> setting;
    std::optional<double> bound;
};

class HelperDelegateWidthTest : public HelperDelegateTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(HelperDelegateWidthTest, WidthBoundComesFromTheSetting)
{
    if (GetParam().setting) setDefault(HVHelperAppDelegate::maxStatusItemWidthKey, *GetParam().setting);
    start();
    EXPECT_EQ(delegate->statusItem()->button()->maximumWidth(), GetParam().bound);
    EXPECT_EQ(delegate->statusItem()->button()->lineBreakMode(), Qt::ElideMiddle);
    EXPECT_TRUE(delegate->statusItem()->button()->alignment() & Qt::AlignRight);
}

INSTANTIATE_TEST_SUITE_P(Widths, HelperDelegateWidthTest,
                         ::testing::Values(WidthCase{std::nullopt, 200.0}, WidthCase{0.0, 200.0}, WidthCase{120.0, 120.0},
                                           WidthCase{-1.0, std::nullopt}));

TEST_F(HelperDelegateTest, AppearanceChangesWithinTenSecondsGiveOneRefresh)
{
    start();
    StatusBarButton* button = delegate->statusItem()->button();
    button->setEffectiveAppearanceName(NSAppearanceNameDarkAqua);
    const auto first = delegate->lastEffectiveAppearanceChangeDispatched;
    ASSERT_TRUE(first);
    scheduler->advance(4);
    button->setEffectiveAppearanceName(NSAppearanceNameAqua);
    EXPECT_EQ(delegate->lastEffectiveAppearanceChangeDispatched, first);
    scheduler->advance(7);  // 11 s after the first
    button->setEffectiveAppearanceName(NSAppearanceNameDarkAqua);
    ASSERT_TRUE(delegate->lastEffectiveAppearanceChangeDispatched);
    EXPECT_EQ(first->secsTo(*delegate->lastEffectiveAppearanceChangeDispatched), 11);
}

TEST_F(HelperDelegateTest, AppearanceIsNotObservedWhenTurnedOff)
{
    setDefault(HVHelperAppDelegate::dontObserveStatusItemEffectiveAppearanceKey, true);
    start();
    delegate->statusItem()->button()->setEffectiveAppearanceName(NSAppearanceNameDarkAqua);
    EXPECT_FALSE(delegate->lastEffectiveAppearanceChangeDispatched);
}

// ---- Quit ----

TEST_F(HelperDelegateMenuTest, QuitConfirmationKeepTrackingRemembersTheTickedBox)
{
    alerts->responder->enqueue(NSAlertFirstButtonReturn);  // "Keep Tracking", box left ticked
    NSApp().sendAction(HVHelperAppDelegate::askToQuitAction, delegate.get(), nullptr);
    ASSERT_EQ(alerts->responder->shown().size(), 1);
    const auto& shown = alerts->responder->shown()[0];
    EXPECT_EQ(shown.messageText, QStringLiteral("Do you really wish to quit the Halvik tracker app?"));
    EXPECT_EQ(shown.buttonTitles, (QStringList{QStringLiteral("Keep Tracking"), QStringLiteral("Quit Halvik Tracker")}));
    EXPECT_TRUE(shown.suppressionCheckedWhenShown);
    scheduler->runUntilIdle();
    EXPECT_FALSE(NSApp().hasTerminated());
    EXPECT_EQ(storedDefault(HVHelperAppDelegate::shouldQuitHelperFromMenuItemKey), std::optional<QVariant>(true));
    EXPECT_TRUE(events(QStringLiteral("HVHelperAppDelegate.quitManually")).isEmpty());

    // The next quit asks nothing.
    NSApp().sendAction(HVHelperAppDelegate::askToQuitAction, delegate.get(), nullptr);
    scheduler->runUntilIdle();
    EXPECT_EQ(alerts->responder->shown().size(), 1);
    EXPECT_TRUE(NSApp().hasTerminated());
    EXPECT_EQ(quits.size(), 1u);
    EXPECT_EQ(events(QStringLiteral("HVHelperAppDelegate.quitManually")).size(), 1);
}

TEST_F(HelperDelegateMenuTest, QuitConfirmedWithTheBoxClearedQuitsAndAsksNextTime)
{
    alerts->responder->enqueue(NSAlertSecondButtonReturn, false);
    NSApp().sendAction(HVHelperAppDelegate::askToQuitAction, delegate.get(), nullptr);
    scheduler->runUntilIdle();
    EXPECT_TRUE(NSApp().hasTerminated());
    EXPECT_FALSE(storedDefault(HVHelperAppDelegate::shouldQuitHelperFromMenuItemKey).has_value());
    const auto quitsStored = UserDefaults::standard().arrayForKey(HVHelperAppDelegate::lastManualQuitsKey);
    ASSERT_TRUE(quitsStored);
    EXPECT_EQ(quitsStored->size(), 1);
}

TEST_F(HelperDelegateTest, ManualQuitHistoryKeepsTheFiveNewest)
{
    start();
    std::vector<QDateTime> times;
    for (int i = 0; i < 7; ++i) {
        times.push_back(wallNow());
        delegate->logQuitEvent();
        scheduler->advance(60);
    }
    const auto stored = UserDefaults::standard().arrayForKey(HVHelperAppDelegate::lastManualQuitsKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stored->at(i).toDateTime(), times[6 - i]) << i;
}
