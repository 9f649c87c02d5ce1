#include "extractors/HVOrionInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

QStringList HVOrionInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.kagi.kagimacOS"), QStringLiteral("com.kagi.kagimacOS.RC")};
}

void HVOrionInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVOrionInfoExtractor>(identifier);
}

void HVOrionInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    const auto window = reference(target->elements("cwin").at(1).get());
    if (!window) return;
    details.setAutomationConsentState(AutomationConsentState::granted);

    const AEReference tab = window->property("cTab");
    const auto url = text(tab.property("pURL").get());
    if (!url) return;
    const QString title = windowTitle(activity);
    if (title.isEmpty() || title == QLatin1String("Item-0")) {
        if (const auto name = text(tab.property("pnam").get())) details.setWindowTitle(*name);
    }
    details.setDocumentPath(*url);
}
