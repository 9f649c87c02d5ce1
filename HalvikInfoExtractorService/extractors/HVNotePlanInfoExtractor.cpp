#include "extractors/HVNotePlanInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

QStringList HVNotePlanInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("co.noteplan.NotePlan3"), QStringLiteral("co.noteplan.NotePlan-marlune")};
}

void HVNotePlanInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVNotePlanInfoExtractor>(identifier);
}

void HVNotePlanInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;

    // The selected note's title.
    if (const auto title = nonEmptyText(target->sendEvent("Note", "Titl"))) {
        HVActivityDetails& details = *activity.details();
        details.setWindowTitle(*title);
        details.setAutomationConsentState(AutomationConsentState::granted);
    }
}
