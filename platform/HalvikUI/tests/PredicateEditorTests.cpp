#include "HalvikUI/PredicateEditorViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class RecordingHolder final : public PredicateHolder {
public:
    explicit RecordingHolder(std::optional<Predicate> p) : value(std::move(p)) {}
    std::optional<Predicate> predicate() const override { return value; }
    void setPredicate(const std::optional<Predicate>& p) override
    {
        value = p;
        writes.push_back(p);
    }
    std::optional<Predicate> value;
    std::vector<std::optional<Predicate>> writes;
};

TEST(PredicateEditorTest, RulesRoundTripThroughTheRowsAndTheText)
{
    const char* rules[] = {
        "windowTitle CONTAINS[c] \"report\"",
        "windowTitle CONTAINS[c] \"a\" AND url BEGINSWITH \"https://\"",
        "application.title == \"Mail\" OR documentPath ENDSWITH[cd] \".txt\"",
        "NOT (windowTitle == \"x\" OR windowTitle == \"y\")",
        "windowTitle == \"a\" AND (url CONTAINS \"b\" OR NOT (documentTitle MATCHES \"c.*\"))",
    };
    for (const char* text : rules) {
        const auto rule = Predicate::parse(QString::fromUtf8(text));
        ASSERT_TRUE(rule) << text;
        auto holder = std::make_shared<RecordingHolder>(rule);
        PredicateEditorViewController editor(nullptr);
        editor.loadViewIfNeeded();
        editor.setPredicateHolder(holder);
        EXPECT_EQ(editor.shownPredicate(), rule) << text;
        // The rows' form goes back to the same predicate: nothing is written.
        editor.setMode(PredicateEditorViewController::Mode::text);
        EXPECT_EQ(Predicate::parse(editor.ruleText()), rule) << text;
        editor.setMode(PredicateEditorViewController::Mode::rows);
        EXPECT_TRUE(holder->writes.empty()) << text;
    }
}

TEST(PredicateEditorTest, AnInvalidRuleIsNeverWrittenAndEscapeBringsBackTheLastValidOne)
{
    const auto rule = Predicate::parse(QStringLiteral("windowTitle CONTAINS \"a\""));
    auto holder = std::make_shared<RecordingHolder>(rule);
    PredicateEditorViewController editor(nullptr);
    std::vector<bool> validity;
    editor.onValidityChanged = [&](bool invalid) { validity.push_back(invalid); };
    editor.setPredicateHolder(holder);
    editor.setRuleText(QStringLiteral("windowTitle CONTAINS"));
    EXPECT_TRUE(editor.isShowingInvalidRule());
    EXPECT_FALSE(editor.warningLabel()->isHidden());
    EXPECT_FALSE(editor.warningLabel()->text().isEmpty());
    editor.setRuleText(QStringLiteral("windowTitle MATCHES \"(\""));
    EXPECT_TRUE(editor.isShowingInvalidRule());
    EXPECT_TRUE(holder->writes.empty());

    editor.revertToLastValidRule();
    EXPECT_FALSE(editor.isShowingInvalidRule());
    EXPECT_EQ(Predicate::parse(editor.ruleText()), rule);
    EXPECT_EQ(validity, (std::vector<bool>{true, false}));

    // A valid change is written once; an emptied text removes the rule.
    editor.setRuleText(QStringLiteral("url CONTAINS[c] \"example.org\""));
    ASSERT_EQ(holder->writes.size(), 1u);
    EXPECT_EQ(holder->writes[0], Predicate::parse(QStringLiteral("url CONTAINS[c] \"example.org\"")));
    editor.setRuleText(QString());
    ASSERT_EQ(holder->writes.size(), 2u);
    EXPECT_FALSE(holder->writes[1]);
}

TEST(PredicateEditorTest, AParseErrorIsShownWithACaretUnderItsPlace)
{
    const QString longLine = QString(60, QLatin1Char('a')) + QStringLiteral("XYZ") + QString(60, QLatin1Char('b'));
    struct Case {
        QString text;
        qsizetype offset;
        QString excerpt;
    };
    const QString dots = QStringLiteral("\u2026");
    const Case cases[] = {
        {QStringLiteral("windowTitle CONTAINS"), 20, QStringLiteral("windowTitle CONTAINS\n                    ^")},
        {QStringLiteral("a\n\tbc\nd"), 3, QStringLiteral(" bc\n ^")},
        {QStringLiteral("one\r\ntwo"), 6, QStringLiteral("two\n ^")},
        {longLine, 60,
         dots + QString(40, QLatin1Char('a')) + QStringLiteral("XYZ") + QString(37, QLatin1Char('b')) + dots + QLatin1Char('\n') +
             QString(41, QLatin1Char(' ')) + QLatin1Char('^')},
        {QStringLiteral("abc"), -1, QString()},
        {QStringLiteral("abc"), 4, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PredicateEditorViewController::caretExcerpt(c.text, c.offset), c.excerpt) << c.text.toStdString();

    // The editor shows the parser's message with the excerpt; a valid text
    // and the rows' own warnings show none.
    PredicateEditorViewController editor(nullptr);
    editor.setPredicateHolder(std::make_shared<RecordingHolder>(std::nullopt));
    editor.setRuleText(QStringLiteral("windowTitle CONTAINS \"a\" AND\nurl BEGINS \"b\""));
    ASSERT_TRUE(editor.isShowingInvalidRule());
    EXPECT_EQ(editor.warningExcerpt(), QStringLiteral("url BEGINS \"b\"\n    ^"));
    EXPECT_TRUE(editor.warningLabel()->text().contains(QStringLiteral("    ^")));
    editor.setRuleText(QStringLiteral("url BEGINSWITH \"b\""));
    EXPECT_FALSE(editor.isShowingInvalidRule());
    EXPECT_TRUE(editor.warningExcerpt().isEmpty());
    EXPECT_TRUE(editor.warningLabel()->isHidden());
}

}  // namespace
