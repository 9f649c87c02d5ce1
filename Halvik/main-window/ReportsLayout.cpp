#include "main-window/ReportsLayout.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/SystemSymbols.h"
#include "appkit/ViewController.h"
#include "foundation/Localization.h"

ReportsLayout::ReportsLayout()
    : m_mayShowTimeline(MainAppPreferences::sharedInstance().getBool(mayShowTimelineKey).value_or(false))
{
}

ReportsLayout::~ReportsLayout() = default;

QString ReportsLayout::title() const { return L("Reports", "Layout: Reports: Title for the Reports section."); }

QIcon ReportsLayout::tabBarIcon() const
{
    return SystemSymbols::image(QStringLiteral("doc.plaintext_16_regular_medium"));
}

QString ReportsLayout::screenIdentifier() const { return identifier() + QLatin1Char('.') + m_reportMode; }

void ReportsLayout::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                            rx::Observable<DateRangePickerValue> pickerDateRange, ActivityListViewModel* activityList,
                            UnfilteredActivityListViewModel* unfilteredActivityList,
                            rx::Observable<double> durationThreshold,
                            rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                            DashboardSection::ViewPointer header,
                            rx::Observable<OptionalDashboardSections> noDataSections,
                            OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_dateRange = std::move(dateRange);
    m_pickerDateRange = std::move(pickerDateRange);
    m_activityList = activityList;
    m_unfilteredActivityList = unfilteredActivityList;
    m_durationThreshold = std::move(durationThreshold);
    m_selectedProjects = std::move(selectedProjects);
    m_header = std::move(header);
    m_queue = &queueForLongRunningTasks;
    noDataSections.bind(m_noDataSections).disposed(m_disposeBag);
    m_prepared = true;
}

rx::Observable<DashboardSections> ReportsLayout::sections() const
{
    // The report card joins here once the reports exist.
    return noDataSectionsOrNone(m_noDataSections);
}

rx::Observable<TotalVisibleDuration> ReportsLayout::totalVisibleDurationObservable() const
{
    return rx::Observable<TotalVisibleDuration>::just(
        TotalVisibleDuration{std::nullopt, {ActivityType::appActivities, ActivityType::taskActivities}});
}

rx::Observable<std::vector<DateRangeHolder>> ReportsLayout::dateRangesForSelectedActivities() const
{
    return noSelectedDateRanges();
}
