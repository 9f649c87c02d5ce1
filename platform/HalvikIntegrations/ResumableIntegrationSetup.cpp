#include "HalvikIntegrations/ResumableIntegrationSetup.h"

#include "HalvikLegacy/MainAppPreferences.h"

namespace {
const QString pendingKey = QStringLiteral("ResumableIntegrationSetup.pendingIntegration");
}

bool ResumableIntegrationSetup::hasPendingResumableIntegration()
{
    const auto raw = MainAppPreferences::sharedInstance().getString(pendingKey);
    return raw && IntegrationDescriptor::fromRawValue(*raw).has_value();
}

void ResumableIntegrationSetup::setPending(const std::optional<IntegrationDescriptor>& integration)
{
    if (integration)
        MainAppPreferences::sharedInstance().setString(integration->rawValue(), pendingKey);
    else  // an empty text, so the fallback copy of the domain cannot bring it back
        MainAppPreferences::sharedInstance().setString(QString(), pendingKey);
}

std::optional<ResumableIntegrationSetup::Effect> ResumableIntegrationSetup::process(PotentiallyMutableDatabase&)
{
    const auto raw = MainAppPreferences::sharedInstance().getString(pendingKey);
    if (!raw || raw->isEmpty()) return std::nullopt;
    setPending(std::nullopt);
    const auto descriptor = IntegrationDescriptor::fromRawValue(*raw);
    if (!descriptor) return std::nullopt;
    return Effect{*descriptor};
}
