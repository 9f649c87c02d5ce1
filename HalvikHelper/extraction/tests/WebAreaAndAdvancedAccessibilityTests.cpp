#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/UIElementUtilities.h"
#include "ExtractionTestSupport.h"

using namespace AXUIElementExtensions;

namespace {

const QString kWebArea = QStringLiteral("AXWebArea");
const QString kBundle = SimulatedDesktopTest::appBundleIdentifier();

}  // namespace

class ActivityTest : public SimulatedDesktopTest {
protected:
    std::shared_ptr<HVActivity> makeActivity()
    {
        auto running = RunningApplication::runningApplicationWithProcessIdentifier(appPid);
        EXPECT_TRUE(running);
        return HVActivity::initWithRunningApplication(running, HVActivityDetails::create());
    }

    AXUIElement webArea(const AXUIElement& parent, const QString& title = {})
    {
        const AXUIElement area = element(kWebArea, parent);
        if (!title.isNull()) builder->title(area, title);
        return area;
    }
};

// ---- webAreas ----

TEST_F(ActivityTest, WebAreasAreTheWebChildrenOfTheScrollAreas)
{
    const AXUIElement window = builder->window(QStringLiteral("w"), QStringLiteral("Window"));
    const AXUIElement scroll1 = element(NSAccessibilityScrollAreaRole, window);
    const AXUIElement untitled = webArea(scroll1, QString(""));
    element(QStringLiteral("AXButton"), scroll1);
    const AXUIElement group = element(QStringLiteral("AXGroup"), window);
    webArea(group, QStringLiteral("not in a scroll area"));
    const AXUIElement scroll2 = element(NSAccessibilityScrollAreaRole, window);
    const AXUIElement titled = webArea(scroll2, QStringLiteral("Page B"));
    const AXUIElement later = webArea(scroll2, QStringLiteral("Page C"));

    auto activity = makeActivity();
    EXPECT_EQ(webAreas(window, activity.get(), Probe::center(), Probe::center()),
              (QList<AXUIElement>{untitled, titled, later}));
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Page B"));

    // A title already found is kept.
    activity->details()->setWindowTitle(QStringLiteral("Kept"));
    builder->title(untitled, QStringLiteral("Page A"));
    webAreas(window, activity.get(), Probe::center(), Probe::center());
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Kept"));

    EXPECT_EQ(webAreas(window, nullptr, Probe::center(), Probe::center()).size(), 3);
}

TEST_F(ActivityTest, WebAreasFallBackToAHitTestAtTheProbePoint)
{
    const AXUIElement window = builder->window(QStringLiteral("w"), QStringLiteral("Window"));
    desktop->setAttribute(window, NSAccessibilityPositionAttribute, AXValue::fromPoint({100, 50}));
    desktop->setAttribute(window, NSAccessibilitySizeAttribute, AXValue::fromSize({801, 600}));
    const AXUIElement scroll = element(NSAccessibilityScrollAreaRole, window);
    element(QStringLiteral("AXGroup"), scroll);
    const AXUIElement page = webArea(element(QStringLiteral("AXGroup"), window), QStringLiteral("Hit page"));
    const AXUIElement link = element(QStringLiteral("AXLink"), element(QStringLiteral("AXGroup"), page));
    const AXUIElement button = element(QStringLiteral("AXButton"), window);

    const struct {
        const char* name;
        Probe x;
        Probe y;
        int hitX;
        int hitY;
    } probes[] = {
        {"centre", Probe::center(), Probe::center(), 500, 350},  // 100 + 400.5 floored
        {"offsets", Probe::fromMinimumEdge(10.7), Probe::fromMinimumEdge(30), 110, 80},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        desktop->setHitTest(app(), p.hitX, p.hitY, link);
        auto activity = makeActivity();
        EXPECT_EQ(webAreas(window, activity.get(), p.x, p.y), QList<AXUIElement>{page});
        EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Hit page"));
        desktop->setHitTest(app(), p.hitX, p.hitY, AXUIElement());
    }

    // A hit on a plain button: nothing, and the title is left alone.
    desktop->setHitTest(app(), 500, 350, button);
    auto activity = makeActivity();
    EXPECT_TRUE(webAreas(window, activity.get(), Probe::center(), Probe::center()).isEmpty());
    EXPECT_EQ(activity->details()->windowTitle(), std::nullopt);

    // Without a parent to ask there is no hit test.
    const AXUIElement orphan = element(QStringLiteral("AXWindow"));
    EXPECT_TRUE(webAreas(orphan, activity.get(), Probe::center(), Probe::center()).isEmpty());
}

// ---- enableAdvancedAccessibility ----

class AdvancedAccessibilityTest : public ActivityTest {
protected:
    void setTracking(bool enabled, bool manualAccessibility = false)
    {
        HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(enabled);
        HelperPreferences::sharedInstance().setBool(manualAccessibility,
                                                    QStringLiteral("fakeVoiceOverEnabled_shouldSetManualAccessibility"));
        ExtractionSettings::resetForTesting();
    }

    QList<DesktopLogEntry> preferenceWrites() const { return desktop->log(DesktopLogEntry::Kind::writePreference); }

    QStringList attributeWrites() const
    {
        QStringList names;
        for (const auto& entry : writes())
            names.append(entry.name + QLatin1Char('=') + entry.value.description());
        return names;
    }
};

TEST_F(AdvancedAccessibilityTest, DoesNothingWhileTheSettingIsOff)
{
    setTracking(false);
    for (bool force : {false, true}) enableAdvancedAccessibility(app(), kBundle, force);
    EXPECT_TRUE(desktop->log().isEmpty()) << qPrintable(desktop->log().first().description());
    EXPECT_FALSE(Hint::advancedAccessibilityTrackingEnabled().isEnqueued());
}

TEST_F(AdvancedAccessibilityTest, WritesThePreferenceAndTheAttributeOnlyWhileTheyAreOff)
{
    setTracking(true);
    desktop->setAttribute(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), AXValue::fromBoolean(false));
    desktop->setSettable(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), true);

    enableAdvancedAccessibility(app(), kBundle, false);
    ASSERT_EQ(preferenceWrites().size(), 1);
    EXPECT_EQ(preferenceWrites().first().target, kBundle);
    EXPECT_EQ(preferenceWrites().first().name, QStringLiteral("voiceOverOnOffKey"));
    EXPECT_EQ(preferenceWrites().first().preferenceValue, QVariant(true));
    EXPECT_EQ(desktop->preferenceDomain(kBundle).value(QStringLiteral("voiceOverOnOffKey")), QVariant(true));
    EXPECT_EQ(attributeWrites(), QStringList{QStringLiteral("AXEnhancedUserInterface=1")});
    EXPECT_TRUE(Hint::advancedAccessibilityTrackingEnabled().isEnqueued());

    // The attribute now holds what our own write left there (the number 1
    // in place of the Boolean), which reads as on: later calls, forced or
    // not, write nothing and queue no hint.
    ASSERT_TRUE(UIElementUtilities::valueOfAttribute(AccessibilityNames::enhancedUserInterfaceAttribute(), app())
                    .isNumber());
    Hint::resetForTesting();
    desktop->clearLog();
    for (bool force : {false, true}) enableAdvancedAccessibility(app(), kBundle, force);
    EXPECT_TRUE(preferenceWrites().isEmpty());
    EXPECT_TRUE(writes().isEmpty()) << qPrintable(attributeWrites().join(QLatin1Char(' ')));
    EXPECT_FALSE(Hint::advancedAccessibilityTrackingEnabled().isEnqueued());

    // The application reset its preference: it is written again, and that
    // change writes the attribute again.
    desktop->setPreferenceDomain(kBundle, {});
    desktop->clearLog();
    enableAdvancedAccessibility(app(), kBundle, false);
    EXPECT_EQ(preferenceWrites().size(), 1);
    EXPECT_EQ(desktop->preferenceDomain(kBundle).value(QStringLiteral("voiceOverOnOffKey")), QVariant(true));
    EXPECT_EQ(attributeWrites().size(), 1);

    // Restarted: the attribute is off again and is written again, the
    // preference (still on) is not.
    desktop->setAttribute(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), AXValue::fromBoolean(false));
    desktop->clearLog();
    enableAdvancedAccessibility(app(), kBundle, true);
    EXPECT_TRUE(preferenceWrites().isEmpty());
    EXPECT_EQ(attributeWrites().size(), 1);
}

TEST_F(AdvancedAccessibilityTest, TheStoredPreferenceIsReadAsFoundationReadsABoolean)
{
    setTracking(true);
    desktop->setAttribute(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), AXValue::fromBoolean(true));
    desktop->setSettable(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), true);
    const struct {
        const char* name;
        QVariant stored;
        bool rewritten;
    } cases[] = {
        {"Boolean true", QVariant(true), false},
        {"number 1", QVariant(qint64(1)), false},
        {"text YES", QVariant(QStringLiteral("YES")), false},
        {"text 1", QVariant(QStringLiteral("1")), false},
        {"text true", QVariant(QStringLiteral("true")), false},
        {"Boolean false", QVariant(false), true},
        {"number 0", QVariant(qint64(0)), true},
        {"text NO", QVariant(QStringLiteral("NO")), true},
        {"text 0", QVariant(QStringLiteral("0")), true},
        {"a list", QVariant(QVariantList{true}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->setPreferenceDomain(kBundle, {{QStringLiteral("voiceOverOnOffKey"), c.stored}});
        desktop->clearLog();
        enableAdvancedAccessibility(app(), kBundle, false);
        EXPECT_EQ(preferenceWrites().size(), c.rewritten ? 1 : 0);
        EXPECT_EQ(writes().size(), c.rewritten ? 1 : 0);
    }
}

TEST_F(AdvancedAccessibilityTest, ForceWritesEvenWhenTheDomainCannotBeOpened)
{
    setTracking(true, true);
    desktop->setAttribute(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), AXValue::fromBoolean(true));
    desktop->setSettable(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), true);
    desktop->setSettable(app(), AccessibilityNames::manualAccessibilityAttribute(), true);
    desktop->setPreferenceDomainUnopenable(kBundle, true);

    // Without force and with the attribute on, an unopenable domain changes
    // nothing.
    enableAdvancedAccessibility(app(), kBundle, false);
    EXPECT_TRUE(writes().isEmpty());

    // With force the write is attempted (and fails), which counts as a
    // change: the attribute is written although it reads true, and the
    // manual-accessibility flag with it.
    enableAdvancedAccessibility(app(), kBundle, true);
    QStringList names;
    for (const auto& entry : writes()) names.append(entry.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("AXEnhancedUserInterface"), QStringLiteral("AXManualAccessibility")}));
    EXPECT_TRUE(writes().last().value.isBoolean());
}

TEST_F(AdvancedAccessibilityTest, RefusesBundleIdentifiersThatLookLikeOptionsOrPaths)
{
    setTracking(true);
    for (const QString& bundle : {QStringLiteral("-g"), QStringLiteral("../x"), QStringLiteral("a/b"),
                                  QStringLiteral("a\\b"), QString()}) {
        SCOPED_TRACE(qPrintable(bundle));
        desktop->clearLog();
        enableAdvancedAccessibility(app(), bundle, true);
        EXPECT_TRUE(preferenceWrites().isEmpty());
    }
}

TEST_F(AdvancedAccessibilityTest, ActivityFormUsesTheFirstWindowsApplication)
{
    setTracking(true);
    desktop->setAttribute(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), AXValue::fromBoolean(false));
    desktop->setSettable(app(), AccessibilityNames::enhancedUserInterfaceAttribute(), true);
    const AXUIElement window = builder->window(QStringLiteral("w"), QStringLiteral("Window"));

    auto activity = makeActivity();
    enableAdvancedAccessibility(*activity, false);  // no windows read: nothing
    EXPECT_TRUE(desktop->log().isEmpty());

    activity->setAccessibilityWindows(QList<AXUIElement>{window});
    enableAdvancedAccessibility(*activity, false);
    EXPECT_EQ(preferenceWrites().size(), 1);
    ASSERT_FALSE(writes().isEmpty());
    EXPECT_EQ(writes().first().element, app());
}

// ---- windowTitlesOfApplications ----

TEST_F(ActivityTest, WindowTitlesOfApplicationsSkipEmptyAndNonStringTitles)
{
    builder->window(QStringLiteral("w1"), QStringLiteral("First"));
    builder->window(QStringLiteral("w2"), QString(""));
    const AXUIElement numbered = builder->window(QStringLiteral("w3"), QStringLiteral("x"));
    desktop->setAttribute(numbered, NSAccessibilityTitleAttribute, AXValue::fromNumber(3));
    builder->window(QStringLiteral("w4"), QStringLiteral("Fourth"));

    SimulatedApplication other;
    other.pid = 777;
    other.bundleIdentifier = QStringLiteral("com.example.other");
    other.name = QStringLiteral("Other");
    desktop->addApplication(other);
    SimulatedTreeBuilder otherBuilder(*desktop, 777);
    otherBuilder.window(QStringLiteral("o1"), QStringLiteral("Other window"));

    const auto apps = QList<std::shared_ptr<RunningApplication>>{
        RunningApplication::runningApplicationWithProcessIdentifier(777),
        RunningApplication::runningApplicationWithProcessIdentifier(appPid),
    };
    EXPECT_EQ(windowTitlesOfApplications(apps),
              (QStringList{QStringLiteral("Other window"), QStringLiteral("First"), QStringLiteral("Fourth")}));
}

// ---- settings ----

TEST_F(AdvancedAccessibilityTest, SettingsAreReadOnceFromTheHelperPreferences)
{
    HelperPreferences::sharedInstance().setInt(7, QStringLiteral("AXUIElement_maxRecursionLevel"));
    HelperPreferences::sharedInstance().setBool(true, QStringLiteral("fakeVoiceOverEnabled_shouldSetManualAccessibility"));
    ExtractionSettings::resetForTesting();
    EXPECT_EQ(maxRecursionLevel(), 7);
    EXPECT_TRUE(ExtractionSettings::fakeVoiceOverEnabled_shouldSetManualAccessibility());

    // A change takes effect at the next start only.
    HelperPreferences::sharedInstance().setInt(3, QStringLiteral("AXUIElement_maxRecursionLevel"));
    HelperPreferences::sharedInstance().removeObject(QStringLiteral("fakeVoiceOverEnabled_shouldSetManualAccessibility"));
    EXPECT_EQ(maxRecursionLevel(), 7);
    EXPECT_TRUE(ExtractionSettings::fakeVoiceOverEnabled_shouldSetManualAccessibility());

    ExtractionSettings::resetForTesting();
    EXPECT_EQ(maxRecursionLevel(), 3);
    EXPECT_FALSE(ExtractionSettings::fakeVoiceOverEnabled_shouldSetManualAccessibility());

    // The tracking setting itself is read on every call.
    HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(true);
    EXPECT_TRUE(ExtractionSettings::advancedAccessibilityTrackingEnabled());
    HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(false);
    EXPECT_FALSE(ExtractionSettings::advancedAccessibilityTrackingEnabled());
}
