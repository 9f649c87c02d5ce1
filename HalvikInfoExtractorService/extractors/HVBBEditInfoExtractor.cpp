#include "extractors/HVBBEditInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

QStringList HVBBEditInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.barebones.bbedit")};
}

void HVBBEditInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVBBEditInfoExtractor>(identifier);
}

void HVBBEditInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    if (details.documentPath()) return;  // the helper already has the document

    const auto target = runningTarget(activity);
    if (!target) return;

    // The URL of the active document of the front window.
    if (const auto url = text(target->elements("cwin").at(1).property("ADoc").property("pURL").get())) {
        details.setAutomationConsentState(AutomationConsentState::granted);
        details.setDocumentPath(*url);
    }
}
