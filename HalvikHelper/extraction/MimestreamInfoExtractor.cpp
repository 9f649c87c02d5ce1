#include "extraction/MimestreamInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractorSupport.h"

using namespace AXUIElementExtensions;
using ExtractorSupport::descend;

namespace {

const QString newMessage = QStringLiteral("New Message");

QStringList composeComponents(const AXUIElement& window)
{
    QStringList components;
    if (const auto account = value(descend(window, {AccessibilityNames::popUpButtonRole()})))
        components.append(*account);
    components.append(newMessage);
    const auto windowTitle = title(window);
    if (windowTitle && !windowTitle->isEmpty() && *windowTitle != newMessage) components.append(*windowTitle);
    return components;
}

QStringList viewerComponents(const AXUIElement& window)
{
    QStringList components;
    if (const auto windowTitle = title(window)) components.append(*windowTitle);

    // The right-most list: the last scroll area of the split group.
    const AXUIElement list =
        lastElementWithRole(NSAccessibilityScrollAreaRole, children(descend(window, {NSAccessibilitySplitGroupRole})));
    const QList<AXUIElement> rows = selectedRows(descend(list, {NSAccessibilityTableRole}));
    if (rows.isEmpty()) return components;
    const QList<AXUIElement> cells = children(rows.first());
    if (cells.isEmpty()) return components;
    const QList<AXUIElement> texts = children(cells.first());

    if (const auto text = value(firstElementWithRole(NSAccessibilityStaticTextRole, texts))) components.append(*text);
    for (const AXUIElement& element : texts) {
        const auto identifier = stringAttribute(element, NSAccessibilityIdentifierAttribute);
        if (identifier && *identifier == QStringLiteral("_NS:129")) {
            if (const auto text = value(element)) components.append(*text);
            break;
        }
    }
    return components;
}

}  // namespace

void MimestreamInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto& windows = activity.accessibilityWindows();
    if (!windows || windows->isEmpty()) return;
    const AXUIElement window = windows->first();
    HVActivityDetails& details = *activity.details();

    const auto identifier = stringAttribute(window, NSAccessibilityIdentifierAttribute);
    if (identifier && *identifier == QStringLiteral("ComposeWindow")) {
        details.setPathComponents(composeComponents(window));
        return;
    }
    const QStringList components = viewerComponents(window);
    if (!components.isEmpty()) details.setPathComponents(components);
}
