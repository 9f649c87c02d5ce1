#pragma once

// The outline list of projects (the sidebar's, "TaskList") or of filters
// (the filter popover's, "FilterList"), over a CombinedGroupingListViewModel
// that decides what the rows are, what a proposed selection becomes, what a
// drop does and what a badge says.
//
// The list maps elements to rows (group headers are group rows that never
// collapse or select and carry a plus button), gives a selected row its
// meaning (an expanded row stands for itself, a collapsed one for its shown
// subtree), keeps expansion per list, keeps badges current, sizes itself in
// a popover, and offers the context menu's commands, renaming in place,
// adding projects and filters, and drag and drop.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/Menu.h"
#include "appkit/OutlineView.h"
#include "appkit/Responder.h"
#include "HalvikUI/PopoverViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MenuItem;
class Popover;
class PotentiallyMutableDatabase;
class QAbstractScrollArea;
class ReapplyRulesBehavior;

class GroupingListViewController : public PopoverViewController,
                                   public OutlineViewDataSource,
                                   public OutlineViewDelegate,
                                   public MenuDelegate,
                                   public MenuItemValidation {
    Q_OBJECT

public:
    using ContentType = GroupingListContentType;

    static QString storyboardName() { return QStringLiteral("GroupingList"); }
    static QString storyboardIdentifier() { return QStringLiteral("GroupingListViewController"); }
    // A new list from its storyboard scene (registered here), with no model.
    static std::shared_ptr<GroupingListViewController> fromStoryboard();

    // Preference keys.
    static inline const QString alwaysIncludeSubprojectDurationsInBadgesKey =
        QStringLiteral("GroupingListViewController_alwaysIncludeSubprojectDurationsInBadges");
    static inline const QString hasBeenInitializedBeforeKeyPrefix =
        QStringLiteral("GroupingListViewController.hasBeenInitializedBefore.");
    static inline const QString sortArchivedLastKey = QStringLiteral("GroupingListViewController_sortArchivedLast");
    // The outline view's autosave name for a list.
    static QString autosaveNameFor(const QString& identifierName)
    {
        return QStringLiteral("GroupingListViewController") + QStringLiteral("OutlineView.") + identifierName;
    }
    // Rows are this high (group headers 2 more).
    static constexpr int groupingListRowHeight = 24;
    // The popover's width and its height's bounds.
    static constexpr int popoverWidth = 320;
    static constexpr int popoverMinimumHeight = 200;
    static constexpr int popoverMaximumHeight = 800;

    explicit GroupingListViewController(std::shared_ptr<CombinedGroupingListViewModel> model = nullptr);
    ~GroupingListViewController() override;

    // Called once, by the list's owner during its set-up and before the
    // list is shown: the database, the model, whether the window's
    // activities have finished loading, the content type, the rule
    // re-application behaviour (none for the filter list), the list's name
    // ("TaskList" or "FilterList") and whether it lives in a popover.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, std::shared_ptr<CombinedGroupingListViewModel> model,
                 rx::Observable<bool> hasFinishedLoadingActivities, GroupingListContentType contentType,
                 std::shared_ptr<ReapplyRulesBehavior> reapplyRulesBehavior, const QString& identifierName,
                 bool inPopover);
    bool isPrepared() const { return m_prepared; }
    GroupingListContentType contentType() const { return m_contentType; }
    std::optional<QString> identifierName() const { return m_identifierName; }
    bool inPopover() const { return isInPopover(); }
    const std::shared_ptr<ReapplyRulesBehavior>& reapplyRulesBehavior() const { return m_reapplyRulesBehavior; }
    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }
    // Mirrors the observable given to prepare (false before).
    rx::BehaviorRelay<bool> hasFinishedLoadingActivitiesRelay{false};
    // True from viewWillAppear to viewDidDisappear.
    rx::BehaviorRelay<bool> visible{false};
    // True while reloadData reloads the outline view.
    bool reloading() const { return m_reloading; }
    // Leading offset handed to the cells (the filter list's indentation).
    int imageViewLeading = 0;
    // The editor and time-entry popovers the commands opened last.
    QPointer<Popover> groupingEditorPopover;
    QPointer<Popover> taskActivityEditorPopover;

    // The scrolling area of the list (the outline view scrolls itself);
    // none until the view is loaded.
    QAbstractScrollArea* scrollView() const;

    // The list's outline view; none until the view is loaded.
    OutlineView* outlineView() const { return m_outlineView.data(); }
    // The list's model, or none.
    const std::shared_ptr<CombinedGroupingListViewModel>& model() const { return m_model; }
    void setModel(std::shared_ptr<CombinedGroupingListViewModel> model);

    // The clicked row's element alone when that row lies outside the
    // selection, else the selected rows' elements in row order; empty
    // without an outline view.
    std::vector<GroupingListElement> clickedOrSelectedItems() const;
    // The clicked row's element, if any.
    std::optional<GroupingListElement> clickedElement() const;
    // Selects the rows of `elements` (replacing the selection) when they
    // differ from the current one; elements without a row are ignored.
    // `expandingParents`: their parents are expanded first.
    void selectItems(const std::vector<GroupingListElement>& elements, bool expandingParents);
    // The rows the model makes of proposed items (each once, ascending).
    RowIndexes rowIndexes(const std::vector<GroupingListElement>& items, bool alsoIncludingChildren) const;
    // Reports the selected rows (an expanded row alone, any other with its
    // shown subtree) to the model; nothing while reloading.
    void reportSelectionToModel();

    // Reloads the outline view keeping its selection by item (deferred
    // while a title is being edited in place).
    void reloadData();
    // Opens the editor of a new or existing element at its row.
    void revealAndEdit(const GroupingListElement& element, bool forCreating);
    // The badge of an item: its subtree's when collapsed (or always, with
    // the preference), else its own.
    std::optional<QString> badgeValue(const GroupingListElement& element) const;
    // The same for the element a row's item carries (the item's key is the
    // element's).
    std::optional<QString> badgeValue(const GroupingListElement& element, const OutlineItem& item) const;
    QSize badgeSize(int row) const;
    void refreshBadgeForItem(const std::optional<GroupingListElement>& item);
    // The popover's preferred size follows the outline view's height.
    using PopoverViewController::updatePreferredContentSize;

    // MARK: Commands (actions reach the list through the responder chain)

    // The clicked element's menu (rebuilt each time it opens).
    void menuNeedsUpdate(Menu& menu) override;
    bool validateMenuItem(MenuItem& item) override;
    void createSubItem(QObject* sender);
    void renameClickedItem(QObject* sender);
    void editClickedItem(QObject* sender);
    void doubleClick(QObject* sender) { editClickedItem(sender); }
    void duplicateClickedItem(QObject* sender);
    void toggleClickedItemArchived(QObject* sender);
    void sortClickedItemsChildrenAlphabetically(QObject* sender);
    void deleteClickedItem(QObject* sender);
    void startTimerForClickedProject(QObject* sender);
    void reapplyRulesForSelectedProjects(QObject* sender);
    void migrateClickedProjects(QObject* sender);
    void toggleArchivedProjectVisibility(QObject* sender);
    // The archive rule over the affected projects.
    bool archiveRuleHolds(const std::vector<GroupingListElement>& affectedProjects) const;
    // Renaming: ends with the new title (written to the element the edit
    // began on, nothing when it is gone) or cancelled.
    void finishRenaming(const QString& key, std::optional<qint64> identifier, GroupingListElement::Kind kind,
                        const QString& title, bool committed);
    bool isRenaming() const { return m_renaming; }

    // Adding.
    void addProject(QObject* sender);
    // Where a new project goes: not given (the selected project decides),
    // personal (nullopt inside), or a team.
    struct Place {
        bool given = false;
        std::optional<Identifier<TeamMembership>> membershipID;
    };
    void addProject(Place place);
    void addFilter(QObject* sender);
    void createProject(const GroupingListElement* parent, std::optional<Identifier<TeamMembership>> membershipID);
    void didInsertProject(const Project& project, std::optional<Identifier<TeamMembership>> membershipID);
    void didInsertFilter(const Filter& filter);
    // The project of the model's single selected element, if any.
    std::optional<GroupingListElement> selectedProject() const;

    // MARK: OutlineViewDataSource
    int numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item) override;
    OutlineItem childOfItem(OutlineView& view, int index, const OutlineItem& item) override;
    bool isItemExpandable(OutlineView& view, const OutlineItem& item) override;
    QVariant objectValue(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    QVariant persistentObjectForItem(OutlineView& view, const OutlineItem& item) override;
    OutlineItem itemForPersistentObject(OutlineView& view, const QVariant& object) override;
    bool writeItems(OutlineView& view, const QList<OutlineItem>& items, Pasteboard& pasteboard) override;
    DragOperation validateDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item, int childIndex) override;
    bool acceptDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item, int childIndex) override;
    // The drop's reactions (events, hint counters, hints, expansion).
    bool reactToDrop(const GroupingListDropResult& result, const std::optional<GroupingListElement>& target);

    // MARK: OutlineViewDelegate
    OutlineCell cellForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    QWidget* viewForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    int heightOfRowByItem(OutlineView& view, const OutlineItem& item) override;
    std::optional<QString> badgeForItem(OutlineView& view, const OutlineItem& item) override;
    bool isGroupItem(OutlineView& view, const OutlineItem& item) override;
    bool shouldShowOutlineCellForItem(OutlineView& view, const OutlineItem& item) override;
    bool shouldCollapseItem(OutlineView& view, const OutlineItem& item) override;
    bool shouldSelectItem(OutlineView& view, const OutlineItem& item) override;
    RowIndexes selectionIndexesForProposedSelection(OutlineView& view, const RowIndexes& proposed) override;
    void selectionDidChange(OutlineView& view) override;
    void itemDidExpand(OutlineView& view, const OutlineItem& item) override;
    void itemDidCollapse(OutlineView& view, const OutlineItem& item) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
    void viewDidLayout() override;

    static OutlineItem itemForElement(const GroupingListElement& element);
    static std::optional<GroupingListElement> elementOf(const OutlineItem& item);

protected:
    // The outline view's rows and its frame.
    int fittingContentHeight() const override;

private:
    void subscribeToModel();
    void firstLoadStep();
    std::vector<GroupingListElement> children(const std::optional<GroupingListElement>& element) const;
    void expandAncestors(const GroupingListElement& element);
    std::vector<GroupingListElement> affectedProjects() const;
    QWidget* topmostWindow() const;
    void configurePlusButton(QWidget* rowView, const GroupingListElement& element);

    std::shared_ptr<CombinedGroupingListViewModel> m_model;
    QPointer<OutlineView> m_outlineView;
    bool m_prepared = false;
    GroupingListContentType m_contentType = GroupingListContentType::projects;
    std::optional<QString> m_identifierName;
    bool m_reloading = false;
    bool m_renaming = false;
    bool m_reloadPendingAfterEdit = false;
    bool m_hasBeenInitialized = false;
    bool m_wasInitializedWhenPrepared = false;
    bool m_isFirstEvent = true;
    mutable std::optional<bool> m_alwaysIncludeSubprojectDurationsInBadges;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::shared_ptr<ReapplyRulesBehavior> m_reapplyRulesBehavior;
    std::shared_ptr<Menu> m_menu;
    rx::DisposeBag m_modelBag;
    rx::DisposeBag m_disposeBag;
};

// Registers the list's storyboard scene ("GroupingList").
void registerGroupingListStoryboard();
