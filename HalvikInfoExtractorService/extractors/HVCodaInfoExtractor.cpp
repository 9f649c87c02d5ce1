#include "extractors/HVCodaInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

QStringList HVCodaInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.panic.Coda"), QStringLiteral("com.panic.Coda2")};
}

void HVCodaInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVCodaInfoExtractor>(identifier);
}

void HVCodaInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;

    // The file path of the current editor of the front document.
    if (const auto path = text(target->elements("docu").at(1).property("doce").property("PTpa").get())) {
        HVActivityDetails& details = *activity.details();
        details.setAutomationConsentState(AutomationConsentState::granted);
        details.setDocumentPath(*path);
    }
}
