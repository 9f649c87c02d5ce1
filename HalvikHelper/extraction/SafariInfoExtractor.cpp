#include "extraction/SafariInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/BrowserMediaExtractorSettings.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Text.h"

namespace {

namespace AX = AXUIElementExtensions;

QString profileSeparator()
{
    return QStringLiteral(" \u2014 ");
}

bool hasRole(const AXUIElement& element, const QString& role)
{
    const auto r = AX::role(element);
    return r && *r == role;
}

// The title with the parts after the first one in front of it, when Safari's
// History menu names the first part as the window's profile.
std::optional<QString> titleWithProfileNameAtEnd(const HVActivity& activity, const QString& title)
{
    const QStringList parts = Text::componentsSeparatedBy(title, profileSeparator());
    if (parts.size() < 2) return std::nullopt;
    const auto& windows = activity.accessibilityWindows();
    if (!windows || windows->isEmpty()) return std::nullopt;
    const AXUIElement application = asAXUIElement(UIElementUtilities::parentOfUIElement(windows->first()));
    if (!application) return std::nullopt;
    const AXUIElement menuBar =
        asAXUIElement(UIElementUtilities::valueOfAttribute(NSAccessibilityMenuBarAttribute, application));
    if (!menuBar) return std::nullopt;

    for (const AXUIElement& item : AX::children(menuBar)) {
        const QList<AXUIElement> menus = AX::children(item);
        if (menus.isEmpty()) continue;
        const AXUIElement menu = menus.first();
        if (AX::stringAttribute(menu, NSAccessibilityIdentifierAttribute) != QStringLiteral("SafariHistoryMenu"))
            continue;
        // The History menu decides, whatever the menu-bar items after it hold.
        const QList<AXUIElement> menuItems = AX::children(menu);
        if (menuItems.isEmpty()) return std::nullopt;
        const AXUIElement showHistory = menuItems.first();
        if (AX::stringAttribute(showHistory, NSAccessibilityIdentifierAttribute) != QStringLiteral("ShowHistory"))
            return std::nullopt;
        const auto itemTitle = AX::title(showHistory);
        if (!itemTitle || !Text::contains(*itemTitle, parts.first())) return std::nullopt;
        QStringList reordered = parts.mid(1);
        reordered.append(parts.first());
        return reordered.join(profileSeparator());
    }
    return std::nullopt;
}

bool containsAny(const QString& lowercasedText, const QStringList& needles)
{
    for (const QString& needle : needles) {
        if (Text::contains(lowercasedText, needle)) return true;
    }
    return false;
}

std::optional<QString> address(const std::optional<QString>& text)
{
    if (text && !text->isEmpty() && Text::contains(*text, QStringLiteral("://"))) return text;
    return std::nullopt;
}

// The window's address field: a text field or search field among the
// children of the toolbar's groups, else the parent of their first static
// text.
AXUIElement addressField(const AXUIElement& window)
{
    AXUIElement container = window;
    const auto fullScreen =
        UIElementUtilities::valueOfAttribute(AccessibilityNames::fullScreenAttribute(), window).toBoolean();
    if (fullScreen && *fullScreen) {
        const AXUIElement group =
            firstElementWithRole(NSAccessibilityGroupRole, AX::childrenInNavigationOrder(window));
        if (group) container = group;
    }
    const AXUIElement toolbar = firstElementWithRole(NSAccessibilityToolbarRole, AX::children(container));
    if (!toolbar) return {};

    QList<AXUIElement> groups;
    for (const AXUIElement& child : AX::children(toolbar)) {
        if (hasRole(child, NSAccessibilityGroupRole)) groups.append(child);
    }
    const QList<AXUIElement> candidates = childrenOfAll(groups);
    AXUIElement firstStaticText;
    for (const AXUIElement& candidate : candidates) {
        const auto role = AX::role(candidate);
        if (!role) continue;
        if (*role == NSAccessibilityTextFieldRole || Text::contains(*role, QStringLiteral("SearchField")))
            return candidate;
        if (!firstStaticText && *role == NSAccessibilityStaticTextRole) firstStaticText = candidate;
    }
    if (!firstStaticText) return {};
    return asAXUIElement(UIElementUtilities::parentOfUIElement(firstStaticText));
}

}  // namespace

void SafariInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();

    if (const auto title = details.windowTitle()) {
        const auto safari = BrowserMediaExtractorSettings::safari();
        if (containsAny(Text::lowercased(*title), safari->privateWindowLabels)) details.setIsPrivateActivity(true);
    }

    if (const auto title = details.windowTitle()) {
        if (const auto moved = titleWithProfileNameAtEnd(activity, *title)) details.setWindowTitle(*moved);
    }

    const QList<AXUIElement> windows = activity.accessibilityWindows().value_or(QList<AXUIElement>());
    for (const AXUIElement& window : windows) {
        const AXUIElement field = addressField(window);
        if (!field) continue;

        const auto safari = BrowserMediaExtractorSettings::safari();
        for (const auto& text : {AX::stringAttribute(field, NSAccessibilityRoleDescriptionAttribute), AX::title(field)}) {
            if (text && containsAny(Text::lowercased(*text), safari->privateAddressFieldMarkers))
                details.setIsPrivateActivity(true);
        }

        const AXUIElement staticText = firstElementWithRole(NSAccessibilityStaticTextRole, AX::children(field));
        std::optional<QString> found;
        if (staticText) found = address(AX::value(staticText));
        if (!found) found = address(AX::value(field));
        if (found) details.setDocumentPath(*found);
    }
}
