#pragma once

// The helper application's delegate: start-up (command-line modes, the
// launch-at-login and Accessibility questions, the status item, the wiring
// of the tracking loop, the deferred jobs), the status item and its menu,
// pause and resume, timers and their shortcuts, quitting, self-relaunch and
// update watching, and termination.
//
// The delegate is owned by a shared_ptr (the tracking loop and the status
// texts hold it weakly) and lives on the main thread.
//
//   auto delegate = HVHelperAppDelegate::make();
//   NSApp().setDelegate(delegate.get());
//   return NSApp().run();

#include "appkit/Application.h"
#include "appkit/Menu.h"
#include "appkit/StatusItem.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "kits/BehaviorTimer.h"
#include "kits/PathWatcher.h"
#include "kits/ShortcutBinder.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/StatusItemInfoProvider.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HVActivity;
class IntegrationsUpdater;
class OngoingTaskActivityManager;

// The statistics of the Accessibility access, read from HVInfoExtractor's
// process-wide counters.
class HVInfoExtractorStatsProvider final : public InfoLoggerAccessibilityStatsProvider {
public:
    static const HVInfoExtractorStatsProvider& sharedInstance();

    qint64 numberOfTimesWeHaveSeenAlwaysIgnoredApplications() const override;
    std::optional<QString> lastAlwaysIgnoredApplication() const override;
    bool hasEnteredAccessibilityBranchAtAll() const override;
    bool hasSuccessfullyFetchedAccessibilityApplication() const override;
    bool hasSuccessfullyFetchedAccessibilityWindow() const override;
    std::optional<QDateTime> lastSuccessfulAccessibilityWindowFetch() const override;
    qint64 unsuccessfulWindowFetchesSinceLastSuccessful() const override;
    std::optional<QString> lastApplicationWithoutWindow() const override;
    qint64 lastWindowFetchError() const override;
    bool hasSuccessfullyUsedAccessibility() const override;
};

// After every sync: brings all integrations up to date and hands the
// updater's result on unchanged.
class IntegrationsPostSyncUpdater final : public PostSyncUpdater {
public:
    explicit IntegrationsPostSyncUpdater(std::shared_ptr<IntegrationsUpdater> integrationsUpdater);

    std::shared_ptr<IntegrationsUpdater> integrationsUpdater;

    void updateAfterSync(std::function<void(Result)> completion) override;
};

// The post-sync updater, as a free function over the database wrapper (the
// sample data is HalvikIntegrations' generateAllSampleDataIfNeeded, shared
// with the main application).
namespace HVDatabaseWrapperExtensions {
// Installs an IntegrationsPostSyncUpdater on the wrapper's activity writer
// (nothing without a writer).
void setupPostSyncUpdater(DatabaseWrapper& wrapper);
}  // namespace HVDatabaseWrapperExtensions

class HVHelperAppDelegate final : public NSApplicationDelegate,
                                  public MenuDelegate,
                                  public MenuItemValidation,
                                  public PathWatcherListener,
                                  public InfoLoggerPresenter,
                                  public InfoLoggerExtractor,
                                  public StatusItemPresenter,
                                  public std::enable_shared_from_this<HVHelperAppDelegate> {
    struct Passkey {};

public:
    // Keys of the helper's standard user defaults.
    static inline const QString currentDateKey = QStringLiteral("_currentDate");
    static inline const QString dontAskToLaunchAtLoginKey = QStringLiteral("dontAskToLaunchAtLogin");
    static inline const QString dontNotifyAboutDisabledAccessibilityAPIKey =
        QStringLiteral("dontNotifyAboutDisabledAccessibilityAPI");
    static inline const QString initialSyncDelayKey = QStringLiteral("initialSyncDelay");
    static inline const QString relaunchIntervalKey = QStringLiteral("HVHelperAppDelegate_relaunchInterval");
    static inline const QString maxStatusItemWidthKey = QStringLiteral("HVHelperAppDelegate_maxStatusItemWidth");
    static inline const QString dontObserveStatusItemEffectiveAppearanceKey =
        QStringLiteral("HVHelperAppDelegate_dontObserveStatusItemEffectiveAppearance");
    static inline const QString shouldShowSyncStatusItemKey =
        QStringLiteral("HVHelperAppDelegate_shouldShowSyncStatusItem");
    static inline const QString shouldQuitHelperFromMenuItemKey = QStringLiteral("shouldQuitHelperFromMenuItem");
    static inline const QString lastManualQuitsKey = QStringLiteral("HVHelperAppDelegate_lastManualQuits");
    static inline const QString suppressAllAppRelaunchesKey =
        QStringLiteral("HVHelperAppDelegate_suppressAllAppRelaunches");
    static inline const QString suppressUpdateAppRelaunchesKey =
        QStringLiteral("HVHelperAppDelegate_suppressUpdateAppRelaunches");
    static inline const QString lastSelfRelaunchAtKey = QStringLiteral("lastSelfRelaunchAt");

    // Delays of the deferred jobs (seconds after they are scheduled).
    static constexpr double defaultInitialSyncDelay = 15;
    static constexpr double automaticBackupDelay = 270;
    static constexpr double accessibilitySuccessCheckDelay = 300;
    static constexpr double periodicRelaunchDelay = 60;
    // How long termination waits for the flush at most.
    static constexpr double terminationFlushTimeout = 5;
    // The waits of the command-line modes.
    static constexpr double crashRecoveryWait = 50;
    static constexpr double crashRecoveryRecentInterval = 86400;
    static constexpr double windowDumpWait = 3;
    // Appearance changes closer together than this give one refresh.
    static constexpr double appearanceChangeCoalescingInterval = 10;

    // The actions of the status menu's items.
    static inline const Selector toggleTrackingAction{"toggleTracking:"};
    static inline const Selector pauseTrackingForContainerAction{"pauseTrackingForContainer:"};
    static inline const Selector pauseTrackingForAction{"pauseTrackingFor:"};
    static inline const Selector startTaskAction{"startTask:"};
    static inline const Selector stopTaskAction{"stopTask:"};
    static inline const Selector editRunningOrLatestTaskAction{"editRunningOrLatestTask:"};
    static inline const Selector startMainApplicationAction{"startMainApplication:"};
    static inline const Selector toggleAutomaticLaunchAction{"toggleAutomaticLaunch:"};
    static inline const Selector toggleAskAfterIdleAction{"toggleAskAfterIdle:"};
    static inline const Selector askToQuitAction{"askToQuit:"};
    static inline const Selector totalTimeSpentTodayAction{"totalTimeSpentToday:"};
    static inline const Selector showCurrentTaskInfoAction{"showCurrentTaskInfo:"};
    static inline const Selector syncStatusAction{"syncStatus:"};
    static inline const Selector relaunchAction{"relaunch:"};

    // Pieces of the platform that tests replace.
    struct Hooks {
        // The date a menu action or check sees as now (the Clock's wall time
        // by default).
        std::function<QDateTime()> now;
        // The Option key is held (default: the current modifier flags).
        std::function<bool()> optionKeyHeld;
        // The call detector (default: RunningCallDetector's shared one).
        std::function<std::weak_ptr<InfoLoggerCallDetector>()> callDetector;
        // Runs `--dumpApplicationWindows` (bundle identifier, query); what it
        // answers is logged, the process exits with 0 whatever it is.
        std::function<int(const QString&, const std::optional<QString>&)> dumpApplicationWindows;
        // Runs `--dumpApplicationIcon` (bundle identifier); as above.
        std::function<int(const QString&)> dumpApplicationIcon;
        // Runs `--dumpPMAssertions`; as above.
        std::function<int()> dumpPowerManagementAssertions;
        // The C library's rand() divided by 2147483647.
        std::function<double()> randomFraction;
    };

    static std::shared_ptr<HVHelperAppDelegate> make(Hooks hooks = {});
    HVHelperAppDelegate(Passkey, Hooks hooks);
    // Removes the delegate's observers.
    ~HVHelperAppDelegate() override;

    // ---- Fields ----
    // The status item's menu (built in code by HelperMainMenu).
    std::shared_ptr<Menu> statusMenu;
    std::shared_ptr<StatusItem> statusItem() const { return m_statusItem; }
    void setStatusItem(std::shared_ptr<StatusItem> item) { m_statusItem = std::move(item); }
    // Resumes tracking at the end of a timed pause.
    std::shared_ptr<BehaviorTimer> resumeTrackingTimer;
    std::shared_ptr<MenuItem> productivityScoreMenuItem;
    std::shared_ptr<MenuItem> syncStatusMenuItem;
    std::shared_ptr<MenuItem> taskStatusMenuItem;
    std::optional<QDateTime> lastEffectiveAppearanceChangeDispatched;
    std::unique_ptr<ShortcutBinder> editTaskShortcutBinder;
    // The helper's own "CFBundleVersion" at start.
    std::optional<QString> currentAppBuild;

    // ---- Life cycle ----
    void awakeFromNib() override;
    void applicationDidFinishLaunching(const Notification& notification) override;
    ApplicationTerminateReply applicationShouldTerminate(NSApplication& sender) override;
    void applicationWillTerminate(const Notification& notification) override;
    // The writer has written and synchronised everything: termination goes on.
    void flushAndSyncFinished(const Notification& notification);
    // The command-line modes; answers true when the process was asked to
    // exit (the normal start must not go on).
    bool handleCommandLineModes();
    // The mode an argument list (element 0 the executable) asks for: the
    // first rule that matches, so "--fromCrashRecovery" wins over a dump
    // after it, and a dump without its bundle identifier is no mode.
    enum class CommandLineMode {
        none,
        crashRecovery,
        dumpPowerManagementAssertions,
        dumpApplicationWindows,
        dumpApplicationIcon
    };
    static CommandLineMode commandLineMode(const QStringList& arguments);
    // The one-shot diagnostic dumps: they print their report and exit with
    // status 0, and start nothing of the helper (no status item, prompt,
    // tracking, time database or script commands).
    static bool isDiagnosticDump(CommandLineMode mode);
    // The two start-up questions.
    void askToLaunchAtLoginIfNeeded();
    void askToEnableAccessibilityIfNeeded();
    void scheduleDeferredJobs();
    void checkForAccessibilitySuccess();
    // Whether awakeFromNib ended in a command-line mode.
    bool exitedInCommandLineMode() const { return m_exitedInCommandLineMode; }

    // ---- InfoLoggerExtractor ----
    QSet<QString> noAccessibilityApplicationBundleIdentifiers() override;
    std::shared_ptr<HVActivity> getCurrentActivity() override;
    void callInfoExtractorFor(const std::shared_ptr<HVActivity>& activity) override;
    void relaunchWithDelay(double delay, const QVariantMap& attributes) override;
    const InfoLoggerAccessibilityStatsProvider* accessibilityStatsProvider() override;

    // ---- Presenters ----
    void updateStatusItemTransparency() override;
    void updateStatusItemProperties() override;
    void updateSyncStatusItemWithTitle(const std::optional<QString>& title) override;

    // ---- Status item ----
    void setUpStatusItem();
    void updateStatusItemVisibility();
    bool shouldShowSyncStatusItem() const;
    void activeSpaceChanged(const Notification& notification);
    // The button's "effectiveAppearance" changed.
    void effectiveAppearanceChanged(const QString& oldName, const QString& newName);

    // ---- Menu actions ----
    void toggleTracking(QObject* sender);
    void pauseTrackingForContainer(QObject* sender);
    void pauseTrackingFor(QObject* sender);
    void startTask(QObject* sender);
    void stopTask(QObject* sender);
    void editRunningOrLatestTask(QObject* sender);
    void startMainApplication(QObject* sender);
    void toggleAutomaticLaunch(QObject* sender);
    void toggleAskAfterIdle(QObject* sender);
    void askToQuit(QObject* sender);
    void totalTimeSpentToday(QObject* sender);
    void showCurrentTaskInfo(QObject* sender);
    void syncStatus(QObject* sender);
    void relaunch(QObject* sender);

    // ---- Tracking control ----
    void setShouldTrack(bool shouldTrack);
    void pauseTrackingForTime(double seconds);
    void resumeTracking();
    void logQuitEvent();

    // ---- Shortcuts ----
    void updateStartTaskShortcut();

    // ---- Menu delegate and validation ----
    void menuWillOpen(Menu& menu) override;
    void menuDidClose(Menu& menu) override;
    bool validateMenuItem(MenuItem& item) override;

    // ---- Update watching ----
    void pathWatcher(PathWatcher& watcher, const PathWatcherEvent& event) override;

    const Hooks& hooks() const { return m_hooks; }
    // Tests: the writer's flush notification no longer reaches the delegate.
    void removeFlushObserverForTesting()
    {
        if (m_flushObserver) m_flushObserver->remove();
    }

private:
    QDateTime now() const;
    void registerActions();
    void removeObservers();
    std::shared_ptr<OngoingTaskActivityManager> ongoingTaskActivityManager() const;

    Hooks m_hooks;
    std::shared_ptr<StatusItem> m_statusItem;
    std::shared_ptr<void> m_appearanceObservation;
    std::vector<NotificationToken> m_observers;
    NotificationToken m_flushObserver;
    ScheduledJobHandle m_terminationTimeout;
    std::vector<ScheduledJobHandle> m_deferredJobs;
    bool m_exitedInCommandLineMode = false;
    // A termination prepared a flush whose reply is still to come.
    bool m_shutdownFlushPending = false;

    // ---- Relaunch and update watching ----
    // (declarations used by the relaunch implementation go here)
};
