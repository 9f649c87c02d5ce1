#pragma once

// Split views (NSSplitView over QSplitter) and their controller
// (NSSplitViewController, NSSplitViewItem).
//
// Each item shows its controller's view as one pane. Items have a minimum
// (and maximum) thickness, may collapse (by the user, when `canCollapse`,
// or by code), and the controller decides per divider whether it can be
// dragged (`canDragDividerAtIndex`). With an autosave name the divider
// positions and collapse states are kept in the standard user defaults
// under "NSSplitView Subview Frames <name>" and restored when the view
// loads, through `restoreSplitViewState`, which a subclass may override to
// restore less.
//
// Panes are side by side (`isVertical`, the default) or stacked.
//
// Main thread only.

#include "appkit/ViewController.h"

#include <QSplitter>

#include <memory>
#include <optional>
#include <vector>

class SplitViewController;

enum class SplitViewItemBehavior { defaultBehavior = 0, sidebar = 1, contentList = 2, inspector = 3 };

class SplitViewItem : public QObject {
    Q_OBJECT

public:
    explicit SplitViewItem(std::shared_ptr<ViewController> viewController,
                           SplitViewItemBehavior behavior = SplitViewItemBehavior::defaultBehavior);
    static std::shared_ptr<SplitViewItem> splitViewItemWithViewController(std::shared_ptr<ViewController> controller);
    static std::shared_ptr<SplitViewItem> sidebarWithViewController(std::shared_ptr<ViewController> controller);
    static std::shared_ptr<SplitViewItem> contentListWithViewController(std::shared_ptr<ViewController> controller);
    static std::shared_ptr<SplitViewItem> inspectorWithViewController(std::shared_ptr<ViewController> controller);

    std::shared_ptr<ViewController> viewController() const { return m_viewController; }
    SplitViewItemBehavior behavior() const { return m_behavior; }

    // -1: none.
    double minimumThickness() const { return m_minimumThickness; }
    void setMinimumThickness(double thickness);
    double maximumThickness() const { return m_maximumThickness; }
    void setMaximumThickness(double thickness);
    // Whether the user may collapse the pane (by dragging its divider).
    bool canCollapse() const { return m_canCollapse; }
    void setCanCollapse(bool can);
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    float holdingPriority() const { return m_holdingPriority; }
    void setHoldingPriority(float priority);

signals:
    void collapsedChanged(bool collapsed);

private:
    friend class SplitViewController;
    void apply();

    std::shared_ptr<ViewController> m_viewController;
    SplitViewItemBehavior m_behavior;
    double m_minimumThickness = -1;
    double m_maximumThickness = -1;
    bool m_canCollapse = false;
    bool m_collapsed = false;
    float m_holdingPriority = 250;
    int m_sizeBeforeCollapse = 0;
    QPointer<SplitViewController> m_controller;
};

class SplitView : public QSplitter {
    Q_OBJECT

public:
    explicit SplitView(QWidget* parent = nullptr);

    // Side by side panes (vertical dividers).
    bool isVertical() const { return orientation() == Qt::Horizontal; }
    void setVertical(bool vertical) { setOrientation(vertical ? Qt::Horizontal : Qt::Vertical); }

    // The divider's thickness: the override when set, else the style's.
    std::optional<int> overrideDividerThickness() const { return m_override; }
    void setOverrideDividerThickness(std::optional<int> thickness);
    int dividerThickness() const { return handleWidth(); }

    // Whether the divider after pane `index` can be dragged.
    void setDividerDraggable(int index, bool draggable);
    bool isDividerDraggable(int index) const;

    // Pane sizes along the split axis.
    QList<int> paneSizes() const { return sizes(); }

private:
    std::optional<int> m_override;
};

class SplitViewController : public ViewController {
    Q_OBJECT

public:
    SplitViewController();
    ~SplitViewController() override;

    SplitView* splitView();
    const std::vector<std::shared_ptr<SplitViewItem>>& splitViewItems() const { return m_items; }
    void addSplitViewItem(std::shared_ptr<SplitViewItem> item);
    void insertSplitViewItem(std::shared_ptr<SplitViewItem> item, int index);
    void removeSplitViewItem(const std::shared_ptr<SplitViewItem>& item);
    std::shared_ptr<SplitViewItem> splitViewItemForViewController(const ViewController* controller) const;

    // Whether the divider after item `index` may be dragged (yes unless
    // overridden); asked again whenever the items change.
    virtual bool canDragDividerAtIndex(int index) const;
    // Applies `canDragDividerAtIndex` to every divider again.
    void updateDividers();

    QString autosaveName() const { return m_autosaveName; }
    // Setting a name restores the state saved under it (once the view exists).
    void setAutosaveName(const QString& name);
    // The user-defaults key for an autosave name.
    static QString autosaveKey(const QString& name);
    // The state as saved: divider positions and collapse states.
    QByteArray splitViewState() const;
    // Restores a saved state (divider positions and collapse states). An
    // override may restore less.
    virtual void restoreSplitViewState(const QByteArray& state);
    // Saves now (done on every divider move and collapse change).
    void saveSplitViewState();

    // Collapses or expands the first sidebar item.
    void toggleSidebar(QObject* sender = nullptr);

    void loadView() override;

private:
    friend class SplitViewItem;
    void itemCollapsedChanged(SplitViewItem* item);
    void paneMoved();

    std::vector<std::shared_ptr<SplitViewItem>> m_items;
    QString m_autosaveName;
    bool m_restoring = false;
};
