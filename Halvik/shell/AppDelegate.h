#pragma once

// The main application's delegate: prepares the preference domains and
// shared services, chooses the first window at launch (the initial
// onboarding, a what's-new or later-launch screen, or the main window),
// registers and starts the helper, counts launches, schedules the notices
// check and the resumed integration set-up, takes "halvik2" URLs as 'GURL'
// events (held until launching has finished), imports opened backups, owns
// the preferences window and the sign-in form, and governs termination.
//
// At most one of the two kinds of window is in front by this object's
// doing: presenting an onboarding window closes and drops the main window;
// ending it opens a new main window. Main thread only.

#include "HalvikUI/OnboardingWindowControllerV2.h"
#include "HalvikLegacy/HVHelper.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Menu.h"
#include "applevents/AppleEventManager.h"
#include "foundation/Scheduler.h"
#include "preferences/PreferencesPanes.h"
#include "shell/ShellAccess.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DatabaseWrapper;
class IntegrationDescriptor;

// What the preferences module hands the delegate on first use: the window
// controller, its shell access, and the panes in toolbar order.
struct PreferencesWindowParts {
    std::shared_ptr<WindowController> controller;
    PreferencesWindowShellAccess* access = nullptr;
    std::vector<std::shared_ptr<ViewController>> panes;
};

class AppDelegate : public NSApplicationDelegate,
                    public OnboardingWindowControllerV2Delegate,
                    public SyncPreferencesControllerDelegate,
                    public MenuItemValidation {
public:
    AppDelegate();
    ~AppDelegate() override;

    // The application's delegate when it is an AppDelegate.
    static AppDelegate* shared();

    // ---- Fields ----
    const std::shared_ptr<WindowController>& mainWindowController() const { return m_mainWindowController; }
    // The main window's shell access (null without a main window).
    MainWindowShellAccess* mainWindowShellAccess() const;
    bool isTerminating() const { return m_isTerminating; }
    bool didFinishLaunching() const { return m_didFinishLaunching; }
    const std::shared_ptr<WindowController>& onboardingController() const { return m_onboardingController; }

    // ---- Application-delegate methods ----
    void awakeFromNib() override;
    void applicationWillFinishLaunching(const Notification& notification) override;
    void handleGetURLWithEvent(const AppleEvent& event, AERecord* reply);
    void applicationDidFinishLaunching(const Notification& notification) override;
    ApplicationTerminateReply applicationShouldTerminate(NSApplication& sender) override;
    void applicationWillTerminate(const Notification& notification) override;
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override { return true; }
    bool applicationSupportsSecureRestorableState(NSApplication&) override { return true; }
    void applicationOpenFiles(NSApplication& sender, const QStringList& paths) override;

    // ---- Windows ----
    void showOnboardingWindow(const QString& invocationPoint, bool showsCloseButton,
                              std::optional<std::vector<std::shared_ptr<ViewController>>> viewControllers);
    void presentOnboardingWindowController(std::shared_ptr<WindowController> controller);
    // The single place that creates the main window.
    void openMainWindow();
    void onboardingWindowControllerDidFinish(bool completed, const QVariantMap& attributes) override;

    // Running helpers that count (a bundle whose short version does not
    // begin with "1.").
    static std::vector<HVHelper::RunningApplication> runningNonV1Helpers();

    // ---- Preferences and sign-in ----
    // Built once, on first use: the eight panes in toolbar order in a
    // PreferencesWindowControllerWithUndo; without a database the Rule
    // Order, Exclusions and Account panes are left out. Tests may install
    // another builder.
    using PreferencesWindowBuilder = std::function<PreferencesWindowParts(AppDelegate& delegate, bool hasDatabase)>;
    static void setPreferencesWindowBuilder(PreferencesWindowBuilder builder);
    PreferencesWindowShellAccess* preferencesController();
    const std::vector<std::shared_ptr<ViewController>>& preferencesControllerPanes();
    void showPreferences();
    void showSyncLoginForm(const QString& analyticsContext) override;
    void resumePendingIntegrationSetup();

    // ---- Menu actions (registered as "startHelper:", "checkForUpdates:",
    // "openWebsite:", "showHelp:", "contactSupport:", "showOnboarding:",
    // "showQuickStartGuide:", "showNewsletterSignupForm:", "showWebAppHelp:",
    // "showWebAPIHelp:", "showZapierHelp:", "showAboutPanel:",
    // "showPreferences:", "showSyncLoginForm:") ----
    bool validateMenuItem(MenuItem& item) override;
    void createSupportRequest();
    // Opens the text as a URL; nothing when it is none.
    void openURL(const QString& text);
    void showAboutPanel();

    // ---- Backup import ----
    void importBackups(const QStringList& paths);
    bool isImporting() const { return m_importing; }
    // The confirmation of a successful import.
    static std::shared_ptr<Alert> makeDataImportedAlert();

    // How long the launch waits for old helpers to exit before it starts
    // the new one anyway.
    static constexpr double helperExitWaitSeconds = 5.0;
    static constexpr double helperExitPollSeconds = 0.25;

private:
    void registerMenuActions();
    void chooseFirstWindow(qint64 previousRunCount);
    void startHelperWhenOldOnesExited(std::vector<HVHelper::RunningApplication> terminated, double waited);
    void createSampleCategoriesIfNeeded();
    void checkForNotices(const QString& bundleIdentifier);
    std::function<void()> closeAction();
    void ensurePreferences();
    void runImport(const QString& path);

    std::shared_ptr<WindowController> m_mainWindowController;
    std::unique_ptr<MainWindowShellAccess> m_mainWindowAdapter;
    bool m_isTerminating = false;
    bool m_didFinishLaunching = false;
    std::vector<std::function<void()>> m_workAfterFinishLaunching;
    std::shared_ptr<WindowController> m_onboardingController;
    std::optional<PreferencesWindowParts> m_preferences;
    std::unique_ptr<PreferencesWindowShellAccess> m_preferencesAdapter;

    bool m_importing = false;
    std::deque<QString> m_pendingImports;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
