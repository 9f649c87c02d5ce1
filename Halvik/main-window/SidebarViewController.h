#pragma once

// The main window's split view: the sidebar (a table of the window's
// layouts with the project list below it), the main area (the content
// controller) and the right sidebar (the current layout's inspector).
//
// Only the sidebar's divider can be dragged; neither the sidebar (at least
// 120 points) nor the main area (at least 400 points) collapses. Of the two
// right-sidebar items, the inspector item is used from system version 26
// on and the default item before; the other stays collapsed. Restoring a
// saved state brings back the divider positions but keeps every item's
// collapse state as it was.
//
// Main thread only.

#include "appkit/Button.h"
#include "appkit/Menu.h"
#include "appkit/OutlineView.h"
#include "appkit/Pasteboard.h"
#include "appkit/SplitViewController.h"
#include "appkit/ViewController.h"
#include "shell/ViewHelpers.h"  // ScrollEventForwardingView

#include <QPointer>

#include <memory>
#include <vector>

class SidebarItem;
class SidebarViewController;

class SidebarContentControllerDelegate {
public:
    virtual ~SidebarContentControllerDelegate() = default;
    virtual void sidebarItemSelected(const std::shared_ptr<SidebarItem>& item) = 0;
    virtual void requestedToHideItem(const std::shared_ptr<SidebarItem>& item) = 0;

    WeakRef<SidebarContentControllerDelegate> weakSidebarContentDelegate()
    {
        return WeakRef<SidebarContentControllerDelegate>(this, m_lifetime.watch());
    }

private:
    LifetimeToken m_lifetime;
};

class SidebarViewControllerDelegate {
public:
    virtual ~SidebarViewControllerDelegate() = default;
    virtual void sidebarItemSelected(const std::shared_ptr<SidebarItem>& item) = 0;
    virtual void requestedToHideItem(const std::shared_ptr<SidebarItem>& item, SidebarViewController& sender) = 0;

    WeakRef<SidebarViewControllerDelegate> weakSidebarDelegate()
    {
        return WeakRef<SidebarViewControllerDelegate>(this, m_lifetime.watch());
    }

private:
    LifetimeToken m_lifetime;
};

// The sidebar: the table of items, then the extra controller (the project
// list), in one stack.
class SidebarContentController : public ViewController,
                                 public TableViewDataSource,
                                 public OutlineViewDelegate,
                                 public MenuDelegate,
                                 public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr double cellSpacing = 6;
    static constexpr int iconWidth = 22;

    SidebarContentController();
    ~SidebarContentController() override;

    // Outlets (made by loadView). The stack holds the table and, below it,
    // the extra controller's view. The window's toolbar never overlaps its
    // content here, so the stack needs no alignment to a layout guide.
    ScrollEventForwardingView* scrollEventForwardingView() const { return m_scrollEventForwardingView.data(); }
    QWidget* stackView() const { return m_stackView.data(); }

    SidebarContentControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(SidebarContentControllerDelegate* delegate);

    // Placed below the table; scrolling over the sidebar scrolls it when it
    // is a grouping list.
    std::shared_ptr<ViewController> extraViewController() const { return m_extra; }
    void setExtraViewController(std::shared_ptr<ViewController> controller);

    const std::vector<std::shared_ptr<SidebarItem>>& items() const { return m_items; }
    // Reloads the table and selects row 0 alone (which tells the delegate).
    void setItems(std::vector<std::shared_ptr<SidebarItem>> items);

    // The table of items ("Description" its one column; never focused).
    OutlineView* tableView() const { return m_tableView.data(); }
    // The item under the last right-click, or none.
    std::shared_ptr<SidebarItem> clickedItem() const;

    // Asks the delegate to hide the clicked item (action "hideItem:").
    void hideItem(QObject* sender);

    void loadView() override;
    void viewDidLoad() override;

    // TableViewDataSource
    int numberOfRowsInTableView(OutlineView& view) override;
    OutlineItem itemForRow(OutlineView& view, int row) override;
    // OutlineViewDelegate
    QWidget* viewForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    RowIndexes selectionIndexesForProposedSelection(OutlineView& view, const RowIndexes& proposed) override;
    void selectionDidChange(OutlineView& view) override;
    // MenuDelegate: the context menu is rebuilt each time it opens.
    void menuNeedsUpdate(Menu& menu) override;
    // MenuItemValidation
    bool validateMenuItem(MenuItem& item) override;

    // The cell of an item (a fresh view each time): icon and title in a row.
    static QWidget* makeCell(const SidebarItem& item);

private:
    int rowOfItem(const OutlineItem& item) const;

    QPointer<ScrollEventForwardingView> m_scrollEventForwardingView;
    QPointer<QWidget> m_stackView;
    WeakRef<SidebarContentControllerDelegate> m_delegate;
    std::shared_ptr<ViewController> m_extra;
    std::vector<std::shared_ptr<SidebarItem>> m_items;
    QPointer<OutlineView> m_tableView;
    std::shared_ptr<Menu> m_menu;
};

// The toolbar's filter button: a drag entering it clicks it (which opens
// the filter list, where the drag can be dropped).
class DragTriggeredButton : public Button, public DraggingDestination {
    Q_OBJECT

public:
    explicit DragTriggeredButton(QWidget* parent = nullptr);
    // Drags of these types click the button.
    void registerForDraggedTypes(const QStringList& types);

    // Clicks the button; accepts no drag operation.
    DragOperation draggingEntered(const DraggingInfo& info) override;
    bool performDragOperation(const DraggingInfo& info) override { return false; }
};

class SidebarViewController : public SplitViewController, public SidebarContentControllerDelegate {
    Q_OBJECT

public:
    static constexpr double sidebarMinimumThickness = 120;
    static constexpr double mainMinimumThickness = 400;
    // The system version from which the inspector item is the right sidebar.
    static constexpr int inspectorItemMajorVersion = 26;

    // `content` is the main area's controller (the MainWindowContentViewController).
    // The right items default to two empty scrolling sidebar containers.
    SidebarViewController(std::shared_ptr<SidebarContentController> sidebar,
                          std::shared_ptr<ViewController> content,
                          std::shared_ptr<ViewController> rightSidebarDefault = nullptr,
                          std::shared_ptr<ViewController> rightSidebarInspector = nullptr);
    ~SidebarViewController() override;

    std::shared_ptr<SplitViewItem> sidebarItem;
    std::shared_ptr<SplitViewItem> mainItem;
    std::shared_ptr<SplitViewItem> rightSidebarDefaultItem;
    std::shared_ptr<SplitViewItem> rightSidebarInspectorItem;

    SidebarViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(SidebarViewControllerDelegate* delegate);

    // The right item in use (fixed when the controller is made).
    std::shared_ptr<SplitViewItem> usedRightItem() const;

    // The inspector shown in the right sidebar; none collapses it.
    std::shared_ptr<ViewController> rightSidebarViewController() const;
    void setRightSidebarViewController(std::shared_ptr<ViewController> controller);

    // The sidebar's content controller, when the sidebar item holds one.
    SidebarContentController* sidebarContentController() const;

    // Only the sidebar's divider (index 0) can be dragged.
    bool canDragDividerAtIndex(int index) const override { return index == 0; }
    // Divider positions only: every item keeps its collapse state.
    void restoreSplitViewState(const QByteArray& state) override;

    // SidebarContentControllerDelegate: passed on to the delegate.
    void sidebarItemSelected(const std::shared_ptr<SidebarItem>& item) override;
    void requestedToHideItem(const std::shared_ptr<SidebarItem>& item) override;

private:
    // awakeFromNib's part: the items' sizes, collapse rules and the used
    // right item.
    void configureItems();

    WeakRef<SidebarViewControllerDelegate> m_delegate;
    bool m_usesInspectorItem = false;
};
