#include "extractors/HVMarsEditInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

QStringList HVMarsEditInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.red-sweater.marsedit")};
}

void HVMarsEditInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVMarsEditInfoExtractor>(identifier);
}

void HVMarsEditInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    QStringList components;
    if (const auto blog = text(target->property("SeWb").property("pnam").get())) components << *blog;
    if (const auto post = text(target->property("SePo").property("Titl").get())) components << *post;

    // Also when nothing is selected: an empty list, not absent.
    details.setPathComponents(components);
    if (!components.isEmpty()) details.setAutomationConsentState(AutomationConsentState::granted);
}
