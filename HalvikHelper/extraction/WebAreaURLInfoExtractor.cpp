#include "extraction/WebAreaURLInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Text.h"

using AXUIElementExtensions::Probe;

void WebAreaURLInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows || windows->isEmpty()) return;
    HVActivityDetails& details = *activity.details();

    for (const AXUIElement& window : *windows) {
        const QList<AXUIElement> areas =
            AXUIElementExtensions::webAreas(window, &activity, Probe::center(), Probe::center());
        // The first web area that has a value decides, even an empty one.
        const auto title = Text::firstNonNil(areas, [](const AXUIElement& area) {
            return UIElementUtilities::stringValueOfAttribute(NSAccessibilityTitleAttribute, area);
        });
        if (title && !title->isEmpty()) details.setDocumentTitle(*title);
        const auto address = Text::firstNonNil(areas, [](const AXUIElement& area) {
            return AXUIElementExtensions::url(area);
        });
        if (address && !address->isEmpty()) {
            details.setDocumentPath(*address);
            return;
        }
    }
}
