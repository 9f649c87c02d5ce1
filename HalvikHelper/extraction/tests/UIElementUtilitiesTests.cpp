#include "extraction/UIElementUtilities.h"
#include "ExtractionTestSupport.h"

#include <cmath>

class UIElementUtilitiesTest : public SimulatedDesktopTest {
protected:
    AXUIElement settableElement(const QString& attribute, const AXValue& current)
    {
        const AXUIElement e = element(QStringLiteral("AXGroup"));
        if (current.isValid()) desktop->setAttribute(e, attribute, current);
        desktop->setSettable(e, attribute, true);
        return e;
    }
};

TEST_F(UIElementUtilitiesTest, SetStringValueIsTypedAfterTheCurrentValue)
{
    const QString attr = QStringLiteral("AXSomething");
    const struct {
        const char* name;
        AXValue current;
        QString text;
        AXValue expected;
    } cases[] = {
        {"point", AXValue::fromPoint({1, 2}), QStringLiteral("x=3.5 y=-4"), AXValue::fromPoint({3.5, -4})},
        {"size", AXValue::fromSize({1, 2}), QStringLiteral("w=640 h=4.8e2"), AXValue::fromSize({640, 480})},
        {"rectangle", AXValue::fromRect({0, 0, 1, 1}), QStringLiteral("x=1 y=2 w=3 h=4"),
         AXValue::fromRect({1, 2, 3, 4})},
        {"range", AXValue::fromRange({1, 1}), QStringLiteral("pos=12 len=5"), AXValue::fromRange({12, 5})},
        {"string", AXValue::fromString(QStringLiteral("old")), QStringLiteral("x=1 new"),
         AXValue::fromString(QStringLiteral("x=1 new"))},
        {"number", AXValue::fromNumber(3), QStringLiteral("2.5"), AXValue::fromNumber(2.5)},
        {"number from a leading value", AXValue::fromNumber(3), QStringLiteral("  7px"), AXValue::fromNumber(7)},
        {"number from no value", AXValue::fromNumber(3), QStringLiteral("abc"), AXValue::fromNumber(0)},
        {"Boolean becomes the number", AXValue::fromBoolean(false), QStringLiteral("1"), AXValue::fromNumber(1)},
        {"point, missing field", AXValue::fromPoint({1, 2}), QStringLiteral("x=9"), AXValue::fromPoint({9, 0})},
        {"point, single precision", AXValue::fromPoint({0, 0}), QStringLiteral("x=0.1 y=0"),
         AXValue::fromPoint({double(0.1f), 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AXUIElement e = settableElement(attr, c.current);
        desktop->clearLog();
        UIElementUtilities::setStringValue(c.text, attr, e);
        ASSERT_EQ(writes().size(), 1);
        EXPECT_EQ(writes().first().value, c.expected) << qPrintable(writes().first().value.description());
    }
}

TEST_F(UIElementUtilitiesTest, SetStringValueWritesNothingWithoutAUsableCurrentValue)
{
    const QString attr = QStringLiteral("AXSomething");
    const AXUIElement other = element(QStringLiteral("AXGroup"));

    const AXUIElement missing = settableElement(attr, AXValue());
    const AXUIElement failing = settableElement(attr, AXValue::fromString(QStringLiteral("x")));
    desktop->setAttributeError(failing, attr, AXError::cannotComplete);
    const AXUIElement elementValued = settableElement(attr, AXValue::fromElement(other));
    const AXUIElement arrayValued = settableElement(attr, AXValue::fromStrings({QStringLiteral("a")}));
    const AXUIElement urlValued = settableElement(attr, AXValue::fromUrl(QUrl(QStringLiteral("https://a.b"))));
    const AXUIElement fine = settableElement(attr, AXValue::fromString(QStringLiteral("x")));

    desktop->clearLog();
    for (const AXUIElement& e : {missing, failing, elementValued, arrayValued, urlValued})
        UIElementUtilities::setStringValue(QStringLiteral("1"), attr, e);
    UIElementUtilities::setStringValue(QStringLiteral("1"), QString(), fine);
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(UIElementUtilitiesTest, TypedReads)
{
    const AXUIElement e = element(QStringLiteral("AXButton"));
    desktop->setAttribute(e, QStringLiteral("AXNumber"), AXValue::fromNumber(2.5));
    desktop->setAttribute(e, QStringLiteral("AXFlag"), AXValue::fromBoolean(true));
    desktop->setAttribute(e, NSAccessibilityTitleAttribute, AXValue::fromNumber(1));
    EXPECT_EQ(UIElementUtilities::numberValueOfAttribute(QStringLiteral("AXNumber"), e), 2.5);
    EXPECT_EQ(UIElementUtilities::numberValueOfAttribute(QStringLiteral("AXFlag"), e), 1.0);
    EXPECT_EQ(UIElementUtilities::stringValueOfAttribute(QStringLiteral("AXNumber"), e), std::nullopt);
    EXPECT_EQ(UIElementUtilities::titleOfUIElement(e), std::nullopt);
    EXPECT_EQ(UIElementUtilities::roleOfUIElement(e), QStringLiteral("AXButton"));
    EXPECT_FALSE(UIElementUtilities::isApplicationUIElement(e));
    EXPECT_TRUE(UIElementUtilities::isApplicationUIElement(app()));
    EXPECT_EQ(UIElementUtilities::processIdentifierOfUIElement(e), appPid);
    EXPECT_EQ(UIElementUtilities::processIdentifierOfUIElement(AXUIElement()), 0);
    EXPECT_FALSE(UIElementUtilities::valueOfAttribute(QStringLiteral("AXMissing"), e).isValid());
}

TEST_F(UIElementUtilitiesTest, ValueDescriptions)
{
    const AXUIElement titled = element(QStringLiteral("AXWindow"));
    builder->title(titled, QStringLiteral("Main"));
    const AXUIElement untitled = element(QStringLiteral("AXGroup"));
    const AXUIElement roleless = desktop->addElement(appPid, QString());

    const struct {
        const char* name;
        AXValue value;
        std::optional<QString> verbose;
        std::optional<QString> brief;
    } cases[] = {
        {"point", AXValue::fromPoint({1.5, 2}), "<AXPointValue x=1.5 y=2>", "x=1.5 y=2"},
        {"size", AXValue::fromSize({640, 480}), "<AXSizeValue w=640 h=480>", "w=640 h=480"},
        {"rectangle", AXValue::fromRect({1, 2, 3, 4.25}), "<AXRectValue  x=1 y=2 w=3 h=4.25>", "x=1 y=2 w=3 h=4.25"},
        {"range", AXValue::fromRange({3, 10}), "<AXRangeValue pos=3 len=10>", "pos=3 len=10"},
        {"array", AXValue::fromStrings({"a", "b", "c"}), "<array of size 3>", "<array of size 3>"},
        {"titled element", AXValue::fromElement(titled), "<AXWindow: \u201CMain\u201D>", "<AXWindow: \u201CMain\u201D>"},
        {"untitled element", AXValue::fromElement(untitled), "<AXGroup>", "<AXGroup>"},
        {"element without role", AXValue::fromElement(roleless), AXUIElement(roleless).description(),
         AXUIElement(roleless).description()},
        {"string", AXValue::fromString(QStringLiteral("text")), "text", "text"},
        {"nothing", AXValue(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UIElementUtilities::descriptionOfValue(c.value, true), c.verbose);
        EXPECT_EQ(UIElementUtilities::descriptionOfValue(c.value, false), c.brief);
    }
    EXPECT_EQ(UIElementUtilities::stringDescriptionOfAXValue(AXValue::fromString(QStringLiteral("x")), true),
              QStringLiteral("AXValue???"));
}

TEST_F(UIElementUtilitiesTest, ElementDescription)
{
    const AXUIElement top = element(QStringLiteral("AXGroup"));
    const AXUIElement button = element(QStringLiteral("AXButton"), top);
    element(QStringLiteral("AXImage"), button);
    element(QStringLiteral("AXImage"), button);
    builder->title(button, QStringLiteral("OK"));
    desktop->setAttribute(button, NSAccessibilityEnabledAttribute, AXValue::fromBoolean(true));
    desktop->setSettable(button, NSAccessibilityEnabledAttribute, true);
    desktop->addAction(button, NSAccessibilityPressAction, QStringLiteral("press"));

    EXPECT_EQ(UIElementUtilities::lineageOfUIElement(button),
              (QStringList{QStringLiteral("<AXGroup>"), QStringLiteral("<AXButton: \u201COK\u201D>")}));
    const QString text = UIElementUtilities::stringDescriptionOfUIElement(button);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<AXGroup>\n <AXButton: \u201COK\u201D>\n\nAttributes:\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\n   AXTitle:  \u201COK\u201D\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\n   AXEnabled (W):  \u201C1\u201D\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\n   AXChildren:  \u201C<array of size 2>\u201D\n"))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nActions:\n   AXPress - press\n"))) << qPrintable(text);

    EXPECT_EQ(UIElementUtilities::descriptionOfAXDescriptionOfUIElement(button), QStringLiteral("No Description"));
    desktop->setAttribute(button, NSAccessibilityDescriptionAttribute, AXValue::fromString(QString()));
    EXPECT_EQ(UIElementUtilities::descriptionOfAXDescriptionOfUIElement(button), QStringLiteral("No Description"));
    desktop->setAttribute(button, NSAccessibilityDescriptionAttribute, AXValue::fromString(QStringLiteral("Confirm")));
    EXPECT_EQ(UIElementUtilities::descriptionOfAXDescriptionOfUIElement(button), QStringLiteral("Confirm"));
}

TEST_F(UIElementUtilitiesTest, LineageEndsOnLoopingParents)
{
    const AXUIElement a = element(QStringLiteral("AXGroup"));
    const AXUIElement b = element(QStringLiteral("AXGroup"));
    desktop->setAttribute(a, NSAccessibilityParentAttribute, AXValue::fromElement(b));
    desktop->setAttribute(b, NSAccessibilityParentAttribute, AXValue::fromElement(a));
    EXPECT_EQ(UIElementUtilities::lineageOfUIElement(a).size(), 2);
    EXPECT_EQ(UIElementUtilities::lineageDescriptionOfUIElement(a), QStringLiteral("<AXGroup>\n <AXGroup>\n"));

    const AXUIElement deepest = builder->chain(a, 300, QStringLiteral("AXGroup"));
    EXPECT_EQ(UIElementUtilities::lineageOfUIElement(deepest).size(), UIElementUtilities::maximumLineageLength);
}

TEST_F(UIElementUtilitiesTest, Geometry)
{
    QList<DesktopScreenInfo> screens;
    for (const QRectF& frame : {QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080), QRectF(1440, 500, 800, 600)}) {
        DesktopScreenInfo screen;
        screen.frame = frame;
        screen.visibleFrame = frame;
        screens.append(screen);
    }
    desktop->setScreens(screens);
    EXPECT_EQ(UIElementUtilities::flippedScreenBounds(QRectF(10, 20, 100, 50)), QRectF(10, 830, 100, 50));
    EXPECT_EQ(UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(QPointF(100, 100)), QPointF(100, 799));
    EXPECT_EQ(UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(QPointF(1500, 100)), QPointF(1500, 979));
    // Inside the second and the third screen: the last one wins.
    EXPECT_EQ(UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(QPointF(1500, 600)), QPointF(1500, -1));
    EXPECT_EQ(UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(QPointF(-5, 100)), QPointF(0, 0));

    const AXUIElement window = builder->window(QString(), QStringLiteral("W"));
    desktop->setAttribute(window, NSAccessibilityPositionAttribute, AXValue::fromPoint({10, 20}));
    EXPECT_EQ(UIElementUtilities::frameOfUIElement(window), QRectF());
    EXPECT_EQ(UIElementUtilities::originOfUIElement(window), QPointF(10, 20));
    desktop->setAttribute(window, NSAccessibilitySizeAttribute, AXValue::fromSize({100, 50}));
    EXPECT_EQ(UIElementUtilities::frameOfUIElement(window), QRectF(10, 830, 100, 50));
    EXPECT_EQ(UIElementUtilities::sizeOfUIElement(window), QSizeF(100, 50));
}
