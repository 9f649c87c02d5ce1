#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "ExtractionTestSupport.h"

using namespace AXUIElementExtensions;

namespace {

const QString kGroup = QStringLiteral("AXGroup");
const QString kWebArea = QStringLiteral("AXWebArea");

}  // namespace

class ElementSearchTest : public SimulatedDesktopTest {
protected:
    // root, then levels 1..depth, each the only child of the one before.
    void makeChain(int depth)
    {
        root = element(kGroup);
        builder->chain(root, depth, kGroup, QStringLiteral("level"));
    }

    AXUIElement level(int n) const
    {
        return n == 0 ? root : desktop->element(QStringLiteral("level%1").arg(n));
    }

    void setChildren(const AXUIElement& parent, const QList<AXUIElement>& kids)
    {
        desktop->setAttribute(parent, NSAccessibilityChildrenAttribute, AXValue::fromElements(kids));
    }

    void setParent(const AXUIElement& child, const AXUIElement& parent)
    {
        desktop->setAttribute(child, NSAccessibilityParentAttribute, AXValue::fromElement(parent));
    }

    AXUIElement root;
};

TEST_F(ElementSearchTest, FirstDescendantExaminesTheElementAndDepthMinusOneLevels)
{
    makeChain(25);
    const struct {
        int targetLevel;
        int depth;
        bool found;
    } cases[] = {
        {0, 0, false},  // depth 0 finds nothing, even the element itself
        {0, -3, false},
        {0, 1, true},   // depth 1 examines only the element
        {1, 1, false},
        {1, 2, true},
        {19, 20, true},
        {20, 20, false},
        {25, 26, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.targetLevel << " depth " << c.depth);
        const AXUIElement target = level(c.targetLevel);
        ASSERT_TRUE(target);
        const AXUIElement found = firstDescendant(root, c.depth, [&](const AXUIElement& e) { return e == target; });
        EXPECT_EQ(found, c.found ? target : AXUIElement());
    }
}

TEST_F(ElementSearchTest, FirstDescendantUsesTheDefaultRecursionLevelAndChildOrder)
{
    EXPECT_EQ(maxRecursionLevel(), 20);
    makeChain(20);
    const auto titled = [](const AXUIElement& e) { return title(e).has_value(); };
    builder->title(level(20), QStringLiteral("too deep"));
    EXPECT_FALSE(firstDescendant(root, maxRecursionLevel(), titled));
    builder->title(level(19), QStringLiteral("deepest reachable"));
    EXPECT_EQ(firstDescendant(root, maxRecursionLevel(), titled), level(19));

    // Depth first: the first child's subtree is searched before the second child.
    const AXUIElement top = element(kGroup);
    const AXUIElement first = element(kGroup, top);
    const AXUIElement second = element(kGroup, top);
    const AXUIElement grandchild = element(kGroup, first);
    builder->title(second, QStringLiteral("b"));
    builder->title(grandchild, QStringLiteral("a"));
    EXPECT_EQ(firstDescendant(top, 20, titled), grandchild);
}

TEST_F(ElementSearchTest, FirstDescendantEndsOnLoopingTrees)
{
    // Every node lists every node as a child: a naive search would visit
    // 12^20 elements.
    const AXUIElement top = element(kGroup);
    QList<AXUIElement> nodes{top};
    for (int i = 0; i < 11; ++i) nodes.append(element(kGroup, top));
    for (const AXUIElement& node : nodes) setChildren(node, nodes);

    int examined = 0;
    EXPECT_FALSE(firstDescendant(top, 20, [&](const AXUIElement&) {
        ++examined;
        return false;
    }));
    EXPECT_LE(examined, 12 * 20);

    const AXUIElement target = element(QStringLiteral("AXButton"));
    setChildren(nodes.last(), nodes + QList<AXUIElement>{target});
    EXPECT_EQ(firstDescendant(top, 20, [&](const AXUIElement& e) { return role(e) == QStringLiteral("AXButton"); }),
              target);

    // A huge depth from the settings cannot exhaust the stack.
    makeChain(3);
    setChildren(level(3), {root});
    EXPECT_FALSE(firstDescendant(root, std::numeric_limits<int>::max(), [](const AXUIElement&) { return false; }));
}

TEST_F(ElementSearchTest, FirstAppContainerFollowsTheFirstChildWithinTheDepth)
{
    makeChain(10);
    const struct {
        int containerLevel;
        int depth;
        bool found;
    } cases[] = {
        {0, 0, true},  // depth 0 still examines the element
        {0, -1, false},
        {3, 3, true},
        {3, 2, false},
        {10, 10, true},
        {10, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.containerLevel << " depth " << c.depth);
        for (int n = 0; n <= 10; ++n)
            desktop->setAttribute(level(n), AccessibilityNames::domIdentifierAttribute(), AXValue());
        desktop->setAttribute(level(c.containerLevel), AccessibilityNames::domIdentifierAttribute(),
                              AXValue::fromString(QStringLiteral("app-container")));
        EXPECT_EQ(firstAppContainer(root, c.depth), c.found ? level(c.containerLevel) : AXUIElement());
    }
}

TEST_F(ElementSearchTest, FirstAppContainerIgnoresLaterChildrenAndEndsOnLoops)
{
    const AXUIElement top = element(kGroup);
    element(kGroup, top);
    const AXUIElement second = element(kGroup, top);
    desktop->setAttribute(second, AccessibilityNames::domIdentifierAttribute(),
                          AXValue::fromString(QStringLiteral("app-container")));
    EXPECT_FALSE(firstAppContainer(top, 20));

    // A container identifier that is not a string does not count.
    desktop->setAttribute(top, AccessibilityNames::domIdentifierAttribute(), AXValue::fromNumber(1));
    EXPECT_FALSE(firstAppContainer(top, 20));

    setChildren(top, {top});
    EXPECT_FALSE(firstAppContainer(top, std::numeric_limits<int>::max()));
}

TEST_F(ElementSearchTest, EnclosingWebAreaPrefersTheAddressedPageOverItsFrames)
{
    const struct {
        const char* pageAddress;
        bool pageWins;
    } cases[] = {
        {"https://example.org/page", true},
        {"http://example.org/page", true},
        {"file:///Users/me/page.html", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageAddress);
        const AXUIElement window = builder->window(QString(), QStringLiteral("Browser"));
        const AXUIElement scroll = element(NSAccessibilityScrollAreaRole, window);
        const AXUIElement page = element(kWebArea, scroll);
        desktop->setAttribute(page, NSAccessibilityURLAttribute,
                              AXValue::fromUrl(QUrl(QString::fromLatin1(c.pageAddress))));
        const AXUIElement group = element(kGroup, page);
        const AXUIElement frame = element(kWebArea, group);
        const AXUIElement button = element(QStringLiteral("AXButton"), frame);

        EXPECT_EQ(enclosingWebArea(button), c.pageWins ? page : frame);
        EXPECT_EQ(enclosingWebArea(frame), c.pageWins ? page : frame);
        EXPECT_EQ(enclosingWebArea(page), page);
    }
    // An element outside every web area.
    EXPECT_FALSE(enclosingWebArea(element(QStringLiteral("AXButton"), app())));
}

TEST_F(ElementSearchTest, EnclosingWebAreaLooksAtMostFiveWebAreasUp)
{
    // inner, then six web areas above it; only the given one has an address.
    for (int addressed : {5, 6}) {
        SCOPED_TRACE(addressed);
        QList<AXUIElement> areas;
        AXUIElement parent;
        for (int i = 6; i >= 0; --i) {
            const AXUIElement area = element(kWebArea, parent);
            areas.prepend(area);
            if (i == addressed)
                desktop->setAttribute(area, NSAccessibilityURLAttribute,
                                      AXValue::fromString(QStringLiteral("https://example.org")));
            parent = area;
        }
        EXPECT_EQ(enclosingWebArea(areas.first()), addressed <= 5 ? areas.at(addressed) : areas.first());
    }
}

TEST_F(ElementSearchTest, EnclosingWebAreaWalksAtMostOneHundredElementsAndEndsOnLoops)
{
    // The web area 99 parents up is found; 100 up is not.
    const AXUIElement area = element(kWebArea);
    const AXUIElement deepest = builder->chain(area, 100, kGroup, QStringLiteral("up"));
    EXPECT_FALSE(enclosingWebArea(deepest));
    EXPECT_EQ(enclosingWebArea(desktop->element(QStringLiteral("up99"))), area);

    // Parent chains that loop, with and without a web area in the loop.
    const AXUIElement a = element(kGroup);
    const AXUIElement b = element(kGroup);
    const AXUIElement c = element(kGroup);
    setParent(a, b);
    setParent(b, c);
    setParent(c, a);
    EXPECT_FALSE(enclosingWebArea(a));

    const AXUIElement loopArea = element(kWebArea);
    desktop->setAttribute(loopArea, NSAccessibilityURLAttribute,
                          AXValue::fromString(QStringLiteral("https://example.org")));
    setParent(c, loopArea);
    setParent(loopArea, a);
    EXPECT_EQ(enclosingWebArea(a), loopArea);
    setParent(loopArea, loopArea);
    EXPECT_EQ(enclosingWebArea(a), loopArea);
}

TEST_F(ElementSearchTest, ElementListHelpers)
{
    const AXUIElement top = element(kGroup);
    const AXUIElement g1 = element(kGroup, top);
    const AXUIElement web = element(kWebArea, top);
    const AXUIElement g2 = element(kGroup, top);
    desktop->setAttribute(g2, NSAccessibilitySubroleAttribute, AXValue::fromString(QStringLiteral("AXLandmarkBanner")));
    desktop->setAttribute(web, AccessibilityNames::domIdentifierAttribute(), AXValue::fromString(QStringLiteral("main")));
    desktop->setAttribute(g1, AccessibilityNames::domIdentifierAttribute(), AXValue::fromNumber(7));
    const AXUIElement c1 = element(QStringLiteral("AXButton"), g1);
    const AXUIElement c2 = element(QStringLiteral("AXButton"), g2);
    const QList<AXUIElement> list{g1, web, g2};

    EXPECT_EQ(firstElementWithRole(kGroup, list), g1);
    EXPECT_EQ(lastElementWithRole(kGroup, list), g2);
    EXPECT_FALSE(firstElementWithRole(QStringLiteral("AXTable"), list));
    EXPECT_EQ(firstElementWithRoleAndSubrole(kGroup, QStringLiteral("AXLandmarkBanner"), list), g2);
    EXPECT_FALSE(firstElementWithRoleAndSubrole(kWebArea, QStringLiteral("AXLandmarkBanner"), list));
    EXPECT_EQ(firstElementWithDOMIdentifier(QStringLiteral("main"), list), web);
    EXPECT_FALSE(firstElementWithDOMIdentifier(QStringLiteral("7"), list));
    EXPECT_EQ(childrenOfAll(list), (QList<AXUIElement>{c1, c2}));
    EXPECT_EQ(children(top), list);
}

TEST_F(ElementSearchTest, ElementsOfAnAttributeAreOnlyArraysOfElements)
{
    const AXUIElement e = element(kGroup);
    const AXUIElement other = element(kGroup);
    const QString attr = QStringLiteral("AXSomething");
    const struct {
        const char* name;
        AXValue value;
        QList<AXUIElement> expected;
    } cases[] = {
        {"array of elements", AXValue::fromElements({other, e}), {other, e}},
        {"single element", AXValue::fromElement(other), {}},
        {"string", AXValue::fromString(QStringLiteral("x")), {}},
        {"nothing", AXValue(), {}},
        {"mixed array", AXValue::fromArray({AXValue::fromElement(other), AXValue::fromString(QStringLiteral("x"))}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->setAttribute(e, attr, c.value);
        EXPECT_EQ(elements(e, attr), c.expected);
    }
}

TEST_F(ElementSearchTest, TypedAttributeGetters)
{
    const AXUIElement e = element(kGroup);
    const QString address = QStringLiteral("https://example.org/a?b=1");
    desktop->setAttribute(e, NSAccessibilityURLAttribute, AXValue::fromUrl(QUrl(address)));
    EXPECT_EQ(url(e), address);
    desktop->setAttribute(e, NSAccessibilityURLAttribute, AXValue::fromString(address));
    EXPECT_EQ(url(e), address);
    desktop->setAttribute(e, NSAccessibilityURLAttribute, AXValue::fromNumber(3));
    EXPECT_EQ(url(e), std::nullopt);

    desktop->setAttribute(e, NSAccessibilityValueAttribute, AXValue::fromBoolean(true));
    EXPECT_EQ(value(e), std::nullopt);
    desktop->setAttribute(e, NSAccessibilityValueAttribute, AXValue::fromString(QStringLiteral("v")));
    EXPECT_EQ(value(e), QStringLiteral("v"));
    desktop->setAttributeError(e, NSAccessibilityValueAttribute, AXError::cannotComplete);
    EXPECT_EQ(value(e), std::nullopt);
    EXPECT_EQ(role(e), kGroup);
    desktop->invalidate(e);
    EXPECT_EQ(role(e), std::nullopt);
    EXPECT_TRUE(children(e).isEmpty());
}
