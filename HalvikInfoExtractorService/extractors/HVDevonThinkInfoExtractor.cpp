#include "extractors/HVDevonThinkInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

QStringList HVDevonThinkInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.devon-technologies.thinkpro2"), QStringLiteral("com.devon-technologies.think3"),
            QStringLiteral("com.devon-technologies.think"), QStringLiteral("com.devon-technologies.think4")};
}

void HVDevonThinkInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVDevonThinkInfoExtractor>(identifier);
}

void HVDevonThinkInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    QStringList components;
    const std::optional<AEValue> database = target->property("DTcu").property("pnam").get();
    if (database) details.setAutomationConsentState(AutomationConsentState::granted);
    if (const auto name = text(database)) components << *name;

    const AEReference record = target->property("DTdr");
    const auto location = text(record.property("DTlo").get());
    const auto recordName = text(record.property("pnam").get());
    if (location) {
        for (const QString& folder : Text::componentsSeparatedBy(*location, QStringLiteral("/")))
            if (!folder.isEmpty()) components << folder;
    }
    if (recordName) components << *recordName;

    if (!components.isEmpty()) details.setPathComponents(components);
}
