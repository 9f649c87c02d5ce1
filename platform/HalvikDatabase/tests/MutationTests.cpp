#include "DatabaseTestSupport.h"

namespace {

class MutationTest : public DatabaseTest {
protected:
    TeamMembership addTeam(quint64 permissions)
    {
        TeamMembership made;
        write([&](DatabaseMutator& m) { made = m.insertTeamMembership(7, QStringLiteral("Studio"), permissions, 0); });
        return made;
    }
    static quint64 bit(TeamPermission p) { return quint64(1) << int(p); }

    QString titleOf(Identifier<Project> id) { return db->combinedProjectsHolder().value()->wrapper(id)->title(); }
};

TEST_F(MutationTest, TeamPermissionsAreCheckedInsideTheWrite)
{
    const TeamMembership team = addTeam(bit(TeamPermission::createProjects));
    const Project teamProject = makeProject(QStringLiteral("Shared"), std::nullopt, std::nullopt, team.id);
    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("L.cpp"), 1, [&](DatabaseMutator& m) {
        Project::SetTitle(QStringLiteral("Renamed"), teamProject.id).enforcePermissionsAndApply(m);
    }));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].kind, DatabaseError::Kind::PermissionDenied);
    EXPECT_EQ(titleOf(teamProject.id), QStringLiteral("Shared"));

    // Personal projects need no permission.
    const Project mine = makeProject(QStringLiteral("Mine"));
    EXPECT_TRUE(db->mutateOrPresentError(QStringLiteral("L.cpp"), 2, [&](DatabaseMutator& m) {
        Project::SetTitle(QStringLiteral("Still mine"), mine.id).enforcePermissionsAndApply(m);
    }));
    EXPECT_EQ(titleOf(mine.id), QStringLiteral("Still mine"));
}

TEST_F(MutationTest, UndoAndRedoTakeAWholeWriteBackAndForth)
{
    const Project a = makeProject(QStringLiteral("A"));
    const Project b = makeProject(QStringLiteral("B"));
    UndoManager* undo = db->undoManager();
    ASSERT_TRUE(undo);
    write([&](DatabaseMutator& m) {
        Project::SetTitle(QStringLiteral("A2"), a.id).enforcePermissionsAndApply(m);
        Project::SetIsArchived(true, b).enforcePermissionsAndApply(m);
    });
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(titleOf(a.id), QStringLiteral("A"));
    EXPECT_FALSE(db->combinedProjectsHolder().value()->wrapper(b.id)->backingEntity->isArchived);
    ASSERT_TRUE(undo->canRedo());
    undo->redo();
    EXPECT_EQ(titleOf(a.id), QStringLiteral("A2"));
    EXPECT_TRUE(db->combinedProjectsHolder().value()->wrapper(b.id)->backingEntity->isArchived);
    EXPECT_TRUE(presented.empty());
}

TEST_F(MutationTest, UndoRefusesWhenTheDataChangedSinceAndKeepsTheNewerState)
{
    const Project a = makeProject(QStringLiteral("A"));
    write([&](DatabaseMutator& m) { Project::SetTitle(QStringLiteral("B"), a.id).enforcePermissionsAndApply(m); });
    // Another process (no undo) changes the same row.
    {
        PotentiallyMutableDatabase::Configuration other;
        other.path = path;
        other.withUndoManager = false;
        auto helper = PotentiallyMutableDatabase::open(other);
        helper->mutate([&](DatabaseMutator& m) { Project::SetTitle(QStringLiteral("C"), a.id).enforcePermissionsAndApply(m); });
    }
    db->undoManager()->undo();
    ASSERT_EQ(presented.size(), 1u);
    db->reloadHolders();
    EXPECT_EQ(titleOf(a.id), QStringLiteral("C"));
}

TEST_F(MutationTest, UndoOfAnAssignmentKeepsTheHourlyTotalsRight)
{
    const Project p = makeProject(QStringLiteral("P"));
    const AppActivity a = record(0, 1800, QStringLiteral("com.example.editor"));
    write([&](DatabaseMutator& m) { AppActivity::SetProjectID(p.id, {a.id}).enforcePermissionsAndApply(m); });
    const DateRangeHolder hour(0, 3600);
    EXPECT_EQ(db->durationsByProject(hour).duration(ItemDurations::Item::concrete(p.id.rawValue)), 1800.0);
    db->undoManager()->undo();
    const ItemDurations after = db->durationsByProject(hour);
    EXPECT_FALSE(after.duration(ItemDurations::Item::concrete(p.id.rawValue)));
    EXPECT_EQ(after.unassignedTime(), 1800.0);
}

TEST_F(MutationTest, DisabledUndoRegistersNothing)
{
    write([&](DatabaseMutator& m) {
        m.disableUndo();
        m.insertProject(std::nullopt, QStringLiteral("Sample"), std::nullopt, std::nullopt, QColor(), 0, true, std::nullopt, {});
    });
    EXPECT_FALSE(db->undoManager()->canUndo());
}

TEST_F(MutationTest, HolderTreeCarriesTitleChainsArchivingAndRuleOrder)
{
    const Project client = makeProject(QStringLiteral("Client"));
    const Project site = makeProject(QStringLiteral("Website"), std::nullopt, client.id);
    const Project design = makeProject(QStringLiteral("Design"), std::nullopt, site.id);
    write([&](DatabaseMutator& m) { Project::SetIsArchived(true, site.id).enforcePermissionsAndApply(m); });
    auto holder = db->combinedProjectsHolder().value();
    auto w = holder->wrapper(design.id);
    EXPECT_EQ(w->joinedTitleChain, QStringLiteral("Client \u25B8 Website \u25B8 Design"));
    EXPECT_TRUE(w->isTransitivelyArchived);
    EXPECT_FALSE(holder->wrapper(client.id)->isTransitivelyArchived);
    EXPECT_EQ(w->parent->parent, holder->wrapper(client.id).get());
    EXPECT_EQ(holder->rootWrapper->children.size(), 1u);
    ASSERT_EQ(holder->projectsHolders.size(), 1u);
    EXPECT_EQ(holder->projectsHolders[0].byRuleListPosition.size(), 3u);
}

TEST_F(MutationTest, MoveToRuleListPositionPlacesTheDraggedProjectsAtTheDropRow)
{
    std::vector<Project> p;
    for (const char* t : {"A", "B", "C", "D"}) p.push_back(makeProject(QString::fromLatin1(t)));
    auto order = [&] {
        QStringList titles;
        for (auto* w : db->combinedProjectsHolder().value()->projectsHolders[0].byRuleListPosition) titles << w->title();
        return titles.join(QString());
    };
    struct Case {
        int position;
        std::vector<int> dragged;
        const char* expected;
    };
    const Case cases[] = {{0, {3}, "DABC"}, {4, {0}, "BCDA"}, {2, {0, 3}, "BADC"}, {99, {1}, "ACDB"}};
    for (const auto& c : cases) {
        write([&](DatabaseMutator& m) {
            // Back to ABCD, then the move.
            Project::MoveToRuleListPosition(0, {p[0].id, p[1].id, p[2].id, p[3].id}, std::nullopt).enforcePermissionsAndApply(m);
            std::vector<Identifier<Project>> ids;
            for (int i : c.dragged) ids.push_back(p[size_t(i)].id);
            Project::MoveToRuleListPosition(c.position, ids, std::nullopt).enforcePermissionsAndApply(m);
        });
        EXPECT_EQ(order(), QString::fromLatin1(c.expected)) << c.position;
    }
}

TEST_F(MutationTest, SoftDeletingAProjectTakesItsSubProjectsAndUnassignsTheirTime)
{
    const Project parent = makeProject(QStringLiteral("Parent"));
    const Project child = makeProject(QStringLiteral("Child"), std::nullopt, parent.id);
    const AppActivity a = record(0, 600, QStringLiteral("com.example.editor"));
    write([&](DatabaseMutator& m) {
        AppActivity::SetProjectID(child.id, {a.id}).enforcePermissionsAndApply(m);
        m.deleteBatch({{BatchDeletable::EntityKind::project, parent.id.rawValue}}, true);
    });
    auto holder = db->combinedProjectsHolder().value();
    EXPECT_FALSE(holder->wrapper(parent.id));
    EXPECT_FALSE(holder->wrapper(child.id));
    EXPECT_EQ(db->durationsByProject(DateRangeHolder(0, 3600)).unassignedTime(), 600.0);
}

TEST_F(MutationTest, DuplicateSortAndMoveRulesToTheEnd)
{
    const Project parent = makeProject(QStringLiteral("Parent"));
    makeProject(QStringLiteral("beta"), std::nullopt, parent.id);
    makeProject(QStringLiteral("Alpha"), QStringLiteral("windowTitle CONTAINS \"x\""), parent.id);
    const Project sibling = makeProject(QStringLiteral("Sibling"));
    Project copy;
    write([&](DatabaseMutator& m) { copy = m.duplicateProject(parent.id, std::nullopt, true); });
    auto holder = db->combinedProjectsHolder().value();
    auto copyWrapper = holder->wrapper(copy.id);
    EXPECT_EQ(copyWrapper->title(), QStringLiteral("Parent copy"));
    ASSERT_EQ(copyWrapper->children.size(), 2u);
    // Right after the original, before the sibling.
    const auto& top = holder->rootWrapper->children;
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[1], copyWrapper.get());
    EXPECT_EQ(top[2]->projectID(), sibling.id);

    write([&](DatabaseMutator& m) { m.sortChildrenAlphabetically(*copyWrapper, false, true); });
    auto sorted = db->combinedProjectsHolder().value()->wrapper(copy.id);
    EXPECT_EQ(sorted->children[0]->title(), QStringLiteral("Alpha"));
    EXPECT_EQ(sorted->children[1]->title(), QStringLiteral("beta"));

    write([&](DatabaseMutator& m) { m.moveProjectsWithRulesToEndOfRuleList(std::nullopt); });
    const auto& rules = db->combinedProjectsHolder().value()->projectsHolders[0].byRuleListPosition;
    ASSERT_EQ(rules.size(), 7u);
    EXPECT_TRUE(rules[5]->backingEntity->hasRule());
    EXPECT_TRUE(rules[6]->backingEntity->hasRule());
    EXPECT_FALSE(rules[4]->backingEntity->hasRule());
}

TEST_F(MutationTest, CopyPrivateProjectsMergesWithExistingTeamProjects)
{
    const TeamMembership team = addTeam(bit(TeamPermission::createProjects));
    const Project existing = makeProject(QStringLiteral("Client"), std::nullopt, std::nullopt, team.id);
    const Project mine = makeProject(QStringLiteral("Client"));
    makeProject(QStringLiteral("Calls"), std::nullopt, mine.id);
    std::vector<Project> copied;
    write([&](DatabaseMutator& m) { copied = m.copyPrivateProjects({mine.id}, team.id, true); });
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].id, existing.id);
    auto w = db->combinedProjectsHolder().value()->wrapper(existing.id);
    ASSERT_EQ(w->children.size(), 1u);
    EXPECT_EQ(w->children[0]->title(), QStringLiteral("Calls"));
    EXPECT_EQ(w->children[0]->membershipID, team.id);
}

TEST_F(MutationTest, IntegrationSoftDeletionLeavesTheHolder)
{
    Integration made;
    write([&](DatabaseMutator& m) {
        made = Integration::Create{QStringLiteral("com.apple.Reminders"), QStringLiteral("reminders"),
                                   QStringLiteral("Reminders")}
                   .enforcePermissionsAndApply(m);
    });
    EXPECT_EQ(db->integrationsHolder().value()->integrationsByID.size(), 1u);
    auto deletion = Integration::deleteIntegration(*db, made.id, 1000);
    ASSERT_TRUE(deletion);
    write([&](DatabaseMutator& m) { m.applyAny({*deletion}); });
    EXPECT_TRUE(db->integrationsHolder().value()->integrationsByID.empty());
    EXPECT_FALSE(Integration::deleteIntegration(*db, made.id, 1001));
}

}  // namespace

namespace {

class MoveTest : public MutationTest {
protected:
    // The titles of a wrapper's children, "A(B C) D" for nested lists.
    QString tree(const ProjectWrapper* w)
    {
        QStringList parts;
        for (const ProjectWrapper* c : w->children)
            parts << (c->children.empty() ? c->title() : c->title() + QStringLiteral("(") + tree(c) + QStringLiteral(")"));
        return parts.join(QLatin1Char(' '));
    }
    QString personalTree() { return tree(db->combinedProjectsHolder().value()->rootWrapper); }
};

TEST_F(MoveTest, ProjectMovePlacesAProjectUnderAParentAtAnIndexAndRefusesItsOwnSubtree)
{
    const Project a = makeProject(QStringLiteral("A"));
    const Project b = makeProject(QStringLiteral("B"));
    const Project c = makeProject(QStringLiteral("C"));
    const Project a1 = makeProject(QStringLiteral("A1"), std::nullopt, a.id);
    ASSERT_EQ(personalTree(), QStringLiteral("A(A1) B C"));

    write([&](DatabaseMutator& m) { Project::Move(c.id, std::nullopt, 0).enforcePermissionsAndApply(m); });
    EXPECT_EQ(personalTree(), QStringLiteral("C A(A1) B"));
    write([&](DatabaseMutator& m) { Project::Move(b.id, a.id, 0).enforcePermissionsAndApply(m); });
    EXPECT_EQ(personalTree(), QStringLiteral("C A(B A1)"));
    write([&](DatabaseMutator& m) { Project::Move(c.id, a.id, 99).enforcePermissionsAndApply(m); });
    EXPECT_EQ(personalTree(), QStringLiteral("A(B A1 C)"));

    // Into itself or below itself: refused, nothing changes.
    for (Identifier<Project> target : {a.id, a1.id}) {
        EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("T.cpp"), 1, [&](DatabaseMutator& m) {
            Project::Move(a.id, target, 0).enforcePermissionsAndApply(m);
        }));
    }
    EXPECT_EQ(personalTree(), QStringLiteral("A(B A1 C)"));

    // Undo takes the last move back.
    db->undoManager()->undo();
    EXPECT_EQ(personalTree(), QStringLiteral("C A(B A1)"));
}

TEST_F(MoveTest, ProjectMoveStaysInItsListAndNeedsThePermission)
{
    const TeamMembership team = addTeam(bit(TeamPermission::createProjects));
    const Project mine = makeProject(QStringLiteral("Mine"));
    const Project shared = makeProject(QStringLiteral("Shared"), std::nullopt, std::nullopt, team.id);
    const Project other = makeProject(QStringLiteral("Other"), std::nullopt, std::nullopt, team.id);
    presented.clear();
    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("T.cpp"), 1, [&](DatabaseMutator& m) {
        Project::Move(mine.id, shared.id, 0).enforcePermissionsAndApply(m);
    }));
    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("T.cpp"), 2, [&](DatabaseMutator& m) {
        Project::Move(other.id, std::nullopt, 0).enforcePermissionsAndApply(m);
    }));
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0].kind, DatabaseError::Kind::InvalidArgument);
    EXPECT_EQ(presented[1].kind, DatabaseError::Kind::PermissionDenied);
}

TEST_F(MoveTest, FilterMoveAndSetPredicate)
{
    std::vector<Filter> f;
    write([&](DatabaseMutator& m) {
        for (const char* t : {"A", "B", "C"}) f.push_back(m.insertFilter(QString::fromLatin1(t), std::nullopt, false, {}));
    });
    auto order = [&] {
        QString s;
        for (const FilterWrapper* w : db->filtersHolder().value()->rootWrapper->children) s += w->title();
        return s;
    };
    write([&](DatabaseMutator& m) { Filter::Move(f[2].id, 0).enforcePermissionsAndApply(m); });
    EXPECT_EQ(order(), QStringLiteral("CAB"));
    write([&](DatabaseMutator& m) { Filter::Move(f[2].id, 7).enforcePermissionsAndApply(m); });
    EXPECT_EQ(order(), QStringLiteral("ABC"));

    const auto rule = Predicate::parse(QStringLiteral("url CONTAINS[c] \"example.org\""));
    ASSERT_TRUE(rule);
    write([&](DatabaseMutator& m) { Filter::SetPredicate(rule, f[0].id).enforcePermissionsAndApply(m); });
    EXPECT_EQ(db->filtersHolder().value()->wrapper(f[0].id)->backingEntity->predicate, rule);
    // An invalid rule is never stored.
    presented.clear();
    EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("T.cpp"), 1, [&](DatabaseMutator& m) {
        Filter::SetPredicate(Predicate::comparison(PredicateField::url, PredicateOperator::matches, QStringLiteral("(")),
                             f[0].id)
            .enforcePermissionsAndApply(m);
    }));
    EXPECT_EQ(db->filtersHolder().value()->wrapper(f[0].id)->backingEntity->predicate, rule);
    write([&](DatabaseMutator& m) { Filter::SetPredicate(std::nullopt, f[0].id).enforcePermissionsAndApply(m); });
    EXPECT_FALSE(db->filtersHolder().value()->wrapper(f[0].id)->backingEntity->predicate);
}

}  // namespace
