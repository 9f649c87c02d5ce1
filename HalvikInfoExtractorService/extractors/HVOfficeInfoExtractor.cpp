#include "extractors/HVOfficeInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "extractors/ServiceExtractorSettings.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

QStringList HVOfficeInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.microsoft.Excel"), QStringLiteral("com.microsoft.Powerpoint"),
            QStringLiteral("com.microsoft.Word")};
}

void HVOfficeInfoExtractor::load()
{
    if (!ServiceExtractorSettings::officeInfoExtractorEnabled()) return;
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVOfficeInfoExtractor>(identifier);
}

void HVOfficeInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    // The helper already has the document.
    const QString path = details.documentPath().value_or(QString());
    if (Text::hasPrefix(path, QStringLiteral("/")) || Text::hasPrefix(path, QStringLiteral("file:"))) return;

    const QString bundle = activity.applicationBundleIdentifier().value_or(QString());
    AEReference fullName;
    if (bundle == QLatin1String("com.microsoft.Word"))
        fullName = target->property("1003").property("1500");  // active document, POSIX full name
    else if (bundle == QLatin1String("com.microsoft.Excel"))
        fullName = target->property("1172").property("1773");  // active workbook, full name
    else if (bundle == QLatin1String("com.microsoft.Powerpoint"))
        fullName = target->property("AAPr").property("fNam");  // active presentation, full name
    else
        return;

    if (const auto name = nonEmptyText(fullName.get())) {
        details.setAutomationConsentState(AutomationConsentState::granted);
        details.setDocumentPath(*name);
    }
}
