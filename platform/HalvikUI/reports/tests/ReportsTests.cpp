// The column report engine (rows, merging, durations, order), the sort
// prototypes, the Advanced report's order and tree, and their documents.

#include "HalvikUI/reports/Reports.h"

#include "HalvikUI/StackViewController.h"
#include "HalvikUI/activitylists/TimeTotals.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/OperationQueue.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr double t0 = 800000000;  // seconds since the reference date
const DateRangeHolder range(t0 - 3600, t0 + 86400);

struct Fixture {
    std::shared_ptr<const CombinedProjectsHolder> projects = makeProjects();
    std::shared_ptr<const Application> editor = application(1, QStringLiteral("Editor"));
    std::vector<AppActivityWithStrings> apps;
    std::vector<TaskActivity> entries;
    qint64 nextID = 1;

    static std::shared_ptr<const CombinedProjectsHolder> makeProjects()
    {
        std::vector<Project> rows;
        for (qint64 id : {1, 2}) {
            Project p;
            p.id = Identifier<Project>(id);
            p.title = id == 1 ? QStringLiteral("Website") : QStringLiteral("Admin");
            p.listPosition = double(id);
            rows.push_back(p);
        }
        return CombinedProjectsHolder::make(rows, {});
    }
    static std::shared_ptr<const Application> application(qint64 id, const QString& name)
    {
        auto a = std::make_shared<Application>();
        a->id = Identifier<Application>(id);
        a->title = name;
        return a;
    }
    Fixture& app(double start, double end, const QString& title, std::optional<qint64> project = {})
    {
        AppActivityWithStrings a;
        a.id = Identifier<AppActivity>(nextID++);
        a.startDate = t0 + start;
        a.endDate = t0 + end;
        a.applicationID = editor->id;
        a.application = editor;
        a.windowTitle = title;
        if (project) a.projectID = Identifier<Project>(*project);
        apps.push_back(a);
        return *this;
    }
    Fixture& entry(double start, double end, const QString& title, std::optional<qint64> project = {},
                   const QString& notes = {})
    {
        TaskActivity t;
        t.id = Identifier<TaskActivity>(nextID++);
        t.startDate = t0 + start;
        t.endDate = t0 + end;
        t.cachedTitle = title;
        t.notes = notes;
        if (project) t.projectID = Identifier<Project>(*project);
        entries.push_back(t);
        return *this;
    }
    ColumnReportInput input(std::set<ReportColumnType> visible,
                            ReportColumnGrouping::Settings::IncludedEntities included =
                                ReportColumnGrouping::Settings::IncludedEntities::both,
                            ReportColumnSortDescriptorPrototypes sort = ReportColumnSettingsController::builtInSortDescriptors()) const
    {
        ColumnReportInput in;
        in.appActivities = AppActivitiesHolder(apps, range);
        in.taskActivities = TaskActivitiesHolder(entries, range);
        in.range = range;
        in.grouping = std::make_shared<const ReportColumnGrouping>(ReportColumnGrouping::Settings{visible, included});
        in.context = std::make_shared<const ReportContext>(projects);
        in.sortDescriptors = instantiate(sort, ReportColumnGrouping::allColumnsByType());
        in.now = t0 + 86400;
        return in;
    }
};

using T = ReportColumnType;
using Included = ReportColumnGrouping::Settings::IncludedEntities;

// Each row as "<texts of the visible columns> = <duration>".
std::vector<std::string> describe(const std::vector<FlatGroupPointer>& rows, const ReportColumnGrouping& grouping)
{
    std::vector<std::string> out;
    for (const FlatGroupPointer& row : rows) {
        QStringList texts;
        for (const ReportColumnPointer& column : grouping.visibleColumns())
            if (column->type() != T::duration) texts << column->text(*row);
        out.push_back((texts.join(QStringLiteral(" | ")) + QStringLiteral(" = ") + QString::number(row->totalDuration))
                          .toStdString());
    }
    return out;
}

std::vector<FlatGroupPointer> compute(const ColumnReportInput& input)
{
    auto rows = computeColumnReport(input);
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<FlatGroupPointer>{});
}

}  // namespace

// MARK: - Types and prototypes

TEST(ReportColumnTypes, FromIdentifiersAndRawValues)
{
    const struct {
        const char* identifier;
        std::optional<ReportColumnType> type;
    } cases[] = {
        {"report_duration", T::duration}, {"duration", T::duration}, {"report_timespan", T::timespan},
        {"notes", T::notes},              {"report_", std::nullopt}, {"Report_title", std::nullopt},
        {"dateRange", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportColumnTypeFromColumnIdentifier(QString::fromUtf8(c.identifier)), c.type) << c.identifier;
    // One column per type, in type order, with its identifier and prototype.
    const auto& columns = ReportColumnGrouping::allColumns();
    ASSERT_EQ(columns.size(), 5u);
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i]->type(), allReportColumnTypes()[i]);
        EXPECT_EQ(ReportColumnGrouping::allColumnsByType().at(columns[i]->type()), columns[i]);
        const auto table = columns[i]->makeTableColumn();
        EXPECT_EQ(table->identifier(), QStringLiteral("report_") + reportColumnTypeRawValue(columns[i]->type()));
        EXPECT_EQ(table->sortDescriptorPrototype()->ascending, columns[i]->type() != T::duration);
        EXPECT_LE(table->minWidth(), table->width());
        EXPECT_LE(table->width(), table->maxWidth());
    }
}

TEST(ReportSortPrototypes, JSONRoundTripAndRejects)
{
    using D = ReportColumnSortDescriptorPrototype::Direction;
    const ReportColumnSortDescriptorPrototypes list{{T::duration, D::descending}, {T::project, D::ascending}};
    EXPECT_EQ(encodeSortDescriptorPrototypes(list),
              QByteArray(R"([{"column":"duration","direction":1},{"column":"project","direction":0}])"));
    EXPECT_EQ(decodeSortDescriptorPrototypes(encodeSortDescriptorPrototypes(list)), list);
    EXPECT_EQ(decodeSortDescriptorPrototypes("[]"), ReportColumnSortDescriptorPrototypes{});
    for (const char* bad : {"", "{}", "not json", R"([{"column":"color","direction":1}])",
                            R"([{"column":"duration","direction":2}])", R"([{"column":"report_duration","direction":1}])",
                            R"([{"column":"duration"}])", R"([1])"})
        EXPECT_THROW(decodeSortDescriptorPrototypes(bad), std::invalid_argument) << bad;

    EXPECT_EQ(restricted(list, {T::project, T::title}), (ReportColumnSortDescriptorPrototypes{{T::project, D::ascending}}));
    const SortDescriptor descriptor = list[0].asNSSortDescriptor();
    EXPECT_EQ(descriptor.key, QStringLiteral("report_duration"));
    EXPECT_FALSE(descriptor.ascending);
    const auto bound = instantiate(list, ReportColumnGrouping::allColumnsByType());
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[1].type(), T::project);
    EXPECT_TRUE(bound[1].ascending);
}

// MARK: - Rows

TEST(ColumnReportEngine, MergesByVisibleKeyColumnsOnly)
{
    Fixture f;
    f.app(0, 100, QStringLiteral("index.html"), 1)
        .app(200, 260, QStringLiteral("index.html"), 1)
        .app(300, 330, QStringLiteral("Index.html"), 1)  // another text: another row
        .app(400, 420, QStringLiteral("index.html"), 2)
        .app(500, 510, QStringLiteral("mail"));
    const struct {
        const char* name;
        std::set<ReportColumnType> visible;
        std::vector<std::string> rows;
    } cases[] = {
        {"project and title",
         {T::duration, T::project, T::title},
         {"Website | index.html = 160", "Website | Index.html = 30", "Admin | index.html = 20", "No Project | mail = 10"}},
        {"project only", {T::duration, T::project}, {"Website = 190", "Admin = 20", "No Project = 10"}},
        {"title only", {T::duration, T::title}, {"index.html = 180", "Index.html = 30", "mail = 10"}},
        {"duration only: one row", {T::duration}, {" = 220"}},
        {"with the time span nothing merges", {T::duration, T::project, T::timespan}, {}},
    };
    for (const auto& c : cases) {
        const ColumnReportInput input = f.input(c.visible);
        const auto rows = compute(input);
        if (c.visible.count(T::timespan)) {
            EXPECT_EQ(rows.size(), f.apps.size()) << c.name;
            for (const auto& row : rows) EXPECT_EQ(row->items.size(), 1u) << c.name;
        } else {
            EXPECT_EQ(describe(rows, *input.grouping), c.rows) << c.name;
        }
        EXPECT_DOUBLE_EQ(columnReportTotal(rows), 220) << c.name;
    }
}

TEST(ColumnReportEngine, DurationsFollowTheTimeTotalsRuleAndTheIncludedEntities)
{
    Fixture f;
    f.app(0, 50, QStringLiteral("draft"), 1)   // 0–20 its own, 20–50 under the entry
        .entry(20, 120, QStringLiteral("Design"), 1, QStringLiteral("v2"))
        .app(60, 90, QStringLiteral("mail"))   // inside the entry: nothing of its own
        .app(-7200, -3000, QStringLiteral("before"));  // cut to the range: 600 s
    const struct {
        Included included;
        std::vector<std::string> rows;
        double total;
    } cases[] = {
        {Included::both, {"No Project | before |  = 600", "Website | Design | v2 = 100", "Website | draft |  = 20",
                          "No Project | mail |  = 0"}, 720},
        {Included::timeEntries, {"Website | Design | v2 = 100"}, 100},
        {Included::appActivities, {"No Project | before |  = 600", "Website | draft |  = 50", "No Project | mail |  = 30"},
         680},
    };
    for (const auto& c : cases) {
        const ColumnReportInput input = f.input({T::duration, T::project, T::title, T::notes}, c.included);
        const auto rows = compute(input);
        EXPECT_EQ(describe(rows, *input.grouping), c.rows) << int(c.included);
        // The report's total is the rule's total over what it includes (the
        // header's), not a sum that counts a second twice.
        std::vector<TimeTotalsInterval> intervals;
        if (c.included != Included::timeEntries)
            for (const auto& a : f.apps) intervals.push_back({a.startDate, a.endDate, false});
        if (c.included != Included::appActivities)
            for (const auto& e : f.entries) intervals.push_back({e.startDate, *e.endDate, true});
        std::sort(intervals.begin(), intervals.end(), [](auto& a, auto& b) { return a.start < b.start; });
        EXPECT_DOUBLE_EQ(columnReportTotal(rows), timeTotal(intervals, range));
        EXPECT_DOUBLE_EQ(columnReportTotal(rows), c.total);
    }
}

TEST(ColumnReportEngine, OrderIsAStrictTotalOrderWithTiesNaNAndNumbers)
{
    Fixture f;
    f.app(0, 60, QStringLiteral("Task 10"))
        .app(100, 160, QStringLiteral("task 2"))
        .app(200, 260, QStringLiteral("Task 2"))
        .app(300, 360, QStringLiteral("Task 1"))
        .app(400, 400, QStringLiteral("empty"));
    using D = ReportColumnSortDescriptorPrototype::Direction;
    const ColumnReportInput input = f.input({T::duration, T::title}, Included::both,
                                            {{T::duration, D::descending}, {T::title, D::ascending}});
    const auto rows = compute(input);
    // Equal durations by title (numbers by value, case ignored), equal
    // titles by the row key; the empty activity last.
    const auto described = describe(rows, *input.grouping);
    ASSERT_EQ(described.size(), 5u);
    EXPECT_EQ(described[0], "Task 1 = 60");
    EXPECT_TRUE((described[1] == "task 2 = 60" && described[2] == "Task 2 = 60") ||
                (described[1] == "Task 2 = 60" && described[2] == "task 2 = 60"));
    EXPECT_EQ(described[3], "Task 10 = 60");
    EXPECT_EQ(described[4], "empty = 0");

    // NaN and infinite durations count as 0: the order stays strict (never
    // both a<b and b<a, never a<a) and transitive over every triple.
    std::vector<FlatGroupPointer> odd(rows.begin(), rows.end());
    for (double value : {std::nan(""), double(INFINITY), -double(INFINITY), 0.0}) {
        auto copy = std::make_shared<FlatActivityGroup>(*rows[0]);
        copy->totalDuration = value;
        ReportRowDescriptor descriptor = copy->reportRow->descriptor();
        descriptor.key += QString::number(odd.size());
        copy->reportRow = std::make_shared<const ReportRowDescriptorWithHash>(descriptor);
        odd.push_back(copy);
    }
    const auto less = [&](const FlatGroupPointer& a, const FlatGroupPointer& b) {
        return reportRowPrecedes(*a, *b, input.sortDescriptors);
    };
    // The engine's own sort (by collation keys) is the same order.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), less));
    for (const auto& a : odd) {
        EXPECT_FALSE(less(a, a));
        for (const auto& b : odd) {
            if (a != b) {
                EXPECT_NE(less(a, b), less(b, a)) << "distinct rows are never tied";
            }
            for (const auto& c : odd) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
            }
        }
    }
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(odd.begin(), odd.end(), random);
        auto sorted = odd;
        std::sort(sorted.begin(), sorted.end(), less);
        auto again = odd;
        std::shuffle(again.begin(), again.end(), random);
        std::sort(again.begin(), again.end(), less);
        EXPECT_EQ(sorted, again) << "the same order from any start";
    }
}

TEST(ColumnReportEngine, TimespanSortsByStartAndCancellationGivesNothing)
{
    Fixture f;
    f.app(300, 310, QStringLiteral("c")).app(0, 100, QStringLiteral("a")).entry(100, 150, QStringLiteral("b"));
    using D = ReportColumnSortDescriptorPrototype::Direction;
    const auto input = f.input({T::duration, T::timespan, T::title}, Included::both, {{T::timespan, D::ascending}});
    const auto rows = compute(input);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->reportRow->descriptor().title, QStringLiteral("a"));
    EXPECT_EQ(rows[1]->reportRow->descriptor().title, QStringLiteral("b"));
    EXPECT_EQ(rows[1]->taskItems.size(), 1u);
    EXPECT_EQ(rows[1]->activities().size(), 1u);
    EXPECT_TRUE(rows[1]->activities()[0].isTaskActivity());
    EXPECT_EQ(reportRowDescriptor(rows[2].get())->descriptor().title, QStringLiteral("c"));

    // Cells: only for report rows; a time span shows its date.
    const ReportColumnGroupingWithContext context(input.grouping, input.context);
    const ReportColumn& timespan = *ReportColumnGrouping::allColumnsByType().at(T::timespan);
    auto cell = timespan.cellNib()();
    timespan.configure(cell.get(), *rows[0], context);
    EXPECT_EQ(cell->text(), timespan.text(*rows[0]));
    EXPECT_TRUE(cell->text().contains(QLocale().toString(ReferenceDate::dateTime(t0).toLocalTime().date(), QLocale::ShortFormat)));
    EXPECT_EQ(cell->dateRangeCell().dateRange(), rows[0]->reportRow->descriptor().timespan);
    auto other = timespan.cellNib()();
    timespan.configure(other.get(), FlatActivityGroup(), context);
    EXPECT_TRUE(other->text().isEmpty());
    timespan.configure(nullptr, *rows[0], context);  // no cell: nothing happens

    BlockOperation cancelled([](const Operation&) {});
    cancelled.cancel();
    EXPECT_FALSE(computeColumnReport(input, &cancelled).has_value());
}

// MARK: - The holder's stream

class ColumnReportStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        queue = std::make_unique<OperationQueue>(QStringLiteral("Data processing queue"), QualityOfService::UserInitiated);
    }
    void TearDown() override
    {
        bag = rx::DisposeBag();
        queue->cancelAllOperations();
        scheduler->drain(60);
        queue.reset();
        Scheduler::reset();
    }
    std::shared_ptr<VirtualScheduler> scheduler;
    std::unique_ptr<OperationQueue> queue;
    rx::DisposeBag bag;
};

TEST_F(ColumnReportStreamTest, ComputesOnlyWhileActiveAndPublishesTheNewestInputs)
{
    Fixture f;
    f.app(0, 100, QStringLiteral("a"), 1).app(100, 130, QStringLiteral("b"), 1);
    rx::BehaviorRelay<std::shared_ptr<const ReportContext>> context(std::make_shared<const ReportContext>(f.projects));
    rx::BehaviorRelay<std::shared_ptr<const ReportColumnGrouping>> grouping(
        std::make_shared<const ReportColumnGrouping>(ReportColumnGrouping::Settings{{T::duration, T::title}, Included::both}));
    rx::BehaviorRelay<ReportColumnSortDescriptors> sort(
        instantiate(ReportColumnSettingsController::builtInSortDescriptors(), ReportColumnGrouping::allColumnsByType()));
    rx::BehaviorRelay<FilteredTimelineHolder<AppActivityWithStrings>> apps({AppActivitiesHolder(f.apps, range), std::nullopt});
    rx::BehaviorRelay<FilteredTimelineHolder<TaskActivity>> tasks({TaskActivitiesHolder({}, range), std::nullopt});
    rx::BehaviorRelay<bool> active(false);
    std::vector<size_t> published;
    std::shared_ptr<const ReportColumnGroupingWithContext> lastContext;
    FlatActivityHolder::makeColumnReportObservable(context, grouping, sort, apps, tasks, active, *queue)
        .subscribe([&](const std::optional<FlatActivityHolder::List>& list) {
            ASSERT_TRUE(list.has_value());
            published.push_back(list->items.size());
            lastContext = list->context;
        })
        .disposed(bag);
    scheduler->drain(60);
    EXPECT_TRUE(published.empty()) << "nothing while inactive";

    active.accept(true);
    // Two changes before the queue runs: only the newest is published.
    grouping.accept(std::make_shared<const ReportColumnGrouping>(
        ReportColumnGrouping::Settings{{T::duration, T::project}, Included::both}));
    scheduler->drain(60);
    EXPECT_EQ(published, std::vector<size_t>{1});
    ASSERT_TRUE(lastContext);
    EXPECT_TRUE(lastContext->reportColumnGrouping().isVisible(T::project));
    EXPECT_EQ(lastContext->context()->combinedProjectsHolder(), f.projects);

    active.accept(false);
    grouping.accept(std::make_shared<const ReportColumnGrouping>(
        ReportColumnGrouping::Settings{{T::duration, T::title}, Included::both}));
    scheduler->drain(60);
    EXPECT_EQ(published.size(), 1u);
    active.accept(true);  // catches up once
    scheduler->drain(60);
    EXPECT_EQ(published, (std::vector<size_t>{1, 2}));

    bool completed = false;
    FlatActivityHolder::makeColumnReportWebObservable(nullptr, context, rx::Observable<DateRangeHolder>::just(range),
                                                      grouping, sort, active)
        .subscribe([&](const auto&) { ADD_FAILURE() << "no web report"; }, {}, [&] { completed = true; });
    EXPECT_TRUE(completed);
}

// MARK: - Documents and files

TEST(ColumnReportDocument, VisibleColumnsInTypeOrderAndATotal)
{
    Fixture f;
    f.app(0, 100, QStringLiteral("=cmd|' /C calc'!A0"), 1).entry(200, 230, QStringLiteral("Design"), 2, QStringLiteral("x"));
    const auto input = f.input({T::timespan, T::notes, T::duration, T::project});
    const auto rows = compute(input);
    // The document's cells read as the columns show them.
    const ReportDocument document = makeColumnReportDocument(*input.grouping, rows, range, QStringLiteral("W"),
                                                             ReportDurationFormat::hoursMinutesSeconds);
    ReportRowValues values;
    for (size_t i = 0; i < rows.size(); ++i) {
        document.rows->row(i, values);
        const auto columns = input.grouping->visibleColumns();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (columns[c]->type() != T::duration) {
                EXPECT_EQ(values.cells[c].text, columns[c]->text(*rows[i]));
            }
        }
        const DateRangeHolder span = *rows[i]->reportRow->descriptor().timespan;
        EXPECT_EQ(values.cells[3].start, ReferenceDate::dateTime(span.startSeconds()));
        EXPECT_EQ(values.cells[3].start.offsetFromUtc(), ReferenceDate::dateTime(span.startSeconds()).toLocalTime().offsetFromUtc());
    }
    const QString folder = Profile::documentsDirectory() + QStringLiteral("/engine");
    QDir().mkpath(folder);
    const ReportColumnGroupingWithContext context(input.grouping, input.context);
    context.writeExport(ReportExportType::json, ReportDurationFormat::decimalHours, folder + QStringLiteral("/r.json"), rows,
                        range, QStringLiteral("Website"));
    QFile file(folder + QStringLiteral("/r.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    QStringList identifiers;
    for (const QJsonValue& column : json.value("columns").toArray())
        identifiers << column.toObject().value("identifier").toString();
    EXPECT_EQ(identifiers, (QStringList{"duration", "project", "notes", "timespan"}));
    EXPECT_EQ(json.value("rows").toArray().size(), 2);
    EXPECT_EQ(json.value("total").toObject().value("duration").toDouble(), 130);
    EXPECT_EQ(json.value("total").toObject().value("durationText").toString(), QStringLiteral("0.04"));
    const QJsonObject first = json.value("rows").toArray().at(0).toObject();
    EXPECT_EQ(first.value("project").toString(), QStringLiteral("Website"));
    EXPECT_TRUE(first.value("timespan").toObject().value("start").toString().startsWith(QStringLiteral("20")));

    context.writeExport(ReportExportType::csv, ReportDurationFormat::hoursMinutesSeconds,
                        folder + QStringLiteral("/r.csv"), rows, range, QStringLiteral("Website"));
    QFile csv(folder + QStringLiteral("/r.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" "Duration,Project,Notes,Time Span\r\n0:01:40,Website,,")) << text.toStdString();
    // With the duration first, the total's title goes to the next column.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n0:02:10,Total,,\r\n"))) << text.toStdString();
}

// MARK: - The Advanced report

namespace {

HierarchyNodePointer node(const QString& title, double duration, std::vector<HierarchyNodePointer> children = {})
{
    auto n = std::make_shared<ActivityListHierarchyNode>();
    n->types.emplace_back(DetailedGroupSpecifier::windowTitle(title));
    n->id.specifiers = n->types;
    n->visibleDuration = duration;
    n->fullDuration = duration;
    n->children = std::move(children);
    for (auto& child : n->children) child->parent = n;
    return n;
}

}  // namespace

TEST(AdvancedReportOrder, StrictLessWithTheNodeIdLast)
{
    const auto a = node(QStringLiteral("alpha"), 60);
    const auto aAgain = node(QStringLiteral("alpha"), 60);  // equal in everything
    const auto b = node(QStringLiteral("Beta"), 60);
    const auto longer = node(QStringLiteral("zulu"), 120);
    const auto nan = node(QStringLiteral("nan"), std::nan(""));
    const auto zero = node(QStringLiteral("nan"), 0);
    zero->id.specifiers.push_back(DetailedGroupSpecifierWithHash(DetailedGroupSpecifier::day(QDate(2026, 1, 1))));
    const struct {
        const char* name;
        HierarchyNodePointer x, y;
        bool xFirst, yFirst;
    } cases[] = {
        {"equal nodes: neither first", a, aAgain, false, false},
        {"a node and itself", a, a, false, false},
        {"longer first", longer, a, true, false},
        {"equal durations by title, case ignored", a, b, true, false},
        {"NaN as 0, then the id", nan, zero, true, false},
        {"NaN before a real duration? no: shorter", nan, a, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportSettings::sortingBlock(*c.x, *c.y), c.xFirst) << c.name;
        EXPECT_EQ(ReportSettings::sortingBlock(*c.y, *c.x), c.yFirst) << c.name;
    }
    // std::sort with many equal nodes stays in bounds (the sanitizers
    // watch) and gives one order.
    std::vector<HierarchyNodePointer> nodes;
    for (int i = 0; i < 200; ++i) nodes.push_back(node(QStringLiteral("same"), 10));
    std::sort(nodes.begin(), nodes.end(), [](const auto& x, const auto& y) { return ReportSettings::sortingBlock(*x, *y); });
    EXPECT_EQ(nodes.size(), 200u);
}

TEST(AdvancedReport, TreeTotalsAndDocument)
{
    Fixture f;
    f.entry(0, 100, QStringLiteral("Design"), 1).app(10, 40, QStringLiteral("draft"), 1).app(200, 260, QStringLiteral("mail"), 2);
    GroupingInput input;
    input.appActivities = AppActivitiesHolder(f.apps, range);
    input.taskActivities = TaskActivitiesHolder(f.entries, range);
    input.projects = f.projects;
    input.dateRange = range;
    input.now = t0 + 86400;
    ActivitySortDescriptor sort;
    sort.comparator = [](const ActivityListDisplayable& a, const ActivityListDisplayable& b) {
        const auto* x = dynamic_cast<const ActivityListHierarchyNode*>(&a);
        const auto* y = dynamic_cast<const ActivityListHierarchyNode*>(&b);
        return x && y && ReportSettings::sortingBlock(*x, *y);
    };
    ReportSettings settings;
    settings.groupings = {ReportSettings::Grouping::project};
    settings.alsoGroupByApplication = false;
    const auto tree = HierarchicalActivityHolder::makeTree(settings, input, 0, sort, nullptr);
    ASSERT_TRUE(tree);
    // The app activity during the entry is left out; the total counts each
    // second once.
    EXPECT_DOUBLE_EQ(tree->duration(), 160);
    ReportSettings withParts = settings;
    withParts.includeAppActivitiesThatArePartOfATaskActivity = true;
    const auto treeWithParts = HierarchicalActivityHolder::makeTree(withParts, input, 0, sort, nullptr);
    EXPECT_DOUBLE_EQ(treeWithParts->duration(), 160) << "more rows, the same total";
    EXPECT_GT(treeWithParts->visibleDescendantCount(), tree->visibleDescendantCount());

    ExportSettings exportSettings;
    const ReportDocument grouped = withParts.makeDocument(exportSettings, treeWithParts, range, QStringLiteral("R"));
    ASSERT_TRUE(grouped.rows);
    EXPECT_DOUBLE_EQ(grouped.totalSeconds, 160);
    ReportRowValues row;
    grouped.rows->row(0, row);
    EXPECT_EQ(row.level, 0);
    EXPECT_EQ(row.cells.front().text, QStringLiteral("Website"));
    EXPECT_DOUBLE_EQ(row.cells.back().seconds, 100);
    grouped.rows->row(1, row);
    EXPECT_EQ(row.level, 1);

    exportSettings.groupInExport = false;
    const ReportDocument leaves = withParts.makeDocument(exportSettings, treeWithParts, range, QStringLiteral("R"));
    for (size_t i = 0; i < leaves.rows->rowCount(); ++i) {
        leaves.rows->row(i, row);
        EXPECT_EQ(row.level, 0);
        EXPECT_TRUE(row.cells.front().text.contains(QStringLiteral(" \u25B8 "))) << row.cells.front().text.toStdString();
    }
    const auto html = withParts.getHTMLData(exportSettings, treeWithParts, range, QStringLiteral("<b>R</b>"));
    ASSERT_TRUE(html.has_value());
    EXPECT_TRUE(html->contains("<title>&lt;b&gt;R&lt;/b&gt;</title>"));
    EXPECT_FALSE(withParts.getHTMLData(exportSettings, nullptr, range, QStringLiteral("R")).has_value());

    const QVariantMap attributes = withParts.attributesForAnalyticsEvents();
    EXPECT_EQ(attributes.value("groupings").toString(), QStringLiteral("[.project]"));
    EXPECT_EQ(attributes.value("title").toString(), QStringLiteral("(nil)"));
    EXPECT_EQ(attributes.value("hourShift").toString(), QStringLiteral("(nil)"));
    EXPECT_EQ(attributes.value("willDoubleCountAppActivitiesThatArePartOfATaskActivity").toString(), QStringLiteral("true"));
    EXPECT_EQ(attributes.value("taskActivityProperties_taskActivityTitle").toBool(), true);
    EXPECT_TRUE(attributes.contains("appActivityProperties_title"));
}

// MARK: - Settings

TEST(ReportSettingsBuilders, PublishChangesOnlyAndNotifyProperties)
{
    ReportSettingsController controller;
    std::vector<bool> notRaw;
    rx::DisposeBag bag;
    rx::fromProperty<bool>(&controller, "notGroupingByRawData").subscribe([&](bool v) { notRaw.push_back(v); }).disposed(bag);
    std::vector<ReportSettingsPointer> seen;
    rx::fromProperty<ReportSettingsBuilderPointer>(&controller, "reportSettingsBuilder")
        .compactMap([](ReportSettingsBuilderPointer b) { return b ? std::optional(b) : std::nullopt; })
        .flatMapLatest([](ReportSettingsBuilderPointer b) { return b->reportSettingsObservable(); })
        .subscribe([&](const ReportSettingsPointer& s) { seen.push_back(s); })
        .disposed(bag);
    ASSERT_EQ(seen.size(), 1u);
    controller.reportSettingsBuilder()->update([](ReportSettings&) {});  // no change, nothing published
    EXPECT_EQ(seen.size(), 1u);
    controller.reportSettingsBuilder()->update([](ReportSettings& s) {
        s.appActivitiesIncluded = false;
        s.taskActivityProperties.rawValue = ReportSettings::TaskActivityProperties::timespan;
    });
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(notRaw, (std::vector<bool>{true, false}));
    // A reset builder reaches the same stream.
    controller.resetSettings(ReportSettings{});
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(notRaw, (std::vector<bool>{true, false, true}));
    // Stored and read back.
    EXPECT_TRUE(ReportSettingsController::storedSettings().sameSettings(ReportSettings{}));
}

TEST(ReportSettingsBuilders, ColumnSettingsAndExportSettingsAreStored)
{
    MainAppPreferences::sharedInstance().set(QByteArray("{\"visibleColumns\":[\"notes\",\"color\"],\"includedEntities\":1}"),
                                             ReportColumnSettingsController::settingsKey);
    const auto stored = ReportColumnSettingsController::storedSettings();
    EXPECT_EQ(stored.visibleColumnTypes, std::set<ReportColumnType>{T::notes});
    EXPECT_EQ(stored.includedEntities, Included::timeEntries);
    MainAppPreferences::sharedInstance().set(QByteArray("garbage"), ReportColumnSettingsController::settingsKey);
    EXPECT_EQ(ReportColumnSettingsController::storedSettings(), ReportColumnGrouping::Settings{});

    {
        ExportSettingsController controller;
        controller.view();
        controller.exportSettingsBuilder()->setExportType(ReportExportType::json);
        controller.exportSettingsBuilder()->setDurationFormat(ReportDurationFormat::decimalHours);
        EXPECT_EQ(controller.exportButton()->title(), ExportSettingsController::exportButtonTitle(ReportExportType::json));
        controller.exportSettingsBuilder()->setExportType(ReportExportType::print);
        EXPECT_NE(controller.exportButton()->title(), ExportSettingsController::exportButtonTitle(ReportExportType::json));
    }
    ExportSettingsController again;
    EXPECT_EQ(again.exportSettingsBuilder()->exportSettings().exportType, ReportExportType::print);
    EXPECT_EQ(again.exportSettingsBuilder()->exportSettings().durationFormat, ReportDurationFormat::decimalHours);
}

namespace {

struct RecordingColumnDelegate final : ReportColumnSettingsControllerDelegate {
    std::vector<std::optional<ReportColumnSortDescriptorPrototypes>> calls;
    void reportColumnSettingsControllerDidChange(ReportColumnSettingsController&,
                                                 const std::optional<ReportColumnSortDescriptorPrototypes>& p) override
    {
        calls.push_back(p);
    }
};

}  // namespace

TEST(ReportSettingsBuilders, ColumnCheckBoxesDriveTheRelayAndKeepOneColumn)
{
    MainAppPreferences::sharedInstance().removeObject(ReportColumnSettingsController::settingsKey);
    ReportColumnSettingsController controller;
    RecordingColumnDelegate delegate;
    controller.setDelegate(&delegate);
    controller.view();
    std::vector<ReportColumnGrouping::Settings> seen;
    rx::DisposeBag bag;
    controller.reportColumnGroupingSettings().subscribe([&](const auto& s) { seen.push_back(s); }).disposed(bag);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].visibleColumnTypes, (std::set<ReportColumnType>{T::duration, T::project, T::title}));

    controller.checkBox(T::timespan)->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].visibleColumnTypes.count(T::timespan));
    EXPECT_EQ(delegate.calls.size(), 1u);
    EXPECT_FALSE(delegate.calls[0].has_value());
    EXPECT_EQ(ReportColumnSettingsController::storedSettings(), seen[1]);

    // Clearing every box leaves the last column shown.
    for (ReportColumnType type : {T::duration, T::project, T::title, T::timespan}) controller.checkBox(type)->click();
    EXPECT_EQ(seen.back().visibleColumnTypes, std::set<ReportColumnType>{T::timespan});
    EXPECT_EQ(controller.checkBox(T::timespan)->state(), ControlStateValue::on);

    controller.resetSortOrderButton()->click();
    ASSERT_TRUE(delegate.calls.back().has_value());
    EXPECT_EQ(*delegate.calls.back(), ReportColumnSettingsController::builtInSortDescriptors());
}

TEST(ReportSettingsBuilders, SettingsStackTakesItsSpacingInsetsAndLength)
{
    StackViewController stack;
    stack.setLength(0);
    stack.setSpacing(0);
    stack.setEdgeInsets(EdgeInsets{0, 0, 0, 0});
    ASSERT_TRUE(stack.stackView());
    EXPECT_EQ(stack.stackView()->spacing(), 0);
    EXPECT_EQ(stack.stackView()->edgeInsets().top, 0);
    EXPECT_EQ(stack.stackView()->edgeInsets().left, 0);
    EXPECT_EQ(stack.stackView()->orientation(), UserInterfaceLayoutOrientation::vertical);
    auto* row = new QWidget;
    stack.addArrangedSubview(row);
    EXPECT_TRUE(stack.stackView()->arrangedSubviews().contains(row));
    stack.setLength(300);
    EXPECT_EQ(stack.view()->maximumHeight(), 300);
    stack.setLength(0);
    EXPECT_EQ(stack.view()->maximumHeight(), QWIDGETSIZE_MAX);
}
