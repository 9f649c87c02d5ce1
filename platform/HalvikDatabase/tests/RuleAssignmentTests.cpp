#include "DatabaseTestSupport.h"

namespace {

class RuleAssignmentTest : public DatabaseTest {
protected:
    std::optional<Identifier<Project>> projectOf(Identifier<AppActivity> id)
    {
        for (const auto& a : db->appActivities(DateRangeHolder(-1e9, 1e9), {std::nullopt, true, true}))
            if (a.id == id) return a.projectID;
        return std::nullopt;
    }
};

TEST_F(RuleAssignmentTest, FirstProjectInRuleOrderWins)
{
    // A new project takes the highest rule-list position: it is tried first.
    const Project docs = makeProject(QStringLiteral("Docs"), QStringLiteral("windowTitle CONTAINS[c] \"report\""));
    const Project all = makeProject(QStringLiteral("Editor"), QStringLiteral("application.bundleIdentifier == \"com.example.editor\""));
    const auto a = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("Quarterly Report"));
    const auto b = record(60, 120, QStringLiteral("com.example.editor"), QStringLiteral("Notes"));
    const auto c = record(120, 180, QStringLiteral("com.example.browser"), QStringLiteral("News"));
    EXPECT_EQ(projectOf(a.id), all.id);
    EXPECT_EQ(projectOf(b.id), all.id);
    EXPECT_EQ(projectOf(c.id), std::nullopt);

    // Docs to the end of the rule list (the highest position): re-applying
    // moves the report to it.
    write([&](DatabaseMutator& m) {
        Project::MoveToRuleListPosition(2, {docs.id}, std::nullopt).enforcePermissionsAndApply(m);
        EXPECT_EQ(m.applyRules(DateRangeHolder(0, 200)), 1);
    });
    EXPECT_EQ(projectOf(a.id), docs.id);
    EXPECT_EQ(projectOf(b.id), all.id);
}

TEST_F(RuleAssignmentTest, TeamProjectsMatchBeforePersonalOnes)
{
    // The personal project comes first in its own list and was made first,
    // yet the team's project wins.
    const Project personal = makeProject(QStringLiteral("Mine"), QStringLiteral("windowTitle CONTAINS[c] \"plan\""));
    TeamMembership team;
    write([&](DatabaseMutator& m) { team = m.insertTeamMembership(7, QStringLiteral("Studio"), ~quint64(0), 0); });
    const Project shared =
        makeProject(QStringLiteral("Studio work"), QStringLiteral("windowTitle CONTAINS[c] \"plan\""), std::nullopt, team.id);
    const auto a = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("Launch plan"));
    EXPECT_EQ(projectOf(a.id), shared.id);
    EXPECT_NE(projectOf(a.id), personal.id);
}

TEST_F(RuleAssignmentTest, HandAssignmentsAreNeverOverridden)
{
    const Project rule = makeProject(QStringLiteral("Rule"), QStringLiteral("windowTitle CONTAINS \"x\""));
    const Project manual = makeProject(QStringLiteral("Manual"));
    const auto a = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("x"));
    write([&](DatabaseMutator& m) { AppActivity::SetProjectID(manual.id, {a.id}).enforcePermissionsAndApply(m); });
    write([&](DatabaseMutator& m) { EXPECT_EQ(m.applyRules(DateRangeHolder(0, 100)), 0); });
    EXPECT_EQ(projectOf(a.id), manual.id);
    (void)rule;
}

TEST_F(RuleAssignmentTest, ReapplyingToChosenProjectsLeavesOtherOutcomesAlone)
{
    const auto a = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("alpha"));
    const auto b = record(60, 120, QStringLiteral("com.example.editor"), QStringLiteral("beta"));
    // Rules added after recording: nothing assigned yet.
    const Project pa = makeProject(QStringLiteral("A"), QStringLiteral("windowTitle == \"alpha\""));
    const Project pb = makeProject(QStringLiteral("B"), QStringLiteral("windowTitle == \"beta\""));
    write([&](DatabaseMutator& m) { EXPECT_EQ(m.applyRules(DateRangeHolder(0, 200), std::set{pa.id}), 1); });
    EXPECT_EQ(projectOf(a.id), pa.id);
    EXPECT_EQ(projectOf(b.id), std::nullopt);
    // Only activities overlapping the range change.
    write([&](DatabaseMutator& m) { EXPECT_EQ(m.applyRules(DateRangeHolder(500, 600)), 0); });
    EXPECT_EQ(projectOf(b.id), std::nullopt);
    write([&](DatabaseMutator& m) { EXPECT_EQ(m.applyRules(DateRangeHolder(0, 600)), 1); });
    EXPECT_EQ(projectOf(b.id), pb.id);
}

TEST_F(RuleAssignmentTest, ArchivedProjectsAndThoseBelowThemTakeNoTime)
{
    const Project parent = makeProject(QStringLiteral("Parent"));
    makeProject(QStringLiteral("Child"), QStringLiteral("windowTitle == \"x\""), parent.id);
    write([&](DatabaseMutator& m) { Project::SetIsArchived(true, parent.id).enforcePermissionsAndApply(m); });
    const auto a = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("x"));
    EXPECT_EQ(projectOf(a.id), std::nullopt);
}

TEST_F(RuleAssignmentTest, StoredRuleThatNoLongerParsesMatchesNothing)
{
    const Project p = makeProject(QStringLiteral("Broken"));
    {
        auto c = sql::Connection::open(path, sql::Connection::Mode::ReadWrite);
        auto st = c->prepare("UPDATE project SET predicate = ?1 WHERE id = ?2");
        st.bind(1, QStringLiteral("windowTitle CONTAINS")).bind(2, p.id.rawValue).run();
    }
    const auto a = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("anything"));
    EXPECT_EQ(projectOf(a.id), std::nullopt);
}

}  // namespace
