#include "main-window/OverviewLayout.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/Localization.h"
#include "main-window/MainWindowController.h"

OverviewLayout::OverviewLayout()
    : m_mayShowTimeline(MainAppPreferences::sharedInstance().getBool(mayShowTimelineKey).value_or(false))
{
}

OverviewLayout::~OverviewLayout() = default;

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

void OverviewLayout::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, MainWindowController* mainWindowController,
                             rx::Observable<DateRangeHolder> dateRange, ActivityListViewModel* activityList,
                             UnfilteredActivityListViewModel* unfilteredActivityList,
                             rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                             rx::Observable<OptionalDashboardSections> noDataSections, Window* window,
                             OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_mainWindowController = mainWindowController;
    m_dateRange = std::move(dateRange);
    m_activityList = activityList;
    m_unfilteredActivityList = unfilteredActivityList;
    m_selectedProjects = std::move(selectedProjects);
    m_window = window;
    m_queue = &queueForLongRunningTasks;
    noDataSections.bind(m_noDataSections).disposed(m_disposeBag);
    m_prepared = true;
}

WindowController* OverviewLayout::mainWindowController() const { return m_mainWindowController.data(); }

rx::Observable<DashboardSections> OverviewLayout::sections() const
{
    // The statistics cards join here once they exist.
    return noDataSectionsOrNone(m_noDataSections);
}

rx::Observable<TotalVisibleDuration> OverviewLayout::totalVisibleDurationObservable() const
{
    // No total until the project card's list exists.
    return rx::Observable<TotalVisibleDuration>::just(
        TotalVisibleDuration{std::nullopt, {ActivityType::appActivities, ActivityType::taskActivities}});
}

rx::Observable<std::vector<DateRangeHolder>> OverviewLayout::dateRangesForSelectedActivities() const
{
    return noSelectedDateRanges();
}
