#include "extraction/AdobeProjectPathInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/BrowserMediaExtractorSettings.h"
#include "foundation/Text.h"

namespace {

QString unsavedChangesMarker()
{
    return QStringLiteral(" *");
}

}  // namespace

std::pair<std::optional<QString>, std::optional<QString>>
AdobeProjectPathInfoExtractor::projectPathAndTitle(const QString& title)
{
    const auto expressions = BrowserMediaExtractorSettings::adobeExpressions();
    const auto match = expressions->projectPath.firstMatch(title);
    if (!match) return {std::nullopt, std::nullopt};
    const auto path = match->captured(1);
    if (!path) return {std::nullopt, std::nullopt};

    QString rest = Text::removingSuffixIfPresent(title, unsavedChangesMarker());
    rest = Text::replacing(rest, expressions->afterEffectsTitlePrefix, QString());
    rest = Text::replacing(rest, expressions->premiereTitlePrefix, QString());
    const auto withoutPath = Text::removingTitlePrefixesAndSuffixes(rest, *path, true);
    if (!withoutPath) return {path, std::nullopt};

    rest = Text::removingSuffixIfPresent(*withoutPath, unsavedChangesMarker());
    rest = Text::replacingOccurrences(rest, *path, QString());
    if (rest.isEmpty()) return {path, std::nullopt};
    return {path, rest};
}

void AdobeProjectPathInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    enableAdvancedAccessibility(activity, true);
    HVActivityDetails& details = *activity.details();
    // A document the application reports itself is left alone.
    if (details.documentPath()) return;
    const auto title = details.windowTitle();
    if (!title) return;
    const auto [path, rest] = projectPathAndTitle(*title);
    if (!path) return;
    details.setDocumentPath(path);
    details.setWindowTitle(rest);
}
