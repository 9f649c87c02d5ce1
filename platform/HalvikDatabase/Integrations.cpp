#include "HalvikDatabase/Integrations.h"

#include "HalvikDatabase/DatabaseMutator.h"

#include <QCoreApplication>

#include <mutex>

namespace {
const char* const kRawValues[] = {"com.apple.Reminders", "com.apple.ScreenTime", "com.apple.CallHistory"};

struct UnmetOSVersionOverride {
    std::mutex mutex;
    IntegrationDescriptor::UnmetOSVersionAnswer answer;
};

UnmetOSVersionOverride& unmetOSVersionOverride()
{
    static UnmetOSVersionOverride state;
    return state;
}
}  // namespace

std::optional<OperatingSystemVersion> IntegrationDescriptor::unmetOSVersion() const
{
    IntegrationDescriptor::UnmetOSVersionAnswer answer;
    {
        auto& state = unmetOSVersionOverride();
        const std::lock_guard lock(state.mutex);
        answer = state.answer;
    }
    return answer ? answer(*this) : std::nullopt;
}

void IntegrationDescriptor::setUnmetOSVersionForTesting(UnmetOSVersionAnswer answer)
{
    auto& state = unmetOSVersionOverride();
    const std::lock_guard lock(state.mutex);
    state.answer = std::move(answer);
}

std::optional<IntegrationDescriptor> IntegrationDescriptor::fromRawValue(const QString& rawValue)
{
    for (const char* known : kRawValues)
        if (rawValue == QLatin1String(known)) return IntegrationDescriptor(rawValue);
    return std::nullopt;
}

std::vector<IntegrationDescriptor> IntegrationDescriptor::allDescriptors()
{
    std::vector<IntegrationDescriptor> all;
    for (const char* known : kRawValues) all.push_back(IntegrationDescriptor(QString::fromLatin1(known)));
    return all;
}

IntegrationDescriptor::Metadata IntegrationDescriptor::metadata() const
{
    if (m_rawValue == QLatin1String("com.apple.Reminders"))
        return {QCoreApplication::translate("HalvikDatabase", "Reminders", "Integrations: Name of the Reminders integration."),
                QStringLiteral("reminders"), true};
    if (m_rawValue == QLatin1String("com.apple.ScreenTime"))
        return {QCoreApplication::translate("HalvikDatabase", "Screen Time", "Integrations: Name of the Screen Time integration."),
                QStringLiteral("screentime"), true};
    return {QCoreApplication::translate("HalvikDatabase", "Calls", "Integrations: Name of the call history integration."),
            QStringLiteral("callhistory"), true};
}

std::vector<Integration> HalvikIntegrationsDatabaseAdapter::integrations() const
{
    std::vector<Integration> result;
    if (auto holder = m_db->integrationsHolder().value()) {
        for (const auto& [id, i] : holder->integrationsByID) result.push_back(i);
        for (const auto& [id, i] : holder->otherIntegrationsByID) result.push_back(i);
    }
    return result;
}

void HalvikIntegrationsDatabaseAdapter::apply(const std::vector<AnyEntityMutation>& mutations) const
{
    m_db->mutate([&](DatabaseMutator& m) { m.applyAny(mutations); });
}
