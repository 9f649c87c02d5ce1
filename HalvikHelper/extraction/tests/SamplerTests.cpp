#include "InfoExtractorTestSupport.h"
#include "extraction/AccessibilityNames.h"

#include <QVariantList>

namespace {

constexpr pid_t editorPid = 301;
constexpr pid_t dockPid = 302;
constexpr pid_t clonerPid = 303;
constexpr pid_t helperPid = 304;
constexpr pid_t finderPid = 305;
constexpr pid_t playerPid = 306;
constexpr pid_t untitledPid = 307;
constexpr pid_t palettePid = 308;
constexpr pid_t matlabPid = 309;

WindowListEntry listedWindow(pid_t owner, const QString& name)
{
    WindowListEntry entry;
    entry.windowNumber = 1;
    entry.ownerPID = owner;
    entry.sharingState = kCGWindowSharingReadOnly;
    entry.layer = 0;
    entry.name = name;
    entry.bounds = QRectF(0, 0, 5, 5);
    return entry;
}

}  // namespace

class SamplerTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        loadFixture(QStringLiteral("sampler-desktop.json"));
    }

    QList<AXUIElement> windowsOf(const std::shared_ptr<HVActivity>& activity)
    {
        return activity->accessibilityWindows().value_or(QList<AXUIElement>());
    }
};

// What one sample of each application of the fixture yields.
TEST_F(SamplerTest, OneSamplePerApplication)
{
    const struct {
        const char* what;
        pid_t pid;
        std::optional<QString> windowTitle;
        std::optional<QString> documentPath;
        bool fullscreen;
        std::optional<QStringList> windowIds;  // absent: the windows were not read
    } cases[] = {
        // The focused sheet counts as its window, which main and focused
        // therefore share once; the "Edited" marker is cleaned away.
        {"sheet over a document", editorPid, QStringLiteral("notes.txt"), QStringLiteral("file:///Users/u/notes.txt"),
         false, QStringList{QStringLiteral("doc")}},
        // The helper itself: no windows read, no window list.
        {"own helper", helperPid, std::nullopt, std::nullopt, false, std::nullopt},
        // As large as a screen but Finder: not full-screen.
        // Main and focused are one window without an identifier: taken twice.
        {"finder", finderPid, QStringLiteral("Desktop"), std::nullopt, false,
         QStringList{QStringLiteral("finder-window"), QStringLiteral("finder-window")}},
        // As large as the second screen: full-screen without AXFullScreen.
        {"screen-sized", playerPid, QStringLiteral("Movie"), std::nullopt, true,
         QStringList{QStringLiteral("player-window"), QStringLiteral("player-window")}},
        // An empty AXTitle is stored as no title, so the window list answers.
        {"empty AXTitle", untitledPid, QStringLiteral("From the window list"), std::nullopt, false,
         QStringList{QStringLiteral("untitled-window"), QStringLiteral("untitled-window")}},
        // No main and no focused window: the regular window behind the
        // floating panel, skipping the product's activity windows and
        // unshared ones; an untitled screen-sized entry makes it full-screen.
        {"window list", palettePid, QStringLiteral("Main"), std::nullopt, true, QStringList{}},
        // Never read through Accessibility: the window list's title.
        {"no-accessibility application", matlabPid, QStringLiteral("MATLAB R2024a"), std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto activity = sampleOf(c.pid);
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->applicationProcessIdentifier(), c.pid);
        EXPECT_EQ(activity->details()->windowTitle(), c.windowTitle) << describe(activity->details()->windowTitle());
        EXPECT_EQ(activity->details()->documentPath(), c.documentPath);
        EXPECT_EQ(activity->isFullscreen(), c.fullscreen);
        if (c.windowIds) {
            ASSERT_TRUE(activity->accessibilityWindows());
            QStringList ids;
            for (const AXUIElement& window : *activity->accessibilityWindows()) {
                ids.append(desktop->elementId(window).value_or(QStringLiteral("?")));
            }
            EXPECT_EQ(ids, *c.windowIds);
        } else {
            EXPECT_FALSE(activity->accessibilityWindows());
        }
        EXPECT_FALSE(activity->details()->pathComponents());
    }
}

TEST_F(SamplerTest, AlwaysIgnoredApplicationsYieldNothingAndAreCounted)
{
    EXPECT_FALSE(sampleOf(dockPid));
    EXPECT_EQ(HVInfoExtractor::numberOfTimesWeHaveSeenAlwaysIgnoredApplications(), 1);
    EXPECT_EQ(HVInfoExtractor::lastAlwaysIgnoredApplication(), QStringLiteral("com.apple.dock"));

    // By executable name.
    EXPECT_FALSE(sampleOf(clonerPid));
    EXPECT_EQ(HVInfoExtractor::numberOfTimesWeHaveSeenAlwaysIgnoredApplications(), 2);
    EXPECT_EQ(HVInfoExtractor::lastAlwaysIgnoredApplication(), QStringLiteral("com.example.Cloner"));

    // Ignoring reads no Accessibility at all.
    EXPECT_FALSE(HVInfoExtractor::hasEnteredAccessibilityBranchAtAll());
    EXPECT_TRUE(sampleOf(editorPid));
    EXPECT_EQ(HVInfoExtractor::numberOfTimesWeHaveSeenAlwaysIgnoredApplications(), 2);
}

TEST_F(SamplerTest, ExtraIgnoredApplicationsComeFromTheDefaults)
{
    setDefault(InfoExtractorSettings::extraAlwaysIgnoredApplicationBundleIdentifiersKey(),
               QStringList{QStringLiteral("com.example.Editor")});
    setDefault(InfoExtractorSettings::extraAlwaysIgnoredApplicationExecutableNamesKey(),
               QStringList{QStringLiteral("Player")});
    EXPECT_FALSE(sampleOf(editorPid));
    EXPECT_FALSE(sampleOf(playerPid));
    EXPECT_FALSE(sampleOf(dockPid));  // the built-in ones stay
    EXPECT_EQ(HVInfoExtractor::numberOfTimesWeHaveSeenAlwaysIgnoredApplications(), 3);
}

TEST_F(SamplerTest, ListSettingsOfAnotherTypeAreIgnored)
{
    setDefault(InfoExtractorSettings::extraAlwaysIgnoredApplicationBundleIdentifiersKey(),
               QVariantList{QStringLiteral("com.example.Editor"), 3});
    setDefault(InfoExtractorSettings::extraNoAccessibilityApplicationBundleIdentifiersKey(),
               QStringLiteral("com.example.Editor"));
    EXPECT_TRUE(sampleOf(editorPid));
    EXPECT_EQ(HVInfoExtractor::noAccessibilityApplicationBundleIdentifiers().size(), 8);
}

TEST_F(SamplerTest, NoAccessibilityListIsReplacedByItsSetting)
{
    setDefault(InfoExtractorSettings::extraNoAccessibilityApplicationBundleIdentifiersKey(), QStringList());
    EXPECT_TRUE(HVInfoExtractor::noAccessibilityApplicationBundleIdentifiers().isEmpty());
    const auto matlab = sampleOf(matlabPid);
    ASSERT_TRUE(matlab);
    EXPECT_EQ(matlab->details()->windowTitle(), QStringLiteral("Command Window"));
    ASSERT_TRUE(matlab->accessibilityWindows());
}

TEST_F(SamplerTest, NoAccessibilityListReplacementNamesOnlyItsEntries)
{
    setDefault(InfoExtractorSettings::extraNoAccessibilityApplicationBundleIdentifiersKey(),
               QStringList{QStringLiteral("com.example.Editor")});
    EXPECT_EQ(HVInfoExtractor::noAccessibilityApplicationBundleIdentifiers(),
              QSet<QString>{QStringLiteral("com.example.Editor")});
    const auto editor = sampleOf(editorPid);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->accessibilityWindows());
    EXPECT_EQ(editor->details()->windowTitle(), QStringLiteral("Editor from the list"));
    EXPECT_FALSE(editor->details()->documentPath());
}

TEST_F(SamplerTest, NoWindowTitleListCanBeExtended)
{
    setDefault(InfoExtractorSettings::extraNoWindowTitleApplicationBundleIdentifiersKey(),
               QStringList{QStringLiteral("com.example.Player")});
    const auto player = sampleOf(playerPid);
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->details()->windowTitle());
    EXPECT_FALSE(player->accessibilityWindows());
    EXPECT_FALSE(player->isFullscreen());
}

TEST_F(SamplerTest, NoPathExtractionListKeepsTheDocumentUnread)
{
    // (The general extractor's own fallback would find the only document.)
    setHelperPreference(InfoExtractorSettings::fallBackToOnlyDocumentPathAmongAllWindowsKey(), false);
    setDefault(InfoExtractorSettings::extraNoPathExtractionApplicationBundleIdentifiersKey(),
               QStringList{QStringLiteral("com.example.Editor")});
    const auto editor = sampleOf(editorPid);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->details()->windowTitle(), QStringLiteral("notes.txt"));
    EXPECT_FALSE(editor->details()->documentPath());
}

TEST_F(SamplerTest, WithoutAccessibilityOnlyTheWindowListAnswers)
{
    HVHelper::setAccessibilityAvailabilityHook([] { return false; });
    const auto editor = sampleOf(editorPid);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->accessibilityWindows());
    EXPECT_EQ(editor->details()->windowTitle(), QStringLiteral("Editor from the list"));
    EXPECT_FALSE(editor->details()->documentPath());
    EXPECT_FALSE(HVInfoExtractor::hasEnteredAccessibilityBranchAtAll());
    EXPECT_EQ(HVInfoExtractor::statistics(), HVInfoExtractorStatistics());
}

TEST_F(SamplerTest, SkipFlags)
{
    const struct {
        QString key;
        pid_t pid;
        bool yieldsActivity;
        std::optional<QString> windowTitle;
        bool windowsRead;
    } cases[] = {
        {InfoExtractorSettings::skipAllTrackingKey(), editorPid, false, std::nullopt, false},
        // Neither Accessibility nor the window list.
        {InfoExtractorSettings::skipAccessibilityTrackingKey(), editorPid, true, std::nullopt, false},
        {InfoExtractorSettings::skipWindowTitleExtractionKey(), untitledPid, true, std::nullopt, true},
        {InfoExtractorSettings::skipWindowTitleExtractionKey(), editorPid, true, QStringLiteral("notes.txt"), true},
        {InfoExtractorSettings::skipTrackingPostprocessingKey(), editorPid, true,
         QStringLiteral("notes.txt \u2014 Edited"), true},
        // The floating panel in front when regular windows are not preferred.
        {InfoExtractorSettings::doNotPreferTitleOfRegularWindowKey(), palettePid, true, QStringLiteral("Inspector"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        clearPreferences();
        resetProcessState();
        setDefault(c.key, true);
        const auto activity = sampleOf(c.pid);
        ASSERT_EQ(bool(activity), c.yieldsActivity);
        if (!activity) continue;
        EXPECT_EQ(activity->details()->windowTitle(), c.windowTitle) << describe(activity->details()->windowTitle());
        EXPECT_EQ(bool(activity->accessibilityWindows()), c.windowsRead);
    }
}

TEST_F(SamplerTest, ScreenRecordingIsRequestedOnEverySampleWhileMissing)
{
    desktop->setScreenCaptureAccess(false);
    const auto requests = [&] { return desktop->log(DesktopLogEntry::Kind::screenCaptureRequest).size(); };

    sampleOf(editorPid);
    EXPECT_EQ(requests(), 0);  // not asked for without the setting

    resetProcessState();
    setDefault(InfoExtractorSettings::shouldRequestScreenCaptureAccessKey(), true);
    sampleOf(editorPid);
    sampleOf(palettePid);
    EXPECT_EQ(requests(), 2);
    sampleOf(helperPid);  // never reaches the window list
    EXPECT_EQ(requests(), 2);

    desktop->setScreenCaptureAccess(true);
    sampleOf(editorPid);
    EXPECT_EQ(requests(), 2);
}

TEST_F(SamplerTest, MessagingTimeoutIsSetOncePerProcess)
{
    const auto timeouts = [&] { return desktop->log(DesktopLogEntry::Kind::setMessagingTimeout); };
    sampleOf(editorPid);
    sampleOf(playerPid);
    ASSERT_EQ(timeouts().size(), 1);
    EXPECT_EQ(timeouts().first().number, 2.0);
    EXPECT_EQ(timeouts().first().element, AXUIElementCreateSystemWide());

    desktop->clearLog();
    resetProcessState();
    setDefault(InfoExtractorSettings::globalAccessibilityTimeoutKey(), 0.5);
    sampleOf(matlabPid);  // no Accessibility: not yet
    EXPECT_TRUE(timeouts().isEmpty());
    sampleOf(editorPid);
    ASSERT_EQ(timeouts().size(), 1);
    EXPECT_EQ(timeouts().first().number, 0.5);

    // A value that is not a number counts as unset.
    desktop->clearLog();
    resetProcessState();
    setDefault(InfoExtractorSettings::globalAccessibilityTimeoutKey(), QStringLiteral("fast"));
    sampleOf(editorPid);
    ASSERT_EQ(timeouts().size(), 1);
    EXPECT_EQ(timeouts().first().number, 2.0);
}

TEST_F(SamplerTest, NothingFrontmostYieldsNothing)
{
    desktop->setFrontmostApplication(std::nullopt);
    EXPECT_FALSE(HVInfoExtractor::currentActivity());
}

// ---- Trees built in C++ ----

class SamplerTreeTest : public InfoExtractorTest {
protected:
    static constexpr pid_t pid = 501;

    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        emptyDesktop();
        desktop->setScreens({DesktopScreenInfo{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 1, {}}});
        addApp(pid, QStringLiteral("com.example.Tool"));
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, pid);
    }

    void addApp(pid_t appPid, const QString& bundleIdentifier, const QString& executablePath = {})
    {
        SimulatedApplication application;
        application.pid = appPid;
        application.bundleIdentifier = bundleIdentifier;
        application.name = QStringLiteral("App%1").arg(appPid);
        application.executablePath = executablePath;
        desktop->addApplication(application);
    }

    AXUIElement window(const QString& id, const QString& title, const QString& identifier = {})
    {
        const AXUIElement w = desktop->addElement(pid, id, {}, NSAccessibilityWindowRole);
        desktop->setAttribute(w, NSAccessibilityParentAttribute, AXValue::fromElement(builder->application()));
        builder->title(w, title);
        if (!identifier.isEmpty()) {
            desktop->setAttribute(w, NSAccessibilityIdentifierAttribute, AXValue::fromString(identifier));
        }
        return w;
    }

    void setMainAndFocused(const AXValue& main, const AXValue& focused)
    {
        desktop->setAttribute(builder->application(), NSAccessibilityMainWindowAttribute, main);
        desktop->setAttribute(builder->application(), NSAccessibilityFocusedWindowAttribute, focused);
    }
};

TEST_F(SamplerTreeTest, MainWindowComesBeforeTheFocusedOne)
{
    const AXUIElement main = window(QStringLiteral("main"), QStringLiteral("Main"), QStringLiteral("a"));
    const AXUIElement focused = window(QStringLiteral("focused"), QStringLiteral("Focused"), QStringLiteral("b"));
    desktop->setAttribute(focused, NSAccessibilityDocumentAttribute, AXValue::fromString(QStringLiteral("/f.txt")));
    setMainAndFocused(AXValue::fromElement(main), AXValue::fromElement(focused));

    const auto activity = sampleOf(pid);
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->accessibilityWindows(), (QList<AXUIElement>{main, focused}));
    // Each field comes from the first window that has it.
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Main"));
    EXPECT_EQ(activity->details()->documentPath(), QStringLiteral("/f.txt"));
}

TEST_F(SamplerTreeTest, DuplicatesAreToldApartByIdentifierOnly)
{
    const struct {
        const char* what;
        QString identifier;
        int expectedWindows;
    } cases[] = {
        {"same identifier", QStringLiteral("w"), 1},
        {"no identifier", QString(), 2},
        {"empty identifier", QStringLiteral(""), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AXUIElement w = window(QString(), QStringLiteral("Window"));
        if (!c.identifier.isNull()) {
            desktop->setAttribute(w, NSAccessibilityIdentifierAttribute, AXValue::fromString(c.identifier));
        }
        setMainAndFocused(AXValue::fromElement(w), AXValue::fromElement(w));
        const auto activity = sampleOf(pid);
        ASSERT_TRUE(activity);
        ASSERT_TRUE(activity->accessibilityWindows());
        EXPECT_EQ(activity->accessibilityWindows()->size(), c.expectedWindows);
    }
}

TEST_F(SamplerTreeTest, SheetsWithoutAWindowAreSkipped)
{
    const AXUIElement looping = desktop->addElement(pid, QStringLiteral("loop"), {}, NSAccessibilitySheetRole);
    desktop->setAttribute(looping, NSAccessibilityParentAttribute, AXValue::fromElement(looping));
    const AXUIElement orphan = desktop->addElement(pid, QStringLiteral("orphan"), {}, NSAccessibilitySheetRole);
    setMainAndFocused(AXValue::fromElement(looping), AXValue::fromElement(orphan));

    const auto activity = sampleOf(pid);
    ASSERT_TRUE(activity);
    // Both were candidates, so a window counts as fetched, but none was taken.
    EXPECT_EQ(activity->accessibilityWindows(), QList<AXUIElement>());
    EXPECT_TRUE(HVInfoExtractor::hasSuccessfullyFetchedAccessibilityWindow());
}

TEST_F(SamplerTreeTest, FullScreenAttributeAndSize)
{
    const struct {
        const char* what;
        AXValue fullScreen;
        QSizeF size;
        bool expected;
    } cases[] = {
        {"attribute true", AXValue::fromBoolean(true), QSizeF(10, 10), true},
        {"attribute missing", AXValue(), QSizeF(10, 10), false},
        {"attribute a number", AXValue::fromNumber(1), QSizeF(10, 10), false},
        {"screen-sized", AXValue::fromBoolean(false), QSizeF(1440, 900), true},
        {"width only", AXValue::fromBoolean(false), QSizeF(1440, 899), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AXUIElement w = window(QString(), QStringLiteral("Window"));
        desktop->setAttribute(w, AccessibilityNames::fullScreenAttribute(), c.fullScreen);
        desktop->setAttribute(w, NSAccessibilitySizeAttribute, AXValue::fromSize(c.size));
        setMainAndFocused(AXValue::fromElement(w), AXValue());
        const auto activity = sampleOf(pid);
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->isFullscreen(), c.expected);
    }
}

TEST_F(SamplerTreeTest, WindowListOnlyApplications)
{
    const struct {
        const char* what;
        pid_t pid;
        QString bundleIdentifier;
        QString executablePath;
    } cases[] = {
        {"executable of Gephi", 601, QStringLiteral("com.example.graphs"),
         QStringLiteral("/Applications/Gephi.app/Contents/MacOS/launcher")},
        {"web application of Brave", 602, QStringLiteral("com.brave.Browser.app.abcdef"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        addApp(c.pid, c.bundleIdentifier, c.executablePath);
        SimulatedTreeBuilder(*desktop, c.pid).window(QString(), QStringLiteral("Read through Accessibility"));
        desktop->setWindowList({listedWindow(c.pid, QStringLiteral("Listed"))});
        const auto activity = sampleOf(c.pid);
        ASSERT_TRUE(activity);
        EXPECT_FALSE(activity->accessibilityWindows());
        EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Listed"));
    }
    EXPECT_FALSE(HVInfoExtractor::hasEnteredAccessibilityBranchAtAll());
}

TEST_F(SamplerTreeTest, WindowStatistics)
{
    // No main and no focused window.
    setMainAndFocused(AXValue(), AXValue());
    desktop->setAttributeNoValue(builder->application(), NSAccessibilityMainWindowAttribute);
    EXPECT_TRUE(sampleOf(pid));
    EXPECT_TRUE(sampleOf(pid));
    auto stats = HVInfoExtractor::statistics();
    EXPECT_TRUE(stats.hasEnteredAccessibilityBranchAtAll);
    EXPECT_TRUE(stats.hasSuccessfullyFetchedAccessibilityApplication);
    EXPECT_FALSE(stats.hasSuccessfullyFetchedAccessibilityWindow);
    EXPECT_EQ(stats.unsuccessfulWindowFetchesSinceLastSuccessful, 2);
    EXPECT_EQ(stats.lastApplicationWithoutWindow, QStringLiteral("com.example.Tool"));
    EXPECT_EQ(stats.lastWindowFetchError, AXErrorCode(AXError::noValue));
    EXPECT_FALSE(stats.lastSuccessfulAccessibilityWindowFetch);
    EXPECT_FALSE(stats.hasSuccessfullyUsedAccessibility);

    // Our own applications do not count as a success.
    addApp(701, QStringLiteral("info.kestrova.Halvik2"));
    SimulatedTreeBuilder(*desktop, 701).window(QString(), QStringLiteral("Halvik"));
    EXPECT_TRUE(sampleOf(701));
    stats = HVInfoExtractor::statistics();
    EXPECT_EQ(stats.unsuccessfulWindowFetchesSinceLastSuccessful, 2);
    EXPECT_FALSE(stats.hasSuccessfullyFetchedAccessibilityWindow);
    EXPECT_TRUE(stats.hasSuccessfullyUsedAccessibility);  // its title was read

    // Another application's window resets the count.
    scheduler->advance(30);
    addApp(702, QStringLiteral("com.example.Other"));
    SimulatedTreeBuilder(*desktop, 702).window(QString(), QStringLiteral("Other"));
    EXPECT_TRUE(sampleOf(702));
    stats = HVInfoExtractor::statistics();
    EXPECT_EQ(stats.unsuccessfulWindowFetchesSinceLastSuccessful, 0);
    EXPECT_TRUE(stats.hasSuccessfullyFetchedAccessibilityWindow);
    EXPECT_EQ(stats.lastSuccessfulAccessibilityWindowFetch, Clock::shared().nowDateTime());
    EXPECT_EQ(stats.lastWindowFetchError, AXErrorCode(AXError::noValue));  // kept
}

// ---- Title clean-up ----

TEST_F(SamplerTreeTest, TitleCleanUp)
{
    addApp(901, QStringLiteral("com.apple.mail"));
    addApp(902, QStringLiteral("com.freron.MailMate"));
    const struct {
        pid_t pid;
        std::optional<QString> windowTitle;
        std::optional<QString> documentTitle;
        std::optional<QString> expectedWindowTitle;
        std::optional<QString> expectedDocumentTitle;
    } cases[] = {
        {pid, QStringLiteral("notes.txt*"), QStringLiteral("Draft*"), QStringLiteral("notes.txt"), QStringLiteral("Draft")},
        {pid, QStringLiteral("Report - Edited"), std::nullopt, QStringLiteral("Report"), std::nullopt},
        {pid, QStringLiteral("Report \u2013 Edited"), QStringLiteral("Report\u2014Edited"), QStringLiteral("Report"),
         QStringLiteral("Report")},
        {pid, QStringLiteral("Edited \u2014 Report"), std::nullopt, QStringLiteral("Report"), std::nullopt},
        {pid, QStringLiteral("Edited Report"), std::nullopt, QStringLiteral("Edited Report"), std::nullopt},
        {pid, QStringLiteral("Report - Edited later"), std::nullopt, QStringLiteral("Report - Edited later"),
         std::nullopt},
        // Direction marks go from the window title only.
        {pid, QStringLiteral("\u200EHello\u200F"), QStringLiteral("\u200EHello"), QStringLiteral("Hello"),
         QStringLiteral("\u200EHello")},
        // A title of nothing but a marker is gone.
        {pid, QStringLiteral("*"), std::nullopt, std::nullopt, std::nullopt},
        // Thread counts of the mail clients only.
        {901, QStringLiteral("Plan (12 messages)"), QStringLiteral("Plan (12 messages)"),
         QStringLiteral("Plan (12 messages)"), QStringLiteral("Plan")},
        {902, std::nullopt, QStringLiteral("Plan (3 new)"), std::nullopt, QStringLiteral("Plan")},
        {pid, std::nullopt, QStringLiteral("Plan (12 messages)"), std::nullopt, QStringLiteral("Plan (12 messages)")},
        {901, std::nullopt, QStringLiteral("Plan (v2)"), std::nullopt, QStringLiteral("Plan (v2)")},
        {901, std::nullopt, QStringLiteral("Plan (2)"), std::nullopt, QStringLiteral("Plan (2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.windowTitle) + " / " + describe(c.documentTitle));
        const auto activity = activityFor(c.pid);
        activity->details()->setWindowTitle(c.windowTitle);
        activity->details()->setDocumentTitle(c.documentTitle);
        HVInfoExtractor::cleanUpTitles(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expectedWindowTitle)
            << describe(activity->details()->windowTitle());
        EXPECT_EQ(activity->details()->documentTitle(), c.expectedDocumentTitle)
            << describe(activity->details()->documentTitle());
    }
}
