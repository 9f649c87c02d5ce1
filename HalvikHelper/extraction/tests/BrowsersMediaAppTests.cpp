#include "InfoExtractorTestSupport.h"

#include "HalvikLegacy/PreferenceKeys.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/AdobeProjectPathInfoExtractor.h"
#include "extraction/AmazonChimeInfoExtractor.h"
#include "extraction/BrowserMediaExtractorSettings.h"
#include "extraction/FinalCutInfoExtractor.h"
#include "extraction/GitHubDesktopInfoExtractor.h"
#include "extraction/SignalInfoExtractor.h"
#include "extraction/SparkInfoExtractor.h"

#include <functional>

namespace {

std::string describe(const std::optional<QStringList>& value)
{
    return value ? ('[' + value->join(QStringLiteral(", ")).toStdString() + ']') : std::string("(absent)");
}

}  // namespace

class BrowsersMediaAppTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        BrowserMediaExtractorSettings::resetForTesting();
    }
    void TearDown() override
    {
        BrowserMediaExtractorSettings::resetForTesting();
        InfoExtractorTest::TearDown();
    }

    // The activity of `pid` with the named windows (nullopt: never read),
    // after the extractor ran.
    std::shared_ptr<HVActivity> run(void (*extractor)(HVActivity&), pid_t pid,
                                    const std::optional<QStringList>& windows,
                                    const std::optional<QStringList>& before = std::nullopt)
    {
        auto activity = activityFor(pid);
        activity->details()->setWindowTitle(QStringLiteral("Window"));
        activity->details()->setPathComponents(before);
        if (windows) {
            QList<AXUIElement> elements;
            for (const QString& id : *windows) elements.append(named(id));
            activity->setAccessibilityWindows(elements);
        }
        extractor(*activity);
        return activity;
    }

    // Only the path components may have changed.
    static void expectPathComponents(const HVActivity& activity, const std::optional<QStringList>& expected)
    {
        HVActivityDetails wanted;
        wanted.setWindowTitle(QStringLiteral("Window"));
        wanted.setPathComponents(expected);
        EXPECT_EQ(*activity.details(), wanted) << describe(activity.details()->pathComponents());
    }
};

// ---- Spark ----

TEST_F(BrowsersMediaAppTest, SparkCollectsHeaderAndBodyTextsOfTheFirstWindow)
{
    loadFixture(QStringLiteral("browsers-media/spark.json"));
    const struct {
        const char* what;
        std::optional<QStringList> windows;
        std::optional<QStringList> before;
        std::optional<QStringList> expected;
    } cases[] = {
        {"header, then the body's third and second part", QStringList{"spark-full"}, std::nullopt,
         QStringList{"Quarterly report", "Anna Lindqvist", "Draft attached"}},
        {"a header beside another text does not count", QStringList{"spark-two-headers"}, std::nullopt,
         QStringList{"Anna Lindqvist", "Draft attached"}},
        {"layout without texts writes an empty list", QStringList{"spark-empty"}, QStringList{"Earlier"},
         QStringList{}},
        {"an empty header text", QStringList{"spark-empty-header"}, std::nullopt, QStringList{"Anna Lindqvist"}},
        {"a body part that is itself a static text", QStringList{"spark-static-body"}, std::nullopt,
         QStringList{"Quarterly report", "Anna Lindqvist"}},
        {"no body section", QStringList{"spark-no-section"}, std::nullopt, QStringList{"Quarterly report"}},
        {"message path broken: nothing written", QStringList{"spark-broken"}, QStringList{"Earlier"},
         QStringList{"Earlier"}},
        {"only the first window counts", QStringList{"spark-no-webarea", "spark-full"}, std::nullopt, std::nullopt},
        {"no windows", QStringList{}, std::nullopt, std::nullopt},
        {"windows never read", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPathComponents(*run(&SparkInfoExtractor::writeDetailsForActivity, 601, c.windows, c.before),
                             c.expected);
    }
}

// ---- GitHub Desktop ----

TEST_F(BrowsersMediaAppTest, GitHubDesktopTakesTheFirstToolbarButtonsTextOfTheLastWindowThatHasOne)
{
    loadFixture(QStringLiteral("browsers-media/github-desktop.json"));
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QStringList> before;
        std::optional<QStringList> expected;
    } cases[] = {
        {"the first toolbar button", {"gh-main"}, std::nullopt, QStringList{"halvik"}},
        {"the second window's text remains", {"gh-main", "gh-second"}, std::nullopt, QStringList{"website"}},
        {"a later window without a text keeps the earlier", {"gh-second", "gh-no-contents"}, std::nullopt,
         QStringList{"website"}},
        {"first button without a text: no later button", {"gh-first-button-empty"}, QStringList{"Earlier"},
         QStringList{"Earlier"}},
        {"a class list that is no list of strings", {"gh-classes-not-strings"}, std::nullopt,
         QStringList{"halvik"}},
        {"no contents element", {"gh-no-contents"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPathComponents(*run(&GitHubDesktopInfoExtractor::writeDetailsForActivity, 602, c.windows, c.before),
                             c.expected);
    }
}

// ---- Amazon Chime ----

TEST_F(BrowsersMediaAppTest, AmazonChimeTakesTheFirstNonEmptyStaticText)
{
    loadFixture(QStringLiteral("browsers-media/amazon-chime.json"));
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QStringList> expected;
    } cases[] = {
        {"empty and non-string values are skipped", {"chime-empty-first"}, QStringList{"Weekly sync"}},
        {"all empty: the next window", {"chime-all-empty", "chime-other"}, QStringList{"Design review"}},
        {"the first result stops", {"chime-other", "chime-empty-first"}, QStringList{"Design review"}},
        {"no split group", {"chime-no-split"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPathComponents(*run(&AmazonChimeInfoExtractor::writeDetailsForActivity, 603, c.windows), c.expected);
    }
}

// ---- Signal ----

TEST_F(BrowsersMediaAppTest, SignalTakesTheConversationHeaderWithoutInvisibleCharacters)
{
    loadFixture(QStringLiteral("browsers-media/signal.json"));
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QStringList> expected;
    } cases[] = {
        {"header text cleaned", {"signal-main"}, QStringList{"Anna Lindqvist"}},
        {"only invisible characters: the next window", {"signal-invisible", "signal-other"}, QStringList{"Book club"}},
        {"the first result stops", {"signal-other", "signal-main"}, QStringList{"Book club"}},
        {"no navigation tabs", {"signal-no-tabs"}, std::nullopt},
        {"the web area is the app container", {"signal-on-web-area"}, QStringList{"Close friends"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPathComponents(*run(&SignalInfoExtractor::writeDetailsForActivity, 604, c.windows), c.expected);
    }
}

TEST_F(BrowsersMediaAppTest, SignalFindsTheAppContainerOnlyWithinTheRecursionLevel)
{
    // signal-main's container is two levels below its web area.
    const struct {
        int level;
        bool found;
    } cases[] = {{20, true}, {2, true}, {1, false}, {0, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        clearPreferences();
        resetProcessState();
        setHelperPreference(PreferenceKeys::axMaxRecursionLevel, qint64(c.level));
        loadFixture(QStringLiteral("browsers-media/signal.json"));
        expectPathComponents(*run(&SignalInfoExtractor::writeDetailsForActivity, 604, QStringList{"signal-main"}),
                             c.found ? std::optional<QStringList>(QStringList{"Anna Lindqvist"}) : std::nullopt);
    }
    // On the web area itself, level 0 still finds it; a negative level does not.
    for (const auto& [level, found] : {std::pair{0, true}, std::pair{-1, false}}) {
        clearPreferences();
        resetProcessState();
        setHelperPreference(PreferenceKeys::axMaxRecursionLevel, qint64(level));
        loadFixture(QStringLiteral("browsers-media/signal.json"));
        const auto activity =
            run(&SignalInfoExtractor::writeDetailsForActivity, 604, QStringList{"signal-on-web-area"});
        EXPECT_EQ(bool(activity->details()->pathComponents()), found) << level;
    }
}

// ---- Advanced accessibility ----

TEST_F(BrowsersMediaAppTest, AdvancedAccessibilityIsRequestedWithForceBySparkGitHubAndAdobeOnly)
{
    const struct {
        const char* fixture;
        pid_t pid;
        QString window;
        void (*extractor)(HVActivity&);
        bool requests;
    } cases[] = {
        {"spark.json", 601, "spark-no-webarea", &SparkInfoExtractor::writeDetailsForActivity, true},
        {"github-desktop.json", 602, "gh-main", &GitHubDesktopInfoExtractor::writeDetailsForActivity, true},
        {"amazon-chime.json", 603, "chime-other", &AmazonChimeInfoExtractor::writeDetailsForActivity, false},
        {"signal.json", 604, "signal-main", &SignalInfoExtractor::writeDetailsForActivity, false},
        {"final-cut.json", 701, "fc-main", &FinalCutInfoExtractor::writeDetailsForActivity, false},
        {"spark.json", 601, "spark-full", &AdobeProjectPathInfoExtractor::writeDetailsForActivity, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        clearPreferences();
        resetProcessState();
        HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(true);
        loadFixture(QStringLiteral("browsers-media/") + c.fixture);
        // With the application's interface already enhanced and its domain
        // closed to us, only a forced request writes (the attribute again;
        // the refused preference write leaves no trace).
        const QString bundle = *activityFor(c.pid)->applicationBundleIdentifier();
        desktop->setPreferenceDomainUnopenable(bundle, true);
        desktop->setAttribute(desktop->element(QStringLiteral("app:%1").arg(c.pid)),
                              AccessibilityNames::enhancedUserInterfaceAttribute(), AXValue::fromBoolean(true));
        desktop->clearLog();
        run(c.extractor, c.pid, QStringList{c.window});
        if (c.requests) {
            const auto writes = desktop->log(DesktopLogEntry::Kind::setAttributeValue);
            ASSERT_EQ(writes.size(), 1);
            EXPECT_EQ(writes.first().name, AccessibilityNames::enhancedUserInterfaceAttribute());
        } else {
            EXPECT_TRUE(desktop->log().isEmpty()) << qPrintable(desktop->log().first().description());
        }
    }
}

// ---- Adobe ----

TEST(BrowsersMediaAdobe, ProjectPathAndTitle)
{
    const struct {
        const char* what;
        QString title;
        std::optional<QString> path;
        std::optional<QString> rest;
    } cases[] = {
        {"Premiere, only the path and the marker",
         QStringLiteral("Adobe Premiere Pro 2024 - /Users/anna/Film/Trailer.prproj *"),
         QStringLiteral("/Users/anna/Film/Trailer.prproj"), std::nullopt},
        {"After Effects with further text",
         QStringLiteral("Adobe After Effects 2023 - /Users/anna/Intro.aep - Composition 1"),
         QStringLiteral("/Users/anna/Intro.aep"), QStringLiteral("Composition 1")},
        {"two project paths: from the first slash to the last ending",
         QStringLiteral("/a/One.prproj and /b/Two.aep"), QStringLiteral("/a/One.prproj and /b/Two.aep"),
         std::nullopt},
        {"an ending without a slash", QStringLiteral("Adobe After Effects 2023 - Intro.aep"), std::nullopt,
         std::nullopt},
        {"a version that is no number", QStringLiteral("Adobe Premiere Pro Beta - /p/Film.prproj"),
         QStringLiteral("/p/Film.prproj"), QStringLiteral("Adobe Premiere Pro Beta")},
        {"the path inside the text", QStringLiteral("Edit /p/Film.prproj now"), QStringLiteral("/p/Film.prproj"),
         QStringLiteral("Edit  now")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [path, rest] = AdobeProjectPathInfoExtractor::projectPathAndTitle(c.title);
        EXPECT_EQ(path, c.path) << describe(path);
        EXPECT_EQ(rest, c.rest) << describe(rest);
    }
    BrowserMediaExtractorSettings::resetForTesting();
}

TEST_F(BrowsersMediaAppTest, AdobeMovesTheProjectPathIntoTheDocumentPath)
{
    emptyDesktop();
    builder = std::make_unique<SimulatedTreeBuilder>(*desktop, 801);
    const QString premiere = QStringLiteral("Adobe Premiere Pro 2024 - /Users/anna/Film/Trailer.prproj *");
    const struct {
        const char* what;
        std::optional<QString> title;
        std::optional<QString> documentPath;
        std::optional<QString> expectedTitle;
        std::optional<QString> expectedPath;
    } cases[] = {
        {"nothing but the path: the title goes", premiere, std::nullopt, std::nullopt,
         QStringLiteral("/Users/anna/Film/Trailer.prproj")},
        {"further text stays the title",
         QStringLiteral("Adobe After Effects 2023 - /Users/anna/Intro.aep - Composition 1"), std::nullopt,
         QStringLiteral("Composition 1"), QStringLiteral("/Users/anna/Intro.aep")},
        {"a reported document is left alone", premiere, QStringLiteral("/Users/anna/Other.prproj"), premiere,
         QStringLiteral("/Users/anna/Other.prproj")},
        // The records never hold an empty document path: "" is no document.
        {"an empty reported document counts as none", premiere, QString(""), std::nullopt,
         QStringLiteral("/Users/anna/Film/Trailer.prproj")},
        {"no title", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no project in the title", QStringLiteral("Adobe Premiere Pro 2024"), std::nullopt,
         QStringLiteral("Adobe Premiere Pro 2024"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto activity = activityFor(801);
        activity->details()->setWindowTitle(c.title);
        activity->details()->setDocumentPath(c.documentPath);
        AdobeProjectPathInfoExtractor::writeDetailsForActivity(*activity);
        HVActivityDetails expected;
        expected.setWindowTitle(c.expectedTitle);
        expected.setDocumentPath(c.expectedPath);
        EXPECT_EQ(*activity->details(), expected) << qPrintable(activity->details()->description());
    }
}

// ---- Final Cut ----

class BrowsersMediaFinalCutTest : public BrowsersMediaAppTest {
protected:
    void SetUp() override
    {
        BrowsersMediaAppTest::SetUp();
        loadFixture(QStringLiteral("browsers-media/final-cut.json"));
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, 701);
    }

    std::shared_ptr<HVActivity> run(const QStringList& windows,
                                    const std::optional<QStringList>& before = std::nullopt)
    {
        return BrowsersMediaAppTest::run(&FinalCutInfoExtractor::writeDetailsForActivity, 701, windows, before);
    }

    // `count` rows in the deep outline, each disclosed by the next one;
    // row i shows "Row i". The first row is selected.
    void discloseChain(int count)
    {
        const AXUIElement outline = named(QStringLiteral("deep-outline"));
        QList<AXUIElement> rows;
        for (int i = 0; i < count; ++i) {
            const AXUIElement row = builder->child(outline, NSAccessibilityRowRole);
            builder->value(builder->child(row, NSAccessibilityStaticTextRole), QStringLiteral("Row %1").arg(i));
            if (!rows.isEmpty()) builder->attribute(rows.last(), NSAccessibilityDisclosedByRowAttribute,
                                                    AXValue::fromElement(row));
            rows.append(row);
        }
        builder->attribute(outline, NSAccessibilitySelectedRowsAttribute, AXValue::fromElements({rows.first()}));
    }
};

TEST_F(BrowsersMediaFinalCutTest, NamesOfTheSelectedRowsAndTheirDisclosingRows)
{
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QStringList> before;
        std::optional<QStringList> expected;
    } cases[] = {
        {"library and event, then the project's chain", {"fc-main"}, std::nullopt,
         QStringList{"Library 2026", "Interviews", "Rough cuts", "Cut 3"}},
        {"panes at equal height: the first", {"fc-equal"}, std::nullopt, QStringList{"First pane"}},
        {"nothing selected: the next window", {"fc-none-selected", "fc-equal"}, std::nullopt,
         QStringList{"First pane"}},
        {"nothing selected anywhere", {"fc-none-selected", "fc-empty"}, std::nullopt, std::nullopt},
        {"only the second outline", {"fc-second-only"}, std::nullopt, QStringList{"Project only"}},
        {"text field, static text, cell and group", {"fc-texts"}, std::nullopt,
         QStringList{"Static", "From group"}},
        {"the first selected row, not a cell", {"fc-mixed"}, std::nullopt, QStringList{"Selected row"}},
        {"loops end the chain and the row text", {"fc-loops"}, std::nullopt, QStringList{"Loop B", "Loop A"}},
        {"earlier components stay", {"fc-main"}, QStringList{"Earlier"}, QStringList{"Earlier"}},
        {"empty earlier components are replaced", {"fc-main"}, QStringList{},
         QStringList{"Library 2026", "Interviews", "Rough cuts", "Cut 3"}},
        {"no windows", {}, QStringList{}, QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPathComponents(*run(c.windows, c.before), c.expected);
    }
}

TEST_F(BrowsersMediaFinalCutTest, DisclosureChainsAreBounded)
{
    const int bound = BrowserMediaExtractorSettings::maximumElementWalk;
    discloseChain(bound + 50);
    const auto components = run({QStringLiteral("fc-deep")})->details()->pathComponents();
    ASSERT_TRUE(components);
    // The selected row and the rows nearest to it.
    ASSERT_EQ(components->size(), bound);
    EXPECT_EQ(components->first(), QStringLiteral("Row %1").arg(bound - 1));
    EXPECT_EQ(components->last(), QStringLiteral("Row 0"));
}

TEST_F(BrowsersMediaFinalCutTest, RowTextsFollowNestedGroupsOnlySoDeep)
{
    const int bound = BrowserMediaExtractorSettings::maximumElementWalk;
    for (const auto& [depth, found] : {std::pair{1, true}, std::pair{bound - 1, true}, std::pair{bound, false}}) {
        SCOPED_TRACE(depth);
        const AXUIElement outline = named(QStringLiteral("deep-outline"));
        const AXUIElement row = builder->child(outline, NSAccessibilityRowRole);
        const AXUIElement deepest = builder->chain(row, depth, NSAccessibilityGroupRole);
        builder->value(builder->child(deepest, NSAccessibilityStaticTextRole), QStringLiteral("Deep"));
        builder->attribute(outline, NSAccessibilitySelectedRowsAttribute, AXValue::fromElements({row}));
        expectPathComponents(*run({QStringLiteral("fc-deep")}),
                             found ? std::optional<QStringList>(QStringList{"Deep"}) : std::nullopt);
    }
}
