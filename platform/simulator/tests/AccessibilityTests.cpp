// The Accessibility calls against the simulated desktop: typed values,
// references and cycles, error codes, hit tests, writes, actions and the
// side-effect log.

#include "accessibility/Accessibility.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

namespace {

QString fixturePath(const char* name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + QLatin1String(name);
}

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        desktop = SimulatedDesktop::fromFixtureFile(fixturePath("editor.json"), &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        scope = std::make_unique<ScopedDesktop>(desktop);
    }

    AXUIElement el(const char* id) const
    {
        const AXUIElement e = desktop->element(QLatin1String(id));
        EXPECT_FALSE(e.isNull()) << id;
        return e;
    }

    AXValue read(const AXUIElement& e, const QString& attribute, AXError* error = nullptr) const
    {
        AXValue v;
        const AXError result = AXUIElementCopyAttributeValue(e, attribute, &v);
        if (error) *error = result;
        return v;
    }

    std::shared_ptr<SimulatedDesktop> desktop;
    std::unique_ptr<ScopedDesktop> scope;
};

TEST_F(EditorFixture, ValuesKeepTheirKinds)
{
    const AXUIElement doc = el("doc");
    EXPECT_EQ(read(doc, QStringLiteral("AXTitle")).toString(), QStringLiteral("notes.txt — Edited"));
    EXPECT_EQ(read(doc, QStringLiteral("AXDocument")).toString(), QStringLiteral("file:///home/user/notes.txt"));
    EXPECT_EQ(read(doc, QStringLiteral("AXPosition")).toPoint(), QPointF(100, 50));
    EXPECT_EQ(read(doc, QStringLiteral("AXSize")).toSize(), QSizeF(800, 600));
    EXPECT_EQ(read(doc, QStringLiteral("AXFrame")).toRect(), QRectF(100, 50, 800, 600));
    EXPECT_EQ(read(doc, QStringLiteral("AXSelectedTextRange")).toRange(), (AXRange{3, 4}));

    // A Boolean is not a number, a URL is not a string.
    const AXValue fullScreen = read(doc, QStringLiteral("AXFullScreen"));
    EXPECT_TRUE(fullScreen.isBoolean());
    EXPECT_FALSE(fullScreen.toNumber().has_value());
    const AXValue count = read(el("button"), QStringLiteral("AXCount"));
    EXPECT_EQ(count.toNumber(), 3.0);
    EXPECT_FALSE(count.toBoolean().has_value());
    const AXValue link = read(doc, QStringLiteral("AXLink"));
    EXPECT_TRUE(link.isUrl());
    EXPECT_FALSE(link.toString().has_value());
    EXPECT_EQ(link.toUrl()->toString(), QStringLiteral("https://example.com/a"));

    const AXValue path = read(doc, QStringLiteral("AXPath"));
    ASSERT_TRUE(path.isOther());
    EXPECT_EQ(path.description(), QStringLiteral("<path 1/2>"));
}

TEST_F(EditorFixture, ReferencesReachAnyElementIncludingCycles)
{
    const AXUIElement app = AXUIElementCreateApplication(301);
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(read(app, NSAccessibilityRoleAttribute).toString(), QStringLiteral("AXApplication"));
    EXPECT_EQ(read(app, NSAccessibilityMainWindowAttribute).toElement(), el("doc"));
    EXPECT_EQ(read(app, NSAccessibilityFocusedWindowAttribute).toElement(), el("doc"));
    EXPECT_EQ(read(app, NSAccessibilityWindowsAttribute).toElements(), (QList<AXUIElement>{el("doc"), el("palette")}));
    EXPECT_EQ(read(el("doc"), NSAccessibilityParentAttribute).toElement(), app);
    EXPECT_EQ(read(app, NSAccessibilityMenuBarAttribute).toElement(), el("menubar"));
    EXPECT_EQ(read(app, NSAccessibilityChildrenAttribute).toElements(), (QList<AXUIElement>{el("menubar"), el("doc"), el("palette")}));
    EXPECT_EQ(read(el("menubar"), NSAccessibilityRoleAttribute).toString(), QStringLiteral("AXMenuBar"));
    EXPECT_EQ(read(el("palette"), NSAccessibilityRoleAttribute).toString(), QStringLiteral("AXWindow"));
    EXPECT_EQ(read(el("palette"), NSAccessibilitySubroleAttribute).toString(), QStringLiteral("AXFloatingWindow"));

    // Children in order, the last one a reference to an element defined elsewhere.
    EXPECT_EQ(read(el("doc"), NSAccessibilityChildrenAttribute).toElements(),
              (QList<AXUIElement>{el("scroll"), el("button"), el("loop")}));
    EXPECT_EQ(read(el("text"), NSAccessibilityParentAttribute).toElement(), el("scroll"));

    // A parent chain that loops.
    AXUIElement current = el("loop");
    for (int i = 0; i < 5; ++i) current = *read(current, NSAccessibilityParentAttribute).toElement();
    EXPECT_EQ(current, el("loop2"));
    EXPECT_EQ(read(el("loop2"), NSAccessibilitySelectedRowsAttribute).toElements(), (QList<AXUIElement>{el("button"), el("text")}));

    // The system-wide element follows the frontmost application.
    const AXUIElement systemWide = AXUIElementCreateSystemWide();
    EXPECT_EQ(read(systemWide, NSAccessibilityFocusedApplicationAttribute).toElement(), app);
    EXPECT_EQ(read(systemWide, NSAccessibilityFocusedUIElementAttribute).toElement(), el("text"));
    pid_t pid = 0;
    ASSERT_EQ(AXUIElementGetPid(el("text"), &pid), AXError::success);
    EXPECT_EQ(pid, 301);
}

TEST_F(EditorFixture, ReadsAnswerTheRightErrorCodes)
{
    struct Case {
        const char* element;
        const char* attribute;
        AXError expected;
    } cases[] = {
        {"doc", "AXTitle", AXError::success},
        {"doc", "AXHelp", AXError::cannotComplete},           // a read error from the fixture
        {"doc", "AXNoSuchThing", AXError::attributeUnsupported},
        {"novalue", "AXTitle", AXError::noValue},             // known, but holds nothing
        {"palette", "AXDocument", AXError::attributeUnsupported},
        {"gone", "AXRole", AXError::invalidUIElement},        // a dead element
        {"slow", "AXTitle", AXError::success},                // answers in 3 s, within the default time-out
    };
    for (const auto& c : cases) {
        AXError error = AXError::failure;
        read(el(c.element), QLatin1String(c.attribute), &error);
        EXPECT_EQ(error, c.expected) << c.element << " " << c.attribute << " " << AXErrorName(error).toStdString();
    }

    // A shorter messaging time-out makes the slow element time out.
    const AXUIElement systemWide = AXUIElementCreateSystemWide();
    ASSERT_EQ(AXUIElementSetMessagingTimeout(systemWide, 2.0f), AXError::success);
    AXError error = AXError::success;
    read(el("slow"), NSAccessibilityTitleAttribute, &error);
    EXPECT_EQ(error, AXError::cannotComplete);
    EXPECT_DOUBLE_EQ(desktop->messagingTimeout(el("slow")), 2.0);
    // An own time-out on the element wins.
    ASSERT_EQ(AXUIElementSetMessagingTimeout(el("slow"), 5.0f), AXError::success);
    read(el("slow"), NSAccessibilityTitleAttribute, &error);
    EXPECT_EQ(error, AXError::success);

    // Without the trust answer nothing can be read.
    desktop->setTrusted(false);
    EXPECT_FALSE(AXIsProcessTrusted());
    read(el("doc"), NSAccessibilityTitleAttribute, &error);
    EXPECT_EQ(error, AXError::apiDisabled);
    EXPECT_FALSE(AXIsProcessTrustedWithOptions(true));
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::accessibilityPrompt).size(), 1);

    // A null handle is an illegal argument; an unknown process has no element.
    AXValue v;
    EXPECT_EQ(AXUIElementCopyAttributeValue(AXUIElement(), NSAccessibilityRoleAttribute, &v), AXError::illegalArgument);
    EXPECT_TRUE(AXUIElementCreateApplication(999).isNull());
}

TEST_F(EditorFixture, NamesCountsAndSettability)
{
    QStringList names;
    ASSERT_EQ(AXUIElementCopyAttributeNames(el("button"), &names), AXError::success);
    // The common attributes first, then the rest by name, then the parent.
    EXPECT_EQ(names, (QStringList{"AXRole", "AXTitle", "AXCount", "AXEnabled", "AXParent"}));
    // An attribute that fails to read is still listed.
    ASSERT_EQ(AXUIElementCopyAttributeNames(el("doc"), &names), AXError::success);
    EXPECT_TRUE(names.contains(QStringLiteral("AXHelp")));

    std::int64_t count = -1;
    ASSERT_EQ(AXUIElementGetAttributeValueCount(el("doc"), NSAccessibilityChildrenAttribute, &count), AXError::success);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(AXUIElementGetAttributeValueCount(el("doc"), NSAccessibilityTitleAttribute, &count), AXError::illegalArgument);

    bool settable = true;
    ASSERT_EQ(AXUIElementIsAttributeSettable(el("text"), NSAccessibilityValueAttribute, &settable), AXError::success);
    EXPECT_TRUE(settable);
    ASSERT_EQ(AXUIElementIsAttributeSettable(el("text"), NSAccessibilityRoleAttribute, &settable), AXError::success);
    EXPECT_FALSE(settable);
    EXPECT_EQ(AXUIElementIsAttributeSettable(el("text"), QStringLiteral("AXNope"), &settable), AXError::attributeUnsupported);

    QStringList actions;
    ASSERT_EQ(AXUIElementCopyActionNames(el("button"), &actions), AXError::success);
    EXPECT_EQ(actions, QStringList{QStringLiteral("AXPress")});
    QString description;
    ASSERT_EQ(AXUIElementCopyActionDescription(el("button"), NSAccessibilityPressAction, &description), AXError::success);
    EXPECT_EQ(description, QStringLiteral("press"));
    EXPECT_EQ(AXUIElementCopyActionDescription(el("button"), NSAccessibilityCancelAction, &description), AXError::actionUnsupported);
}

TEST_F(EditorFixture, WritesAndActionsAreLoggedWithTheirOutcome)
{
    const AXUIElement app = AXUIElementCreateApplication(301);
    EXPECT_EQ(AXUIElementSetAttributeValue(app, QStringLiteral("AXEnhancedUserInterface"), AXValue::fromBoolean(true)), AXError::success);
    EXPECT_EQ(read(app, QStringLiteral("AXEnhancedUserInterface")).toBoolean(), true);
    // Not settable: refused, the value stays, the attempt is logged.
    EXPECT_EQ(AXUIElementSetAttributeValue(el("button"), NSAccessibilityTitleAttribute, AXValue::fromString("x")), AXError::illegalArgument);
    EXPECT_EQ(read(el("button"), NSAccessibilityTitleAttribute).toString(), QStringLiteral("Send"));
    // An action with an effect changes the value it names.
    EXPECT_EQ(AXUIElementPerformAction(el("text"), NSAccessibilityConfirmAction), AXError::success);
    EXPECT_EQ(read(el("text"), NSAccessibilityValueAttribute).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(AXUIElementPerformAction(el("gone"), NSAccessibilityPressAction), AXError::invalidUIElement);

    const auto log = desktop->log();
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0].kind, DesktopLogEntry::Kind::setAttributeValue);
    EXPECT_EQ(log[0].elementId, QStringLiteral("app:301"));
    EXPECT_EQ(log[0].name, QStringLiteral("AXEnhancedUserInterface"));
    EXPECT_EQ(log[0].value, AXValue::fromBoolean(true));
    EXPECT_EQ(log[0].result, AXError::success);
    EXPECT_EQ(log[1].elementId, QStringLiteral("button"));
    EXPECT_EQ(log[1].result, AXError::illegalArgument);
    EXPECT_EQ(log[2].kind, DesktopLogEntry::Kind::performAction);
    EXPECT_EQ(log[2].elementId, QStringLiteral("text"));
    EXPECT_EQ(log[2].name, QStringLiteral("AXConfirm"));
    EXPECT_EQ(log[3].result, AXError::invalidUIElement);
    desktop->clearLog();
    EXPECT_TRUE(desktop->log().isEmpty());
}

TEST_F(EditorFixture, HitTestsAnswerPointsThenRectangles)
{
    const AXUIElement app = AXUIElementCreateApplication(301);
    struct Case {
        float x, y;
        AXError error;
        const char* element;
    } cases[] = {
        {500.0f, 350.0f, AXError::success, "text"},    // exact point
        {500.9f, 350.7f, AXError::success, "text"},    // floored to whole points
        {120.0f, 60.0f, AXError::success, "button"},   // inside the rectangle
        {0.0f, 0.0f, AXError::noValue, nullptr},       // answered: nothing there
        {2000.0f, 10.0f, AXError::noValue, nullptr},   // no entry at all
    };
    for (const auto& c : cases) {
        AXUIElement hit;
        EXPECT_EQ(AXUIElementCopyElementAtPosition(app, c.x, c.y, &hit), c.error) << c.x << "," << c.y;
        if (c.element) {
            EXPECT_EQ(hit, el(c.element)) << c.x << "," << c.y;
        }
    }
    AXUIElement hit;
    EXPECT_EQ(AXUIElementCopyElementAtPosition(AXUIElementCreateSystemWide(), 500, 350, &hit), AXError::success);
    EXPECT_EQ(hit, el("text"));
    EXPECT_EQ(AXUIElementCopyElementAtPosition(AXUIElementCreateApplication(302), 500, 350, &hit), AXError::noValue);
}

TEST_F(EditorFixture, TerminatedApplicationsLeaveDeadElements)
{
    const AXUIElement chat = el("chat");
    AXError error = AXError::failure;
    read(chat, NSAccessibilityTitleAttribute, &error);
    ASSERT_EQ(error, AXError::success);
    desktop->removeApplication(302);
    read(chat, NSAccessibilityTitleAttribute, &error);
    EXPECT_EQ(error, AXError::invalidUIElement);
    EXPECT_TRUE(desktop->element(QStringLiteral("chat")).isNull());
    EXPECT_FALSE(desktop->application(302).has_value());
}

TEST(FixtureErrors, AreReportedWithWhereTheyAre)
{
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"applications": [{"pid": 1, "windows": [{"id": "w", "attributes": {"AXParent": {"ref": "nope"}}}]}]})",
         "applications[0].windows[0].attributes.AXParent: unknown element \"nope\""},
        {R"({"applications": [{"pid": 1, "windows": [{"id": "w"}, {"id": "w"}]}]})", "duplicate element id \"w\""},
        {R"({"applications": [{"name": "x"}]})", "applications[0]: an application needs a numeric \"pid\""},
        {R"({"applications": [{"pid": 1, "windows": [{"value": {"point": [1]}}]}]})", "applications[0].windows[0].value: expected 2 numbers"},
        {R"({"applications": [{"pid": 1, "windows": [{"value": {"colour": 1}}]}]})", "unknown typed value \"colour\""},
        {R"({"frontmost": 5})", "frontmost: no running application with pid 5"},
        {R"([1, 2])", "not a JSON object"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(SimulatedDesktop::fromFixtureJson(c.json, &error)) << c.json;
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
}

TEST(FixtureErrors, AFailedStateLeavesTheDesktopAsItWas)
{
    auto desktop = SimulatedDesktop::fromFixtureJson(R"({"applications": [{"pid": 7, "name": "A", "windows": [{"id": "w", "title": "One"}]}]})");
    ASSERT_TRUE(desktop);
    QString error;
    EXPECT_FALSE(desktop->applyState(QJsonDocument::fromJson(R"({"set": [{"element": "w", "attribute": "AXTitle", "value": "Two"}],
                                                                 "frontmost": 99})").object(), &error));
    EXPECT_EQ(desktop->storedAttribute(desktop->element("w"), NSAccessibilityTitleAttribute).toString(), QStringLiteral("One"));
}

TEST(TreeBuilder, BuildsDeepChainsAndWindows)
{
    auto desktop = std::make_shared<SimulatedDesktop>();
    ScopedDesktop scope(desktop);
    SimulatedTreeBuilder builder(*desktop, 42);
    const AXUIElement window = builder.window(QStringLiteral("w"), QStringLiteral("Deep"));
    const AXUIElement deepest = builder.chain(window, 30, NSAccessibilityGroupRole, QStringLiteral("g"));
    EXPECT_EQ(desktop->element(QStringLiteral("g30")), deepest);

    // Walk up from the deepest element to the window: exactly 30 steps.
    int steps = 0;
    AXUIElement current = deepest;
    while (current != window && steps < 100) {
        AXValue parent;
        ASSERT_EQ(AXUIElementCopyAttributeValue(current, NSAccessibilityParentAttribute, &parent), AXError::success);
        current = *parent.toElement();
        ++steps;
    }
    EXPECT_EQ(steps, 30);

    AXValue main;
    ASSERT_EQ(AXUIElementCopyAttributeValue(builder.application(), NSAccessibilityMainWindowAttribute, &main), AXError::success);
    EXPECT_EQ(main.toElement(), window);

    // Hit tests and slowness set from C++.
    desktop->setHitTest(builder.application(), 10, 20, deepest);
    AXUIElement hit;
    ASSERT_EQ(AXUIElementCopyElementAtPosition(builder.application(), 10.5f, 20.2f, &hit), AXError::success);
    EXPECT_EQ(hit, deepest);
    desktop->setAttributeNoValue(builder.application(), NSAccessibilityMainWindowAttribute);
    EXPECT_EQ(AXUIElementCopyAttributeValue(builder.application(), NSAccessibilityMainWindowAttribute, &main), AXError::noValue);
    desktop->setSlow(window, true);
    AXValue title;
    EXPECT_EQ(AXUIElementCopyAttributeValue(window, NSAccessibilityTitleAttribute, &title), AXError::cannotComplete);
}

TEST(AXValueDescription, DescribesEachKindAsItsObjectWould)
{
    EXPECT_EQ(AXValue::fromNumber(1.0).description(), QStringLiteral("1"));
    EXPECT_EQ(AXValue::fromNumber(1.5).description(), QStringLiteral("1.5"));
    EXPECT_EQ(AXValue::fromBoolean(true).description(), QStringLiteral("1"));
    EXPECT_EQ(AXValue::fromUrl(QUrl("https://a.example/x?y=1")).description(), QStringLiteral("https://a.example/x?y=1"));
    EXPECT_EQ(AXValue::fromStrings({"a", "b"}).description(), QStringLiteral("(\n    a,\n    b\n)"));
    EXPECT_NE(AXValue::fromNumber(1), AXValue::fromBoolean(true));
    EXPECT_NE(AXValue::fromString("https://a.example"), AXValue::fromUrl(QUrl("https://a.example")));
    EXPECT_EQ(AXValue::fromStrings({"a"}), AXValue::fromStrings({"a"}));
    EXPECT_FALSE(AXValue::fromArray({AXValue::fromString("a"), AXValue::fromNumber(1)}).toStrings().has_value());
}

}  // namespace
