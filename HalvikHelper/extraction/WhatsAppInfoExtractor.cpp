#include "extraction/WhatsAppInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractorSupport.h"
#include "foundation/Text.h"

using namespace AXUIElementExtensions;
using ExtractorSupport::descend;

namespace {

const QString group = NSAccessibilityGroupRole;

bool hasRole(const AXUIElement& element, const QString& wanted)
{
    const auto r = role(element);
    return r && *r == wanted;
}

// The native window's header: its toolbar, else the first group of the last
// group of window → group → group.
AXUIElement headerOf(const AXUIElement& window)
{
    if (const AXUIElement toolbar = descend(window, {NSAccessibilityToolbarRole})) return toolbar;
    const AXUIElement inner = descend(window, {group, group});
    if (!inner) return {};
    const AXUIElement last = lastElementWithRole(group, children(inner));
    if (!last) return {};
    return firstElementWithRole(group, children(last));
}

std::optional<QString> nativeChatName(const AXUIElement& window)
{
    const AXUIElement header = headerOf(window);
    if (!header) return std::nullopt;
    const int depth = maxRecursionLevel();
    if (depth < 0) return std::nullopt;

    const QString heading = AccessibilityNames::headingRole();
    AXUIElement found;
    if (hasRole(header, heading)) {
        found = header;
    } else {
        for (const AXUIElement& child : children(header)) {
            found = firstDescendant(child, depth, [&](const AXUIElement& e) { return hasRole(e, heading); });
            if (found) break;
        }
    }
    if (!found) return std::nullopt;
    const auto description = stringAttribute(found, NSAccessibilityDescriptionAttribute);
    if (!description) return std::nullopt;
    const QString name = Text::removingInvisibleControlCharacters(*description);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> webChatName(const AXUIElement& window, HVActivity& activity)
{
    const QList<AXUIElement> areas = webAreas(window, &activity, Probe::center(), Probe::center());
    if (areas.isEmpty()) return std::nullopt;
    const QList<AXUIElement> columns = children(descend(areas.first(), {group, group, group}));
    if (columns.size() < 2) return std::nullopt;
    const AXUIElement main =
        firstElementWithDOMIdentifier(QStringLiteral("main"), childrenOfAll(children(columns.at(1))));
    if (!main) return std::nullopt;
    const AXUIElement banner =
        firstElementWithRoleAndSubrole(group, AccessibilityNames::bannerLandmarkSubrole(), children(main));
    if (!banner) return std::nullopt;

    QList<AXUIElement> buttons;
    for (const AXUIElement& child : children(banner)) {
        if (hasRole(child, NSAccessibilityButtonRole)) buttons.append(child);
    }
    if (buttons.size() < 2) return std::nullopt;
    const AXUIElement nameGroup = descend(buttons.at(1), {group, group});
    if (!nameGroup) return std::nullopt;

    std::optional<QString> name;
    if (const AXUIElement text = descend(nameGroup, {NSAccessibilityStaticTextRole})) name = value(text);
    // An empty value of an existing text is taken as it is (and ends the
    // window); only a missing text or a value of another kind falls back.
    if (!name) name = stringAttribute(nameGroup, NSAccessibilityDescriptionAttribute);
    if (!name || name->isEmpty()) return std::nullopt;
    return name;
}

}  // namespace

void WhatsAppInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    HVActivityDetails& details = *activity.details();

    for (const AXUIElement& window : *windows) {
        if (const auto name = nativeChatName(window)) {
            details.setPathComponents(QStringList{*name});
            return;
        }
    }

    // The native client has no web content.
    if (activity.applicationBundleIdentifier() == QStringLiteral("net.whatsapp.WhatsApp")) return;
    enableAdvancedAccessibility(activity, true);
    for (const AXUIElement& window : *windows) {
        if (const auto name = webChatName(window, activity)) {
            details.setPathComponents(QStringList{*name});
            return;
        }
    }
}
