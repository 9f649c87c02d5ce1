#include "extraction/MicrosoftTeamsInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ChatMailExtractorSettings.h"
#include "foundation/Text.h"

void MicrosoftTeamsInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    if (!details.windowTitle()) return;

    // Only the newer client needs to be asked for its whole tree.
    if (activity.applicationBundleIdentifier() == QStringLiteral("com.microsoft.teams2"))
        enableAdvancedAccessibility(activity, true);

    QStringList parts = Text::componentsSeparatedBy(*details.windowTitle(), QStringLiteral(" | "));
    parts.removeIf(
        [](const QString& part) { return Text::isCanonicallyEqual(part, QStringLiteral("Microsoft Teams")); });
    parts.removeIf([](const QString& part) { return Text::isCanonicallyEqual(part, QStringLiteral("Chat")); });

    if (!parts.isEmpty()) {
        const auto expressions = ChatMailExtractorSettings::expressions();
        const auto match = Text::firstMatch(parts.first(), expressions->teamsChatTitle);
        if (match && match->numberOfRanges() >= 3) {
            details.setPathComponents(QStringList{match->capturedText(2), match->capturedText(1)});
            return;
        }
    }
    // In title order; an empty list when nothing remains.
    details.setPathComponents(parts);
}
