#include "HalvikDatabase/Mutations.h"
#include "HalvikUI/DeviceSelection.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "HalvikUI/activitylists/ActivityHolders.h"
#include "appkit/Pasteboard.h"
#include "foundation/OperationQueue.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using Kind = GroupingListElement::Kind;

class GroupingModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        db = openDatabase();
        db->setErrorPresenter([this](const DatabaseError& error, const QString&, int) { presented.push_back(error); });
        model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects);
        model->setDatabase(db);
        model->optionKeyIsHeld = [this] { return option; };
        filters = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters);
        filters->setDatabase(db);
        filters->optionKeyIsHeld = [] { return false; };
        queue = std::make_unique<OperationQueue>(QStringLiteral("test"));
    }
    void TearDown() override
    {
        model.reset();
        filters.reset();
        queue.reset();
        db.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }
    std::shared_ptr<PotentiallyMutableDatabase> openDatabase()
    {
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("grouping-%1.sqlite").arg(++counter));
        return PotentiallyMutableDatabase::open(configuration);
    }
    void write(const std::function<void(DatabaseMutator&)>& body) { ASSERT_TRUE(db->mutateOrPresentError("T", 1, body)); }
    Project project(const QString& title, std::optional<Identifier<Project>> parent = {},
                    std::optional<Identifier<TeamMembership>> team = {}, std::optional<QString> rule = {})
    {
        Project made;
        write([&](DatabaseMutator& m) {
            made = m.insertProject(team, title, parent, std::nullopt, QColor(Qt::red), 0, false,
                                   rule ? Predicate::parse(*rule) : std::nullopt, {});
        });
        return made;
    }
    AppActivity activity(double start, double end, const QString& title, std::optional<QString> url = {})
    {
        AppActivity made;
        write([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = end;
            r.bundleIdentifier = QStringLiteral("com.example.editor");
            r.windowTitle = title;
            r.url = url;
            made = m.insertAppActivity(r);
        });
        return made;
    }
    // The model's sections from the database's holders, as the window makes them.
    void load(rx::Observable<ItemDurations> durations = rx::Observable<ItemDurations>::just(ItemDurations()))
    {
        sections.accept(makeSections(durations));
        filterSections.accept({std::make_shared<FilterGroupingListViewModel>(
            db, db->filtersHolder().value(), rx::Observable<AppActivitiesHolder>::never(), rx::Observable<bool>::just(false),
            *queue)});
        if (!prepared) {
            model->prepare(sections.asObservable());
            filters->prepare(filterSections.asObservable());
            prepared = true;
        }
    }
    std::vector<std::shared_ptr<GroupingListViewModel>> makeSections(rx::Observable<ItemDurations> durations)
    {
        std::vector<std::shared_ptr<GroupingListViewModel>> result;
        const auto combined = db->combinedProjectsHolder().value();
        const auto memberships = db->teamMembershipsHolder().value();
        const bool hasTeams = memberships && !memberships->activeTeamMemberships.empty();
        for (const ProjectsHolder& holder : combined->projectsHolders) {
            std::optional<TeamMembership> membership;
            if (holder.membershipID && memberships)
                if (auto* m = memberships->membership(*holder.membershipID)) membership = *m;
            result.push_back(std::make_shared<ProjectGroupingListViewModel>(
                db, combined, &holder, membership, hasTeams, durations, rx::Observable<TaskActivitiesHolder>::never()));
        }
        return result;
    }
    GroupingListElement element(const QString& key) { return model->element(key).value(); }
    GroupingListElement projectElement(const Project& p) { return element(QStringLiteral("project:%1").arg(p.id.rawValue)); }
    std::shared_ptr<Pasteboard> activityPasteboard(const std::vector<qint64>& apps, const std::vector<qint64>& tasks = {},
                                                   bool ours = true)
    {
        auto pb = Pasteboard::makeInMemory();
        QJsonArray a, t;
        for (qint64 id : apps) a.append(QString::number(id));
        for (qint64 id : tasks) t.append(QString::number(id));
        QJsonObject o;
        o.insert(QStringLiteral("appActivities"), a);
        o.insert(QStringLiteral("taskActivities"), t);
        pb->setData(QJsonDocument(o).toJson(), HierarchicalActivityHolder::activityIdentifiersType);
        if (ours) pb->markAsOurs();
        return pb;
    }
    std::optional<Identifier<Project>> projectOf(const AppActivity& a)
    {
        return db->read([&](sql::Connection& c) -> std::optional<Identifier<Project>> {
            auto st = c.prepare("SELECT project_id FROM app_activity WHERE id = ?1");
            st.bind(1, a.id.rawValue);
            if (!st.step() || st.isNull(0)) return std::nullopt;
            return Identifier<Project>(st.int64(0));
        });
    }
    std::optional<QString> ruleOf(const Project& p)
    {
        const auto rule = db->combinedProjectsHolder().value()->wrapper(p.id)->backingEntity->predicate;
        return rule ? std::optional(rule->format()) : std::nullopt;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::shared_ptr<CombinedGroupingListViewModel> model;
    std::shared_ptr<CombinedGroupingListViewModel> filters;
    std::unique_ptr<OperationQueue> queue;
    rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections{{}};
    rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> filterSections{{}};
    std::vector<DatabaseError> presented;
    bool option = false;
    bool prepared = false;
};

QStringList titles(const std::vector<GroupingListElement>& elements)
{
    QStringList result;
    for (const auto& e : elements) result << e.title;
    return result;
}

TEST_F(GroupingModelTest, ListsAllActivitiesThenOneGroupPerListWithNoProjectLastInThePersonalOne)
{
    const Project a = project(QStringLiteral("Alpha"));
    project(QStringLiteral("Alpha 1"), a.id);
    project(QStringLiteral("Beta"));
    load();
    EXPECT_EQ(titles(model->headerElements()), (QStringList{"All Activities", "Projects"}));
    EXPECT_FALSE(model->headerElements()[0].isGroupHeader());
    const auto& personal = model->headerElements()[1];
    EXPECT_TRUE(personal.isGroupHeader());
    EXPECT_EQ(titles(personal.fullChildren()), (QStringList{"Alpha", "Beta", "No Project"}));
    EXPECT_EQ(titles(personal.fullChildren()[0].fullChildren()), QStringList{"Alpha 1"});

    // With a team: "Personal Projects" and the team's name.
    write([&](DatabaseMutator& m) { m.insertTeamMembership(3, QStringLiteral("Studio"), 0, 0); });
    load();
    EXPECT_EQ(titles(model->headerElements()), (QStringList{"All Activities", "Personal Projects", "Studio"}));
    EXPECT_EQ(titles(model->headerElements()[2].fullChildren()), QStringList{}) << "no \"No Project\" in a team";
    // A team without editing permission: its header's plus is not granted.
    EXPECT_FALSE(model->permissionAvailable(TeamPermission::editProjects, model->headerElements()[2]));
    EXPECT_TRUE(model->permissionAvailable(TeamPermission::editProjects, model->headerElements()[1]));

    load();
    EXPECT_EQ(titles(filters->headerElements()), QStringList{"Filters"}) << "the filter list has no all-activities row";
}

TEST_F(GroupingModelTest, PredicatePerKindOfSelection)
{
    const Project a = project(QStringLiteral("A"));
    const Project a1 = project(QStringLiteral("A1"), a.id);
    write([&](DatabaseMutator& m) { m.insertFilter(QStringLiteral("Web"), Predicate::parse("url CONTAINS \"x\""), false, {}); });
    load();
    const auto all = model->allActivitiesElement();
    const auto pa = projectElement(a), pa1 = projectElement(a1);
    const auto none = element(QStringLiteral("noProject"));
    const auto web = filters->headerElements()[0].fullChildren()[0];
    const auto rule = *Predicate::parse("url CONTAINS \"x\"");
    struct Row {
        const char* what;
        std::vector<GroupingListElement> selection;
        std::optional<ActivityPredicate> expected;
    };
    const Row rows[] = {
        {"nothing", {}, std::nullopt},
        {"all activities", {all, pa}, std::nullopt},
        {"exactly the reported projects", {pa}, ActivityPredicate::projects({a.id.rawValue})},
        {"a reported subtree", {pa, pa1}, ActivityPredicate::projects({a.id.rawValue, a1.id.rawValue})},
        {"no project", {none}, ActivityPredicate::noProject()},
        {"no project and a project",
         {pa1, none},
         ActivityPredicate::orCombined({ActivityPredicate::noProject(), ActivityPredicate::projects({a1.id.rawValue})})},
        {"a filter's rule", {web}, ActivityPredicate::rule(rule)},
    };
    for (const Row& row : rows) EXPECT_EQ(CombinedGroupingListViewModel::predicateFor(row.selection), row.expected) << row.what;
}

TEST_F(GroupingModelTest, ProposedSelections)
{
    const Project a = project(QStringLiteral("A"));
    const Project a1 = project(QStringLiteral("A1"), a.id);
    const Project a2 = project(QStringLiteral("A2"), a.id);
    write([&](DatabaseMutator& m) { Project::SetIsArchived(true, a2.id).enforcePermissionsAndApply(m); });
    load();
    const auto header = model->headerElements()[1];
    const auto pa = projectElement(a);
    // Headers never; an empty proposal selects All Activities here, nothing
    // in the filter list.
    EXPECT_EQ(titles(model->selectedItems({header}, false)), QStringList{"All Activities"});
    EXPECT_EQ(titles(model->selectedItems({}, false)), QStringList{"All Activities"});
    EXPECT_TRUE(filters->selectedItems({}, false).empty());
    // Option: the children of newly selected rows join (archived ones only when shown).
    EXPECT_EQ(titles(model->selectedItems({pa}, true)), (QStringList{"A", "A1"}));
    model->setDisplaysArchivedElements(true);
    EXPECT_EQ(titles(model->selectedItems({pa}, true)), (QStringList{"A", "A1", "A2"}));
    model->selectionDidChange({pa});
    EXPECT_EQ(titles(model->selectedItems({pa}, true)), QStringList{"A"}) << "already selected: no children added";
    // Adding a row to All Activities drops All Activities; picking All Activities alone keeps it alone.
    model->selectionDidChange({model->allActivitiesElement()});
    EXPECT_EQ(titles(model->selectedItems({model->allActivitiesElement(), pa}, false)), QStringList{"A"});
    model->selectionDidChange({pa});
    EXPECT_EQ(titles(model->selectedItems({model->allActivitiesElement(), pa}, false)), QStringList{"All Activities"});
    (void)a1;
}

TEST_F(GroupingModelTest, SelectionReportsDropRepeatsAndNeverFireTheChangeSignal)
{
    const Project a = project(QStringLiteral("A"));
    load();
    int changes = 0, selections = 0;
    rx::DisposeBag bag;
    model->didChange().subscribe([&](const rx::Unit&) { ++changes; }).disposed(bag);
    model->selectedElements().subscribe([&](const std::vector<GroupingListElement>&) { ++selections; }).disposed(bag);
    EXPECT_EQ(selections, 1);
    model->selectionDidChange({projectElement(a)});
    model->selectionDidChange({projectElement(a)});
    EXPECT_EQ(selections, 2);
    EXPECT_EQ(changes, 0);
}

TEST_F(GroupingModelTest, BadgesCountTheSubtreeOnlyWhenAsked)
{
    const Project a = project(QStringLiteral("A"));
    const Project a1 = project(QStringLiteral("A1"), a.id);
    rx::BehaviorRelay<ItemDurations> durations{ItemDurations({{a.id.rawValue, 3600}, {a1.id.rawValue, 1800}}, 7200, 1800)};
    load(durations.asObservable());
    EXPECT_EQ(model->badgeValue(projectElement(a), false), QStringLiteral("1h"));
    EXPECT_EQ(model->badgeValue(projectElement(a), true), QStringLiteral("1h 30m"));
    EXPECT_EQ(model->badgeValue(element("noProject"), false), QStringLiteral("30m"));
    EXPECT_EQ(model->badgeValue(model->allActivitiesElement(), false), QStringLiteral("2h"));
    EXPECT_FALSE(model->badgeValue(model->headerElements()[1], true));
    int changes = 0;
    rx::DisposeBag bag;
    model->didChange().subscribe([&](const rx::Unit&) { ++changes; }).disposed(bag);
    durations.accept(ItemDurations({{a.id.rawValue, 60}}, 60, 0));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model->badgeValue(projectElement(a), true), QStringLiteral("1m"));
}

TEST_F(GroupingModelTest, DroppedActivitiesAssignWidenRulesOrUnassign)
{
    const Project a = project(QStringLiteral("A"));
    write([&](DatabaseMutator& m) { m.insertFilter(QStringLiteral("F"), std::nullopt, false, {}); });
    const AppActivity one = activity(1000, 1100, QStringLiteral("Report"), QStringLiteral("https://docs.example.org/x"));
    const AppActivity two = activity(2000, 2100, QStringLiteral("Notes"));
    load();

    auto result = model->acceptDrop(*activityPasteboard({one.id.rawValue}), DragOperations::every, projectElement(a), -1);
    EXPECT_TRUE(result.dropResult);
    EXPECT_TRUE(result.contains(GroupingListDropType::Kind::activities));
    EXPECT_FALSE(result.contains(GroupingListDropType::Kind::predicate));
    EXPECT_EQ(projectOf(one), a.id);
    EXPECT_FALSE(ruleOf(a)) << "a plain drop only assigns";

    // With Option the rule widens too.
    option = true;
    load();
    result = model->acceptDrop(*activityPasteboard({two.id.rawValue}), DragOperations::every, projectElement(a), -1);
    EXPECT_TRUE(result.dropResult);
    EXPECT_EQ(ruleOf(a), QStringLiteral("application.bundleIdentifier == \"com.example.editor\" AND windowTitle == \"Notes\""));

    // Onto a filter: its rule widens, nothing is assigned.
    load();
    const auto filterElement = filters->headerElements()[0].fullChildren()[0];
    result = filters->acceptDrop(*activityPasteboard({one.id.rawValue}), DragOperations::every, filterElement, -1);
    EXPECT_TRUE(result.dropResult);
    EXPECT_EQ(db->filtersHolder().value()->rootWrapper->children[0]->backingEntity->predicate->format(),
              QStringLiteral("url CONTAINS[c] \"docs.example.org\""));

    // Onto "No Project": unassigned.
    load();
    result = model->acceptDrop(*activityPasteboard({one.id.rawValue}), DragOperations::every, element("noProject"), -1);
    EXPECT_TRUE(result.dropResult);
    EXPECT_FALSE(projectOf(one));
    EXPECT_TRUE(presented.empty());
}

TEST_F(GroupingModelTest, ForeignMalformedAndOtherDatabasesDropsAreRefusedAndWriteNothing)
{
    const Project a = project(QStringLiteral("A"));
    const AppActivity one = activity(1000, 1100, QStringLiteral("Report"));
    load();
    const auto target = projectElement(a);
    auto notOurs = activityPasteboard({one.id.rawValue}, {}, false);
    auto malformed = Pasteboard::makeInMemory();
    malformed->setData("{\"appActivities\": [\"12abc\"]}", HierarchicalActivityHolder::activityIdentifiersType);
    malformed->markAsOurs();
    auto tooMany = Pasteboard::makeInMemory();
    {
        QJsonArray ids;
        for (int i = 1; i <= PasteboardIDWrapper::maximumCount + 1; ++i) ids.append(QString::number(i));
        QJsonObject o;
        o.insert(QStringLiteral("appActivities"), ids);
        tooMany->setData(QJsonDocument(o).toJson(), HierarchicalActivityHolder::activityIdentifiersType);
        tooMany->markAsOurs();
    }
    auto badRule = activityPasteboard({one.id.rawValue});
    badRule->setString(QStringLiteral("windowTitle CONTAINS"), QStringLiteral("application/x-halvik-predicate"));
    auto otherDatabase = Pasteboard::makeInMemory();
    {
        auto other = openDatabase();
        ASSERT_TRUE(PasteboardIDWrapper::write(*otherDatabase, PasteboardIDWrapper::projectIDsType(), *other, {a.id.rawValue}));
    }
    struct Case {
        const char* what;
        std::shared_ptr<Pasteboard> pasteboard;
        GroupingListElement target;
    };
    const Case cases[] = {
        {"not ours", notOurs, target},
        {"malformed ids", malformed, target},
        {"too many ids", tooMany, target},
        {"a rule that does not parse", badRule, target},
        {"another database's projects", otherDatabase, model->headerElements()[1]},
        {"onto a header", activityPasteboard({one.id.rawValue}), model->headerElements()[1]},
        {"onto all activities", activityPasteboard({one.id.rawValue}), model->allActivitiesElement()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model->validateDrop(*c.pasteboard, DragOperations::every, c.target, -1), DragOperations::none) << c.what;
        const auto result = model->acceptDrop(*c.pasteboard, DragOperations::every, c.target, -1);
        EXPECT_FALSE(result.dropResult) << c.what;
        EXPECT_TRUE(result.dropTypes.empty()) << c.what;
    }
    EXPECT_FALSE(projectOf(one));
}

TEST_F(GroupingModelTest, ActivityRowsCarryTheirDatabaseAndAreTakenOnlyByItsLists)
{
    const Project a = project(QStringLiteral("A"));
    const AppActivity one = activity(1000, 1100, QStringLiteral("Report"));
    load();
    // The rows of a list, written as a list writes them.
    const DateRangeHolder range(0, 5000);
    GroupingInput input;
    input.appActivities = AppActivitiesHolder(db->appActivities(range), range);
    input.projects = db->combinedProjectsHolder().value();
    input.dateRange = range;
    const auto root =
        HierarchicalActivityHolder::makeTree(UnifiedGrouping(), input, 0, ActivitySortDescriptor::durationPrototype(), nullptr);
    ASSERT_FALSE(root->visibleChildren().empty());
    const std::vector<const ActivityListDisplayable*> rows{root->visibleChildren().front().get()};
    auto written = [&](const std::optional<QString>& identity) {
        auto pasteboard = Pasteboard::makeInMemory();
        HierarchicalActivityHolder::makeWriteClosure(identity)(rows, *pasteboard);
        pasteboard->markAsOurs();
        return pasteboard;
    };
    auto other = openDatabase();
    struct Case {
        const char* what;
        std::optional<QString> identity;
        bool accepted;
    };
    const Case cases[] = {
        {"another database's rows", PasteboardIDWrapper::databaseIdentity(*other), false},
        {"rows of no known database", std::nullopt, true},
        {"this database's rows", PasteboardIDWrapper::databaseIdentity(*db), true},
    };
    for (const Case& c : cases) {
        auto pasteboard = written(c.identity);
        const auto object = QJsonDocument::fromJson(*pasteboard->dataForType(HierarchicalActivityHolder::activityIdentifiersType)).object();
        EXPECT_EQ(object.contains(QStringLiteral("database")), c.identity.has_value()) << c.what;
        load();
        const auto result = model->acceptDrop(*pasteboard, DragOperations::every, projectElement(a), -1);
        EXPECT_EQ(result.dropResult, c.accepted) << c.what;
        EXPECT_EQ(projectOf(one) == a.id, c.accepted) << c.what;
        write([&](DatabaseMutator& m) { AppActivity::SetProjectID(std::nullopt, {one.id}).enforcePermissionsAndApply(m); });
    }
}

TEST_F(GroupingModelTest, ProjectsMoveWithinTheirListNeverIntoTheirOwnSubtree)
{
    const Project a = project(QStringLiteral("A"));
    const Project a1 = project(QStringLiteral("A1"), a.id);
    const Project b = project(QStringLiteral("B"));
    load();
    auto dragged = [&](std::vector<GroupingListElement> items) {
        auto pb = Pasteboard::makeInMemory();
        EXPECT_TRUE(model->writeItems(items, *pb));
        EXPECT_TRUE(pb->isOurs());
        return pb;
    };
    // Into its own subtree: refused.
    EXPECT_EQ(model->validateDrop(*dragged({projectElement(a)}), DragOperations::every, projectElement(a1), -1),
              DragOperations::none);
    // B onto A: becomes A's last child, and A should open.
    auto result = model->acceptDrop(*dragged({projectElement(b)}), DragOperations::every, projectElement(a), -1);
    EXPECT_TRUE(result.dropResult);
    EXPECT_TRUE(result.shouldExpandElement);
    EXPECT_TRUE(result.contains(GroupingListDropType::Kind::otherGroupingListElement));
    load();
    EXPECT_EQ(titles(projectElement(a).fullChildren()), (QStringList{"A1", "B"}));
    // B back to the top, before A (index 0 of the personal header).
    result = model->acceptDrop(*dragged({projectElement(b)}), DragOperations::every, model->headerElements()[1], 0);
    EXPECT_TRUE(result.dropResult);
    load();
    EXPECT_EQ(titles(model->headerElements()[1].fullChildren()), (QStringList{"B", "A", "No Project"}));
    // Projects never land in the filter list.
    EXPECT_EQ(filters->validateDrop(*dragged({projectElement(b)}), DragOperations::every, filters->headerElements()[0], 0),
              DragOperations::none);
}

TEST_F(GroupingModelTest, URLAndRuleDropsWidenTheRuleAndCoveredActivitiesReportTheirEntries)
{
    const Project a = project(QStringLiteral("A"), std::nullopt, std::nullopt, QStringLiteral("windowTitle == \"x\""));
    load();
    auto urls = Pasteboard::makeInMemory();
    urls->writeURLs({QUrl(QStringLiteral("https://Example.COM/path?q=1"))});
    auto result = model->acceptDrop(*urls, DragOperations::every, projectElement(a), -1);
    EXPECT_TRUE(result.dropResult);
    EXPECT_TRUE(result.contains(GroupingListDropType::Kind::url));
    EXPECT_EQ(ruleOf(a), QStringLiteral("windowTitle == \"x\" OR url CONTAINS[c] \"example.com\""));

    // Activities inside a time entry: the entry is reported once.
    TaskActivity entry;
    write([&](DatabaseMutator& m) { entry = m.insertTaskActivity(900, 1500, QStringLiteral("Call"), {}, std::nullopt, "manual"); });
    const AppActivity one = activity(1000, 1100, QStringLiteral("Report"));
    const AppActivity two = activity(1200, 1300, QStringLiteral("Report 2"));
    load();
    auto pb = activityPasteboard({one.id.rawValue, two.id.rawValue});
    pb->setString(QStringLiteral("documentTitle == \"Plan\""), QStringLiteral("application/x-halvik-predicate"));
    result = model->acceptDrop(*pb, DragOperations::every, projectElement(a), -1);
    ASSERT_TRUE(result.dropResult);
    EXPECT_TRUE(result.contains(GroupingListDropType::Kind::predicate));
    const auto inside = std::find_if(result.dropTypes.begin(), result.dropTypes.end(), [](const GroupingListDropType& t) {
        return t.kind == GroupingListDropType::Kind::activitiesInsideTaskActivities;
    });
    ASSERT_NE(inside, result.dropTypes.end());
    ASSERT_EQ(inside->taskActivities.size(), 1u);
    EXPECT_EQ(inside->taskActivities[0].id, entry.id);
}

TEST_F(GroupingModelTest, FilterBadgesAgreeWithEachRuleEvaluatedOnItsOwn)
{
    // Values repeat across activities in other combinations, so that an
    // answer remembered for one value is reused where the other fields differ.
    struct Row {
        const char* title;
        std::optional<QString> url;
        QStringList path;
    };
    const Row rows[] = {
        {"Quarterly report", QStringLiteral("https://example.org/a"), {}},
        {"Quarterly report", std::nullopt, {QStringLiteral("home"), QStringLiteral("src")}},
        {"Inbox", QStringLiteral("https://example.org/a"), {QStringLiteral("src")}},
        {"inbox", QStringLiteral("http://other.net/"), {}},
        {"A", QStringLiteral("https://x"), {QStringLiteral("home")}},
        {"A", QStringLiteral("http://x"), {}},
        {"Résumé", std::nullopt, {}},
    };
    write([&](DatabaseMutator& m) {
        double t = 1000;
        for (const Row& row : rows) {
            for (int repeat = 0; repeat < 3; ++repeat) {
                AppActivityRecord r;
                r.startDate = t;
                r.endDate = t + 10 + repeat;
                r.bundleIdentifier = repeat == 2 ? QStringLiteral("com.example.mail") : QStringLiteral("com.example.editor");
                r.windowTitle = QString::fromUtf8(row.title);
                r.url = row.url;
                r.pathComponents = row.path;
                m.insertAppActivity(r);
                t += 100;
            }
        }
    });
    const QStringList rules = {
        QStringLiteral("windowTitle CONTAINS[c] \"report\""),
        QStringLiteral("NOT (url CONTAINS \"example\")"),
        QStringLiteral("windowTitle == \"A\" AND url BEGINSWITH \"https\""),
        QStringLiteral("pathComponents == \"src\""),
        QStringLiteral("application.bundleIdentifier ENDSWITH \"mail\" OR windowTitle MATCHES \"[Ii]n.*\""),
        QStringLiteral("windowTitle == \"resume\" OR windowTitle CONTAINS[cd] \"resume\""),
        QStringLiteral("NOT (windowTitle == \"A\" OR url ENDSWITH \"/a\") AND TRUE"),
        QStringLiteral("FALSE"),
    };
    std::vector<qint64> ids;
    write([&](DatabaseMutator& m) {
        for (const QString& rule : rules) {
            ASSERT_TRUE(Predicate::parse(rule)) << rule.toStdString();
            ids.push_back(m.insertFilter(rule, Predicate::parse(rule), false, {}).id.rawValue);
        }
    });
    // The range cuts the first activity (1000-1010) to its last five seconds.
    const DateRangeHolder range(1005, 100000);
    const AppActivitiesHolder apps(db->appActivities(range), range);
    const auto badges = FilterGroupingListViewModel::durationsByFilter(*db->filtersHolder().value(), apps);
    for (size_t r = 0; r < rules.size(); ++r) {
        const Predicate rule = *Predicate::parse(rules[int(r)]);
        double expected = 0;
        for (const auto& a : apps.items())
            if (rule.evaluate(AppActivityPredicateSubject(a)))
                expected += std::min(a.endDate, range.endSeconds()) - std::max(a.startDate, range.startSeconds());
        SCOPED_TRACE(rules[int(r)].toStdString());
        if (expected == 0)
            EXPECT_EQ(badges.count(ids[r]), 0u);
        else
            EXPECT_DOUBLE_EQ(badges.at(ids[r]), expected);
    }
    // Hand-checked: both "Quarterly report" rows, the first cut to 5 + 11 + 12
    // seconds, the second 10 + 11 + 12.
    EXPECT_DOUBLE_EQ(badges.at(ids[0]), 61);
    EXPECT_DOUBLE_EQ(badges.at(ids[3]), 66) << "the two rows whose path holds src";
    EXPECT_EQ(badges.count(ids[7]), 0u);
}

TEST(DeviceSelectionTest, AllMeansNoFilterAndAChoiceKeepsOnlyExistingDevices)
{
    auto holder = std::make_shared<DevicesHolder>();
    holder->devicesByGlobalID[QStringLiteral("a")] = Device{Identifier<Device>(1), QStringLiteral("a"), QStringLiteral("Desk"), true};
    holder->devicesByGlobalID[QStringLiteral("b")] = Device{Identifier<Device>(2), QStringLiteral("b"), QStringLiteral("Laptop"), false};
    EXPECT_FALSE(DeviceSelection::all().deviceFilter(holder)) << "no filter, not an empty list";
    const auto one = DeviceSelection::devices({QStringLiteral("b"), QStringLiteral("gone")}).deviceFilter(holder);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().name, QStringLiteral("Laptop"));
    const auto none = DeviceSelection::devices({QStringLiteral("a")}).deviceFilter(nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "no holder yet: nothing matches";
    // Stored and read back.
    DeviceSelection::devices({QStringLiteral("a")}).store();
    EXPECT_EQ(DeviceSelection::stored(), DeviceSelection::devices({QStringLiteral("a")}));
    DeviceSelection::all().store();
    EXPECT_EQ(DeviceSelection::stored(), DeviceSelection::all());
}

}  // namespace

namespace {

TEST(GroupingDurationsTest, TimeEntriesWinOverTheActivitiesRecordedDuringThem)
{
    const DateRangeHolder range(0, 1000);
    auto app = [](double s, double e, std::optional<qint64> p) {
        AppActivityWithStrings a;
        a.startDate = s;
        a.endDate = e;
        if (p) a.projectID = Identifier<Project>(*p);
        return a;
    };
    TaskActivity entry;
    entry.startDate = 100;
    entry.endDate = 300;
    entry.projectID = Identifier<Project>(2);
    TaskActivity running;
    running.startDate = 900;
    const AppActivitiesHolder apps({app(0, 200, 1), app(250, 400, std::nullopt), app(500, 600, 1)}, range);
    const TaskActivitiesHolder tasks({entry, running}, range);
    const ItemDurations d = totalDurationsByElement(apps, tasks, 1200);
    EXPECT_EQ(d.concreteTimes().at(1), 200.0) << "0-100 and 500-600";
    EXPECT_EQ(d.concreteTimes().at(2), 200.0) << "the entry's 100-300";
    EXPECT_EQ(d.unassignedTime(), 200.0) << "300-400 recorded, 900-1000 a running entry without a project";
    EXPECT_EQ(d.totalTime(), 600.0) << "each second once, cut to the range";
}

}  // namespace
