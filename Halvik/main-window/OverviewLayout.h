#pragma once

// The Overview layout ("Stats" in the sidebar): statistics of the window's
// range in dashboard cards. Its sections are the no-data sections while
// there are some, else its cards (none until the dashboard fills them).
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "main-window/MainWindowLayout.h"

#include <QPointer>

#include <memory>

class ActivityListViewModel;
class MainWindowController;
class OperationQueue;
class PotentiallyMutableDatabase;
class UnfilteredActivityListViewModel;
class Window;
class WindowController;

class OverviewLayout : public MainWindowLayoutBase {
public:
    static inline const QString mayShowTimelineKey = QStringLiteral("OverviewLayout_mayShowTimeline");

    // Reads "OverviewLayout_mayShowTimeline" once (absent: false).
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

    // MainWindowLayout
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

private:
    bool m_mayShowTimeline = false;
    bool m_prepared = false;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    QPointer<WindowController> m_mainWindowController;
    ActivityListViewModel* m_activityList = nullptr;
    UnfilteredActivityListViewModel* m_unfilteredActivityList = nullptr;
    QPointer<Window> m_window;
    OperationQueue* m_queue = nullptr;
    rx::Observable<DateRangeHolder> m_dateRange;
    rx::Observable<std::vector<GroupingListElement>> m_selectedProjects;
    rx::BehaviorRelay<OptionalDashboardSections> m_noDataSections{std::nullopt};
    rx::DisposeBag m_disposeBag;
};
