#include "InfoExtractorTestSupport.h"

#include "extraction/BrowserMediaExtractorSettings.h"
#include "extraction/FirefoxInfoExtractor.h"
#include "extraction/SafariInfoExtractor.h"
#include "foundation/ProcessInfo.h"

#include <QByteArray>

namespace {

QString fixturePath(const QString& name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/browsers-media/") + name;
}

// The preferred-language environment of one test, restored afterwards.
class LanguageEnvironment {
public:
    LanguageEnvironment()
    {
        for (const char* name : names) saved.append(qgetenv(name));
    }
    ~LanguageEnvironment()
    {
        for (int i = 0; i < int(std::size(names)); ++i) {
            if (saved.at(i).isNull()) qunsetenv(names[i]);
            else qputenv(names[i], saved.at(i));
        }
        ProcessInfo::resetForTesting();
    }
    void set(const QByteArray& languages)
    {
        qputenv("LANGUAGE", languages);
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) qunsetenv(name);
        ProcessInfo::resetForTesting();
    }

private:
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    QList<QByteArray> saved;
};

}  // namespace

class BrowsersMediaBrowserTest : public InfoExtractorTest {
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

    // Safari's strings come from the fixture folder, in these languages.
    void useLanguages(const QByteArray& languages, const QString& folder = fixturePath(QStringLiteral("safari-strings")))
    {
        environment.set(languages);
        setDefault(BrowserMediaExtractorSettings::safariLocalizedStringsFolderKey(), folder);
        BrowserMediaExtractorSettings::resetForTesting();
    }

    std::shared_ptr<HVActivity> activityWith(pid_t pid, const std::optional<QString>& title, const QStringList& windows)
    {
        auto activity = activityFor(pid);
        activity->details()->setWindowTitle(title);
        QList<AXUIElement> elements;
        for (const QString& id : windows) elements.append(named(id));
        activity->setAccessibilityWindows(elements);
        return activity;
    }

    LanguageEnvironment environment;
};

// ---- Safari: the private-window texts ----

TEST_F(BrowsersMediaBrowserTest, SafariLabelsComeFromThePreferredLanguagesStringsFiles)
{
    const struct {
        const char* what;
        QByteArray languages;
        QStringList labels;
    } cases[] = {
        // German first; the empty German text and the number are left out.
        {"German and English", "de_DE:en_GB", {"in einem privaten fenster", "in a private window", "privates surfen",
                                              "private \"browsing\""}},
        {"English only", "en", {"in a private window", "private \"browsing\""}},
        {"equal codes count once", "en_US:en-GB:en", {"in a private window", "private \"browsing\""}},
        {"a language without a file", "fr_FR", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useLanguages(c.languages);
        const auto safari = BrowserMediaExtractorSettings::safari();
        EXPECT_EQ(safari->privateWindowLabels, c.labels);
        QStringList markers = c.labels;
        markers.append(QStringLiteral("priv"));
        EXPECT_EQ(safari->privateAddressFieldMarkers, markers);
    }
}

TEST(BrowsersMediaSettings, LanguageCodesArePlainAndCountOnce)
{
    const struct {
        QStringList languages;
        QStringList codes;
    } cases[] = {
        {{"de-DE", "en_GB", "en", "pt-BR"}, {"de", "en", "pt"}},
        {{"zh-Hans-CN", "sr_RS"}, {"zh", "sr"}},
        {{"en_US-x"}, {"en"}},
        // A code that could name another folder is never read.
        {{"../fr", "a/b", "", "-en", "fr"}, {"fr"}},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserMediaExtractorSettings::languageCodes(c.languages), c.codes);
}

TEST_F(BrowsersMediaBrowserTest, SafariLabelsAreReadOncePerProcess)
{
    useLanguages("en");
    EXPECT_EQ(BrowserMediaExtractorSettings::safari()->privateWindowLabels.size(), 2);
    // A changed language or folder counts from the next start on.
    environment.set("de");
    setDefault(BrowserMediaExtractorSettings::safariLocalizedStringsFolderKey(), QStringLiteral("/nonexistent"));
    EXPECT_EQ(BrowserMediaExtractorSettings::safari()->privateWindowLabels,
              (QStringList{"in a private window", "private \"browsing\""}));
    BrowserMediaExtractorSettings::resetForTesting();
    EXPECT_TRUE(BrowserMediaExtractorSettings::safari()->privateWindowLabels.isEmpty());
}

TEST_F(BrowsersMediaBrowserTest, SafariMarksPrivateWindowsByTitleAndAddressField)
{
    loadFixture(QStringLiteral("browsers-media/safari.json"));
    const QString missing = fixturePath(QStringLiteral("no-such-folder"));
    const struct {
        const char* what;
        QByteArray languages;
        QString folder;
        QString title;
        QString window;
        bool expectedPrivate;
    } cases[] = {
        {"German label in any case", "de", {}, QStringLiteral("Apple \u2013 IN EINEM PRIVATEN FENSTER"),
         QStringLiteral("plain"), true},
        {"German label, English user", "en", {}, QStringLiteral("Apple \u2013 in einem privaten Fenster"),
         QStringLiteral("plain"), false},
        {"English label", "fr:en", {}, QStringLiteral("Apple (Private \"Browsing\")"), QStringLiteral("plain"), true},
        // The empty German text is no label: an ordinary title stays ordinary.
        {"ordinary title", "de", {}, QStringLiteral("Apple"), QStringLiteral("plain"), false},
        // "priv" is for the address field only.
        {"priv in the title only", "de", {}, QStringLiteral("Privacy policy"), QStringLiteral("plain"), false},
        {"priv in the field's role description", "de", missing, QStringLiteral("Apple"),
         QStringLiteral("marked-field"), true},
        {"priv in the field's title", "de", missing, QStringLiteral("Apple"), QStringLiteral("marked-title"), true},
        {"no strings at all, ordinary field", "de", missing, QStringLiteral("in einem privaten Fenster"),
         QStringLiteral("plain"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useLanguages(c.languages, c.folder.isEmpty() ? fixturePath(QStringLiteral("safari-strings")) : c.folder);
        const auto activity = activityWith(401, c.title, {c.window});
        SafariInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->isPrivateActivity(), c.expectedPrivate);
    }
}

// ---- Safari: the profile name ----

TEST_F(BrowsersMediaBrowserTest, SafariMovesTheProfileNameNamedInTheHistoryMenuToTheEnd)
{
    loadFixture(QStringLiteral("browsers-media/safari.json"));
    useLanguages("en");
    const QString dash = QStringLiteral(" \u2014 ");
    const struct {
        const char* what;
        pid_t pid;
        QString title;
        QString expected;
    } cases[] = {
        {"two parts", 401, "Work" + dash + "Apple", "Apple" + dash + "Work"},
        {"three parts keep their order", 401, "Work" + dash + "Apple" + dash + "Store",
         "Apple" + dash + "Store" + dash + "Work"},
        {"no separator", 401, QStringLiteral("Work - Apple"), QStringLiteral("Work - Apple")},
        {"first part not in the history item", 401, "Home" + dash + "Apple", "Home" + dash + "Apple"},
        {"empty first part", 401, dash + "Apple", dash + "Apple"},
        {"history menu's first item is another", 402, "Work" + dash + "Apple", "Work" + dash + "Apple"},
        {"no history menu", 403, "Work" + dash + "Apple", "Work" + dash + "Apple"},
        {"history item without the profile", 404, "Work" + dash + "Apple", "Work" + dash + "Apple"},
        {"history item without a title", 405, "Work" + dash + "Apple", "Work" + dash + "Apple"},
        {"empty history menu", 406, "Work" + dash + "Apple", "Work" + dash + "Apple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString window = c.pid == 401 ? QStringLiteral("no-toolbar") : QStringLiteral("w%1").arg(c.pid);
        const auto activity = activityWith(c.pid, c.title, {window});
        SafariInfoExtractor::writeDetailsForActivity(*activity);
        EXPECT_EQ(activity->details()->windowTitle(), c.expected) << describe(activity->details()->windowTitle());
        EXPECT_FALSE(activity->details()->documentPath());
    }

    // Without windows there is no menu bar to ask.
    const auto activity = activityFor(401);
    activity->details()->setWindowTitle("Work" + dash + "Apple");
    SafariInfoExtractor::writeDetailsForActivity(*activity);
    EXPECT_EQ(activity->details()->windowTitle(), "Work" + dash + "Apple");
}

// ---- Safari: the address ----

TEST_F(BrowsersMediaBrowserTest, SafariReadsTheAddressFromTheToolbarsAddressField)
{
    loadFixture(QStringLiteral("browsers-media/safari.json"));
    useLanguages("en");
    const struct {
        const char* what;
        QStringList windows;
        std::optional<QString> before;
        std::optional<QString> expected;
    } cases[] = {
        {"text field", {"plain"}, std::nullopt, QStringLiteral("https://apple.com/")},
        {"field in a later group", {"second-group"}, std::nullopt, QStringLiteral("https://second.example/")},
        {"search field before a text field", {"search-first"}, std::nullopt, QStringLiteral("https://search.example/")},
        {"only a static text: its parent is the field", {"static-only"}, std::nullopt,
         QStringLiteral("https://static.example/")},
        {"the shown address comes first", {"shown-address"}, std::nullopt, QStringLiteral("https://shown.example/")},
        {"a bare host falls back to the value", {"bare-host"}, std::nullopt,
         QStringLiteral("https://bare.example/full")},
        {"no address anywhere", {"no-address"}, QStringLiteral("file:///kept"), QStringLiteral("file:///kept")},
        {"no toolbar", {"no-toolbar"}, std::nullopt, std::nullopt},
        {"full screen: the content group's toolbar", {"fullscreen"}, std::nullopt,
         QStringLiteral("https://fullscreen.example/")},
        {"full screen without a group", {"fullscreen-no-group"}, std::nullopt, QStringLiteral("https://window.example/")},
        {"full screen that is no Boolean", {"fullscreen-number"}, std::nullopt,
         QStringLiteral("https://window.example/")},
        {"the later window's address remains", {"plain", "no-toolbar", "second-group", "no-address"}, std::nullopt,
         QStringLiteral("https://second.example/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto activity = activityWith(401, QStringLiteral("Apple"), c.windows);
        activity->details()->setDocumentPath(c.before);
        SafariInfoExtractor::writeDetailsForActivity(*activity);
        HVActivityDetails expected;
        expected.setWindowTitle(QStringLiteral("Apple"));
        expected.setDocumentPath(c.expected);
        EXPECT_EQ(*activity->details(), expected) << describe(activity->details()->documentPath());
        EXPECT_FALSE(activity->details()->pathComponents());
    }
    // Nothing is written to the application.
    EXPECT_TRUE(desktop->log().isEmpty());
}

// ---- Firefox ----

class BrowsersMediaFirefoxTest : public BrowsersMediaBrowserTest {
protected:
    void SetUp() override
    {
        BrowsersMediaBrowserTest::SetUp();
        loadFixture(QStringLiteral("browsers-media/firefox.json"));
    }

    std::shared_ptr<HVActivity> run(const std::optional<QString>& title)
    {
        const auto activity = activityWith(501, title, {QStringLiteral("browser")});
        FirefoxInfoExtractor::writeDetailsForActivity(*activity);
        return activity;
    }
};

TEST_F(BrowsersMediaFirefoxTest, PrivateBrowsingEndingsAndThePageStillRead)
{
    const struct {
        const char* what;
        std::optional<QString> title;
        bool expectedPrivate;
    } cases[] = {
        {"parenthesised", QStringLiteral("Mozilla \u2014 Mozilla Firefox (Private Browsing)"), true},
        {"plain", QStringLiteral("Mozilla \u2014 Mozilla Firefox Private Browsing"), true},
        {"German", QStringLiteral("Mozilla \u2014 Mozilla Firefox Privater Modus"), true},
        {"other letter case", QStringLiteral("Mozilla \u2014 Mozilla Firefox (Private browsing)"), false},
        {"not at the end", QStringLiteral("Private Browsing \u2014 Mozilla Firefox"), false},
        {"another language without a setting", QStringLiteral("Mozilla \u2014 Navigation priv\u00E9e"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto activity = run(c.title);
        HVActivityDetails expected;
        expected.setWindowTitle(c.title);
        expected.setIsPrivateActivity(c.expectedPrivate);
        expected.setDocumentTitle(QStringLiteral("Mozilla"));
        expected.setDocumentPath(QStringLiteral("https://www.mozilla.org/"));
        EXPECT_EQ(*activity->details(), expected);
    }

    // Without a title the page still gives one.
    const auto activity = run(std::nullopt);
    EXPECT_FALSE(activity->details()->isPrivateActivity());
    EXPECT_EQ(activity->details()->windowTitle(), QStringLiteral("Mozilla"));
    EXPECT_EQ(activity->details()->documentPath(), QStringLiteral("https://www.mozilla.org/"));
}

TEST_F(BrowsersMediaFirefoxTest, TheExtraEndingIsReadOnceAndAnEmptyOneNeverMatches)
{
    const QString key = BrowserMediaExtractorSettings::firefoxExtraPrivateBrowsingSuffixKey();
    const QString french = QStringLiteral("Mozilla \u2014 Navigation priv\u00E9e");

    setHelperPreference(key, QStringLiteral("Navigation priv\u00E9e"));
    EXPECT_TRUE(run(french)->details()->isPrivateActivity());
    // Changed while the helper runs: still the ending read first.
    setHelperPreference(key, QStringLiteral("Privat"));
    EXPECT_TRUE(run(french)->details()->isPrivateActivity());
    EXPECT_FALSE(run(QStringLiteral("Mozilla Privat"))->details()->isPrivateActivity());

    BrowserMediaExtractorSettings::resetForTesting();
    EXPECT_TRUE(run(QStringLiteral("Mozilla Privat"))->details()->isPrivateActivity());

    setHelperPreference(key, QString(""));
    BrowserMediaExtractorSettings::resetForTesting();
    EXPECT_FALSE(run(QStringLiteral("Mozilla"))->details()->isPrivateActivity());
    EXPECT_FALSE(BrowserMediaExtractorSettings::firefoxExtraPrivateBrowsingSuffix());
}

TEST_F(BrowsersMediaFirefoxTest, RequestsAdvancedAccessibilityWithForce)
{
    HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(true);
    ExtractionSettings::resetForTesting();
    run(QStringLiteral("Mozilla (Private Browsing)"));
    const auto preferences = desktop->log(DesktopLogEntry::Kind::writePreference);
    ASSERT_EQ(preferences.size(), 1);
    EXPECT_EQ(preferences.first().target, QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(preferences.first().name, QStringLiteral("voiceOverOnOffKey"));
    const auto writes = desktop->log(DesktopLogEntry::Kind::setAttributeValue);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first().name, QStringLiteral("AXEnhancedUserInterface"));

    // With the setting off nothing is written.
    HelperPreferences::sharedInstance().setAdvancedAccessibilityTrackingEnabled(false);
    desktop->clearLog();
    run(QStringLiteral("Mozilla"));
    EXPECT_TRUE(desktop->log().isEmpty());
}

// ---- Registration ----

TEST_F(BrowsersMediaBrowserTest, ASampleOfEachBrowserRunsItsExtractor)
{
    useLanguages("en");
    loadFixture(QStringLiteral("browsers-media/firefox.json"));
    auto activity = sampleOf(501);
    ASSERT_TRUE(activity);
    HVInfoExtractor::callInfoExtractorForActivity(*activity);
    EXPECT_EQ(activity->details()->documentPath(), QStringLiteral("https://www.mozilla.org/"));
    EXPECT_EQ(activity->details()->documentTitle(), QStringLiteral("Mozilla"));

    HVInfoExtractor::resetForTesting();
    loadFixture(QStringLiteral("browsers-media/safari.json"));
    activity = sampleOf(401);
    ASSERT_TRUE(activity);
    HVInfoExtractor::callInfoExtractorForActivity(*activity);
    // The first window of the application is the sampled one.
    EXPECT_EQ(activity->details()->documentPath(), QStringLiteral("https://apple.com/"));
    EXPECT_FALSE(activity->details()->isPrivateActivity());
}

TEST_F(BrowsersMediaBrowserTest, RegistryUsesTheseExtractorsForTheirBundleIdentifiers)
{
    const struct {
        QString bundleIdentifier;
        QString className;
    } cases[] = {
        {"com.apple.Safari", "SafariInfoExtractor"},
        {"com.apple.SafariTechnologyPreview", "SafariInfoExtractor"},
        {"org.mozilla.firefox", "FirefoxInfoExtractor"},
        {"org.mozilla.firefoxdeveloperedition", "FirefoxInfoExtractor"},
        {"org.mozilla.nightly", "FirefoxInfoExtractor"},
        {"org.mozilla.librewolf", "FirefoxInfoExtractor"},
        {"app.zen-browser.zen", "FirefoxInfoExtractor"},
        {"com.readdle.SparkDesktop", "SparkInfoExtractor"},
        {"com.readdle.SparkDesktop.appstore", "SparkInfoExtractor"},
        {"com.github.GitHubClient", "GitHubDesktopInfoExtractor"},
        {"com.amazon.Amazon-Chime", "AmazonChimeInfoExtractor"},
        {"org.whispersystems.signal-desktop", "SignalInfoExtractor"},
        {"com.adobe.PremierePro.10", "AdobeProjectPathInfoExtractor"},
        {"com.adobe.PremierePro.29", "AdobeProjectPathInfoExtractor"},
        {"com.adobe.AfterEffects", "AdobeProjectPathInfoExtractor"},
        {"com.apple.FinalCut", "FinalCutInfoExtractor"},
        {"com.apple.FinalCutTrial", "FinalCutInfoExtractor"},
        {"com.apple.FinalCutPro", "FinalCutInfoExtractor"},
        {"com.apple.FinalCutPro10", "FinalCutInfoExtractor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.bundleIdentifier));
        const auto found = HVInfoExtractor::infoExtractorForBundleIdentifier(c.bundleIdentifier);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.className);
    }
    EXPECT_EQ(*HVInfoExtractor::infoExtractorForBundleIdentifier(QStringLiteral("com.apple.Safari")),
              HVInfoExtractorClass::of<SafariInfoExtractor>());
    EXPECT_EQ(*HVInfoExtractor::infoExtractorForBundleIdentifier(QStringLiteral("org.mozilla.firefox")),
              HVInfoExtractorClass::of<FirefoxInfoExtractor>());
    for (const char* unknown : {"com.adobe.PremierePro.9", "com.adobe.PremierePro.30", "org.mozilla.thunderbird"})
        EXPECT_FALSE(HVInfoExtractor::infoExtractorForBundleIdentifier(QString::fromLatin1(unknown))) << unknown;
}

TEST_F(BrowsersMediaBrowserTest, ExtraBundleIdentifierSettingsRegisterInTableOrder)
{
    const struct {
        const char* what;
        QString key;
        QString value;
        QString bundleIdentifier;
        std::optional<QString> expected;
    } cases[] = {
        {"a further Safari", InfoExtractorSettings::extraBundleIdentifierSafariKey(), "com.example.browser",
         "com.example.browser", "SafariInfoExtractor"},
        {"a further Firefox", InfoExtractorSettings::extraBundleIdentifierFirefoxKey(), "net.waterfox.waterfox",
         "net.waterfox.waterfox", "FirefoxInfoExtractor"},
        // Later rows of the table replace earlier ones.
        {"Safari's setting takes a Firefox identifier", InfoExtractorSettings::extraBundleIdentifierSafariKey(),
         "org.mozilla.firefox", "org.mozilla.firefox", "SafariInfoExtractor"},
        {"Safari's own row replaces Firefox's setting", InfoExtractorSettings::extraBundleIdentifierFirefoxKey(),
         "com.apple.Safari", "com.apple.Safari", "SafariInfoExtractor"},
        {"Safari's setting replaces Final Cut", InfoExtractorSettings::extraBundleIdentifierSafariKey(),
         "com.apple.FinalCut", "com.apple.FinalCut", "SafariInfoExtractor"},
        {"Spark's row replaces Firefox's setting", InfoExtractorSettings::extraBundleIdentifierFirefoxKey(),
         "com.readdle.SparkDesktop", "com.readdle.SparkDesktop", "SparkInfoExtractor"},
        {"the web-area setting replaces Safari", InfoExtractorSettings::extraBundleIdentifierWebAreaURLKey(),
         "com.apple.Safari", "com.apple.Safari", "WebAreaURLInfoExtractor"},
        {"an empty setting registers nothing", InfoExtractorSettings::extraBundleIdentifierSafariKey(), "", "",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearPreferences();
        resetProcessState();
        setDefault(c.key, c.value);
        const auto found = HVInfoExtractor::infoExtractorForBundleIdentifier(c.bundleIdentifier);
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.expected);
    }
}
