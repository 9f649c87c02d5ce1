#pragma once

// The activity lists of the main window: the common base
// (`ActivityListController`: an outline with three columns, time span,
// duration and details, over an `ActivityHolder`, with its context menu and
// commands), the tree (`HierarchicalActivityListController`, with automatic
// expansion and the sort order flowing into its holder), the per-project
// tree of the Overview's project card and the flat one-level list.
//
// A list keeps its selection by row identity across reloads: a tree node by
// its specifier chain, a flat group by what it groups. Commands act on the
// clicked row when it lies outside the selection, else on the selection.
//
// Main thread only.

#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/activitylists/ActivityListCells.h"

#include "appkit/Menu.h"
#include "appkit/OutlineView.h"
#include "appkit/Popover.h"
#include "appkit/ViewController.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OperationQueue;
class PotentiallyMutableDatabase;
class Window;

// The pieces of other parts of the window a list's commands open: by
// default the project editor, the deletion sheet and the drag hint (while
// nothing was ever dropped onto a project); tests install their own. An
// absent one makes its command do nothing.
struct ActivityListCommandHooks {
    // The project editor at `rect` of `view`; answers its popover (may be none).
    std::function<QPointer<Popover>(const Project& project, bool forCreating,
                                    std::shared_ptr<PotentiallyMutableDatabase> db, const QRect& rect, QWidget* view)>
        editProject;
    // Asks before deleting `deletables` (a sheet on `window`) and deletes them.
    std::function<void(std::shared_ptr<PotentiallyMutableDatabase> db, Window* window,
                       std::vector<BatchDeletable::Target> deletables)>
        confirmDeletion;
    // The hint that activities can be dragged onto a project, at `view`.
    std::function<void(QWidget* view)> showDragHint;

    static ActivityListCommandHooks& shared();
    static void resetForTesting();
};

class ActivityListController : public ViewController,
                               public OutlineViewDataSource,
                               public OutlineViewDelegate,
                               public MenuDelegate,
                               public MenuItemValidation,
                               public UserInterfaceValidations,
                               public PopoverDelegate {
    Q_OBJECT

public:
    static inline const QString dateRangeColumnIdentifier = QStringLiteral("dateRange");
    static inline const QString durationColumnIdentifier = QStringLiteral("duration");
    static inline const QString detailsColumnIdentifier = QStringLiteral("details");
    static inline const QString drawAllSeparatorsKey = QStringLiteral("ActivityListController_drawAllSeparators");
    static inline const QString openFilesDirectlyKey = QStringLiteral("ActivityListController_openFilesDirectly");
    // Written next to the items on every pasteboard a list fills.
    static inline const QString pasteboardSourceString = QStringLiteral("info.kestrova.Halvik2");

    ActivityListController();
    ~ActivityListController() override;

    // The list's own subscriptions (its bindings').
    rx::DisposeBag disposeBag;

    // ---- Handles set by the embedding code ----
    std::shared_ptr<PotentiallyMutableDatabase> db;
    OperationQueue* queueForLongRunningTasks = nullptr;
    std::optional<QString> contentIdentifier;
    // The date ranges the selected rows cover (collapsed); layouts observe it.
    rx::BehaviorRelay<std::vector<DateRangeHolder>> dateRangesForSelectedActivities{{}};
    // How the details cell cuts a long text.
    Qt::TextElideMode activityInfoLineBreakMode = Qt::ElideMiddle;
    // Whether the details cell also shows the duration.
    bool durationRightAligned = false;
    // The last start-timer or time-entry popover and the last project editor.
    QPointer<Popover> taskActivityEditorPopover;
    QPointer<Popover> groupingEditorPopover;

    // The source of the rows (set by the subclasses' binding).
    const std::shared_ptr<ActivityHolder>& activityHolder() const { return m_activityHolder; }
    void setActivityHolder(std::shared_ptr<ActivityHolder> holder) { m_activityHolder = std::move(holder); }

    // ---- The view ----
    OutlineView* outlineView() const { return m_outlineView.data(); }
    TableColumn* dateRangeColumn() const { return m_dateRangeColumn; }
    TableColumn* durationColumn() const { return m_durationColumn; }
    TableColumn* detailsColumn() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayout() override;

    // A list inside a card: no header, no time-span column, narrow duration.
    void applyCompactStyle();
    // A full-size list.
    void applyStandardStyle();

    // Reloads the rows, keeping the selection by row identity; the columns
    // the holder names are shown, the others hidden. While a row is being
    // renamed the reload waits until the renaming ends.
    void reloadData();
    bool hasDeferredReload() const { return m_reloadDeferred; }

    // ---- Items ----
    // The clicked row alone when it lies outside the selection, else the
    // selected rows; in row order.
    std::vector<DisplayablePointer> clickedOrSelectedItems() const;
    std::vector<ActivityWrapper> clickedOrSelectedActivities() const;
    QStringList clickedOrSelectedKeywords() const;
    std::vector<DateRangeHolder> selectedDateRanges() const;
    // The row's identity across reloads.
    static QString keyForItem(const ActivityListDisplayable& item);
    static OutlineItem outlineItemFor(const DisplayablePointer& item);
    static DisplayablePointer displayableOf(const OutlineItem& item);
    int rowForDisplayable(const ActivityListDisplayable& item) const;

    // ---- Pasteboard ----
    bool writeItemsToPasteboard(const std::vector<const ActivityListDisplayable*>& items, Pasteboard& pasteboard);
    void copy(QObject* sender);

    // ---- Commands ----
    void doubleClick(QObject* sender);
    bool editClickedProject();
    bool editClickedTaskActivityTitle();
    // Ends an inline renaming (`committed` false: cancelled, nothing written).
    void controlTextDidEndEditing(const QString& text, bool committed);
    bool isRenaming() const { return m_rename.has_value(); }
    void editClickedTaskActivity();
    void startTimerForClickedItem(QObject* sender);
    // The sender is the chosen project item; its tag names the project (0:
    // none).
    void assignClickedOrSelectedActivitiesToProject(QObject* sender);
    void requestCreateTasksFromSelectedActivities(QObject* sender);
    virtual void createTasksFromSelectedActivities(const std::optional<Project>& suggestedProject);
    void hideClickedOrSelectedKeywords(QObject* sender);
    void deleteClickedOrSelectedItems(QObject* sender);

    // Fills the context menu for the current click and selection.
    void buildContextMenu(Menu& menu);

    // MenuDelegate
    void menuNeedsUpdate(Menu& menu) override;
    // MenuItemValidation
    bool validateMenuItem(MenuItem& item) override;
    // UserInterfaceValidations
    bool validateUserInterfaceItem(const ValidatedUserInterfaceItem& item) override;
    // PopoverDelegate
    bool popoverShouldDetach(Popover&) override { return true; }

    // OutlineViewDataSource
    int numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item) override;
    OutlineItem childOfItem(OutlineView& view, int index, const OutlineItem& item) override;
    bool isItemExpandable(OutlineView& view, const OutlineItem& item) override;
    bool writeItems(OutlineView& view, const QList<OutlineItem>& items, Pasteboard& pasteboard) override;
    void sortDescriptorsDidChange(OutlineView& view, const QList<SortDescriptor>& oldDescriptors) override;

    // OutlineViewDelegate
    bool paintCell(OutlineView& view, QPainter& painter, const OutlineCellGeometry& geometry,
                   const TableColumn* column, const OutlineItem& item) override;
    OutlineCell cellForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    bool drawsSeparatorForRow(OutlineView& view, int row, const OutlineItem& item) override;
    void selectionDidChange(OutlineView& view) override;
    void itemDidExpand(OutlineView& view, const OutlineItem& item) override;
    void itemDidCollapse(OutlineView& view, const OutlineItem& item) override;

    // The cells a column's row shows (tests and painting).
    std::optional<DateRangeCell> dateRangeCellFor(const ActivityListDisplayable& item) const;
    std::optional<DurationCell> durationCellFor(const ActivityListDisplayable& item) const;
    std::optional<ActivityInfoCell> activityInfoCellFor(const ActivityListDisplayable& item) const;

    // How the view's cells paint (font and colours, selected or not).
    static ActivityCellStyle cellStyle(const OutlineView& view, bool selected);

    // "ActivityListController_drawAllSeparators", read once per process.
    static bool drawAllSeparators();
    static void resetPreferencesCacheForTesting();

protected:
    // Hooks of the subclasses.
    virtual void outlineSortDescriptorsDidChange(const QList<SortDescriptor>&) {}
    virtual void outlineItemDidExpand(const DisplayablePointer&) {}
    virtual void outlineItemDidCollapse(const DisplayablePointer&) {}
    // The closure handed to the holder when writing rows.
    HierarchicalActivityHolder::WriteClosure writeClosure() const;

private:
    struct RenameState {
        DetailedGroupSpecifierChain nodeID;
        std::vector<Identifier<TaskActivity>> taskIDs;
    };

    std::optional<std::pair<std::shared_ptr<const ActivityListHierarchyNode>, QString>> renamableNode() const;
    void publishSelectedDateRanges();

    QPointer<OutlineView> m_outlineView;
    TableColumn* m_dateRangeColumn = nullptr;
    TableColumn* m_durationColumn = nullptr;
    std::shared_ptr<ActivityHolder> m_activityHolder;
    std::shared_ptr<Menu> m_contextMenu;
    std::optional<RenameState> m_rename;
    bool m_reloadDeferred = false;
};

// A tree of an `HierarchicalActivityHolder`.
class HierarchicalActivityListController : public ActivityListController {
    Q_OBJECT

public:
    static inline const QString shouldAutoExpandSingleChildrenKey =
        QStringLiteral("HierarchicalActivityListController_shouldAutoExpandSingleChildren");
    static inline const QString shouldAutoExpandChildrenWithSingleChildKey =
        QStringLiteral("HierarchicalActivityListController_shouldAutoExpandChildrenWithSingleChild");
    static inline const QString alwaysExpandFirstNChildrenKey =
        QStringLiteral("HierarchicalActivityListController_alwaysExpandFirstNChildren");
    static inline const QString alwaysExpandUnassignedItemKey =
        QStringLiteral("HierarchicalActivityListController_alwaysExpandUnassignedItem");

    HierarchicalActivityListController();
    ~HierarchicalActivityListController() override;

    // The list's sort order as its holder receives it (replays the last).
    rx::ReplaySubject<ActivitySortDescriptor> sortDescriptor{1};
    bool shouldAutoExpandIfRecommended = true;
    // The top-level rows the user collapsed (never forgotten).
    QSet<QString> manuallyCollapsedItems;
    bool isManuallyCollapsed(const ActivityListHierarchyNode& node) const;

    void viewDidLoad() override;

    // The binding: a new holder over these inputs, the list subscribed to
    // it. `sortDescriptorObservable` replaces the list's own order when given.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, OperationQueue& queueForLongRunningTasks,
                 const QString& contentIdentifier, rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
                 rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities,
                 rx::Observable<TaskActivitiesHolder> unfilteredTaskActivities,
                 rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                 rx::Observable<GroupingModePointer> groupingMode, rx::Observable<double> durationThreshold,
                 rx::Observable<bool> active,
                 std::optional<rx::Observable<ActivitySortDescriptor>> sortDescriptorObservable = std::nullopt);

    std::shared_ptr<HierarchicalActivityHolder> hierarchicalHolder() const
    {
        return std::dynamic_pointer_cast<HierarchicalActivityHolder>(activityHolder());
    }

    // What a new contents does to the rows: reload, then open what the
    // rules say.
    void automaticallyExpand();

    // The two single-child preferences, read once per process.
    static bool shouldAutoExpandSingleChildren();
    static bool shouldAutoExpandChildrenWithSingleChild();
    static void resetPreferencesCacheForTesting();

    // The sort descriptors of the list's columns and back.
    static ActivitySortDescriptor activitySortDescriptor(const SortDescriptor& descriptor);
    static SortDescriptor outlineSortDescriptor(const ActivitySortDescriptor& descriptor);

protected:
    void outlineSortDescriptorsDidChange(const QList<SortDescriptor>& descriptors) override;
    void outlineItemDidExpand(const DisplayablePointer& item) override;
    void outlineItemDidCollapse(const DisplayablePointer& item) override;
};

// The Overview's project card: tells when rows open or close.
class PerProjectHierarchicalActivityListController : public HierarchicalActivityListController {
    Q_OBJECT

public:
    rx::PublishSubject<rx::Unit> expansionStateChanged;

protected:
    void outlineItemDidExpand(const DisplayablePointer& item) override;
    void outlineItemDidCollapse(const DisplayablePointer& item) override;
};

// One level of groups of a `FlatActivityHolder`; always compact.
class FlatActivityListController : public ActivityListController {
    Q_OBJECT

public:
    FlatActivityListController();
    ~FlatActivityListController() override;

    // The context of the holder's latest list.
    std::shared_ptr<const ReportColumnGroupingWithContext> context;

    void viewDidLoad() override;

    // The binding: the list follows the prepared holder's lists.
    void prepare(std::shared_ptr<FlatActivityHolder> activityHolder, std::shared_ptr<PotentiallyMutableDatabase> db,
                 OperationQueue* queueForLongRunningTasks, const QString& contentIdentifier);

    std::shared_ptr<FlatActivityHolder> flatHolder() const
    {
        return std::dynamic_pointer_cast<FlatActivityHolder>(activityHolder());
    }
};

// dateRangesForSelectedActivities(ofActiveController:): the list's stream of
// the date ranges its selected rows cover; without a list, one empty list.
rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities(
    const ActivityListController* activeController);
