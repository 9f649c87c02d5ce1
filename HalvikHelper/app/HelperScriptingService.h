#pragma once

// The helper's two script commands, pause tracking (with "fors", seconds)
// and resume tracking, as methods of a D-Bus object on the session bus:
//
//   service    info.kestrova.HalvikHelper.<profile scope>
//   object     /info/kestrova/HalvikHelper/Scripting
//   interface  info.kestrova.HalvikHelper.Scripting
//     PauseTracking(v fors)   fors: seconds; a missing or non-numeric value
//     PauseTracking()         pauses until resumed
//     ResumeTracking()
//
// Only callers running as the same user are served. The commands go to the
// application delegate (NSApp's), or to a target a test sets.

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class HVHelperAppDelegate;

// What the commands act on.
class HelperScriptingTarget {
public:
    virtual ~HelperScriptingTarget() = default;
    virtual void pauseTrackingForTime(double seconds) = 0;
    virtual void resumeTracking() = 0;
};

// The pause-tracking command: its evaluated argument "fors" read as seconds
// (missing, non-numeric or not finite: 0, which pauses until resumed; very
// large values are bounded).
class HVPauseTrackingCommand {
public:
    static inline const QString forsArgument = QStringLiteral("fors");
    // The longest pause a script can ask for (about ten years).
    static constexpr double maximumSeconds = 10 * 366 * 86400.0;

    explicit HVPauseTrackingCommand(QVariantMap evaluatedArguments) : m_arguments(std::move(evaluatedArguments)) {}

    // The seconds the command pauses for.
    double seconds() const;
    // Performs the command on the application delegate; the result is none.
    QVariant performDefaultImplementation() const;
    QVariant performDefaultImplementation(HelperScriptingTarget& target) const;

    static double secondsFromArgument(const QVariant& fors);

private:
    QVariantMap m_arguments;
};

class HVResumeTrackingCommand {
public:
    QVariant performDefaultImplementation() const;
    QVariant performDefaultImplementation(HelperScriptingTarget& target) const;
};

class HelperScriptingService {
public:
    static inline const QString objectPath = QStringLiteral("/info/kestrova/HalvikHelper/Scripting");
    static inline const QString interfaceName = QStringLiteral("info.kestrova.HalvikHelper.Scripting");
    // "info.kestrova.HalvikHelper." followed by Profile::scope().
    static QString serviceName();

    // The target that receives the commands (none: the application's
    // delegate when it is an HVHelperAppDelegate).
    using TargetProvider = std::function<HelperScriptingTarget*()>;

    explicit HelperScriptingService(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    TargetProvider target = {});
    ~HelperScriptingService();
    HelperScriptingService(const HelperScriptingService&) = delete;
    HelperScriptingService& operator=(const HelperScriptingService&) = delete;

    // Registers the object and claims the service name; answers whether
    // both worked (false without a bus, or when another helper of this
    // profile holds the name).
    bool start();
    void stop();
    bool isRunning() const { return m_running; }

    // Calls refused because the caller was another user (tests).
    int refusedCalls() const;

    struct Adaptor;

private:
    QDBusConnection m_connection;
    std::unique_ptr<Adaptor> m_adaptor;
    bool m_running = false;
    bool m_ownsName = false;
};
