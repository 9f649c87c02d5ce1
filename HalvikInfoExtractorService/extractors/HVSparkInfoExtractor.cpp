#include "extractors/HVSparkInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

QStringList HVSparkInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.readdle.smartemail-Mac")};
}

void HVSparkInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVSparkInfoExtractor>(identifier);
}

void HVSparkInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    setWindowTitle(activity, Text::replacingOccurrences(windowTitle(activity), QStringLiteral("Spark - "), QString()));

    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    target->sendEvent("spkh", "assm");  // has selected message: only readies the selection
    if (const auto messageTitle = nonEmptyText(target->sendEvent("spkg", "smtl"))) {
        details.setAutomationConsentState(AutomationConsentState::granted);
        QStringList components;
        if (const auto title = details.windowTitle()) components << *title;
        components << *messageTitle;
        details.setPathComponents(components);
    }
}
