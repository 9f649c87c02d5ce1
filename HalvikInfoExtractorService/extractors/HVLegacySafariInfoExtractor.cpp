#include "extractors/HVLegacySafariInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

QStringList HVLegacySafariInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.apple.Safari"), QStringLiteral("com.apple.SafariTechnologyPreview")};
}

void HVLegacySafariInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVLegacySafariInfoExtractor>(identifier);
}

void HVLegacySafariInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    auto document = reference(target->elements("docu").at(1).get());
    if (!document) return;
    details.setAutomationConsentState(AutomationConsentState::granted);

    // The front window may show another document than the first: take the
    // last one when only its name matches the window's title.
    std::optional<QString> name = text(document->property("pnam").get());
    const QString title = windowTitle(activity);
    const auto matches = [&title](const QString& documentName) {
        return Text::contains(title, documentName) || Text::contains(documentName, title);
    };
    if (name && !title.isEmpty() && !matches(*name)) {
        const auto last = reference(target->elements("docu").last().get());
        if (!last) return;
        const auto lastName = text(last->property("pnam").get());
        if (lastName && matches(*lastName)) {
            document = last;
            name = lastName;
        }
    }

    if (!details.documentPath()) {
        if (const auto url = text(document->property("pURL").get())) details.setDocumentPath(*url);
    }
    if (!details.windowTitle() && name) details.setWindowTitle(*name);
}
