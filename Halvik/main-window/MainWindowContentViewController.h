#pragma once

// The main item of the main window's split view: everything between the
// sidebar and the right sidebar. It holds the project list the sidebar
// shows, the activity-list view model the timeline and the layouts share,
// and the current layout (`layout`, mirrored on `layoutVariable`).
//
// The main window controller sets `mainWindowController`, calls
// `prepare(...)` once while its window loads and assigns `layout` whenever
// the selected layout changes.
//
// Main thread only.

// The stream headers first: Qt's `forever` and `emit` macros must not meet
// their names.
#include <QObject>  // defines the macros first, so that they come back after
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include "HalvikDatabase/Database.h"
#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/timeline/TimelineDataSource.h"
#include "HalvikUI/timeline/TimelineViewController.h"
#include "appkit/ViewController.h"
#include "main-window/MainWindowLayout.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class CombinedGroupingListViewModel;
class DashboardViewController;
class GroupingListViewController;
class MainWindowController;
class OperationQueue;
class QLabel;
class QVBoxLayout;

class MainWindowContentViewController : public ViewController,
                                        public MainWindowLayoutDelegate,
                                        public TimelineViewControllerDelegate {
    Q_OBJECT

public:
    MainWindowContentViewController();
    ~MainWindowContentViewController() override;

    // Every subscription made by prepare(...).
    rx::DisposeBag disposeBag;
    // Set by prepare(...).
    std::shared_ptr<PotentiallyMutableDatabase> db;
    OperationQueue* queueForLongRunningTasks = nullptr;
    // Set by the window controller; layouts reach it through here.
    QPointer<MainWindowController> mainWindowController;
    // The filtered activities the timeline and the layouts share; prepared
    // by prepare(...).
    std::shared_ptr<ActivityListViewModel> activityList;
    // Whether the filtered activities of the current range are in.
    rx::BehaviorRelay<bool> hasFinishedLoadingActivitiesRelay{false};
    // The timeline's data and the timeline.
    std::shared_ptr<TimelineDataSource> timelineDataSource;
    std::shared_ptr<TimelineViewController> timelineViewController;
    // The dashboard grid with the current layout's sections.
    std::shared_ptr<DashboardViewController> dashboardViewController;
    // The timeline's orientation (starts at the stored preference; every
    // change is stored).
    rx::BehaviorRelay<NSView::Orientation> timelineOrientation;
    // The sidebar's project list.
    std::shared_ptr<GroupingListViewController> projectListController;
    // Mirror of the window's date range (none before prepare).
    rx::BehaviorRelay<std::optional<DateRangeHolder>> currentDateRange{std::nullopt};
    // Date ranges selected in the current layout's lists (empty without a
    // layout).
    rx::BehaviorRelay<std::vector<DateRangeHolder>> dateRangesForSelectedActivities{{}};
    // Mirror of `layout`.
    rx::BehaviorRelay<std::shared_ptr<MainWindowLayout>> layoutVariable{nullptr};

    // What prepare(...) was given, kept for the pieces bound later.
    struct PreparedInputs {
        rx::Observable<DateRangeHolder> dateRange;
        UnfilteredActivityListViewModel* unfilteredActivityList = nullptr;
        std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList;
        std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList;
        rx::Observable<std::optional<QString>> searchQuery;
    };
    const std::optional<PreparedInputs>& preparedInputs() const { return m_prepared; }

    // Stores its arguments, mirrors the date range on `currentDateRange`,
    // prepares `activityList` with the unfiltered lists, the search and
    // both lists' predicates, feeds the timeline and hands its selection to
    // the activity list as the time filter. Call once.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                 UnfilteredActivityListViewModel* unfilteredActivityList,
                 std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList,
                 std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList,
                 rx::Observable<std::optional<QString>> searchQuery, OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_prepared.has_value(); }

    // Whether the timeline shows: the layout may show it, the range is
    // shorter than two calendar days and its data is in.
    bool isTimelineShown() const { return m_timelineShown; }

    // The current layout. Assigning deactivates the old layout (its
    // delegate cleared first), then makes this controller the new one's
    // delegate, activates it and publishes it on `layoutVariable`.
    const std::shared_ptr<MainWindowLayout>& layout() const { return m_layout; }
    void setLayout(std::shared_ptr<MainWindowLayout> layout);

    // The area above the layout's content: holds the window's header view
    // (the project and total line) once the window controller places it.
    void setHeaderView(QWidget* header);
    QWidget* headerView() const { return m_header.data(); }
    // Where the timeline and the dashboard go.
    QWidget* timelineArea() const { return m_timelineArea.data(); }
    QWidget* dashboardArea() const { return m_dashboardArea.data(); }

    // A message in place of the content (the window without its data);
    // an empty text removes it.
    void showMessage(const QString& message);
    QString message() const;

    // MainWindowLayoutDelegate: asks the window controller to note the new
    // screen (nothing without one).
    void screenIdentifierDidChange() override;

    // TimelineViewControllerDelegate
    std::optional<qint64> guessProject(const DateRange& range, TimelineDataSource& timelineDataSource) override;
    void timelineViewControllerRequestsReveal(TimelineViewController& controller, double date) override;
    void timelineViewControllerRequestsSizeReevaluation(TimelineViewController& controller) override;

    void loadView() override;

private:
    void updateTimelineVisibility(bool timelineIsActive, bool hasCompleteTimeline);
    void updateTimelineDimension();

    std::optional<PreparedInputs> m_prepared;
    bool m_timelineShown = false;
    std::shared_ptr<MainWindowLayout> m_layout;
    QPointer<QWidget> m_header;
    QPointer<QVBoxLayout> m_headerLayout;
    QPointer<QWidget> m_timelineArea;
    QPointer<QWidget> m_dashboardArea;
    QPointer<QLabel> m_message;
};
