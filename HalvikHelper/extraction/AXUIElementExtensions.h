#pragma once

#include "accessibility/Accessibility.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class HVActivity;
class RunningApplication;

// Helpers over the element type, in the shape the extractors use them
// (`AXUIElementExtensions::children(window)` reads a window's AXChildren).
// A null AXUIElement stands for "no element". Every read that fails counts
// as a missing value; every search is bounded, also over element graphs
// that loop.
namespace AXUIElementExtensions {

// The depth bound of the helper's recursive searches: the HelperPreferences
// integer "AXUIElement_maxRecursionLevel", 20 when unset; read once per
// process.
int maxRecursionLevel();

// The attribute's value when it is an array of elements; otherwise empty.
QList<AXUIElement> elements(const AXUIElement& element, const QString& attribute);
QList<AXUIElement> children(const AXUIElement& element);
QList<AXUIElement> windows(const AXUIElement& element);
QList<AXUIElement> contents(const AXUIElement& element);
QList<AXUIElement> selectedRows(const AXUIElement& element);
QList<AXUIElement> childrenInNavigationOrder(const AXUIElement& element);

// The attribute's value when it is a string.
std::optional<QString> stringAttribute(const AXUIElement& element, const QString& attribute);
std::optional<QString> role(const AXUIElement& element);
std::optional<QString> title(const AXUIElement& element);
std::optional<QString> value(const AXUIElement& element);
// AXURL as text: a string as it is, a URL as its absolute string.
std::optional<QString> url(const AXUIElement& element);

// The first element, depth first, for which `predicate` holds. `maxDepth`
// counts the element itself: 0 (or less) finds nothing, 1 examines only the
// element, 20 the element and 19 levels below it.
AXUIElement firstDescendant(const AXUIElement& element, int maxDepth,
                            const std::function<bool(const AXUIElement&)>& predicate);

// Along the first-child chain, the first element whose AXDOMIdentifier is
// "app-container". Depth 0 still examines the element itself.
AXUIElement firstAppContainer(const AXUIElement& element, int maxDepth);

// The web area that contains the element: the innermost one, or the
// outermost with an "http(s)" address among the next five above it.
AXUIElement enclosingWebArea(const AXUIElement& element);

// Where a hit-test probe lies along one axis of a window: its centre, or an
// offset from its minimum edge.
struct Probe {
    bool isCenter = true;
    double offset = 0;
    static Probe center() { return Probe{true, 0}; }
    static Probe fromMinimumEdge(double offset) { return Probe{false, offset}; }
};

// The web content areas of a window: the AXWebArea children of its scroll
// areas, else the web area enclosing the element that a hit test at the
// probe point answers. When `activity` is given and has no window title yet,
// the first of them with a non-empty AXTitle gives it one.
QList<AXUIElement> webAreas(const AXUIElement& window, HVActivity* activity, Probe probeX, Probe probeY);

// Asks the application (its application element and bundle identifier) to
// expose its whole accessibility tree, when the user's advanced accessibility
// tracking setting is on.
void enableAdvancedAccessibility(const AXUIElement& application, const QString& bundleIdentifier, bool force);

// The most elements that one search examines, whatever the depth: a guard
// against element providers that keep making new elements.
inline constexpr int maximumElementsExamined = 100000;
// The deepest any search goes, whatever the setting says.
inline constexpr int maximumSearchDepth = 500;
// enclosingWebArea: elements per upward walk, and walks above the innermost.
inline constexpr int maximumParentWalk = 100;
inline constexpr int maximumWebAreaHops = 5;

}  // namespace AXUIElementExtensions

// The value as an element; a null element when it is not one.
AXUIElement asAXUIElement(const AXValue& value);

// The AXChildren of all given elements, concatenated in order.
QList<AXUIElement> childrenOfAll(const QList<AXUIElement>& elements);
AXUIElement firstElementWithRole(const QString& role, const QList<AXUIElement>& elements);
AXUIElement lastElementWithRole(const QString& role, const QList<AXUIElement>& elements);
AXUIElement firstElementWithRoleAndSubrole(const QString& role, const QString& subrole,
                                           const QList<AXUIElement>& elements);
AXUIElement firstElementWithDOMIdentifier(const QString& identifier, const QList<AXUIElement>& elements);

// enableAdvancedAccessibility for the application of a sampled activity: its
// first Accessibility window's parent and its bundle identifier; nothing when
// any of them is missing.
void enableAdvancedAccessibility(const HVActivity& activity, bool force);

// The non-empty window titles of the given applications, application by
// application, window by window.
QStringList windowTitlesOfApplications(const QList<std::shared_ptr<RunningApplication>>& applications);
