#include "extractors/HVWindowTitleInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

QStringList HVWindowTitleInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.tinyspeck.slackmacgap")};
}

void HVWindowTitleInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVWindowTitleInfoExtractor>(identifier);
}

void HVWindowTitleInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    if (details.windowTitle()) return;  // the helper already found a title

    const auto target = runningTarget(activity);
    if (!target) return;

    if (const auto name = nonEmptyText(target->elements("cwin").at(1).property("pnam").get())) {
        details.setAutomationConsentState(AutomationConsentState::granted);
        details.setWindowTitle(*name);
    }
}
