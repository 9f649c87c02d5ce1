#pragma once

// The Reports layout: column and hierarchical reports of the window's
// range. Its sections are the no-data sections while there are some, else
// its report card (none until the reports fill it); its report settings
// go to the window's right sidebar once they exist.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/MainWindowLayout.h"

#include <QPointer>

#include <memory>

class ActivityListViewModel;
class OperationQueue;
class PotentiallyMutableDatabase;
class UnfilteredActivityListViewModel;

class ReportsLayout : public MainWindowLayoutBase {
public:
    static inline const QString mayShowTimelineKey = QStringLiteral("ReportsLayout_mayShowTimeline");

    // Reads "ReportsLayout_mayShowTimeline" once (absent: false).
    ReportsLayout();
    ~ReportsLayout() override;

    // Called once by the window controller while its window loads.
    // `pickerDateRange` is the date-range picker's own value stream; the
    // pointers are not owned and must outlive the layout; `header` is shown
    // above the report.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<DateRangePickerValue> pickerDateRange, ActivityListViewModel* activityList,
                 UnfilteredActivityListViewModel* unfilteredActivityList, rx::Observable<double> durationThreshold,
                 rx::Observable<std::vector<GroupingListElement>> selectedProjects, DashboardSection::ViewPointer header,
                 rx::Observable<OptionalDashboardSections> noDataSections, OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_prepared; }

    // SidebarItem
    // "Reports".
    QString title() const override;
    QIcon tabBarIcon() const override;
    bool canBeHidden() const override { return false; }

    // MainWindowLayout
    QString identifier() const override { return QStringLiteral("ReportsLayout"); }
    // "ReportsLayout." and the current report mode.
    QString screenIdentifier() const override;
    rx::Observable<DashboardSections> sections() const override;
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override;
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override;
    void revealActivity(double) override {}
    bool mayShowTimeline() const override { return m_mayShowTimeline; }
    bool batchCreateTaskPreviewEnabled() const override { return false; }
    QWidget* accessoryView() const override { return nullptr; }
    // The report settings; none until they exist.
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return m_settingsController; }

    // The report mode as the screen identifier carries it ("new" at first).
    QString reportMode() const { return m_reportMode; }

private:
    bool m_mayShowTimeline = false;
    bool m_prepared = false;
    QString m_reportMode = QStringLiteral("new");
    std::shared_ptr<ViewController> m_settingsController;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    ActivityListViewModel* m_activityList = nullptr;
    UnfilteredActivityListViewModel* m_unfilteredActivityList = nullptr;
    DashboardSection::ViewPointer m_header;
    OperationQueue* m_queue = nullptr;
    rx::Observable<DateRangeHolder> m_dateRange;
    rx::Observable<DateRangePickerValue> m_pickerDateRange;
    rx::Observable<double> m_durationThreshold;
    rx::Observable<std::vector<GroupingListElement>> m_selectedProjects;
    rx::BehaviorRelay<OptionalDashboardSections> m_noDataSections{std::nullopt};
    rx::DisposeBag m_disposeBag;
};
