#include "extraction/NotesInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ChatMailExtractorSettings.h"
#include "extraction/ExtractorSupport.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Text.h"

#include <QPointF>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace AXUIElementExtensions;
using ExtractorSupport::descend;

namespace {

// The length, in characters, a note title is cut to.
constexpr qsizetype maximumTitleLength = 50;

bool hasRole(const AXUIElement& element, const QString& wanted)
{
    const auto r = role(element);
    return r && *r == wanted;
}

// The elements that hold the split group: the window's children from 13.0
// on, before that those of its first child.
std::optional<QList<AXUIElement>> contentOf(const AXUIElement& window)
{
    if (ProcessInfo::isOperatingSystemAtLeastVersion(13, 0)) return children(window);
    const QList<AXUIElement> top = children(window);
    if (top.isEmpty()) return std::nullopt;
    return children(top.first());
}

// The innermost cell along first cells. The descent is bounded: a cell that
// comes round again, or more cells than any real row nests, ends it.
AXUIElement innermostCell(const AXUIElement& row)
{
    AXUIElement current = row;
    QSet<AXUIElement> visited{current};
    while (visited.size() <= ChatMailExtractorSettings::maximumElementWalk) {
        const AXUIElement cell = descend(current, {NSAccessibilityCellRole});
        if (!cell || visited.contains(cell)) break;
        visited.insert(cell);
        current = cell;
    }
    return current;
}

std::optional<QString> noteTitleIn(const AXUIElement& window)
{
    const auto content = contentOf(window);
    if (!content) return std::nullopt;
    const AXUIElement split = firstElementWithRole(NSAccessibilitySplitGroupRole, *content);
    if (!split) return std::nullopt;

    AXUIElement table;
    for (const AXUIElement& area : children(split)) {
        if (!hasRole(area, NSAccessibilityScrollAreaRole)) continue;
        table = descend(area, {NSAccessibilityTableRole});
        if (table) break;
    }
    if (!table) return std::nullopt;
    const QList<AXUIElement> rows = selectedRows(table);
    if (rows.isEmpty()) return std::nullopt;

    // The row's texts (title, date, preview) by their place on screen.
    QList<std::pair<double, QString>> texts;
    for (const AXUIElement& child : children(innermostCell(rows.first()))) {
        if (!hasRole(child, NSAccessibilityStaticTextRole)) continue;
        const auto position =
            UIElementUtilities::valueOfAttribute(NSAccessibilityPositionAttribute, child).toPoint();
        if (!position) continue;
        const auto text = value(child);
        if (text && !text->isEmpty()) texts.append({position->y(), *text});
    }
    if (texts.isEmpty()) return std::nullopt;
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const QString& topmost = texts.first().second;
    // A row that begins with an ellipsis shows no title of its own.
    if (Text::hasPrefix(topmost, QStringLiteral("\u2026"))) return std::nullopt;
    return Text::truncated(topmost, maximumTitleLength, Text::TruncatePosition::tail);
}

}  // namespace

void NotesInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto& windows = activity.accessibilityWindows();
    if (!windows) return;
    HVActivityDetails& details = *activity.details();
    for (const AXUIElement& window : *windows) {
        if (const auto title = noteTitleIn(window)) {
            details.setPathComponents(QStringList{*title});
            return;
        }
    }

    const auto& windowTitle = details.windowTitle();
    if (!windowTitle) return;
    const auto& application = activity.application();
    const auto name = application ? application->localizedName() : std::nullopt;
    // A window titled with the application's name names no note.
    if (name && Text::isCanonicallyEqual(*windowTitle, Text::removingInvisibleControlCharacters(*name))) return;
    details.setPathComponents(QStringList{*windowTitle});
}
