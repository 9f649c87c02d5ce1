#include "main-window/OverviewLayout.h"

#include "dashboard/ChartSharing.h"
#include "dashboard-grid/DashboardViewItem.h"

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/activitylists/GroupingModes.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "HalvikDatabase/Database.h"

#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/Localization.h"
#include "main-window/MainWindowController.h"

#include <QApplication>
#include <QPainter>

namespace {

using Item = DashboardSection::Item;
using WidthMode = Item::WidthSizingMode;
using HeightMode = Item::HeightSizingMode;

Item makeItem(Item::Kind kind, WidthMode width, HeightMode height)
{
    Item item;
    item.kind = std::move(kind);
    item.width = std::move(width);
    item.height = std::move(height);
    item.isFullWidth = false;
    return item;
}

DashboardSection::ViewPointer stackOf(std::vector<std::shared_ptr<ViewController>> controllers)
{
    return DashboardSection::retainView(new StackedDashboardItemView(controllers));
}

}  // namespace

// ---- Sizing tables ----

HeightMode OverviewLayout::rowHeight()
{
    return HeightMode::conditionalOnWidth(
        {{900, HeightMode::fractionOfContainer(0.3, 100)}, {0, HeightMode::fixed(260)}});
}

HeightMode OverviewLayout::cardHeight()
{
    return HeightMode::conditionalOnWidth({{900, HeightMode::fractionOfContainer(0.7, -100)},
                                           {0, HeightMode::fractionOfContainer(0.3, 0, std::nullopt, 400)}});
}

WidthMode OverviewLayout::tileWidth()
{
    return WidthMode::conditionalFractions({{0, 150, 900}, {0, 150, 0}});
}

WidthMode OverviewLayout::smallStackWidth()
{
    return WidthMode::conditionalFractions({{0.25, -75, 900}, {0.5, -75, 0}});
}

WidthMode OverviewLayout::averageChartWidth()
{
    return WidthMode::conditionalFractions({{0.5, -150, 900}, {1, -150, 0}});
}

WidthMode OverviewLayout::halfWidth()
{
    return WidthMode::conditionalFractions({{0.5, 0, 900}, {1, 0, 0}});
}

WidthMode OverviewLayout::fullRowLargeChartWidth()
{
    return WidthMode::conditionalFractions({{1, -150, 900}, {1, -150, 0}});
}

// ---- Creation ----

OverviewLayout::OverviewLayout()
    : m_mayShowTimeline(MainAppPreferences::sharedInstance().getBool(mayShowTimelineKey).value_or(false)),
      m_chartMode(overviewChartMode(MainAppPreferences::sharedInstance().overviewLayoutChartMode())),
      m_perAppController(std::make_shared<AppListAndPieChartController>()),
      m_perProjectController(std::make_shared<ProjectListAndPieChartController>()),
      m_largeChartController(std::make_shared<LargeChartController>()),
      m_totalTimeController(std::make_shared<SmallChartTile>()),
      m_totalProductivityScoreController(std::make_shared<ProductivityScoreController>()),
      m_averagePerUnitController(std::make_shared<AverageChartController>()),
      m_timePerHourOfDayController(std::make_shared<SmallChartTile>()),
      m_timePerDayOfWeekController(std::make_shared<SmallChartTile>()),
      m_productivityScorePerHourOfDayController(std::make_shared<SmallChartTile>()),
      m_productivityScorePerDayOfWeekController(std::make_shared<SmallChartTile>())
{
    m_perAppController->setTitle(L("Applications", "Layout: Overview: Title of the card with the time per application."));
    m_perProjectController->setTitle(
        L("Projects & Time Entries", "Layout: Overview: Title of the card with the time per project."));
    m_largeChartController->setTitle(L("Time", "Layout: Overview: Title of the large time chart."));
    m_totalTimeController->setTitle(L("Total time", "Layout: Overview: Title of the tile with the total time."));
    m_totalProductivityScoreController->setTitle(
        L("Productivity score", "Layout: Overview: Title of the tile with the productivity score."));
    m_timePerHourOfDayController->setTitle(
        L("Most active hours", "Layout: Overview: Title of the chart of time per hour of the day."));
    m_timePerDayOfWeekController->setTitle(
        L("Most active weekdays", "Layout: Overview: Title of the chart of time per weekday."));
    m_productivityScorePerHourOfDayController->setTitle(
        L("Most productive hours", "Layout: Overview: Title of the chart of productivity per hour of the day."));
    m_productivityScorePerDayOfWeekController->setTitle(
        L("Most productive weekdays", "Layout: Overview: Title of the chart of productivity per weekday."));
    m_firstSection = std::make_shared<DashboardSection>(makeFirstSection());
    m_totalProductivityScoreController->setDelegate(this);
}

OverviewLayout::~OverviewLayout()
{
    QObject::disconnect(m_focusConnection);
    if (m_totalProductivityScoreController) m_totalProductivityScoreController->setDelegate(nullptr);
}

DashboardSection OverviewLayout::makeFirstSection()
{
    DashboardSection section;
    std::vector<Item>& items = section.items;
    items.push_back(makeItem(Item::Kind::simpleView(stackOf({m_totalTimeController, m_totalProductivityScoreController})),
                             tileWidth(), rowHeight()));
    switch (m_chartMode) {
    case ChartMode::manySmallCharts:
        items.push_back(makeItem(
            Item::Kind::simpleView(stackOf({m_timePerDayOfWeekController, m_productivityScorePerDayOfWeekController})),
            smallStackWidth(), rowHeight()));
        items.push_back(makeItem(
            Item::Kind::simpleView(stackOf({m_timePerHourOfDayController, m_productivityScorePerHourOfDayController})),
            smallStackWidth(), rowHeight()));
        break;
    case ChartMode::oneSmallChart:
        items.push_back(
            makeItem(Item::Kind::viewController(m_averagePerUnitController), averageChartWidth(), rowHeight()));
        break;
    case ChartMode::oneLargeChart:
        break;
    }
    items.push_back(makeItem(Item::Kind::viewController(m_largeChartController),
                             m_chartMode == ChartMode::oneLargeChart ? fullRowLargeChartWidth() : halfWidth(),
                             rowHeight()));
    items.push_back(makeItem(Item::Kind::viewController(m_perAppController), halfWidth(), cardHeight()));
    items.push_back(makeItem(Item::Kind::viewController(m_perProjectController), halfWidth(), cardHeight()));
    return section;
}

QString OverviewLayout::title() const
{
    return L("Stats",
             "Layout: Overview: Title for the screen that shows various statistics about how the user uses their "
             "computer.");
}

QIcon OverviewLayout::tabBarIcon() const
{
    return SystemSymbols::image(QStringLiteral("chart.pie_16_regular_medium"));
}

WindowController* OverviewLayout::mainWindowController() const { return m_mainWindowController.data(); }

// ---- Preparation ----

void OverviewLayout::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, MainWindowController* mainWindowController,
                             rx::Observable<DateRangeHolder> dateRange, ActivityListViewModel* activityList,
                             UnfilteredActivityListViewModel* unfilteredActivityList,
                             rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                             rx::Observable<OptionalDashboardSections> noDataSections, Window* window,
                             OperationQueue& queueForLongRunningTasks)
{
    if (m_prepared) qFatal("Fatal error: OverviewLayout prepared twice");
    if (!db || !activityList || !unfilteredActivityList)
        qFatal("Fatal error: OverviewLayout needs the database and both activity list view models");
    // 1. The window controller and the no-data sections.
    m_db = std::move(db);
    m_mainWindowController = mainWindowController;
    m_noDataLayoutObservable = std::move(noDataSections);
    m_activityList = activityList;
    m_unfilteredActivityList = unfilteredActivityList;
    m_queue = &queueForLongRunningTasks;
    m_prepared = true;

    const auto projects = m_db->combinedProjectsHolder().asObservable().filter(
        [](const std::shared_ptr<const CombinedProjectsHolder>& holder) { return holder != nullptr; });
    const auto applications = m_db->applicationsHolder().asObservable().filter(
        [](const std::shared_ptr<const ApplicationsHolder>& holder) { return holder != nullptr; });
    const auto filteredApps = activityList->filteredAppActivitiesByTime();
    const auto filteredTasks = activityList->filteredTaskActivitiesByTime();
    const auto filterAllowsTaskActivities = activityList->filterAllowsTaskActivities();

    // 2. Every activity shows.
    const auto durationThreshold = rx::Observable<double>::just(0);

    // 3. Applications.
    m_appHolder = std::make_shared<FlatActivityHolder>();
    m_appHolder->prepare(m_db, FlatAppActivityGroupingMode::application, filteredApps, durationThreshold,
                         active.asObservable(), std::nullopt, queueForLongRunningTasks);
    m_perAppController->prepare(m_db, m_appHolder, queueForLongRunningTasks);
    m_availableControllers.push_back(m_perAppController->appListController().get());

    // 4. Projects.
    prepareProjectCard(dateRange, selectedProjects, durationThreshold, projects);
    m_availableControllers.push_back(m_perProjectController->projectListController().get());

    // 5. The two preferences the time lists follow.
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    // Connected only while someone listens: a preference never completes, so
    // a connection kept for good would keep itself (and its observer) alive.
    const auto includeTaskActivities = preferences.includeTaskActivitiesInProductivityScoreObservable()
                                           .distinctUntilChanged()
                                           .share(1, rx::ShareScope::whileConnected)
                                           .markAsHavingNoDependencies();
    const auto hourShift = preferences.hourShiftObservable()
                               .distinctUntilChanged()
                               .share(1, rx::ShareScope::whileConnected)
                               .markAsHavingNoDependencies();

    // 6. The time-grouped list.
    m_timeGroupedActivityList.prepare(dateRange, projects, filteredApps, filteredTasks, filterAllowsTaskActivities,
                                      hourShift, includeTaskActivities, queueForLongRunningTasks);

    // 7. Collapsed projects fold into their row's project unless switched off.
    const rx::Observable<CollapsedProjectsMap> collapsed =
        preferences.overviewLayoutCollapseProjectsInTimeGroupedActivityList()
            ? rx::Observable<CollapsedProjectsMap>(m_perProjectController->collapsedProjectsMap)
            : rx::Observable<CollapsedProjectsMap>::just(CollapsedProjectsMap{});

    // 8. The time-unit-grouped list.
    m_timeUnitGroupedActivityList.prepare(m_timeGroupedActivityList, dateRange,
                                          m_largeChartController->timeGroupingMode.markAsHavingNoDependencies(), projects,
                                          filterAllowsTaskActivities, hourShift, includeTaskActivities, collapsed,
                                          queueForLongRunningTasks);

    // 9. The large chart's title names its unit.
    std::weak_ptr<LargeChartController> weakLarge = m_largeChartController;
    m_timeUnitGroupedActivityList.timePerTimeUnit()
        .subscribe([weakLarge](const TimeUnitGraphData& data) {
            if (auto large = weakLarge.lock())
                large->setTitle(L("Time per %1", "Layout: Overview: Title of the large chart, with the time unit.")
                                    .arg(shortTitle(data.timeGroupingMode())));
        })
        .disposed(m_disposeBag);

    // 10. The range chooses the grouping; a pick in the menu holds until the
    // range's grouping changes.
    dateRange
        .map([](const DateRangeHolder& range) { return timeGroupingModeForDateRange(range); })
        .distinctUntilChanged()
        .markAsHavingNoDependencies()
        .subscribe([weakLarge](TimeGroupingMode mode) {
            if (auto large = weakLarge.lock()) large->timeGroupingMode.accept(mode);
        })
        .disposed(m_disposeBag);

    // 11. The large chart.
    m_largeChartProvider = std::make_shared<LargeChartProvider>(projects, applications);
    m_largeChartProvider->prepare(m_largeChartController->chartType.markAsHavingNoDependencies(),
                                  m_timeUnitGroupedActivityList);
    m_largeChartController->prepare(m_largeChartProvider);

    // 12. "Total time": the text alone, centred.
    m_totalTimeController->prepare(
        m_timeUnitGroupedActivityList.timePerTimeUnit().map([](const TimeUnitGraphData& data) { return totalTimeText(data); }),
        std::nullopt);

    // 13. "Productivity score".
    std::weak_ptr<ProductivityScoreController> weakScore = m_totalProductivityScoreController;
    m_timeGroupedActivityList.productivityScoreData()
        .subscribe([weakScore](const ProductivityScoreData& data) {
            if (auto tile = weakScore.lock()) tile->update(data.itemDurations, data.projects);
        })
        .disposed(m_totalProductivityScoreController->disposeBag);

    // 14. The small charts of the chart mode.
    switch (m_chartMode) {
    case ChartMode::oneSmallChart:
        m_averagePerUnitProvider = std::make_shared<AveragePerUnitProvider>(
            m_timeGroupedActivityList, m_averagePerUnitController->chartType.markAsHavingNoDependencies(),
            m_averagePerUnitController->timeGroupingMode.markAsHavingNoDependencies());
        m_averagePerUnitController->prepare(m_averagePerUnitProvider);
        break;
    case ChartMode::manySmallCharts: {
        const auto chart = [](ChartStyle::ContentType type) {
            return [type](const GraphDataHolder<DateComponentGrouper>& holder) {
                return makeGroupedBarChart(holder, ChartStyle{type, ChartStyle::Size::small}, BarChartFactory::bar());
            };
        };
        m_timePerHourOfDayController->prepare(
            std::nullopt, m_timeGroupedActivityList.timePerHourOfDay().map(chart(ChartStyle::ContentType::time)));
        m_productivityScorePerHourOfDayController->prepare(
            std::nullopt, m_timeGroupedActivityList.productivityScorePerHourOfDay().map(
                              chart(ChartStyle::ContentType::productivityScore)));
        m_timePerDayOfWeekController->prepare(
            std::nullopt, m_timeGroupedActivityList.timePerDayOfWeek().map(chart(ChartStyle::ContentType::time)));
        m_productivityScorePerDayOfWeekController->prepare(
            std::nullopt, m_timeGroupedActivityList.productivityScorePerDayOfWeek().map(
                              chart(ChartStyle::ContentType::productivityScore)));
        break;
    }
    case ChartMode::oneLargeChart:
        break;
    }

    // 15. Follow the window's focus.
    m_containingWindow = window;
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_focusConnection = QObject::connect(application, &QApplication::focusChanged, application,
                                             [this](QWidget*, QWidget*) { firstResponderDidChange(); });
}

void OverviewLayout::prepareProjectCard(const rx::Observable<DateRangeHolder>& dateRange,
                                        const rx::Observable<std::vector<GroupingListElement>>& selectedProjects,
                                        const rx::Observable<double>& durationThreshold,
                                        const rx::Observable<std::shared_ptr<const CombinedProjectsHolder>>& projects)
{
    // 1. The card's view, 2. the grouping.
    m_perProjectController->loadViewIfNeeded();
    const auto grouping = rx::Observable<GroupingModePointer>::just(
        GroupingModePointer(OverviewActivityGroupingByProject::sharedInstance()));
    // 3.–6. The list, its holder and its bindings.
    const auto& list = m_perProjectController->projectListController();
    list->loadViewIfNeeded();
    if (!list->outlineView() || list->outlineView()->sortDescriptors().isEmpty())
        qFatal("Fatal error: the Overview's project list has no sort descriptor");
    list->prepare(m_db, *m_queue, QStringLiteral("Overview.projectList"), dateRange,
                  m_activityList->filteredAppActivitiesByTime(), m_activityList->filteredTaskActivitiesByTime(),
                  m_unfilteredActivityList->normalTaskActivities(), selectedProjects, grouping, durationThreshold,
                  active.asObservable());
    // 9. The card's look.
    list->applyCompactStyle();
    list->activityInfoLineBreakMode = Qt::ElideRight;
    list->durationRightAligned = true;
    if (TableColumn* duration = list->durationColumn()) duration->setHidden(true);
    // 7., 8., 10., 11. Durations, pie, share button and collapsed projects.
    m_perProjectController->bindList(projects);
}

// ---- MainWindowLayout ----

rx::Observable<DashboardSections> OverviewLayout::sections() const
{
    if (!m_noDataLayoutObservable) qFatal("Fatal error: OverviewLayout's sections were asked for before prepare");
    std::weak_ptr<DashboardSection> section = m_firstSection;
    return m_noDataLayoutObservable->map([section](const OptionalDashboardSections& noData) -> DashboardSections {
        if (noData) return *noData;
        if (auto first = section.lock()) return DashboardSections{*first};
        return DashboardSections{};
    });
}

rx::Observable<TotalVisibleDuration> OverviewLayout::totalVisibleDurationObservable() const
{
    std::shared_ptr<HierarchicalActivityHolder> holder = m_perProjectController->projectListController()->hierarchicalHolder();
    if (!holder) qFatal("Fatal error: OverviewLayout's project list has no hierarchical holder");
    return holder->data().map([](const std::optional<HierarchicalActivityHolder::Data>& data) {
        return TotalVisibleDuration{totalVisibleDuration(data), {ActivityType::appActivities, ActivityType::taskActivities}};
    });
}

rx::Observable<std::vector<DateRangeHolder>> OverviewLayout::dateRangesForSelectedActivities() const
{
    return selectedControllerVariable.asObservable().flatMapLatest(
        [](ActivityListController* controller) { return ::dateRangesForSelectedActivities(controller); });
}

void OverviewLayout::firstResponderDidChange()
{
    ActivityListController* selected = nullptr;
    if (Window* window = m_containingWindow.data()) {
        QWidget* responder = window->firstResponder();
        if (auto* outline = dynamic_cast<OutlineView*>(responder)) {
            for (ActivityListController* controller : m_availableControllers)
                if (controller && controller->outlineView() == outline) {
                    selected = controller;
                    break;
                }
        }
    }
    if (selectedControllerVariable.value() != selected) selectedControllerVariable.accept(selected);
}

// ---- The productivity charts picture ----

QImage OverviewLayout::productivityChartsImage()
{
    OverlayBarChartView* weekdays = m_productivityScorePerDayOfWeekController->chartController()->chartView();
    OverlayBarChartView* hours = m_productivityScorePerHourOfDayController->chartController()->chartView();
    const bool useWeekdays = weekdays && weekdays->data();
    OverlayBarChartView* chart = useWeekdays ? weekdays : hours;
    if (!chart) return QImage();
    const QString titleText = useWeekdays
                                  ? L("Most productive weekdays:", "Layout: Overview: Title of the shared weekday chart.")
                                  : L("Most productive hours:", "Layout: Overview: Title of the shared hourly chart.");
    const AttributedString title(titleText, Appearance::fonts::shareableImageTitle(),
                                 Appearance::colors::shareableImageTitle());
    const auto [side, vertical] = ChartSharing::margins(*chart);
    QPointer<OverlayBarChartView> view = chart;
    return ChartSharing::sharedInstance().makeImage(
        [view](QPainter& painter, const QSizeF& size) {
            if (view) view->render(painter, size);
        },
        side, vertical, title);
}
