#include "applevents/ScriptingBridge.h"

#include "foundation/Log.h"

namespace {

Log::Logger bridgeLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.applevents"), QStringLiteral("bridge"));
}

}  // namespace

std::shared_ptr<AEApplication> AEApplication::applicationWithProcessIdentifier(pid_t pid)
{
    return applicationWithProcessIdentifier(pid, AppleEvents::current());
}

std::shared_ptr<AEApplication> AEApplication::applicationWithProcessIdentifier(pid_t pid,
                                                                               std::shared_ptr<AppleEventProvider> provider)
{
    if (!provider) provider = std::make_shared<NullAppleEventProvider>();
    return std::make_shared<AEApplication>(Passkey(), pid, std::move(provider));
}

AEApplication::AEApplication(Passkey, pid_t pid, std::shared_ptr<AppleEventProvider> provider)
    : m_pid(pid), m_provider(provider ? std::move(provider) : std::make_shared<NullAppleEventProvider>())
{
}

bool AEApplication::isRunning() const
{
    return m_pid > 0 && m_provider->isRunning(m_pid);
}

AEReference AEApplication::root()
{
    return AEReference(shared_from_this(), AEObjectSpecifier());
}

AEReference AEApplication::reference(const AEObjectSpecifier& specifier)
{
    return AEReference(shared_from_this(), specifier);
}

std::optional<AEValue> AEApplication::get(const AEObjectSpecifier& specifier)
{
    AppleEventMessage message;
    message.eventClass = AECodes::kAECoreSuite;
    message.eventID = AECodes::kAEGetData;
    message.directParameter = AEValue::fromReference(AEReference({}, specifier));
    return deliver(std::move(message));
}

std::optional<QList<AEValue>> AEApplication::getList(const AEObjectSpecifier& specifier)
{
    AppleEventMessage message;
    message.eventClass = AECodes::kAECoreSuite;
    message.eventID = AECodes::kAEGetData;
    message.directParameter = AEValue::fromReference(AEReference({}, specifier));
    message.requestedType = AECodes::typeAEList;
    const auto value = deliver(std::move(message));
    if (!value) return std::nullopt;
    if (!value->isList()) {
        m_lastError = AEError{AEErrorKind::wrongKind, errAECoercionFail,
                              QStringLiteral("expected a list, got %1").arg(value->description())};
        bridgeLog().debug(QStringLiteral("pid %1: %2").arg(m_pid).arg(m_lastError.message));
        return std::nullopt;
    }
    return value->list();
}

std::optional<AEValue> AEApplication::sendEvent(AEEventClass eventClass, AEEventID eventID,
                                                const std::optional<AEValue>& directParameter)
{
    AppleEventMessage message;
    message.eventClass = eventClass;
    message.eventID = eventID;
    // The target's references travel unbound: only the specifier matters.
    if (directParameter) message.directParameter = directParameter->boundTo(nullptr);
    return deliver(std::move(message));
}

std::optional<AEValue> AEApplication::deliver(AppleEventMessage message)
{
    message.target = m_pid;
    message.relaunchMode = m_relaunchMode;
    message.timeoutSeconds = m_timeout;
    const AppleEventAnswer answer = m_pid > 0 ? m_provider->send(message)
                                              : AppleEventAnswer{procNotFound, std::nullopt, {}};
    if (answer.status != noErr) {
        m_lastError = AEError::fromStatus(answer.status, answer.errorMessage);
        bridgeLog().debug(QStringLiteral("pid %1: %2/%3 failed: %4 (%5)%6")
                              .arg(m_pid)
                              .arg(message.eventClass.quoted(), message.eventID.quoted(),
                                   aeErrorKindName(m_lastError.kind))
                              .arg(answer.status)
                              .arg(answer.errorMessage.isEmpty() ? QString() : QStringLiteral(": ") + answer.errorMessage));
        return std::nullopt;
    }
    m_lastError = AEError{};
    if (!answer.result) return std::nullopt;
    return answer.result->boundTo(shared_from_this());
}
