#include "extraction/AXUIElementExtensions.h"

#include "ActivityRecords/HVActivity.h"
#include "HalvikUI/Hint.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/ExtractionSettings.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/PropertyList.h"
#include "simulator/Desktop.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace AXUIElementExtensions {

namespace {

QString voiceOverOnOffKey()
{
    return QStringLiteral("voiceOverOnOffKey");
}

// Foundation's Boolean reading of an attribute value: a Boolean as itself, a
// number true when it is not zero; anything else is not true.
bool readsAsTrue(const AXValue& value)
{
    if (const auto flag = value.toBoolean()) return *flag;
    if (const auto number = value.toNumber()) return *number != 0.0;
    return false;
}

int boundedDepth(int depth)
{
    return std::min(depth, maximumSearchDepth);
}

// Depth-first search with the bookkeeping that keeps it finite over graphs
// with loops: an element already entered with at least the same remaining
// depth is not searched again (that search either found nothing or is still
// running further up), and no search examines more than
// `maximumElementsExamined` elements.
class DescendantSearch {
public:
    explicit DescendantSearch(const std::function<bool(const AXUIElement&)>& predicate) : m_predicate(predicate) {}

    AXUIElement run(const AXUIElement& element, int depth)
    {
        if (depth <= 0) return {};
        if (m_examined >= maximumElementsExamined) return {};
        const auto entered = m_entered.constFind(element);
        if (entered != m_entered.constEnd() && *entered >= depth) return {};
        m_entered.insert(element, depth);
        ++m_examined;
        if (m_predicate(element)) return element;
        for (const AXUIElement& child : children(element)) {
            if (AXUIElement found = run(child, depth - 1)) return found;
        }
        return {};
    }

private:
    const std::function<bool(const AXUIElement&)>& m_predicate;
    QHash<AXUIElement, int> m_entered;
    int m_examined = 0;
};

bool hasRole(const AXUIElement& element, const QString& wanted)
{
    const auto r = role(element);
    return r && *r == wanted;
}

// From `start` upwards (start itself first), the first element whose role is
// AXWebArea, examining at most `maximumParentWalk` elements.
AXUIElement webAreaAtOrAbove(AXUIElement start)
{
    const QString webArea = AccessibilityNames::webAreaRole();
    AXUIElement current = start;
    for (int examined = 0; current && examined < maximumParentWalk; ++examined) {
        if (hasRole(current, webArea)) return current;
        current = asAXUIElement(UIElementUtilities::parentOfUIElement(current));
    }
    return {};
}

bool hasWebAddress(const std::optional<QString>& address)
{
    return address
        && (address->startsWith(QLatin1String("http://")) || address->startsWith(QLatin1String("https://")));
}

double probeCoordinate(Probe probe, double origin, double extent)
{
    return probe.isCenter ? origin + extent / 2 : origin + probe.offset;
}

}  // namespace

int maxRecursionLevel()
{
    return ExtractionSettings::maxRecursionLevel();
}

QList<AXUIElement> elements(const AXUIElement& element, const QString& attribute)
{
    return UIElementUtilities::valueOfAttribute(attribute, element).toElements()
        .value_or(QList<AXUIElement>());
}

QList<AXUIElement> children(const AXUIElement& element)
{
    return elements(element, nameText<NSAccessibilityChildrenAttribute>());
}

QList<AXUIElement> windows(const AXUIElement& element)
{
    return elements(element, nameText<NSAccessibilityWindowsAttribute>());
}

QList<AXUIElement> contents(const AXUIElement& element)
{
    return elements(element, NSAccessibilityContentsAttribute);
}

QList<AXUIElement> selectedRows(const AXUIElement& element)
{
    return elements(element, NSAccessibilitySelectedRowsAttribute);
}

QList<AXUIElement> childrenInNavigationOrder(const AXUIElement& element)
{
    return elements(element, AccessibilityNames::childrenInNavigationOrderAttribute());
}

std::optional<QString> stringAttribute(const AXUIElement& element, const QString& attribute)
{
    return UIElementUtilities::valueOfAttribute(attribute, element).toString();
}

std::optional<QString> role(const AXUIElement& element)
{
    return stringAttribute(element, nameText<NSAccessibilityRoleAttribute>());
}

std::optional<QString> title(const AXUIElement& element)
{
    return stringAttribute(element, NSAccessibilityTitleAttribute);
}

std::optional<QString> value(const AXUIElement& element)
{
    return stringAttribute(element, NSAccessibilityValueAttribute);
}

std::optional<QString> url(const AXUIElement& element)
{
    const AXValue v = UIElementUtilities::valueOfAttribute(NSAccessibilityURLAttribute, element);
    if (const auto text = v.toString()) return text;
    if (const auto address = v.toUrl()) return address->toString(QUrl::FullyEncoded);
    return std::nullopt;
}

AXUIElement firstDescendant(const AXUIElement& element, int maxDepth,
                            const std::function<bool(const AXUIElement&)>& predicate)
{
    if (!predicate) return {};
    DescendantSearch search(predicate);
    return search.run(element, boundedDepth(maxDepth));
}

AXUIElement firstAppContainer(const AXUIElement& element, int maxDepth)
{
    const QString container = QStringLiteral("app-container");
    AXUIElement current = element;
    for (int depth = boundedDepth(maxDepth); current && depth >= 0; --depth) {
        const auto identifier = stringAttribute(current, AccessibilityNames::domIdentifierAttribute());
        if (identifier && *identifier == container) return current;
        const QList<AXUIElement> kids = children(current);
        if (kids.isEmpty()) return {};
        current = kids.first();
    }
    return {};
}

AXUIElement enclosingWebArea(const AXUIElement& element)
{
    AXUIElement result = webAreaAtOrAbove(element);
    if (!result) return {};
    AXUIElement current = result;
    for (int hop = 0; hop < maximumWebAreaHops; ++hop) {
        const AXUIElement parent = asAXUIElement(UIElementUtilities::parentOfUIElement(current));
        const AXUIElement next = webAreaAtOrAbove(parent);
        if (!next) break;
        if (hasWebAddress(url(next))) result = next;
        current = next;
    }
    return result;
}

QList<AXUIElement> webAreas(const AXUIElement& window, HVActivity* activity, Probe probeX, Probe probeY)
{
    const QString webArea = AccessibilityNames::webAreaRole();
    QList<AXUIElement> scrollAreas;
    for (const AXUIElement& child : children(window)) {
        if (hasRole(child, NSAccessibilityScrollAreaRole)) scrollAreas.append(child);
    }
    QList<AXUIElement> result;
    for (const AXUIElement& candidate : childrenOfAll(scrollAreas)) {
        if (hasRole(candidate, webArea)) result.append(candidate);
    }

    if (result.isEmpty()) {
        const AXUIElement parent = asAXUIElement(UIElementUtilities::parentOfUIElement(window));
        if (parent) {
            const QPointF origin = UIElementUtilities::originOfUIElement(window);
            const QSizeF size = UIElementUtilities::sizeOfUIElement(window);
            const double x = std::floor(probeCoordinate(probeX, origin.x(), size.width()));
            const double y = std::floor(probeCoordinate(probeY, origin.y(), size.height()));
            AXUIElement hit;
            if (AXUIElementCopyElementAtPosition(parent, float(x), float(y), &hit) == AXError::success && hit) {
                if (const AXUIElement area = enclosingWebArea(hit)) result.append(area);
            }
        }
    }

    if (activity && activity->details() && !activity->details()->windowTitle()) {
        for (const AXUIElement& area : result) {
            const auto areaTitle = title(area);
            if (areaTitle && !areaTitle->isEmpty()) {
                activity->details()->setWindowTitle(*areaTitle);
                break;
            }
        }
    }
    return result;
}

void enableAdvancedAccessibility(const AXUIElement& application, const QString& bundleIdentifier, bool force)
{
    if (!ExtractionSettings::advancedAccessibilityTrackingEnabled()) return;

    bool changed = false;
    // The preference write goes to the application's own domain through the
    // desktop; a name that could be read as an option or a path is refused.
    // The key is examined on every call, so a preference the application
    // reset is written again.
    if (isAcceptablePreferenceDomainName(bundleIdentifier)) {
        const std::shared_ptr<DesktopProvider> desktop = Desktop::current();
        const auto keyIsTrue = [&] {
            const auto stored = desktop->preferenceValue(bundleIdentifier, voiceOverOnOffKey());
            return stored && PropertyList::booleanReading(*stored).value_or(false);
        };
        if (force) {
            if (!desktop->canOpenPreferenceDomain(bundleIdentifier) || !keyIsTrue()) {
                // A failed write is not reported; the steps below run anyway.
                (void)desktop->setPreferenceValue(bundleIdentifier, voiceOverOnOffKey(), QVariant(true));
                changed = true;
            }
        }
        if (desktop->canOpenPreferenceDomain(bundleIdentifier) && !keyIsTrue()) {
            (void)desktop->setPreferenceValue(bundleIdentifier, voiceOverOnOffKey(), QVariant(true));
            (void)desktop->synchronizePreferenceDomain(bundleIdentifier);
            changed = true;
        }
    }

    // The attribute reads as a Boolean would: our own write below stores the
    // number 1 where the application held a Boolean, and that counts as on.
    if (!changed && readsAsTrue(UIElementUtilities::valueOfAttribute(
                        AccessibilityNames::enhancedUserInterfaceAttribute(), application)))
        return;

    Hint::advancedAccessibilityTrackingEnabled().enqueueForNotification();
    UIElementUtilities::setStringValue(QStringLiteral("1"), AccessibilityNames::enhancedUserInterfaceAttribute(),
                                       application);
    if (ExtractionSettings::fakeVoiceOverEnabled_shouldSetManualAccessibility()) {
        UIElementUtilities::setNumberValue(AXValue::fromBoolean(true),
                                           AccessibilityNames::manualAccessibilityAttribute(), application);
    }
}

}  // namespace AXUIElementExtensions

AXUIElement asAXUIElement(const AXValue& value)
{
    return value.toElement().value_or(AXUIElement());
}

QList<AXUIElement> childrenOfAll(const QList<AXUIElement>& elements)
{
    QList<AXUIElement> result;
    for (const AXUIElement& element : elements) result.append(AXUIElementExtensions::children(element));
    return result;
}

AXUIElement firstElementWithRole(const QString& role, const QList<AXUIElement>& elements)
{
    for (const AXUIElement& element : elements) {
        const auto r = AXUIElementExtensions::role(element);
        if (r && *r == role) return element;
    }
    return {};
}

AXUIElement lastElementWithRole(const QString& role, const QList<AXUIElement>& elements)
{
    for (auto it = elements.crbegin(); it != elements.crend(); ++it) {
        const auto r = AXUIElementExtensions::role(*it);
        if (r && *r == role) return *it;
    }
    return {};
}

AXUIElement firstElementWithRoleAndSubrole(const QString& role, const QString& subrole,
                                           const QList<AXUIElement>& elements)
{
    for (const AXUIElement& element : elements) {
        const auto r = AXUIElementExtensions::role(element);
        if (!r || *r != role) continue;
        const auto s = AXUIElementExtensions::stringAttribute(element, NSAccessibilitySubroleAttribute);
        if (s && *s == subrole) return element;
    }
    return {};
}

AXUIElement firstElementWithDOMIdentifier(const QString& identifier, const QList<AXUIElement>& elements)
{
    for (const AXUIElement& element : elements) {
        const auto id =
            AXUIElementExtensions::stringAttribute(element, AccessibilityNames::domIdentifierAttribute());
        if (id && *id == identifier) return element;
    }
    return {};
}

void enableAdvancedAccessibility(const HVActivity& activity, bool force)
{
    const auto& windows = activity.accessibilityWindows();
    if (!windows || windows->isEmpty()) return;
    const AXUIElement application = asAXUIElement(UIElementUtilities::parentOfUIElement(windows->first()));
    const auto& bundleIdentifier = activity.applicationBundleIdentifier();
    if (!application || !bundleIdentifier) return;
    AXUIElementExtensions::enableAdvancedAccessibility(application, *bundleIdentifier, force);
}

QStringList windowTitlesOfApplications(const QList<std::shared_ptr<RunningApplication>>& applications)
{
    QStringList titles;
    for (const auto& application : applications) {
        if (!application) continue;
        const AXUIElement element = AXUIElementCreateApplication(application->processIdentifier());
        if (!element) continue;
        for (const AXUIElement& window : AXUIElementExtensions::windows(element)) {
            const auto text =
                UIElementUtilities::valueOfAttribute(NSAccessibilityTitleAttribute, window).toString();
            if (text && !text->isEmpty()) titles.append(*text);
        }
    }
    return titles;
}
