#pragma once

// Scriptable applications simulated from the "scripting" part of a desktop
// fixture (docs/fixtures-scripting.md): per application an object model
// (objects with class codes, keys, properties and element lists; records;
// references, cycles included), commands, the automation permission with
// the time its check takes, answer delays and applications that never
// answer. Everything comes from the fixture; the only state that changes is
// the log of what this process sent.
//
// Which processes run comes from the installed desktop
// (`Desktop::current()`) unless an application's entry says otherwise, or a
// test sets its own process directory.
//
// Time: an answer that takes t seconds (delays, an application that never
// answers) costs min(t, the event's time-out) on the installed scheduler's
// clock (`Clock::sleep`: real time in production, virtual time in tests).

#include "applevents/AppleEventProvider.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One event sent or permission check made, in order.
struct ScriptingLogEntry {
    enum class Kind {
        event,             // an event (the get event or a command)
        permissionCheck,   // AEDeterminePermissionToAutomateTarget
        permissionPrompt,  // the check asked the user (askUserIfNeeded, never asked before)
    };

    Kind kind = Kind::event;
    pid_t pid = 0;                            // 0 when the check named a bundle identifier
    std::optional<QString> bundleIdentifier;  // when known
    AEEventClass eventClass{"core"};
    AEEventID eventID{"getd"};
    std::optional<AEValue> directParameter;
    std::optional<DescType> requestedType;
    bool askUser = false;     // permission checks
    bool delivered = false;   // reached a running application
    bool wouldLaunch = false; // the target had quit and the relaunch mode was not "never"
    OSStatus status = noErr;
    std::optional<AEValue> result;
    double sentAt = 0;        // scheduler uptime when sent
    double answeredAt = 0;    // scheduler uptime when answered

    bool isGet() const { return eventClass == AECodes::kAECoreSuite && eventID == AECodes::kAEGetData; }
    // "pid 301 get [[… elements: 'cwin'] at: 1] → <…>" or "… → timedOut (-1712)".
    QString description() const;
};

// A process as the simulator sees it.
struct ScriptingProcess {
    pid_t pid = 0;
    std::optional<QString> bundleIdentifier;
};

class SimulatedScripting final : public AppleEventProvider {
public:
    SimulatedScripting();  // no models: running processes answer with empty models
    ~SimulatedScripting() override;

    // From a whole fixture or scenario file: its "scripting" object, else
    // that of its "initial" state; none means no models. Null on failure,
    // with `error` saying where.
    static std::shared_ptr<SimulatedScripting> fromFixtureFile(const QString& path, QString* error = nullptr);
    static std::shared_ptr<SimulatedScripting> fromFixtureJson(const QByteArray& json, QString* error = nullptr);

    // Replaces the models by those of a whole fixture (see above).
    bool loadFixture(const QJsonObject& fixture, QString* error = nullptr);
    // Replaces the models by a "scripting" object.
    bool loadScripting(const QJsonObject& scripting, QString* error = nullptr);

    // Which processes run, and their bundle identifiers. Default: the
    // installed desktop. `running(pid)` answers the process when it runs;
    // `pidsForBundle(id)` the running processes with that identifier.
    struct ProcessDirectory {
        std::function<std::optional<ScriptingProcess>(pid_t)> running;
        std::function<QList<pid_t>(const QString&)> pidsForBundle;
    };
    void setProcessDirectory(ProcessDirectory directory);
    // The directory over the installed desktop.
    static ProcessDirectory desktopDirectory();

    // Called at the start of every permission check, on the checking
    // thread, before the check's delay: tests use it to act while a check is
    // under way (a check made from inside the hook does not call it again).
    void setPermissionCheckHook(std::function<void()> hook);

    // --- What this process sent ---
    QList<ScriptingLogEntry> log() const;
    // Only events (no permission checks), optionally to one process.
    QList<ScriptingLogEntry> events() const;
    QList<ScriptingLogEntry> events(pid_t pid) const;
    void clearLog();

    // --- AppleEventProvider ---
    QString kind() const override { return QStringLiteral("simulator"); }
    bool isRunning(pid_t pid) override;
    AppleEventAnswer send(const AppleEventMessage& message) override;
    OSStatus determinePermission(const AEAddressDesc& target, AEEventClass eventClass, AEEventID eventID,
                                 bool askUserIfNeeded) override;

    struct Model;  // private to the implementation

private:
    std::shared_ptr<const Model> model() const;
    ProcessDirectory directory() const;
    void append(ScriptingLogEntry entry);

    mutable std::mutex m_mutex;
    std::shared_ptr<const Model> m_model;
    ProcessDirectory m_directory;
    QList<ScriptingLogEntry> m_log;
    std::shared_ptr<std::function<void()>> m_permissionHook;
    std::atomic<bool> m_inPermissionHook{false};
};
