#include "extraction/GitHubDesktopInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractorSupport.h"
#include "extraction/UIElementUtilities.h"

namespace {

namespace AX = AXUIElementExtensions;
using ExtractorSupport::descend;

bool hasDOMClass(const AXUIElement& element, const QString& name)
{
    const auto classes =
        UIElementUtilities::valueOfAttribute(AccessibilityNames::domClassListAttribute(), element).toStrings();
    return classes && classes->contains(name);
}

std::optional<QString> repositoryName(HVActivity& activity, const AXUIElement& window)
{
    const QList<AXUIElement> areas =
        AX::webAreas(window, &activity, AX::Probe::center(), AX::Probe::center());
    if (areas.isEmpty()) return std::nullopt;
    const QString group = NSAccessibilityGroupRole;
    const AXUIElement root = descend(areas.first(), {group, group, group});
    if (!root) return std::nullopt;
    const AXUIElement contents =
        firstElementWithDOMIdentifier(QStringLiteral("desktop-app-contents"), AX::children(root));
    if (!contents) return std::nullopt;
    const AXUIElement toolbar =
        firstElementWithDOMIdentifier(QStringLiteral("desktop-app-toolbar"), AX::children(contents));
    if (!toolbar) return std::nullopt;

    // Only the first toolbar button counts.
    AXUIElement button;
    for (const AXUIElement& child : AX::children(toolbar)) {
        if (hasDOMClass(child, QStringLiteral("toolbar-button"))) {
            button = child;
            break;
        }
    }
    if (!button) return std::nullopt;
    const AXUIElement inner = descend(button, {QString(NSAccessibilityButtonRole), group});
    if (!inner) return std::nullopt;
    const AXUIElement last = lastElementWithRole(group, AX::children(inner));
    const AXUIElement text = descend(last, {QString(NSAccessibilityStaticTextRole)});
    if (!text) return std::nullopt;
    const auto value = AX::value(text);
    if (value && !value->isEmpty()) return value;
    return std::nullopt;
}

}  // namespace

void GitHubDesktopInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    enableAdvancedAccessibility(activity, true);
    // Every window is read; the last one that names a repository decides.
    for (const AXUIElement& window : *windows) {
        if (const auto name = repositoryName(activity, window)) activity.details()->setPathComponents(QStringList{*name});
    }
}
