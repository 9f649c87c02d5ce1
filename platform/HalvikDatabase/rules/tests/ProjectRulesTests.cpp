#include "HalvikDatabase/rules/ProjectRules.h"

#include <gtest/gtest.h>

namespace {

Predicate titleContains(const char* text)
{
    return Predicate::comparison(PredicateField::windowTitle, PredicateOperator::contains, QString::fromUtf8(text),
                                 ComparisonOptions::caseAndDiacriticInsensitive());
}

PredicateFields titled(const char* title)
{
    PredicateFields fields;
    fields.windowTitle = QString::fromUtf8(title);
    return fields;
}

TEST(ProjectRulesTest, PriorityOrder)
{
    const auto sorted = sortedByRulePriority({
        {1, titleContains("a"), 5, false},
        {2, titleContains("a"), 9, false},
        {3, titleContains("a"), 1, true},
        {4, titleContains("a"), 5, false},
        {5, titleContains("a"), 7, true},
    });
    std::vector<qint64> ids;
    for (const auto& rule : sorted)
        ids.push_back(rule.projectID);
    EXPECT_EQ(ids, (std::vector<qint64>{5, 3, 2, 1, 4}));
}

TEST(ProjectRulesTest, FirstMatchWinsAndHandAssignmentsStay)
{
    const ProjectRuleMatcher matcher({
        {10, titleContains("acme invoice"), 3},
        {20, titleContains("acme"), 2},
        {30, titleContains("invoice"), 1},
    });
    EXPECT_EQ(matcher.firstMatchingProject(titled("ACME Invoice 7")), 10);
    EXPECT_EQ(matcher.firstMatchingProject(titled("Acmé report")), 20);
    EXPECT_EQ(matcher.firstMatchingProject(titled("Other invoice")), 30);
    EXPECT_EQ(matcher.firstMatchingProject(titled("Nothing")), std::nullopt);

    using Source = ProjectAssignmentSource;
    const std::set<qint64> onlyThirty = {30};
    struct Case {
        const char* title;
        std::optional<qint64> current;
        Source source;
        const std::set<qint64>* only;
        std::optional<std::optional<qint64>> expected;  // outer absent: unchanged
    };
    const Case cases[] = {
        {"acme report", std::nullopt, Source::none, nullptr, std::optional<qint64>(20)},
        {"acme report", 20, Source::rule, nullptr, std::nullopt},                       // already right
        {"acme report", 30, Source::rule, nullptr, std::optional<qint64>(20)},
        {"acme report", 30, Source::user, nullptr, std::nullopt},                       // by hand: kept
        {"nothing", 30, Source::rule, nullptr, std::optional<std::optional<qint64>>(std::optional<qint64>())},
        {"nothing", std::nullopt, Source::none, nullptr, std::nullopt},
        {"other invoice", std::nullopt, Source::none, &onlyThirty, std::optional<qint64>(30)},  // gains
        {"acme report", std::nullopt, Source::none, &onlyThirty, std::nullopt},                 // not a chosen one
        {"acme report", 30, Source::rule, &onlyThirty, std::optional<qint64>(20)},              // loses
        {"other invoice", 20, Source::user, &onlyThirty, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto change = matcher.reapply(titled(c.title), c.current, c.source, c.only);
        ASSERT_EQ(change.has_value(), c.expected.has_value()) << c.title;
        if (change) {
            EXPECT_EQ(change->projectID, *c.expected) << c.title;
        }
    }
}

}  // namespace
