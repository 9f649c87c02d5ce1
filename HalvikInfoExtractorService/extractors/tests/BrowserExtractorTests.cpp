#include "ExtractorTestSupport.h"

#include "extractors/HVChromeInfoExtractor.h"
#include "extractors/HVLegacySafariInfoExtractor.h"
#include "extractors/HVOrionInfoExtractor.h"

namespace {

class BrowserExtractorTest : public ExtractorTest {
protected:
    BrowserExtractorTest() : ExtractorTest("browsers.json") {}
};

const QString kEnDash = QStringLiteral("\u2013");

// ---- Chromium family ----

// The title clean-up before any event: browsers whose windows cannot be
// read, so only the first steps run (and exactly one event is sent).
struct TitleCase {
    const char* name;
    pid_t pid;
    QString title;
    std::optional<QString> cleaned;
    bool isPrivate;
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }


class ChromeTitleTest : public BrowserExtractorTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(ChromeTitleTest, CleansTheTitleBeforeAskingTheBrowser)
{
    const TitleCase& c = GetParam();
    auto a = activity(c.pid, {c.title, std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), c.cleaned);
    EXPECT_EQ(a->details()->isPrivateActivity(), c.isPrivate);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::notDetermined);
    EXPECT_EQ(a->details()->documentPath(), std::nullopt);
    EXPECT_EQ(sent(c.pid), QStringList{QStringLiteral("get cwin[1]")});
}

const pid_t kChromeWithoutWindows = 108;
const pid_t kBraveWithoutWindows = 109;

INSTANTIATE_TEST_SUITE_P(
    Titles, ChromeTitleTest,
    ::testing::Values(
        TitleCase{"ChromeBetaName", kChromeWithoutWindows, QStringLiteral("Page - Google Chrome Beta"), QStringLiteral("Page"), false},
        TitleCase{"ChromeNameWithProfile", kChromeWithoutWindows, QStringLiteral("Page - Google Chrome - Work"),
                  QStringLiteral("Page - Work"), false},
        TitleCase{"ChromiumName", kChromeWithoutWindows, QStringLiteral("Page - Chromium Dev"), QStringLiteral("Page"), false},
        TitleCase{"AudioSuffix", kChromeWithoutWindows, QStringLiteral("Song - Audio playing - Google Chrome"),
                  QStringLiteral("Song"), false},
        TitleCase{"RecordingSuffix", kChromeWithoutWindows, QStringLiteral("Call - Camera or microphone recording"),
                  QStringLiteral("Call"), false},
        TitleCase{"MemoryNoticeInMegabytes", kChromeWithoutWindows, QStringLiteral("Docs - High memory usage - 812 MB"),
                  QStringLiteral("Docs"), false},
        TitleCase{"MemoryNoticeWithEnDashes", kChromeWithoutWindows,
                  QStringLiteral("Docs \u2013 High memory usage \u2013 1.5 GB - Google Chrome"), QStringLiteral("Docs"), false},
        TitleCase{"IncognitoKeepsItsEnding", kChromeWithoutWindows, QStringLiteral("Page (Incognito)"),
                  QStringLiteral("Page (Incognito)"), true},
        TitleCase{"GermanIncognito", kChromeWithoutWindows, QStringLiteral("Seite (anonym)"), QStringLiteral("Seite (anonym)"), true},
        TitleCase{"BravePrivateOnlyForBrave", kChromeWithoutWindows, QStringLiteral("Page - Brave (Private)"),
                  QStringLiteral("Page - Brave (Private)"), false},
        TitleCase{"NothingButTheBrowserName", kChromeWithoutWindows, QStringLiteral(" - Google Chrome"), std::nullopt, false},
        TitleCase{"BraveEnDashAudioSuffix", kBraveWithoutWindows, QStringLiteral("Song \u2013 Audio playing - Brave"),
                  QStringLiteral("Song"), false},
        TitleCase{"BraveHyphenSuffixStays", kBraveWithoutWindows, QStringLiteral("Song - Audio playing - Brave"),
                  QStringLiteral("Song - Audio playing"), false},
        TitleCase{"BravePrivate", kBraveWithoutWindows, QStringLiteral("Page - Brave (Private)"), QStringLiteral("Page (Private)"),
                  true}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST_F(BrowserExtractorTest, ChromeRebuildsTheTitleFromTheActiveTabAndTakesItsAddress)
{
    auto a = activity(101, {QStringLiteral("Report - Google Chrome - Work"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);

    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Report ") + kEnDash + QStringLiteral(" Work"));
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/report"));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_FALSE(a->details()->isPrivateActivity());
    EXPECT_EQ(sent(101), (QStringList{QStringLiteral("get cwin[1]"), QStringLiteral("get cwin#1.mode"),
                                      QStringLiteral("get cwin#1.acTa.pnam"), QStringLiteral("get cwin#1.acTa.URL ")}));
}

TEST_F(BrowserExtractorTest, ChromeWithoutTitleTakesTheTabName)
{
    auto a = activity(101, {QStringLiteral("Item-0"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Report"));
}

TEST_F(BrowserExtractorTest, ChromeSkipSettingKeepsTheCleanedTitle)
{
    setDefault(ServiceExtractorSettings::chromeShouldSkipTitleSanitizationKey(), true);
    auto a = activity(101, {QStringLiteral("Report - Google Chrome - Work"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);

    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Report - Work"));
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/report"));
    EXPECT_EQ(sent(101), (QStringList{QStringLiteral("get cwin[1]"), QStringLiteral("get cwin#1.mode"),
                                      QStringLiteral("get cwin#1.acTa.URL ")}));
}

TEST_F(BrowserExtractorTest, ChromeDropsTheSoundIconFromTheTabName)
{
    auto a = activity(110, {QStringLiteral("Radio"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Radio"));
    // An address that is not text is no address.
    EXPECT_EQ(a->details()->documentPath(), std::nullopt);
}

TEST_F(BrowserExtractorTest, BraveNeverRebuildsTheTitleAndSeesItsPrivateWindow)
{
    auto a = activity(102, {QStringLiteral("Page - Brave"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);

    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Page"));
    EXPECT_TRUE(a->details()->isPrivateActivity());  // the window's mode
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/brave"));
    EXPECT_EQ(sent(102), (QStringList{QStringLiteral("get cwin[1]"), QStringLiteral("get cwin#1.mode"),
                                      QStringLiteral("get cwin#1.acTa.URL ")}));
}

TEST_F(BrowserExtractorTest, DevToolsPageTakesTheAddressFromTheTitle)
{
    auto a = activity(106, {QStringLiteral("DevTools - https://example.com/page?q=1"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/page?q=1"));
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("DevTools - https://example.com/page?q=1"));
}

TEST_F(BrowserExtractorTest, ExtensionPageWithTitleHasNoAddress)
{
    auto a = activity(107, {QStringLiteral("My Extension"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), std::nullopt);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);

    // Without a title the extension's address is taken.
    auto untitled = activity(107);
    HVChromeInfoExtractor::writeDetailsForActivity(*untitled);
    EXPECT_EQ(untitled->details()->documentPath(), QStringLiteral("chrome-extension://abcdef/popup.html"));
}

TEST_F(BrowserExtractorTest, ArcAsksItsOwnWindowsAndAddsTheSpace)
{
    auto a = activity(103, {QStringLiteral("Board"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*a);

    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Board ") + kEnDash + QStringLiteral(" Work"));
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/board"));
    EXPECT_EQ(sent(103),
              (QStringList{QStringLiteral("get WiND[1]"), QStringLiteral("get WiND#1.mode"), QStringLiteral("get WiND#1.acTa.pnam"),
                           QStringLiteral("get WiND#1.acTa.URL "), QStringLiteral("get WiND#1.acSp.pnam")}));
}

TEST_F(BrowserExtractorTest, ArcTitleEndingInTheSpaceOrPrivateStays)
{
    setDefault(ServiceExtractorSettings::chromeShouldSkipTitleSanitizationKey(), true);
    auto ending = activity(103, {QStringLiteral("Board ") + kEnDash + QStringLiteral(" Work"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*ending);
    EXPECT_EQ(ending->details()->windowTitle(), QStringLiteral("Board ") + kEnDash + QStringLiteral(" Work"));

    scripting->clearLog();
    auto privateWindow = activity(103, {QStringLiteral("Board (Incognito)"), std::nullopt});
    HVChromeInfoExtractor::writeDetailsForActivity(*privateWindow);
    EXPECT_EQ(privateWindow->details()->windowTitle(), QStringLiteral("Board (Incognito)"));
    EXPECT_FALSE(sent(103).contains(QStringLiteral("get WiND#1.acSp.pnam")));
}

TEST_F(BrowserExtractorTest, ChromeThatQuitIsNotAskedButTheTitleIsCleaned)
{
    auto a = activity(104, {QStringLiteral("Page - Google Chrome"), std::nullopt});
    dispatch(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Page"));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::notDetermined);
    EXPECT_TRUE(sent(104).isEmpty());
    EXPECT_EQ(permissionChecks(), 0);
}

TEST_F(BrowserExtractorTest, ChromeRefusedGetsNoConsentCheck)
{
    auto a = activity(105, {QStringLiteral("Page - Google Chrome Beta"), std::nullopt});
    dispatch(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Page"));
    EXPECT_EQ(a->details()->documentPath(), std::nullopt);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::notDetermined);
    EXPECT_EQ(sent(105), QStringList{QStringLiteral("get cwin[1]")});
    EXPECT_EQ(scripting->events(105).first().status, errAEEventNotPermitted);
    EXPECT_EQ(permissionChecks(), 0);
}

// ---- Safari ----

TEST_F(BrowserExtractorTest, SafariFillsTheMissingAddressAndTitle)
{
    auto a = activity(111);
    HVLegacySafariInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/report"));
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Report"));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(111), (QStringList{QStringLiteral("get docu[1]"), QStringLiteral("get docu#1.pnam"),
                                      QStringLiteral("get docu#1.pURL")}));
}

TEST_F(BrowserExtractorTest, SafariKeepsWhatTheHelperFound)
{
    auto a = activity(111, {QStringLiteral("Report"), QStringLiteral("https://example.com/other")});
    HVLegacySafariInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/other"));
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Report"));
    EXPECT_EQ(sent(111), (QStringList{QStringLiteral("get docu[1]"), QStringLiteral("get docu#1.pnam")}));
}

TEST_F(BrowserExtractorTest, SafariTakesTheLastDocumentWhenOnlyItMatchesTheTitle)
{
    auto a = activity(112, {QStringLiteral("Report"), std::nullopt});
    HVLegacySafariInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://example.com/report"));
    EXPECT_EQ(sent(112), (QStringList{QStringLiteral("get docu[1]"), QStringLiteral("get docu#1.pnam"),
                                      QStringLiteral("get docu[last]"), QStringLiteral("get docu#2.pnam"),
                                      QStringLiteral("get docu#2.pURL")}));

    // When neither matches, the first document stays.
    scripting->clearLog();
    auto unmatched = activity(112, {QStringLiteral("Calendar"), std::nullopt});
    HVLegacySafariInfoExtractor::writeDetailsForActivity(*unmatched);
    EXPECT_EQ(unmatched->details()->documentPath(), QStringLiteral("https://mail.example.com/"));
}

TEST_F(BrowserExtractorTest, SafariRefusedRecordsTheRefusal)
{
    auto a = activity(113, {QStringLiteral("Report"), std::nullopt});
    dispatch(*a);
    EXPECT_EQ(a->details()->documentPath(), std::nullopt);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Report"));
    EXPECT_EQ(sent(113), QStringList{QStringLiteral("get docu[1]")});
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::denied);
    EXPECT_EQ(permissionChecks(), 1);
}

TEST_F(BrowserExtractorTest, SafariThatQuitIsNotAsked)
{
    auto a = activity(114);
    HVLegacySafariInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_TRUE(sent(114).isEmpty());
    EXPECT_EQ(*a->details(), HVActivityDetails());
}

// ---- Orion ----

TEST_F(BrowserExtractorTest, OrionTakesTheCurrentTab)
{
    auto a = activity(121, {QStringLiteral("Item-0"), std::nullopt});
    HVOrionInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("https://kagi.com/"));
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Kagi Search"));
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::granted);
    EXPECT_EQ(sent(121), (QStringList{QStringLiteral("get cwin[1]"), QStringLiteral("get cwin#1.cTab.pURL"),
                                      QStringLiteral("get cwin#1.cTab.pnam")}));

    // A usable title stays, and the name is not asked for.
    scripting->clearLog();
    auto titled = activity(121, {QStringLiteral("Search results"), std::nullopt});
    HVOrionInfoExtractor::writeDetailsForActivity(*titled);
    EXPECT_EQ(titled->details()->windowTitle(), QStringLiteral("Search results"));
    EXPECT_EQ(sent(121), (QStringList{QStringLiteral("get cwin[1]"), QStringLiteral("get cwin#1.cTab.pURL")}));
}

TEST_F(BrowserExtractorTest, OrionRefusedRecordsTheRefusal)
{
    auto a = activity(122);
    dispatch(*a);
    EXPECT_EQ(a->details()->documentPath(), std::nullopt);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::denied);
    EXPECT_EQ(sent(122), QStringList{QStringLiteral("get cwin[1]")});
}

}  // namespace
