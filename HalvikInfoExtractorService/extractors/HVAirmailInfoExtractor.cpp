#include "extractors/HVAirmailInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "extractors/ServiceExtractorSettings.h"

using namespace AppleEventExtractorSupport;

QStringList HVAirmailInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("it.bloop.airmail2")};
}

void HVAirmailInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVAirmailInfoExtractor>(identifier);
}

void HVAirmailInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    const auto message = reference(target->property("asmm").get());
    if (!message) return;

    QStringList components;
    if (const auto recipient = nonEmptyText(message->elements("AmTo").at(1).property("radd").get())) components << *recipient;
    if (const auto sender = nonEmptyText(message->property("sndr").get())) components << *sender;
    const auto subject = nonEmptyText(message->property("subj").get());
    if (subject) components << *subject;

    // The message list's window, or the message's own window.
    const QString title = windowTitle(activity);
    const bool shown = title == QLatin1String("Airmail") || (subject && *subject == title);
    if (shown && !components.isEmpty()) {
        details.setPathComponents(components);
        details.setAutomationConsentState(AutomationConsentState::granted);
    }

    if (ServiceExtractorSettings::airmailDeleteSelectedMessageObjects()) target->sendEvent("core", "delo", *message);
}
