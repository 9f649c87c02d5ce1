#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

// Control of the helper application from the main application (and the
// helper's own questions about the platform).
class HVHelper
{
public:
    // A helper process of this user and this profile root.
    class RunningApplication
    {
    public:
        qint64 processIdentifier = 0;
        QString executablePath;
        // The helper's bundle (<bundle>/Contents/MacOS/<exe>), when the
        // executable sits in one.
        std::optional<QUrl> bundleURL;
        // The bundle's "CFBundleShortVersionString".
        std::optional<QString> shortVersion;
        // The process's start time in clock ticks since boot, so that a
        // process identifier used again by another process is never signalled.
        quint64 startTime = 0;

        // Asks the process to quit (SIGTERM) when it is still the same
        // process. Answers whether the signal was sent.
        bool terminate() const;
    };

    static QString helperExecutableName() { return QStringLiteral("HalvikHelper"); }
    static QString mainAppBundleIdentifierForLaunching() { return QStringLiteral("info.kestrova.Halvik2"); }

    // The installed main bundle (Halvik.app): the outermost ".app" folder
    // around the running executable, unless set for tests.
    static QString mainBundlePath();
    static void setMainBundlePathForTesting(const QString& path);
    // <main bundle>/Contents/Library/LoginItems/HalvikHelper.app and its
    // executable in Contents/MacOS.
    static QString helperBundlePath();
    static QString helperExecutablePath();

    // Nothing to register with the platform: checks that the helper is
    // where the main bundle says and logs otherwise.
    static void registerHelper();
    // Rewrites a launch-at-login entry that starts another executable than
    // the installed helper (the application was moved or replaced). Answers
    // whether it changed the entry.
    static bool migrateInvalidHelperLoginItems();
    // The running helper processes of this user whose HALVIK_HOME equals
    // this process's (both unset counts as equal); never this process.
    static std::vector<RunningApplication> runningHelpers();
    // Tests: what runningHelpers() answers instead of looking at the
    // processes (none: look again).
    static void setRunningHelpersProviderForTesting(std::function<std::vector<RunningApplication>()> provider);
    // Starts the installed helper detached, with this process's
    // environment. Answers whether it started.
    static bool startHelper();

    // Whether the Accessibility interface may be used, answered by the hook
    // the desktop layer installs; false without one.
    static bool accessibilityAvailable();
    static void setAccessibilityAvailabilityHook(std::function<bool()> hook);
    // Opens the desktop's accessibility settings where one is known; logs
    // otherwise.
    static void openAccessibilityPreferencePane();

    // The executable of a process (/proc/<pid>/exe), nothing when it cannot
    // be read.
    static std::optional<QString> getPathForProcess(qint64 processIdentifier);

    // The calls the main application makes to control the helper. Tests
    // replace them so that no process is started or signalled; unset members
    // fall back to the real calls above.
    struct Control
    {
        std::function<void()> registerHelper;
        std::function<bool()> migrateInvalidHelperLoginItems;
        std::function<std::vector<RunningApplication>()> runningHelpers;
        std::function<bool()> startHelper;
        std::function<bool(const RunningApplication&)> terminate;
    };
    // The calls in effect (the real ones unless replaced).
    static Control control();
    static void setControlForTesting(std::optional<Control> control);

    // Forgets the overrides and hooks above.
    static void resetForTesting();
};
