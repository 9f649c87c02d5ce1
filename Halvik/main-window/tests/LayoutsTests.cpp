// The four layouts' fixed answers and sections, the visible total of a
// holder's data, and the window's choice of layout (selection, hiding,
// restoring and remembering) over a real sidebar.

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Menu.h"
#include "foundation/OperationQueue.h"
#include "appkit/SegmentedControl.h"
#include "appkit/Window.h"
#include "main-window/DetailLayout.h"
#include "main-window/MainWindowLayout.h"
#include "main-window/MainWindowLayoutSelection.h"
#include "main-window/OverviewLayout.h"
#include "main-window/ReportsLayout.h"
#include "main-window/SidebarViewController.h"
#include "main-window/TeamsLayout.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// ---- totalVisibleDuration ----

struct ValueNode {
    double duration = 0;
    std::vector<ValueNode> children;
};
struct ValueData {
    ValueNode root;
};

struct PointerNode {
    double seconds = 0;
    std::vector<std::shared_ptr<PointerNode>> children;
    double duration() const { return seconds; }
};
struct PointerData {
    std::shared_ptr<PointerNode> root;
};

TEST(TotalVisibleDurationTest, SumsTheRootsChildrenOnly)
{
    EXPECT_EQ(totalVisibleDuration(std::optional<ValueData>()), std::nullopt) << "no data: no total";
    EXPECT_EQ(totalVisibleDuration(std::optional<ValueData>(ValueData{})), 0.0) << "a root without children: 0";

    ValueData values;
    values.root.duration = 999;  // the root's own duration is not the total
    values.root.children = {ValueNode{60, {ValueNode{1000, {}}}}, ValueNode{30.5, {}}};
    EXPECT_EQ(totalVisibleDuration(std::optional<ValueData>(values)), 90.5) << "grandchildren are not added again";

    PointerData pointers{std::make_shared<PointerNode>()};
    pointers.root->children = {std::make_shared<PointerNode>(PointerNode{12, {}}),
                               std::make_shared<PointerNode>(PointerNode{8, {}})};
    EXPECT_EQ(totalVisibleDuration(std::optional<PointerData>(pointers)), 20.0);
}

// ---- fixed answers ----

class LayoutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& preferences = MainAppPreferences::sharedInstance();
        for (const QString& key :
             {DetailLayout::selectedSectionKey, OverviewLayout::mayShowTimelineKey, ReportsLayout::mayShowTimelineKey,
              MainWindowLayoutSelection::hiddenLayoutIdentifiersKey,
              MainWindowLayoutSelection::restoresMostRecentLayoutKey,
              MainWindowLayoutSelection::mostRecentLayoutIndexKey})
            preferences.removeObject(key);
    }
};

template <class T>
std::optional<T> latest(const rx::Observable<T>& stream)
{
    std::optional<T> value;
    rx::DisposeBag bag;
    stream.subscribe([&value](const T& v) { value = v; }).disposed(bag);
    return value;
}

TEST_F(LayoutsTest, EachLayoutGivesItsFixedAnswers)
{
    DetailLayout details;
    OverviewLayout overview;
    ReportsLayout reports;
    TeamsLayout teams;
    struct Row {
        MainWindowLayout* layout;
        const char* identifier;
        const char* screenIdentifier;
        const char* title;
        bool canBeHidden;
        bool mayShowTimeline;
        bool batchPreview;
    };
    const Row rows[] = {
        {&details, "DetailLayout", "DetailLayout.UnifiedGrouping", "Activities", false, true, true},
        {&overview, "OverviewLayout", "OverviewLayout", "Stats", false, false, false},
        {&reports, "ReportsLayout", "ReportsLayout.new", "Reports", false, false, false},
        {&teams, "TeamsLayout", "TeamsLayout", "Teams", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        EXPECT_EQ(row.layout->identifier(), QString::fromLatin1(row.identifier));
        EXPECT_EQ(row.layout->screenIdentifier(), QString::fromLatin1(row.screenIdentifier));
        EXPECT_EQ(row.layout->title(), QString::fromLatin1(row.title));
        EXPECT_EQ(row.layout->canBeHidden(), row.canBeHidden);
        EXPECT_EQ(row.layout->mayShowTimeline(), row.mayShowTimeline);
        EXPECT_EQ(row.layout->batchCreateTaskPreviewEnabled(), row.batchPreview);
        EXPECT_FALSE(row.layout->tabBarIcon().isNull());
        // The Reports layout's settings stack is its inspector.
        if (row.layout != &reports) EXPECT_EQ(row.layout->rightSidebarViewController(), nullptr);
        EXPECT_EQ(latest(row.layout->dateRangesForSelectedActivities()), std::vector<DateRangeHolder>{});
    }
    EXPECT_NE(details.accessoryView(), nullptr);
    EXPECT_EQ(teams.accessoryView(), nullptr);
    EXPECT_EQ(latest(teams.totalVisibleDurationObservable()), (TotalVisibleDuration{0.0, {}}));
    ASSERT_EQ(latest(teams.sections())->size(), 1u);
    EXPECT_EQ(latest(teams.sections()), latest(teams.sections())) << "the one card is the same card each time";
}

TEST_F(LayoutsTest, TimelinePreferencesAreReadOnceAtCreation)
{
    MainAppPreferences::sharedInstance().setBool(true, OverviewLayout::mayShowTimelineKey);
    MainAppPreferences::sharedInstance().setBool(true, ReportsLayout::mayShowTimelineKey);
    OverviewLayout overview;
    ReportsLayout reports;
    MainAppPreferences::sharedInstance().setBool(false, OverviewLayout::mayShowTimelineKey);
    EXPECT_TRUE(overview.mayShowTimeline());
    EXPECT_TRUE(reports.mayShowTimeline());
    EXPECT_FALSE(OverviewLayout().mayShowTimeline());
}

class RecordingDelegate : public MainWindowLayoutDelegate {
public:
    int changes = 0;
    void screenIdentifierDidChange() override { ++changes; }
};

TEST_F(LayoutsTest, DetailsModeChangesReachTheDelegateAndTheScreenIdentifier)
{
    DetailLayout details;
    RecordingDelegate delegate;
    details.setDelegate(&delegate);
    details.modeSegment()->setSelectedSegment(DetailLayout::chronological);
    details.segmentSelected(details.modeSegment());
    EXPECT_EQ(details.screenIdentifier(), QStringLiteral("DetailLayout.ChronologicalGrouping"));
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(DetailLayout::selectedSectionKey), 2);
    details.setDelegate(nullptr);
    details.segmentSelected(details.modeSegment());
    EXPECT_EQ(delegate.changes, 1) << "no delegate: nobody is told";
    EXPECT_EQ(latest(details.totalVisibleDurationObservable())->includedActivityTypes,
              (std::set<ActivityType>{ActivityType::appActivities, ActivityType::taskActivities}));
    details.modeSegment()->setSelectedSegment(DetailLayout::split);
    details.segmentSelected(details.modeSegment());
    EXPECT_EQ(latest(details.totalVisibleDurationObservable())->includedActivityTypes,
              std::set<ActivityType>{ActivityType::appActivities});
}

TEST_F(LayoutsTest, StoredDetailsModeOutsideTheModesShowsTheFirst)
{
    for (qint64 stored : {qint64(5), qint64(-1)}) {
        MainAppPreferences::sharedInstance().setInt(stored, DetailLayout::selectedSectionKey);
        DetailLayout details;
        EXPECT_EQ(details.selectedMode(), 0) << stored;
    }
    MainAppPreferences::sharedInstance().setInt(1, DetailLayout::selectedSectionKey);
    EXPECT_EQ(DetailLayout().selectedMode(), 1);
}

DashboardSections sectionsShowing(QWidget* view)
{
    return *DashboardSection::fullAreaSections(DashboardSection::retainView(view));
}

TEST_F(LayoutsTest, SectionsPreferWelcomeThenNoDataThenNothing)
{
    const DashboardSections welcome = sectionsShowing(new QLabel("welcome"));
    const DashboardSections noData = sectionsShowing(new QLabel("no data"));
    struct Row {
        OptionalDashboardSections welcome;
        OptionalDashboardSections noData;
        DashboardSections details;
        DashboardSections others;
    };
    const Row rows[] = {
        {welcome, noData, welcome, noData},
        {std::nullopt, noData, noData, noData},
        {welcome, std::nullopt, welcome, {}},
        {std::nullopt, std::nullopt, {}, {}},
    };
    OperationQueue queueStorage;
    OperationQueue* queue = &queueStorage;
    for (const Row& row : rows) {
        rx::BehaviorRelay<OptionalDashboardSections> welcomeRelay(row.welcome);
        rx::BehaviorRelay<OptionalDashboardSections> noDataRelay(row.noData);
        DetailLayout details;
        ReportsLayout reports;
        details.prepare(nullptr, rx::Observable<DateRangeHolder>(), nullptr, nullptr, nullptr,
                        rx::Observable<std::vector<GroupingListElement>>(), rx::Observable<double>(), nullptr,
                        noDataRelay, welcomeRelay, nullptr, *queue);
        reports.prepare(nullptr, rx::Observable<DateRangeHolder>(), rx::Observable<DateRangePickerValue>(), nullptr,
                        nullptr, rx::Observable<double>(), rx::Observable<std::vector<GroupingListElement>>(), nullptr,
                        noDataRelay, *queue);
        EXPECT_EQ(latest(details.sections()), row.details);
        if (row.noData) {
            EXPECT_EQ(latest(reports.sections()), row.others);
        } else {
            // Without no-data sections the Reports layout shows its report.
            const DashboardSections shown = *latest(reports.sections());
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown.front().items.front().kind.controller(), reports.reportCoordinator->activityListController);
        }
    }
}

TEST_F(LayoutsTest, DetailsSectionsFollowTheirStreamsAfterPreparing)
{
    rx::BehaviorRelay<OptionalDashboardSections> welcome(std::nullopt);
    rx::BehaviorRelay<OptionalDashboardSections> noData(std::nullopt);
    DetailLayout details;
    rx::DisposeBag bag;
    std::vector<DashboardSections> seen;
    details.sections().subscribe([&seen](const DashboardSections& s) { seen.push_back(s); }).disposed(bag);
    OperationQueue queue;
    details.prepare(nullptr, rx::Observable<DateRangeHolder>(), nullptr, nullptr, nullptr,
                    rx::Observable<std::vector<GroupingListElement>>(), rx::Observable<double>(), nullptr, noData,
                    welcome, nullptr, queue);
    const DashboardSections view = sectionsShowing(new QLabel("no data"));
    noData.accept(view);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), view);
    noData.accept(std::nullopt);
    EXPECT_EQ(seen.back(), DashboardSections{});
}

TEST_F(LayoutsTest, TeamsPageFollowsTheLayoutsActiveRelay)
{
    TeamsLayout teams;
    auto page = teams.controller()->teamsLayoutController();
    page->prepare(nullptr, teams.active);
    EXPECT_FALSE(page->layoutIsActive());
    teams.activate();
    EXPECT_TRUE(page->layoutIsActive());
    teams.deactivate();
    EXPECT_FALSE(page->layoutIsActive());
}

// ---- layout selection ----

// A layout with an inspector, to watch the right sidebar.
class InspectingLayout : public MainWindowLayoutBase {
public:
    explicit InspectingLayout(std::shared_ptr<ViewController> inspector) : m_inspector(std::move(inspector)) {}
    QString title() const override { return QStringLiteral("Inspecting"); }
    QIcon tabBarIcon() const override { return {}; }
    bool canBeHidden() const override { return false; }
    QString screenIdentifier() const override { return identifier(); }
    QString identifier() const override { return QStringLiteral("InspectingLayout"); }
    rx::Observable<DashboardSections> sections() const override { return rx::just(DashboardSections{}); }
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override
    {
        return rx::just(TotalVisibleDuration{});
    }
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override
    {
        return rx::just(std::vector<DateRangeHolder>{});
    }
    void revealActivity(double) override {}
    bool mayShowTimeline() const override { return false; }
    bool batchCreateTaskPreviewEnabled() const override { return false; }
    QWidget* accessoryView() const override { return nullptr; }
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return m_inspector; }

private:
    std::shared_ptr<ViewController> m_inspector;
};

// The window controller's part, as the selection sees it: a content
// controller that activates the layout it is given and publishes it.
class SelectionFixture : public LayoutsTest {
protected:
    void SetUp() override
    {
        LayoutsTest::SetUp();
        details = std::make_shared<DetailLayout>();
        layouts = {details, std::make_shared<OverviewLayout>(), std::make_shared<ReportsLayout>(),
                   std::make_shared<TeamsLayout>()};
    }
    void TearDown() override
    {
        bag = rx::DisposeBag();
        selection.reset();
        delete window;
        window = nullptr;
        sidebar.reset();
    }

    // Builds the window part and runs the load-time steps: the sidebar,
    // the title and right sidebar, Details made current, then restoring
    // and remembering.
    void load()
    {
        sidebarContent = std::make_shared<SidebarContentController>();
        sidebar = std::make_shared<SidebarViewController>(sidebarContent, std::make_shared<ViewController>());
        window = new Window;
        window->setContentViewController(sidebar);
        MainWindowLayoutSelection::Host host;
        host.sidebarViewController = [this] { return sidebar.get(); };
        host.hasContentController = [] { return true; };
        host.setCurrentLayout = [this](std::shared_ptr<MainWindowLayout> layout) { setCurrent(std::move(layout)); };
        host.projectListController = [] { return nullptr; };
        host.updateScreenDurationTracking = [this] { ++trackingUpdates; };
        host.window = [this] { return window; };
        selection = std::make_unique<MainWindowLayoutSelection>(layouts, host);
        selection->prepareSidebar();
        selection->bindWindowTitleAndRightSidebar(layoutVariable, bag);
        setCurrent(details);
        selection->restoreMostRecentLayout();
        selection->rememberMostRecentLayout(layoutVariable, bag);
    }

    void setCurrent(std::shared_ptr<MainWindowLayout> layout)
    {
        ++layoutAssignments;
        if (auto old = layoutVariable.value()) old->deactivate();
        if (layout) layout->activate();
        layoutVariable.accept(layout);
    }

    QString current() const { return layoutVariable.value() ? layoutVariable.value()->identifier() : QString(); }
    RowIndexes selectedRows() const { return sidebarContent->tableView()->selectedRowIndexes(); }
    std::optional<qint64> storedIndex() const
    {
        return MainAppPreferences::sharedInstance().getInt(MainWindowLayoutSelection::mostRecentLayoutIndexKey);
    }
    int activeCount() const
    {
        int count = 0;
        for (const auto& layout : layouts)
            if (static_cast<MainWindowLayoutBase*>(layout.get())->active.value()) ++count;
        return count;
    }

    std::shared_ptr<DetailLayout> details;
    std::vector<std::shared_ptr<MainWindowLayout>> layouts;
    std::shared_ptr<SidebarContentController> sidebarContent;
    std::shared_ptr<SidebarViewController> sidebar;
    Window* window = nullptr;
    std::unique_ptr<MainWindowLayoutSelection> selection;
    rx::BehaviorRelay<std::shared_ptr<MainWindowLayout>> layoutVariable{nullptr};
    rx::DisposeBag bag;
    int trackingUpdates = 0;
    int layoutAssignments = 0;
};

TEST_F(SelectionFixture, TheWindowOpensOnTheRestoredLayout)
{
    struct Row {
        QStringList hidden;
        std::optional<bool> restores;
        std::optional<qint64> storedIndex;
        const char* opensOn;
    };
    const Row rows[] = {
        {{}, std::nullopt, 2, "ReportsLayout"},
        {{}, true, 3, "TeamsLayout"},
        {{}, std::nullopt, 0, "DetailLayout"},
        {{}, std::nullopt, std::nullopt, "DetailLayout"},
        {{}, false, 2, "DetailLayout"},
        {{"TeamsLayout"}, std::nullopt, 3, "DetailLayout"},  // beyond the three visible layouts
        {{"TeamsLayout"}, std::nullopt, 2, "ReportsLayout"},
        {{"TeamsLayout", "NoSuchLayout"}, std::nullopt, 1, "OverviewLayout"},
        {{}, std::nullopt, -1, "DetailLayout"},
        {{}, std::nullopt, 4, "DetailLayout"},
    };
    auto& preferences = MainAppPreferences::sharedInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opensOn);
        TearDown();
        SetUp();
        if (!row.hidden.isEmpty()) preferences.set(QVariant(row.hidden), MainWindowLayoutSelection::hiddenLayoutIdentifiersKey);
        if (row.restores) preferences.setBool(*row.restores, MainWindowLayoutSelection::restoresMostRecentLayoutKey);
        if (row.storedIndex) preferences.setInt(*row.storedIndex, MainWindowLayoutSelection::mostRecentLayoutIndexKey);
        load();
        EXPECT_EQ(current(), QString::fromLatin1(row.opensOn));
        EXPECT_EQ(activeCount(), 1) << "exactly the current layout is active";
        EXPECT_EQ(window->title(), layoutVariable.value()->title());
        const auto visible = selection->visibleLayouts();
        const auto position =
            std::find(visible.begin(), visible.end(), layoutVariable.value()) - visible.begin();
        EXPECT_EQ(storedIndex(), position) << "the restored layout's position is stored at once";
    }
}

TEST_F(SelectionFixture, AHiddenWrongTypeValueHidesNothing)
{
    MainAppPreferences::sharedInstance().setString(QStringLiteral("TeamsLayout"),
                                                   MainWindowLayoutSelection::hiddenLayoutIdentifiersKey);
    load();
    EXPECT_EQ(selection->visibleLayouts().size(), 4u);
}

TEST_F(SelectionFixture, HidingTheCurrentTeamsLayoutShowsDetailsAndTheHiddenListOnlyGrows)
{
    load();
    selection->selectLayout(3);
    ASSERT_EQ(current(), QStringLiteral("TeamsLayout"));
    EXPECT_EQ(storedIndex(), 3);
    selection->requestedToHideItem(layouts[3], *sidebar);
    EXPECT_EQ(current(), QStringLiteral("DetailLayout"));
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_EQ(MainWindowLayoutSelection::hiddenLayoutIdentifiers(), QStringList{QStringLiteral("TeamsLayout")});
    EXPECT_EQ(sidebarContent->items().size(), 3u);

    // Asking again, or to hide something that is no layout, removes nothing.
    selection->requestedToHideItem(layouts[3], *sidebar);
    selection->requestedToHideItem(nullptr, *sidebar);
    EXPECT_EQ(MainWindowLayoutSelection::hiddenLayoutIdentifiers(), QStringList{QStringLiteral("TeamsLayout")});
}

TEST_F(SelectionFixture, AHiddenLayoutIsShownWithoutASidebarRowAndWithoutNewTracking)
{
    MainAppPreferences::sharedInstance().set(QVariant(QStringList{QStringLiteral("TeamsLayout")}),
                                             MainWindowLayoutSelection::hiddenLayoutIdentifiersKey);
    load();
    selection->selectLayout(2);
    ASSERT_EQ(storedIndex(), 2);
    const int tracking = trackingUpdates;
    selection->selectLayout(3);
    EXPECT_EQ(current(), QStringLiteral("TeamsLayout"));
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_EQ(window->title(), QStringLiteral("Teams"));
    EXPECT_EQ(storedIndex(), 2) << "a hidden layout stores no position";
    EXPECT_EQ(trackingUpdates, tracking) << "the screen tracking stays as it was";
    EXPECT_EQ(activeCount(), 1);
}

TEST_F(SelectionFixture, OutOfRangeIndexesAndTagsDoNothing)
{
    load();
    selection->selectLayout(2);
    const int assignments = layoutAssignments;
    for (int index : {4, -1, 100}) selection->selectLayout(index);
    MenuItem item;
    item.setTag(7);
    selection->selectMainWindowTab(&item);
    selection->selectMainWindowTab(nullptr);
    EXPECT_EQ(layoutAssignments, assignments);
    EXPECT_EQ(current(), QStringLiteral("ReportsLayout"));
    item.setTag(1);
    selection->selectMainWindowTab(&item);
    EXPECT_EQ(current(), QStringLiteral("OverviewLayout"));
}

TEST_F(SelectionFixture, SelectingTheCurrentLayoutAgainRaisesNothing)
{
    load();
    selection->selectLayout(1);
    const int assignments = layoutAssignments;
    const int tracking = trackingUpdates;
    selection->selectLayout(1);
    sidebarContent->tableView()->selectRowIndexes({1}, false);
    EXPECT_EQ(layoutAssignments, assignments);
    EXPECT_EQ(trackingUpdates, tracking);
    selection->selectLayout(0);
    EXPECT_EQ(layoutAssignments, assignments + 1);
    EXPECT_EQ(trackingUpdates, tracking + 1) << "a sidebar selection updates the tracking";
}

TEST_F(SelectionFixture, DetailsModeSelectionSwitchesLayoutAndModeInOneStep)
{
    load();
    selection->selectLayout(2);
    selection->selectDetailLayoutWithModeIndex(DetailLayout::chronological);
    EXPECT_EQ(current(), QStringLiteral("DetailLayout"));
    EXPECT_EQ(details->selectedMode(), int(DetailLayout::chronological));
    MenuItem item;
    item.setTag(DetailLayout::split);
    selection->selectDetailLayoutWithMode(&item);
    EXPECT_EQ(details->selectedMode(), int(DetailLayout::split));
}

TEST_F(SelectionFixture, TheRightSidebarShowsTheCurrentLayoutsInspector)
{
    auto inspector = std::make_shared<ViewController>();
    layouts[2] = std::make_shared<InspectingLayout>(inspector);
    load();
    const auto right = sidebar->usedRightItem();
    EXPECT_TRUE(right->isCollapsed());
    selection->selectLayout(2);
    EXPECT_FALSE(right->isCollapsed());
    EXPECT_EQ(sidebar->rightSidebarViewController(), inspector);
    selection->selectLayout(0);
    EXPECT_TRUE(right->isCollapsed());
    EXPECT_EQ(sidebar->rightSidebarViewController(), nullptr);
}

}  // namespace
