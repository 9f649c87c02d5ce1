#include "extraction/SlackInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ChatMailExtractorSettings.h"
#include "foundation/Text.h"

#include <algorithm>

using AXUIElementExtensions::Probe;

void SlackInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();

    if (!details.windowTitle()) {
        const auto& windows = activity.accessibilityWindows();
        if (!windows) return;
        enableAdvancedAccessibility(activity, true);
        // The call gives the details the title of the first titled web area
        // while they have none; its result is not needed here.
        for (const AXUIElement& window : *windows) {
            if (details.windowTitle()) break;
            AXUIElementExtensions::webAreas(window, &activity, Probe::center(), Probe::center());
        }
    }
    if (!details.windowTitle()) return;

    const auto expressions = ChatMailExtractorSettings::expressions();
    const QString title = Text::removingTrailingEmojiAndWhitespace(*details.windowTitle());
    const QString bar = QStringLiteral(" | ");
    const QString separator = Text::contains(title, bar) ? bar : QStringLiteral(" - ");
    QStringList parts = Text::componentsSeparatedBy(title, separator);

    parts.removeIf([&](const QString& part) { return Text::matches(part, expressions->slackAppPart); });
    parts.removeIf([&](const QString& part) { return Text::matches(part, expressions->slackClockPart); });
    parts.removeIf([&](const QString& part) {
        return Text::contains(part, QStringLiteral(" new items")) || Text::matches(part, expressions->slackCounterPart);
    });
    for (QString& part : parts) {
        const auto match = Text::firstMatch(part, expressions->slackMarker);
        if (match && match->numberOfRanges() >= 3) part = match->capturedText(2);
    }
    if (parts.size() > 1 && Text::matches(parts.last(), expressions->slackTrailingCount)) parts.removeLast();
    if (parts.isEmpty()) return;

    std::reverse(parts.begin(), parts.end());
    details.setWindowTitle(std::nullopt);
    details.setPathComponents(parts);
}
