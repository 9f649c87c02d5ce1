#pragma once

// The controller of the application's one main window, made from the
// storyboard "Main", identifier "MainWindowController"
// (registerMainWindowStoryboard()); the application delegate makes it and
// shows it.
//
// The window's content is the sidebar split view (SidebarViewController)
// whose main item holds the MainWindowContentViewController. The
// controller owns, for the life of the window, the database handle, the
// two data-preparation queues, the project and filter list models, the four
// layouts and every stream built in windowDidLoad(): the date range the
// whole window shows (`dateRange`), the picker's own values
// (`pickerDateRange`), the search query, the time filter and the sections
// the layouts show when there is nothing to show.
//
// A new date-range value from the picker first cancels the work queued on
// `backgroundQueue` (only when it differs from the previous value: picking
// the shown range again keeps that range's work), then is stored under
// "MainWindowControllerDateRange"; only then do the view models see it.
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
#include "HalvikDatabase/values/ItemDurations.h"
#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/ScreenDurationTracker.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/OperationQueue.h"
#include "kits/DateRangePickerView.h"
#include "main-window/MainWindowLayout.h"
#include "main-window/MainWindowLayoutSelection.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class Button;
class CombinedGroupingListViewModel;
class DetailLayout;
class GroupingListViewController;
class MainWindowContentViewController;
class MenuItem;
class OngoingTaskActivityManager;
class OverviewLayout;
class Popover;
class ProgressIndicator;
class QLabel;
class ReportsLayout;
class SearchToolbarItem;
class TeamsLayout;
struct WelcomeLayout;

class MainWindowController : public WindowController,
                             public ToolbarDelegate,
                             public ToolbarItemValidation,
                             public MenuItemValidation,
                             public DateRangePickerViewDelegate,
                             public WindowDelegate {
    Q_OBJECT

public:
    static QString storyboardName() { return QStringLiteral("Main"); }
    static QString storyboardIdentifier() { return QStringLiteral("MainWindowController"); }

    // Toolbar item identifiers.
    static inline const QString dateRangePickerItemIdentifier = QStringLiteral("info.kestrova.Halvik2.dateRangePickerItem");
    static inline const QString newProjectItemIdentifier = QStringLiteral("info.kestrova.Halvik2.newProjectItem");
    static inline const QString progressIndicatorItemIdentifier = QStringLiteral("info.kestrova.Halvik2.progressIndicatorItem");
    static inline const QString timelineOrientationToggleItemIdentifier =
        QStringLiteral("info.kestrova.Halvik2.timelineOrientationToggleItem");
    static inline const QString searchItemIdentifier = QStringLiteral("info.kestrova.Halvik2.searchItem");
    static inline const QString addTaskActivityItemIdentifier = QStringLiteral("info.kestrova.Halvik2.addTaskActivityItem");
    static inline const QString startTaskActivityItemIdentifier =
        QStringLiteral("info.kestrova.Halvik2.startTaskActivityItem");
    static inline const QString showFiltersItemIdentifier = QStringLiteral("info.kestrova.Halvik2.showFiltersItem");

    // Preference keys.
    static inline const QString mainWindowDisplayCountKey = QStringLiteral("MainWindowController.mainWindowDisplayCount");
    static inline const QString dateRangeKey = QStringLiteral("MainWindowControllerDateRange");
    static inline const QString hideToolbarButtonLabelsKey = QStringLiteral("MainWindowController_hideToolbarButtonLabels");

    // What the main area says when the time database is not open.
    static QString databaseUnavailableMessage();

    // The layouts, in the full list's order.
    enum LayoutIndex { details = 0, overview = 1, reports = 2, teams = 3 };
    static constexpr int numberOfLayouts = 4;

    MainWindowController();
    ~MainWindowController() override;

    // ---- Outlets (the storyboard fills them; each may be absent) ----
    QPointer<CustomizedDateRangePickerView> dateRangePicker;
    std::shared_ptr<ToolbarItem> dateRangePickerItem;
    QPointer<Button> newProjectButton;
    std::shared_ptr<ToolbarItem> newProjectItem;
    QPointer<Button> addTaskActivityButton;
    std::shared_ptr<ToolbarItem> addTaskActivityItem;
    QPointer<Button> startTaskActivityButton;
    std::shared_ptr<ToolbarItem> startTaskActivityItem;
    QPointer<Button> deviceSelectionButton;
    std::shared_ptr<ToolbarItem> deviceSelectionItem;
    QPointer<Button> showFiltersButton;
    std::shared_ptr<ToolbarItem> showFiltersItem;
    QPointer<ProgressIndicator> progressIndicator;
    std::shared_ptr<ToolbarItem> progressIndicatorItem;
    std::shared_ptr<ToolbarItem> toggleTimelineOrientationItem;
    std::shared_ptr<SearchToolbarItem> searchItem;

    // ---- State ----
    // The filter popover's list.
    std::shared_ptr<GroupingListViewController> filterListController;
    rx::DisposeBag disposeBag;
    // Taken from DatabaseWrapper::sharedInstance() when the window loads.
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::shared_ptr<OngoingTaskActivityManager> ongoingTaskActivityManager;
    // "Data processing queue": the view models' long work. A new date range
    // cancels what it holds.
    OperationQueue backgroundQueue;
    // "Data prefetching queue": prefetching of the unfiltered activities.
    OperationQueue prefetchQueue;
    bool tasksAvailable = true;
    bool addTaskButtonEnabled = true;
    // Every activity of the date range; made when the window loads.
    std::unique_ptr<UnfilteredActivityListViewModel> unfilteredActivityList;
    std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList;
    std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList;
    std::shared_ptr<OverviewLayout> overviewLayout;
    std::shared_ptr<DetailLayout> detailLayout;
    std::shared_ptr<ReportsLayout> reportsLayout;
    std::shared_ptr<TeamsLayout> teamsLayout;
    // One element each time the window becomes key.
    rx::PublishSubject<rx::Unit> windowDidBecomeKeySubject;
    std::unique_ptr<Popover> filterListPopover;
    // The time spent on the current layout while the window is key.
    std::unique_ptr<ScreenDurationTracker> screenDurationTracker;
    // The layout list, the sidebar's selection and the most recent layout.
    std::unique_ptr<MainWindowLayoutSelection> layoutSelection;
    // The header above the layouts' cards: the selection, the range and its
    // total (made when the window loads).
    std::shared_ptr<QWidget> headerView;
    // The totals of the visible activities (made when the window loads).
    std::unique_ptr<ActivityListDerivedValues> derivedValues;

    // ---- Streams built when the window loads (never emit before) ----
    // The picker's values, the initial one first.
    rx::Observable<DateRangePickerValue> pickerDateRange;
    // The whole window's range: whole shifted days.
    rx::Observable<DateRangeHolder> dateRange;
    rx::Observable<qint64> hourShift;
    rx::Observable<std::optional<QString>> searchQuery;
    // The timeline's selection (none: no time filter).
    rx::Observable<std::optional<DateRangeHolder>> timeFilter;
    rx::Observable<double> activityDurationThreshold;
    // The time of each project and the unassigned time of the range (the
    // project list's badges; never emits until the grouping lists are set up).
    rx::Observable<ItemDurations> itemDurations;
    rx::Observable<OptionalDashboardSections> noDataSectionsWithoutHeader;
    rx::Observable<OptionalDashboardSections> noDataSectionsWithHeader;
    rx::Observable<OptionalDashboardSections> welcomeSections;

    // The content controller: the window's content view controller when it
    // is the sidebar split view, then its main item's controller; none as
    // soon as one step fails.
    MainWindowContentViewController* mainWindowContentViewController() const;

    // Makes layout `index` of the full list current (out of range: nothing).
    void selectLayout(int index);
    // The index of the current layout in the full list (none without one).
    std::optional<int> selectedLayoutIndex() const;
    std::shared_ptr<MainWindowLayout> layoutAtIndex(int index) const;

    // Opens the time-entry editor for that entry at the add button; nothing
    // without the content controller.
    void editTaskActivity(std::int64_t taskActivityID);
    // Starts creating a new project in the project list (action "addProject:").
    void addProject(QObject* sender);

    // ---- Toolbar and timers (MainWindowToolbar.cpp) ----
    // Refreshes both timer buttons from the running timer and the settings.
    void updateTaskActivityItems();
    // Opens the editor for a new entry; Option-click on a button edits the
    // running or latest entry instead.
    void addTaskActivity(QObject* sender);
    // Opens the start-timer popover (the tracker must run).
    void startTaskActivity(QObject* sender);
    void switchTaskActivity(QObject* sender);
    // Asks the helper to stop the running timer (the tracker must run).
    void stopTaskActivity(QObject* sender);
    void startOrStopTaskActivity(QObject* sender);
    void editLatestTaskActivity(QObject* sender);
    // Opens the filter list in a popover (nothing while one is shown).
    void showFilters(QObject* sender);
    // The search field takes the focus.
    void search(QObject* sender);
    // Clears the search field and sends its action once (action
    // "cancelOperation:", answered only while the field has the focus, so
    // that Escape still ends sheets and the like elsewhere).
    void cancelSearch();
    bool respondsToSelector(const Selector& action) const override;
    // Shows the alert when no tracker runs; answers whether it did.
    bool presentTrackerNotRunningAlertIfNeeded();
    // ToolbarItemValidation: the orientation item needs the timeline or its
    // explanation shown.
    bool validateToolbarItem(ToolbarItem& item) override;

    // ---- Menu commands (MainWindowCommands.cpp) ----
    // The value of a date preset menu item (with the current hour shift).
    static std::optional<DateRangePickerValue> datePreset(QObject* sender);
    void selectDatePreset(QObject* sender);
    void selectPreviousDateRange(QObject* sender);
    void selectNextDateRange(QObject* sender);
    void selectCustomDateRange(QObject* sender);
    void reapplyAllRules(QObject* sender);
    // Reads the Option key now and creates the entries on the next turn of
    // the main queue.
    void createTasksFromAllActivities(QObject* sender);
    void createTasksFromSelectedActivitiesRequested(QObject* sender);
    // The project list's one clicked or selected project, if any.
    std::optional<Project> suggestedProjectForSelectedActivities() const;
    void zoomTimelineIn(QObject* sender);
    void zoomTimelineOut(QObject* sender);
    void clearTimelineSelection(QObject* sender);
    void toggleTimelineOrientation(QObject* sender);
    void toggleArchivedProjectVisibilityGlobally(QObject* sender);
    // Offers the hint that suggested entries can be clicked when little of
    // the visible time is unassigned.
    void showTaskSuggestionsHintIfNeeded(const ItemDurations& durations, double totalVisibleDuration);
    // MenuItemValidation
    bool validateMenuItem(MenuItem& item) override;
    // Ends the tracker of the screen shown before and starts one for the
    // current layout's screen while the window is key.
    void updateScreenDurationTracking();

    void awakeFromNib() override;
    void windowDidLoad() override;
    // Whether windowDidLoad() built the window's streams (false when it
    // stopped early: no picker, no content controller or no database).
    bool isPrepared() const { return m_prepared; }

    // Waits until the window's data is prepared and delivered: the queues
    // drained and the main thread's deliveries taken, over at most that
    // many rounds (screenshots, benchmarks: a real scheduler; never from
    // one of the queues' own operations).
    void finishPreparingData(int maximumRounds = 20);

    // The welcome screen's stream (shell/WelcomeView.h).
    using WelcomeLayout = ::WelcomeLayout;

    // ---- Pieces of windowDidLoad, exposed for their callers and tests ----
    // The range the window starts on: the pending one from a URL (unit and
    // offset) with the hour shift, else the stored one when it decodes,
    // else today with the hour shift.
    static DateRangePickerValue initialDateRange(const std::optional<std::pair<quint64, qint64>>& pending,
                                                 const std::optional<QByteArray>& stored, int hourShift);
    // The window's range for a picker value: from the shifted start of the
    // day holding its start to the shifted start of the day after the one
    // holding its end, in the local zone (the picker's own bound where a
    // day cannot be formed).
    static DateRangeHolder windowDateRange(const DateRangePickerValue& value, int hourShift);
    // Whether the spinner animates, from whether the queue has work: true
    // only after 200 ms of work, false only 100 ms after it drained (a newer
    // value replaces one still waiting).
    static rx::Observable<bool> progressIndicatorAnimation(rx::Observable<bool> hasUnfinishedOperations);
    // The window's frame over sample data on a main screen of that size.
    static QRectF sampleDataWindowFrame(const QSizeF& mainScreenSize);

    // ToolbarDelegate
    std::shared_ptr<ToolbarItem> toolbarItemForIdentifier(Toolbar& toolbar, const QString& identifier,
                                                          bool willBeInsertedIntoToolbar) override;
    QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) override;

    // WindowDelegate
    void windowDidBecomeKey(const Notification& notification) override;
    void windowDidResignKey(const Notification& notification) override;
    // The database handle's undo manager (none without the database).
    UndoManager* windowWillReturnUndoManager(Window& window) override;

    // DateRangePickerViewDelegate: nothing to do yet.

private:
    void registerToolbarActions();
    void registerCommandActions();
    // Offers the task-suggestions hint for every new pair of durations and
    // visible total.
    void bindTaskSuggestionsHint();
    void buildDateRangeStreams();
    void buildHeaderAndSectionStreams(MainWindowContentViewController& content, qint64 displayCount);
    void prepareLayouts();
    void followTimelineOrientation();

    bool m_prepared = false;
    std::optional<DateRangePickerValue> m_lastPickerValue;
    QPointer<QLabel> m_noDataLabel;
    QPointer<QWidget> m_headerWidget;
};

// Registers the storyboard "Main" (scene "MainWindowController").
void registerMainWindowStoryboard();
// Registers "main-window" (the window over the demo profile) and
// "main-window-empty" (without a database).
void registerMainWindowScreenshots();
