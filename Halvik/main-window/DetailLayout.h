#pragma once

// The Details layout ("Activities" in the sidebar): the recorded activities
// and time entries of the window's range in one of three grouping modes,
// picked with `modeSegment` in the layout's accessory view.
//
// Its sections are the welcome sections while there are some, else the
// no-data sections while there are some, else the cards of the selected
// mode: one full-size card holding the mode's tree (Unified, Chronological)
// or four review lists (Split). Without the window's activity view models
// there are no lists and so no cards.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/activitylists/ActivityHolders.h"
#include "appkit/Responder.h"
#include "appkit/SegmentedControl.h"
#include "main-window/MainWindowLayout.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ActivityListController;
class ActivityListViewModel;
class Button;
class ContainerController;
class FlatActivityListController;
class HierarchicalActivityListController;
class Popover;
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
    static inline const QString applyDurationThresholdToApplicationListKey =
        QStringLiteral("DetailLayout_applyDurationThresholdToApplicationList");
    static inline const QString includeAdditionalSettingsKey =
        QStringLiteral("DetailLayout_showUnifiedGroupingSettings_includeAdditionalSettings");
    // Below this dashboard width the four review cards take a row each.
    static constexpr double twoColumnMinimumWidth = 500;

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

    // The Unified settings button's action: a transient popover below it.
    void showUnifiedGroupingSettings(QObject* sender);

    // ---- The lists ----
    // The modes, in segment order (compared by identity).
    const std::vector<std::shared_ptr<const HierarchicalGroupingMode>>& groupingModes() const { return m_groupingModes; }
    // One per mode; none for the Split mode.
    const std::vector<std::shared_ptr<HierarchicalActivityListController>>& hierarchicalActivityListControllers() const
    {
        return m_hierarchicalLists;
    }
    // The four review lists, in card order (cases 1, 0, 3, 2).
    const std::vector<std::shared_ptr<FlatActivityListController>>& appActivityReviewControllers() const
    {
        return m_reviewControllers;
    }
    const std::shared_ptr<FlatActivityListController>& byAppController() const { return m_byAppController; }
    // The list that totals, selected ranges and reveals refer to.
    std::shared_ptr<ActivityListController> activeController() const { return m_activeControllerVariable.value(); }
    const std::shared_ptr<ContainerController>& containerController() const { return m_containerController; }
    Button* unifiedGroupingSettingsButton() const { return m_settingsButton.data(); }
    QPointer<Popover> settingsPopover() const { return m_settingsPopover; }

    // The four review cards' items.
    static std::vector<DashboardSection::Item> fourCardItems(
        const std::vector<std::shared_ptr<FlatActivityListController>>& controllers);
    // Card 3's order: longer first, then the shorter text.
    static bool flatReviewSortingBlock(const FlatActivityGroup& a, const FlatActivityGroup& b);

    // Split mode: the review list whose outline holds the keyboard focus
    // becomes the active one (none when the focus is elsewhere).
    void firstResponderChanged(QWidget* firstResponder);

signals:
    void selectedModeChanged(int mode);

private:
    void bindLists(ActivityListViewModel& activityList, UnfilteredActivityListViewModel& unfilteredActivityList);
    void bindHierarchicalList(size_t index, ActivityListViewModel& activityList,
                              UnfilteredActivityListViewModel& unfilteredActivityList);
    bool isSplitMode(int mode) const;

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

    std::vector<std::shared_ptr<const HierarchicalGroupingMode>> m_groupingModes;
    std::vector<std::shared_ptr<HierarchicalActivityListController>> m_hierarchicalLists;
    std::vector<bool> m_listBound;
    std::vector<std::shared_ptr<FlatActivityHolder>> m_reviewHolders;
    std::vector<std::shared_ptr<FlatActivityListController>> m_reviewControllers;
    std::shared_ptr<FlatActivityListController> m_byAppController;
    std::shared_ptr<ContainerController> m_containerController;
    QPointer<Button> m_settingsButton;
    QPointer<Popover> m_settingsPopover;
    std::optional<DashboardSection> m_singleCardSection;
    std::optional<DashboardSection> m_fourCardSection;
    rx::BehaviorRelay<std::optional<DashboardSection>> m_currentSectionVariable{std::nullopt};
    rx::BehaviorRelay<std::shared_ptr<ActivityListController>> m_activeControllerVariable{nullptr};
    QMetaObject::Connection m_focusConnection;

    rx::BehaviorRelay<int> m_selectedModeRelay{0};
    rx::BehaviorRelay<OptionalDashboardSections> m_welcomeSections{std::nullopt};
    rx::BehaviorRelay<OptionalDashboardSections> m_noDataSections{std::nullopt};
    rx::DisposeBag m_disposeBag;
};
