#include "extractors/HVPostboxInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

QStringList HVPostboxInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.postbox-inc.postbox")};
}

void HVPostboxInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVPostboxInfoExtractor>(identifier);
}

void HVPostboxInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    const auto selection = list(target->property("slct").get());
    if (!selection || selection->size() != 1) return;
    details.setAutomationConsentState(AutomationConsentState::granted);
    const auto message = selection->first().reference();
    if (!message) return;

    QStringList components;
    if (const auto subject = text(message->property("subj").get())) components << *subject;
    if (const auto sender = text(message->property("sndr").get())) components << *sender;

    // The id names the folder: "<scheme>//<account>/<folder>/…#<message>".
    if (auto id = text(message->property("ID  ").get())) {
        const qsizetype hash = id->lastIndexOf(QLatin1Char('#'));
        if (hash >= 0) id = id->left(hash);
        const QStringList parts = Text::componentsSeparatedBy(*id, QStringLiteral("/"));
        for (qsizetype i = parts.size() - 1; i >= 2; --i) components << parts.at(i);
    }

    details.setPathComponents(reversed(components));
}
