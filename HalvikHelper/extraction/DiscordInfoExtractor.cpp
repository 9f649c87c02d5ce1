#include "extraction/DiscordInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "foundation/Text.h"

#include <algorithm>

void DiscordInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    if (!details.windowTitle()) return;

    const QString title = Text::removingSuffixIfPresent(*details.windowTitle(), QStringLiteral(" - Discord"));
    QStringList parts = Text::componentsSeparatedBy(title, QStringLiteral(" | "));
    parts.removeIf([](const QString& part) {
        return part.isEmpty() || Text::isCanonicallyEqual(part, QStringLiteral("Discord"));
    });
    if (parts.isEmpty()) return;

    std::reverse(parts.begin(), parts.end());
    details.setWindowTitle(std::nullopt);
    details.setPathComponents(parts);
}
