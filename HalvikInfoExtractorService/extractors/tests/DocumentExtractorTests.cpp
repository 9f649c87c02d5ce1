#include "ExtractorTestSupport.h"

#include "extractors/HVBBEditInfoExtractor.h"
#include "extractors/HVCodaInfoExtractor.h"
#include "extractors/HVDevonThinkInfoExtractor.h"
#include "extractors/HVFinderInfoExtractor.h"
#include "extractors/HVHalvikCustomInfoExtractor.h"
#include "extractors/HVMarsEditInfoExtractor.h"
#include "extractors/HVNotePlanInfoExtractor.h"
#include "extractors/HVOfficeInfoExtractor.h"
#include "extractors/HVWindowTitleInfoExtractor.h"
#include "foundation/Profile.h"

#include <QDir>
#include <QUrl>

namespace {

class DocumentExtractorTest : public ExtractorTest {
protected:
    DocumentExtractorTest() : ExtractorTest("documents.json") {}
};

// ---- The get-paths event ----

struct GetPathsCase {
    const char* name;
    pid_t pid;
    QString event;
    std::optional<QStringList> components;
    std::optional<QString> documentPath;
    AutomationConsentState consent;
};
void PrintTo(const GetPathsCase& c, std::ostream* os) { *os << c.name; }


class GetPathsTest : public DocumentExtractorTest, public ::testing::WithParamInterface<GetPathsCase> {};

TEST_P(GetPathsTest, WritesTheReplyByItsKind)
{
    const GetPathsCase& c = GetParam();
    auto a = activity(c.pid, {std::nullopt, QStringLiteral("/helper/path")});
    if (!c.documentPath) a->details()->setDocumentPath(std::nullopt);
    HVHalvikCustomInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(sent(c.pid), QStringList{c.event});
    EXPECT_EQ(a->details()->pathComponents(), c.components);
    EXPECT_EQ(a->details()->automationConsentState(), c.consent);
    if (c.documentPath) EXPECT_EQ(a->details()->documentPath(), c.documentPath);
    else EXPECT_EQ(a->details()->documentPath(), std::nullopt);
}

const QString kHlvk = QStringLiteral("'Hlvk'/'Gpat'");
const auto kGranted = AutomationConsentState::granted;
const auto kNotDetermined = AutomationConsentState::notDetermined;

INSTANTIATE_TEST_SUITE_P(
    Replies, GetPathsTest,
    ::testing::Values(
        GetPathsCase{"UlyssesHasItsOwnEventClass", 301, QStringLiteral("'Ulys'/'Gpat'"),
                     QStringList{QStringLiteral("Library"), QStringLiteral("Draft")}, std::nullopt, kGranted},
        GetPathsCase{"BearAnswersAPath", 302, kHlvk, std::nullopt, QStringLiteral("/Users/ann/Notes/Plan.md"), kGranted},
        GetPathsCase{"ListLeavesTheDocumentPath", 303, kHlvk, QStringList{QStringLiteral("Project"), QStringLiteral("Chapter 2")},
                     QStringLiteral("/helper/path"), kGranted},
        GetPathsCase{"EmptyTextWritesOnlyConsent", 304, kHlvk, std::nullopt, std::nullopt, kGranted},
        GetPathsCase{"EmptyListWritesOnlyConsent", 305, kHlvk, std::nullopt, std::nullopt, kGranted},
        GetPathsCase{"OnlyTextComponentsAreKept", 306, kHlvk, QStringList{QStringLiteral("Project"), QStringLiteral("Notes")},
                     std::nullopt, kGranted},
        GetPathsCase{"ErrorReplyWritesNothing", 307, kHlvk, std::nullopt, std::nullopt, kNotDetermined},
        GetPathsCase{"NumberWritesOnlyConsent", 308, kHlvk, std::nullopt, std::nullopt, kGranted}),
    [](const ::testing::TestParamInfo<GetPathsCase>& info) { return std::string(info.param.name); });

// An application whose Info.plist declares the opt-in key gets the get-paths
// extractor through the registry.
TEST_F(DocumentExtractorTest, OptedInApplicationGetsTheGetPathsExtractor)
{
    auto a = activity(309);
    dispatch(*a);
    EXPECT_EQ(a->details()->pathComponents(), (QStringList{QStringLiteral("Board"), QStringLiteral("Card 7")}));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_FALSE(a->details()->noInfoExtractorFound());
    EXPECT_EQ(sent(309), QStringList{kHlvk});
    EXPECT_EQ(HVAppleScriptInfoExtractorRegistry::infoExtractorForBundleIdentifier(QStringLiteral("com.example.Board")),
              HVAppleScriptInfoExtractorClass::of<HVHalvikCustomInfoExtractor>());

    // A key that is not the boolean true does not opt in: nothing is sent.
    auto undecided = activity(310);
    dispatch(*undecided);
    EXPECT_TRUE(undecided->details()->noInfoExtractorFound());
    EXPECT_TRUE(sent(310).isEmpty());
}

// ---- Office ----

TEST_F(DocumentExtractorTest, OfficeAsksEachApplicationForItsActiveDocument)
{
    struct Case {
        pid_t pid;
        QString event;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {311, QStringLiteral("get 1003.1500"), QStringLiteral("/Users/ann/Report.docx")},
        {312, QStringLiteral("get 1172.1773"), QStringLiteral("/Users/ann/Budget.xlsx")},
        {313, QStringLiteral("get AAPr.fNam"), std::nullopt},  // an empty name is no answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        auto a = activity(c.pid);
        HVOfficeInfoExtractor::writeDetailsForActivity(*a);
        EXPECT_EQ(sent(c.pid), QStringList{c.event});
        EXPECT_EQ(a->details()->documentPath(), c.path);
        EXPECT_EQ(a->details()->automationConsentState(), c.path ? kGranted : kNotDetermined);
    }
}

TEST_F(DocumentExtractorTest, OfficeLeavesADocumentTheHelperFound)
{
    for (const QString& path : {QStringLiteral("file:///Users/ann/Other.docx"), QStringLiteral("/Users/ann/Other.docx")}) {
        auto a = activity(311, {std::nullopt, path});
        HVOfficeInfoExtractor::writeDetailsForActivity(*a);
        EXPECT_EQ(a->details()->documentPath(), path);
    }
    EXPECT_TRUE(sent(311).isEmpty());

    // Anything else (a web address) is replaced.
    auto web = activity(311, {std::nullopt, QStringLiteral("https://example.com/doc")});
    HVOfficeInfoExtractor::writeDetailsForActivity(*web);
    EXPECT_EQ(web->details()->documentPath(), QStringLiteral("/Users/ann/Report.docx"));
}

// ---- BBEdit, Coda ----

TEST_F(DocumentExtractorTest, BBEditAsksOnlyWithoutADocument)
{
    auto a = activity(321);
    HVBBEditInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("file:///Users/ann/notes.txt"));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(321), QStringList{QStringLiteral("get cwin[1].ADoc.pURL")});

    scripting->clearLog();
    auto found = activity(321, {std::nullopt, QStringLiteral("/Users/ann/other.txt")});
    HVBBEditInfoExtractor::writeDetailsForActivity(*found);
    EXPECT_EQ(found->details()->documentPath(), QStringLiteral("/Users/ann/other.txt"));
    EXPECT_TRUE(sent(321).isEmpty());
}

TEST_F(DocumentExtractorTest, CodaTakesTheCurrentEditorsFile)
{
    auto a = activity(322);
    HVCodaInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("/Sites/index.html"));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(322), QStringList{QStringLiteral("get docu[1].doce.PTpa")});
}

// ---- Finder ----

TEST_F(DocumentExtractorTest, FinderWithTheDesktopFocusedAnswersTheDesktop)
{
    const QString desktopFolder = Profile::desktopDirectory();
    ASSERT_TRUE(QDir().mkpath(desktopFolder));
    auto a = activity(331, {QStringLiteral("Projects"), std::nullopt});
    HVFinderInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QUrl::fromLocalFile(desktopFolder).toString() + QLatin1Char('/'));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(331), (QStringList{QStringLiteral("get brow[1].fvtg.pURL"), QStringLiteral("get pins")}));
}

TEST_F(DocumentExtractorTest, FinderAnswersTheFrontWindowsFolder)
{
    auto a = activity(332, {QStringLiteral("Projects"), std::nullopt});
    HVFinderInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("file:///Users/ann/Projects/"));
}

TEST_F(DocumentExtractorTest, FinderWindowShowingTheDesktopKeepsItsOwnAddress)
{
    ASSERT_TRUE(QDir().mkpath(Profile::desktopDirectory()));
    auto a = activity(333, {QStringLiteral("Desktop"), std::nullopt});
    HVFinderInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->documentPath(), QStringLiteral("file:///Users/ann/Desktop"));
}

TEST_F(DocumentExtractorTest, FinderNeverAsksAboutAirDropOrUntitledWindows)
{
    for (const std::optional<QString>& title : {std::optional<QString>(QStringLiteral("AirDrop")), std::optional<QString>()}) {
        auto a = activity(331, {title, std::nullopt});
        HVFinderInfoExtractor::writeDetailsForActivity(*a);
        EXPECT_EQ(a->details()->documentPath(), std::nullopt);
    }
    EXPECT_TRUE(sent(331).isEmpty());
}

// ---- DEVONthink ----

TEST_F(DocumentExtractorTest, DevonThinkDatabaseFoldersAndRecord)
{
    auto a = activity(341);
    HVDevonThinkInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(), (QStringList{QStringLiteral("Research"), QStringLiteral("Papers"),
                                                           QStringLiteral("2024"), QStringLiteral("Paper.pdf")}));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(341), (QStringList{QStringLiteral("get DTcu.pnam"), QStringLiteral("get DTdr.DTlo"),
                                      QStringLiteral("get DTdr.pnam")}));
}

TEST_F(DocumentExtractorTest, DevonThinkRefusedIsRecordedByTheRegistry)
{
    auto a = activity(342);
    dispatch(*a);
    EXPECT_EQ(a->details()->pathComponents(), std::nullopt);
    EXPECT_EQ(a->details()->automationConsentState(), AutomationConsentState::denied);
    EXPECT_EQ(sent(342).size(), 3);
    for (const ScriptingLogEntry& entry : scripting->events(342)) EXPECT_EQ(entry.status, errAEEventNotPermitted);
}

// ---- MarsEdit, NotePlan, Slack ----

TEST_F(DocumentExtractorTest, MarsEditBlogAndPost)
{
    auto a = activity(351);
    HVMarsEditInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(), (QStringList{QStringLiteral("My Blog"), QStringLiteral("Hello world")}));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(351), (QStringList{QStringLiteral("get SeWb.pnam"), QStringLiteral("get SePo.Titl")}));
}

TEST_F(DocumentExtractorTest, MarsEditWithNothingSelectedWritesAnEmptyList)
{
    auto a = activity(352);
    HVMarsEditInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->pathComponents(), QStringList());
    EXPECT_EQ(a->details()->automationConsentState(), kNotDetermined);
}

TEST_F(DocumentExtractorTest, NotePlanSelectedNoteTitle)
{
    auto a = activity(361, {QStringLiteral("NotePlan"), std::nullopt});
    HVNotePlanInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("Today"));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(361), QStringList{QStringLiteral("'Note'/'Titl'")});
}

TEST_F(DocumentExtractorTest, NotePlanThatQuitIsNotAsked)
{
    auto a = activity(362, {QStringLiteral("NotePlan"), std::nullopt});
    dispatch(*a);
    EXPECT_TRUE(sent(362).isEmpty());
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("NotePlan"));
}

TEST_F(DocumentExtractorTest, SlackWindowNameOnlyWithoutATitle)
{
    auto a = activity(371);
    HVWindowTitleInfoExtractor::writeDetailsForActivity(*a);
    EXPECT_EQ(a->details()->windowTitle(), QStringLiteral("general (Channel) - Team"));
    EXPECT_EQ(a->details()->automationConsentState(), kGranted);
    EXPECT_EQ(sent(371), QStringList{QStringLiteral("get cwin[1].pnam")});

    scripting->clearLog();
    auto titled = activity(371, {QStringLiteral("random"), std::nullopt});
    HVWindowTitleInfoExtractor::writeDetailsForActivity(*titled);
    EXPECT_EQ(titled->details()->windowTitle(), QStringLiteral("random"));
    EXPECT_TRUE(sent(371).isEmpty());
}

}  // namespace
