#pragma once

// The outline list of projects (the sidebar's) or of filters (the filter
// popover's), over a CombinedGroupingListViewModel.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/OutlineView.h"
#include "appkit/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

class GroupingListViewController : public ViewController, public OutlineViewDataSource, public OutlineViewDelegate {
    Q_OBJECT

public:
    explicit GroupingListViewController(std::shared_ptr<CombinedGroupingListViewModel> model = nullptr);
    ~GroupingListViewController() override;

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

    // OutlineViewDataSource
    int numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item) override;
    OutlineItem childOfItem(OutlineView& view, int index, const OutlineItem& item) override;
    bool isItemExpandable(OutlineView& view, const OutlineItem& item) override;
    QVariant objectValue(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;

    static OutlineItem itemForElement(const GroupingListElement& element);

private:
    std::shared_ptr<CombinedGroupingListViewModel> m_model;
    QPointer<OutlineView> m_outlineView;
};
