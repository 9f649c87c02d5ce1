#include "extraction/FirefoxInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/BrowserMediaExtractorSettings.h"
#include "extraction/WebAreaURLInfoExtractor.h"
#include "foundation/Text.h"

namespace {

bool isPrivateBrowsingTitle(const QString& title)
{
    for (const QLatin1String suffix : {QLatin1String("(Private Browsing)"), QLatin1String("Private Browsing"),
                                       QLatin1String("Privater Modus")}) {
        if (Text::hasSuffix(title, suffix)) return true;
    }
    // Read only once a title ends with none of the built-in endings.
    const auto extra = BrowserMediaExtractorSettings::firefoxExtraPrivateBrowsingSuffix();
    return extra && Text::hasSuffix(title, *extra);
}

}  // namespace

void FirefoxInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    if (const auto title = details.windowTitle()) {
        if (isPrivateBrowsingTitle(*title)) details.setIsPrivateActivity(true);
    }
    enableAdvancedAccessibility(activity, true);
    WebAreaURLInfoExtractor::writeDetailsForActivity(activity);
}
