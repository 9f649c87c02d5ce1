#pragma once

// The bridge the extractors talk through: a target application by process
// identifier, references built from it (sending nothing), the get event and
// commands. Every failure — the user's refusal, a time-out, an error reply,
// a missing object, a quit application, a reply of the wrong kind — answers
// "no value"; `lastError()` keeps what it was, and each failure is logged at
// debug level.
//
//   auto app = AEApplication::applicationWithProcessIdentifier(pid);
//   app->setRelaunchMode(AERelaunchMode::never);
//   if (!app->isRunning()) return;
//   const auto window = app->elements("cwin").at(1).get();
//   if (!window || !window->isReference()) return;
//   const auto title = window->reference()->property("pnam").getText();
//
// An application object is used from one queue at a time (its last error is
// not shared between threads); the provider behind it is thread-safe.

#include "applevents/AEObjectModel.h"
#include "applevents/AppleEventProvider.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <optional>

class AEApplication : public std::enable_shared_from_this<AEApplication> {
public:
    // The application with that process identifier, through the installed
    // provider (or the one given).
    static std::shared_ptr<AEApplication> applicationWithProcessIdentifier(pid_t pid);
    static std::shared_ptr<AEApplication> applicationWithProcessIdentifier(pid_t pid,
                                                                           std::shared_ptr<AppleEventProvider> provider);

    // Made only through applicationWithProcessIdentifier (references need
    // the shared owner).
    class Passkey {
        friend class AEApplication;
        Passkey() = default;
    };
    AEApplication(Passkey, pid_t pid, std::shared_ptr<AppleEventProvider> provider);

    pid_t processIdentifier() const { return m_pid; }
    const std::shared_ptr<AppleEventProvider>& provider() const { return m_provider; }

    // "never": an event to an application that has quit fails with
    // procNotFound instead of launching it. Default: limited.
    void setRelaunchMode(AERelaunchMode mode) { m_relaunchMode = mode; }
    AERelaunchMode relaunchMode() const { return m_relaunchMode; }
    // Seconds each event waits for its reply (default 0.4).
    void setTimeout(double seconds) { m_timeout = seconds; }
    double timeout() const { return m_timeout; }

    // Whether the process still runs (sends nothing).
    bool isRunning() const;

    // References (building one sends nothing).
    AEReference root();
    AEReference property(FourCharCode code) { return root().property(code); }
    AEReference elements(FourCharCode elementClass) { return root().elements(elementClass); }
    AEReference reference(const AEObjectSpecifier& specifier);

    // The get event. References in the reply are bound to this application.
    std::optional<AEValue> get(const AEObjectSpecifier& specifier);
    // The get event expecting a list.
    std::optional<QList<AEValue>> getList(const AEObjectSpecifier& specifier);

    // A command: event class and id, optionally a direct parameter. No
    // value on failure, and when the command answers nothing (then
    // lastError() is none).
    std::optional<AEValue> sendEvent(AEEventClass eventClass, AEEventID eventID,
                                     const std::optional<AEValue>& directParameter = std::nullopt);
    std::optional<AEValue> sendEvent(AEEventClass eventClass, AEEventID eventID, const AEReference& directParameter)
    {
        return sendEvent(eventClass, eventID, AEValue::fromReference(directParameter));
    }

    // What the last event came to (none after a success).
    const AEError& lastError() const { return m_lastError; }

private:
    std::optional<AEValue> deliver(AppleEventMessage message);

    pid_t m_pid;
    std::shared_ptr<AppleEventProvider> m_provider;
    AERelaunchMode m_relaunchMode = AERelaunchMode::limited;
    double m_timeout = kAEDefaultEventTimeoutSeconds;
    AEError m_lastError;
};
