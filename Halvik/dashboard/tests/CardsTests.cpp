// The Overview's cards: the productivity score's text and sharing, the
// metric tiles, the customizable chart's menus and relays, the project
// card's durations and collapsed map, and the pie card's geometry.

#include "dashboard/CustomizableChartController.h"
#include "dashboard/MetricTiles.h"
#include "dashboard/OverviewTexts.h"
#include "dashboard/PieCards.h"
#include "dashboard/ProductivityScoreController.h"

#include "HalvikUI/graphs/ChartOverlays.h"
#include "HalvikUI/Appearance.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "appkit/SharingService.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

Project project(qint64 id, double rating, std::optional<qint64> parent = std::nullopt)
{
    Project p;
    p.id = Identifier<Project>(id);
    p.title = QStringLiteral("P%1").arg(id);
    p.color = Qt::blue;
    p.productivityScore = rating;
    if (parent) p.parentID = Identifier<Project>(*parent);
    return p;
}

}  // namespace

// ---- Productivity score ----

TEST(ProductivityScoreTest, CommentsFollowTheScoreAndTheUnassignedAndNeutralShares)
{
    QLocale::setDefault(QLocale::c());
    // 1 rated 1, 2 rated 0.8, 3 rated 0, 4 rated 0.3, 5 rated -0.2, 6 rated 0.2.
    const auto projects = CombinedProjectsHolder::make(
        {project(1, 1), project(2, 0.8), project(3, 0), project(4, 0.3), project(5, -0.2), project(6, 0.2)}, {});
    const double third = 100 * ProductivityScoreController::commentThreshold;
    struct Case {
        const char* name;
        ItemDurations durations;
        bool hide;
        std::optional<double> score;
        QString comment;  // the text after the figure's line
        bool shares;
        std::optional<QString> linkPath;
    };
    const std::vector<Case> cases{
        {"all rated 1", ItemDurations({{1, 100}}, 100), false, 1, QStringLiteral("Want to tell others?"), true, {}},
        {"half unassigned", ItemDurations({{2, 50}}, 100, 50), false, 0.4,
         QStringLiteral("Try assigning more\ntime to projects\nfor better accuracy."), false,
         QStringLiteral("/assignMoreTime")},
        {"exactly a third unassigned", ItemDurations({{4, 100 - third}}, 100, third), false, (100 - third) * 0.3 / 100,
         QStringLiteral("Try assigning more\ntime to projects\nfor better accuracy."), false,
         QStringLiteral("/assignMoreTime")},
        {"only neutral or unknown projects", ItemDurations({{3, 60}, {99, 40}}, 100), false, 0,
         QStringLiteral("Try adjusting project\nproductivity ratings\nfor better accuracy."), false,
         QStringLiteral("/adjustProductivityScores")},
        {"exactly a third neutral", ItemDurations({{3, third}, {2, 100 - third}}, 100), false, (100 - third) * 0.8 / 100,
         QStringLiteral("Want to tell others?"), true, {}},
        {"a low positive score", ItemDurations({{6, 95}, {3, 5}}, 100, 0), false, 0.19,
         QStringLiteral("Keep it up 😊"), false, {}},
        {"a negative score", ItemDurations({{5, 100}}, 100), false, -0.2,
         QStringLiteral("Keep improving\nyour productivity."), false, {}},
        {"comment hidden", ItemDurations({{1, 100}}, 100), true, 1, QString(), false, {}},
    };
    for (const Case& c : cases) {
        const auto text = ProductivityScoreController::text(c.durations, projects, c.hide);
        ASSERT_TRUE(text.score) << c.name;
        EXPECT_NEAR(*text.score, *c.score, 1e-9) << c.name;
        EXPECT_EQ(text.offersSharing, c.shares) << c.name;
        const QStringList parts = text.text.string().split(QLatin1Char('\n'));
        const QString comment = parts.mid(1).join(QLatin1Char('\n'));
        EXPECT_EQ(comment, c.comment) << c.name;
        const auto links = text.text.links();
        if (c.linkPath) {
            ASSERT_EQ(links.size(), 1u) << c.name;
            EXPECT_EQ(links[0].path(), *c.linkPath) << c.name;
            EXPECT_EQ(links[0].scheme(), QStringLiteral("https")) << c.name;
            EXPECT_TRUE(links[0].host().endsWith(QStringLiteral(".example"))) << c.name;
        } else {
            EXPECT_TRUE(links.empty()) << c.name;
        }
    }
    // No time, or no projects: the no-data text, nothing to share.
    for (const auto& [durations, holder] :
         std::vector<std::pair<ItemDurations, std::shared_ptr<const CombinedProjectsHolder>>>{
             {ItemDurations({}, 0), projects}, {ItemDurations({{1, 10}}, 10), nullptr}}) {
        const auto text = ProductivityScoreController::text(durations, holder, false);
        EXPECT_FALSE(text.score);
        EXPECT_FALSE(text.offersSharing);
        EXPECT_FALSE(text.text.isEmpty());
    }
}

TEST(ProductivityScoreTest, TheShareButtonFollowsTheLastUpdateAndActsOnPress)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    int menus = 0;
    ScopedSharingMenuPresenter presenter([&](QMenu&, const QPoint&) { ++menus; });
    MainAppPreferences::sharedInstance().removeObject(ProductivityScoreController::hideProductivityScoreCommentKey);
    const auto projects = CombinedProjectsHolder::make({project(1, 1)}, {});
    ProductivityScoreController tile;
    tile.loadViewIfNeeded();
    EXPECT_TRUE(tile.textField()->isHidden());
    EXPECT_TRUE(tile.shareButton()->isHidden());
    tile.update(ItemDurations({{1, 100}}, 100), projects);
    EXPECT_FALSE(tile.shareButton()->isHidden());
    ASSERT_TRUE(tile.productivityScore());
    // A press shares at once (not on release).
    emit tile.shareButton()->pressed();
    EXPECT_EQ(menus, 1);
    // No time: no score, the button hides, a press does nothing.
    tile.update(ItemDurations({}, 0), projects);
    EXPECT_TRUE(tile.shareButton()->isHidden());
    EXPECT_FALSE(tile.productivityScore());
    emit tile.shareButton()->pressed();
    EXPECT_EQ(menus, 1);
    // A hidden comment offers no sharing, even at a high score.
    MainAppPreferences::sharedInstance().setBool(true, ProductivityScoreController::hideProductivityScoreCommentKey);
    tile.update(ItemDurations({{1, 100}}, 100), projects);
    EXPECT_TRUE(tile.shareButton()->isHidden());
    MainAppPreferences::sharedInstance().removeObject(ProductivityScoreController::hideProductivityScoreCommentKey);
}

// ---- Metric tiles ----

TEST(MetricTileTest, EmptyFiguresHideAndTilesWithoutChartCentre)
{
    rx::BehaviorRelay<AttributedString> metric{AttributedString()};
    rx::PublishRelay<ChartUpdate> charts;
    MetricAndChartController<OverlayBarChartView> withChart;
    withChart.prepare(metric.asObservable(), charts.asObservable());
    EXPECT_TRUE(withChart.textField()->isHidden());
    EXPECT_EQ(withChart.stackView()->edgeInsets().left, 0);
    EXPECT_FALSE(withChart.chartController()->view()->isHidden());
    metric.accept(AttributedString(QStringLiteral("2h 10m")));
    EXPECT_FALSE(withChart.textField()->isHidden());
    EXPECT_EQ(withChart.stackView()->edgeInsets().left, 8);
    EXPECT_EQ(withChart.textField()->stringValue(), QStringLiteral("2h 10m"));
    // Charts arrive at the chart view.
    bool applied = false;
    charts.accept([&](charts::AxisChartView&) { applied = true; });
    EXPECT_TRUE(applied);

    MetricAndChartController<OverlayBarChartView> alone;
    alone.prepare(metric.asObservable(), std::nullopt);
    EXPECT_TRUE(alone.chartController()->view()->isHidden());
    EXPECT_EQ(alone.stackView()->distribution(), StackViewDistribution::gravityAreas);
    EXPECT_EQ(alone.stackView()->viewsInGravity(StackViewGravity::center), QList<QWidget*>{alone.textField()});
    // The figure wraps only when it is wider than the tile.
    alone.view()->resize(400, 100);
    fitFigureToWidth(alone);
    EXPECT_FALSE(alone.textField()->wordWrap());
    const int inset = int(alone.stackView()->edgeInsets().left);
    EXPECT_EQ(alone.textField()->maximumWidth(), 400 - inset);
    alone.view()->resize(30, 100);
    fitFigureToWidth(alone);
    EXPECT_TRUE(alone.textField()->wordWrap());
    EXPECT_EQ(alone.textField()->maximumWidth(), 30 - inset);
}

TEST(MetricTileTest, AShortTileLeavesOutWholeLastLinesNeverACutOne)
{
    rx::BehaviorRelay<AttributedString> metric{AttributedString()};
    MetricAndChartController<OverlayBarChartView> tile;
    tile.prepare(metric.asObservable(), std::nullopt);
    AttributedString figure;
    figure.append(QStringLiteral("39h 08m"), Appearance::fonts::overviewBigMetric(), Qt::black);
    figure.append(QStringLiteral("\n5h 35m per day"), Appearance::fonts::overviewMetricSmallExplanation(), Qt::gray);
    metric.accept(figure);
    const int lineHeight = QFontMetrics(Appearance::fonts::overviewBigMetric()).height();
    struct Case {
        int height;
        QString shown;
    };
    // Tall enough for both lines, then for the figure alone, then for less:
    // the figure itself always stays.
    for (const Case& c : {Case{lineHeight * 4, QStringLiteral("39h 08m\n5h 35m per day")},
                          Case{lineHeight + 4, QStringLiteral("39h 08m")}, Case{4, QStringLiteral("39h 08m")},
                          Case{lineHeight * 4, QStringLiteral("39h 08m\n5h 35m per day")}}) {
        SCOPED_TRACE(c.height);
        tile.view()->resize(400, c.height);
        tile.viewDidLayout();
        EXPECT_EQ(tile.textField()->stringValue(), c.shown);
        EXPECT_EQ(tile.figureText(), figure) << "the whole figure is kept for a taller tile";
    }
}

// ---- Customizable chart card ----

TEST(CustomizableChartTest, MenusFeedTheirRelaysWithChangedUserChoicesOnly)
{
    using Card = CustomizableChartController<LargeChartProvider, OverlayBarChartView>;
    Card card;
    auto provider = std::make_shared<LargeChartProvider>(rx::Observable<std::shared_ptr<const CombinedProjectsHolder>>::never(),
                                                         rx::Observable<std::shared_ptr<const ApplicationsHolder>>::never());
    provider->setChartData(rx::Observable<ChartUpdate>::never());
    card.prepare(provider);
    ASSERT_TRUE(card.titleView());
    std::vector<LargeChartType> types;
    std::vector<TimeGroupingMode> modes;
    rx::DisposeBag bag;
    card.chartType.skip(1).subscribe([&](LargeChartType t) { types.push_back(t); }).disposed(bag);
    card.timeGroupingMode.skip(1).subscribe([&](TimeGroupingMode m) { modes.push_back(m); }).disposed(bag);
    QComboBox* typeMenu = card.chartTypeSelector();
    QComboBox* timeMenu = card.timeGroupingModeSelector();
    EXPECT_EQ(typeMenu->itemText(0), QStringLiteral("Time per Project"));
    EXPECT_EQ(timeMenu->itemText(0), QStringLiteral("Hour"));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<LargeChartType> types;
        std::vector<TimeGroupingMode> modes;
        int typeIndex;
        int timeIndex;
    };
    const std::vector<Step> steps{
        {"the selected item again", [&] { emit typeMenu->activated(0); }, {}, {}, 0, 0},
        {"no item", [&] { emit timeMenu->activated(-1); }, {}, {}, 0, 0},
        {"another type", [&] { typeMenu->setCurrentIndex(2); emit typeMenu->activated(2); },
         {LargeChartType::productivityScore}, {}, 2, 0},
        {"the layout sets the time mode", [&] { card.timeGroupingMode.accept(TimeGroupingMode::week); },
         {LargeChartType::productivityScore}, {TimeGroupingMode::week}, 2, 2},
        {"the user picks a day", [&] { timeMenu->setCurrentIndex(1); emit timeMenu->activated(1); },
         {LargeChartType::productivityScore}, {TimeGroupingMode::week, TimeGroupingMode::day}, 2, 1},
        {"the type relay from code: its menu stays", [&] { card.chartType.accept(LargeChartType::timePerApp); },
         {LargeChartType::productivityScore, LargeChartType::timePerApp}, {TimeGroupingMode::week, TimeGroupingMode::day},
         2, 1},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(types, step.types) << step.name;
        EXPECT_EQ(modes, step.modes) << step.name;
        EXPECT_EQ(typeMenu->currentIndex(), step.typeIndex) << step.name;
        EXPECT_EQ(timeMenu->currentIndex(), step.timeIndex) << step.name;
    }
}

TEST(CustomizableChartTest, TitlesOfModesAndTheAverageCard)
{
    for (int raw : {4, 5, 17}) EXPECT_EQ(titleOf(TimeGroupingMode(raw)), QStringLiteral("Year")) << raw;
    EXPECT_EQ(titleOf(TimeGroupingMode::month), QStringLiteral("Month"));
    CustomizableChartController<AveragePerUnitProvider, OverlayBarChartView> average;
    average.loadViewIfNeeded();
    EXPECT_EQ(average.chartTypeSelector()->currentText(), QStringLiteral("Average Time Spent"));
    EXPECT_EQ(average.timeGroupingModeSelector()->currentText(), QStringLiteral("Hour of Day"));
    const auto labels = average.titleView()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("per"));
}

// ---- Project card ----

namespace {

struct Tree {
    std::shared_ptr<const CombinedProjectsHolder> projects;
    HierarchyNodePointer root;
    std::map<QString, HierarchyNodePointer> nodes;

    HierarchyNodePointer add(const HierarchyNodePointer& parent, const QString& name, std::optional<qint64> projectID,
                             double duration, bool isProject = true)
    {
        auto node = std::make_shared<ActivityListHierarchyNode>();
        if (isProject)
            node->types.emplace_back(DetailedGroupSpecifier::project(
                projectID ? projects->wrapper(Identifier<Project>(*projectID)) : nullptr));
        else
            node->types.emplace_back(DetailedGroupSpecifier::timeEntriesGroup());
        node->visibleDuration = duration;
        node->parent = parent;
        parent->children.push_back(node);
        nodes[name] = node;
        return node;
    }
};

// Root (100): P (60) with S1 (20, holding SS 5) and S2 (10), Q (10) with
// time entries (10) below it, and unassigned time (30).
Tree makeTree()
{
    Tree tree;
    tree.projects = CombinedProjectsHolder::make(
        {project(1, 0), project(2, 0, 1), project(3, 0, 1), project(4, 0, 2), project(5, 0)}, {});
    tree.root = std::make_shared<ActivityListHierarchyNode>();
    tree.root->visibleDuration = 100;
    auto p = tree.add(tree.root, QStringLiteral("P"), 1, 60);
    auto s1 = tree.add(p, QStringLiteral("S1"), 2, 20);
    tree.add(s1, QStringLiteral("SS"), 4, 5);
    tree.add(p, QStringLiteral("S2"), 3, 10);
    auto q = tree.add(tree.root, QStringLiteral("Q"), 5, 10);
    tree.add(q, QStringLiteral("entries"), std::nullopt, 10, false);
    tree.add(tree.root, QStringLiteral("none"), std::nullopt, 30);
    return tree;
}

}  // namespace

TEST(ProjectCardTest, DurationsAndCollapsedProjectsFollowTheExpandedRows)
{
    const Tree tree = makeTree();
    struct Case {
        const char* name;
        std::set<QString> expanded;
        std::map<qint64, double> durations;
        CollapsedProjectsMap collapsed;
    };
    const std::vector<Case> cases{
        {"all collapsed", {}, {{1, 60}, {5, 10}}, {{2, 1}, {3, 1}, {4, 1}}},
        {"P expanded: its own time and two subprojects", {QStringLiteral("P")}, {{1, 30}, {2, 20}, {3, 10}, {5, 10}},
         {{4, 2}}},
        {"P and S1 expanded", {QStringLiteral("P"), QStringLiteral("S1")},
         {{1, 30}, {2, 15}, {3, 10}, {4, 5}, {5, 10}},
         {}},
        {"Q expanded: entries stay in its slice", {QStringLiteral("Q")}, {{1, 60}, {5, 10}}, {{2, 1}, {3, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        const auto isExpanded = [&](const ActivityListHierarchyNode& node) {
            for (const QString& name : c.expanded)
                if (tree.nodes.at(name).get() == &node) return true;
            return false;
        };
        const ItemDurations durations = ProjectListAndPieChartController::itemDurations(*tree.root, isExpanded);
        EXPECT_EQ(durations.concreteTimes(), c.durations) << c.name;
        EXPECT_EQ(durations.unassignedTime(), std::optional<double>(30)) << c.name;
        EXPECT_EQ(durations.totalTime(), 100) << c.name;
        EXPECT_EQ(ProjectListAndPieChartController::collapsedProjects(*tree.root, isExpanded), c.collapsed) << c.name;
    }
}

TEST(PieCardTest, ThePieIsAsWideAsTheListButNeverWiderThanTall)
{
    AppListAndPieChartController card;
    QWidget* view = card.view();
    QWidget* pie = card.pieChartController()->view();
    QWidget* list = card.appListController()->view();
    ASSERT_TRUE(card.pieWidthEqualsListWidth());
    EXPECT_EQ(card.pieWidthEqualsListWidth()->priority(), 750);
    EXPECT_EQ(card.accessoryView(), card.shareButton());
    EXPECT_FALSE(card.shareButton()->isEnabled());
    view->show();
    // Card sizes the Overview gives (at least half of 900 points wide).
    for (const QSize size : {QSize(600, 200), QSize(700, 500), QSize(900, 260), QSize(1200, 400)}) {
        view->resize(size);
        QApplication::processEvents();
        EXPECT_LE(pie->width(), pie->height() + 1) << size.width() << "x" << size.height();
        if ((size.width() - card.stackView()->spacing()) / 2 <= size.height()) EXPECT_NEAR(pie->width(), list->width(), 1.5) << size.width();
        else EXPECT_GT(list->width(), pie->width()) << size.width();
        EXPECT_NEAR(pie->width() + list->width() + card.stackView()->spacing(), size.width(), 1.5) << size.width();
    }
    view->hide();
}

// ---- The "Total time" text ----

TEST(TotalTimeTextTest, TotalAndAverageMakeOneOrTwoLines)
{
    QLocale::setDefault(QLocale::c());
    const auto data = [](std::optional<double> total, std::optional<double> average, bool message) {
        TimeUnitGraphData d;
        d.holder.grouper = TimeGrouper(TimeGroupingMode::day);
        if (message) d.holder.contents = QStringLiteral("No data");
        d.total = total;
        d.average = average;
        return d;
    };
    const QString noData = totalTimeText(data(std::nullopt, std::nullopt, true)).string();
    EXPECT_FALSE(noData.isEmpty());
    const QString one = totalTimeText(data(3600 * 5, std::nullopt, false)).string();
    EXPECT_FALSE(one.contains(QLatin1Char('\n')));
    EXPECT_NE(one, noData);
    const AttributedString two = totalTimeText(data(3600 * 5, 3600 * 2.5, false));
    const QStringList lines = two.string().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], one);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" per ") + shortTitle(TimeGroupingMode::day))) << lines[1].toStdString();
    EXPECT_EQ(two.alignment(), Qt::AlignHCenter);
}

// ---- Look and addresses ----

TEST(AppearanceTest, DarkenedScalesTheValueAndHelpAddressesFollowTheSitesSetting)
{
    const QColor color = QColor::fromHsvF(0.3f, 0.6f, 0.8f, 0.5f);
    const QColor dark = darkened(color, 0.5);
    EXPECT_NEAR(dark.hsvHueF(), 0.3, 0.01);
    EXPECT_NEAR(dark.hsvSaturationF(), 0.6, 0.01);
    EXPECT_NEAR(dark.valueF(), 0.4, 0.01);
    EXPECT_NEAR(dark.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(darkened(color, 2).valueF(), 1.0, 0.001);

    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    preferences.removeObject(QStringLiteral("MakersSiteHost"));
    EXPECT_EQ(MakersSiteAddresses::helpURL(QStringLiteral("/assignMoreTime")),
              QUrl(QStringLiteral("https://help.halvik.example/assignMoreTime")));
    preferences.setString(QStringLiteral("Mirror.Example.org"), QStringLiteral("MakersSiteHost"));
    EXPECT_EQ(MakersSiteAddresses::siteURL(), QUrl(QStringLiteral("https://mirror.example.org/")));
    // Anything but a plain host name is not used.
    preferences.setString(QStringLiteral("evil.example/path?x"), QStringLiteral("MakersSiteHost"));
    EXPECT_EQ(MakersSiteAddresses::host(), QStringLiteral("halvik.example"));
    preferences.removeObject(QStringLiteral("MakersSiteHost"));
}
