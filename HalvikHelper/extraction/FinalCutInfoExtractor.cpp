#include "extraction/FinalCutInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/BrowserMediaExtractorSettings.h"
#include "extraction/UIElementUtilities.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace {

namespace AX = AXUIElementExtensions;

constexpr int maximumWalk = BrowserMediaExtractorSettings::maximumElementWalk;

QList<AXUIElement> withRole(const QList<AXUIElement>& elements, const QString& role)
{
    QList<AXUIElement> result;
    for (const AXUIElement& element : elements) {
        const auto r = AX::role(element);
        if (r && *r == role) result.append(element);
    }
    return result;
}

// Of the elements, the one whose frame reaches highest on the screen (the
// greatest maximum y in AppKit coordinates); the first of equals.
AXUIElement topmost(const QList<AXUIElement>& elements)
{
    AXUIElement best;
    double bestTop = 0;
    for (const AXUIElement& element : elements) {
        const QRectF frame = UIElementUtilities::frameOfUIElement(element);
        const double top = frame.y() + frame.height();
        if (!best || top > bestTop) {
            best = element;
            bestTop = top;
        }
    }
    return best;
}

// The text of a row or cell: its first text field's, else its first static
// text's, else its first cell's, else its first group's. The walk through
// nested cells and groups ends after `maximumWalk` elements or at an element
// it has entered before.
class RowText {
public:
    std::optional<QString> of(const AXUIElement& element)
    {
        if (!element || m_entered.size() >= maximumWalk || m_entered.contains(element)) return std::nullopt;
        m_entered.insert(element);

        AXUIElement textField, staticText, cell, group;
        for (const AXUIElement& child : AX::children(element)) {
            const auto role = AX::role(child);
            if (!role) continue;
            if (!textField && *role == NSAccessibilityTextFieldRole) textField = child;
            else if (!staticText && *role == NSAccessibilityStaticTextRole) staticText = child;
            else if (!cell && *role == NSAccessibilityCellRole) cell = child;
            else if (!group && *role == NSAccessibilityGroupRole) group = child;
        }
        for (const AXUIElement& text : {textField, staticText}) {
            if (!text) continue;
            const auto value = AX::value(text);
            if (value && !value->isEmpty()) return value;
        }
        if (cell) {
            if (auto text = of(cell)) return text;
        }
        if (group) return of(group);
        return std::nullopt;
    }

private:
    QSet<AXUIElement> m_entered;
};

// The row and the rows that disclose it, outermost first; at most
// `maximumWalk` rows, and a row that comes round again ends the chain.
QList<AXUIElement> disclosureChain(const AXUIElement& row)
{
    QList<AXUIElement> chain{row};
    QSet<AXUIElement> seen{row};
    AXUIElement current = row;
    while (chain.size() < maximumWalk) {
        const AXUIElement discloser =
            asAXUIElement(UIElementUtilities::valueOfAttribute(NSAccessibilityDisclosedByRowAttribute, current));
        if (!discloser || seen.contains(discloser)) break;
        seen.insert(discloser);
        chain.prepend(discloser);
        current = discloser;
    }
    return chain;
}

QStringList namesOfWindow(const AXUIElement& window)
{
    const QString splitGroup = NSAccessibilitySplitGroupRole;
    const QString group = NSAccessibilityGroupRole;

    // The panes and the one that reaches highest.
    const AXUIElement split = firstElementWithRole(splitGroup, AX::children(window));
    QList<AXUIElement> innerSplits;
    for (const AXUIElement& pane : withRole(AX::children(split), group)) {
        if (const AXUIElement inner = firstElementWithRole(splitGroup, AX::children(pane))) innerSplits.append(inner);
    }
    const AXUIElement top = topmost(childrenOfAll(innerSplits));
    const QList<AXUIElement> columns = AX::children(firstElementWithRole(splitGroup, AX::children(top)));
    const QList<AXUIElement> below = childrenOfAll(withRole(childrenOfAll(columns), splitGroup));

    // The first outline.
    AXUIElement firstRow;
    for (const AXUIElement& area : withRole(below, NSAccessibilityScrollAreaRole)) {
        if (const AXUIElement outline = firstElementWithRole(NSAccessibilityOutlineRole, AX::contents(area))) {
            firstRow = firstElementWithRole(NSAccessibilityRowRole, AX::selectedRows(outline));
            break;
        }
    }

    // The second outline.
    const AXUIElement innerSplit = firstElementWithRole(splitGroup, childrenOfAll(withRole(below, group)));
    const AXUIElement scrollArea = firstElementWithRole(NSAccessibilityScrollAreaRole, AX::children(innerSplit));
    const AXUIElement outline = firstElementWithRole(NSAccessibilityOutlineRole, AX::children(scrollArea));
    const AXUIElement secondRow = firstElementWithRole(NSAccessibilityRowRole, AX::selectedRows(outline));

    QStringList names;
    for (const AXUIElement& selected : {firstRow, secondRow}) {
        if (!selected) continue;
        for (const AXUIElement& row : disclosureChain(selected)) {
            if (const auto text = RowText().of(row)) names.append(*text);
        }
    }
    return names;
}

}  // namespace

void FinalCutInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto windows = activity.accessibilityWindows();
    if (!windows || windows->isEmpty()) return;
    HVActivityDetails& details = *activity.details();
    for (const AXUIElement& window : *windows) {
        const auto& existing = details.pathComponents();
        if (existing && !existing->isEmpty()) return;
        const QStringList names = namesOfWindow(window);
        if (!names.isEmpty()) {
            details.setPathComponents(names);
            return;
        }
    }
}
