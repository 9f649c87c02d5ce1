#include "extraction/GeneralAccessibilityInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/InfoExtractorSettings.h"
#include "extraction/UIElementUtilities.h"
#include "extraction/WebAreaURLInfoExtractor.h"
#include "foundation/Text.h"

#include <algorithm>

namespace {

QString saveNameFieldIdentifier() { return QStringLiteral("nameFieldLabel"); }

QStringList safariWebAppPrefixes()
{
    return {QStringLiteral("com.apple.Safari.WebApp."), QStringLiteral("com.apple.SafariTechnologyPreview.WebApp.")};
}

bool isModal(const AXUIElement& window)
{
    return UIElementUtilities::valueOfAttribute(nameText<NSAccessibilityModalAttribute>(), window).toBoolean() == true;
}

std::optional<QString> stringAttribute(const QString& attribute, const AXUIElement& element)
{
    return UIElementUtilities::stringValueOfAttribute(attribute, element);
}

bool hasAnyPrefix(const QString& text, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (Text::hasPrefix(text, prefix)) return true;
    }
    return false;
}

// Step 2: the title and document of the one non-modal window behind modal
// ones, and the only document among all of the application's windows.
void applyDocumentAndTitleFallbacks(const QList<AXUIElement>& windows, HVActivityDetails& details,
                                    const InfoExtractorSettings::GeneralExtractor& settings)
{
    if (details.documentPath() || details.pathComponents()) return;
    if (windows.isEmpty()) return;
    const AXUIElement application = asAXUIElement(UIElementUtilities::parentOfUIElement(windows.first()));
    if (!application) return;
    const QList<AXUIElement> applicationWindows = AXUIElementExtensions::windows(application);
    if (applicationWindows.isEmpty()) return;

    const bool allModal = std::all_of(windows.begin(), windows.end(), isModal);
    if (allModal) {
        QList<AXUIElement> nonModal;
        for (const AXUIElement& window : applicationWindows) {
            if (!isModal(window)) nonModal.append(window);
        }
        if (nonModal.size() == 1) {
            const AXUIElement& only = nonModal.first();
            if (settings.preferTitleOfOnlyNonModalWindow) {
                const auto title = stringAttribute(NSAccessibilityTitleAttribute, only);
                if (title && !title->isEmpty()) details.setWindowTitle(*title);
            }
            if (settings.fallBackToDocumentPathOfOnlyNonModalWindow) {
                if (const auto document = stringAttribute(NSAccessibilityDocumentAttribute, only)) {
                    details.setDocumentPath(*document);
                }
            }
        }
    }

    if (!details.documentPath() && settings.fallBackToOnlyDocumentPathAmongAllWindows) {
        QStringList documents;
        for (const AXUIElement& window : applicationWindows) {
            if (const auto document = stringAttribute(nameText<NSAccessibilityDocumentAttribute>(), window)) {
                documents.append(*document);
            }
        }
        if (documents.size() == 1) details.setDocumentPath(documents.first());
    }
}

// Step 3: a save panel's name field among the direct children of a sheet of
// one of the windows.
bool hasFileSheet(const QList<AXUIElement>& windows)
{
    for (const AXUIElement& window : windows) {
        for (const AXUIElement& sheet : AXUIElementExtensions::children(window)) {
            if (AXUIElementExtensions::role(sheet) != nameText<NSAccessibilitySheetRole>()) continue;
            for (const AXUIElement& child : AXUIElementExtensions::children(sheet)) {
                if (stringAttribute(NSAccessibilityIdentifierAttribute, child) == saveNameFieldIdentifier()) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Step 4a: the page of a Chromium-based browser's web application.
void applyChromiumWebApplication(const QList<AXUIElement>& windows, HVActivityDetails& details)
{
    for (const AXUIElement& window : windows) {
        const AXUIElement group =
            firstElementWithRole(NSAccessibilityGroupRole, AXUIElementExtensions::children(window));
        if (!group) continue;
        // An empty address counts as none, so a page never clears a path.
        if (const auto address = AXUIElementExtensions::url(group); address && !address->isEmpty()) {
            details.setDocumentPath(*address);
        }
        if (details.windowTitle()) continue;
        const auto title = stringAttribute(NSAccessibilityTitleAttribute, group);
        const auto description = stringAttribute(NSAccessibilityDescriptionAttribute, group);
        if (title && !title->isEmpty() && description && Text::isCanonicallyEqual(*title, *description)) {
            details.setWindowTitle(*title);
            return;
        }
    }
}

}  // namespace

void GeneralAccessibilityInfoExtractor::extractAdditionalInformationFor(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    HVActivityDetails& details = *activity.details();
    const auto settings = InfoExtractorSettings::generalExtractor();

    applyDocumentAndTitleFallbacks(*windows, details, *settings);

    if (hasFileSheet(*windows)) activity.setHasFileSheet(true);

    const auto& bundleIdentifier = activity.applicationBundleIdentifier();
    if (!bundleIdentifier) return;
    if (hasAnyPrefix(*bundleIdentifier, settings->chromiumWebAppBundleIdentifierPrefixes)) {
        applyChromiumWebApplication(*windows, details);
    }
    if (hasAnyPrefix(*bundleIdentifier, safariWebAppPrefixes())) {
        WebAreaURLInfoExtractor::writeDetailsForActivity(activity);
    }
}
