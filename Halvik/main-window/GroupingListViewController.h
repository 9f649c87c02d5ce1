#pragma once

// The outline list of projects (the sidebar's) or of filters (the filter
// popover's), over a CombinedGroupingListViewModel.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/OutlineView.h"
#include "appkit/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class PotentiallyMutableDatabase;
class QAbstractScrollArea;
class ReapplyRulesBehavior;

class GroupingListViewController : public ViewController, public OutlineViewDataSource, public OutlineViewDelegate {
    Q_OBJECT

public:
    static QString storyboardName() { return QStringLiteral("GroupingList"); }
    static QString storyboardIdentifier() { return QStringLiteral("GroupingListViewController"); }
    // A new list from its storyboard scene (registered here), with no model.
    static std::shared_ptr<GroupingListViewController> fromStoryboard();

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
    bool inPopover() const { return m_inPopover; }
    const std::shared_ptr<ReapplyRulesBehavior>& reapplyRulesBehavior() const { return m_reapplyRulesBehavior; }
    // Mirrors the observable given to prepare (false before).
    rx::BehaviorRelay<bool> hasFinishedLoadingActivitiesRelay{false};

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
    // Selects the rows of `elements` (replacing the selection) when they
    // differ from the current one; elements without a row are ignored.
    // `expandingParents`: their parents are expanded first.
    void selectItems(const std::vector<GroupingListElement>& elements, bool expandingParents);

    // Starts creating a new project in the list (action "addProject:").
    void addProject(QObject* sender);

    void loadView() override;

    // Reloads the outline view (keeping its selection by item).
    void reloadData();

    // OutlineViewDataSource
    int numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item) override;
    OutlineItem childOfItem(OutlineView& view, int index, const OutlineItem& item) override;
    bool isItemExpandable(OutlineView& view, const OutlineItem& item) override;
    QVariant objectValue(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;

    // OutlineViewDelegate: the model hears of every selection change.
    void selectionDidChange(OutlineView& view) override;

    static OutlineItem itemForElement(const GroupingListElement& element);

private:
    void subscribeToModel();

    std::shared_ptr<CombinedGroupingListViewModel> m_model;
    QPointer<OutlineView> m_outlineView;
    bool m_prepared = false;
    GroupingListContentType m_contentType = GroupingListContentType::projects;
    std::optional<QString> m_identifierName;
    bool m_inPopover = false;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::shared_ptr<ReapplyRulesBehavior> m_reapplyRulesBehavior;
    rx::DisposeBag m_modelBag;
    rx::DisposeBag m_disposeBag;
};

// Registers the list's storyboard scene ("GroupingList").
void registerGroupingListStoryboard();
