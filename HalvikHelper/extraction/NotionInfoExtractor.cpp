#include "extraction/NotionInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ExtractorSupport.h"

using namespace AXUIElementExtensions;
using ExtractorSupport::descend;

namespace {

const QString group = NSAccessibilityGroupRole;

bool hasRole(const AXUIElement& element, const QString& wanted)
{
    const auto r = role(element);
    return r && *r == wanted;
}

// The open page's breadcrumb: the ancestors' link descriptions and the page's
// own button title, in on-screen order.
QStringList breadcrumbIn(const AXUIElement& window, HVActivity& activity)
{
    const QList<AXUIElement> areas = webAreas(window, &activity, Probe::center(), Probe::center());
    if (areas.isEmpty()) return {};

    QList<AXUIElement> columns;
    for (const AXUIElement& child : children(descend(areas.first(), {group, group, group}))) {
        if (hasRole(child, group)) columns.append(child);
    }
    if (columns.size() < 2) return {};
    const AXUIElement bar = descend(columns.at(1), {group, group, group});

    QStringList crumbs;
    for (const AXUIElement& item : children(bar)) {
        std::optional<QString> text;
        if (hasRole(item, group)) {
            text = stringAttribute(firstElementWithRole(NSAccessibilityLinkRole, children(item)),
                                   NSAccessibilityDescriptionAttribute);
        } else if (hasRole(item, NSAccessibilityButtonRole)) {
            text = title(item);
        }
        if (text) crumbs.append(*text);
    }
    return crumbs;
}

}  // namespace

void NotionInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows) return;
    enableAdvancedAccessibility(activity, true);
    HVActivityDetails& details = *activity.details();
    for (const AXUIElement& window : *windows) {
        const QStringList crumbs = breadcrumbIn(window, activity);
        if (!crumbs.isEmpty()) {
            details.setPathComponents(crumbs);
            return;
        }
    }

    const auto& windowTitle = details.windowTitle();
    if (windowTitle && !windowTitle->isEmpty() && !details.documentPath()) details.setDocumentPath(*windowTitle);
}
