#pragma once

// The Overview layout ("Stats" in the sidebar): statistics of the window's
// range in one dashboard section of cards. The first row holds the two
// tiles (total time above the productivity score) and, by the chart mode
// read at creation, two stacks of small charts, one average chart or
// nothing; then the large time chart; then the application and project
// cards. The section is built once; the cards change only their contents.
// While the window supplies no-data sections, those are shown instead.
//
// The layout follows which of its two lists has the keyboard focus (its
// date ranges of selected activities are that list's), and draws the
// productivity charts for the productivity card's share.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/graphs/ChartOverlays.h"
#include "HalvikUI/graphs/ChartProviders.h"
#include "HalvikUI/graphs/TimeGroupedActivityList.h"
#include "dashboard/CustomizableChartController.h"
#include "dashboard/MetricTiles.h"
#include "dashboard/OverviewTexts.h"
#include "dashboard/PieCards.h"
#include "dashboard/ProductivityScoreController.h"
#include "main-window/MainWindowLayout.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <vector>

class ActivityListController;
class ActivityListViewModel;
class MainWindowController;
class OperationQueue;
class PotentiallyMutableDatabase;
class UnfilteredActivityListViewModel;
class Window;
class WindowController;

class OverviewLayout : public MainWindowLayoutBase, public ProductivityScoreControllerDelegate {
public:
    using ChartMode = OverviewChartMode;
    using LargeChartController = CustomizableChartController<LargeChartProvider, OverlayBarChartView>;
    using AverageChartController = CustomizableChartController<AveragePerUnitProvider, OverlayBarChartView>;
    using SmallChartTile = MetricAndChartController<OverlayBarChartView>;

    static inline const QString chartModeKey = QStringLiteral("OverviewLayout_chartMode");
    static inline const QString mayShowTimelineKey = QStringLiteral("OverviewLayout_mayShowTimeline");
    static inline const QString collapseProjectsKey =
        QStringLiteral("OverviewLayout_collapseProjectsInTimeGroupedActivityList");

    // Reads the chart mode and "OverviewLayout_mayShowTimeline" once, makes
    // every card and the section.
    OverviewLayout();
    ~OverviewLayout() override;

    // Called once by the window controller while its window loads, before
    // the Details layout's. The window controller is kept weakly; the
    // pointers are not owned and must outlive the layout.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, MainWindowController* mainWindowController,
                 rx::Observable<DateRangeHolder> dateRange, ActivityListViewModel* activityList,
                 UnfilteredActivityListViewModel* unfilteredActivityList,
                 rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                 rx::Observable<OptionalDashboardSections> noDataSections, Window* window,
                 OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_prepared; }

    // SidebarItem
    // "Stats".
    QString title() const override;
    QIcon tabBarIcon() const override;
    bool canBeHidden() const override { return false; }

    // MainWindowLayout (sections and the total stop the program before
    // prepare).
    QString identifier() const override { return QStringLiteral("OverviewLayout"); }
    QString screenIdentifier() const override { return identifier(); }
    rx::Observable<DashboardSections> sections() const override;
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override;
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override;
    void revealActivity(double) override {}
    bool mayShowTimeline() const override { return m_mayShowTimeline; }
    bool batchCreateTaskPreviewEnabled() const override { return false; }
    QWidget* accessoryView() const override { return nullptr; }
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return nullptr; }

    // The window controller given to prepare, while it exists.
    WindowController* mainWindowController() const;

    ChartMode chartMode() const { return m_chartMode; }
    const DashboardSection& firstSection() const { return *m_firstSection; }

    // The lists whose focus the layout follows (application, then project
    // list), and the one that has it.
    const std::vector<ActivityListController*>& availableControllers() const { return m_availableControllers; }
    rx::BehaviorRelay<ActivityListController*> selectedControllerVariable{nullptr};
    // Reads the window's focus widget again (the application's focus
    // changes call it).
    void firstResponderDidChange();

    // The cards.
    const std::shared_ptr<AppListAndPieChartController>& perAppController() const { return m_perAppController; }
    const std::shared_ptr<ProjectListAndPieChartController>& perProjectController() const { return m_perProjectController; }
    const std::shared_ptr<LargeChartController>& largeChartController() const { return m_largeChartController; }
    const std::shared_ptr<SmallChartTile>& totalTimeController() const { return m_totalTimeController; }
    const std::shared_ptr<ProductivityScoreController>& totalProductivityScoreController() const
    {
        return m_totalProductivityScoreController;
    }
    const std::shared_ptr<AverageChartController>& averagePerUnitController() const { return m_averagePerUnitController; }
    const std::shared_ptr<SmallChartTile>& timePerHourOfDayController() const { return m_timePerHourOfDayController; }
    const std::shared_ptr<SmallChartTile>& timePerDayOfWeekController() const { return m_timePerDayOfWeekController; }
    const std::shared_ptr<SmallChartTile>& productivityScorePerHourOfDayController() const
    {
        return m_productivityScorePerHourOfDayController;
    }
    const std::shared_ptr<SmallChartTile>& productivityScorePerDayOfWeekController() const
    {
        return m_productivityScorePerDayOfWeekController;
    }
    TimeGroupedActivityList& timeGroupedActivityList() { return m_timeGroupedActivityList; }
    TimeUnitGroupedActivityList& timeUnitGroupedActivityList() { return m_timeUnitGroupedActivityList; }

    // ProductivityScoreControllerDelegate: the weekday productivity chart
    // when it has data, else the hourly one, titled, with the credit footer.
    QImage productivityChartsImage() override;

    // The sizing tables.
    static DashboardSection::Item::HeightSizingMode rowHeight();
    static DashboardSection::Item::HeightSizingMode cardHeight();
    static DashboardSection::Item::WidthSizingMode tileWidth();
    static DashboardSection::Item::WidthSizingMode smallStackWidth();
    static DashboardSection::Item::WidthSizingMode averageChartWidth();
    static DashboardSection::Item::WidthSizingMode halfWidth();
    static DashboardSection::Item::WidthSizingMode fullRowLargeChartWidth();

private:
    DashboardSection makeFirstSection();
    void prepareProjectCard(const rx::Observable<DateRangeHolder>& dateRange,
                            const rx::Observable<std::vector<GroupingListElement>>& selectedProjects,
                            const rx::Observable<double>& durationThreshold,
                            const rx::Observable<std::shared_ptr<const CombinedProjectsHolder>>& projects);

    bool m_mayShowTimeline = false;
    ChartMode m_chartMode = ChartMode::manySmallCharts;
    bool m_prepared = false;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    QPointer<WindowController> m_mainWindowController;
    ActivityListViewModel* m_activityList = nullptr;
    UnfilteredActivityListViewModel* m_unfilteredActivityList = nullptr;
    QPointer<Window> m_containingWindow;
    QMetaObject::Connection m_focusConnection;
    OperationQueue* m_queue = nullptr;
    std::optional<rx::Observable<OptionalDashboardSections>> m_noDataLayoutObservable;
    std::vector<ActivityListController*> m_availableControllers;

    TimeGroupedActivityList m_timeGroupedActivityList;
    TimeUnitGroupedActivityList m_timeUnitGroupedActivityList;
    std::shared_ptr<AppListAndPieChartController> m_perAppController;
    std::shared_ptr<ProjectListAndPieChartController> m_perProjectController;
    std::shared_ptr<LargeChartController> m_largeChartController;
    std::shared_ptr<SmallChartTile> m_totalTimeController;
    std::shared_ptr<ProductivityScoreController> m_totalProductivityScoreController;
    std::shared_ptr<AverageChartController> m_averagePerUnitController;
    std::shared_ptr<SmallChartTile> m_timePerHourOfDayController;
    std::shared_ptr<SmallChartTile> m_timePerDayOfWeekController;
    std::shared_ptr<SmallChartTile> m_productivityScorePerHourOfDayController;
    std::shared_ptr<SmallChartTile> m_productivityScorePerDayOfWeekController;
    std::shared_ptr<AveragePerUnitProvider> m_averagePerUnitProvider;
    std::shared_ptr<LargeChartProvider> m_largeChartProvider;
    std::shared_ptr<DashboardSection> m_firstSection;
    std::shared_ptr<FlatActivityHolder> m_appHolder;
    rx::DisposeBag m_disposeBag;
};
