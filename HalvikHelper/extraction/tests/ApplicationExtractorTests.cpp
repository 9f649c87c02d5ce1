#include "InfoExtractorTestSupport.h"

#include "extraction/AccessibilityNames.h"
#include "extraction/CatalystInfoExtractor.h"
#include "extraction/ChromeProfileInfoExtractor.h"
#include "extraction/WebAreaTitleInfoExtractor.h"
#include "extraction/WebAreaURLInfoExtractor.h"

namespace {

const QString kWebArea = QStringLiteral("AXWebArea");

QList<AXUIElement> elementsNamed(const SimulatedDesktop& desktop, const QStringList& ids)
{
    QList<AXUIElement> result;
    for (const QString& id : ids) result.append(desktop.element(id));
    return result;
}

}  // namespace

// ---- The default extractor ----

class CatalystTest : public InfoExtractorTest {
protected:
    static constexpr pid_t pid = 341;

    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        emptyDesktop();
    }

    void makeApplication(const QString& name)
    {
        builder.reset();
        SimulatedApplication application;
        application.pid = pid;
        application.bundleIdentifier = QStringLiteral("com.example.ipad");
        application.name = name;
        desktop->addApplication(application);
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, pid);
    }

    // window → group (subrole) → group → group → heading (description).
    AXUIElement catalystWindow(const QString& subrole, const std::optional<QString>& heading, int groups = 3)
    {
        const AXUIElement window = builder->window(QString(), QStringLiteral("ignored"));
        AXUIElement current = builder->child(window, NSAccessibilityGroupRole);
        builder->attribute(current, NSAccessibilitySubroleAttribute, AXValue::fromString(subrole));
        for (int level = 1; level < groups; ++level) current = builder->child(current, NSAccessibilityGroupRole);
        const AXUIElement h = builder->child(current, AccessibilityNames::headingRole());
        if (heading) builder->attribute(h, NSAccessibilityDescriptionAttribute, AXValue::fromString(*heading));
        return window;
    }
};

TEST_F(CatalystTest, HeadingReplacesAnApplicationNamedTitle)
{
    const QString content = QStringLiteral("iOSContentGroup");
    const struct {
        const char* what;
        QString applicationName;
        std::optional<QString> title;
        QList<std::pair<QString, std::optional<QString>>> windows;  // subrole, heading
        int groups;
        std::optional<QString> expected;
    } cases[] = {
        {"heading three groups deep", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{content, QStringLiteral("Up Next")}}, 3, QStringLiteral("Up Next")},
        {"title unlike the name", QStringLiteral("Podcasts"), QStringLiteral("Settings"),
         {{content, QStringLiteral("Up Next")}}, 3, QStringLiteral("Settings")},
        {"no title at all", QStringLiteral("Podcasts"), std::nullopt, {{content, QStringLiteral("Up Next")}}, 3,
         QStringLiteral("Up Next")},
        {"another subrole", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{QStringLiteral("AXContentGroup"), QStringLiteral("Up Next")}}, 3, QStringLiteral("Podcasts")},
        {"heading not deep enough", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{content, QStringLiteral("Up Next")}}, 2, QStringLiteral("Podcasts")},
        {"empty heading, next window", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{content, QString("")}, {content, QStringLiteral("Library")}}, 3, QStringLiteral("Library")},
        {"no heading left", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{content, QString("")}, {content, std::nullopt}}, 3, QStringLiteral("Podcasts")},
        {"first usable window wins", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{content, QStringLiteral("One")}, {content, QStringLiteral("Two")}}, 3, QStringLiteral("One")},
        // Invisible characters count neither in the name nor in the heading.
        {"invisible characters", QStringLiteral("Pod\u200Ecasts"), QStringLiteral("Podcasts"),
         {{content, QStringLiteral("\u200FUp Next")}}, 3, QStringLiteral("Up Next")},
        {"heading of invisible characters only", QStringLiteral("Podcasts"), QStringLiteral("Podcasts"),
         {{content, QStringLiteral("\u200E")}}, 3, QStringLiteral("Podcasts")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeApplication(c.applicationName);
        QList<AXUIElement> windows;
        for (const auto& [subrole, heading] : c.windows) windows.append(catalystWindow(subrole, heading, c.groups));
        const auto activity = activityFor(pid);
        activity->details()->setWindowTitle(c.title);
        activity->setAccessibilityWindows(windows);
        CatalystInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expected) << describe(activity->details()->windowTitle());
        EXPECT_FALSE(activity->details()->pathComponents());
        EXPECT_FALSE(activity->details()->documentPath());
    }
}

TEST_F(CatalystTest, NothingWithoutWindowsOrWithoutAName)
{
    makeApplication(QString());  // no localized name
    const AXUIElement window = catalystWindow(QStringLiteral("iOSContentGroup"), QStringLiteral("Up Next"));
    auto activity = activityFor(pid);
    activity->details()->setWindowTitle(QStringLiteral("Podcasts"));
    activity->setAccessibilityWindows(QList<AXUIElement>{window});
    CatalystInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Podcasts"));

    activity = activityFor(pid);
    CatalystInfoExtractor::writeDetailsForActivity(*activity);  // windows never read
    EXPECT_EQ(*activity->details(), HVActivityDetails());
}

// ---- Chrome profiles ----

class ChromeProfileTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        loadFixture(QStringLiteral("chrome-profile.json"));
    }
};

TEST_F(ChromeProfileTest, ProfileNameAndPrivateWindows)
{
    const struct {
        const char* what;
        std::optional<QString> title;
        QStringList windows;
        std::optional<QString> expectedTitle;
        bool expectedPrivate;
    } cases[] = {
        {"profile appended", QStringLiteral("Inbox - Google Chrome"), {QStringLiteral("browser")},
         QStringLiteral("Inbox - Google Chrome \u2013 Work"), false},
        {"incognito", QStringLiteral("New Tab (Incognito)"), {QStringLiteral("browser")},
         QStringLiteral("New Tab (Incognito) \u2013 Work"), true},
        {"incognito not at the end", QStringLiteral("New Tab (Incognito) - Chrome"), {QStringLiteral("browser")},
         QStringLiteral("New Tab (Incognito) - Chrome \u2013 Work"), false},
        {"private Brave window", QStringLiteral("Start - Brave (Privat)"), {QStringLiteral("browser")},
         QStringLiteral("Start - Brave (Privat) \u2013 Work"), true},
        {"already ends with the profile", QStringLiteral("Mail \u2013 Work"), {QStringLiteral("browser")},
         QStringLiteral("Mail \u2013 Work"), false},
        {"no title", std::nullopt, {QStringLiteral("browser")}, QStringLiteral("Work"), false},
        {"empty title", QString(""), {QStringLiteral("browser")}, QStringLiteral("Work"), false},
        {"main and focused show the same profile", QStringLiteral("Inbox"),
         {QStringLiteral("browser"), QStringLiteral("second")}, QStringLiteral("Inbox \u2013 Work"), false},
        {"class list that is not an array", QStringLiteral("Inbox"), {QStringLiteral("class-as-text")},
         QStringLiteral("Inbox"), false},
        {"toolbar not deep enough", QStringLiteral("Inbox"), {QStringLiteral("shallow")}, QStringLiteral("Inbox"),
         false},
        {"empty profile name", QStringLiteral("Inbox"), {QStringLiteral("unnamed")}, QStringLiteral("Inbox"), false},
        {"first usable window decides", QStringLiteral("Inbox"),
         {QStringLiteral("unnamed"), QStringLiteral("second")}, QStringLiteral("Inbox \u2013 Work"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto activity = activityFor(321);
        activity->details()->setWindowTitle(c.title);
        activity->setAccessibilityWindows(elementsNamed(*desktop, c.windows));
        ChromeProfileInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expectedTitle) << describe(activity->details()->windowTitle());
        EXPECT_EQ(activity->details()->isPrivateActivity(), c.expectedPrivate);
        EXPECT_FALSE(activity->details()->pathComponents());
    }
}

TEST_F(ChromeProfileTest, PrivateWithoutWindowsAndTheLoopEndsAtANullElement)
{
    auto activity = activityFor(321);
    activity->details()->setWindowTitle(QStringLiteral("Start (anonym)"));
    ChromeProfileInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_TRUE(activity->details()->isPrivateActivity());
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Start (anonym)"));

    activity = activityFor(321);
    activity->details()->setWindowTitle(QStringLiteral("Inbox"));
    activity->setAccessibilityWindows(QList<AXUIElement>{AXUIElement(), named(QStringLiteral("browser"))});
    ChromeProfileInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Inbox"));
}

// ---- Web areas ----

class WebAreaTest : public InfoExtractorTest {
protected:
    static constexpr pid_t pid = 351;

    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        emptyDesktop();
        makeApplication(QStringLiteral("Canva"));
    }

    void makeApplication(const QString& name)
    {
        builder.reset();
        SimulatedApplication application;
        application.pid = pid;
        application.bundleIdentifier = QStringLiteral("com.canva.CanvaDesktop");
        application.name = name;
        desktop->addApplication(application);
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, pid);
    }

    struct Page {
        std::optional<QString> title;
        std::optional<QString> url;
    };

    // A window whose scroll area holds the pages' web areas.
    AXUIElement windowWithPages(const QList<Page>& pages)
    {
        const AXUIElement window = builder->window(QString(), QStringLiteral("Window"));
        const AXUIElement scroll = builder->child(window, NSAccessibilityScrollAreaRole);
        for (const Page& page : pages) {
            const AXUIElement area = builder->child(scroll, kWebArea);
            if (page.title) builder->title(area, *page.title);
            if (page.url) builder->attribute(area, NSAccessibilityURLAttribute, AXValue::fromUrl(QUrl(*page.url)));
        }
        return window;
    }

    std::shared_ptr<HVActivity> activityWith(const std::optional<QList<AXUIElement>>& windows,
                                             const std::optional<QString>& title)
    {
        auto activity = activityFor(pid);
        activity->setAccessibilityWindows(windows);
        activity->details()->setWindowTitle(title);
        return activity;
    }
};

TEST_F(WebAreaTest, AddressAndTitleOfThePage)
{
    const struct {
        const char* what;
        QList<QList<Page>> windows;
        std::optional<QString> title;
        std::optional<QString> expectedPath;
        std::optional<QString> expectedDocumentTitle;
        std::optional<QString> expectedTitle;
    } cases[] = {
        {"first window with an address",
         {{{QStringLiteral("One"), QStringLiteral("https://one.example/")}},
          {{QStringLiteral("Two"), QStringLiteral("https://two.example/")}}},
         QStringLiteral("Window"), QStringLiteral("https://one.example/"), QStringLiteral("One"), QStringLiteral("Window")},
        {"title without an address, then a later page",
         {{{QStringLiteral("One"), std::nullopt}}, {{QStringLiteral("Two"), QStringLiteral("https://two.example/")}}},
         QStringLiteral("Window"), QStringLiteral("https://two.example/"), QStringLiteral("Two"), QStringLiteral("Window")},
        {"title without an address anywhere", {{{QStringLiteral("One"), std::nullopt}}}, QStringLiteral("Window"),
         std::nullopt, QStringLiteral("One"), QStringLiteral("Window")},
        {"no window title yet", {{{QStringLiteral("One"), QStringLiteral("https://one.example/")}}}, std::nullopt,
         QStringLiteral("https://one.example/"), QStringLiteral("One"), QStringLiteral("One")},
        // The first web area with a value decides, even an empty one.
        {"first title empty",
         {{{QString(""), QStringLiteral("https://one.example/")}, {QStringLiteral("Two"), QStringLiteral("https://two.example/")}}},
         QStringLiteral("Window"), QStringLiteral("https://one.example/"), std::nullopt, QStringLiteral("Window")},
        {"first title missing",
         {{{std::nullopt, std::nullopt}, {QStringLiteral("Two"), QStringLiteral("https://two.example/")}}},
         QStringLiteral("Window"), QStringLiteral("https://two.example/"), QStringLiteral("Two"), QStringLiteral("Window")},
        {"no web areas", {{}}, QStringLiteral("Window"), std::nullopt, std::nullopt, QStringLiteral("Window")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeApplication(QStringLiteral("Canva"));
        QList<AXUIElement> windows;
        for (const QList<Page>& pages : c.windows) windows.append(windowWithPages(pages));
        const auto activity = activityWith(windows, c.title);
        WebAreaURLInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->documentPath(), c.expectedPath) << describe(activity->details()->documentPath());
        EXPECT_EQ(activity->details()->documentTitle(), c.expectedDocumentTitle)
            << describe(activity->details()->documentTitle());
        EXPECT_EQ(activity->details()->windowTitle(), c.expectedTitle) << describe(activity->details()->windowTitle());
        EXPECT_FALSE(activity->details()->pathComponents());
    }
}

TEST_F(WebAreaTest, AddressKeepsAnEarlierPathWhenNoPageHasOne)
{
    const AXUIElement window = windowWithPages({{QStringLiteral("One"), std::nullopt}});
    for (const auto& windows : {std::optional<QList<AXUIElement>>{QList<AXUIElement>{window}},
                                std::optional<QList<AXUIElement>>{QList<AXUIElement>()},
                                std::optional<QList<AXUIElement>>{}}) {
        const auto activity = activityWith(windows, QStringLiteral("Window"));
        activity->details()->setDocumentPath(QStringLiteral("/earlier"));
        WebAreaURLInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->documentPath(), QStringLiteral("/earlier"));
    }
}

TEST_F(WebAreaTest, PageTitleWithoutTheApplicationName)
{
    const struct {
        const char* what;
        QString applicationName;  // empty: none
        QList<QList<Page>> windows;
        std::optional<QString> expectedTitle;
    } cases[] = {
        {"suffix removed", QStringLiteral("Canva"), {{{QStringLiteral("Poster \u2022 Canva"), std::nullopt}}},
         QStringLiteral("Poster")},
        {"no suffix", QStringLiteral("Canva"), {{{QStringLiteral("Poster"), std::nullopt}}}, QStringLiteral("Poster")},
        {"another name", QStringLiteral("Canva"), {{{QStringLiteral("Poster \u2022 Other"), std::nullopt}}},
         QStringLiteral("Poster \u2022 Other")},
        {"name with invisible characters", QStringLiteral("Can\u200Eva"),
         {{{QStringLiteral("Poster \u2022 Canva"), std::nullopt}}}, QStringLiteral("Poster")},
        {"no application name", QString(), {{{QStringLiteral("Poster \u2022 Canva"), std::nullopt}}},
         QStringLiteral("Poster \u2022 Canva")},
        {"second window's page", QStringLiteral("Canva"),
         {{{QString(""), std::nullopt}}, {{QStringLiteral("Slides \u2022 Canva"), std::nullopt}}},
         QStringLiteral("Slides")},
        // Nothing found: the sampled title comes back.
        {"no page title", QStringLiteral("Canva"), {{{QString(""), std::nullopt}}, {}}, QStringLiteral("Sampled")},
        {"no windows", QStringLiteral("Canva"), {}, QStringLiteral("Sampled")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeApplication(c.applicationName);
        QList<AXUIElement> windows;
        for (const QList<Page>& pages : c.windows) windows.append(windowWithPages(pages));
        const auto activity = activityWith(windows, QStringLiteral("Sampled"));
        WebAreaTitleInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expectedTitle) << describe(activity->details()->windowTitle());
        EXPECT_FALSE(activity->details()->documentTitle());
        EXPECT_FALSE(activity->details()->documentPath());
    }
}

TEST_F(WebAreaTest, TitleExtractionAsksForTheFullTree)
{
    HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(true);
    ASSERT_TRUE(HelperPreferences::sharedInstance().advancedAccessibilityTrackingEnabled());
    const AXUIElement window = windowWithPages({{QStringLiteral("Poster \u2022 Canva"), std::nullopt}});
    desktop->setAttribute(builder->application(), AccessibilityNames::enhancedUserInterfaceAttribute(),
                          AXValue::fromBoolean(false));
    desktop->setSettable(builder->application(), AccessibilityNames::enhancedUserInterfaceAttribute(), true);
    const auto enhancedWrites = [&] {
        int count = 0;
        for (const DesktopLogEntry& entry : desktop->log(DesktopLogEntry::Kind::setAttributeValue)) {
            if (entry.name == AccessibilityNames::enhancedUserInterfaceAttribute()
                && entry.element == builder->application()) {
                ++count;
            }
        }
        return count;
    };

    WebAreaTitleInfoExtractor::writeDetailsForActivity(*activityWith(std::nullopt, QStringLiteral("Sampled")));
    EXPECT_EQ(enhancedWrites(), 0);  // windows never read: nothing at all
    WebAreaTitleInfoExtractor::writeDetailsForActivity(*activityWith(QList<AXUIElement>{window}, {}));
    EXPECT_EQ(enhancedWrites(), 1);
    // Forced: the application's own preference is written as well.
    EXPECT_EQ(desktop->preferenceDomain(QStringLiteral("com.canva.CanvaDesktop")).value(QStringLiteral("voiceOverOnOffKey")),
              QVariant(true));
}
