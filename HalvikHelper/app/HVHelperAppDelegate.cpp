#include "app/HVHelperAppDelegate.h"

#include "app/ApplicationDumper.h"
#include "extraction/HVInfoExtractor.h"
#include "app/HelperMainMenu.h"

#include "accessibility/Accessibility.h"
#include "applevents/AppleEventManager.h"
#include "appkit/Alert.h"
#include "appkit/Workspace.h"
#include "call-detection/PowerManagementDumper.h"
#include "call-detection/RunningCallDetector.h"
#include "foundation/Bundle.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/SampleData.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"
#include "HalvikUI/URLHandler.h"
#include "HalvikUI/UpdateHandler.h"

#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikHelper"), QStringLiteral("HVHelperAppDelegate"));
    return log;
}

constexpr const char* kDumpFinished = "Dump finished; exiting.";

}  // namespace

// ---- Accessibility statistics ----

namespace {
// Stateless: every answer is read from HVInfoExtractor's counters.
const HVInfoExtractorStatsProvider kStatsProvider;
}  // namespace

const HVInfoExtractorStatsProvider& HVInfoExtractorStatsProvider::sharedInstance() { return kStatsProvider; }

qint64 HVInfoExtractorStatsProvider::numberOfTimesWeHaveSeenAlwaysIgnoredApplications() const
{
    return HVInfoExtractor::numberOfTimesWeHaveSeenAlwaysIgnoredApplications();
}
std::optional<QString> HVInfoExtractorStatsProvider::lastAlwaysIgnoredApplication() const
{
    return HVInfoExtractor::lastAlwaysIgnoredApplication();
}
bool HVInfoExtractorStatsProvider::hasEnteredAccessibilityBranchAtAll() const
{
    return HVInfoExtractor::hasEnteredAccessibilityBranchAtAll();
}
bool HVInfoExtractorStatsProvider::hasSuccessfullyFetchedAccessibilityApplication() const
{
    return HVInfoExtractor::hasSuccessfullyFetchedAccessibilityApplication();
}
bool HVInfoExtractorStatsProvider::hasSuccessfullyFetchedAccessibilityWindow() const
{
    return HVInfoExtractor::hasSuccessfullyFetchedAccessibilityWindow();
}
std::optional<QDateTime> HVInfoExtractorStatsProvider::lastSuccessfulAccessibilityWindowFetch() const
{
    return HVInfoExtractor::lastSuccessfulAccessibilityWindowFetch();
}
qint64 HVInfoExtractorStatsProvider::unsuccessfulWindowFetchesSinceLastSuccessful() const
{
    return HVInfoExtractor::unsuccessfulWindowFetchesSinceLastSuccessful();
}
std::optional<QString> HVInfoExtractorStatsProvider::lastApplicationWithoutWindow() const
{
    return HVInfoExtractor::lastApplicationWithoutWindow();
}
qint64 HVInfoExtractorStatsProvider::lastWindowFetchError() const { return HVInfoExtractor::lastWindowFetchError(); }
bool HVInfoExtractorStatsProvider::hasSuccessfullyUsedAccessibility() const
{
    return HVInfoExtractor::hasSuccessfullyUsedAccessibility();
}

// ---- Post-sync updater and the database wrapper's additions ----

IntegrationsPostSyncUpdater::IntegrationsPostSyncUpdater(std::shared_ptr<IntegrationsUpdater> updater)
    : integrationsUpdater(std::move(updater))
{
}

void IntegrationsPostSyncUpdater::updateAfterSync(std::function<void(Result)> completion)
{
    if (!integrationsUpdater) {
        if (completion) completion(std::nullopt);
        return;
    }
    integrationsUpdater->updateIntegrations(std::nullopt, [completion = std::move(completion)](IntegrationsUpdater::Result result) {
        if (completion) completion(result);
    });
}

namespace HVDatabaseWrapperExtensions {

void setupPostSyncUpdater(DatabaseWrapper& wrapper)
{
    auto writer = wrapper.activityWriter();
    if (!writer) return;
    auto updater = std::make_shared<IntegrationsUpdater>(HalvikIntegrationsDatabaseAdapter(wrapper.db()));
    writer->setPostSyncUpdater(std::make_shared<IntegrationsPostSyncUpdater>(std::move(updater)));
}

}  // namespace HVDatabaseWrapperExtensions

// ---- Construction ----

std::shared_ptr<HVHelperAppDelegate> HVHelperAppDelegate::make(Hooks hooks)
{
    auto delegate = std::make_shared<HVHelperAppDelegate>(Passkey{}, std::move(hooks));
    // What the main interface file holds: the status menu and its outlets.
    HelperMainMenu menu = HelperMainMenu::build(delegate.get());
    delegate->statusMenu = menu.statusMenu;
    delegate->productivityScoreMenuItem = menu.productivityScoreMenuItem;
    delegate->syncStatusMenuItem = menu.syncStatusMenuItem;
    delegate->taskStatusMenuItem = menu.taskStatusMenuItem;
    return delegate;
}

HVHelperAppDelegate::HVHelperAppDelegate(Passkey, Hooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.now) {
        m_hooks.now = [] { return QDateTime::fromMSecsSinceEpoch(qint64(Clock::shared().now() * 1000.0)); };
    }
    if (!m_hooks.optionKeyHeld) {
        m_hooks.optionKeyHeld = [] { return (NSApplication::currentModifierFlags() & EventModifierFlags::option) != 0; };
    }
    if (!m_hooks.dumpPowerManagementAssertions) {
        // Through the shared call detector, so the calls carry meeting titles.
        m_hooks.dumpPowerManagementAssertions = [] {
            return PowerManagementDumper::dumpPowerManagementAssertions([](const PowerManagementAssertions& snapshot) {
                return RunningCallDetector::sharedInstance()->detectRunningCalls(snapshot, nullptr);
            });
        };
    }
    if (!m_hooks.dumpApplicationWindows) {
        m_hooks.dumpApplicationWindows = [](const QString& bundleIdentifier, const std::optional<QString>& query) {
            return AccessibilityDumper::dumpWindowsForApplicationWithBundleIdentifier(bundleIdentifier, query);
        };
    }
    if (!m_hooks.dumpApplicationIcon) {
        m_hooks.dumpApplicationIcon = [](const QString& bundleIdentifier) {
            return AccessibilityDumper::dumpIconForApplicationWithPossibleBundleIdentifier(bundleIdentifier);
        };
    }
    if (!m_hooks.callDetector) {
        m_hooks.callDetector = [] {
            return std::weak_ptr<InfoLoggerCallDetector>(RunningCallDetector::sharedInstance());
        };
    }
    if (!m_hooks.randomFraction) {
        m_hooks.randomFraction = [] { return double(std::rand()) / 2147483647.0; };
    }
    registerActions();
}

HVHelperAppDelegate::~HVHelperAppDelegate()
{
    removeObservers();
    for (auto& job : m_deferredJobs) {
        if (job) job->cancel();
    }
    if (m_terminationTimeout) m_terminationTimeout->cancel();
    if (resumeTrackingTimer) resumeTrackingTimer->invalidate();
    if (m_statusItem) StatusBar::systemStatusBar().removeStatusItem(m_statusItem.get());
}

void HVHelperAppDelegate::removeObservers()
{
    for (auto& token : m_observers) {
        if (token) token->remove();
    }
    m_observers.clear();
    if (m_flushObserver) m_flushObserver->remove();
    m_flushObserver.reset();
    m_appearanceObservation.reset();
}

QDateTime HVHelperAppDelegate::now() const { return m_hooks.now(); }

std::shared_ptr<OngoingTaskActivityManager> HVHelperAppDelegate::ongoingTaskActivityManager() const
{
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return nullptr;
    auto writer = wrapper->activityWriter();
    return writer ? writer->ongoingTaskActivityManagerPointer() : nullptr;
}

// ---- Start-up ----

void HVHelperAppDelegate::awakeFromNib()
{
    HVHelper::setAccessibilityAvailabilityHook([] { return AXIsProcessTrusted(); });

    // 1. Both preference stores exist from here on.
    (void)MainAppPreferences::sharedInstance();
    (void)HelperPreferences::sharedInstance();
    HelperHelper::activateLogging();

    // 2. One-shot diagnostic modes.
    if (handleCommandLineModes()) return;

    // 3.
    const QVariant build = Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"));
    if (build.isValid() && !build.toString().isEmpty()) currentAppBuild = build.toString();
    else currentAppBuild.reset();

    // 4, 5.
    askToLaunchAtLoginIfNeeded();
    askToEnableAccessibilityIfNeeded();

    // 6, 7.
    setUpStatusItem();
    std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
    m_observers.push_back(Workspace::sharedWorkspace().notificationCenter().addObserver(
        QString(NSWorkspaceActiveSpaceDidChangeNotification), [weak](const Notification& notification) {
            if (auto self = weak.lock()) self->activeSpaceChanged(notification);
        }));

    // 8. The registry is filled before the first sample.
    HVInfoExtractor::load();
    InfoLogger& infoLogger = InfoLogger::sharedInstance();
    infoLogger.setPresenter(std::static_pointer_cast<InfoLoggerPresenter>(shared_from_this()));
    infoLogger.setInfoExtractor(std::static_pointer_cast<InfoLoggerExtractor>(shared_from_this()));
    if (m_hooks.callDetector) infoLogger.setCallDetector(m_hooks.callDetector());
    infoLogger.setShouldTrack(true);

    // 9.
    StatusItemInfoProvider::sharedInstance().setPresenter(std::static_pointer_cast<StatusItemPresenter>(shared_from_this()));
    updateStatusItemTransparency();
    updateStatusItemProperties();

    // 10. The folder of our own executable.
    PathWatcher& watcher = PathWatcher::sharedWatcher();
    watcher.setListener(std::static_pointer_cast<PathWatcherListener>(shared_from_this()));
    const QString executableFolder = Bundle::main().executableFolderPath();
    if (!executableFolder.isEmpty()) watcher.startWatchingPath(executableFolder);

    // 11, 12.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(OngoingTaskActivityManager::startTaskRequestedNotification,
                                             [weak](const Notification&) {
                                                 if (auto self = weak.lock()) self->startTask(nullptr);
                                             }));
    m_observers.push_back(center.addObserver(HelperHelper::FullStateReloadNotification, [weak](const Notification&) {
        if (auto self = weak.lock()) self->updateStartTaskShortcut();
    }));
    updateStartTaskShortcut();

    // 13.
    if (auto wrapper = DatabaseWrapper::sharedInstance()) {
        generateAllSampleDataIfNeeded(*wrapper);
        HVDatabaseWrapperExtensions::setupPostSyncUpdater(*wrapper);
    }

    // 14 to 16.
    HelperHelper::sharedInstance().searchForOtherRunningHelpersAndMaybeDisplayAWarning();
    (void)TaskActivityQuickStartProvider::sharedInstance();
    HelperHelper::sharedInstance().logLaunchStatistics();

    // 17, 18.
    scheduleDeferredJobs();
    HelperHelper::sharedInstance().initializeHelper();

    // 19.
    m_observers.push_back(DistributedNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("AppleInterfaceThemeChangedNotification"), [weak](const DistributedNotification&) {
            if (auto self = weak.lock()) self->updateStatusItemProperties();
        }));

    // 20.
    (void)UpdateHandler::sharedInstance();
    HelperHelper::sharedInstance().maybeCheckForUpdatesAfterLaunch();

    // 21.
    const double relaunchInterval = UserDefaults::standard().doubleForKey(relaunchIntervalKey).value_or(0);
    if (relaunchInterval > 0) {
        m_deferredJobs.push_back(DispatchQueue::main().asyncAfter(relaunchInterval, [weak] {
            if (auto self = weak.lock()) {
                self->relaunchWithDelay(periodicRelaunchDelay,
                                        QVariantMap{{QStringLiteral("reason"), relaunchIntervalKey}});
            }
        }));
    }
}

HVHelperAppDelegate::CommandLineMode HVHelperAppDelegate::commandLineMode(const QStringList& arguments)
{
    if (arguments.size() < 2) return CommandLineMode::none;
    const QString& first = arguments.at(1);
    if (first == QLatin1String("--fromCrashRecovery")) return CommandLineMode::crashRecovery;
    if (first == QLatin1String("--dumpPMAssertions")) return CommandLineMode::dumpPowerManagementAssertions;
    if (arguments.size() >= 3 && first == QLatin1String("--dumpApplicationWindows"))
        return CommandLineMode::dumpApplicationWindows;
    if (arguments.size() >= 3 && first == QLatin1String("--dumpApplicationIcon"))
        return CommandLineMode::dumpApplicationIcon;
    return CommandLineMode::none;
}

bool HVHelperAppDelegate::isDiagnosticDump(CommandLineMode mode)
{
    return mode == CommandLineMode::dumpPowerManagementAssertions || mode == CommandLineMode::dumpApplicationWindows ||
           mode == CommandLineMode::dumpApplicationIcon;
}

bool HVHelperAppDelegate::handleCommandLineModes()
{
    const QStringList arguments = ProcessInfo::arguments();
    const auto argument = [&](int index) { return index < arguments.size() ? arguments.at(index) : QString(); };

    const CommandLineMode mode = commandLineMode(arguments);
    if (mode == CommandLineMode::none) return false;

    if (mode == CommandLineMode::crashRecovery) {
        const std::optional<QVariant> stored = UserDefaults::standard().objectForKey(currentDateKey);
        bool recent = false;
        if (stored && stored->metaType().id() == QMetaType::QDateTime) {
            const QDateTime date = stored->toDateTime();
            recent = date.isValid() && double(date.msecsTo(now())) / 1000.0 < crashRecoveryRecentInterval;
        }
        AnalyticsWrapper::logEvent(QStringLiteral("HVHelperAppDelegate.awakeFromNib.fromCrashRecovery"),
                                   QVariantMap{{QStringLiteral("successful"), recent ? 0 : 1}});
        Clock::shared().sleep(crashRecoveryWait);
        if (recent) {
            m_exitedInCommandLineMode = true;
            ProcessInfo::exit(0);
            return true;
        }
        return false;
    }

    // A dump reports what it found (or did not find) in its output; the
    // process ends with status 0 in every case.
    int dumpStatus = 0;
    switch (mode) {
    case CommandLineMode::dumpPowerManagementAssertions:
        dumpStatus = m_hooks.dumpPowerManagementAssertions();
        break;
    case CommandLineMode::dumpApplicationWindows: {
        Clock::shared().sleep(windowDumpWait);
        std::optional<QString> query;
        if (arguments.size() >= 4 && !argument(3).startsWith(QLatin1Char('-'))) query = argument(3);
        dumpStatus = m_hooks.dumpApplicationWindows(argument(2), query);
        break;
    }
    case CommandLineMode::dumpApplicationIcon:
        dumpStatus = m_hooks.dumpApplicationIcon(argument(2));
        break;
    case CommandLineMode::none:
    case CommandLineMode::crashRecovery:
        break;
    }
    if (dumpStatus != 0) logger().info(QStringLiteral("The dump answered %1.").arg(dumpStatus));
    logger().notice(QString::fromLatin1(kDumpFinished));
    m_exitedInCommandLineMode = true;
    ProcessInfo::exit(0);
    return true;
}

void HVHelperAppDelegate::askToLaunchAtLoginIfNeeded()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (HVStartupManager::shouldStartAtLogin()) return;
    if (!MainAppPreferences::sharedInstance().onboardingHasCompleted()) return;
    if (defaults.boolForKey(dontAskToLaunchAtLoginKey).value_or(false)) return;

    Alert alert;
    alert.setAlertStyle(NSAlertStyleWarning);
    alert.setMessageText(L("Would you like to have the Halvik tracker app launch automatically at login?",
                           "Launch at Login Prompt: Question."));
    alert.setInformativeText(L("Halvik can only track your activities while the tracker app is running.",
                               "Launch at Login Prompt: Explanation."));
    alert.addButtonWithTitle(L("Launch at Login", "Launch at Login Prompt: Button that turns launch at login on."));
    alert.addButtonWithTitle(L("Don't start automatically", "Launch at Login Prompt: Button that declines."));
    alert.setShowsSuppressionButton(true);
    const ModalResponse response = alert.runModal();
    if (response == NSAlertFirstButtonReturn) HVStartupManager::setShouldStartAtLogin(true);
    if (alert.isSuppressionButtonChecked()) defaults.setBool(true, dontAskToLaunchAtLoginKey);
}

void HVHelperAppDelegate::askToEnableAccessibilityIfNeeded()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (HVHelper::accessibilityAvailable()) return;
    if (!MainAppPreferences::sharedInstance().onboardingHasCompleted()) return;
    if (defaults.boolForKey(dontNotifyAboutDisabledAccessibilityAPIKey).value_or(false)) return;

    Alert alert;
    alert.setAlertStyle(NSAlertStyleWarning);
    alert.setMessageText(L("To track your work, Halvik needs permission to use your Mac’s Accessibility features.",
                           "Accessibility Prompt: Why the permission is needed."));
    alert.setInformativeText(L("Would you like to launch System Settings so that you can enable \"Halvik Tracker\" in "
                               "the Accessibility list?",
                               "Accessibility Prompt: Question."));
    alert.addButtonWithTitle(L("Open System Settings", "Accessibility Prompt: Button that opens the settings."));
    alert.addButtonWithTitle(L("Continue Anyway", "Accessibility Prompt: Button that goes on without the permission."));
    alert.setShowsSuppressionButton(true);
    const ModalResponse response = alert.runModal();
    if (response == NSAlertFirstButtonReturn) {
        // The user agrees: what the desktop needs of ours is put in place
        // (the accessibility bus switched on, a window reporter installed).
        (void)AXIsProcessTrustedWithOptions(true);
        HVHelper::openAccessibilityPreferencePane();
    }
    if (alert.isSuppressionButtonChecked()) defaults.setBool(true, dontNotifyAboutDisabledAccessibilityAPIKey);
}

void HVHelperAppDelegate::scheduleDeferredJobs()
{
    double initialSyncDelay = UserDefaults::standard().doubleForKey(initialSyncDelayKey).value_or(0);
    if (initialSyncDelay == 0) initialSyncDelay = defaultInitialSyncDelay;
    const double syncDelay = initialSyncDelay + m_hooks.randomFraction();

    m_deferredJobs.push_back(DispatchQueue::global().asyncAfter(syncDelay, [] {
        if (auto wrapper = DatabaseWrapper::sharedInstance()) wrapper->syncManager().dispatchSyncRequestWithDelay(0.1);
    }));
    m_deferredJobs.push_back(DispatchQueue::global().asyncAfter(automaticBackupDelay, [] {
        if (auto wrapper = DatabaseWrapper::sharedInstance()) wrapper->createAutomaticBackup();
    }));
    std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
    m_deferredJobs.push_back(DispatchQueue::main().asyncAfter(accessibilitySuccessCheckDelay, [weak] {
        if (auto self = weak.lock()) self->checkForAccessibilitySuccess();
    }));
}

void HVHelperAppDelegate::checkForAccessibilitySuccess()
{
    HelperHelper::sharedInstance().checkForAccessibilitySuccessWithAccessibilityStatsProvider(accessibilityStatsProvider());
}

void HVHelperAppDelegate::applicationDidFinishLaunching(const Notification&)
{
    AppleEventManager::sharedAppleEventManager().setEventHandler(
        [](const AppleEvent& event, AERecord* reply) { URLHandler::handleGetURLWithEvent(event, reply); },
        kInternetEventClass, kAEGetURL);
}

// ---- Termination ----

ApplicationTerminateReply HVHelperAppDelegate::applicationShouldTerminate(NSApplication&)
{
    if (m_statusItem) {
        m_appearanceObservation.reset();
        StatusBar::systemStatusBar().removeStatusItem(m_statusItem.get());
        m_statusItem.reset();
    }
    std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
    if (!m_flushObserver) {
        m_flushObserver = NotificationCenter::defaultCenter().addObserver(
            ActivityWriter::flushAndSyncFinishedNotification, [weak](const Notification& notification) {
                if (auto self = weak.lock()) self->flushAndSyncFinished(notification);
            });
    }
    const auto armBound = [this, weak] {
        if (m_terminationTimeout) return;
        m_terminationTimeout = DispatchQueue::main().asyncAfter(terminationFlushTimeout, [weak] {
            if (auto self = weak.lock()) self->m_terminationTimeout.reset();
            NSApp().replyToApplicationShouldTerminate(true);
        });
    };
    // Entered again while the flush asked for by an earlier entry is still
    // under way (an update relaunch prepares first, then asks to terminate):
    // that flush, or the bound, ends the process. Answering "now" here would
    // cut the flush short.
    if (m_shutdownFlushPending) {
        armBound();
        return NSTerminateLater;
    }
    if (InfoLogger::sharedInstance().prepareForShutdown()) {
        m_shutdownFlushPending = true;
        armBound();
        return NSTerminateLater;
    }
    return NSTerminateNow;
}

void HVHelperAppDelegate::flushAndSyncFinished(const Notification&)
{
    m_shutdownFlushPending = false;
    if (m_terminationTimeout) {
        m_terminationTimeout->cancel();
        m_terminationTimeout.reset();
    }
    NSApp().replyToApplicationShouldTerminate(true);
}

void HVHelperAppDelegate::applicationWillTerminate(const Notification&) { DatabaseWrapper::setSharedInstance(nullptr); }

// ---- InfoLoggerExtractor ----

QSet<QString> HVHelperAppDelegate::noAccessibilityApplicationBundleIdentifiers()
{
    return HVInfoExtractor::noAccessibilityApplicationBundleIdentifiers();
}

std::shared_ptr<HVActivity> HVHelperAppDelegate::getCurrentActivity() { return HVInfoExtractor::currentActivity(); }

void HVHelperAppDelegate::callInfoExtractorFor(const std::shared_ptr<HVActivity>& activity)
{
    if (activity) HVInfoExtractor::callInfoExtractorForActivity(*activity);
}

const InfoLoggerAccessibilityStatsProvider* HVHelperAppDelegate::accessibilityStatsProvider()
{
    return &HVInfoExtractorStatsProvider::sharedInstance();
}
