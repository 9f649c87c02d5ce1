#include "extraction/tests/InfoExtractorTestSupport.h"

#include "extraction/AXUIElementExtensions.h"
#include "app/ApplicationDumper.h"

#include <QTextStream>

namespace {

using namespace AXUIElementExtensions;

class DumpWindowsTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        loadFixture(QStringLiteral("dumps/windows.json"));
    }

    static QString dump(const QString& bundleIdentifier, const std::optional<QString>& query = std::nullopt)
    {
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(AccessibilityDumper::dumpWindowsForApplicationWithBundleIdentifier(bundleIdentifier, query, out), 0);
        return text;
    }

    static QString line(const QString& text) { return text + QLatin1Char('\n'); }
};

const QString kMainWindowLine = QStringLiteral(
    "role='AXWindow' subrole='AXStandardWindow' document='file:///tmp/report.txt' title='Report' identifier='main-window'");
const QString kSendLine =
    QStringLiteral("role='AXButton' title='Send' help='Sends it' label='send button' selected='true' path='/window/button'");

TEST_F(DumpWindowsTest, AnApplicationThatIsNotRunningGivesOnlyTheNotFoundLine)
{
    EXPECT_EQ(dump(QStringLiteral("com.example.Missing")), QStringLiteral("Application 'com.example.Missing' not found.\n"));
    EXPECT_EQ(dump(QStringLiteral("com.example.Missing"), QStringLiteral("role=AXButton")),
              QStringLiteral("Application 'com.example.Missing' not found.\n"));
}

TEST_F(DumpWindowsTest, FullDumpPrintsTheMainWindowOnceAndEveryOtherWindowWithItsWebAreas)
{
    const QString expected =
        line(QStringLiteral("\n\nMain Window:")) +
        line(kMainWindowLine + QStringLiteral("\n"
                                              "|\t(0) ") +
             kSendLine +
             QStringLiteral("\n"
                            "|\t(1) role='AXTextField' value='Hello' identifier='body'\n"
                            "|\t(1) |\t(0) role='AXStaticText' value='inner'\n"
                            "|\t(1) |\t(0) |\t(0) role='AXGroup'")) +
        line(QStringLiteral("\n\nFocused Window: Same as Main Window")) +
        line(QStringLiteral("\n\nWindow 1:")) +
        line(QStringLiteral("role='AXWindow' title='Palette' identifier='palette'\n"
                            "|\t(0) role='AXGroup' domIdentifier='root' domClassList='a, b'")) +
        line(QStringLiteral("\n\nWindow 2:")) +
        line(QStringLiteral("role='AXWindow' title='Docs'\n"
                            "|\t(0) role='AXScrollArea'\n"
                            "|\t(0) |\t(0) role='AXWebArea' title='Docs page' url='https://example.com/docs'\n"
                            "|\t(0) |\t(0) |\t(0) role='AXLink' title='Send feedback'")) +
        line(QStringLiteral("\n\nWindow 2 web area #0:")) +
        line(QStringLiteral("role='AXWebArea' title='Docs page' url='https://example.com/docs'\n"
                            "|\t(0) role='AXLink' title='Send feedback'"));
    EXPECT_EQ(dump(QStringLiteral("com.example.Editor")), expected);
}

TEST_F(DumpWindowsTest, DistinctMainAndFocusedWindowsAreBothPrintedAndNotRepeated)
{
    const QString expected = line(QStringLiteral("\n\nMain Window:")) +
                             line(QStringLiteral("role='AXWindow' title='One' identifier='one'")) +
                             line(QStringLiteral("\n\nFocused Window:")) +
                             line(QStringLiteral("role='AXWindow' title='Two' identifier='two'")) +
                             line(QStringLiteral("\n\nWindow 2:")) + line(QStringLiteral("role='AXWindow' title='Three'"));
    EXPECT_EQ(dump(QStringLiteral("com.example.Split")), expected);
}

TEST_F(DumpWindowsTest, DepthBoundShowsChildrenOfGrandchildrenAsBarePrefixes)
{
    setHelperPreference(QStringLiteral("AXUIElement_maxRecursionLevel"), 2);
    ExtractionSettings::resetForTesting();
    ASSERT_EQ(maxRecursionLevel(), 2);

    EXPECT_EQ(treeDescription(named(QStringLiteral("main")), 2),
              kMainWindowLine + QStringLiteral("\n|\t(0) ") + kSendLine +
                  QStringLiteral("\n"
                                 "|\t(1) role='AXTextField' value='Hello' identifier='body'\n"
                                 "|\t(1) |\t(0) role='AXStaticText' value='inner'\n"
                                 "|\t(1) |\t(0) |\t(0) "));
    EXPECT_TRUE(dump(QStringLiteral("com.example.Editor")).contains(QStringLiteral("\n|\t(1) |\t(0) |\t(0) \n")));
    EXPECT_EQ(treeDescription(named(QStringLiteral("send")), 0), kSendLine);
    EXPECT_EQ(treeDescription(named(QStringLiteral("send")), -1), QString());
}

TEST_F(DumpWindowsTest, SummariesKeepOnlyPresentValuesInTheirOrder)
{
    struct Case {
        const char* element;
        QString summary;
    };
    const Case cases[] = {
        // A document only counts on windows; AXSelected false gives nothing.
        {"field", QStringLiteral("role='AXTextField' value='Hello' identifier='body'")},
        // An empty title and a number value are left out.
        {"palette", QStringLiteral("role='AXWindow' title='Palette' identifier='palette'")},
        // A URL value is written as its absolute string; no AXPath, no path.
        {"web", QStringLiteral("role='AXWebArea' title='Docs page' url='https://example.com/docs'")},
        {"send", kSendLine},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatAttributeSummary(attributeSummary(named(QString::fromLatin1(c.element)))), c.summary) << c.element;
    }
}

TEST_F(DumpWindowsTest, FullSummaryAddsFurtherStringAttributesUnderTheirFullNames)
{
    const AXUIElement send = named(QStringLiteral("send"));
    desktop->setAttribute(send, QStringLiteral("AXRoleDescription"), AXValue::fromString(QStringLiteral("button")));
    desktop->setAttribute(send, QStringLiteral("AXTitle"), AXValue::fromString(QStringLiteral("Send")));
    desktop->setAttribute(send, QStringLiteral("AXCustomNumber"), AXValue::fromNumber(4));
    desktop->setAttribute(send, QStringLiteral("AXEmpty"), AXValue::fromString(QString()));
    const AttributeSummary full = fullAttributeSummary(send);
    // "label" is the summary's name for AXDescription, so AXDescription is a
    // further attribute; AXTitle is not (its short form is present).
    EXPECT_EQ(formatAttributeSummary(full),
              kSendLine + QStringLiteral(" AXDescription='send button' AXRoleDescription='button'"));
}

TEST_F(DumpWindowsTest, KeyValueQueryMatchesForAnyCapitalisationAndPrintsThePath)
{
    const QString expected =
        line(QStringLiteral("Using search query: 'ROLE=axbutton'")) +
        line(QStringLiteral("\n\nMain Window - Found 1 matches:")) + line(QStringLiteral("\nMatch #1:")) +
        line(QStringLiteral("(0) ") + kMainWindowLine) +
        line(QStringLiteral("|\t(0) ") + kSendLine + QStringLiteral(" AXDescription='send button' <--- matched element")) +
        line(kSendLine) + line(QStringLiteral("\n\nFocused Window: Same as Main Window"));
    EXPECT_EQ(dump(QStringLiteral("com.example.Editor"), QStringLiteral("ROLE=axbutton")), expected);
}

TEST_F(DumpWindowsTest, SearchCoversWebAreasAndIndentsTheMatchTree)
{
    const QString text = dump(QStringLiteral("com.example.Editor"), QStringLiteral("docs page"));
    const QString expected =
        line(QStringLiteral("Using search query: 'docs page'")) +
        line(QStringLiteral("\n\nFocused Window: Same as Main Window")) +
        line(QStringLiteral("\n\nWindow 2 - Found 1 matches:")) + line(QStringLiteral("\nMatch #1:")) +
        line(QStringLiteral("(0) role='AXWindow' title='Docs'")) + line(QStringLiteral("|\t(0) role='AXScrollArea'")) +
        line(QStringLiteral("|\t|\t(0) role='AXWebArea' title='Docs page' url='https://example.com/docs' <--- matched element")) +
        line(QStringLiteral("role='AXWebArea' title='Docs page' url='https://example.com/docs'")) +
        line(QStringLiteral("|\t|\t|\t(0) role='AXLink' title='Send feedback'")) +
        line(QStringLiteral("\n\nWindow 2 web area #0 - Found 1 matches:")) + line(QStringLiteral("\nMatch #1:")) +
        line(QStringLiteral("(0) role='AXWebArea' title='Docs page' url='https://example.com/docs' <--- matched element")) +
        line(QStringLiteral("role='AXWebArea' title='Docs page' url='https://example.com/docs'")) +
        line(QStringLiteral("|\t(0) role='AXLink' title='Send feedback'"));
    EXPECT_EQ(text, expected);
}

TEST_F(DumpWindowsTest, SearchCountsEveryMatchAndStopsAtTheDepthBound)
{
    // The window, both its children, the static text and the group.
    QString text = dump(QStringLiteral("com.example.Editor"), QStringLiteral("'AX"));
    EXPECT_TRUE(text.contains(QStringLiteral("Main Window - Found 5 matches:"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nMatch #5:\n")));

    setHelperPreference(QStringLiteral("AXUIElement_maxRecursionLevel"), 1);
    ExtractionSettings::resetForTesting();
    text = dump(QStringLiteral("com.example.Editor"), QStringLiteral("'AX"));
    // The window and its two children; the static text two levels down is
    // not examined.
    EXPECT_TRUE(text.contains(QStringLiteral("Main Window - Found 3 matches:"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("AXStaticText' value='inner' <---")));

    // An empty query matches nothing.
    EXPECT_EQ(dump(QStringLiteral("com.example.Split"), QString()),
              QStringLiteral("Using search query: ''\n"));
}

TEST_F(DumpWindowsTest, LoopingTreesStayBounded)
{
    // A child that refers back to its window: the description stops at the
    // depth bound instead of looping.
    const AXUIElement window = named(QStringLiteral("palette"));
    desktop->setAttribute(window, QStringLiteral("AXChildren"), AXValue::fromElements({window, window}));
    const QString text = treeDescription(window, 3);
    // 1 + 2 + 4 + 8 described lines and 16 bare prefixes below the bound.
    EXPECT_EQ(text.count(QLatin1Char('\n')) + 1, 1 + 2 + 4 + 8 + 16);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n|\t(1) |\t(1) |\t(1) role='AXWindow' title='Palette' identifier='palette'\n"
                                             "|\t(1) |\t(1) |\t(1) |\t(0) \n"
                                             "|\t(1) |\t(1) |\t(1) |\t(1) ")));
}

}  // namespace
