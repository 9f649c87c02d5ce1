#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/EmptyState.h"
#include "HalvikUI/SupportRequests.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"

#include "simulator/Desktop.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

QFont font(double size, QFont::Weight weight)
{
    QFont f;
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

}  // namespace

TEST(EmptyStateTest, HeadingMessageAndLinkInOneCentredText)
{
    const QFont title = font(22, QFont::DemiBold), message = font(14, QFont::Normal), link = font(14, QFont::Medium);
    const QUrl target(QStringLiteral("https://example.org/guide"));
    const AttributedString text = emptyStateAttributedString(QStringLiteral("Heading"), QStringLiteral("\nWhy."),
                                                             Qt::gray, title, message, QStringLiteral("Go"), target, link);
    EXPECT_EQ(text.string(), QStringLiteral("Heading\n\nWhy.Go"));
    EXPECT_EQ(text.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    ASSERT_EQ(text.runs().size(), 4u);
    EXPECT_EQ(text.runs()[0].font, title);
    EXPECT_EQ(text.runs()[2].font, message);
    EXPECT_EQ(text.runs()[2].color, QColor(Qt::gray));
    EXPECT_EQ(text.runs()[3].font, link);
    EXPECT_EQ(text.runs()[3].link, target);
    EXPECT_EQ(text.links(), std::vector<QUrl>{target});

    // A link needs both its text and its target; without a font it takes the message's.
    EXPECT_TRUE(emptyStateAttributedString(QStringLiteral("H"), QStringLiteral("M"), Qt::gray, title, message,
                                           QStringLiteral("Go"), std::nullopt).links().empty());
    EXPECT_TRUE(emptyStateAttributedString(QStringLiteral("H"), QStringLiteral("M"), Qt::gray, title, message,
                                           QString(), target).links().empty());
    const AttributedString plainFont = emptyStateAttributedString(QStringLiteral("H"), QStringLiteral("M"), Qt::gray,
                                                                  title, message, QStringLiteral("Go"), target);
    EXPECT_EQ(plainFont.runs().back().font, message);
    EXPECT_NE(Appearance::fonts::noDataLink(), QFont());
}

// Each case: the Markdown, then its runs as "text|style|link" (style: p
// plain, i italic, b bold, l link colour).
TEST(MarkdownAttributedTest, InlineMarkupBecomesRunsAndEverythingElseStaysText)
{
    const QFont font(QStringLiteral("Sans"), 12);
    const QColor color(10, 10, 10);
    const QColor link(0, 0, 200);
    struct Case {
        QString markdown;
        QStringList runs;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("plain text"), {QStringLiteral("plain text|p|")}},
        {QStringLiteral("Changes *will* be shared."),
         {QStringLiteral("Changes |p|"), QStringLiteral("will|i|"), QStringLiteral(" be shared.|p|")}},
        {QStringLiteral("**all** and _some_"),
         {QStringLiteral("all|b|"), QStringLiteral(" and |p|"), QStringLiteral("some|i|")}},
        {QStringLiteral("Read [the guide](https://example.org/help?x=1) now"),
         {QStringLiteral("Read |p|"), QStringLiteral("the guide|l|https://example.org/help?x=1"), QStringLiteral(" now|p|")}},
        // No scheme: the words without a link.
        {QStringLiteral("[here](not a url)"), {QStringLiteral("here|p|")}},
        // Unclosed markers and escapes stay as they are written.
        {QStringLiteral("5 * 3 = 15 and [open"), {QStringLiteral("5 * 3 = 15 and [open|p|")}},
        {QStringLiteral("a \\*b\\* c"), {QStringLiteral("a *b* c|p|")}},
        {QStringLiteral("line one\n*line* two"),
         {QStringLiteral("line one\n|p|"), QStringLiteral("line|i|"), QStringLiteral(" two|p|")}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        const AttributedString result = markdownAttributed(c.markdown, font, color, link);
        QStringList runs;
        for (const AttributedString::Run& run : result.runs()) {
            const QString style = run.link ? QStringLiteral("l")
                                  : run.font.bold() ? QStringLiteral("b")
                                  : run.font.italic() ? QStringLiteral("i")
                                                      : QStringLiteral("p");
            EXPECT_EQ(run.color, run.link ? link : color) << c.markdown.toStdString();
            runs << QStringLiteral("%1|%2|%3").arg(run.text, style, run.link ? run.link->toString() : QString());
        }
        EXPECT_EQ(runs, c.runs) << c.markdown.toStdString();
    }
}

TEST(EmptyStateTest, RichTextEscapesEveryRunAndKeepsLineBreaks)
{
    AttributedString text(QStringLiteral("<b>bold?</b> & \"q\"\nnext"));
    text.append(QStringLiteral("x"), QFont(), QColor(), QUrl(QStringLiteral("https://example.org/?a=1&b=\"2\"")));
    const QString html = text.toHtml();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;bold?&lt;/b&gt; &amp; &quot;q&quot;<br>next")));
    EXPECT_FALSE(html.contains(QStringLiteral("\"2\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org/?a=1&amp;b=%222%22\">")));
}

TEST(EmptyStateTest, RichTextRendersToExactlyTheTextWithItsLinkAndFonts)
{
    const QUrl target(QStringLiteral("https://example.org/guide?a=1&b=2"));
    QFont title;
    title.setPointSizeF(22);
    title.setWeight(QFont::DemiBold);
    const AttributedString text = emptyStateAttributedString(
        QStringLiteral("No <Data>"), QStringLiteral("\n\u2018Quoted\u2019 & more\n\nNeed help? "), QColor(10, 20, 30, 128),
        title, QFont(), QStringLiteral("Contact us!"), target);
    QTextDocument document;
    document.setHtml(text.toHtml());
    EXPECT_EQ(document.toPlainText(), text.string());
    // The link keeps its target; the heading its size and weight.
    QString href;
    double headingSize = 0;
    int headingWeight = 0;
    QColor headingColor;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor()) href = fragment.charFormat().anchorHref();
            if (fragment.text().startsWith(QStringLiteral("No <Data>"))) {
                headingColor = fragment.charFormat().foreground().color();
                headingSize = fragment.charFormat().fontPointSize();
                headingWeight = fragment.charFormat().fontWeight();
            }
        }
    }
    EXPECT_EQ(QUrl(href), target);
    EXPECT_EQ(headingSize, 22);
    EXPECT_EQ(headingWeight, int(QFont::DemiBold));
    EXPECT_EQ(headingColor, QColor(10, 20, 30, 128));  // translucent colours keep their alpha
}

class TextFieldLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SupportRequests::resetForTesting();
        SupportRequests::sharedInstance().setMailHandlerLocator([] { return QStringLiteral("/usr/bin/xdg-email"); });
        SupportRequests::sharedInstance().setLauncher([this](const QString& program, const QStringList&) {
            launched << program;
            return true;
        });
    }
    void TearDown() override { SupportRequests::resetForTesting(); }

    std::shared_ptr<SimulatedDesktop> desktop = std::make_shared<SimulatedDesktop>();
    ScopedDesktop scoped{desktop};
    QStringList launched;
};

TEST_F(TextFieldLinkTest, SupportPlaceholderWebAndMailLinksOnly)
{
    struct Row {
        QString link;
        bool opened;  // handed to the desktop
    };
    const Row rows[] = {
        {QStringLiteral("https://example.org/help"), true},
        {QStringLiteral("http://example.org/"), true},
        {QStringLiteral("mailto:someone@example.org"), true},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("halvik2://track?x=1"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("mailto:"), false},
        {QString(), false},
    };
    int expectedOpened = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(TextFieldWithLinkSupport::openLink(QUrl(row.link, QUrl::StrictMode)), row.opened) << row.link.toStdString();
        if (row.opened) ++expectedOpened;
    }
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::openURL).size(), expectedOpened);
    EXPECT_TRUE(SupportRequests::sharedInstance().createdRequests().empty());

    // The placeholder never reaches the desktop: it starts a support request.
    EXPECT_TRUE(TextFieldWithLinkSupport::openLink(TextFieldWithLinkSupport::supportLinkPlaceholder()));
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::openURL).size(), expectedOpened);
    ASSERT_EQ(SupportRequests::sharedInstance().createdRequests().size(), 1u);
    EXPECT_TRUE(SupportRequests::sharedInstance().createdRequests().front().composedEmail);
}

TEST_F(TextFieldLinkTest, LabelStyledFieldKeepsItsLinksClickable)
{
    TextFieldWithLinkSupport field;
    convertToLabelStyle(&field);
    AttributedString text(QStringLiteral("Need help? "));
    text.append(QStringLiteral("Contact us!"), QFont(), QColor(), TextFieldWithLinkSupport::supportLinkPlaceholder());
    field.setAttributedStringValue(text);
    EXPECT_TRUE(field.textInteractionFlags() & Qt::LinksAccessibleByMouse);
    convertToLabelStyle(&field);  // styled again after the text came
    EXPECT_TRUE(field.textInteractionFlags() & Qt::LinksAccessibleByMouse);
    EXPECT_EQ(field.textFormat(), Qt::RichText);
    // A text set directly is plain text, never markup.
    TextFieldWithLinkSupport plain;
    EXPECT_EQ(plain.textFormat(), Qt::PlainText);
    QLabel other;
    convertToLabelStyle(&other);
    EXPECT_EQ(other.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(field.stringValue(), QStringLiteral("Need help? Contact us!"));

    std::vector<QUrl> clicked;
    QObject::connect(&field, &TextFieldWithLinkSupport::linkClicked, [&](const QUrl& url) { clicked.push_back(url); });
    emit field.linkActivated(TextFieldWithLinkSupport::supportLinkPlaceholder().toString());
    emit field.linkActivated(QStringLiteral("https://example.org/a"));
    EXPECT_EQ(clicked.size(), 2u);
    EXPECT_EQ(SupportRequests::sharedInstance().createdRequests().size(), 1u);
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::openURL).size(), 1);
}

TEST(AppleCalendarEventSourceTest, EmptyUntilFilledThenAnswersOverlappingEventsInOrder)
{
    AppleCalendarEventSource::resetForTesting();
    AppleCalendarEventSource& source = AppleCalendarEventSource::sharedInstance();
    EXPECT_FALSE(source.isAvailable());
    EXPECT_TRUE(source.events(DateRangeHolder(0, 1e9)).empty());

    int changes = 0;
    rx::DisposeBag bag;
    source.changedSignal().subscribe([&](rx::Unit) { ++changes; }).disposed(bag);
    auto event = [](const char* id, double start, double end) {
        CalendarEvent e;
        e.identifier = QString::fromUtf8(id);
        e.startDate = start;
        e.endDate = end;
        return e;
    };
    source.setEvents({event("late", 500, 600), event("touching", 0, 100), event("early", 50, 150),
                      event("inside", 120, 130), event("after", 200, 300)});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(source.isAvailable());
    std::vector<QString> ids;
    for (const CalendarEvent& e : source.events(DateRangeHolder(100, 200))) ids.push_back(e.identifier);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("early"), QStringLiteral("inside")}));

    AppleCalendarEventSource::resetForTesting();
    EXPECT_FALSE(source.isAvailable());
    EXPECT_TRUE(source.events(DateRangeHolder(0, 1e9)).empty());
}
