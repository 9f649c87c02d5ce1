#include "extractors/HVHalvikCustomInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

QStringList HVHalvikCustomInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.ulyssesapp.mac"), QStringLiteral("com.soulmen.ulysses-marlune"),
            QStringLiteral("net.shinyfrog.bear")};
}

void HVHalvikCustomInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVHalvikCustomInfoExtractor>(identifier);
}

void HVHalvikCustomInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;

    // The get-paths event: Ulysses has its own event class.
    const bool ulysses = Text::contains(activity.applicationBundleIdentifier().value_or(QString()), QStringLiteral("ulysses"));
    const std::optional<AEValue> reply = ulysses ? target->sendEvent("Ulys", "Gpat") : target->sendEvent("Hlvk", "Gpat");
    if (!reply) return;
    HVActivityDetails& details = *activity.details();
    details.setAutomationConsentState(AutomationConsentState::granted);

    if (const auto items = reply->list()) {
        if (!items->isEmpty() && items->first().isText()) {
            // Only text can be a path component: anything else in the list is left out.
            QStringList components;
            for (const AEValue& item : *items)
                if (const auto component = item.text()) components << *component;
            details.setPathComponents(components);
            return;
        }
    }
    if (const auto path = reply->nonEmptyText()) details.setDocumentPath(*path);
}
