#include "extraction/CatalystInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractorSupport.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Text.h"

namespace {

QString contentGroupSubrole() { return QStringLiteral("iOSContentGroup"); }

// The heading of the visible screen of a Catalyst window, cleaned; nothing
// when the window is not one or has no usable heading.
std::optional<QString> headingOfWindow(const AXUIElement& window)
{
    const QList<AXUIElement> children = AXUIElementExtensions::children(window);
    if (children.isEmpty()) return std::nullopt;
    const auto subrole = UIElementUtilities::stringValueOfAttribute(NSAccessibilitySubroleAttribute, children.first());
    if (subrole != contentGroupSubrole()) return std::nullopt;

    const QString group = NSAccessibilityGroupRole;
    const AXUIElement heading =
        ExtractorSupport::descend(window, {group, group, group, AccessibilityNames::headingRole()});
    if (!heading) return std::nullopt;
    const auto description =
        UIElementUtilities::stringValueOfAttribute(NSAccessibilityDescriptionAttribute, heading);
    if (!description || description->isEmpty()) return std::nullopt;
    // A heading of nothing but invisible characters counts as empty (writing
    // it would clear the title).
    const QString cleaned = Text::removingInvisibleControlCharacters(*description);
    if (cleaned.isEmpty()) return std::nullopt;
    return cleaned;
}

}  // namespace

void CatalystInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto& windows = activity.accessibilityWindows();
    if (!windows) return;
    HVActivityDetails& details = *activity.details();

    if (const auto& title = details.windowTitle()) {
        const auto& application = activity.application();
        const auto name = application ? application->localizedName() : std::nullopt;
        if (!name) return;
        if (!Text::isCanonicallyEqual(*title, Text::removingInvisibleControlCharacters(*name))) return;
    }

    for (const AXUIElement& window : *windows) {
        if (const auto heading = headingOfWindow(window)) {
            details.setWindowTitle(*heading);
            return;
        }
    }
}
