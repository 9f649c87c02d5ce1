#include "extraction/ChromeProfileInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractorSupport.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Text.h"

namespace {

QString avatarButtonClass() { return QStringLiteral("AvatarToolbarButton"); }
// A blank, U+2013 EN DASH, a blank.
QString profileSeparator() { return QStringLiteral(" \u2013 "); }

// The profile name shown by the avatar button of a browser window's
// toolbar; nothing when the window has none.
std::optional<QString> profileNameOfWindow(const AXUIElement& window)
{
    const QString group = NSAccessibilityGroupRole;
    const AXUIElement toolbar =
        ExtractorSupport::descend(window, {group, group, group, group, QString(NSAccessibilityToolbarRole)});
    if (!toolbar) return std::nullopt;
    for (const AXUIElement& child : AXUIElementExtensions::children(toolbar)) {
        const auto classes =
            UIElementUtilities::valueOfAttribute(AccessibilityNames::domClassListAttribute(), child).toStrings();
        if (!classes || !classes->contains(avatarButtonClass())) continue;
        const auto name = UIElementUtilities::stringValueOfAttribute(NSAccessibilityDescriptionAttribute, child);
        if (!name || name->isEmpty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace

QStringList ChromeProfileInfoExtractor::privateWindowTitleSuffixes()
{
    return {
        QStringLiteral(" (Incognito)"),
        QStringLiteral(" (anonym)"),
        QStringLiteral(" - Brave (Private)"),
        QStringLiteral(" - Brave (Privat)"),
    };
}

void ChromeProfileInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    if (const auto& title = details.windowTitle()) {
        for (const QString& suffix : privateWindowTitleSuffixes()) {
            if (Text::hasSuffix(*title, suffix)) {
                details.setIsPrivateActivity(true);
                break;
            }
        }
    }

    const auto& windows = activity.accessibilityWindows();
    if (!windows) return;
    for (const AXUIElement& window : *windows) {
        if (!window) break;
        const auto profile = profileNameOfWindow(window);
        if (!profile) continue;
        const auto& title = details.windowTitle();
        if (!title || title->isEmpty()) {
            details.setWindowTitle(*profile);
        } else if (!Text::hasSuffix(*title, *profile)) {
            details.setWindowTitle(*title + profileSeparator() + *profile);
        }
    }
}
