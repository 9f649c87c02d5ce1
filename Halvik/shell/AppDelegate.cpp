#include "shell/AppDelegate.h"

#include "kits/DateErrorLogger.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikIntegrations/ResumableIntegrationSetup.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferencesHolder.h"
#include "HalvikLegacy/RemoteNotices.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/SampleCategories.h"
#include "HalvikUI/SupportRequests.h"
#include "HalvikUI/UpdateHandler.h"
#include "appkit/Alert.h"
#include "appkit/ProgressSheet.h"
#include "appkit/Screen.h"
#include "appkit/Storyboard.h"
#include "applevents/AppleEventManager.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessInfo.h"
#include "appkit/Workspace.h"
#include "foundation/UserDefaults.h"
#include "main-window/MainWindowController.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"
#include "shell/AboutWindow.h"
#include "shell/Credits.h"
#include "shell/MakersSite.h"
#include "shell/ShellAdapters.h"
#include "shell/URLCommands.h"

#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cmath>
#include <mutex>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("AppDelegate"));
    return log;
}

const QString searchForExistingSampleEntitiesKey = QStringLiteral("AppDelegate.searchForExistingSampleEntities");

struct DelegateState {
    std::mutex mutex;
    AppDelegate::PreferencesWindowBuilder preferencesBuilder;
    std::once_flag moveToApplicationsLogged;
};

DelegateState& delegateState()
{
    static DelegateState s;
    return s;
}

void copyPreferencesToFallbackDomain(const QString& domainName)
{
    UserDefaults& defaults = UserDefaults::standard();
    const auto domain = defaults.persistentDomainForName(domainName);
    if (!domain) return;
    defaults.setPersistentDomain(*domain, domainName + PreferencesHolder::fallbackDomainSuffix());
}

// The platform's move-to-Applications prompt has no counterpart here.
void moveToApplicationsFolderIfNecessary()
{
    std::call_once(delegateState().moveToApplicationsLogged, [] {
        logger().info(QStringLiteral("The move-to-Applications prompt does not apply on this system"));
    });
}

void logCritical(const QString& name, const QVariantMap& attributes = {})
{
    AnalyticsWrapper::logEvent(name, attributes, AnalyticsWrapper::SamplingFrequency::always,
                               AnalyticsWrapper::Flags::critical);
}

void logAlways(const QString& name, const QVariantMap& attributes = {})
{
    AnalyticsWrapper::logEvent(name, attributes, AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
}

bool sameProcess(const HVHelper::RunningApplication& a, const HVHelper::RunningApplication& b)
{
    return a.processIdentifier == b.processIdentifier && a.startTime == b.startTime;
}

}  // namespace

QString NewsletterOnboardingController::quickStartGuideURL()
{
    return MakersSite::url(QStringLiteral("/quickStartGuide")).toString();
}

AppDelegate::AppDelegate()
{
    registerMenuActions();
}

AppDelegate::~AppDelegate()
{
    *m_alive = false;
}

AppDelegate* AppDelegate::shared()
{
    return dynamic_cast<AppDelegate*>(NSApp().delegate());
}

MainWindowShellAccess* AppDelegate::mainWindowShellAccess() const
{
    if (auto* access = dynamic_cast<MainWindowShellAccess*>(m_mainWindowController.get())) return access;
    return m_mainWindowAdapter.get();
}

// ---- Launch ----

void AppDelegate::awakeFromNib()
{
    for (const QString& domain : {MainAppPreferences::defaultsDomainName(), HelperPreferences::defaultsDomainName()})
        DispatchQueue::global(QualityOfService::Utility).async([domain] { copyPreferencesToFallbackDomain(domain); });
    (void)MainAppPreferences::sharedInstance();
    (void)HelperPreferences::sharedInstance();
    HelperHelper::activateLogging();
    DateErrorLogger::setLogger([](const QString& context, const QDateTime& date) {
        AnalyticsDateErrorLogger::sharedInstance().logDateError(context, date);
    });
    installCurrentSelectionProvider();
    std::weak_ptr<bool> alive = m_alive;
    AboutWindowController::setContactSupportHandler([this, alive] {
        if (alive.lock()) createSupportRequest();
    });
}

void AppDelegate::applicationWillFinishLaunching(const Notification&)
{
    // No window tabbing and no Touch Bar on this system.
    NSApp().setAutomaticCustomizeTouchBarMenuItemEnabled(true);
    moveToApplicationsFolderIfNecessary();
    AnalyticsWrapper::logEvent(QStringLiteral("Marlune.Interaction.launch"));
    std::weak_ptr<bool> alive = m_alive;
    AppleEventManager::sharedAppleEventManager().setEventHandler(
        [this, alive](const AppleEvent& event, AERecord* reply) {
            if (alive.lock()) handleGetURLWithEvent(event, reply);
        },
        kInternetEventClass, kAEGetURL);
}

void AppDelegate::handleGetURLWithEvent(const AppleEvent& event, AERecord*)
{
    const auto parameter = event.directParameter();
    if (!parameter) return;
    const auto text = parameter->text();
    if (!text) return;
    const QString url = *text;
    auto handle = [url] {
        (void)DatabaseWrapper::sharedInstance();
        GetURLCommand::handleGetURL(url);
    };
    if (m_didFinishLaunching)
        handle();
    else
        m_workAfterFinishLaunching.push_back(std::move(handle));
}

void AppDelegate::applicationDidFinishLaunching(const Notification&)
{
    const HVHelper::Control helper = HVHelper::control();
    // 1. The helper's registration.
    helper.registerHelper();

    // 2. Sample data (a failure is logged and dropped inside).
    if (const auto wrapper = DatabaseWrapper::sharedInstance()) generateAllSampleDataIfNeeded(*wrapper);

    // 3. The helper: after a login-item migration the running ones make
    // room for the new one, which starts once they have exited.
    const bool migrated = helper.migrateInvalidHelperLoginItems();
    std::vector<HVHelper::RunningApplication> running = runningNonV1Helpers();
    if (migrated) {
        for (const auto& application : running) helper.terminate(application);
        startHelperWhenOldOnesExited(std::move(running), 0);
    } else if (running.empty()) {
        helper.startHelper();
    }

    // 4.–5. The first window.
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const qint64 previousRunCount = preferences.runCount();
    chooseFirstWindow(previousRunCount);

    // 6. The resumed integration set-up.
    std::weak_ptr<bool> alive = m_alive;
    DispatchQueue::main().asyncAfter(0.5, [this, alive] {
        if (alive.lock()) resumePendingIntegrationSetup();
    });

    // 7.–10.
    WhatsNewScreenHandler::sharedInstance().updateLastLaunchedVersionNumbers();
    preferences.setRunCount(previousRunCount + 1);
    if (previousRunCount == 0) AnalyticsWrapper::logEvent(QStringLiteral("AppDelegate.FirstLaunch"));
    const QDateTime now = Clock::shared().nowDateTime();
    if (!preferences.firstLaunchAt()) preferences.setFirstLaunchAt(now);
    if (!preferences.firstLaunchAtDirect()) preferences.setFirstLaunchAtDirect(now);

    // 11. The notices check.
    if (preferences.remoteNoticesEnabled())
        if (const auto identifier = Bundle::main().bundleIdentifier()) {
            const QString bundleIdentifier = *identifier;
            DispatchQueue::global(QualityOfService::Default).asyncAfter(5.0, [this, alive, bundleIdentifier] {
                DispatchQueue::main().async([this, alive, bundleIdentifier] {
                    if (alive.lock()) checkForNotices(bundleIdentifier);
                });
            });
        }

    // 12. What arrived while launching.
    m_didFinishLaunching = true;
    auto work = std::move(m_workAfterFinishLaunching);
    m_workAfterFinishLaunching.clear();
    for (auto& job : work) job();
}

void AppDelegate::startHelperWhenOldOnesExited(std::vector<HVHelper::RunningApplication> terminated, double waited)
{
    const auto still = runningNonV1Helpers();
    bool anyLeft = false;
    for (const auto& old : terminated)
        for (const auto& now : still)
            if (sameProcess(old, now)) anyLeft = true;
    if (!anyLeft) {
        HVHelper::control().startHelper();
        return;
    }
    if (waited >= helperExitWaitSeconds) {
        logger().error(QStringLiteral("Earlier helpers still run after %1 s; starting the helper anyway").arg(helperExitWaitSeconds));
        HVHelper::control().startHelper();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    DispatchQueue::main().asyncAfter(helperExitPollSeconds, [this, alive, terminated = std::move(terminated), waited] {
        if (alive.lock()) startHelperWhenOldOnesExited(terminated, waited + helperExitPollSeconds);
    });
}

std::vector<HVHelper::RunningApplication> AppDelegate::runningNonV1Helpers()
{
    std::vector<HVHelper::RunningApplication> counted;
    for (const auto& application : HVHelper::control().runningHelpers()) {
        if (!application.bundleURL || !application.shortVersion) continue;
        if (application.shortVersion->startsWith(QLatin1String("1."))) continue;
        counted.push_back(application);
    }
    return counted;
}

void AppDelegate::chooseFirstWindow(qint64 previousRunCount)
{
    if (!MainAppPreferences::sharedInstance().onboardingHasCompleted()) {
        logCritical(QStringLiteral("AppDelegate.onboardingStarted"));
        showOnboardingWindow(QStringLiteral("initialOnboarding"), false, std::nullopt);
        return;
    }
    if (const auto whatsNew = WhatsNewScreenHandler::sharedInstance().whatsNewController()) {
        const QString invocationPoint = QStringLiteral("whatsNewScreenHandler_WhatsNewController");
        logAlways(QStringLiteral("AppDelegate_showWhatsNewController"),
                  {{QStringLiteral("controller"), whatsNew->description()}, {QStringLiteral("invocationPoint"), invocationPoint}});
        if (const auto* window = std::get_if<std::shared_ptr<ClosableWindowController>>(&whatsNew->content)) {
            (*window)->closeAction = closeAction();
            presentOnboardingWindowController(*window);
        } else {
            showOnboardingWindow(invocationPoint, true, std::get<WhatsNewController::Pages>(whatsNew->content));
        }
        return;
    }
    const bool pending = ResumableIntegrationSetup::hasPendingResumableIntegration();
    if (previousRunCount == 2 && !pending)
        if (auto page = ScreenTimeOnboardingController::make(false)) {
            const QString invocationPoint = QStringLiteral("laterLaunch_screenTimeOnboardingController");
            logAlways(QStringLiteral("AppDelegate_showWhatsNewController"),
                      {{QStringLiteral("controller"), WhatsNewController::pages({page}).description()},
                       {QStringLiteral("invocationPoint"), invocationPoint}});
            showOnboardingWindow(invocationPoint, true, std::vector<std::shared_ptr<ViewController>>{page});
            return;
        }
    if (previousRunCount == 1 && !pending)
        if (auto window = AIOnboardingWindowController::make()) {
            logAlways(QStringLiteral("AppDelegate_showWhatsNewController"),
                      {{QStringLiteral("controller"), WhatsNewController::windowController(window).description()},
                       {QStringLiteral("invocationPoint"), QStringLiteral("laterLaunch_AIOnboardingWindowController")}});
            window->closeAction = closeAction();
            presentOnboardingWindowController(window);
            return;
        }
    openMainWindow();
}

// ---- Windows ----

void AppDelegate::showOnboardingWindow(const QString& invocationPoint, bool showsCloseButton,
                                       std::optional<std::vector<std::shared_ptr<ViewController>>> viewControllers)
{
    auto controller = std::make_shared<OnboardingWindowControllerV2>(invocationPoint);
    if (viewControllers) controller->setViewControllers(std::move(*viewControllers));
    controller->setDelegate(this);
    presentOnboardingWindowController(controller);
    if (!showsCloseButton) controller->window()->setCloseButtonHidden(true);
}

void AppDelegate::presentOnboardingWindowController(std::shared_ptr<WindowController> controller)
{
    if (m_mainWindowController) {
        auto main = std::move(m_mainWindowController);
        m_mainWindowController.reset();
        auto adapter = std::move(m_mainWindowAdapter);
        main->close();
    }
    controller->showWindow(nullptr);
    m_onboardingController = controller;
    Window* window = controller->window();
    if (!window) return;
    const auto screen = window->screen();
    QWidget* content = window->centralWidget();
    if (!screen || !content) return;
    content->adjustSize();
    if (QLayout* layout = content->layout()) layout->activate();
    const double w = content->width();
    const double h = content->height();
    const QRectF visible = screen->visibleFrame();
    window->setFrameTopLeftPoint(QPointF(std::floor(visible.x() + (visible.width() - w) / 2),
                                         std::floor(visible.y() + (visible.height() + h) / 2)));
}

std::function<void()> AppDelegate::closeAction()
{
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive] {
        if (!alive.lock()) return;
        // The closing window may be the last reference to its controller.
        auto closing = m_onboardingController;
        openMainWindow();
        m_onboardingController.reset();
    };
}

void AppDelegate::onboardingWindowControllerDidFinish(bool completed, const QVariantMap& attributes)
{
    auto closing = m_onboardingController;  // alive until this returns
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    if (!preferences.onboardingHasCompleted()) {
        logCritical(QStringLiteral("AppDelegate.initialOnboardingClosed"), attributes);
        if (completed) {
            logCritical(QStringLiteral("AppDelegate.initialOnboardingCompleted"), attributes);
            preferences.setOnboardingHasCompleted(true);
        } else {
            logCritical(QStringLiteral("AppDelegate.initialOnboardingAbandoned"), attributes);
            if (m_isTerminating) {
                openMainWindow();
                m_onboardingController.reset();
                return;
            }
        }
        HalvikAnalyticsAdapter::sharedInstance().tryUploadingEvents();
    }
    openMainWindow();
    m_onboardingController.reset();
}

void AppDelegate::openMainWindow()
{
    if (m_mainWindowController || m_isTerminating) return;
    createSampleCategoriesIfNeeded();
    NotificationCenter::defaultCenter().post(DatabaseWrapper::FlushRequestedNotification);
    (void)UpdateHandler::sharedInstance();
    auto controller = Storyboard::named(MainWindowController::storyboardName())
                          .instantiateController<WindowController>(MainWindowController::storyboardIdentifier());
    if (auto* main = dynamic_cast<MainWindowController*>(controller.get()))
        m_mainWindowAdapter = std::make_unique<MainWindowShellAdapter>(*main);
    else if (!dynamic_cast<MainWindowShellAccess*>(controller.get()))
        controller.reset();  // not a main window controller: no window
    m_mainWindowController = std::move(controller);
    if (m_mainWindowController) m_mainWindowController->showWindow(nullptr);
}

void AppDelegate::createSampleCategoriesIfNeeded()
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return;  // start-up already said the database could not be opened
    PotentiallyMutableDatabase& db = *wrapper->db();
    auto skipSearch = [] { return MainAppPreferences::sharedInstance().getBool(searchForExistingSampleEntitiesKey).value_or(false); };

    if (!SampleCategories::sampleProjectsCreated() && !skipSearch())
        if (const auto holder = db.combinedProjectsHolder().value())
            for (const auto& [id, wrapperPointer] : holder->projectWrappersByID)
                if (wrapperPointer && wrapperPointer->backingEntity && wrapperPointer->backingEntity->isSample) {
                    SampleCategories::setSampleProjectsCreated(true);
                    break;
                }
    if (!SampleCategories::sampleProjectsCreated()) {
        if (db.mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [](DatabaseMutator& mutator) {
                mutator.disableUndo();
                SampleCategories::createSampleProjects(mutator);
            }))
            SampleCategories::setSampleProjectsCreated(true);
    }

    if (!SampleCategories::sampleFiltersCreated() && !skipSearch())
        if (const auto holder = db.filtersHolder().value())
            for (const auto& [id, filter] : holder->filterWrappersByID)
                if (filter && filter->backingEntity && filter->backingEntity->isSample) {
                    SampleCategories::setSampleFiltersCreated(true);
                    break;
                }
    if (!SampleCategories::sampleFiltersCreated()) {
        if (db.mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [](DatabaseMutator& mutator) {
                mutator.disableUndo();
                SampleCategories::createSampleFilters(mutator);
            }))
            SampleCategories::setSampleFiltersCreated(true);
    }
}

void AppDelegate::checkForNotices(const QString& bundleIdentifier)
{
    RemoteNotices& notices = RemoteNotices::sharedInstance();
    notices.setNoticesListURL(MakersSite::url(QStringLiteral("/notifications/") + bundleIdentifier + QStringLiteral(".plist")));
    notices.setShowsOnFirstLaunch(true);
    notices.check();
}

// ---- Termination ----

ApplicationTerminateReply AppDelegate::applicationShouldTerminate(NSApplication&)
{
    if (MainAppPreferences::sharedInstance().onboardingHasCompleted()) return NSTerminateNow;
    m_isTerminating = true;
    logCritical(QStringLiteral("AppDelegate.terminatingDuringOnboarding"));
    if (auto onboarding = m_onboardingController) onboarding->close();
    HalvikAnalyticsAdapter::sharedInstance().tryUploadingEvents();
    DispatchQueue::main().asyncAfter(2.0, [] { NSApp().replyToApplicationShouldTerminate(true); });
    return NSTerminateLater;
}

void AppDelegate::applicationWillTerminate(const Notification&)
{
    m_isTerminating = true;
    NotificationCenter::defaultCenter().post(DatabaseWrapper::FlushRequestedNotification);
}

// ---- Preferences and sign-in ----

void AppDelegate::setPreferencesWindowBuilder(PreferencesWindowBuilder builder)
{
    std::lock_guard lock(delegateState().mutex);
    delegateState().preferencesBuilder = std::move(builder);
}

void AppDelegate::ensurePreferences()
{
    if (m_preferences) return;
    PreferencesWindowBuilder builder;
    {
        std::lock_guard lock(delegateState().mutex);
        builder = delegateState().preferencesBuilder;
    }
    const auto wrapper = DatabaseWrapper::sharedInstance();
    const bool hasDatabase = wrapper && wrapper->db();
    if (builder) {
        m_preferences = builder(*this, hasDatabase);
        return;
    }
    std::vector<std::shared_ptr<ViewController>> panes;
    for (auto& pane : makePreferencesPanes(this)) {
        // Without a database the panes that need it are left out.
        const bool needsDatabase = dynamic_cast<ProjectRuleOrderViewController*>(pane.get())
                                   || dynamic_cast<ExclusionsPreferencesViewController*>(pane.get())
                                   || dynamic_cast<SyncPreferencesController*>(pane.get());
        if (hasDatabase || !needsDatabase) panes.push_back(std::move(pane));
    }
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured(panes);
    m_preferencesAdapter = std::make_unique<PreferencesWindowShellAdapter>(*controller);
    m_preferences = PreferencesWindowParts{controller, m_preferencesAdapter.get(), std::move(panes)};
}

PreferencesWindowShellAccess* AppDelegate::preferencesController()
{
    ensurePreferences();
    return m_preferences ? m_preferences->access : nullptr;
}

const std::vector<std::shared_ptr<ViewController>>& AppDelegate::preferencesControllerPanes()
{
    static const std::vector<std::shared_ptr<ViewController>> none;
    ensurePreferences();
    return m_preferences ? m_preferences->panes : none;
}

void AppDelegate::showPreferences()
{
    if (PreferencesWindowShellAccess* preferences = preferencesController()) preferences->showWindowAndCenter();
}

void AppDelegate::showSyncLoginForm(const QString& analyticsContext)
{
    if (m_onboardingController) return;
    const auto wrapper = DatabaseWrapper::sharedInstance();
    SyncCoordinator* coordinator = wrapper ? &wrapper->syncManager().syncCoordinator() : nullptr;
    auto page = std::make_shared<SyncLoginController>(coordinator, analyticsContext, std::nullopt);
    showOnboardingWindow(analyticsContext, true, std::vector<std::shared_ptr<ViewController>>{page});
}

void AppDelegate::resumePendingIntegrationSetup()
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return;
    PotentiallyMutableDatabase& db = *wrapper->db();
    const auto effect = db.fetchOrPresentErrorAndReturnNil(QStringLiteral(__FILE__), __LINE__,
                                                           [&db] { return ResumableIntegrationSetup::process(db); });
    if (!effect) return;
    ViewController* pane = GetURLCommand::showPreferencePane(GetURLCommand::paneIdentifier(QStringLiteral("integrations")));
    if (!pane) return;
    if (PreferencesWindowShellAccess* preferences = preferencesController())
        preferences->selectOrAddIntegration(*pane, effect->integration);
}

// ---- Backup import ----

std::shared_ptr<Alert> AppDelegate::makeDataImportedAlert()
{
    auto alert = std::make_shared<Alert>();
    alert->setAlertStyle(AlertStyle::informational);
    alert->setMessageText(Localization::localizedString(
        "Data Imported", "Data Import: Title of the alert shown when a Zovoraz backup import has succeeded."));
    alert->setInformativeText(Localization::localizedString(
        "Your Zovoraz backup has been imported successfully.", "Data Import: Message shown when a Zovoraz backup import has succeeded."));
    return alert;
}

void AppDelegate::applicationOpenFiles(NSApplication&, const QStringList& paths)
{
    importBackups(paths);
}

void AppDelegate::importBackups(const QStringList& paths)
{
    QString package;
    for (const QString& path : paths)
        if (path.endsWith(QLatin1String(".halviksbackup"), Qt::CaseSensitive)) {
            package = path;
            break;
        }
    if (package.isEmpty()) return;
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) {
        // Start-up already said the database could not be opened.
        logAlways(QStringLiteral("AppDelegate.ZovorazImporter.importFromPackage"), {{QStringLiteral("success"), QVariant()}});
        return;
    }
    if (m_importing) {
        m_pendingImports.push_back(package);
        return;
    }
    runImport(package);
}

void AppDelegate::runImport(const QString& path)
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return;
    m_importing = true;
    Window* window = nullptr;
    if (m_mainWindowController) window = m_mainWindowController->windowIfLoaded();
    auto sheet = ProgressSheet::begin(
        {Localization::localizedString("Importing Data", "Data Import: Title of the progress sheet of a backup import."),
         Localization::localizedFormat("Importing %1…", "Data Import: Message of the progress sheet; %1 is the backup's file name.",
                                       QFileInfo(path).fileName()),
         false, {}, ProgressSheet::defaultShowDelay},
        window);
    std::shared_ptr<PotentiallyMutableDatabase> db = wrapper->db();
    std::weak_ptr<bool> alive = m_alive;
    db->queue().async([this, alive, db, path, sheet] {
        const bool succeeded = db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [&path](DatabaseMutator& mutator) {
            ZovorazImporter::importFromPackage(mutator, path);
        });
        DispatchQueue::main().async([this, alive, succeeded, sheet] {
            sheet->end();
            if (!alive.lock()) return;
            if (succeeded) makeDataImportedAlert()->runModal();
            logAlways(QStringLiteral("AppDelegate.ZovorazImporter.importFromPackage"), {{QStringLiteral("success"), succeeded}});
            m_importing = false;
            if (!m_pendingImports.empty()) {
                const QString next = m_pendingImports.front();
                m_pendingImports.pop_front();
                runImport(next);
            }
        });
    });
}

// ---- Menu actions ----

void AppDelegate::registerMenuActions()
{
    auto action = [this](const char* name, std::function<void()> body) {
        registerAction(Selector(name), [body = std::move(body)](QObject*) { body(); });
    };
    action("startHelper:", [] { HVHelper::control().startHelper(); });
    action("checkForUpdates:", [] {
        if (SoftwareUpdater* updater = UpdateHandler::sharedInstance().updater()) updater->checkForUpdates();
    });
    action("openWebsite:", [] {
        Workspace::sharedWorkspace().openURL(
            MakersSite::url(QStringLiteral("/"), QStringLiteral("utm_source=app&utm_campaign=openWebsite&utm_medium=link")));
    });
    action("showHelp:", [this] {
        openURL(MakersSite::url(QStringLiteral("/help"), QStringLiteral("utm_source=app&utm_campaign=showHelp&utm_medium=link")).toString());
    });
    action("contactSupport:", [this] { createSupportRequest(); });
    action("showOnboarding:", [this] {
        if (!m_onboardingController) showOnboardingWindow(QStringLiteral("showOnboardingAction"), true, std::nullopt);
    });
    action("showQuickStartGuide:", [this] { openURL(NewsletterOnboardingController::quickStartGuideURL()); });
    action("showNewsletterSignupForm:", [this] {
        if (m_onboardingController) return;
        showOnboardingWindow(QStringLiteral("showNewsletterSignupFormAction"), true,
                             std::vector<std::shared_ptr<ViewController>>{std::make_shared<NewsletterOnboardingController>()});
    });
    action("showWebAppHelp:", [this] { openURL(MakersSite::url(QStringLiteral("/appHelp/webApp")).toString()); });
    action("showWebAPIHelp:", [this] { openURL(MakersSite::url(QStringLiteral("/appHelp/webAPI")).toString()); });
    action("showZapierHelp:", [this] { openURL(MakersSite::url(QStringLiteral("/appHelp/zapier")).toString()); });
    action("showAboutPanel:", [this] { showAboutPanel(); });
    action("showPreferences:", [this] { showPreferences(); });
    action("showSyncLoginForm:", [this] { showSyncLoginForm(QStringLiteral("showSyncLoginFormAction")); });
}

bool AppDelegate::validateMenuItem(MenuItem& item)
{
    const Selector action = item.action();
    if (action == Selector("startHelper:")) return runningNonV1Helpers().empty();
    if (action == Selector("checkForUpdates:")) {
        UpdateHandler& updates = UpdateHandler::sharedInstance();
        item.setHidden(updates.userDriver() == nullptr);
        return updates.updater() && updates.updater()->canCheckForUpdates();
    }
    if (action == Selector("showOnboarding:") || action == Selector("showNewsletterSignupForm:")) return !m_onboardingController;
    if (action == Selector("showWebAppHelp:") || action == Selector("showWebAPIHelp:") || action == Selector("showZapierHelp:")) {
        item.setHidden(false);
        return true;
    }
    return true;
}

void AppDelegate::createSupportRequest()
{
    if (!MainAppPreferences::sharedInstance().getBool(QStringLiteral("AppDelegate.doNotCheckForUpdatesWhenContactingSupport")).value_or(false))
        if (SoftwareUpdater* updater = UpdateHandler::sharedInstance().updater()) updater->checkForUpdatesInBackground();
    AnalyticsWrapper::logEvent(QStringLiteral("AppDelegate.createSupportRequest"));
    SupportRequests::sharedInstance().createRequest(QString(), std::nullopt, {}, std::nullopt);
}

void AppDelegate::openURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;
    Workspace::sharedWorkspace().openURL(url);
}

void AppDelegate::showAboutPanel()
{
    if (ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) {
        AboutWindowController::sharedInstance().show();
        return;
    }
    // The older systems' panel: the credits under the application's name.
    const auto credits = acknowledgementsHTML();
    if (!credits) return;
    auto* panel = new Window();
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setTitle(Localization::localizedString("About Halvik", "About Panel: Title of the panel."));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Halvik"), content);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* browser = new QTextBrowser(content);
    browser->setOpenLinks(false);
    browser->setHtml(*credits);
    column->addWidget(browser, 1);
    panel->setContentView(content);
    panel->resize(420, 520);
    panel->makeKeyAndOrderFront(nullptr);
}
