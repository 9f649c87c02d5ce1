#include "extraction/SignalInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractorSupport.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Text.h"

namespace {

namespace AX = AXUIElementExtensions;
using ExtractorSupport::descend;

AXUIElement childAt(const AXUIElement& element, qsizetype index)
{
    if (!element) return {};
    const QList<AXUIElement> kids = AX::children(element);
    return index < kids.size() ? kids.at(index) : AXUIElement();
}

bool hasDOMClass(const AXUIElement& element, const QString& name)
{
    const auto classes =
        UIElementUtilities::valueOfAttribute(AccessibilityNames::domClassListAttribute(), element).toStrings();
    return classes && classes->contains(name);
}

std::optional<QString> conversationName(HVActivity& activity, const AXUIElement& window)
{
    const QList<AXUIElement> areas =
        AX::webAreas(window, &activity, AX::Probe::center(), AX::Probe::center());
    if (areas.isEmpty()) return std::nullopt;
    const AXUIElement container = AX::firstAppContainer(areas.first(), AX::maxRecursionLevel());
    const QString group = NSAccessibilityGroupRole;
    const AXUIElement root = descend(container, {group});
    if (!root) return std::nullopt;

    // Only the first navigation-tab container counts.
    AXUIElement tabs;
    for (const AXUIElement& child : AX::children(root)) {
        if (hasDOMClass(child, QStringLiteral("NavTabs__Container"))) {
            tabs = child;
            break;
        }
    }
    if (!tabs) return std::nullopt;
    const AXUIElement panel =
        firstElementWithRoleAndSubrole(group, AccessibilityNames::tabPanelRole(), AX::children(tabs));
    const AXUIElement header = descend(childAt(childAt(panel, 1), 1), {group, group, group});
    const AXUIElement text = descend(childAt(header, 1), {QString(NSAccessibilityButtonRole), group,
                                                          QString(NSAccessibilityStaticTextRole)});
    if (!text) return std::nullopt;
    const auto value = AX::value(text);
    if (!value) return std::nullopt;
    const QString cleaned = Text::removingInvisibleControlCharacters(*value);
    if (cleaned.isEmpty()) return std::nullopt;
    return cleaned;
}

}  // namespace

void SignalInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    for (const AXUIElement& window : *windows) {
        if (const auto name = conversationName(activity, window)) {
            activity.details()->setPathComponents(QStringList{*name});
            return;
        }
    }
}
