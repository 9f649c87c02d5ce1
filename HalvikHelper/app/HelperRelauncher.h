#pragma once

// Restarting the helper: a small bash script that outlives this process
// waits, ends the old helper (only while its process identifier still
// names it) and starts the helper's executable again; and the reaction to
// an update of the helper's own bundle.
//
//   HelperRelauncher::shared().relaunchWithDelay(60, {{"reason", "IBAction"}});
//
// The values the script needs (the old process's identity, the bundle path,
// the executable's name) reach it only as positional parameters, never as
// part of its text.

#include "kits/PathWatcher.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Who a process is, as the kernel reports it: enough to tell the process
// that had a process identifier from a later one that reuses it.
struct ProcessIdentity {
    qint64 processIdentifier = 0;
    // Start time in clock ticks after boot (field 22 of /proc/<pid>/stat).
    quint64 startTime = 0;
    // Real user id.
    uint userIdentifier = 0;
    // The target of /proc/<pid>/exe.
    QString executablePath;

    // The identity of a running process; nothing when it is gone, a zombie,
    // or cannot be read.
    static std::optional<ProcessIdentity> ofProcess(qint64 pid);
    static std::optional<ProcessIdentity> current();

    // Whether `pid` names this very process now (same start time, user and
    // executable; an executable deleted since counts as the same).
    bool isAlive() const;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

class HelperRelauncher : public std::enable_shared_from_this<HelperRelauncher> {
public:
    // Helper standard-defaults keys.
    static inline const QString suppressAllAppRelaunchesKey =
        QStringLiteral("HVHelperAppDelegate_suppressAllAppRelaunches");
    static inline const QString suppressUpdateAppRelaunchesKey =
        QStringLiteral("HVHelperAppDelegate_suppressUpdateAppRelaunches");
    static inline const QString lastSelfRelaunchAtKey = QStringLiteral("lastSelfRelaunchAt");

    // Usage events.
    static inline const QString relaunchRequestedEvent = QStringLiteral("HVHelperAppDelegate.relaunchRequested");
    static inline const QString relaunchProcessFinishedEvent =
        QStringLiteral("HVHelperAppDelegate.relaunchProcessFinished");
    static inline const QString relaunchForUpdateEvent = QStringLiteral("HVHelperAppDelegate.relaunchForUpdate");

    // The delay of an update relaunch and of the menu's relaunch.
    static constexpr double updateRelaunchDelay = 60;
    // How long the request blocks its thread after starting the script.
    static constexpr double scriptStartWait = 1;

    struct LaunchResult {
        bool launched = false;
        std::optional<QString> error;
        qint64 processIdentifier = 0;
    };

    // Everything the relaunch reaches outside itself; empty members take
    // the defaults noted.
    struct Environment {
        // The process the script ends (this process).
        std::function<std::optional<ProcessIdentity>()> processToEnd;
        // The bundle to start again (the main bundle's path).
        std::function<QString()> bundlePath;
        // Starts a program with arguments, detached, standard error into a
        // pipe nobody reads (launchDetached).
        std::function<LaunchResult(const QString& program, const QStringList& arguments)> launch;
        // Running applications with the helper's bundle identifier.
        std::function<int()> runningApplicationCount;
        // HalvikUI's HelperHelper::prepareForRelaunch.
        std::function<void()> prepareForRelaunch;
        // Asks the application to terminate (NSApp terminate on the main
        // queue, at its next pass).
        std::function<void()> requestTermination;
    };

    // The process-wide relauncher (one helper process, one relaunch).
    static HelperRelauncher& shared();
    static std::shared_ptr<HelperRelauncher> sharedPointer();
    // Tests: a fresh shared relauncher over `environment`.
    static void resetSharedForTesting(Environment environment = {});

    explicit HelperRelauncher(Environment environment = {});

    // The script for a wait of `seconds` (whole seconds, at least 0).
    // Positional parameters: $1 the old process identifier, $2 the bundle
    // path, $3 the old process's start time, $4 its user id, $5 its
    // executable, $6 the name of the executable to start inside
    // "$2/Contents/MacOS".
    static QString relaunchScript(qint64 seconds);
    // The arguments of /bin/bash for one relaunch: "-c", the script, an
    // empty script name, then the positional parameters.
    static QStringList scriptArguments(const QString& script, const ProcessIdentity& oldProcess,
                                       const QString& bundlePath, const QString& executableName);
    // The executable to start for a bundle: its "CFBundleExecutable" when it
    // is a plain file name, else the running executable's name.
    static QString executableNameForBundle(const QString& bundlePath);
    // Starts `program` detached in a session of its own: no input, output
    // discarded, standard error into a pipe that nobody reads. The child is
    // reaped in the background.
    static LaunchResult launchDetached(const QString& program, const QStringList& arguments);

    // The InfoLoggerExtractor requirement: suppression check, usage events,
    // "lastSelfRelaunchAt", the script, 1 s on the calling thread (Clock),
    // HelperHelper's preparation and the termination request. A request
    // while an earlier one is under way is ignored.
    void relaunchWithDelay(double delay, const QVariantMap& attributes);
    bool hasStartedRelaunch() const { return m_relaunchStarted.load(); }

    // One event of the watcher of the executable's folder. `currentAppBuild`
    // is the build read at start; `prepareShutdown` is the delegate's own
    // `applicationShouldTerminate` (status item removed, tracking loop
    // prepared). On success the relaunch runs on a global queue through
    // relaunchWithDelay. One batch of events relaunches at most once.
    void updateEventOccurred(const PathWatcherEvent& event, const std::optional<QString>& currentAppBuild,
                             const std::function<void()>& prepareShutdown);
    bool hasStartedUpdateRelaunch() const { return m_updateRelaunchStarted.load(); }

    // The "CFBundleVersion" of the bundle's Info.plist as it is on disk now.
    static std::optional<QString> buildOnDisk(const QString& bundlePath);

private:
    Environment m_environment;
    std::atomic<bool> m_relaunchStarted{false};
    std::atomic<bool> m_updateRelaunchStarted{false};
};
