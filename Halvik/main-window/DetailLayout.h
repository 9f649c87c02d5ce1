#pragma once

// The Details layout ("Activities" in the sidebar): the recorded activities
// and time entries of the window's range in one of three grouping modes,
// picked with `modeSegment` in the layout's accessory view.
//
// Its sections are the welcome sections while there are some, else the
// no-data sections while there are some, else the cards of the selected
// mode (none until the activity lists fill them).
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/Responder.h"
#include "appkit/SegmentedControl.h"
#include "main-window/MainWindowLayout.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ActivityListViewModel;
class OperationQueue;
class PotentiallyMutableDatabase;
class SegmentedControl;
class TimelineDataSource;
class UnfilteredActivityListViewModel;
class Window;
class QWidget;

class DetailLayout : public QObject, public Responder, public MainWindowLayoutBase {
    Q_OBJECT

public:
    // The grouping modes, in segment order.
    enum GroupingMode { unified = 0, split = 1, chronological = 2 };
    static constexpr int numberOfModes = 3;
    static inline const QString selectedSectionKey = QStringLiteral("DetailLayout_selectedSection");

    DetailLayout();
    ~DetailLayout() override;

    // Called once by the window controller while its window loads. The
    // pointers are not owned and must outlive the layout; `header` is
    // shown above the layout's cards.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                 ActivityListViewModel* activityList, TimelineDataSource* timelineDataSource,
                 UnfilteredActivityListViewModel* unfilteredActivityList,
                 rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                 rx::Observable<double> durationThreshold, DashboardSection::ViewPointer header,
                 rx::Observable<OptionalDashboardSections> noDataLayoutObservable,
                 rx::Observable<OptionalDashboardSections> welcomeLayoutObservable, Window* window,
                 OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_prepared; }

    // SidebarItem
    // "Activities".
    QString title() const override;
    QIcon tabBarIcon() const override;
    bool canBeHidden() const override { return false; }

    // MainWindowLayout
    QString identifier() const override { return QStringLiteral("DetailLayout"); }
    // "DetailLayout." and the selected mode's identifier without
    // "HalvikUI.".
    QString screenIdentifier() const override;
    rx::Observable<DashboardSections> sections() const override;
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override;
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override;
    void revealActivity(double closestTo) override;
    bool mayShowTimeline() const override { return true; }
    bool batchCreateTaskPreviewEnabled() const override { return true; }
    // The view the main window places in the header: holds the segment.
    QWidget* accessoryView() const override { return m_accessoryView.data(); }
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return nullptr; }

    // Segment i chooses grouping mode i; its selection starts at the stored
    // "DetailLayout_selectedSection" (0 when absent or out of range).
    SegmentedControl* modeSegment() const { return m_modeSegment.data(); }

    // The mode shown.
    int selectedMode() const { return m_selectedMode; }
    // The modes' identifiers and titles, in segment order.
    static QString modeIdentifier(int mode);
    static QString modeTitle(int mode);

    // The segment's action: stores the selected segment, logs
    // "DetailLayout.controllerSelected", shows that mode and tells the
    // delegate that the screen identifier changed; a segment outside the
    // modes does nothing.
    void segmentSelected(QObject* sender);

signals:
    void selectedModeChanged(int mode);

private:
    QPointer<QWidget> m_accessoryView;
    QPointer<SegmentedControl> m_modeSegment;
    int m_selectedMode = 0;
    bool m_prepared = false;

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    ActivityListViewModel* m_activityList = nullptr;
    TimelineDataSource* m_timelineDataSource = nullptr;
    UnfilteredActivityListViewModel* m_unfilteredActivityList = nullptr;
    DashboardSection::ViewPointer m_header;
    QPointer<Window> m_containingWindow;
    OperationQueue* m_queue = nullptr;
    rx::Observable<DateRangeHolder> m_dateRange;
    rx::Observable<std::vector<GroupingListElement>> m_selectedProjects;
    rx::Observable<double> m_durationThreshold;

    rx::BehaviorRelay<int> m_selectedModeRelay{0};
    rx::BehaviorRelay<OptionalDashboardSections> m_welcomeSections{std::nullopt};
    rx::BehaviorRelay<OptionalDashboardSections> m_noDataSections{std::nullopt};
    rx::DisposeBag m_disposeBag;
};
