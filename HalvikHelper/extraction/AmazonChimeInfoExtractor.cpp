#include "extraction/AmazonChimeInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ExtractorSupport.h"

void AmazonChimeInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    namespace AX = AXUIElementExtensions;
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    for (const AXUIElement& window : *windows) {
        const AXUIElement group = ExtractorSupport::descend(
            window, {QString(NSAccessibilitySplitGroupRole), QString(NSAccessibilityGroupRole)});
        if (!group) continue;
        for (const AXUIElement& child : AX::children(group)) {
            const auto role = AX::role(child);
            if (!role || *role != NSAccessibilityStaticTextRole) continue;
            const auto text = AX::value(child);
            if (text && !text->isEmpty()) {
                activity.details()->setPathComponents(QStringList{*text});
                return;
            }
        }
    }
}
