#include "extraction/WebAreaTitleInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "foundation/Text.h"

using AXUIElementExtensions::Probe;

namespace {

// A blank, U+2022 BULLET, a blank, then the application's name.
std::optional<QString> applicationNameSuffix(const HVActivity& activity)
{
    const auto& application = activity.application();
    const auto name = application ? application->localizedName() : std::nullopt;
    if (!name) return std::nullopt;
    return QStringLiteral(" \u2022 ") + Text::removingInvisibleControlCharacters(*name);
}

}  // namespace

void WebAreaTitleInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    enableAdvancedAccessibility(activity, true);

    HVActivityDetails& details = *activity.details();
    const std::optional<QString> savedTitle = details.windowTitle();
    details.setWindowTitle(std::nullopt);
    const std::optional<QString> suffix = applicationNameSuffix(activity);

    bool found = false;
    for (const AXUIElement& window : *windows) {
        // Gives the details the first non-empty web-area title while they
        // have none.
        AXUIElementExtensions::webAreas(window, &activity, Probe::center(), Probe::center());
        const auto& title = details.windowTitle();
        if (title && !title->isEmpty()) {
            found = true;
            break;
        }
    }
    if (!found) {
        details.setWindowTitle(savedTitle);
        return;
    }
    if (suffix) details.setWindowTitle(Text::removingSuffixIfPresent(*details.windowTitle(), *suffix));
}
