#pragma once

// The main item of the main window's split view: everything between the
// sidebar and the right sidebar. It shows the timeline of the window's date
// range across the top (or standing at the right edge) and the current
// layout's dashboard grid beside it; it holds the project list the sidebar
// shows, the activity-list view model the timeline and the layouts share,
// the rule re-application behaviour and the current layout (`layout`,
// mirrored on `layoutVariable`). Its time-entry actions open the editor and
// start-timer popovers where the new entry would lie on the timeline.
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
#include "HalvikUI/EmptyTimelineExplainerView.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "HalvikUI/timeline/TimelineDataSource.h"
#include "HalvikUI/timeline/TimelineViewController.h"
#include "appkit/Layout.h"
#include "appkit/Popover.h"
#include "appkit/StackView.h"
#include "appkit/ViewController.h"
#include "main-window/MainWindowLayout.h"
#include "shell/ViewHelpers.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class CombinedGroupingListViewModel;
class DashboardViewController;
class GroupingListViewController;
class IntegrationEventViewModel;
class MainWindowController;
class OperationQueue;
class QLabel;
class ReapplyRulesBehavior;

// The bounds of a vertical timeline's width, as fractions of the content's
// width. Read once per process from the main application's preferences; a
// stored value that is not a finite number in 0…1, or a minimum above the
// maximum, counts as absent (the defaults: 1 / (golden ratio + 1) and 0.5).
struct TimelineWidthFractions {
    static constexpr double defaultMinimum = 0.3819660112501051;
    static constexpr double defaultMaximum = 0.5;
    static const QString minimumKey;
    static const QString maximumKey;

    double minimum = defaultMinimum;
    double maximum = defaultMaximum;

    static TimelineWidthFractions from(std::optional<double> minimum, std::optional<double> maximum);
    static TimelineWidthFractions shared();
    static void resetForTesting();
    friend bool operator==(const TimelineWidthFractions&, const TimelineWidthFractions&) = default;
};

class MainWindowContentViewController : public ViewController,
                                        public MainWindowLayoutDelegate,
                                        public TimelineViewControllerDelegate,
                                        public EmptyTimelineExplainerViewDelegate,
                                        public PopoverDelegate {
    Q_OBJECT

public:
    // Whether the timeline can be shown now.
    enum class TimelineAvailability : int {
        notInitialized = 0,
        switchingOrientation = 1,
        unsupportedDateRange = 2,
        noData = 3,
        available = 4,
    };
    // What stands in the timeline's place.
    enum class TimelineDisplayMode : int { timeline = 0, explainer = 1, neither = 2 };

    static const QString alwaysEnableTimelineHoverKey;

    MainWindowContentViewController();
    ~MainWindowContentViewController() override;

    // Every subscription made by prepare(...) and the time-entry actions.
    rx::DisposeBag disposeBag;
    // Set by prepare(...).
    std::shared_ptr<PotentiallyMutableDatabase> db;
    OperationQueue* queueForLongRunningTasks = nullptr;
    // Set by the window controller; layouts reach it through here.
    QPointer<MainWindowController> mainWindowController;
    // The filtered activities the timeline and the layouts share; prepared
    // by prepare(...).
    std::shared_ptr<ActivityListViewModel> activityList;
    // The timeline's data.
    std::shared_ptr<TimelineDataSource> timelineDataSource;
    // Whether the filtered activities of the current range are in (false
    // again with every new range).
    rx::BehaviorRelay<bool> hasFinishedLoadingActivitiesRelay{false};
    // Made by prepare(...); the project list and the window's commands use it.
    std::shared_ptr<ReapplyRulesBehavior> reapplyRulesBehavior;
    // The timeline's orientation (starts at the stored preference). Accept
    // the other value to toggle it: the timeline is hidden until the data
    // source delivers a complete timeline for the new orientation.
    rx::BehaviorRelay<NSView::Orientation> timelineOrientation;
    // The sidebar's project list.
    std::shared_ptr<GroupingListViewController> projectListController;
    // The timeline and the dashboard grid of the current layout.
    std::shared_ptr<TimelineViewController> timelineViewController;
    std::shared_ptr<DashboardViewController> dashboardViewController;
    // The timeline's height (horizontal) or width (vertical); none before
    // the view loads.
    LayoutConstraint::Pointer timelineDimensionSConstraint;
    // The popover of the last add or start request (it owns itself: it is
    // gone once it closed).
    QPointer<Popover> taskActivityEditorPopover;
    // Mirror of the window's date range (none before prepare).
    rx::BehaviorRelay<std::optional<DateRangeHolder>> currentDateRange{std::nullopt};
    // Date ranges selected in the current layout's lists (empty without a
    // layout).
    rx::BehaviorRelay<std::vector<DateRangeHolder>> dateRangesForSelectedActivities{{}};
    // Mirror of `layout`.
    rx::BehaviorRelay<std::shared_ptr<MainWindowLayout>> layoutVariable{nullptr};

    // The view tree (valid once the view is loaded).
    TopLayoutGuideAlignedView* topLayoutGuideAlignedView() const { return m_topLayoutGuideAlignedView.data(); }
    MainWindowBackgroundView* backgroundView() const { return m_backgroundView.data(); }
    StackView* outerStackView() const { return m_outerStackView.data(); }
    StackView* innerStackView() const { return m_innerStackView.data(); }
    SolidBackgroundView* timelineSeparatorView() const { return m_timelineSeparatorView.data(); }
    EmptyTimelineExplainerView* emptyTimelineExplainerView() const { return m_emptyTimelineExplainerView.data(); }
    // The separator's second orientation setting, set from the systems
    // whose separators fade towards their ends (26 and later) on.
    std::optional<UserInterfaceLayoutOrientation> timelineSeparatorFadeOrientation() const
    {
        return m_separatorFadeOrientation;
    }

    // What prepare(...) was given.
    struct PreparedInputs {
        rx::Observable<DateRangeHolder> dateRange;
        UnfilteredActivityListViewModel* unfilteredActivityList = nullptr;
        std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList;
        std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList;
        rx::Observable<std::optional<QString>> searchQuery;
    };
    const std::optional<PreparedInputs>& preparedInputs() const { return m_prepared; }

    // Wires the activity list, the integration events, the timeline and its
    // data source, the dashboard and the project list to the window's date
    // range, activities, lists, search and current layout. Call once.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                 UnfilteredActivityListViewModel* unfilteredActivityList,
                 std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList,
                 std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList,
                 rx::Observable<std::optional<QString>> searchQuery, OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_prepared.has_value(); }

    // The current layout. Assigning clears the timeline's highlights,
    // deactivates the old layout (its delegate cleared first), then makes
    // this controller the new one's delegate, activates it, updates what
    // the timeline area shows and publishes it on `layoutVariable`.
    const std::shared_ptr<MainWindowLayout>& layout() const { return m_layout; }
    void setLayout(std::shared_ptr<MainWindowLayout> layout);

    TimelineAvailability timelineAvailability() const { return m_timelineAvailability; }
    // Stores `availability` and updates the visibility when it differs
    // from the stored one; answers whether it did.
    bool setTimelineAvailability(TimelineAvailability availability);
    TimelineDisplayMode timelineDisplayMode() const;
    // Whether the timeline shows.
    bool isTimelineShown() const { return timelineDisplayMode() == TimelineDisplayMode::timeline; }

    // Shows what the display mode says (EmptyTimelineExplainerViewDelegate).
    void updateTimelineVisibility() override;
    // Sets the timeline's thickness; the constraint is replaced only when
    // its anchor or constant changes.
    void updateTimelineDimensionConstraint();
    // The thickness the timeline needs now.
    double timelineThickness();
    // The vertical timeline's width recommendation: one per content width
    // (none for a zero width), the latest replayed.
    rx::Observable<TimelineEventAligner::WidthRecommendation> verticalTimelineWidthRecommendation() const
    {
        return m_widthRecommendation;
    }
    // The timeline's selection as the activity list's time filter gets it:
    // clicks at once, drags at most once per 200 ms (the latest kept).
    rx::Observable<std::optional<DateRangeHolder>> timelineSelection() const { return m_selection; }
    // How many times the dimension constraint was replaced (tests).
    int timelineDimensionConstraintReplacements() const { return m_dimensionReplacements; }

    // A message in place of the content (the window without its data); an
    // empty text removes it.
    void showMessage(const QString& message);
    QString message() const;

    // ---- Time entries ----

    // Opens the editor for a new time entry (adding) or the start-timer
    // popover (not adding), anchored where the entry would lie on the
    // timeline when that can be shown, else at `sourceView` (the toolbar
    // button) when it is in a window, else along the top of the content.
    void presentTaskActivityPopover(bool adding, QWidget* sourceView);
    // Opens the editor for the stored entry `id` at `sourceView` (else at
    // the content); saving writes by id. Nothing for an unknown or deleted id.
    void editTaskActivity(qint64 id, QWidget* sourceView);
    // Creates time entries from the current range's activities (those the
    // timeline selection keeps): at once when `createImmediately`, else in a
    // sheet of this window. The caller reads the Option key when its command
    // arrives; without an argument it is read now.
    void createTasksFromAllActivities(bool createImmediately);
    void createTasksFromAllActivities();
    // The timeline's selection, else the span of the selected activities,
    // else none.
    std::optional<DateRangeHolder> dateRangeForNewTaskActivity();
    // The project of the time between `from` and `to` by the timeline's
    // recorded activities.
    std::optional<qint64> suggestedProjectID(double from, double to, TimelineDataSource& timelineDataSource);
    // The project list's one selected project, if exactly one project is selected.
    std::optional<Project> selectedProject() const;

    // MainWindowLayoutDelegate: asks the window controller to note the new
    // screen (nothing without one).
    void screenIdentifierDidChange() override;

    // TimelineViewControllerDelegate
    std::optional<qint64> guessProject(const DateRange& range, TimelineDataSource& timelineDataSource) override;
    void timelineViewControllerRequestsReveal(TimelineViewController& controller, double date) override;
    void timelineViewControllerRequestsSizeReevaluation(TimelineViewController& controller) override;

    // PopoverDelegate: every popover may be torn off into a window.
    bool popoverShouldDetach(Popover&) override { return true; }

    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- The rules, as pure functions ----

    static TimelineAvailability computeTimelineAvailability(bool timelineIsActive, NSView::Orientation orientation,
                                                            const std::optional<CompleteTimeline>& completeTimeline);
    static TimelineDisplayMode displayMode(bool layoutMayShowTimeline, TimelineAvailability availability,
                                           bool shouldHideHintAboutMissingTimeline);
    // base (36 horizontal, 34 vertical) + (80 without timelines, else the sum
    // of their thicknesses) + the scroller's thickness when one is needed.
    static double timelineThickness(NSView::Orientation orientation,
                                    const std::vector<TimelineRow::DimensionConfiguration>& timelines,
                                    bool needsPrimaryScroller, double scrollerDimension);
    // 40 for a horizontal timeline; 88 for a vertical one when the first
    // preferred localization is German or French, else 66.
    static double integrationsAdvertisementHeight(NSView::Orientation orientation,
                                                  const QStringList& preferredLocalizations);
    // (floor(width × minimum), floor(width × maximum)); none for a zero width.
    static std::optional<TimelineEventAligner::WidthRecommendation> verticalTimelineWidthRecommendation(
        double width, const TimelineWidthFractions& fractions);

private:
    void runOrientationLayout();
    void orientationChanged(NSView::Orientation orientation);
    void showPopoverForEntry(bool adding, QWidget* anchor, const QRect& rect, RectEdge edge, const DateRangeHolder& range,
                             bool endingRightNow);

    std::optional<PreparedInputs> m_prepared;
    std::shared_ptr<MainWindowLayout> m_layout;
    TimelineAvailability m_timelineAvailability = TimelineAvailability::notInitialized;
    std::unique_ptr<IntegrationEventViewModel> m_integrationEventViewModel;
    rx::Observable<TimelineEventAligner::WidthRecommendation> m_widthRecommendation;
    rx::Observable<std::optional<DateRangeHolder>> m_selection;
    std::optional<UserInterfaceLayoutOrientation> m_separatorFadeOrientation;
    int m_dimensionReplacements = 0;
    // The content view's width after each change of its frame.
    rx::PublishSubject<double> m_viewWidths;

    QPointer<MainWindowBackgroundView> m_backgroundView;
    QPointer<TopLayoutGuideAlignedView> m_topLayoutGuideAlignedView;
    QPointer<StackView> m_outerStackView;
    QPointer<StackView> m_innerStackView;
    QPointer<SolidBackgroundView> m_timelineSeparatorView;
    QPointer<EmptyTimelineExplainerView> m_emptyTimelineExplainerView;
    QPointer<QLabel> m_message;
    std::vector<LayoutConstraint::Pointer> m_orientationPins;
};
