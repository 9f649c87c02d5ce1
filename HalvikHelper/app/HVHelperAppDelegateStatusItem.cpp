// The status item, its menu, pause and resume, timers, shortcuts and quit.

#include "app/HVHelperAppDelegate.h"
#include "foundation/ProcessInfo.h"

#include "appkit/Alert.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "HalvikDatabase/values/DurationFormatter.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"

namespace {

constexpr int kSystemImagesMajorVersion = 26;

void applyShortcut(MenuItem& item, const std::optional<KeyboardShortcut>& shortcut)
{
    if (shortcut && !shortcut->keyEquivalent.isEmpty()) {
        item.setKeyEquivalent(shortcut->keyEquivalent);
        item.setKeyEquivalentModifierMask(shortcut->modifierFlags);
    } else {
        item.setKeyEquivalent(QString());
        item.setKeyEquivalentModifierMask(0);
    }
}

void setSystemImage(MenuItem& item, const char* name)
{
    if (ProcessInfo::isOperatingSystemAtLeastVersion(kSystemImagesMajorVersion)) {
        item.setImage(SystemSymbols::image(QString::fromLatin1(name)));
    }
}

}  // namespace

void HVHelperAppDelegate::registerActions()
{
    const auto add = [this](const Selector& selector, void (HVHelperAppDelegate::*method)(QObject*)) {
        registerAction(selector, [this, method](QObject* sender) { (this->*method)(sender); });
    };
    add(toggleTrackingAction, &HVHelperAppDelegate::toggleTracking);
    add(pauseTrackingForContainerAction, &HVHelperAppDelegate::pauseTrackingForContainer);
    add(pauseTrackingForAction, &HVHelperAppDelegate::pauseTrackingFor);
    add(startTaskAction, &HVHelperAppDelegate::startTask);
    add(stopTaskAction, &HVHelperAppDelegate::stopTask);
    add(editRunningOrLatestTaskAction, &HVHelperAppDelegate::editRunningOrLatestTask);
    add(startMainApplicationAction, &HVHelperAppDelegate::startMainApplication);
    add(toggleAutomaticLaunchAction, &HVHelperAppDelegate::toggleAutomaticLaunch);
    add(toggleAskAfterIdleAction, &HVHelperAppDelegate::toggleAskAfterIdle);
    add(askToQuitAction, &HVHelperAppDelegate::askToQuit);
    add(totalTimeSpentTodayAction, &HVHelperAppDelegate::totalTimeSpentToday);
    add(showCurrentTaskInfoAction, &HVHelperAppDelegate::showCurrentTaskInfo);
    add(syncStatusAction, &HVHelperAppDelegate::syncStatus);
    add(relaunchAction, &HVHelperAppDelegate::relaunch);
}

// ---- Status item ----

void HVHelperAppDelegate::setUpStatusItem()
{
    UserDefaults& defaults = UserDefaults::standard();
    m_statusItem = StatusBar::systemStatusBar().statusItemWithLength(NSVariableStatusItemLength);
    m_statusItem->setAutosaveName(Bundle::main().bundleIdentifier().value_or(QString()) +
                                  QStringLiteral(".mainStatusItem"));
    // (The highlight mask of older systems has no counterpart here.)
    if (statusMenu) statusMenu->setDelegate(this);
    m_statusItem->setMenu(statusMenu);

    StatusBarButton* button = m_statusItem->button();
    button->setMaximumWidth(
        StatusItemLayout::maximumWidthForSetting(defaults.doubleForKey(maxStatusItemWidthKey).value_or(0)));
    button->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    button->setLineBreakMode(Qt::ElideMiddle);

    if (!defaults.boolForKey(dontObserveStatusItemEffectiveAppearanceKey).value_or(false)) {
        std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
        m_appearanceObservation =
            button->observeEffectiveAppearance([weak](const QString& oldName, const QString& newName) {
                if (auto self = weak.lock()) self->effectiveAppearanceChanged(oldName, newName);
            });
    }
}

void HVHelperAppDelegate::updateStatusItemTransparency()
{
    if (!m_statusItem) return;
    m_statusItem->button()->setAppearsDisabled(!InfoLogger::sharedInstance().appearsActive());
}

void HVHelperAppDelegate::updateStatusItemProperties()
{
    StatusItemInfoProvider::sharedInstance().updateStatusItem(m_statusItem ? m_statusItem->button() : nullptr,
                                                              productivityScoreMenuItem.get(), taskStatusMenuItem.get());
    updateStatusItemVisibility();
}

void HVHelperAppDelegate::updateSyncStatusItemWithTitle(const std::optional<QString>& title)
{
    if (!syncStatusMenuItem) return;
    if (shouldShowSyncStatusItem()) {
        syncStatusMenuItem->setHidden(!title.has_value());
        syncStatusMenuItem->setTitle(title.value_or(QString()));
    } else {
        syncStatusMenuItem->setHidden(true);
        syncStatusMenuItem->setTitle(QString());
    }
}

void HVHelperAppDelegate::updateStatusItemVisibility()
{
    if (!m_statusItem) return;
    const bool visible = HelperPreferences::sharedInstance().statusItemVisible();
    if (m_statusItem->isVisible() != visible) m_statusItem->setVisible(visible);
}

bool HVHelperAppDelegate::shouldShowSyncStatusItem() const
{
    return UserDefaults::standard().boolForKey(shouldShowSyncStatusItemKey).value_or(false);
}

void HVHelperAppDelegate::activeSpaceChanged(const Notification&)
{
    StatusItemInfoProvider::sharedInstance().dispatchStatusUpdateRequest(false);
}

void HVHelperAppDelegate::effectiveAppearanceChanged(const QString&, const QString&)
{
    const QDateTime current = now();
    if (lastEffectiveAppearanceChangeDispatched) {
        const double age = double(lastEffectiveAppearanceChangeDispatched->msecsTo(current)) / 1000.0;
        if (age <= appearanceChangeCoalescingInterval) return;
    }
    StatusItemInfoProvider::sharedInstance().dispatchStatusUpdateRequest(false);
    lastEffectiveAppearanceChangeDispatched = current;
}

// ---- Menu actions ----

void HVHelperAppDelegate::toggleTracking(QObject*)
{
    if (!InfoLogger::sharedInstance().shouldTrack()) setShouldTrack(true);
    else pauseTrackingForTime(HelperHelper::sharedInstance().secondsUntilTomorrow());
}

void HVHelperAppDelegate::pauseTrackingForContainer(QObject*) {}

void HVHelperAppDelegate::pauseTrackingFor(QObject* sender)
{
    const auto* item = qobject_cast<MenuItem*>(sender);
    pauseTrackingForTime(item ? double(item->tag()) : 0.0);
}

void HVHelperAppDelegate::startTask(QObject*)
{
    HelperHelper::logEventWithName(QStringLiteral("Marlune.Interaction.startTask"));
    updateStatusItemVisibility();
    if (auto manager = ongoingTaskActivityManager()) manager->showEditorToStartTaskActivity();
}

void HVHelperAppDelegate::stopTask(QObject*)
{
    if (auto manager = ongoingTaskActivityManager()) manager->stopRunningActivityWithShowNotification(true, false);
}

void HVHelperAppDelegate::editRunningOrLatestTask(QObject*)
{
    if (auto manager = ongoingTaskActivityManager()) manager->editRunningOrLatestTask();
}

void HVHelperAppDelegate::startMainApplication(QObject*)
{
    Workspace& workspace = Workspace::sharedWorkspace();
    const std::optional<QUrl> url =
        workspace.URLForApplicationWithBundleIdentifier(HVHelper::mainAppBundleIdentifierForLaunching());
    if (!url) return;
    workspace.openApplicationAtURL(*url, WorkspaceOpenConfiguration{});
}

void HVHelperAppDelegate::toggleAutomaticLaunch(QObject*)
{
    HVStartupManager::setShouldStartAtLogin(!HVStartupManager::shouldStartAtLogin());
}

void HVHelperAppDelegate::toggleAskAfterIdle(QObject*)
{
    HelperPreferences& preferences = HelperPreferences::sharedInstance();
    preferences.setShouldAskForTaskAfterIdle(!preferences.shouldAskForTaskAfterIdle());
}

void HVHelperAppDelegate::askToQuit(QObject* sender)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(shouldQuitHelperFromMenuItemKey).value_or(false)) {
        logQuitEvent();
        NSApp().terminate(sender);
        return;
    }
    Alert alert;
    alert.setAlertStyle(NSAlertStyleWarning);
    alert.setMessageText(L("Do you really wish to quit the Halvik tracker app?", "Quit Confirmation: Question."));
    alert.setInformativeText(L("Halvik can only track your activities while the tracker app is running.",
                               "Quit Confirmation: Explanation."));
    alert.addButtonWithTitle(L("Keep Tracking", "Quit Confirmation: Button that keeps the tracker app running."));
    alert.addButtonWithTitle(L("Quit Halvik Tracker", "Quit Confirmation: Button that quits the tracker app."));
    alert.setShowsSuppressionButton(true);
    alert.suppressionButton().state = NSControlStateValueOn;
    const ModalResponse response = alert.runModal();
    if (alert.isSuppressionButtonChecked()) defaults.setBool(true, shouldQuitHelperFromMenuItemKey);
    if (response != NSAlertFirstButtonReturn) {
        logQuitEvent();
        NSApp().terminate(sender);
    }
}

void HVHelperAppDelegate::totalTimeSpentToday(QObject*) {}
void HVHelperAppDelegate::showCurrentTaskInfo(QObject*) {}
void HVHelperAppDelegate::syncStatus(QObject*) {}

// ---- Tracking control ----

void HVHelperAppDelegate::setShouldTrack(bool shouldTrack)
{
    if (resumeTrackingTimer) {
        resumeTrackingTimer->invalidate();
        resumeTrackingTimer.reset();
    }
    InfoLogger::sharedInstance().setShouldTrack(shouldTrack);
    updateStatusItemTransparency();
}

void HVHelperAppDelegate::pauseTrackingForTime(double seconds)
{
    setShouldTrack(false);
    if (seconds > 0) {
        std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
        resumeTrackingTimer = BehaviorTimer::scheduledTimer(seconds, BehaviorTimer::Behavior::followsWallClock,
                                                            [weak](BehaviorTimer&) {
                                                                if (auto self = weak.lock()) self->resumeTracking();
                                                            });
    }
}

void HVHelperAppDelegate::resumeTracking() { setShouldTrack(true); }

void HVHelperAppDelegate::logQuitEvent()
{
    HelperHelper::logEventWithName(QStringLiteral("HVHelperAppDelegate.quitManually"));
    UserDefaults& defaults = UserDefaults::standard();
    QVariantList quits = defaults.arrayForKey(lastManualQuitsKey).value_or(QVariantList());
    quits.prepend(now());
    if (quits.size() >= 6) quits.removeLast();
    defaults.setObject(quits, lastManualQuitsKey);
    defaults.synchronize();
}

// ---- Shortcuts ----

void HVHelperAppDelegate::updateStartTaskShortcut()
{
    UserDefaults* preferences = HelperPreferences::sharedInstance().defaultsObject();
    ShortcutBinder& binder = ShortcutBinder::sharedBinder();
    binder.setValueTransformer(FakeShortcutTransformer::sharedInstance());
    if (!editTaskShortcutBinder) {
        editTaskShortcutBinder = std::make_unique<ShortcutBinder>();
        editTaskShortcutBinder->setValueTransformer(FakeShortcutWithExtraShiftTransformer::sharedInstance());
    }
    // The shortcut is one of the settings shared with the main application.
    binder.setUserDefaults(preferences);
    editTaskShortcutBinder->setUserDefaults(preferences);

    std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
    const QString key = HelperPreferences::startTaskShortcutKey();
    binder.bindShortcutWithDefaultsKey(key, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto manager = self->ongoingTaskActivityManager();
        if (manager && manager->hasRunningActivity()) self->stopTask(nullptr);
        else self->startTask(nullptr);
    });
    editTaskShortcutBinder->bindShortcutWithDefaultsKey(key, [weak] {
        if (auto self = weak.lock()) self->editRunningOrLatestTask(nullptr);
    });
}

// ---- Menu delegate ----

void HVHelperAppDelegate::menuWillOpen(Menu& menu)
{
    HelperHelper::logEventWithName(QStringLiteral("Marlune.Interaction.menuWillOpen"));
    StatusItemInfoProvider::sharedInstance().setStatusItemHighlighted(true);
    InfoLogger::sharedInstance().statusItemClicked();
    updateStatusItemProperties();
    TaskActivityQuickStartProvider::sharedInstance().insertQuickStartMenuItemsInto(menu);
    if (m_hooks.optionKeyHeld()) startMainApplication(nullptr);
}

void HVHelperAppDelegate::menuDidClose(Menu&)
{
    StatusItemInfoProvider::sharedInstance().setStatusItemHighlighted(false);
    updateStatusItemProperties();
}

bool HVHelperAppDelegate::validateMenuItem(MenuItem& item)
{
    const Selector action = item.action();
    if (action == toggleAutomaticLaunchAction) {
        item.setState(HVStartupManager::shouldStartAtLogin() ? NSControlStateValueOn : NSControlStateValueOff);
        return true;
    }
    if (action == toggleAskAfterIdleAction) {
        HelperPreferences& preferences = HelperPreferences::sharedInstance();
        item.setHidden(false);
        item.setState(preferences.shouldAskForTaskAfterIdle() ? NSControlStateValueOn : NSControlStateValueOff);
        return preferences.shouldSuspendTrackingUponIdle();
    }
    if (action == toggleTrackingAction) {
        const bool tracking = InfoLogger::sharedInstance().shouldTrack();
        item.setTitle(tracking ? L("Pause until Tomorrow", "Status Menu: Item that pauses tracking until tomorrow.")
                               : L("Resume App Tracking", "Status Menu: Item that resumes tracking."));
        setSystemImage(item, tracking ? "pause.circle" : "play.circle");
        return true;
    }
    if (action == pauseTrackingForContainerAction) {
        const double nowSeconds = double(now().toMSecsSinceEpoch()) / 1000.0;
        const double remaining =
            resumeTrackingTimer && resumeTrackingTimer->isValid() ? resumeTrackingTimer->fireTime() - nowSeconds : 0;
        if (!InfoLogger::sharedInstance().shouldTrack() && resumeTrackingTimer && remaining > 0) {
            item.setTitle(Localization::localizedFormat("Paused for the next %@",
                                                        "Status Menu: Title of the pause item while a timed pause runs.",
                                                        DurationFormatterBridge::shortStringFor(remaining, 2, false)));
        } else {
            item.setTitle(L("Pause App Tracking for…", "Status Menu: Item that opens the pause lengths."));
        }
        return true;
    }
    if (action == totalTimeSpentTodayAction) return false;
    if (action == syncStatusAction) {
        if (shouldShowSyncStatusItem()) {
            if (item.title() == L("Sync Status", "Status Menu: Placeholder of the sync status item.")) {
                item.setTitle(L("Determining Sync Status…", "Status Menu: Sync status while it is determined."));
            }
            StatusItemInfoProvider::sharedInstance().prepareSyncStatusMenuItem(nullptr);
        } else {
            item.setHidden(true);
        }
        return false;
    }
    if (action == showCurrentTaskInfoAction) {
        item.setHidden(false);
        return false;
    }
    if (action == editRunningOrLatestTaskAction) {
        if (auto manager = ongoingTaskActivityManager()) manager->updateEditRunningOrLatestTaskMenuItem(item);
        return true;
    }
    if (action == startTaskAction) {
        auto manager = ongoingTaskActivityManager();
        const bool running = manager && manager->hasRunningActivity();
        item.setHidden(false);
        if (running) {
            item.setTitle(L("Switch Timer…", "Status Menu: Item that switches to another timer."));
            applyShortcut(item, std::nullopt);
        } else {
            item.setTitle(L("Start Timer…", "Status Menu: Item that starts a timer."));
            applyShortcut(item, HelperPreferences::sharedInstance().startTaskShortcut());
        }
        setSystemImage(item, "custom.clock.badge.play");
        return true;
    }
    if (action == stopTaskAction) {
        auto manager = ongoingTaskActivityManager();
        const bool running = manager && manager->hasRunningActivity();
        item.setHidden(!running);
        applyShortcut(item, running ? HelperPreferences::sharedInstance().startTaskShortcut() : std::nullopt);
        setSystemImage(item, "custom.clock.badge.pause");
        return true;
    }
    return true;
}
