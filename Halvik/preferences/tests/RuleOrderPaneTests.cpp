#include "HalvikDatabase/tests/DatabaseTestSupport.h"

#include "HalvikDatabase/UndoManager.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingRows.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "appkit/Pasteboard.h"
#include "appkit/Window.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"
#include "preferences/ProjectRuleOrderViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>

namespace {

quint64 bit(TeamPermission permission)
{
    return quint64(1) << int(permission);
}
quint64 bit(TeamSharedOperation operation)
{
    return quint64(1) << int(operation);
}

class RuleOrderPaneTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        pane = std::make_unique<ProjectRuleOrderViewController>(db);
        pane->loadViewIfNeeded();
    }
    void TearDown() override
    {
        pane.reset();
        DatabaseTest::TearDown();
    }

    QStringList rows() const
    {
        QStringList titles;
        for (const Project& p : pane->projects.value()) titles << p.title;
        return titles;
    }
    QStringList shownRows()
    {
        QStringList titles;
        OutlineView& view = *pane->tableView;
        for (int row = 0; row < view.numberOfRows(); ++row)
            titles << pane->cellForTableColumn(view, nullptr, view.itemAtRow(row)).text;
        return titles;
    }
    Identifier<Project> idOf(const QString& title) const
    {
        for (const Project& p : pane->projects.value())
            if (p.title == title) return p.id;
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }
    std::shared_ptr<Pasteboard> pasteboardWith(const QStringList& titles) const
    {
        std::vector<qint64> ids;
        for (const QString& title : titles) ids.push_back(idOf(title).rawValue);
        auto pasteboard = Pasteboard::makeInMemory();
        EXPECT_TRUE(PasteboardIDWrapper::write(*pasteboard, PasteboardIDWrapper::projectIDsType(), *db, ids));
        return pasteboard;
    }
    // Drops through the list's own data-source calls; answers whether the
    // drop was taken.
    bool drop(const Pasteboard& pasteboard, int row, TableViewDropOperation operation)
    {
        std::unique_ptr<QMimeData> data(pasteboard.makeMimeData());
        DraggingInfo info(data.get(), Qt::MoveAction, QPoint(), Qt::NoModifier, nullptr);
        OutlineView& view = *pane->tableView;
        const OutlineItem item = operation == TableViewDropOperation::on ? view.itemAtRow(row) : OutlineItem();
        const int childIndex = operation == TableViewDropOperation::on ? -1 : row;
        const bool valid = pane->validateDrop(view, info, item, childIndex) == DragOperations::move;
        const bool accepted = pane->acceptDrop(view, info, item, childIndex);
        EXPECT_EQ(valid, accepted);
        scheduler->runUntilIdle();
        return accepted;
    }
    void show()
    {
        pane->viewWillAppear();
        scheduler->runUntilIdle();
    }

    std::unique_ptr<ProjectRuleOrderViewController> pane;
};

TEST_F(RuleOrderPaneTest, DropsLandWhereTheyAreDroppedWhateverThePasteboardOrderAndPositions)
{
    struct Case {
        const char* name;
        QStringList dragged;  // pasteboard order
        int row;
        TableViewDropOperation operation;
        QStringList expected;  // rows afterwards; empty: refused
    };
    const auto above = TableViewDropOperation::above;
    const Case cases[] = {
        {"to the top", {"A"}, 0, above, {"A", "D", "C", "B"}},
        {"below the last row", {"D"}, 4, above, {"C", "B", "A", "D"}},
        {"onto a row", {"A"}, 1, TableViewDropOperation::on, {}},
        {"rows from above", {"D", "C"}, 3, above, {"B", "D", "C", "A"}},
        {"rows from above, other order", {"C", "D"}, 3, above, {"B", "C", "D", "A"}},
        {"rows from below", {"A", "B"}, 1, above, {"D", "A", "B", "C"}},
        {"rows from below, other order", {"B", "A"}, 1, above, {"D", "B", "A", "C"}},
        {"onto its own place", {"C"}, 1, above, {"D", "C", "B", "A"}},
    };
    for (const bool gapped : {false, true}) {
        for (const Case& c : cases) {
            // A fresh list: A, B, C, D made in this order (D on top); with
            // gaps, deleted projects between them leave holes in the positions.
            db = openDatabase(path + QStringLiteral(".%1.%2").arg(gapped).arg(QString::fromUtf8(c.name)));
            pane = std::make_unique<ProjectRuleOrderViewController>(db);
            pane->loadViewIfNeeded();
            for (const char* title : {"A", "B", "C", "D"}) {
                makeProject(QString::fromUtf8(title));
                if (gapped) {
                    const Project gap = makeProject(QStringLiteral("gap"));
                    write([&](DatabaseMutator& m) { Project::Delete{{gap.id}, false}.enforcePermissionsAndApply(m); });
                }
            }
            show();
            ASSERT_EQ(rows(), (QStringList{"D", "C", "B", "A"})) << c.name;
            const bool taken = drop(*pasteboardWith(c.dragged), c.row, c.operation);
            EXPECT_EQ(taken, !c.expected.isEmpty()) << c.name;
            const QStringList unchanged{"D", "C", "B", "A"};
            EXPECT_EQ(rows(), c.expected.isEmpty() ? unchanged : c.expected)
                << c.name << (gapped ? " (gapped)" : "");
            EXPECT_EQ(shownRows(), rows()) << c.name;
        }
    }
}

TEST_F(RuleOrderPaneTest, ARuleDraggedUpWinsAndDraggedDownLoses)
{
    makeProject(QStringLiteral("Docs"), QStringLiteral("windowTitle CONTAINS[c] \"report\""));
    makeProject(QStringLiteral("Editor"), QStringLiteral("application.bundleIdentifier == \"com.example.editor\""));
    const auto report = record(0, 60, QStringLiteral("com.example.editor"), QStringLiteral("Quarterly Report"));
    show();
    ASSERT_EQ(rows(), (QStringList{"Editor", "Docs"}));
    const auto projectOfReport = [&] {
        for (const auto& a : db->appActivities(DateRangeHolder(-1e9, 1e9), {std::nullopt, true, true}))
            if (a.id == report.id) return a.projectID;
        return std::optional<Identifier<Project>>();
    };
    const auto reapply = [&] { write([&](DatabaseMutator& m) { m.applyRules(DateRangeHolder(0, 100)); }); };
    EXPECT_EQ(projectOfReport(), idOf(QStringLiteral("Editor")));

    ASSERT_TRUE(drop(*pasteboardWith({"Docs"}), 0, TableViewDropOperation::above));
    EXPECT_EQ(rows(), (QStringList{"Docs", "Editor"}));
    reapply();
    EXPECT_EQ(projectOfReport(), idOf(QStringLiteral("Docs")));

    ASSERT_TRUE(drop(*pasteboardWith({"Docs"}), 2, TableViewDropOperation::above));
    EXPECT_EQ(rows(), (QStringList{"Editor", "Docs"}));
    reapply();
    EXPECT_EQ(projectOfReport(), idOf(QStringLiteral("Editor")));
}

TEST_F(RuleOrderPaneTest, TheSelectionFollowsTheProjectsAndAHiddenPaneIgnoresChanges)
{
    for (const char* title : {"A", "B", "C", "D"}) makeProject(QString::fromUtf8(title));
    show();
    OutlineView& view = *pane->tableView;
    view.selectRowIndexes({3}, false);  // A
    ASSERT_TRUE(drop(*pasteboardWith({"A"}), 0, TableViewDropOperation::above));
    EXPECT_EQ(rows(), (QStringList{"A", "D", "C", "B"}));
    EXPECT_EQ(view.selectedRowIndexes(), RowIndexes{0});

    // Hidden: no rows, and a new project changes nothing until shown again.
    pane->viewWillDisappear();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(view.numberOfRows(), 0);
    makeProject(QStringLiteral("E"));
    scheduler->runUntilIdle();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(pane->projectsHolder.value());
    show();
    EXPECT_EQ(rows(), (QStringList{"E", "A", "D", "C", "B"}));
}

TEST_F(RuleOrderPaneTest, RuleCountsAndCells)
{
    makeProject(QStringLiteral("None"));
    makeProject(QStringLiteral("One"), QStringLiteral("url CONTAINS \"a\""));
    const Project parent = makeProject(QStringLiteral("Two"), QStringLiteral("url CONTAINS \"a\" OR url CONTAINS \"b\""));
    makeProject(QStringLiteral("Child"), std::nullopt, parent.id);
    show();
    OutlineView& view = *pane->tableView;
    QStringList extra;
    QStringList main;
    for (int row = 0; row < view.numberOfRows(); ++row) {
        const OutlineCell cell = pane->cellForTableColumn(view, nullptr, view.itemAtRow(row));
        main << cell.text;
        extra << cell.secondaryText;
    }
    EXPECT_EQ(main, (QStringList{QStringLiteral("Two") + projectTitleChainSeparator() + QStringLiteral("Child"),
                                 QStringLiteral("Two"), QStringLiteral("One"), QStringLiteral("None")}));
    EXPECT_EQ(extra, (QStringList{" (0 rules)", " (2 rules)", " (1 rule)", " (0 rules)"}));
}

TEST_F(RuleOrderPaneTest, MembershipsFillThePopUpAndTheHintFollowsPermissionAndSharing)
{
    makeProject(QStringLiteral("Mine"));
    show();
    // No memberships: only the personal item; pop-up and hint hidden.
    EXPECT_EQ(pane->membershipSelector->count(), 1);
    EXPECT_EQ(pane->membershipSelector->itemText(0), personalProjectsTitle());
    EXPECT_TRUE(pane->membershipSelectorContainer->isHidden());
    EXPECT_TRUE(pane->membershipRuleOrderHintLabel->isHidden());

    struct Case {
        const char* team;
        quint64 permissions;
        quint64 shared;
        const char* secondLine;
        bool enabled;
    };
    const Case cases[] = {
        {"Shared", bit(TeamPermission::editRuleOrder), bit(TeamSharedOperation::ruleListOrder), "*will* be shared", true},
        {"Local", bit(TeamPermission::editRuleOrder), 0, "will *not* be shared", true},
        {"Locked", 0, bit(TeamSharedOperation::ruleListOrder), "You do not have permission", false},
        {"Unshared", 0, 0, "will *not* be shared", true},
    };
    std::vector<TeamMembership> teams;
    for (const Case& c : cases)
        write([&](DatabaseMutator& m) {
            teams.push_back(m.insertTeamMembership(1 + qint64(teams.size()), QString::fromUtf8(c.team), c.permissions, c.shared));
        });
    scheduler->runUntilIdle();
    EXPECT_FALSE(pane->membershipSelectorContainer->isHidden());
    EXPECT_FALSE(pane->membershipRuleOrderHintLabel->isHidden());
    ASSERT_EQ(pane->membershipSelector->count(), 6);  // four teams, a separator, personal
    EXPECT_EQ(pane->membershipSelector->currentIndex(), 5);
    EXPECT_FALSE(pane->membership.value());
    EXPECT_EQ(ProjectRuleOrderViewController::hint(std::nullopt).text,
              QStringLiteral("Note that team projects will always match before private projects."));
    EXPECT_TRUE(pane->tableView->isEnabled());

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        pane->membershipSelector->setCurrentIndex(int(i));
        pane->membershipSelected();
        scheduler->runUntilIdle();
        ASSERT_TRUE(pane->membership.value()) << c.team;
        EXPECT_EQ(pane->membership.value()->id, teams[i].id);
        const auto hint = ProjectRuleOrderViewController::hint(teams[i]);
        EXPECT_TRUE(hint.text.startsWith(QStringLiteral("Note that team projects will always match before private projects.\n")));
        EXPECT_TRUE(hint.text.contains(QString::fromUtf8(c.secondLine))) << c.team;
        EXPECT_EQ(pane->tableView->isEnabled(), c.enabled) << c.team;
        EXPECT_EQ(pane->demoteButton->isEnabled(), c.enabled) << c.team;
        EXPECT_TRUE(rows().isEmpty()) << c.team;  // the team has no projects
    }

    // The chosen team leaves: back to the personal list.
    write([&](DatabaseMutator& m) {
        m.connection().prepare("UPDATE team_membership SET is_active = 0 WHERE id = ?1").bind(1, teams[3].id.rawValue).run();
    });
    db->reloadHolders();
    scheduler->runUntilIdle();
    EXPECT_FALSE(pane->membership.value());
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Mine")});
    EXPECT_EQ(pane->membershipSelector->count(), 5);
}

TEST_F(RuleOrderPaneTest, ForeignOrMalformedPasteboardsAreRefused)
{
    makeProject(QStringLiteral("A"));
    makeProject(QStringLiteral("B"));
    show();
    const auto type = PasteboardIDWrapper::projectIDsType();
    const QByteArray wellFormed = pasteboardWith({"A"})->dataForType(type).value_or(QByteArray());
    ASSERT_FALSE(wellFormed.isEmpty());

    auto unmarked = Pasteboard::makeInMemory();
    unmarked->setData(wellFormed, type);
    auto malformed = Pasteboard::makeInMemory();
    malformed->markAsOurs();
    malformed->setData(QByteArray("{\"ids\": [\"1; DROP TABLE project\"]"), type);
    auto otherDatabase = Pasteboard::makeInMemory();
    auto other = openDatabase(path + QStringLiteral(".other"));
    ASSERT_TRUE(PasteboardIDWrapper::write(*otherDatabase, type, *other, {idOf(QStringLiteral("A")).rawValue}));
    for (const auto& [name, pasteboard] : std::vector<std::pair<const char*, std::shared_ptr<Pasteboard>>>{
             {"not marked ours", unmarked}, {"malformed", malformed}, {"another database", otherDatabase}}) {
        EXPECT_FALSE(pane->dropComputation(*pasteboard, 0, TableViewDropOperation::above)) << name;
    }
    EXPECT_EQ(rows(), (QStringList{"B", "A"}));
}

TEST_F(RuleOrderPaneTest, ADropUndoneInThePreferencesWindowLeavesTheSharedStack)
{
    for (const char* title : {"A", "B", "C"}) makeProject(QString::fromUtf8(title));
    DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured({std::shared_ptr<ViewController>(std::move(pane))});
    auto* rulePane = dynamic_cast<ProjectRuleOrderViewController*>(controller->preferencePanes().front().get());
    ASSERT_TRUE(rulePane);
    Window* window = controller->window();
    ASSERT_EQ(window->undoManager(), db->undoManager());
    rulePane->loadViewIfNeeded();
    rulePane->viewWillAppear();
    scheduler->runUntilIdle();
    pane.reset(new ProjectRuleOrderViewController(db));  // for the fixture's helpers
    const auto order = [&] {
        QStringList titles;
        for (const Project& p : rulePane->projects.value()) titles << p.title;
        return titles;
    };
    ASSERT_EQ(order(), (QStringList{"C", "B", "A"}));
    db->undoManager()->removeAllActions();

    std::vector<qint64> ids;
    for (const Project& p : rulePane->projects.value())
        if (p.title == QStringLiteral("A")) ids.push_back(p.id.rawValue);
    auto pasteboard = Pasteboard::makeInMemory();
    ASSERT_TRUE(PasteboardIDWrapper::write(*pasteboard, PasteboardIDWrapper::projectIDsType(), *db, ids));
    std::unique_ptr<QMimeData> data(pasteboard->makeMimeData());
    DraggingInfo info(data.get(), Qt::MoveAction, QPoint(), Qt::NoModifier, nullptr);
    ASSERT_TRUE(rulePane->acceptDrop(*rulePane->tableView, info, OutlineItem(), 0));
    scheduler->runUntilIdle();
    ASSERT_EQ(order(), (QStringList{"A", "C", "B"}));
    ASSERT_TRUE(db->undoManager()->canUndo());

    // Ctrl+Z in the preferences window.
    QShortcut* undo = nullptr;
    for (QShortcut* shortcut : window->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_Z)) undo = shortcut;
    ASSERT_TRUE(undo);
    emit undo->activated();
    scheduler->runUntilIdle();
    EXPECT_EQ(order(), (QStringList{"C", "B", "A"}));
    EXPECT_FALSE(db->undoManager()->canUndo());
    EXPECT_TRUE(db->undoManager()->canRedo());
    EXPECT_TRUE(controller->redoInWindow());
    scheduler->runUntilIdle();
    EXPECT_EQ(order(), (QStringList{"A", "C", "B"}));
    window->close();
    controller.reset();
    DatabaseWrapper::setSharedInstance(nullptr);
}

}  // namespace
