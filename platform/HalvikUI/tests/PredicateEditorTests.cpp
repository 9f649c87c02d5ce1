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

}  // namespace
