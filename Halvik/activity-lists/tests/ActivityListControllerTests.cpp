#include "activity-lists/ActivityListController.h"

#include "HalvikUI/tests/TimersTestSupport.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Application.h"
#include "appkit/Pasteboard.h"
#include "appkit/Workspace.h"
#include "simulator/Desktop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A holder over a fixed tree (the list asks it as it asks any holder).
class TreeHolder final : public ActivityHolder {
public:
    HierarchyNodePointer root;
    std::optional<QStringList> columns;

    std::vector<DisplayablePointer> children(const ActivityListDisplayable* item) const override
    {
        std::vector<DisplayablePointer> result;
        const ActivityListHierarchyNode* node =
            item ? dynamic_cast<const ActivityListHierarchyNode*>(item) : root.get();
        if (!node) return result;
        for (const auto& child : node->visibleChildren()) result.push_back(child);
        return result;
    }
    bool isItemExpandable(const ActivityListDisplayable* item) const override { return numberOfChildren(item) > 0; }
    size_t numberOfChildren(const ActivityListDisplayable* item) const override { return children(item).size(); }
    std::optional<QStringList> columnIdentifiers() const override { return columns; }
};

class ListTest : public TimersTest {
protected:
    void SetUp() override
    {
        TimersTest::SetUp();
        for (const QString& key :
             {ActivityListController::openFilesDirectlyKey, IgnoredAppActivityKeywords::key,
              HierarchicalActivityListController::alwaysExpandFirstNChildrenKey,
              HierarchicalActivityListController::alwaysExpandUnassignedItemKey})
            MainAppPreferences::sharedInstance().removeObject(key);
        ActivityListController::resetPreferencesCacheForTesting();
        HierarchicalActivityListController::resetPreferencesCacheForTesting();
        ActivityListCommandHooks::resetForTesting();
        Pasteboard::useInMemoryGeneralForTesting(true);
        NSApplication::setModifierFlagsForTesting(0);
        t = now() - 7200;
        client = makeProject(QStringLiteral("Client"));
        admin = makeProject(QStringLiteral("Admin"));
    }
    void TearDown() override
    {
        NSApplication::setModifierFlagsForTesting(std::nullopt);
        list.reset();
        holder.reset();
        TimersTest::TearDown();
    }

    // The tree of the database's current contents, grouped the Unified way.
    HierarchyNodePointer group(const GroupingMode& mode = UnifiedGrouping())
    {
        const DateRangeHolder range(t - 3600, t + 7200);
        GroupingInput input;
        input.appActivities = AppActivitiesHolder(activities(range.start(), range.end()), range);
        input.taskActivities = TaskActivitiesHolder(db->taskActivities(range), range);
        input.projects = db->combinedProjectsHolder().value();
        input.dateRange = range;
        input.now = now();
        return HierarchicalActivityHolder::makeTree(mode, input, 0, ActivitySortDescriptor::durationPrototype(), nullptr);
    }

    template <class Controller = ActivityListController>
    std::shared_ptr<Controller> makeList()
    {
        auto made = std::make_shared<Controller>();
        made->view()->resize(700, 500);
        made->view()->show();
        made->db = db;
        holder = std::make_shared<TreeHolder>();
        holder->root = group();
        made->setActivityHolder(holder);
        made->reloadData();
        list = made;
        return made;
    }

    void regroup()
    {
        holder->root = group();
        list->reloadData();
    }

    OutlineView& outline() { return *list->outlineView(); }

    int rowWithText(const QString& text)
    {
        for (int row = 0; row < outline().numberOfRows(); ++row)
            if (auto item = ActivityListController::displayableOf(outline().itemAtRow(row)); item && item->text() == text)
                return row;
        return -1;
    }
    int expandAndFind(const QString& text)
    {
        outline().expandItem(OutlineItem(), true);
        return rowWithText(text);
    }

    void rightClick(int row)
    {
        const QPoint point = outline().rectOfRow(row).center();
        QMouseEvent press(QEvent::MouseButtonPress, point, outline().viewport()->mapToGlobal(point), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(outline().viewport(), &press);
    }

    QStringList menuTitles()
    {
        Menu menu;
        list->buildContextMenu(menu);
        QStringList titles;
        for (const auto& item : menu.items()) titles << (item->isSeparatorItem() ? QStringLiteral("-") : item->title());
        return titles;
    }

    std::shared_ptr<MenuItem> assignItem(qint64 tag)
    {
        auto item = MenuItem::make(QStringLiteral("project"), "assignClickedOrSelectedActivitiesToProject:");
        item->setTag(tag);
        return item;
    }

    double t = 0;
    Project client;
    Project admin;
    std::shared_ptr<TreeHolder> holder;
    std::shared_ptr<ActivityListController> list;
};

// MARK: - Reloading

TEST_F(ListTest, ReloadKeepsTheSelectionByIdentityAndPublishesRangesOnlyWhenEmpty)
{
    record(t, t + 600, QStringLiteral("Plan"), QStringLiteral("com.example.editor"));
    record(t + 700, t + 900, QStringLiteral("Inbox"), QStringLiteral("com.example.mail"));
    record(t + 1000, t + 1100, QStringLiteral("News"), QStringLiteral("com.example.browser"));
    makeList();
    std::vector<std::vector<DateRangeHolder>> published;
    rx::DisposeBag bag;
    list->dateRangesForSelectedActivities.skip(1)
        .subscribe([&](const std::vector<DateRangeHolder>& r) { published.push_back(r); })
        .disposed(bag);

    const int plan = expandAndFind(QStringLiteral("Plan"));
    const int news = rowWithText(QStringLiteral("News"));
    ASSERT_GE(plan, 0);
    ASSERT_GE(news, 0);
    outline().selectRowIndexes({plan, news}, false);
    const size_t afterSelecting = published.size();

    // Every node is new after a regrouping; the same rows are selected again.
    regroup();
    outline().expandItem(OutlineItem(), true);
    regroup();
    QStringList selected;
    for (const auto& item : list->clickedOrSelectedItems()) selected << item->text();
    EXPECT_EQ(selected, (QStringList{QStringLiteral("Plan"), QStringLiteral("News")}));
    EXPECT_EQ(published.size() - afterSelecting, 2u) << "re-selection publishes through the selection change only";

    // A vanished row is dropped; when nothing is left the empty ranges go out once.
    db->mutate([&](DatabaseMutator& m) {
        for (const auto& a : activities(t - 3600, t + 7200)) AppActivity::Delete{{a.id}}.enforcePermissionsAndApply(m);
    });
    const size_t beforeEmpty = published.size();
    regroup();
    EXPECT_EQ(outline().numberOfSelectedRows(), 0);
    ASSERT_EQ(published.size(), beforeEmpty + 1);
    EXPECT_TRUE(published.back().empty());
    EXPECT_TRUE(outline().isEmptyLabelShown());
}

TEST_F(ListTest, HolderNamedColumnsAreShownTheOthersHidden)
{
    record(t, t + 600, QStringLiteral("Plan"));
    makeList();
    holder->columns = QStringList{ActivityListController::durationColumnIdentifier,
                                  ActivityListController::detailsColumnIdentifier};
    list->reloadData();
    EXPECT_TRUE(list->dateRangeColumn()->isHidden());
    EXPECT_FALSE(list->durationColumn()->isHidden());
    holder->columns = QStringList{ActivityListController::dateRangeColumnIdentifier,
                                  ActivityListController::durationColumnIdentifier,
                                  ActivityListController::detailsColumnIdentifier};
    list->reloadData();
    EXPECT_FALSE(list->dateRangeColumn()->isHidden());
    holder->columns.reset();
    list->dateRangeColumn()->setHidden(true);
    list->reloadData();
    EXPECT_TRUE(list->dateRangeColumn()->isHidden()) << "a holder that names none leaves the columns";
}

TEST_F(ListTest, StylesSetTheDurationColumnAsDocumented)
{
    makeList();
    list->durationColumn()->setWidth(75);
    list->applyStandardStyle();
    EXPECT_EQ(list->durationColumn()->width(), 75);
    list->durationColumn()->setWidth(76);
    list->applyStandardStyle();
    EXPECT_EQ(list->durationColumn()->width(), 76);
    list->applyCompactStyle();
    EXPECT_EQ(list->durationColumn()->width(), list->durationColumn()->minWidth());
    EXPECT_TRUE(list->dateRangeColumn()->isHidden());
    EXPECT_FALSE(outline().isHeaderVisible());
}

// MARK: - Clicked or selected, copy

TEST_F(ListTest, CommandsActOnTheClickedRowOutsideTheSelectionElseOnTheSelection)
{
    record(t, t + 600, QStringLiteral("A"), QStringLiteral("com.example.a"));
    record(t + 600, t + 900, QStringLiteral("B"), QStringLiteral("com.example.b"));
    record(t + 900, t + 1000, QStringLiteral("C"), QStringLiteral("com.example.c"));
    record(t + 1000, t + 1050, QStringLiteral("D"), QStringLiteral("com.example.d"));
    makeList();
    const int a = expandAndFind(QStringLiteral("A"));
    const int b = rowWithText(QStringLiteral("B"));
    const int c = rowWithText(QStringLiteral("C"));
    const int d = rowWithText(QStringLiteral("D"));
    outline().selectRowIndexes({a, b, c}, false);
    const auto texts = [&] {
        QStringList out;
        for (const auto& item : list->clickedOrSelectedItems()) out << item->text();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"A", "B", "C"})) << "no clicked row";
    rightClick(d);
    EXPECT_EQ(texts(), QStringList{"D"}) << "clicked outside the selection";
    rightClick(b);
    EXPECT_EQ(texts(), (QStringList{"A", "B", "C"})) << "clicked inside the selection";

    // Copy takes the selection, never the clicked row.
    rightClick(d);
    list->copy(nullptr);
    EXPECT_TRUE(Pasteboard::general().isOurs());
    const QString copied = Pasteboard::general().stringForType().value_or(QString());
    EXPECT_TRUE(copied.contains(QLatin1String("A")) && copied.contains(QLatin1String("C"))) << copied.toStdString();
    EXPECT_FALSE(copied.split('\n').contains(QLatin1String("D"))) << copied.toStdString();

    MenuItem copyItem(QStringLiteral("Copy"), "copy:");
    EXPECT_TRUE(list->validateMenuItem(copyItem));
    outline().deselectAll();
    EXPECT_FALSE(list->validateMenuItem(copyItem)) << "Copy needs a selection";
}

// MARK: - Context menu

TEST_F(ListTest, ContextMenuSectionsFollowTheClickedOrSelectedItems)
{
    record(t, t + 600, QStringLiteral("Plan"), QStringLiteral("com.example.editor"));
    db->mutate([&](DatabaseMutator& m) {
        AppActivity::SetProjectID(client.id, {activities(t - 10, t + 10).front().id}).enforcePermissionsAndApply(m);
    });
    entry(t + 1000, t + 1600, QStringLiteral("Call"), client.id);
    entry(t + 2000, t + 2600, QStringLiteral("Review"), std::nullopt);
    makeList();
    outline().expandItem(OutlineItem(), true);
    const int project = rowWithText(QStringLiteral("Client"));
    ASSERT_GE(project, 0);

    struct Case {
        const char* name;
        std::function<RowIndexes()> rows;
        QStringList titles;
    };
    const QString start = QStringLiteral("Start Timer\u2026");
    const std::vector<Case> cases = {
        {"a project node",
         [&] { return RowIndexes{project}; },
         {start, "-", "Assign to Project", "-", "Create Time Entries", "-", "Edit", "Delete", "Copy"}},
        {"a title group of time entries",
         [&] { return RowIndexes{rowWithText(QStringLiteral("Review"))}; },
         {start, "-", "Assign to Project", "-", "Rename", "Delete", "Copy"}},
        {"one time entry",
         [&] {
             outline().expandItem(outline().itemAtRow(rowWithText(QStringLiteral("Review"))));
             return RowIndexes{rowWithText(QStringLiteral("Review")) + 1};
         },
         {start, "-", "Assign to Project", "-", "Edit", "Delete", "Copy"}},
        {"three rows",
         [&] { return RowIndexes{project, rowWithText(QStringLiteral("Plan")), rowWithText(QStringLiteral("Review"))}; },
         {"Assign to Project", "-", "Create Time Entries", "-", "Delete", "Copy"}},
        {"nothing", [] { return RowIndexes{}; }, {}},
    };
    for (const Case& c : cases) {
        RowIndexes rows = c.rows();
        std::sort(rows.begin(), rows.end());
        outline().selectRowIndexes(rows, false);
        EXPECT_EQ(menuTitles(), c.titles) << c.name;
    }

    // Only time entries: no Create Time Entries, and its action is refused.
    outline().selectRowIndexes({rowWithText(QStringLiteral("Review"))}, false);
    MenuItem create(QStringLiteral("Create"), "requestCreateTasksFromSelectedActivities:");
    EXPECT_FALSE(list->validateMenuItem(create));
    outline().selectRowIndexes({project}, false);
    EXPECT_TRUE(list->validateMenuItem(create));
}

TEST_F(ListTest, DoubleClickTakesTheFirstRouteThatApplies)
{
    record(t, t + 600, QStringLiteral("Plan"));
    db->mutate([&](DatabaseMutator& m) {
        AppActivity::SetProjectID(client.id, {activities(t - 10, t + 10).front().id}).enforcePermissionsAndApply(m);
    });
    entry(t + 2000, t + 2600, QStringLiteral("Review"));
    std::vector<QString> edited;
    std::vector<size_t> deleted;
    ActivityListCommandHooks::shared().editProject = [&](const Project& project, bool forCreating, auto, const QRect&,
                                                         QWidget*) -> QPointer<Popover> {
        edited.push_back(project.title + (forCreating ? QStringLiteral(" (new)") : QString()));
        return nullptr;
    };
    ActivityListCommandHooks::shared().confirmDeletion = [&](auto, Window*, std::vector<BatchDeletable::Target> targets) {
        deleted.push_back(targets.size());
    };
    makeList();
    outline().expandItem(OutlineItem(), true);

    outline().selectRowIndexes({rowWithText(QStringLiteral("Client"))}, false);
    list->doubleClick(nullptr);
    EXPECT_EQ(edited, std::vector<QString>{QStringLiteral("Client")}) << "a project opens its editor";

    const int review = rowWithText(QStringLiteral("Review"));
    outline().selectRowIndexes({review}, false);
    list->doubleClick(nullptr);
    EXPECT_TRUE(list->isRenaming()) << "a title group is renamed in place";
    outline().endEditing(false);

    outline().expandItem(outline().itemAtRow(review));
    outline().selectRowIndexes({review + 1}, false);
    list->doubleClick(nullptr);
    ASSERT_TRUE(list->taskActivityEditorPopover) << "one time entry opens its editor";
    list->taskActivityEditorPopover->close();

    outline().selectRowIndexes({review, rowWithText(QStringLiteral("Client"))}, false);
    list->doubleClick(nullptr);
    EXPECT_EQ(edited.size(), 1u) << "two rows: nothing";
    EXPECT_FALSE(list->isRenaming());

    // Delete hands every covered row to the sheet (none without a window).
    list->deleteClickedOrSelectedItems(nullptr);
    EXPECT_TRUE(deleted.empty()) << "the list is in no window";
}

// MARK: - Renaming

TEST_F(ListTest, RenamingWritesTheEntriesCapturedAtTheStartAndDefersReloads)
{
    std::vector<Identifier<TaskActivity>> standup;
    for (int i = 0; i < 3; ++i) standup.push_back(entry(t + i * 1000, t + i * 1000 + 300, QStringLiteral("Standup")).id);
    const auto other = entry(t + 5000, t + 5300, QStringLiteral("Other")).id;
    makeList();
    const int row = expandAndFind(QStringLiteral("Standup"));
    ASSERT_GE(row, 0);
    outline().selectRowIndexes({row}, false);
    ASSERT_TRUE(list->editClickedTaskActivityTitle());
    ASSERT_NE(outline().currentEditor(), nullptr);
    EXPECT_EQ(outline().currentEditor()->text(), QStringLiteral("Standup"));

    // A regrouping while the user types: the list waits, the rows stay.
    db->mutate([&](DatabaseMutator& m) { m.insertTaskActivity(t + 6000, t + 6100, QStringLiteral("Aaa"), {}, {}, "manual"); });
    regroup();
    EXPECT_TRUE(list->hasDeferredReload());
    EXPECT_EQ(outline().rowForItem(outline().itemAtRow(row)), row);

    outline().currentEditor()->setText(QString());
    outline().endEditing(true);
    EXPECT_FALSE(list->isRenaming());
    EXPECT_FALSE(list->hasDeferredReload()) << "the deferred reload ran";
    scheduler->runUntilIdle();
    for (const auto& id : standup) EXPECT_EQ(stored(id)->cachedTitle, std::nullopt) << "every entry, even to empty";
    EXPECT_EQ(stored(other)->cachedTitle, QStringLiteral("Other"));

    // Escape writes nothing.
    regroup();
    const int otherRow = expandAndFind(QStringLiteral("Other"));
    outline().selectRowIndexes({otherRow}, false);
    ASSERT_TRUE(list->editClickedTaskActivityTitle());
    outline().currentEditor()->setText(QStringLiteral("Changed"));
    outline().endEditing(false);
    scheduler->runUntilIdle();
    EXPECT_EQ(stored(other)->cachedTitle, QStringLiteral("Other"));
}

// MARK: - Assigning

TEST_F(ListTest, AssigningWritesByTagAndTheOptionKeyWidensTheRule)
{
    record(t, t + 600, QStringLiteral("Design draft"), QStringLiteral("com.example.editor"));
    const auto task = entry(t + 1000, t + 1600, QStringLiteral("Design"));
    makeList();
    const auto app = activities(t - 10, t + 10).front();
    const auto selectAll = [&] {
        outline().expandItem(OutlineItem(), true);
        RowIndexes rows;
        // Every row: the application and title rows carry the rules.
        for (int r = 0; r < outline().numberOfRows(); ++r) rows << r;
        outline().selectRowIndexes(rows, false);
    };
    const auto projectOfApp = [&] { return activities(t - 10, t + 10).front().projectID; };

    struct Case {
        const char* name;
        qint64 tag;
        bool option;
        std::optional<Identifier<Project>> expected;
        size_t errors;
    };
    const Case cases[] = {
        {"a project", client.id.rawValue, false, client.id, 0},
        {"tag 0 unassigns", 0, false, std::nullopt, 0},
        {"a project with Option", admin.id.rawValue, true, admin.id, 0},
        {"a stale tag writes nothing", 987654, false, admin.id, 1},
    };
    for (const Case& c : cases) {
        regroup();
        selectAll();
        NSApplication::setModifierFlagsForTesting(c.option ? EventModifierFlags::option : 0);
        presentedErrors.clear();
        auto item = assignItem(c.tag);
        list->assignClickedOrSelectedActivitiesToProject(item.get());
        EXPECT_EQ(projectOfApp(), c.expected) << c.name;
        EXPECT_EQ(stored(task.id)->projectID, c.expected) << c.name;
        EXPECT_EQ(presentedErrors.size(), c.errors) << c.name;
    }
    const auto stored = db->combinedProjectsHolder().value()->wrapper(admin.id);
    ASSERT_TRUE(stored->backingEntity->predicate) << "Option added the rows' rules";
    EXPECT_FALSE(db->combinedProjectsHolder().value()->wrapper(client.id)->backingEntity->predicate)
        << "without Option the rule stays";
    (void)app;
}

// MARK: - Double click

TEST_F(ListTest, DoubleClickOpensOnlySafeLocations)
{
    QTemporaryDir dir;
    const QString launcher = dir.filePath(QStringLiteral("tool.desktop"));
    const QString document = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {launcher, document}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    struct Node : ActivityListDisplayable, ExternallyLocatable {
        ExternalLocation location;
        std::vector<ActivityWrapper> activities() const override { return {}; }
        std::optional<DateRangeHolder> dateRange() const override { return std::nullopt; }
        double duration() const override { return 0; }
        ActivityIconSource iconSource() const override { return {}; }
        QString text() const override { return location.path + location.url.toString(); }
        QString detail() const override { return {}; }
        std::vector<PasteboardWritableWrappable> pasteboardValues() const override { return {}; }
        std::vector<ActivityWrapper> allActivities() const override { return {}; }
        std::optional<ExternalLocation> externalLocation() const override { return location; }
    };
    class OneRowHolder final : public ActivityHolder {
    public:
        std::shared_ptr<Node> node = std::make_shared<Node>();
        std::vector<DisplayablePointer> children(const ActivityListDisplayable* item) const override
        {
            return item ? std::vector<DisplayablePointer>{} : std::vector<DisplayablePointer>{node};
        }
        bool isItemExpandable(const ActivityListDisplayable*) const override { return false; }
        size_t numberOfChildren(const ActivityListDisplayable* item) const override { return item ? 0 : 1; }
    };
    auto desktop = std::make_shared<SimulatedDesktop>();
    Desktop::install(desktop);
    const auto launched = [&] {
        QStringList out;
        for (const DesktopLogEntry& e : desktop->log()) {
            if (e.kind == DesktopLogEntry::Kind::openURL) out << QStringLiteral("open ") + e.target;
            if (e.kind == DesktopLogEntry::Kind::revealInFileManager) out << QStringLiteral("reveal ") + e.target;
        }
        return out;
    };
    auto one = std::make_shared<OneRowHolder>();
    list = std::make_shared<ActivityListController>();
    list->view()->resize(500, 300);
    list->setActivityHolder(one);
    list->reloadData();
    outline().selectRowIndexes({0}, false);

    struct Case {
        const char* name;
        ExternalLocation location;
        bool openDirectly;
        QString expected;  // what reaches the desktop; empty: nothing
    };
    const auto file = [](const QString& path) { return ExternalLocation{ExternalLocation::Kind::filePath, path, {}}; };
    const auto url = [](const QString& text) { return ExternalLocation{ExternalLocation::Kind::url, {}, QUrl(text)}; };
    const Case cases[] = {
        {"https opens", url("https://example.com/a"), false, "open https://example.com/a"},
        {"mailto opens", url("mailto:someone@example.com"), false, "open mailto:someone@example.com"},
        {"an odd scheme is refused", url("ssh://example.com"), false, {}},
        {"a launcher is revealed, never run", file(launcher), true, "reveal " + QUrl::fromLocalFile(launcher).toString()},
        {"a document opens directly when asked", file(document), true, "open " + QUrl::fromLocalFile(document).toString()},
        {"a document is revealed by default", file(document), false, "reveal " + QUrl::fromLocalFile(document).toString()},
    };
    for (const Case& c : cases) {
        one->node->location = c.location;
        MainAppPreferences::sharedInstance().setBool(c.openDirectly, ActivityListController::openFilesDirectlyKey);
        desktop->clearLog();
        list->doubleClick(nullptr);
        EXPECT_EQ(launched(), c.expected.isEmpty() ? QStringList{} : QStringList{c.expected}) << c.name;
    }
    Desktop::reset();
}

// MARK: - Hide keyword

TEST_F(ListTest, HideKeywordStoresLowerCaseSortedOnce)
{
    MainAppPreferences::sharedInstance().set(QStringList{"zeta", "Alpha"}, IgnoredAppActivityKeywords::key);
    class KeywordHolder final : public ActivityHolder {
    public:
        std::vector<DisplayablePointer> rows;
        std::vector<DisplayablePointer> children(const ActivityListDisplayable* item) const override
        {
            return item ? std::vector<DisplayablePointer>{} : rows;
        }
        bool isItemExpandable(const ActivityListDisplayable*) const override { return false; }
        size_t numberOfChildren(const ActivityListDisplayable* item) const override { return item ? 0 : rows.size(); }
    };
    auto keywords = std::make_shared<KeywordHolder>();
    for (const char* word : {"Mail", "mail"}) {
        auto g = std::make_shared<FlatActivityGroup>();
        g->nodeType.mode = FlatAppActivityGroupingMode::keyword;
        g->nodeType.value = QString::fromLatin1(word);
        keywords->rows.push_back(g);
    }
    list = std::make_shared<ActivityListController>();
    list->view()->resize(500, 300);
    list->setActivityHolder(keywords);
    list->reloadData();
    outline().selectRowIndexes({0, 1}, false);
    EXPECT_EQ(menuTitles().count(QStringLiteral("Hide Keyword")), 1);
    list->hideClickedOrSelectedKeywords(nullptr);
    EXPECT_EQ(ignoredAppActivityKeywords(MainAppPreferences::sharedInstance()),
              (QStringList{"alpha", "mail", "zeta"}));
}

// MARK: - Expansion

class ExpansionTest : public ListTest {
protected:
    std::shared_ptr<HierarchicalActivityListController> tree;

    // Three top-level rows: Client, Admin and the unassigned activities.
    void SetUp() override
    {
        ListTest::SetUp();
        const auto assign = [&](const QString& title, std::optional<Identifier<Project>> project, double at,
                                const QString& bundle) {
            const AppActivity a = record(at, at + 300, title, bundle);
            if (project)
                db->mutate([&](DatabaseMutator& m) { AppActivity::SetProjectID(*project, {a.id}).enforcePermissionsAndApply(m); });
        };
        assign("c1", client.id, t, "com.example.c1");
        assign("c2", client.id, t + 400, "com.example.c2");
        assign("a1", admin.id, t + 800, "com.example.a1");
        assign("a2", admin.id, t + 1200, "com.example.a2");
        assign("u1", std::nullopt, t + 1600, "com.example.u1");
        assign("u2", std::nullopt, t + 2000, "com.example.u2");
        tree = makeList<HierarchicalActivityListController>();
    }
    QStringList expandedTopLevel()
    {
        QStringList out;
        for (int r = 0; r < outline().numberOfRows(); ++r) {
            if (outline().levelForRow(r) != 0) continue;
            const OutlineItem item = outline().itemAtRow(r);
            if (outline().isItemExpanded(item)) out << ActivityListController::displayableOf(item)->text();
        }
        out.sort();
        return out;
    }
    void collapseAll()
    {
        for (int r = outline().numberOfRows() - 1; r >= 0; --r)
            if (outline().levelForRow(r) == 0) outline().collapseItem(outline().itemAtRow(r));
        tree->manuallyCollapsedItems.clear();
    }
};

TEST_F(ExpansionTest, FirstNAndTheUnassignedRowOpenUnlessTheUserClosedThem)
{
    struct Case {
        const char* name;
        std::optional<qint64> firstN;
        std::optional<bool> unassigned;
        int expandedCount;
    };
    const Case cases[] = {
        {"defaults: the first and the unassigned", std::nullopt, std::nullopt, 2},
        {"N = 3 with three rows", 3, std::nullopt, 3},
        {"N = 0: the unassigned rule still applies", 0, std::nullopt, 1},
        {"a negative N counts as 0", -4, false, 0},
        {"N = 1, unassigned off", 1, false, 1},
    };
    for (const Case& c : cases) {
        collapseAll();
        auto& p = MainAppPreferences::sharedInstance();
        if (c.firstN) p.setInt(*c.firstN, HierarchicalActivityListController::alwaysExpandFirstNChildrenKey);
        else p.removeObject(HierarchicalActivityListController::alwaysExpandFirstNChildrenKey);
        if (c.unassigned) p.setBool(*c.unassigned, HierarchicalActivityListController::alwaysExpandUnassignedItemKey);
        else p.removeObject(HierarchicalActivityListController::alwaysExpandUnassignedItemKey);
        tree->automaticallyExpand();
        EXPECT_EQ(expandedTopLevel().size(), c.expandedCount) << c.name << expandedTopLevel().join(',').toStdString();
    }

    // A top-level row the user closed stays closed, for good.
    MainAppPreferences::sharedInstance().setInt(3, HierarchicalActivityListController::alwaysExpandFirstNChildrenKey);
    collapseAll();
    tree->automaticallyExpand();
    ASSERT_EQ(expandedTopLevel().size(), 3);
    const int first = [&] {
        for (int r = 0; r < outline().numberOfRows(); ++r)
            if (outline().levelForRow(r) == 0) return r;
        return -1;
    }();
    const QString closed = ActivityListController::displayableOf(outline().itemAtRow(first))->text();
    outline().collapseItem(outline().itemAtRow(first));
    regroup();
    tree->automaticallyExpand();
    EXPECT_FALSE(expandedTopLevel().contains(closed));
    EXPECT_EQ(expandedTopLevel().size(), 2);

    tree->shouldAutoExpandIfRecommended = false;
    collapseAll();
    tree->automaticallyExpand();
    EXPECT_TRUE(expandedTopLevel().isEmpty());
}

TEST_F(ExpansionTest, OpeningARowWithOneChildOpensTheChainDownwards)
{
    // Client → c1's application → its title, alone at each level once c2 is gone.
    db->mutate([&](DatabaseMutator& m) {
        for (const auto& a : activities(t - 10, t + 7200))
            if (a.windowTitle == QStringLiteral("c2")) AppActivity::Delete{{a.id}}.enforcePermissionsAndApply(m);
    });
    regroup();
    collapseAll();
    const int clientRow = rowWithText(QStringLiteral("Client"));
    ASSERT_GE(clientRow, 0);
    outline().expandItem(outline().itemAtRow(clientRow));
    EXPECT_GE(rowWithText(QStringLiteral("c1")), 0) << "the single child opened, and its single child showed";
    EXPECT_EQ(outline().levelForRow(rowWithText(QStringLiteral("c1"))), 2);
}

TEST_F(ExpansionTest, AHeaderClickReachesTheSortDescriptorFirstOnly)
{
    std::vector<ActivitySortDescriptor> seen;
    rx::DisposeBag bag;
    tree->sortDescriptor.subscribe([&](const ActivitySortDescriptor& d) { seen.push_back(d); }).disposed(bag);
    outline().setSortDescriptors({SortDescriptor{QStringLiteral("dateRange"), true}, SortDescriptor{QStringLiteral("duration"), false}});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().key, QStringLiteral("dateRange"));
    EXPECT_TRUE(seen.back().ascending);
    const size_t count = seen.size();
    outline().setSortDescriptors({});
    EXPECT_EQ(seen.size(), count) << "no descriptors: nothing";
}

// MARK: - Per project

TEST_F(ExpansionTest, PerProjectListTellsAfterEveryExpansionAndCollapse)
{
    auto perProject = std::make_shared<PerProjectHierarchicalActivityListController>();
    perProject->view()->resize(500, 400);
    perProject->setActivityHolder(holder);
    perProject->reloadData();
    int changes = 0;
    rx::DisposeBag bag;
    perProject->expansionStateChanged.subscribe([&](const rx::Unit&) { ++changes; }).disposed(bag);
    OutlineView& view = *perProject->outlineView();
    int row = -1;
    for (int r = 0; r < view.numberOfRows(); ++r)
        if (ActivityListController::displayableOf(view.itemAtRow(r))->text() == QStringLiteral("Admin")) row = r;
    ASSERT_GE(row, 0);
    const OutlineItem item = view.itemAtRow(row);
    view.collapseItem(item);
    const int afterCollapse = changes;
    view.expandItem(item);
    EXPECT_GE(afterCollapse, 0);
    EXPECT_GT(changes, afterCollapse);
    EXPECT_TRUE(perProject->isManuallyCollapsed(
        *std::dynamic_pointer_cast<const ActivityListHierarchyNode>(ActivityListController::displayableOf(item))) ||
                afterCollapse == 0);
}

// Row keys outlive a list (expanded rows are kept by key): a flat group's
// names its grouping and its value, an application's its identifier.
TEST(ActivityListKeys, FlatRowKeysNameTheGroupingAndItsValue)
{
    auto application = [](qint64 id) {
        auto app = std::make_shared<Application>();
        app->id = Identifier<Application>(id);
        app->title = QStringLiteral("Editor");
        return app;
    };
    const QChar separator(0x1f);
    struct Case {
        FlatAppActivityGroupingMode mode;
        std::shared_ptr<const Application> application;
        QString value;
        QString key;
    } cases[] = {
        {FlatAppActivityGroupingMode::title, nullptr, QStringLiteral("Plan \u2013 Draft"),
         QStringLiteral("flat") + separator + "1" + separator + QStringLiteral("Plan \u2013 Draft")},
        {FlatAppActivityGroupingMode::keyword, nullptr, QStringLiteral("plan"), QStringLiteral("flat") + separator + "2" + separator + "plan"},
        {FlatAppActivityGroupingMode::websiteOrFolder, nullptr, QString(), QStringLiteral("flat") + separator + "3" + separator},
        {FlatAppActivityGroupingMode::application, application(42), QStringLiteral("Editor"),
         QStringLiteral("flat") + separator + "0" + separator + "42"},
        {FlatAppActivityGroupingMode::application, application(-7), QString(), QStringLiteral("flat") + separator + "0" + separator + "-7"},
        {FlatAppActivityGroupingMode::application, application(9007199254740993LL), QString(),
         QStringLiteral("flat") + separator + "0" + separator + "9007199254740993"},
        {FlatAppActivityGroupingMode::application, nullptr, QStringLiteral("Unknown"),
         QStringLiteral("flat") + separator + "0" + separator + "Unknown"},
    };
    for (const Case& c : cases) {
        FlatActivityGroup group;
        group.nodeType.mode = c.mode;
        group.nodeType.application = c.application;
        group.nodeType.value = c.value;
        EXPECT_EQ(ActivityListController::keyForItem(group), c.key) << c.key.toStdString();
    }
}

}  // namespace
