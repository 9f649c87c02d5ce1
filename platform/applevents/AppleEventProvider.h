#pragma once

// Who answers the events this process sends to other applications.
//
// Providers:
//  - `SimulatedScripting` (applevents/SimulatedScripting.h): scriptable
//    object models read from the "scripting" part of a desktop fixture
//    (docs/fixtures-scripting.md);
//  - `NullAppleEventProvider`: nothing runs, nothing answers.
//
// Chosen like the desktop (simulator/Desktop.h), on first use of
// `AppleEvents::current()`, from HALVIK_DESKTOP: "null" → the null provider;
// "simulator:<path>" → the scripting models of that fixture or scenario;
// "linux" → the null provider (scripting other applications has no form on
// the real desktop); unset or empty → as the registered real desktop
// (Desktop::effectiveValue), else those of the bundled working-day
// scenario. A file that
// cannot be read, or a "scripting" part that does not load, is logged and
// gives the null provider.

#include "applevents/AEDescriptor.h"
#include "applevents/AEObjectModel.h"

#include <QString>

#include <sys/types.h>

#include <memory>
#include <optional>

// What a failed event came to, for logs and tests (callers only see "no value").
enum class AEErrorKind {
    none,
    notRunning,           // procNotFound: the target has quit (nothing was launched)
    refused,              // errAEEventNotPermitted: the user refused automation
    wouldRequireConsent,  // errAEEventWouldRequireUserConsent
    timedOut,             // errAETimeout: no reply within the event's time-out
    noSuchObject,         // errAENoSuchObject
    notHandled,           // errAEEventNotHandled: the target does not know the event
    wrongKind,            // errAECoercionFail: the reply was not of the kind asked for
    noProvider,           // connectionInvalid: nothing answers at all
    failed,               // any other error reply
};
QString aeErrorKindName(AEErrorKind kind);
AEErrorKind aeErrorKindForStatus(OSStatus status);

struct AEError {
    AEErrorKind kind = AEErrorKind::none;
    OSStatus status = noErr;
    QString message;  // the target's error text, when it sent one

    bool isError() const { return kind != AEErrorKind::none; }
    static AEError fromStatus(OSStatus status, QString message = {});
};

// What happens when an event is sent to an application that has quit.
enum class AERelaunchMode {
    always,   // launch it again
    limited,  // launch it again unless it quit recently (the bridge's default)
    never,    // never launch it: the event fails with procNotFound
};

// The per-event time-out the bridge uses unless told otherwise (seconds).
inline constexpr double kAEDefaultEventTimeoutSeconds = 0.4;

// One outgoing event.
struct AppleEventMessage {
    pid_t target = 0;
    AEEventClass eventClass{"core"};
    AEEventID eventID{"getd"};
    std::optional<AEValue> directParameter;  // for the get event: the reference
    std::optional<DescType> requestedType;   // the kind of reply asked for ('list' for get-as-list)
    AERelaunchMode relaunchMode = AERelaunchMode::limited;
    double timeoutSeconds = kAEDefaultEventTimeoutSeconds;

    bool isGet() const { return eventClass == AECodes::kAECoreSuite && eventID == AECodes::kAEGetData; }
};

// Its reply: a status and, on success, the result (none when the event
// answers nothing). References in the result are not bound to an
// application yet.
struct AppleEventAnswer {
    OSStatus status = noErr;
    std::optional<AEValue> result;
    QString errorMessage;
};

class AppleEventProvider {
public:
    virtual ~AppleEventProvider();

    // "simulator", "null", ...
    virtual QString kind() const = 0;
    // Whether the process runs now.
    virtual bool isRunning(pid_t pid) = 0;
    // Sends one event and waits for its reply (up to the message's
    // time-out). Thread-safe.
    virtual AppleEventAnswer send(const AppleEventMessage& message) = 0;
    // AEDeterminePermissionToAutomateTarget. Thread-safe.
    virtual OSStatus determinePermission(const AEAddressDesc& target, AEEventClass eventClass,
                                         AEEventID eventID, bool askUserIfNeeded) = 0;
};

// Nothing runs; every event and every permission check answers procNotFound.
class NullAppleEventProvider final : public AppleEventProvider {
public:
    QString kind() const override { return QStringLiteral("null"); }
    bool isRunning(pid_t) override { return false; }
    AppleEventAnswer send(const AppleEventMessage&) override { return {procNotFound, std::nullopt, {}}; }
    OSStatus determinePermission(const AEAddressDesc&, AEEventClass, AEEventID, bool) override { return procNotFound; }
};

// The process-wide provider.
class AppleEvents {
public:
    // The installed provider; on first use chosen from HALVIK_DESKTOP (see
    // above). Never null.
    static std::shared_ptr<AppleEventProvider> current();
    // Installs a provider for the whole process (tests); nullptr makes the
    // next current() choose from the environment again.
    static void install(std::shared_ptr<AppleEventProvider> provider);
    static void reset() { install(nullptr); }

    // The provider a HALVIK_DESKTOP value names; null (with `error`) for a
    // value it does not understand or a file it cannot load.
    static std::shared_ptr<AppleEventProvider> makeProvider(const QString& value, QString* error = nullptr);
};

// Installs a provider for a scope (a test) and resets afterwards.
class ScopedAppleEvents {
public:
    explicit ScopedAppleEvents(std::shared_ptr<AppleEventProvider> provider) { AppleEvents::install(std::move(provider)); }
    ~ScopedAppleEvents() { AppleEvents::reset(); }
    ScopedAppleEvents(const ScopedAppleEvents&) = delete;
    ScopedAppleEvents& operator=(const ScopedAppleEvents&) = delete;
};
