#pragma once

// The main window's split view: the sidebar (its content controller with
// the project list below) and the main area (the content controller).
//
// Main thread only.

#include "appkit/SplitViewController.h"
#include "appkit/ViewController.h"

#include <memory>

class MainWindowContentViewController;

// The sidebar's content: the extra controller (the project list) fills it.
class SidebarContentController : public ViewController {
    Q_OBJECT

public:
    SidebarContentController();

    std::shared_ptr<ViewController> extraViewController() const { return m_extra; }
    // Replaces the old controller's view and child by the new one's.
    void setExtraViewController(std::shared_ptr<ViewController> controller);

    void loadView() override;

private:
    std::shared_ptr<ViewController> m_extra;
};

class SidebarViewController : public SplitViewController {
    Q_OBJECT

public:
    static constexpr double sidebarMinimumThickness = 120;
    static constexpr double mainMinimumThickness = 400;

    SidebarViewController(std::shared_ptr<SidebarContentController> sidebar,
                          std::shared_ptr<MainWindowContentViewController> content);

    std::shared_ptr<SplitViewItem> sidebarItem;
    std::shared_ptr<SplitViewItem> mainItem;

    // Only the sidebar's divider may be dragged.
    bool canDragDividerAtIndex(int index) const override { return index == 0; }
};
