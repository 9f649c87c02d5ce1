#pragma once

// Running applications and the workspace (NSRunningApplication, NSWorkspace),
// as the installed desktop provider (simulator/Desktop.h) reports them.
//
// Other applications come from the provider. The product's own bundles
// ("info.kestrova.Halvik2", "info.kestrova.HalvikHelper",
// "info.kestrova.HalvikHelper.InfoExtractorService") are always found in the
// build or install tree, and opening one of them starts its real executable
// through the launcher (replaceable for tests).

#include <QIcon>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

class NotificationCenter;

// How an application presents itself.
enum class ApplicationActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// One running (or formerly running) application. Every member reads the
// provider's current facts about the process; once the process has gone,
// the last facts seen stay readable and `isTerminated` is true.
class RunningApplication : public std::enable_shared_from_this<RunningApplication> {
public:
    // Use `runningApplicationWithProcessIdentifier` or the workspace.
    explicit RunningApplication(pid_t pid);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    // The application with that process identifier, when the provider knows
    // one running now.
    static std::shared_ptr<RunningApplication> runningApplicationWithProcessIdentifier(pid_t pid);
    // The running applications with that bundle identifier, in launch order.
    static QList<std::shared_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier);
    // The application of this process (its pid, our own bundle).
    static std::shared_ptr<RunningApplication> currentApplication();

    pid_t processIdentifier() const { return m_pid; }
    std::optional<QString> bundleIdentifier() const;
    std::optional<QString> localizedName() const;
    std::optional<QUrl> bundleURL() const;
    std::optional<QUrl> executableURL() const;
    // Path of the application's icon file, when it has one.
    std::optional<QString> iconPath() const;
    ApplicationActivationPolicy activationPolicy() const;
    bool isActive() const;
    bool isHidden() const;
    bool isTerminated() const;
    bool isFinishedLaunching() const;

    // Makes the application frontmost; answers whether it could.
    bool activate();
    bool activateWithOptions(unsigned options) { return activate(); }
    bool hide();
    bool unhide();
    // Asks the application to quit (through the provider); answers whether
    // the request was delivered.
    bool terminate();
    bool forceTerminate();

    // "<RunningApplication: 0x…> {bundleIdentifier = …, processIdentifier =
    // …, localizedName = …}", read from the live values at this moment
    // ("(nil)" for a missing one).
    QString description() const;

    friend bool operator==(const RunningApplication& a, const RunningApplication& b) { return a.m_pid == b.m_pid; }

private:
    struct State;
    struct Snapshot;
    Snapshot snapshot() const;

    pid_t m_pid;
    std::unique_ptr<State> d;  // the last facts seen, under a lock
};

// Options for opening an application.
struct WorkspaceOpenConfiguration {
    bool activates = true;
    bool createsNewApplicationInstance = false;
    QStringList arguments;
    bool hides = false;
};

// Workspace notifications (posted on `Workspace::notificationCenter()`); the
// user info carries NSWorkspaceApplicationKey with the pid (qint64) of the
// application concerned.
inline constexpr QLatin1String NSWorkspaceDidActivateApplicationNotification{"NSWorkspaceDidActivateApplicationNotification"};
inline constexpr QLatin1String NSWorkspaceDidDeactivateApplicationNotification{"NSWorkspaceDidDeactivateApplicationNotification"};
inline constexpr QLatin1String NSWorkspaceDidLaunchApplicationNotification{"NSWorkspaceDidLaunchApplicationNotification"};
inline constexpr QLatin1String NSWorkspaceDidTerminateApplicationNotification{"NSWorkspaceDidTerminateApplicationNotification"};
inline constexpr QLatin1String NSWorkspaceActiveSpaceDidChangeNotification{"NSWorkspaceActiveSpaceDidChangeNotification"};
inline constexpr QLatin1String NSWorkspaceWillSleepNotification{"NSWorkspaceWillSleepNotification"};
inline constexpr QLatin1String NSWorkspaceDidWakeNotification{"NSWorkspaceDidWakeNotification"};
inline constexpr QLatin1String NSWorkspaceApplicationKey{"NSWorkspaceApplicationKey"};

class Workspace {
public:
    // Starts an executable with arguments, detached; answers the new
    // process's pid (0 when it could not be started).
    using Launcher = std::function<pid_t(const QString& executablePath, const QStringList& arguments)>;
    using OpenCompletion = std::function<void(std::shared_ptr<RunningApplication> application, std::optional<QString> error)>;

    static Workspace& sharedWorkspace();

    std::shared_ptr<RunningApplication> frontmostApplication() const;
    // The application that owns the menu bar (the frontmost one here).
    std::shared_ptr<RunningApplication> menuBarOwningApplication() const { return frontmostApplication(); }
    // Every running application, in launch order.
    QList<std::shared_ptr<RunningApplication>> runningApplications() const;
    QList<std::shared_ptr<RunningApplication>> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) const;
    std::shared_ptr<RunningApplication> runningApplicationWithProcessIdentifier(pid_t pid) const;

    // The bundle (".app" folder) of the application with that identifier:
    // our own bundles from the build or install tree, other applications from
    // the provider. Nothing when none is known.
    std::optional<QUrl> URLForApplicationWithBundleIdentifier(const QString& bundleIdentifier) const;
    // Opens a URL in the application that handles it (through the provider;
    // the simulated desktop records it). Only web addresses (http, https),
    // mail addresses (mailto) and local files are handed to the desktop;
    // any other scheme is refused and logged. Answers whether it was handed
    // on.
    bool openURL(const QUrl& url);
    // Whether openURL hands this URL to the desktop.
    static bool isOpenableURL(const QUrl& url);
    // The icon of the file or folder at `path`: ours for our own bundles, the
    // desktop theme's for its MIME type, else a generic document or folder
    // symbol. Never null.
    QIcon iconForFile(const QString& path) const;
    // Shows the files in the file manager (through the provider).
    void activateFileViewerSelectingURLs(const QList<QUrl>& urls);
    // Opens the application bundle at `bundleURL`. Our own bundles start
    // their real executable through the launcher; others go to the provider.
    // The completion, when given, is called once before this returns.
    void openApplicationAtURL(const QUrl& bundleURL, const WorkspaceOpenConfiguration& configuration,
                              OpenCompletion completion = {});

    // The workspace's notification centre (the activation, launch,
    // termination and active-Space notifications above).
    NotificationCenter& notificationCenter() const;

    // Our own bundle identifiers, in the order main, helper, service.
    static QStringList ownBundleIdentifiers();
    // Where our own bundle with that identifier is, when it can be found.
    static std::optional<QString> ownBundlePath(const QString& bundleIdentifier);

    // Runs a tool (an executable and its argument list, never through a
    // shell; no standard input) and hands its exit status to `completion`
    // on the main thread once it has ended: -1 when it could not be started
    // or did not exit normally.
    using ToolCompletion = std::function<void(int exitStatus)>;
    static void runTool(const QString& executablePath, const QStringList& arguments, ToolCompletion completion = {});

    // Tests: replace how our own executables are started (an empty function
    // puts the default back: QProcess::startDetached).
    static void setLauncherForTesting(Launcher launcher);
    // Tests: look for our own bundles under these folders first; with
    // `alsoAroundExecutable` false, only there (so a bundle of the build
    // tree can be made to look not installed).
    static void setOwnBundleSearchPathsForTesting(const QStringList& folders, bool alsoAroundExecutable = true);

private:
    Workspace() = default;
};
