#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/activitylists/TimeTotals.h"
#include "HalvikUI/activitylists/UnifiedGroupingSettingsController.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/ParallelWork.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include "appkit/Pasteboard.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// MARK: - The rule

TEST(TimeTotalsTest, EachSecondCountsOnceForTheWinningInterval)
{
    struct Case {
        const char* name;
        std::vector<TimeTotalsInterval> intervals;
        std::optional<DateRangeHolder> within;
        double total;
        std::vector<double> credited;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt, 0, {}},
        {"gap between app activities", {{0, 10, false}, {20, 30, false}}, std::nullopt, 20, {10, 10}},
        {"entry over two app activities", {{0, 100, true}, {10, 40, false}, {50, 120, false}}, std::nullopt, 120,
         {100, 0, 20}},
        {"app activity before the entry keeps its own seconds", {{0, 50, false}, {20, 60, true}}, std::nullopt, 60,
         {20, 40}},
        {"overlapping entries: the later start wins", {{0, 100, true}, {40, 60, true}}, std::nullopt, 100, {80, 20}},
        {"overlapping entries, the later ending after", {{0, 50, true}, {30, 80, true}}, std::nullopt, 80, {30, 50}},
        {"equal starts: the later one in the list", {{0, 10, true}, {0, 10, true}}, std::nullopt, 10, {0, 10}},
        {"overlapping app activities", {{0, 30, false}, {10, 20, false}}, std::nullopt, 30, {20, 10}},
        {"cut to the range", {{-50, 50, false}, {80, 200, true}}, DateRangeHolder(0, 100), 70, {50, 20}},
        {"outside the range", {{200, 300, true}}, DateRangeHolder(0, 100), 0, {0}},
        {"empty and reversed intervals", {{5, 5, true}, {10, 4, false}, {20, 25, false}}, std::nullopt, 5, {0, 0, 5}},
    };
    for (const Case& c : cases) {
        const TimeTotals totals = attributeTimeTotals(c.intervals, c.within);
        EXPECT_DOUBLE_EQ(totals.total, c.total) << c.name;
        EXPECT_EQ(totals.credited, c.credited) << c.name;
        EXPECT_EQ(timeTotal(c.intervals, c.within), totals.total) << c.name << ": the total alone, to the bit";
    }
}

// Many intervals are counted in stretches side by side: the same total, to
// the bit, as one sweep (times on the clock's scale, in quarter seconds),
// with empty and reversed intervals, long ones reaching over later
// stretches, and a range cutting both ends.
TEST(TimeTotalsTest, ManyIntervalsCountTheSameSideBySide)
{
    std::vector<TimeTotalsInterval> intervals;
    const double first = 800000000;
    double at = first;
    for (int i = 0; i < 60000; ++i) {
        double end = at + (i * 37 % 400) * 0.25;
        if (i % 1000 == 7) end = at - 5;
        if (i % 5000 == 11) end = at + 20000;
        intervals.push_back({at, end, i % 9 == 0});
        at += i % 13 == 0 ? 30.5 : (i * 7 % 5) * 0.25;
    }
    for (const std::optional<DateRangeHolder>& within :
         {std::optional<DateRangeHolder>(), std::optional(DateRangeHolder(first + 1000.25, at - 5000))}) {
        double serial = 0;
        {
            const ParallelWork::SerialScope scope;
            serial = timeTotal(intervals, within);
        }
        EXPECT_GT(serial, 0);
        EXPECT_EQ(timeTotal(intervals, within), serial);
        EXPECT_EQ(attributeTimeTotals(intervals, within).total, serial);
    }
}

// MARK: - Fixture

constexpr double t0 = 800000000;  // seconds since the reference date
const DateRangeHolder fixtureRange(t0 - 86400, t0 + 2 * 86400);

struct Fixture {
    std::shared_ptr<const CombinedProjectsHolder> projects;
    std::vector<AppActivityWithStrings> apps;
    std::vector<TaskActivity> tasks;
    qint64 nextID = 1;

    std::shared_ptr<const Application> application(qint64 id, const QString& name)
    {
        auto a = std::make_shared<Application>();
        a->id = Identifier<Application>(id);
        a->title = name;
        a->bundleIdentifier = QStringLiteral("com.example.") + name.toLower();
        return a;
    }
    void app(double start, double end, const std::shared_ptr<const Application>& application, const QString& title,
             std::optional<qint64> project = {})
    {
        AppActivityWithStrings a;
        a.id = Identifier<AppActivity>(nextID++);
        a.startDate = t0 + start;
        a.endDate = t0 + end;
        a.applicationID = application->id;
        a.application = application;
        a.windowTitle = title;
        if (project) a.projectID = Identifier<Project>(*project);
        apps.push_back(a);
    }
    void entry(double start, double end, const QString& title, std::optional<qint64> project = {})
    {
        TaskActivity t;
        t.id = Identifier<TaskActivity>(nextID++);
        t.startDate = t0 + start;
        t.endDate = t0 + end;
        t.cachedTitle = title;
        if (project) t.projectID = Identifier<Project>(*project);
        tasks.push_back(t);
    }
    GroupingInput input() const
    {
        GroupingInput in;
        in.appActivities = AppActivitiesHolder(apps, fixtureRange);
        in.taskActivities = TaskActivitiesHolder(tasks, fixtureRange);
        in.projects = projects;
        in.dateRange = fixtureRange;
        in.now = t0 + 86400;
        return in;
    }
};

std::shared_ptr<const CombinedProjectsHolder> makeProjects()
{
    std::vector<Project> rows;
    const auto add = [&](qint64 id, const QString& title, std::optional<qint64> parent) {
        Project p;
        p.id = Identifier<Project>(id);
        p.title = title;
        p.listPosition = double(id);
        if (parent) p.parentID = Identifier<Project>(*parent);
        rows.push_back(p);
    };
    add(1, QStringLiteral("Client"), std::nullopt);
    add(2, QStringLiteral("Website"), 1);
    add(3, QStringLiteral("Admin"), std::nullopt);
    return CombinedProjectsHolder::make(rows, {});
}

QString describe(const ActivityListHierarchyNode& node, int depth = 0)
{
    QString out;
    for (const auto& child : node.children) {
        out += QString(depth * 2, QLatin1Char(' ')) + child->text() + QStringLiteral(" ") +
               QString::number(child->duration()) + (child->isBelowDurationThreshold ? QStringLiteral(" (below)") : QString()) +
               QLatin1Char('\n');
        out += describe(*child, depth + 1);
    }
    return out;
}

HierarchyNodePointer group(const GroupingMode& mode, const Fixture& f, double threshold = 0,
                           ActivitySortDescriptor sort = ActivitySortDescriptor::durationPrototype())
{
    return HierarchicalActivityHolder::makeTree(mode, f.input(), threshold, sort, nullptr);
}

// An entry of project 1 over an app activity of project 3 and one of no
// project; an app activity of project 3 outside any entry.
Fixture crossProjectFixture()
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    auto mail = f.application(2, QStringLiteral("Mail"));
    f.entry(0, 600, QStringLiteral("Design review"), 1);
    f.app(100, 300, editor, QStringLiteral("sketch.txt"), 3);
    f.app(300, 500, mail, QStringLiteral("Inbox"));
    f.app(1000, 1400, editor, QStringLiteral("notes.txt"), 3);
    return f;
}

// MARK: - Groupings

TEST(GroupingTest, UnifiedWrapsAppActivitiesInTheEntriesTheyWereRecordedDuring)
{
    const Fixture f = crossProjectFixture();
    const auto root = group(UnifiedGrouping(), f);
    EXPECT_EQ(describe(*root),
              "Client 600\n"
              "  Design review 600\n"
              "    Design review 600\n"
              "      Editor 200\n"
              "        sketch.txt 200\n"
              "      Mail 200\n"
              "        Inbox 200\n"
              "Admin 400\n"
              "  Editor 400\n"
              "    notes.txt 400\n");
    // The entry's seconds count once; the app activities during it add nothing.
    EXPECT_DOUBLE_EQ(*HierarchicalActivityHolder::totalVisibleDuration(
                         HierarchicalActivityHolder::Data{fixtureRange, nullptr, root}),
                     1000);

    UnifiedGrouping::Settings plain;
    plain.wrapInTaskActivityGroup = false;
    const auto apps = group(UnifiedGrouping(plain), f);
    EXPECT_EQ(describe(*apps),
              "Admin 600\n"
              "  Editor 600\n"
              "    notes.txt 400\n"
              "    sketch.txt 200\n"
              "No Project 200\n"
              "  Mail 200\n"
              "    Inbox 200\n");
}

// Made on one thread for memory's sake (as a year's tree is), a window
// title met under several entries is one value in the tree, as is the
// application it is under; the tree is the one made side by side.
TEST(GroupingTest, OneTitleUnderManyEntriesIsOneValueInATreeMadeForMemory)
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    for (int i = 0; i < 40; ++i) {
        f.entry(i * 1000, i * 1000 + 600, QStringLiteral("Entry %1").arg(i % 3), 1);
        f.app(i * 1000 + 100, i * 1000 + 300, editor, QStringLiteral("notes.txt"), 1);
    }
    HierarchyNodePointer root;
    {
        const ParallelWork::SerialScope scope(ParallelWork::SerialScope::Holds::heavyWork);
        root = group(UnifiedGrouping(), f);
    }
    EXPECT_EQ(describe(*root), describe(*group(UnifiedGrouping(), f)));
    std::set<const void*> titles, applications;
    size_t leaves = 0;
    std::function<void(const ActivityListHierarchyNode&)> walk = [&](const ActivityListHierarchyNode& node) {
        for (const auto& child : node.children) {
            const auto& specifier = child->types.front().specifier();
            if (specifier.kind() == DetailedGroupSpecifier::Kind::windowTitle) {
                titles.insert(specifier.sharedValue());
                ++leaves;
            }
            if (specifier.kind() == DetailedGroupSpecifier::Kind::application) applications.insert(specifier.sharedValue());
            walk(*child);
        }
    };
    walk(*root);
    EXPECT_EQ(leaves, 40u);
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(applications.size(), 1u);
}

TEST(GroupingTest, SplitGroupsAppActivitiesByProjectAndApplication)
{
    const Fixture f = crossProjectFixture();
    const auto root = group(SplitGrouping(), f);
    EXPECT_EQ(describe(*root),
              "Admin 600\n"
              "  Editor 600\n"
              "No Project 200\n"
              "  Mail 200\n");
    EXPECT_EQ(SplitGrouping().identifier(), QStringLiteral("HalvikUI.SplitGrouping"));

    // The tree's activities are the input's own rows, not copies of them.
    const GroupingInput in = f.input();
    const auto tree = HierarchicalActivityHolder::makeTree(SplitGrouping(), in, 0, ActivitySortDescriptor::durationPrototype(), nullptr);
    const auto& rows = in.appActivities.items();
    ASSERT_FALSE(tree->activityTree.empty());
    for (const ActivityWrapper& a : tree->activityTree) {
        ASSERT_TRUE(a.appActivity());
        EXPECT_TRUE(a.appActivity() >= rows.data() && a.appActivity() < rows.data() + rows.size());
    }
}

TEST(GroupingTest, TotalsAgreeWhenAnEntryCoversAnotherProjectsAppActivities)
{
    // Without wrapping, the app activity of project 3 during project 1's
    // entry shows under project 3; the visible total still counts its
    // seconds once.
    Fixture f = crossProjectFixture();
    const auto root = group(OverviewActivityGroupingByProject(), f);
    EXPECT_EQ(describe(*root),
              "Admin 600\n"
              "  Editor 600\n"
              "Client 600\n"
              "  Design review 600\n"
              "No Project 200\n"
              "  Mail 200\n");
    double sumOfRows = 0;
    for (const auto& child : root->visibleChildren()) sumOfRows += child->duration();
    EXPECT_DOUBLE_EQ(sumOfRows, 1400) << "rows show their own durations";
    EXPECT_DOUBLE_EQ(root->duration(), 1000) << "the total counts every second once, for the entry";

    std::vector<TimeTotalsInterval> all;
    for (const auto& t : f.tasks) all.push_back({t.startDate, *t.endDate, true});
    for (const auto& a : f.apps) all.push_back({a.startDate, a.endDate, false});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    EXPECT_DOUBLE_EQ(timeTotal(all, fixtureRange), root->duration()) << "the header's sweep agrees";
}

TEST(GroupingTest, OverviewNestsSubprojectsWithNoProjectAtTheTopLevel)
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    f.app(0, 100, editor, QStringLiteral("a"), 2);
    f.app(200, 250, editor, QStringLiteral("b"));
    f.entry(300, 400, QStringLiteral("Call"), 1);
    const auto root = group(OverviewActivityGroupingByProject(), f, 0, ActivitySortDescriptor::dateRangeStartDatePrototype());
    EXPECT_EQ(describe(*root),
              "Client 200\n"
              "  Website 100\n"
              "    Editor 100\n"
              "  Call 100\n"
              "No Project 50\n"
              "  Editor 50\n");
    const auto website = root->children[0]->children[0];
    EXPECT_EQ(website->projectWrapper()->backingEntity->id.rawValue, 2);
    EXPECT_EQ(website->parent.lock(), root->children[0]);
}

TEST(GroupingTest, ChronologicalSplitsWorkBlocksByGapAndProject)
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    // Noon local time, so that the fixture stays on one day.
    const QDateTime noon(QDate(2026, 3, 12), QTime(12, 0), QTimeZone::systemTimeZone());
    const double base = ReferenceDate::secondsSinceReferenceDate(noon) - t0;
    f.app(base + 0, base + 100, editor, QStringLiteral("a"), 1);
    f.app(base + 350, base + 400, editor, QStringLiteral("a"), 1);  // 250 s gap: same block
    f.app(base + 400, base + 500, editor, QStringLiteral("b"), 3);  // another project: new block
    f.app(base + 900, base + 950, editor, QStringLiteral("b"), 3);  // 400 s gap: new block
    GroupingInput in = f.input();
    in.dateRange = DateRangeHolder(t0 + base - 86400, t0 + base + 86400);
    const ChronologicalGrouping mode;
    EXPECT_TRUE(mode.showsDateRanges());
    const auto root = HierarchicalActivityHolder::makeTree(mode, in, 0, mode.defaultSortDescriptor(), nullptr);
    ASSERT_EQ(root->children.size(), 1u);
    const auto& day = root->children[0];
    EXPECT_EQ(day->types[0].specifier().dayValue(), QDate(2026, 3, 12));
    std::vector<double> blockDurations;
    for (const auto& block : day->children) blockDurations.push_back(block->duration());
    EXPECT_EQ(blockDurations, (std::vector<double>{150, 100, 50}));
    EXPECT_EQ(day->children[0]->dateRange()->startSeconds(), t0 + base);
    EXPECT_EQ(day->children[0]->children[0]->types[0].specifier().kind(), DetailedGroupSpecifier::Kind::application);
}

// Every node's children in the order's stable sort of the order the
// grouping made them in.
void expectChildrenSortedBy(const ActivityListHierarchyNode& node, const ActivitySortDescriptor& sort)
{
    for (size_t i = 1; i < node.children.size(); ++i) {
        const ActivityListHierarchyNode& a = *node.children[i - 1];
        const ActivityListHierarchyNode& b = *node.children[i];
        const std::string pair = a.text().toStdString() + " before " + b.text().toStdString();
        EXPECT_FALSE(sort.precedes(b, a)) << pair;
        if (!sort.precedes(a, b)) {
            EXPECT_LT(a.groupingPosition, b.groupingPosition) << pair << " (a tie)";
        }
    }
    for (const auto& child : node.children) expectChildrenSortedBy(*child, sort);
}

TEST(GroupingTest, ADayOfManyTiedWorkBlocksOrdersThemByTheirTexts)
{
    // Hundreds of blocks of one or two durations, each of up to five
    // activities of applications two of which share a name (and one differs
    // only in case), some with a time entry: blocks read as their first
    // three shown rows, many alike.
    Fixture f;
    f.projects = makeProjects();
    const std::vector<std::shared_ptr<const Application>> applications{
        f.application(1, QStringLiteral("Editor")), f.application(2, QStringLiteral("Mail")),
        f.application(3, QStringLiteral("editor")), f.application(4, QStringLiteral("Browser")),
        f.application(5, QStringLiteral("Editor"))};
    uint32_t seed = 3;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const QDateTime morning(QDate(2026, 3, 12), QTime(7, 0), QTimeZone::systemTimeZone());
    double at = ReferenceDate::secondsSinceReferenceDate(morning) - t0;
    for (int block = 0; block < 400; ++block) {
        // Neighbours of other projects: each a block of its own.
        const qint64 project = block % 2 ? 1 : 3;
        const double length = next(3) ? 60 : 120;
        const int count = 1 + int(next(5));
        if (next(6) == 0) f.entry(at, at + length, QStringLiteral("Review"), project);
        for (int i = 0; i < count; ++i)
            f.app(at + length * i / count, at + length * (i + 1) / count, applications[next(5)], QStringLiteral("w"), project);
        at += length;
    }
    GroupingInput in = f.input();
    in.dateRange = DateRangeHolder(t0 + at - 86400, t0 + at + 86400);
    for (const double threshold : {0.0, 15.0}) {
        for (const auto& sort : {ActivitySortDescriptor::durationPrototype(), ActivitySortDescriptor{QStringLiteral("details"), true, {}}}) {
            SCOPED_TRACE("threshold " + std::to_string(threshold) + " by " + sort.key.toStdString());
            const auto root = HierarchicalActivityHolder::makeTree(ChronologicalGrouping(), in, threshold, sort, nullptr);
            ASSERT_EQ(root->children.size(), 1u);
            EXPECT_EQ(root->children[0]->children.size(), 400u);
            expectChildrenSortedBy(*root, sort);
        }
    }
}

TEST(GroupingTest, IdsAreTheSpecifierChainAndSurviveRegrouping)
{
    const Fixture f = crossProjectFixture();
    const auto first = group(UnifiedGrouping(), f);
    Fixture more = f;
    more.app(2000, 2100, more.apps.front().application, QStringLiteral("later.txt"), 3);
    const auto second = group(UnifiedGrouping(), more);
    const auto findById = [](const HierarchyNodePointer& root, const DetailedGroupSpecifierChain& id) {
        std::function<HierarchyNodePointer(const HierarchyNodePointer&)> walk = [&](const HierarchyNodePointer& n) {
            if (n->id == id) return n;
            for (const auto& c : n->children)
                if (auto found = walk(c)) return found;
            return HierarchyNodePointer();
        };
        return walk(root);
    };
    const auto entryNode = first->children[0]->children[0]->children[0];
    ASSERT_EQ(entryNode->id.specifiers.size(), 3u);
    EXPECT_NE(findById(second, entryNode->id), nullptr);
    EXPECT_EQ(qHash(findById(second, entryNode->id)->id), qHash(entryNode->id));

    // The timer suggestion: the deepest project and title, root to node.
    const auto suggestion = entryNode->timerSuggestion();
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->projectID, 1);
    EXPECT_EQ(suggestion->title, QStringLiteral("Design review"));
    const auto appUnderEntry = entryNode->children[0];
    EXPECT_FALSE(appUnderEntry->timerSuggestion()) << "an application node suggests nothing of its own";
}

// Every node of `root`: its activities are its own and its children's, by
// start, equal starts in the order own first, then child by child (as the
// children were made, so compared as multisets here); its span and total
// are those of its activities; its id is its parent's with its own types.
void expectFinishedTree(const ActivityListHierarchyNode& node, const DetailedGroupSpecifierChain& above, double now)
{
    const auto& tree = node.activityTree;
    EXPECT_TRUE(std::is_sorted(tree.begin(), tree.end(),
                               [](const ActivityWrapper& a, const ActivityWrapper& b) { return a.startDate() < b.startDate(); }))
        << node.text().toStdString();
    if (!node.children.empty()) {
        std::vector<const void*> covered, below;
        for (const ActivityWrapper& a : tree)
            covered.push_back(a.appActivity() ? static_cast<const void*>(a.appActivity()) : a.taskActivity());
        for (const auto& child : node.children)
            for (const ActivityWrapper& a : child->activityTree)
                below.push_back(a.appActivity() ? static_cast<const void*>(a.appActivity()) : a.taskActivity());
        std::sort(covered.begin(), covered.end());
        std::sort(below.begin(), below.end());
        EXPECT_TRUE(std::includes(covered.begin(), covered.end(), below.begin(), below.end())) << node.text().toStdString();
    }
    std::vector<TimeTotalsInterval> intervals;
    for (const ActivityWrapper& a : tree) intervals.push_back({a.startDate(), a.endDate(now), a.isTaskActivity()});
    EXPECT_EQ(node.fullDuration, attributeTimeTotals(intervals, fixtureRange).total) << node.text().toStdString();
    if (!tree.empty()) {
        double end = tree.front().endDate(now);
        for (const ActivityWrapper& a : tree) end = std::max(end, a.endDate(now));
        ASSERT_TRUE(node.range);
        EXPECT_EQ(node.range->startSeconds(), tree.front().startDate());
        EXPECT_EQ(node.range->endSeconds(), end);
    }
    DetailedGroupSpecifierChain expected = above;
    for (const auto& type : node.types) expected.specifiers.push_back(type);
    EXPECT_EQ(node.id, expected);
    EXPECT_EQ(qHash(node.id), qHash(expected));
    for (const auto& child : node.children) {
        EXPECT_EQ(child->parent.lock().get(), &node);
        expectFinishedTree(*child, node.id, now);
    }
}

// Every grouping mode, the Unified one with and without its time-entry groups.
std::vector<GroupingModePointer> everyMode()
{
    UnifiedGrouping::Settings plain;
    plain.wrapInTaskActivityGroup = false;
    return {std::make_shared<UnifiedGrouping>(), std::make_shared<UnifiedGrouping>(plain),
            std::make_shared<ChronologicalGrouping>(), std::make_shared<SplitGrouping>(),
            OverviewActivityGroupingByProject::sharedInstance()};
}

TEST(GroupingTest, TreesHoldTheirActivitiesByStartWithSpansTotalsAndIdsAtEveryLevel)
{
    Fixture f = crossProjectFixture();
    auto editor = f.apps.front().application;
    auto chat = f.application(3, QStringLiteral("Chat"));
    // Equal starts, overlaps and an entry of its own beside the others.
    f.app(1400, 1500, chat, QStringLiteral("ping"), 3);
    f.app(1400, 1450, editor, QStringLiteral("notes.txt"), 3);
    f.app(1420, 1600, editor, QStringLiteral("sketch.txt"));
    f.entry(1300, 1700, QStringLiteral("Design review"), 1);
    std::sort(f.apps.begin(), f.apps.end(), [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
    std::sort(f.tasks.begin(), f.tasks.end(), [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
    for (const GroupingModePointer& mode : everyMode()) {
        SCOPED_TRACE(mode->identifier().toStdString());
        const auto root = group(*mode, f);
        ASSERT_TRUE(root);
        EXPECT_TRUE(root->id.specifiers.empty());
        expectFinishedTree(*root, {}, f.input().now);
    }
}

TEST(GroupingTest, IdsAreSharedChainsThatOutliveTheirTreeAndCompareByValue)
{
    const Fixture f = crossProjectFixture();
    DetailedGroupSpecifierChain kept;
    HierarchyNodePointer leaf;
    {
        const auto root = group(UnifiedGrouping(), f);
        leaf = root->children[0]->children[0]->children[0]->children[0]->children[0];
        kept = leaf->id;
    }
    // The tree is gone (freed in the background) but for the node held and
    // its chain (the sanitizers watch the memory they live in).
    ParallelWork::waitForBackgroundReleases();
    ASSERT_EQ(kept.specifiers.size(), 5u);
    EXPECT_EQ(leaf->text(), QStringLiteral("sketch.txt"));
    EXPECT_EQ(leaf->parent.lock(), nullptr);
    std::vector<DetailedGroupSpecifier::Kind> kinds;
    for (const auto& s : kept.specifiers) kinds.push_back(s.specifier().kind());
    using K = DetailedGroupSpecifier::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::project, K::taskActivityTitle, K::taskActivity, K::application, K::windowTitle}))
        << "root first";
    EXPECT_EQ(kept.specifiers.back().specifier().textValue(), QStringLiteral("sketch.txt"));

    // The same chain made one specifier at a time, from a list, and with a
    // different last step.
    std::vector<DetailedGroupSpecifierWithHash> list(kept.specifiers.begin(), kept.specifiers.end());
    DetailedGroupSpecifierChain fromList{list};
    DetailedGroupSpecifierChain other{std::vector<DetailedGroupSpecifierWithHash>(list.begin(), list.end() - 1)};
    other.specifiers.push_back(DetailedGroupSpecifierWithHash(DetailedGroupSpecifier::windowTitle(QStringLiteral("Inbox"))));
    EXPECT_EQ(fromList, kept);
    EXPECT_EQ(qHash(fromList), qHash(kept));
    EXPECT_EQ(qHash(fromList, 7), qHash(kept, 7));
    EXPECT_FALSE(other == kept);
    DetailedGroupSpecifierChain shorter{std::vector<DetailedGroupSpecifierWithHash>(list.begin(), list.end() - 1)};
    EXPECT_FALSE(shorter == kept);
    // The hash of a chain: specifier by specifier from the seed.
    size_t expected = 7;
    for (const auto& s : list) expected = expected * 1000003u ^ s.hash();
    EXPECT_EQ(qHash(kept, 7), expected);
    QSet<DetailedGroupSpecifierChain> set{kept, fromList, other};
    EXPECT_EQ(set.size(), 2);
}

// Chains copied, moved and assigned over each other, made in an arena or
// on the heap, keep their specifiers once what they came from is gone.
TEST(GroupingTest, ChainsCopiedMovedAndAssignedKeepTheirSpecifiers)
{
    const DetailedGroupSpecifierWithHash a(DetailedGroupSpecifier::windowTitle(QStringLiteral("a")));
    const DetailedGroupSpecifierWithHash b(DetailedGroupSpecifier::windowTitle(QStringLiteral("b")));
    const DetailedGroupSpecifierWithHash c(DetailedGroupSpecifier::document(QStringLiteral("/c")));
    for (const bool inArena : {false, true}) {
        SCOPED_TRACE(inArena ? "in an arena" : "on the heap");
        std::optional<HierarchyArena::Scope> scope;
        if (inArena) scope.emplace();
        DetailedGroupSpecifierList root;
        root.push_back(a);
        DetailedGroupSpecifierList left = root;
        left.push_back(b);
        DetailedGroupSpecifierList right = root;
        right.push_back(c);
        // The arena outlives its scope while anything made in it is held;
        // the shared beginning outlives the list it was made for.
        scope.reset();
        root = DetailedGroupSpecifierList();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0], a);
        EXPECT_EQ(left.back(), b);
        EXPECT_EQ(right[0], a);
        EXPECT_EQ(right.back(), c);
        DetailedGroupSpecifierList moved = std::move(left);
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(moved.size(), 2u);
        const DetailedGroupSpecifierList& alias = moved;
        moved = alias;
        EXPECT_EQ(moved.back(), b) << "assigned to itself";
        DetailedGroupSpecifierList separate;
        separate.push_back(a);
        separate.push_back(b);
        EXPECT_TRUE(separate == moved) << "equal without a link in common";
        EXPECT_EQ(separate.hash(), moved.hash());
        EXPECT_FALSE(right == moved);
        right = moved;
        EXPECT_TRUE(right == moved);
        separate = std::move(right);
        EXPECT_TRUE(right.empty());
        EXPECT_EQ(separate.back(), b);
    }
}

// The bodies of one spread call that run on one thread make what they
// make in one arena, those on the calling thread in the caller's.
TEST(GroupingTest, ABodysArenaIsItsThreadsForTheWholeCall)
{
    const HierarchyArena::Scope scope;
    HierarchyArena* const callers = HierarchyArena::current();
    std::mutex mutex;
    std::map<std::thread::id, std::set<HierarchyArena*>> seen;
    {
        HierarchyArena::PerWorker arenas;
        ParallelWork::forEach(512, [&](size_t index, size_t worker) {
            const HierarchyArena::Scope body(arenas, worker);
            // Something made there, held past the call.
            auto made = HierarchyArena::makeShared<ActivityListHierarchyNode>();
            made->groupingPosition = uint32_t(index);
            const std::lock_guard lock(mutex);
            seen[std::this_thread::get_id()].insert(HierarchyArena::current());
            ParallelWork::releaseInBackground(std::move(made));
        });
    }
    EXPECT_EQ(HierarchyArena::current(), callers) << "the caller's arena is current again";
    std::set<HierarchyArena*> all;
    for (const auto& [thread, arenas] : seen) {
        ASSERT_EQ(arenas.size(), 1u) << "one arena per thread";
        if (thread == std::this_thread::get_id()) {
            EXPECT_EQ(*arenas.begin(), callers);
        }
        EXPECT_TRUE(all.insert(*arenas.begin()).second) << "no two threads share one";
    }
    ParallelWork::waitForBackgroundReleases();
}

// `a` and `b` node by node: ids, order, texts, marks, totals, spans and
// the activities (by their rows' identities).
void expectSameTree(const ActivityListHierarchyNode& a, const ActivityListHierarchyNode& b, const std::string& path = "")
{
    const std::string here = path + "/" + a.text().toStdString();
    EXPECT_EQ(a.id, b.id) << here;
    EXPECT_EQ(a.text(), b.text()) << here;
    EXPECT_EQ(a.isBelowDurationThreshold, b.isBelowDurationThreshold) << here;
    EXPECT_EQ(a.visibleDuration, b.visibleDuration) << here;
    EXPECT_EQ(a.fullDuration, b.fullDuration) << here;
    EXPECT_EQ(a.range.has_value(), b.range.has_value()) << here;
    if (a.range && b.range) EXPECT_EQ(*a.range, *b.range) << here;
    EXPECT_EQ(a.showsDateRanges, b.showsDateRanges) << here;
    EXPECT_EQ(a.visibleChildCount(), b.visibleChildCount()) << here;
    ASSERT_EQ(a.activityTree.size(), b.activityTree.size()) << here;
    for (size_t i = 0; i < a.activityTree.size(); ++i) {
        const auto ta = a.activityTree[i].target(), tb = b.activityTree[i].target();
        EXPECT_EQ(int(ta.kind), int(tb.kind)) << here;
        EXPECT_EQ(ta.identifier, tb.identifier) << here;
    }
    ASSERT_EQ(a.children.size(), b.children.size()) << here;
    for (size_t i = 0; i < a.children.size(); ++i) {
        EXPECT_EQ(a.children[i]->parent.lock().get(), &a) << here;
        expectSameTree(*a.children[i], *b.children[i], here);
    }
}

// Many groups of equal durations and equal texts (ties all the way down to
// the order the grouping made them in), under projects, entries and apps.
Fixture tiedFixture()
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    auto mail = f.application(2, QStringLiteral("Mail"));
    auto editorAgain = f.application(4, QStringLiteral("Editor"));  // another application of the same name
    f.entry(0, 600, QStringLiteral("Review"), 1);
    f.entry(700, 1300, QStringLiteral("Review"), 3);
    f.entry(1400, 2000, QStringLiteral("Planning"));
    const QString titles[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("b")};
    double at = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            f.app(at, at + 100, i % 2 ? mail : editor, titles[i], i % 3 == 0 ? std::optional<qint64>(1) : std::nullopt);
            f.app(at + 100, at + 200, i % 2 ? editorAgain : editor, titles[3 - i], 3);
            f.app(at + 200, at + 230, editor, titles[i], 2);  // small: below a threshold of 60
            at += 400 + (round == 1 ? 310 : 0);               // a gap: another work block
        }
    }
    return f;
}

// A busy day: enough activities for the groupings to spread over threads,
// with ties of duration and title, project switches, gaps and entries.
Fixture busyFixture(int appActivities = 1500)
{
    Fixture f;
    f.projects = makeProjects();
    std::vector<std::shared_ptr<const Application>> applications;
    for (qint64 id = 1; id <= 6; ++id) applications.push_back(f.application(id, QStringLiteral("App %1").arg(id % 5)));
    for (int i = 0; i < 12; ++i)
        f.entry(i * 4000, i * 4000 + 1500 + (i % 3) * 700, QStringLiteral("Entry %1").arg(i % 4),
                i % 3 ? std::optional<qint64>(i % 3) : std::nullopt);
    double at = 0;
    for (int i = 0; i < appActivities; ++i) {
        const double length = 10 + (i * 7) % 30;
        const std::optional<qint64> project = i % 4 ? std::optional<qint64>((i / 3) % 3 + 1) : std::nullopt;
        f.app(at, at + length, applications[size_t(i * 5) % applications.size()],
              QStringLiteral("Title %1").arg((i * 11) % 17), project);
        at += length + (i % 97 == 0 ? 400 : i % 3);
    }
    return f;
}

TEST(GroupingTest, TreesSpreadOverThreadsEqualTheSerialOnes)
{
    const Fixture f = busyFixture();
    const ActivitySortDescriptor sorts[] = {ActivitySortDescriptor::durationPrototype(),
                                            ActivitySortDescriptor::dateRangeStartDatePrototype(),
                                            ActivitySortDescriptor{QStringLiteral("details"), true, {}}};
    for (const GroupingModePointer& mode : everyMode()) {
        for (const double threshold : {0.0, 60.0}) {
            for (const auto& sort : sorts) {
                SCOPED_TRACE(mode->identifier().toStdString() + " threshold " + std::to_string(threshold) + " by " +
                             sort.key.toStdString());
                HierarchyNodePointer serial;
                {
                    const ParallelWork::SerialScope scope;
                    serial = group(*mode, f, threshold, sort);
                }
                const auto spread = group(*mode, f, threshold, sort);
                EXPECT_GT(spread->visibleDescendantCount(), 20u);
                expectSameTree(*spread, *serial);
            }
        }
    }
    // Enough activities for one level's groups to be found in stretches
    // side by side.
    const Fixture large = busyFixture(20000);
    for (const GroupingModePointer& mode : everyMode()) {
        SCOPED_TRACE(mode->identifier().toStdString() + ", 20 000 activities");
        HierarchyNodePointer serial;
        {
            const ParallelWork::SerialScope scope;
            serial = group(*mode, large, 0, ActivitySortDescriptor::durationPrototype());
        }
        expectSameTree(*group(*mode, large, 0, ActivitySortDescriptor::durationPrototype()), *serial);
    }
    // A tree too large to spread for memory's sake is finished on one
    // thread depth first, its largest nodes merged through their runs'
    // heads: the same tree, hidden parts included.
    const Fixture huge = busyFixture(70000);
    for (const GroupingModePointer& mode : {everyMode()[0], everyMode()[2]}) {
        SCOPED_TRACE(mode->identifier().toStdString() + ", 70 000 activities on one thread");
        HierarchyNodePointer serial;
        {
            const ParallelWork::SerialScope scope(ParallelWork::SerialScope::Holds::heavyWork);
            serial = group(*mode, huge, 60, ActivitySortDescriptor::durationPrototype());
        }
        ASSERT_GE(serial->activityTree.size(), size_t(1) << 16) << "the root is merged through its runs' heads";
        expectSameTree(*group(*mode, huge, 60, ActivitySortDescriptor::durationPrototype()), *serial);
    }
}

TEST(GroupingTest, ResortingATreeGivesWhatGroupingInThatOrderGives)
{
    const Fixture f = tiedFixture();
    const ActivitySortDescriptor sorts[] = {ActivitySortDescriptor::durationPrototype(),
                                            ActivitySortDescriptor::dateRangeStartDatePrototype(),
                                            ActivitySortDescriptor{QStringLiteral("details"), true, {}},
                                            ActivitySortDescriptor{QStringLiteral("duration"), true, {}}};
    for (const GroupingModePointer& mode : everyMode()) {
        for (const double threshold : {0.0, 60.0}) {
            for (const auto& from : sorts) {
                for (const auto& to : sorts) {
                    SCOPED_TRACE(mode->identifier().toStdString() + " threshold " + std::to_string(threshold) + " from " +
                                 from.key.toStdString() + (from.ascending ? "+" : "-") + " to " + to.key.toStdString() +
                                 (to.ascending ? "+" : "-"));
                    const auto before = group(*mode, f, threshold, from);
                    const std::string described = describe(*before).toStdString();
                    const auto resorted = HierarchicalActivityHolder::resortedTree(*before, to, nullptr);
                    ASSERT_TRUE(resorted);
                    EXPECT_TRUE(resorted->isRoot());
                    expectSameTree(*resorted, *group(*mode, f, threshold, to));
                    // Twice over: a re-sorted tree re-sorts as well.
                    expectSameTree(*HierarchicalActivityHolder::resortedTree(*resorted, from, nullptr), *before);
                    EXPECT_EQ(describe(*before).toStdString(), described) << "the tree re-sorted is left as it is";
                }
            }
        }
    }
    // The fixture has the ties it is meant to have: siblings of equal
    // duration and text.
    std::function<bool(const ActivityListHierarchyNode&)> tied = [&](const ActivityListHierarchyNode& node) {
        for (size_t i = 0; i + 1 < node.children.size(); ++i)
            for (size_t j = i + 1; j < node.children.size(); ++j)
                if (node.children[i]->text() == node.children[j]->text() &&
                    node.children[i]->duration() == node.children[j]->duration())
                    return true;
        return std::any_of(node.children.begin(), node.children.end(), [&](const auto& child) { return tied(*child); });
    };
    // (The Unified grouping's time-entry groups take the ties apart.)
    const std::vector<GroupingModePointer> modes = everyMode();
    for (size_t i = 1; i < modes.size(); ++i)
        EXPECT_TRUE(tied(*group(*modes[i], f))) << modes[i]->identifier().toStdString() << "\n"
                                                 << describe(*group(*modes[i], f)).toStdString();
}

TEST(GroupingTest, BelowThresholdGroupsAreMarkedAtEveryLevelAndLeftOut)
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    auto chat = f.application(2, QStringLiteral("Chat"));
    f.app(0, 500, editor, QStringLiteral("big"), 1);
    f.app(600, 630, editor, QStringLiteral("small"), 1);  // 30 s title under a shown application
    f.app(700, 740, chat, QStringLiteral("ping"), 1);     // 40 s application under a shown project
    f.app(800, 820, editor, QStringLiteral("x"), 3);      // 20 s project
    UnifiedGrouping::Settings plain;
    plain.wrapInTaskActivityGroup = false;
    const auto root = group(UnifiedGrouping(plain), f, 60);
    EXPECT_EQ(describe(*root),
              "Client 500\n"
              "  Editor 500\n"
              "    big 500\n"
              "    small 30 (below)\n"
              "  Chat 0 (below)\n"
              "    ping 40 (below)\n"
              "Admin 0 (below)\n"
              "  Editor 0 (below)\n"
              "    x 20 (below)\n");
    EXPECT_DOUBLE_EQ(root->duration(), 500);
    EXPECT_DOUBLE_EQ(root->children[0]->fullDuration, 570) << "the reports can still count everything";

    HierarchicalActivityHolder holder;
    EXPECT_EQ(holder.numberOfChildren(nullptr), 0u);
    // closestItem never answers a hidden node.
    const auto closest = root->closestItem(t0 + 810, false);
    ASSERT_TRUE(closest);
    EXPECT_EQ(closest->node->text(), QStringLiteral("big"));
    EXPECT_DOUBLE_EQ(closest->distance, 310);
    const auto inside = root->closestItem(t0 + 100, true);
    EXPECT_DOUBLE_EQ(inside->distance, 100) << "to the nearest edge";
}

// MARK: - Holders

class HolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        queue = std::make_unique<OperationQueue>(QStringLiteral("Data processing queue"), QualityOfService::UserInitiated);
    }
    void TearDown() override
    {
        holder.reset();
        flat.reset();
        queue->cancelAllOperations();
        scheduler->drain(60);
        queue.reset();
        Scheduler::reset();
    }
    static FilteredTimelineHolder<AppActivityWithStrings> apps(const Fixture& f)
    {
        return {AppActivitiesHolder(f.apps, fixtureRange), std::nullopt};
    }
    static FilteredTimelineHolder<TaskActivity> tasks(const Fixture& f)
    {
        return {TaskActivitiesHolder(f.tasks, fixtureRange), std::nullopt};
    }
    void prepareHolder(const Fixture& f)
    {
        appsSubject = std::make_unique<rx::BehaviorSubject<FilteredTimelineHolder<AppActivityWithStrings>>>(apps(f));
        tasksSubject = std::make_unique<rx::BehaviorSubject<FilteredTimelineHolder<TaskActivity>>>(tasks(f));
        holder = std::make_unique<HierarchicalActivityHolder>();
        holder->prepare(nullptr, rx::Observable<DateRangeHolder>::just(fixtureRange), *appsSubject, *tasksSubject,
                        rx::Observable<TaskActivitiesHolder>::just(TaskActivitiesHolder(f.tasks, fixtureRange)),
                        rx::Observable<std::vector<GroupingListElement>>::just({}),
                        rx::Observable<GroupingModePointer>::just(std::make_shared<UnifiedGrouping>()),
                        threshold, rx::Observable<ActivitySortDescriptor>::just(ActivitySortDescriptor::durationPrototype()),
                        active, *queue);
        holder->data().subscribe([this](const std::optional<HierarchicalActivityHolder::Data>& d) {
            published.push_back(d ? d->root->duration() : -1);
        }).disposed(bag);
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<rx::BehaviorSubject<FilteredTimelineHolder<AppActivityWithStrings>>> appsSubject;
    std::unique_ptr<rx::BehaviorSubject<FilteredTimelineHolder<TaskActivity>>> tasksSubject;
    rx::BehaviorRelay<double> threshold{0.0};
    rx::BehaviorRelay<bool> active{true};
    std::unique_ptr<HierarchicalActivityHolder> holder;
    std::unique_ptr<FlatActivityHolder> flat;
    std::vector<double> published;
    rx::DisposeBag bag;
};

TEST_F(HolderTest, NewerInputsDropTheStaleGroupingAndResultsArriveOnce)
{
    const Fixture f = crossProjectFixture();
    prepareHolder(f);
    EXPECT_EQ(holder->groupingsStarted(), 1u);
    Fixture shorter = f;
    shorter.apps.pop_back();
    appsSubject->onNext(apps(shorter));  // before the first grouping ran
    scheduler->drain(60);
    EXPECT_EQ(published, (std::vector<double>{600})) << "only the newest inputs are published";
    EXPECT_EQ(holder->root()->duration(), 600);

    // The window cancels its queue on a new range: the grouping still
    // wanted is queued again, not lost.
    appsSubject->onNext(apps(f));
    queue->cancelAllOperations();
    scheduler->drain(60);
    EXPECT_EQ(published, (std::vector<double>{600, 1000}));

    // Copying rows writes their text and the covered rows' identities.
    auto pasteboard = Pasteboard::makeInMemory();
    // (Without a database there are no projects: one top-level row.)
    const auto rows = holder->children(nullptr);
    ASSERT_EQ(rows.size(), 1u);
    const auto secondLevel = holder->children(rows[0].get());
    ASSERT_EQ(secondLevel.size(), 2u);
    EXPECT_FALSE(holder->writeItems({}, *pasteboard, holder->writeClosure()));
    ASSERT_TRUE(holder->writeItems({secondLevel[0].get(), secondLevel[1].get()}, *pasteboard, holder->writeClosure()));
    EXPECT_EQ(pasteboard->stringForType(), QStringLiteral("Design review\nEditor"));
    const auto ids = QJsonDocument::fromJson(*pasteboard->dataForType(HierarchicalActivityHolder::activityIdentifiersType));
    EXPECT_EQ(ids.object().value(QStringLiteral("taskActivities")).toArray().size(), 1);
    EXPECT_EQ(ids.object().value(QStringLiteral("appActivities")).toArray().size(), 3);

    // One change reaching two inputs regroups once.
    rx::BehaviorSubject<Fixture> source(f);
    auto combined = std::make_unique<HierarchicalActivityHolder>();
    combined->prepare(nullptr, rx::Observable<DateRangeHolder>::just(fixtureRange),
                      source.map([](const Fixture& x) { return apps(x); }),
                      source.map([](const Fixture& x) { return tasks(x); }),
                      rx::Observable<TaskActivitiesHolder>::just({}),
                      rx::Observable<std::vector<GroupingListElement>>::just({}),
                      rx::Observable<GroupingModePointer>::just(std::make_shared<SplitGrouping>()),
                      rx::Observable<double>::just(0),
                      rx::Observable<ActivitySortDescriptor>::just(ActivitySortDescriptor::durationPrototype()),
                      rx::Observable<bool>::just(true), *queue);
    EXPECT_EQ(combined->groupingsStarted(), 1u);
    source.onNext(shorter);
    EXPECT_EQ(combined->groupingsStarted(), 2u);
    scheduler->drain(60);
    combined.reset();
}

TEST_F(HolderTest, InactiveHolderKeepsItsResultAndRegroupsOnceOnActivation)
{
    const Fixture f = crossProjectFixture();
    active.accept(false);
    prepareHolder(f);
    scheduler->drain(60);
    EXPECT_EQ(holder->groupingsStarted(), 0u);
    EXPECT_TRUE(published.empty());

    active.accept(true);
    scheduler->drain(60);
    EXPECT_EQ(published, (std::vector<double>{1000}));
    EXPECT_TRUE(holder->recommendsExpandingAllItems().value());

    active.accept(false);
    Fixture shorter = f;
    shorter.apps.pop_back();
    appsSubject->onNext(apps(shorter));
    threshold.accept(1);
    scheduler->drain(60);
    EXPECT_EQ(holder->groupingsStarted(), 1u) << "no work while inactive";
    EXPECT_EQ(holder->root()->duration(), 1000) << "the last result stays";

    active.accept(true);
    active.accept(true);
    scheduler->drain(60);
    EXPECT_EQ(holder->groupingsStarted(), 2u);
    EXPECT_EQ(published, (std::vector<double>{1000, 600}));
    // Unchanged inputs: activation alone does no work.
    active.accept(false);
    active.accept(true);
    scheduler->drain(60);
    EXPECT_EQ(holder->groupingsStarted(), 2u);
}

TEST_F(HolderTest, AChangeOfOrderAloneGivesTheTreeAGroupingWouldGive)
{
    const Fixture f = tiedFixture();
    UnifiedGrouping::Settings plain;
    plain.wrapInTaskActivityGroup = false;
    auto mode = std::make_shared<UnifiedGrouping>(plain);
    rx::BehaviorSubject<GroupingModePointer> modes(mode);
    rx::BehaviorRelay<ActivitySortDescriptor> sort(ActivitySortDescriptor::durationPrototype());
    appsSubject = std::make_unique<rx::BehaviorSubject<FilteredTimelineHolder<AppActivityWithStrings>>>(apps(f));
    tasksSubject = std::make_unique<rx::BehaviorSubject<FilteredTimelineHolder<TaskActivity>>>(tasks(f));
    holder = std::make_unique<HierarchicalActivityHolder>();
    holder->prepare(nullptr, rx::Observable<DateRangeHolder>::just(fixtureRange), *appsSubject, *tasksSubject,
                    rx::Observable<TaskActivitiesHolder>::just(TaskActivitiesHolder(f.tasks, fixtureRange)),
                    rx::Observable<std::vector<GroupingListElement>>::just({}), modes, threshold, sort, active, *queue);
    scheduler->drain(60);
    // (Without a database there are no projects.)
    GroupingInput in = f.input();
    in.projects = nullptr;
    in.unfilteredTaskActivities = TaskActivitiesHolder(f.tasks, fixtureRange);
    const auto expected = [&](const GroupingMode& m, const ActivitySortDescriptor& order, double below) {
        return HierarchicalActivityHolder::makeTree(m, in, below, order, nullptr);
    };
    ASSERT_TRUE(holder->root());
    expectSameTree(*holder->root(), *expected(*mode, ActivitySortDescriptor::durationPrototype(), 0));

    const auto first = holder->root();
    sort.accept(ActivitySortDescriptor::dateRangeStartDatePrototype());
    scheduler->drain(60);
    EXPECT_NE(holder->root(), first) << "new nodes";
    expectSameTree(*holder->root(), *expected(*mode, ActivitySortDescriptor::dateRangeStartDatePrototype(), 0));

    // The mode's settings changed inside the same mode, then the order: the
    // tree is grouped anew.
    mode->setSettings(UnifiedGrouping::Settings{});
    modes.onNext(mode);
    sort.accept(ActivitySortDescriptor::durationPrototype());
    scheduler->drain(60);
    expectSameTree(*holder->root(), *expected(*mode, ActivitySortDescriptor::durationPrototype(), 0));

    // A new threshold and then the order, before either ran.
    threshold.accept(60);
    sort.accept(ActivitySortDescriptor::dateRangeStartDatePrototype());
    scheduler->drain(60);
    expectSameTree(*holder->root(), *expected(*mode, ActivitySortDescriptor::dateRangeStartDatePrototype(), 60));

    // New activities while a re-sort waits: the newest inputs win.
    Fixture shorter = f;
    shorter.apps.pop_back();
    sort.accept(ActivitySortDescriptor::durationPrototype());
    appsSubject->onNext(apps(shorter));
    scheduler->drain(60);
    in.appActivities = AppActivitiesHolder(shorter.apps, fixtureRange);
    expectSameTree(*holder->root(), *expected(*mode, ActivitySortDescriptor::durationPrototype(), 60));
}

TEST_F(HolderTest, AChangeOfOrderWithATimerRunningCountsTheTimerUpToNow)
{
    Fixture f = crossProjectFixture();
    f.tasks.front().endDate.reset();  // running since t0
    scheduler->setWallTime(double(ReferenceDate::unixSecondsOfReferenceDate) + t0 + 1000);
    rx::BehaviorRelay<ActivitySortDescriptor> sort(ActivitySortDescriptor::durationPrototype());
    appsSubject = std::make_unique<rx::BehaviorSubject<FilteredTimelineHolder<AppActivityWithStrings>>>(apps(f));
    tasksSubject = std::make_unique<rx::BehaviorSubject<FilteredTimelineHolder<TaskActivity>>>(tasks(f));
    holder = std::make_unique<HierarchicalActivityHolder>();
    holder->prepare(nullptr, rx::Observable<DateRangeHolder>::just(fixtureRange), *appsSubject, *tasksSubject,
                    rx::Observable<TaskActivitiesHolder>::just(TaskActivitiesHolder(f.tasks, fixtureRange)),
                    rx::Observable<std::vector<GroupingListElement>>::just({}),
                    rx::Observable<GroupingModePointer>::just(std::make_shared<UnifiedGrouping>()), threshold, sort,
                    active, *queue);
    scheduler->runUntilIdle();
    ASSERT_TRUE(holder->root());
    // The entry until now and the app activity after it (1000 to 1400).
    EXPECT_DOUBLE_EQ(holder->root()->duration(), 1400);
    scheduler->setWallTime(double(ReferenceDate::unixSecondsOfReferenceDate) + t0 + 1500);
    sort.accept(ActivitySortDescriptor::dateRangeStartDatePrototype());
    scheduler->runUntilIdle();
    EXPECT_DOUBLE_EQ(holder->root()->duration(), 1500) << "the running entry grew over the app activity meanwhile";
}

TEST_F(HolderTest, ExpandAllIsRecommendedUpToFortyShownNodes)
{
    Fixture f;
    f.projects = makeProjects();
    auto editor = f.application(1, QStringLiteral("Editor"));
    // 1 project + 1 application + 38 titles = 40 shown nodes; one title
    // below the threshold does not count.
    for (int i = 0; i < 38; ++i) f.app(i * 100, i * 100 + 90, editor, QStringLiteral("t%1").arg(i));
    f.app(5000, 5010, editor, QStringLiteral("short"));
    threshold.accept(30);
    prepareHolder(f);
    scheduler->drain(60);
    EXPECT_TRUE(holder->recommendsExpandingAllItems().value());
    EXPECT_EQ(holder->numberOfChildren(holder->root()->children[0]->children[0].get()), 38u);
    f.app(6000, 6090, editor, QStringLiteral("one more"));
    appsSubject->onNext(apps(f));
    scheduler->drain(60);
    EXPECT_FALSE(holder->recommendsExpandingAllItems().value());
}

TEST(FlatActivityHolderTest, KeywordsAreTheWordsOfLettersAndDigitsOfAnyScript)
{
    // A word is a longest run of letters and digits ("[\\p{L}\\p{N}]+"),
    // lower-cased, of three characters or more with a letter among them.
    const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList titles{
        QStringLiteral("Quarterly report draft - Editor"),
        QStringLiteral("re: Q3_budget (v2) 2024 final.final.docx"),
        QStringLiteral("Ärger über Öl — Straße №12"),
        QStringLiteral("Отчёт за март: итоги"),
        QStringLiteral("日本語のタイトル 東京2020"),
        QStringLiteral("naïve café’s résumé"),
        QString::fromUtf8("\xF0\x9D\x92\x9C\xF0\x9D\x92\x9Ebc math letters, \xF0\x9F\x98\x80 smile"),
        QStringLiteral("123 4567 ab1 x2y"),
        QStringLiteral(""),
        QStringLiteral("   ...   "),
    };
    for (const QString& title : titles) {
        QStringList expected;
        auto it = word.globalMatch(title);
        while (it.hasNext()) {
            const QString w = it.next().captured(0).toLower();
            const bool hasLetter = std::any_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); });
            if (w.size() >= 3 && hasLetter && w != QStringLiteral("final") && !expected.contains(w)) expected << w;
        }
        EXPECT_EQ(FlatActivityHolder::keywords(title, {QStringLiteral("final")}), expected) << title.toStdString();
    }
    EXPECT_EQ(FlatActivityHolder::keywords(QStringLiteral("The new report for the team"), {}),
              (QStringList{"report", "team"}))
        << "stop words are left out";
}

TEST_F(HolderTest, FlatListsGroupByEachCaseByDecreasingDurationTiesByText)
{
    Fixture f;
    auto browser = f.application(1, QStringLiteral("Browser"));
    auto editor = f.application(2, QStringLiteral("Editor"));
    f.app(0, 100, browser, QStringLiteral("Quarterly report draft"));
    f.apps.back().url = QStringLiteral("https://docs.example.com/a");
    f.app(100, 220, editor, QStringLiteral("Report for the team"));
    f.apps.back().documentPath = QStringLiteral("/home/me/work/report.txt");
    f.app(220, 270, browser, QStringLiteral("Mail and calendar"));
    f.apps.back().url = QStringLiteral("https://mail.example.com/inbox");
    const AppActivitiesHolder holderApps(f.apps, fixtureRange);
    const auto texts = [](const std::vector<FlatGroupPointer>& groups) {
        QStringList out;
        for (const auto& g : groups) out << g->text() + QLatin1Char('=') + QString::number(g->duration());
        return out;
    };
    using M = FlatAppActivityGroupingMode;
    EXPECT_EQ(texts(FlatActivityHolder::makeGroups(M::application, holderApps, 0, {}, {}, nullptr)),
              (QStringList{"Browser=150", "Editor=120"}));
    // A group holds the snapshot's rows themselves.
    const auto byApplication = FlatActivityHolder::makeGroups(M::application, holderApps, 0, {}, {}, nullptr);
    ASSERT_EQ(byApplication.front()->items.size(), 2u);
    EXPECT_EQ(byApplication.front()->items[1].get(), &holderApps.items()[2]);
    EXPECT_EQ(byApplication.front()->appActivities().at(1).windowTitle, QStringLiteral("Mail and calendar"));
    EXPECT_EQ(texts(FlatActivityHolder::makeGroups(M::title, holderApps, 0, {}, {}, nullptr)),
              (QStringList{"Report for the team=120", "Quarterly report draft=100", "Mail and calendar=50"}));
    EXPECT_EQ(texts(FlatActivityHolder::makeGroups(M::keyword, holderApps, 0, {}, {"draft"}, nullptr)),
              (QStringList{"report=220", "team=120", "quarterly=100", "calendar=50", "mail=50"}));
    EXPECT_EQ(texts(FlatActivityHolder::makeGroups(M::websiteOrFolder, holderApps, 60, {}, {}, nullptr)),
              (QStringList{"/home/me/work=120", "docs.example.com=100"}));
    // A sorting block runs stably; its ties go by text.
    const FlatSortingBlock shorterFirst = [](const FlatActivityGroup& a, const FlatActivityGroup& b) {
        return a.text().size() < b.text().size();
    };
    EXPECT_EQ(texts(FlatActivityHolder::makeGroups(M::keyword, holderApps, 0, shorterFirst, {}, nullptr)),
              (QStringList{"mail=50", "team=120", "draft=100", "report=220", "calendar=50", "quarterly=100"}));

    // The holder publishes on activation only, then follows its inputs.
    flat = std::make_unique<FlatActivityHolder>();
    rx::BehaviorSubject<FilteredTimelineHolder<AppActivityWithStrings>> input(apps(f));
    std::vector<size_t> sizes;
    flat->data().subscribe([&](const std::optional<FlatActivityHolder::List>& l) { sizes.push_back(l ? l->items.size() : 0); })
        .disposed(bag);
    flat->prepare(nullptr, M::application, input, rx::Observable<double>::just(0), active, std::nullopt, *queue);
    scheduler->drain(60);
    EXPECT_EQ(sizes, (std::vector<size_t>{2}));
    EXPECT_EQ(flat->numberOfChildren(nullptr), 2u);
    EXPECT_FALSE(flat->activityListValue()->context);
}

TEST(ActivityModelTest, DateRangesCollapseAndKeywordsAreStoredLowerCasedAndSorted)
{
    EXPECT_EQ(collapseDateRanges({DateRangeHolder(50, 60), DateRangeHolder(0, 10), DateRangeHolder(10, 20),
                                  DateRangeHolder(55, 70)}),
              (std::vector<DateRangeHolder>{DateRangeHolder(0, 20), DateRangeHolder(50, 70)}));
    auto& preferences = MainAppPreferences::sharedInstance();
    setIgnoredAppActivityKeywords(preferences, {"Zeta", "mail", "Mail", "alpha"});
    EXPECT_EQ(ignoredAppActivityKeywords(preferences), (QStringList{"alpha", "mail", "zeta"}));
}

// A row with only a duration, a start and a text.
class SortedRow final : public ActivityListDisplayable {
public:
    SortedRow(double duration, double start, QString text) : m_duration(duration), m_start(start), m_text(std::move(text)) {}
    std::vector<ActivityWrapper> activities() const override { return {}; }
    std::optional<DateRangeHolder> dateRange() const override { return DateRangeHolder(m_start, m_start + 1); }
    double duration() const override { return m_duration; }
    ActivityIconSource iconSource() const override { return {}; }
    QString text() const override { return m_text; }
    QString detail() const override { return {}; }
    std::vector<PasteboardWritableWrappable> pasteboardValues() const override { return {}; }
    std::vector<ActivityWrapper> allActivities() const override { return {}; }

private:
    double m_duration, m_start;
    QString m_text;
};

TEST(ActivityModelTest, SortingFewOrManyRowsGivesAStableSortByTheOrder)
{
    // Few durations and texts, some of which collate as equal: many ties.
    const QStringList texts{"beta", "Alpha", "alpha", "gamma", "Beta", "", "delta"};
    const ActivitySortDescriptor sorts[] = {ActivitySortDescriptor::durationPrototype(),
                                            ActivitySortDescriptor::dateRangeStartDatePrototype(),
                                            ActivitySortDescriptor{QStringLiteral("details"), true, {}},
                                            ActivitySortDescriptor{QStringLiteral("duration"), true, {}}};
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (const size_t count : {2, 3, 5, 15, 16, 17, 40, 300}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::shared_ptr<SortedRow>> rows;
            for (size_t i = 0; i < count; ++i)
                rows.push_back(std::make_shared<SortedRow>(double(next(4)) * 30, double(next(3)),
                                                           texts[int(next(uint32_t(texts.size())))]));
            for (const auto& sort : sorts) {
                SCOPED_TRACE(std::to_string(count) + " rows by " + sort.key.toStdString());
                auto expected = rows;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const auto& a, const auto& b) { return sort.precedes(*a, *b); });
                auto sorted = rows;
                sort.stableSort(sorted);
                EXPECT_EQ(sorted, expected);
            }
        }
    }
}


TEST(UnifiedGroupingTest, SettingsAreStoredUnderTheirKeysAndSignalUpdates)
{
    auto& preferences = MainAppPreferences::sharedInstance();
    auto bound = std::make_shared<UnifiedGrouping>(preferences);
    EXPECT_TRUE(bound->wrapInTaskActivityGroup()) << "absent keys read as the defaults";
    int updates = 0;
    rx::DisposeBag bag;
    bound->updateSubject().subscribe([&](const rx::Unit&) { ++updates; }).disposed(bag);

    UnifiedGroupingSettingsController controller(bound, false);
    controller.loadViewIfNeeded();
    EXPECT_EQ(controller.showTitlesSwitch(), nullptr) << "no additional settings unless asked for";
    ASSERT_TRUE(controller.wrapInTaskActivityGroupSwitch()->isChecked());
    controller.wrapInTaskActivityGroupSwitch()->setChecked(false);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(preferences.getBool(QStringLiteral("UnifiedGrouping_wrapInTaskActivityGroup")), false);
    EXPECT_FALSE(UnifiedGrouping(preferences).wrapInTaskActivityGroup()) << "a new binding reads the stored value";

    // The same settings again change nothing and signal nothing.
    bound->setSettings(bound->settings());
    EXPECT_EQ(updates, 1);
    // A change made elsewhere shows in the switches.
    auto settings = bound->settings();
    settings.groupByProject = false;
    bound->setSettings(settings);
    EXPECT_FALSE(controller.groupByProjectSwitch()->isChecked());
    EXPECT_EQ(bound->identifier(), QStringLiteral("HalvikUI.UnifiedGrouping"));
}

}  // namespace
