// The project and filter list over a real database on virtual time: first
// load and expansion, selection across reloads, badges, the context menu,
// renaming, adding, migration, drop reactions and the filter button.

#include "HalvikDatabase/Mutations.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Hint.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Button.h"
#include "appkit/Menu.h"
#include "appkit/Popover.h"
#include "appkit/Toolbar.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/OperationQueue.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowFilters.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

int loggedCount(const QString& event, const QString& attribute = QString())
{
    QFile file(AnalyticsWrapper::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return 0;
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains(('"' + event + '"').toUtf8()) && (attribute.isEmpty() || line.contains(attribute.toUtf8()))) ++count;
    return count;
}

QStringList titles(const std::vector<GroupingListElement>& elements)
{
    QStringList result;
    for (const auto& e : elements) result << e.title;
    return result;
}

class ProjectListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        MainAppPreferences::resetSharedInstanceForTesting();
        Hint::resetForTesting();
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("list-%1.sqlite").arg(++counter));
        db = PotentiallyMutableDatabase::open(configuration);
        db->setErrorPresenter([this](const DatabaseError& error, const QString&, int) { presented.push_back(error); });
        queue = std::make_unique<OperationQueue>(QStringLiteral("test"));
    }
    void TearDown() override
    {
        NSApplication::setModifierFlagsForTesting(std::nullopt);
        lists.clear();
        models.clear();
        window.reset();
        queue.reset();
        db.reset();
        scheduler->runUntilIdle();
        Storyboard::resetForTesting();
        Scheduler::reset();
    }
    void write(const std::function<void(DatabaseMutator&)>& body) { ASSERT_TRUE(db->mutateOrPresentError("T", 1, body)); }
    Project project(const QString& title, std::optional<Identifier<Project>> parent = {},
                    std::optional<Identifier<TeamMembership>> team = {}, std::optional<QString> rule = {})
    {
        Project made;
        write([&](DatabaseMutator& m) {
            made = m.insertProject(team, title, parent, std::nullopt, QColor(Qt::blue), 0, false,
                                   rule ? Predicate::parse(*rule) : std::nullopt, {});
        });
        return made;
    }
    TeamMembership team(const QString& name, quint64 permissions, quint64 shared = 0)
    {
        TeamMembership made;
        write([&](DatabaseMutator& m) { made = m.insertTeamMembership(qint64(name.size()), name, permissions, shared); });
        return made;
    }
    static quint64 bit(TeamPermission p) { return quint64(1) << int(p); }

    // The sections of the current holders, as the window builds them.
    std::vector<std::shared_ptr<GroupingListViewModel>> sections()
    {
        std::vector<std::shared_ptr<GroupingListViewModel>> result;
        const auto combined = db->combinedProjectsHolder().value();
        const auto memberships = db->teamMembershipsHolder().value();
        const bool hasTeams = memberships && !memberships->activeTeamMemberships.empty();
        for (const ProjectsHolder& holder : combined->projectsHolders) {
            std::optional<TeamMembership> membership;
            if (holder.membershipID && memberships)
                if (auto* m = memberships->membership(*holder.membershipID)) membership = *m;
            result.push_back(std::make_shared<ProjectGroupingListViewModel>(db, combined, &holder, membership, hasTeams,
                                                                            durations.asObservable(),
                                                                            rx::Observable<TaskActivitiesHolder>::never()));
        }
        return result;
    }
    // A project list in a shown window, following the database.
    std::shared_ptr<GroupingListViewController> makeList(const QString& name = QStringLiteral("TaskList"))
    {
        auto model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects);
        model->optionKeyIsHeld = [] { return false; };
        auto list = GroupingListViewController::fromStoryboard();
        list->prepare(db, model, loaded.asObservable(), GroupingListContentType::projects, nullptr, name, false);
        model->prepare(rx::combineLatest(db->combinedProjectsHolder().asObservable(), db->teamMembershipsHolder().asObservable())
                           .map([this](const auto&) { return sections(); }));
        if (!window) {
            window = std::make_unique<Window>();
            window->resize(320, 600);
        }
        window->setContentView(list->view());
        window->show();
        models.push_back(model);
        lists.push_back(list);
        return list;
    }
    OutlineView& outline(GroupingListViewController& list) { return *list.outlineView(); }
    int rowOf(GroupingListViewController& list, const QString& key) { return outline(list).rowForItem(OutlineItem(key)); }
    QString key(const Project& p) { return QStringLiteral("project:%1").arg(p.id.rawValue); }
    void rightClick(GroupingListViewController& list, int row)
    {
        OutlineView& view = outline(list);
        const QPoint point = row >= 0 ? view.rectOfRow(row).center() : QPoint(10, view.viewport()->height() - 2);
        for (bool press : {true, false}) {
            QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(point),
                              view.viewport()->mapToGlobal(QPointF(point)), Qt::RightButton,
                              press ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &event);
        }
    }
    QStringList menuTitles(GroupingListViewController& list)
    {
        Menu menu;
        list.menuNeedsUpdate(menu);
        QStringList result;
        for (const auto& item : menu.items()) result << (item->isSeparatorItem() ? QStringLiteral("-") : item->title());
        return result;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<Window> window;
    rx::BehaviorRelay<bool> loaded{false};
    rx::BehaviorRelay<ItemDurations> durations{ItemDurations()};
    std::vector<std::shared_ptr<CombinedGroupingListViewModel>> models;
    std::vector<std::shared_ptr<GroupingListViewController>> lists;
    std::vector<DatabaseError> presented;
};

TEST_F(ProjectListTest, AFreshProfileExpandsEverythingOnceThenHeadersAndTheirChildren)
{
    const Project a = project(QStringLiteral("A"));
    const Project a1 = project(QStringLiteral("A1"), a.id);
    const Project a11 = project(QStringLiteral("A11"), a1.id);
    auto list = makeList();
    EXPECT_TRUE(outline(*list).isItemExpanded(OutlineItem(key(a1)))) << "everything, recursively";
    EXPECT_GE(rowOf(*list, key(a11)), 0);
    EXPECT_EQ(MainAppPreferences::sharedInstance().getBool(GroupingListViewController::hasBeenInitializedBeforeKeyPrefix +
                                                           QStringLiteral("TaskList")),
              true);
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), QStringList{"All Activities"}) << "the empty-selection rule";
    // Header rows: group rows that never select or collapse.
    const OutlineItem header = outline(*list).itemAtRow(rowOf(*list, QStringLiteral("projects:personal")));
    EXPECT_TRUE(list->isGroupItem(outline(*list), header));
    EXPECT_FALSE(list->shouldSelectItem(outline(*list), header));
    EXPECT_FALSE(list->shouldShowOutlineCellForItem(outline(*list), header));
    EXPECT_EQ(list->badgeSize(rowOf(*list, QStringLiteral("projects:personal"))), QSize(16, 16));

    // Collapse A1 and make a second list of the same name: the header and its
    // children open, A1 stays as saved.
    outline(*list).collapseItem(OutlineItem(key(a1)));
    outline(*list).flushAutosave();
    auto again = makeList();
    EXPECT_TRUE(outline(*again).isItemExpanded(OutlineItem(key(a))));
    EXPECT_FALSE(outline(*again).isItemExpanded(OutlineItem(key(a1))));
    EXPECT_LT(rowOf(*again, key(a11)), 0);
}

TEST_F(ProjectListTest, SelectionSurvivesReloadsAVanishedItemDropsOutAndUnchangedOnesReportNothing)
{
    const Project a = project(QStringLiteral("A"));
    const Project b = project(QStringLiteral("B"));
    auto list = makeList();
    int reports = 0;
    rx::DisposeBag bag;
    list->model()->selectedElements().subscribe([&](const auto&) { ++reports; }).disposed(bag);
    list->selectItems({*list->model()->element(key(a)), *list->model()->element(key(b))}, false);
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), (QStringList{"A", "B"}));
    const int before = reports;
    list->reloadData();
    list->reloadData();
    EXPECT_EQ(reports, before) << "an unchanged selection reports nothing and loops nowhere";
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), (QStringList{"A", "B"}));
    // Selecting the same again changes nothing.
    list->selectItems({*list->model()->element(key(a)), *list->model()->element(key(b))}, false);
    EXPECT_EQ(reports, before);

    write([&](DatabaseMutator& m) { Project::Delete{{b.id}}.enforcePermissionsAndApply(m); });
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), QStringList{"A"}) << "the model is told";
    EXPECT_EQ(outline(*list).selectedRowIndexes(), RowIndexes{rowOf(*list, key(a))});
}

TEST_F(ProjectListTest, ACollapsedRowStandsForItsSubtreeAndBadgesItAndAnExpandedOneForItself)
{
    const Project a = project(QStringLiteral("A"));
    const Project a1 = project(QStringLiteral("A1"), a.id);
    durations.accept(ItemDurations({{a.id.rawValue, 3600}, {a1.id.rawValue, 1800}}, 5400, 0));
    auto list = makeList();
    list->selectItems({*list->model()->element(key(a))}, false);
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), QStringList{"A"});
    EXPECT_EQ(list->badgeValue(*list->model()->element(key(a))), QStringLiteral("1h"));
    outline(*list).collapseItem(OutlineItem(key(a)));
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), (QStringList{"A", "A1"}));
    EXPECT_EQ(list->badgeValue(*list->model()->element(key(a))), QStringLiteral("1h 30m"));
    outline(*list).expandItem(OutlineItem(key(a)));
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), QStringList{"A"});
    // With the preference, expanded rows count their subtree too.
    MainAppPreferences::sharedInstance().setBool(true, GroupingListViewController::alwaysIncludeSubprojectDurationsInBadgesKey);
    auto other = makeList(QStringLiteral("Other"));
    EXPECT_EQ(other->badgeValue(*other->model()->element(key(a))), QStringLiteral("1h 30m"));
}

TEST_F(ProjectListTest, ContextMenuRowsFollowPermissionsEditabilityArchivingAndTheClickedRow)
{
    const TeamMembership studio = team(QStringLiteral("Studio"), bit(TeamPermission::createProjects) | bit(TeamPermission::archiveProjects));
    const TeamMembership shared = team(QStringLiteral("Shared"), bit(TeamPermission::createProjects) | bit(TeamPermission::editProjects),
                                       quint64(1) << 2);
    const Project mine = project(QStringLiteral("Mine"), {}, {}, QStringLiteral("windowTitle == \"x\""));
    project(QStringLiteral("Mine 1"), mine.id);
    project(QStringLiteral("Mine 2"), mine.id);
    const Project old = project(QStringLiteral("Old"));
    write([&](DatabaseMutator& m) { Project::SetIsArchived(true, old.id).enforcePermissionsAndApply(m); });
    const Project theirs = project(QStringLiteral("Theirs"), {}, studio.id);
    auto list = makeList();
    list->model()->setDisplaysArchivedElements(true);
    const QString archived = QStringLiteral("Show Archived Projects");
    const QString migrateShared = QStringLiteral("Migrate to Shared");
    struct Case {
        const char* what;
        QString row;
        QStringList expected;
    };
    const Case cases[] = {
        {"a personal project with sub-projects and a rule",
         key(mine),
         {"New Sub-Project…", "Rename…", "Edit…", "Duplicate", "Archive", "Order Sub-Projects Alphabetically", "Delete", "-",
          "Start Timer…", "-", "Re-Apply Rules to Visible Activities", "-", migrateShared, "-", archived}},
        {"an archived personal project",
         key(old),
         {"New Sub-Project…", "Rename…", "Edit…", "Duplicate", "Unarchive", "Delete", "-", "Start Timer…", "-", migrateShared, "-",
          archived}},
        {"a team project without permission 1, its team not sharing operation 2",
         key(theirs),
         {"Edit…", "Archive", "-", "Start Timer…", "-", archived}},
        {"a group header", QStringLiteral("projects:personal"), {"-", archived}},
        {"below the last row", QString(), {}},
    };
    for (const Case& c : cases) {
        rightClick(*list, c.row.isEmpty() ? -1 : rowOf(*list, c.row));
        EXPECT_EQ(menuTitles(*list), c.expected) << c.what;
    }
    // The re-apply item waits for the activities.
    rightClick(*list, rowOf(*list, key(mine)));
    Menu menu;
    list->menuNeedsUpdate(menu);
    auto reapply = std::find_if(menu.items().begin(), menu.items().end(),
                                [](const auto& i) { return i->title() == QStringLiteral("Re-Apply Rules to Visible Activities"); });
    ASSERT_NE(reapply, menu.items().end());
    EXPECT_FALSE(list->validateMenuItem(**reapply));
    loaded.accept(true);
    EXPECT_TRUE(list->validateMenuItem(**reapply));
    (void)shared;
}

TEST_F(ProjectListTest, MenuItemsCarryImagesOnlyOnTheNewerSystems)
{
    const Project a = project(QStringLiteral("A"));
    auto list = makeList();
    auto images = [&] {
        rightClick(*list, rowOf(*list, key(a)));
        Menu menu;
        list->menuNeedsUpdate(menu);
        int count = 0;
        for (const auto& item : menu.items())
            if (!item->isSeparatorItem() && !item->image().isNull()) ++count;
        return count;
    };
    EXPECT_EQ(images(), 0);
    ProcessInfo::setOperatingSystemVersionForTesting({26, 0, 0});
    EXPECT_GT(images(), 4);
    ProcessInfo::resetForTesting();
}

TEST_F(ProjectListTest, RightClickInsideTheSelectionActsOnItAndOutsideOnTheClickedRowAlone)
{
    const Project a = project(QStringLiteral("A"));
    const Project b = project(QStringLiteral("B"));
    const Project c = project(QStringLiteral("C"));
    auto list = makeList();
    list->selectItems({*list->model()->element(key(a)), *list->model()->element(key(b))}, false);
    rightClick(*list, rowOf(*list, key(c)));
    EXPECT_EQ(titles(list->clickedOrSelectedItems()), QStringList{"C"});
    EXPECT_EQ(titles(list->model()->currentSelectedElements()), (QStringList{"A", "B"})) << "a right press never selects";
    rightClick(*list, rowOf(*list, key(b)));
    EXPECT_EQ(titles(list->clickedOrSelectedItems()), (QStringList{"A", "B"}));
}

TEST_F(ProjectListTest, MixedArchivingTurnsEachProjectByItsOwnState)
{
    const Project a = project(QStringLiteral("A"));
    const Project b = project(QStringLiteral("B"));
    write([&](DatabaseMutator& m) { Project::SetIsArchived(true, b.id).enforcePermissionsAndApply(m); });
    auto list = makeList();
    list->model()->setDisplaysArchivedElements(true);
    list->selectItems({*list->model()->element(key(a)), *list->model()->element(key(b))}, false);
    rightClick(*list, rowOf(*list, key(b)));
    EXPECT_TRUE(menuTitles(*list).contains(QStringLiteral("Unarchive")));
    list->toggleClickedItemArchived(nullptr);
    scheduler->runUntilIdle();
    const auto holder = db->combinedProjectsHolder().value();
    EXPECT_TRUE(holder->wrapper(a.id)->backingEntity->isArchived);
    EXPECT_FALSE(holder->wrapper(b.id)->backingEntity->isArchived);
}

TEST_F(ProjectListTest, RenamingWritesToTheElementItBeganOnEvenWhenTheListReloadsMeanwhile)
{
    const Project b = project(QStringLiteral("B"));
    auto list = makeList();
    rightClick(*list, rowOf(*list, key(b)));
    list->renameClickedItem(nullptr);
    ASSERT_TRUE(outline(*list).currentEditor());
    EXPECT_TRUE(list->isRenaming());
    // A project appears above B while the title is edited: no reload yet.
    write([&](DatabaseMutator& m) {
        m.insertProject(std::nullopt, QStringLiteral("A"), std::nullopt, -1.0, QColor(Qt::red), 0, false, std::nullopt, {});
    });
    EXPECT_EQ(outline(*list).itemAtRow(2).key(), key(b)) << "the rows wait for the edit";
    // An emptied title keeps editing; a real one is written to B.
    outline(*list).currentEditor()->setText(QString());
    outline(*list).endEditing(true);
    ASSERT_TRUE(outline(*list).currentEditor());
    outline(*list).currentEditor()->setText(QStringLiteral("Bee"));
    outline(*list).endEditing(true);
    scheduler->runUntilIdle();
    EXPECT_FALSE(list->isRenaming());
    EXPECT_EQ(db->combinedProjectsHolder().value()->wrapper(b.id)->title(), QStringLiteral("Bee"));
    EXPECT_TRUE(presented.empty());
}

TEST_F(ProjectListTest, NewProjectsGoWhereTheSelectionAndThePlaceSay)
{
    const TeamMembership studio = team(QStringLiteral("Studio"), bit(TeamPermission::createProjects) | bit(TeamPermission::editProjects));
    const Project mine = project(QStringLiteral("Mine"));
    const Project theirs = project(QStringLiteral("Theirs"), {}, studio.id);
    auto list = makeList();
    using Place = GroupingListViewController::Place;
    struct Case {
        const char* what;
        std::vector<Project> selection;
        Place place;
        std::optional<Identifier<Project>> parent;
        std::optional<Identifier<TeamMembership>> team;
    };
    const Case cases[] = {
        {"nothing selected", {}, Place{}, std::nullopt, std::nullopt},
        {"one team project", {theirs}, Place{}, theirs.id, studio.id},
        {"two projects", {mine, theirs}, Place{}, std::nullopt, std::nullopt},
        {"team header, a personal project selected", {mine}, Place{true, studio.id}, std::nullopt, studio.id},
        {"personal header, a team project selected", {theirs}, Place{true, std::nullopt}, std::nullopt, std::nullopt},
        {"personal header, a personal project selected", {mine}, Place{true, std::nullopt}, mine.id, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<GroupingListElement> selection;
        for (const Project& p : c.selection) selection.push_back(*list->model()->element(key(p)));
        list->model()->selectionDidChange(selection);
        const qint64 before = db->read([](sql::Connection& conn) {
            auto st = conn.prepare("SELECT IFNULL(MAX(id), 0) FROM project");
            st.step();
            return st.int64(0);
        });
        list->addProject(c.place);
        scheduler->advance(0.1);
        scheduler->runUntilIdle();
        const auto holder = db->combinedProjectsHolder().value();
        const ProjectWrapper* made = nullptr;
        for (const auto& [id, w] : holder->projectWrappersByID)
            if (id.rawValue > before) made = w;
        ASSERT_TRUE(made) << c.what;
        EXPECT_EQ(made->title(), QStringLiteral("Project")) << c.what;
        EXPECT_EQ(made->backingEntity->parentID, c.parent) << c.what;
        EXPECT_EQ(made->membershipID, c.team) << c.what;
        if (list->groupingEditorPopover) list->groupingEditorPopover->close();
    }
    // The toolbar's form logs its source; the reveal logs the plain event.
    auto item = std::make_unique<ToolbarItem>(QStringLiteral("x"));
    list->addProject(item.get());
    scheduler->advance(0.1);
    scheduler->runUntilIdle();
    EXPECT_EQ(loggedCount(QStringLiteral("GroupingListViewController.addProject"), QStringLiteral("toolbar")), 1);
    EXPECT_GE(loggedCount(QStringLiteral("GroupingListViewController.addProject")), 2);
    ASSERT_TRUE(list->groupingEditorPopover) << "the new project opens for editing";
    list->groupingEditorPopover->close();
}

TEST_F(ProjectListTest, MigrationAsksFirstAndCopiesOnlyWhenConfirmed)
{
    const TeamMembership studio = team(QStringLiteral("Studio"), bit(TeamPermission::createProjects) | bit(TeamPermission::editProjects));
    const Project mine = project(QStringLiteral("Mine"));
    auto list = makeList();
    auto alerts = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter presenter(alerts);
    auto teamProjects = [&] { return db->combinedProjectsHolder().value()->holder(studio.id)->rootWrapper->children.size(); };
    MenuItem sender(QStringLiteral("Migrate to Studio"));
    sender.setRepresentedObject(QVariant::fromValue(studio.id.rawValue));

    alerts->enqueue(NSAlertSecondButtonReturn);
    rightClick(*list, rowOf(*list, key(mine)));
    list->migrateClickedProjects(&sender);
    scheduler->runUntilIdle();
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText, QStringLiteral("Do you want to migrate these projects to the team 'Studio'?"));
    EXPECT_EQ(alerts->shown()[0].buttonTitles, (QStringList{"Migrate", "Cancel"}));
    EXPECT_EQ(teamProjects(), 0u);

    alerts->enqueue(NSAlertFirstButtonReturn);
    alerts->enqueue(NSAlertFirstButtonReturn);
    rightClick(*list, rowOf(*list, key(mine)));
    list->migrateClickedProjects(&sender);
    scheduler->runUntilIdle();
    ASSERT_EQ(alerts->shown().size(), 3);
    EXPECT_EQ(alerts->shown()[2].messageText, QStringLiteral("Projects migrated to 'Studio'."));
    EXPECT_TRUE(alerts->shown()[2].asSheet);
    EXPECT_EQ(teamProjects(), 1u);
}

TEST_F(ProjectListTest, DropReactionsCountHintsAndNameEachEntryOnce)
{
    const Project a = project(QStringLiteral("A"));
    auto list = makeList();
    const auto target = *list->model()->element(key(a));
    GroupingListDropResult activities{true, false, {GroupingListDropType::of(GroupingListDropType::Kind::activities)}};
    EXPECT_TRUE(list->reactToDrop(activities, target));
    EXPECT_EQ(HintCriteria::numberOfDropsOntoGroupingItem(), 1);
    EXPECT_TRUE(Hint::optionDragElementOntoProject().isEnqueued()) << "fewer than three Option drops so far";

    Hint::resetForTesting();
    GroupingListDropResult both{true, false,
                                {GroupingListDropType::of(GroupingListDropType::Kind::activities),
                                 GroupingListDropType::of(GroupingListDropType::Kind::predicate)}};
    for (int i = 0; i < 3; ++i) list->reactToDrop(both, target);
    EXPECT_EQ(HintCriteria::numberOfOptionDropsOntoGroupingItem(), 3);
    EXPECT_FALSE(Hint::optionDragElementOntoProject().isEnqueued()) << "a rule drop shows no Option hint";
    list->reactToDrop(activities, target);
    EXPECT_FALSE(Hint::optionDragElementOntoProject().isEnqueued()) << "after three Option drops, never again";

    TaskActivity early, late;
    early.id = Identifier<TaskActivity>(7);
    early.startDate = 100;
    late.id = Identifier<TaskActivity>(8);
    late.startDate = 200;
    GroupingListDropType inside = GroupingListDropType::of(GroupingListDropType::Kind::activitiesInsideTaskActivities);
    inside.taskActivities = {late, early, late};
    GroupingListDropResult covered{false, false, {inside}};
    EXPECT_FALSE(list->reactToDrop(covered, target)) << "the model's answer stands";
    EXPECT_EQ(loggedCount(QStringLiteral("GroupingListViewController.DropActivityInsideTaskActivity")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("GroupingListViewController.DropPredicate")), 3);
}

TEST_F(ProjectListTest, TheFilterButtonFollowsTheFilterSelection)
{
    Button button;
    GroupingListElement one;
    one.kind = GroupingListElement::Kind::filter;
    one.identifier = 1;
    one.title = QStringLiteral("Mail");
    GroupingListElement header;
    header.kind = GroupingListElement::Kind::groupHeader;
    header.representedGroup = VirtualGroupingListElement::RepresentedGroup::filterGroupHeader;
    struct Case {
        std::vector<GroupingListElement> selection;
        QString title;
        bool semibold;
    };
    const Case cases[] = {
        {{}, FilterWrapper::filtersButtonTitle(), false},
        {{header}, FilterWrapper::filtersButtonTitle(), false},
        {{one}, QStringLiteral("Mail"), true},
        {{one, one, one}, QStringLiteral("3 Filters"), true},
    };
    for (const Case& c : cases) {
        updateFiltersButton(&button, c.selection);
        EXPECT_EQ(button.title(), c.title);
        EXPECT_EQ(button.toolTip(), c.title);
        EXPECT_EQ(button.font().weight() == QFont::DemiBold, c.semibold) << c.title.toStdString();
        EXPECT_EQ(button.imagePosition(), CellImagePosition::imageLeft);
    }
}

}  // namespace

namespace {

class FixtureSection final : public GroupingListViewModel {
public:
    explicit FixtureSection(std::vector<GroupingListElement> elements) : m_elements(std::move(elements)) {}
    std::vector<GroupingListElement> elements() const override { return m_elements; }

private:
    std::vector<GroupingListElement> m_elements;
};

TEST(ProjectListRowsTest, AVirtualRowWithChildrenHasATriangleSelectsAndCollapses)
{
    GroupingListElement child;
    child.kind = GroupingListElement::Kind::project;
    child.identifier = 5;
    child.title = QStringLiteral("Inside");
    GroupingListElement group;
    group.kind = GroupingListElement::Kind::virtualGroup;
    group.representedGroup = VirtualGroupingListElement::RepresentedGroup::disclosableGroup;
    group.title = QStringLiteral("Group");
    group.children = std::make_shared<std::vector<GroupingListElement>>(std::vector{child});
    auto model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters);
    auto list = GroupingListViewController::fromStoryboard();
    list->prepare(nullptr, model, rx::Observable<bool>::just(false), GroupingListContentType::filters, nullptr,
                  QStringLiteral("FixtureList"), false);
    rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections(
        {std::make_shared<FixtureSection>(std::vector{group})});
    model->prepare(sections.asObservable());
    OutlineView& outline = *list->outlineView();
    ASSERT_EQ(outline.numberOfRows(), 2) << "expanded on the first load";
    const OutlineItem row = outline.itemAtRow(0);
    EXPECT_FALSE(list->isGroupItem(outline, row));
    EXPECT_TRUE(list->shouldShowOutlineCellForItem(outline, row));
    EXPECT_TRUE(list->shouldSelectItem(outline, row));
    EXPECT_TRUE(list->shouldCollapseItem(outline, row));
    EXPECT_EQ(list->heightOfRowByItem(outline, row), GroupingListViewController::groupingListRowHeight);
    outline.collapseItem(row);
    EXPECT_EQ(outline.numberOfRows(), 1);
    Storyboard::resetForTesting();
}

}  // namespace
