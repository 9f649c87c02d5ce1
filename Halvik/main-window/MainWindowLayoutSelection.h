#pragma once

// The main window's choice of layout: the fixed list of layouts and the
// visible ones, selecting by index (menu items, URLs), the sidebar's
// selection and hide requests, the sidebar's set-up, the window title and
// right sidebar that follow the current layout, and remembering and
// restoring the most recent layout.
//
// The window controller owns one and reaches its window through `Host`;
// this object answers the sidebar split view as its delegate. The current
// layout itself is the content controller's (set through
// `Host::setCurrentLayout`).
//
// Preferences (MainAppPreferences):
//   "MainWindowController_hiddenLayoutIdentifiers"  array of strings; only grows
//   "MainWindowController_restoresMostRecentLayout"  Bool, absent: true
//   "MainWindowController_mostRecentLayoutIndex"     Int, absent: 0; a position
//                                                    among the visible layouts
//
// Main thread only.

#include "main-window/MainWindowLayout.h"
#include "main-window/SidebarViewController.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;
class ViewController;
class Window;

class MainWindowLayoutSelection : public SidebarViewControllerDelegate {
public:
    static inline const QString hiddenLayoutIdentifiersKey =
        QStringLiteral("MainWindowController_hiddenLayoutIdentifiers");
    static inline const QString restoresMostRecentLayoutKey =
        QStringLiteral("MainWindowController_restoresMostRecentLayout");
    static inline const QString mostRecentLayoutIndexKey = QStringLiteral("MainWindowController_mostRecentLayoutIndex");

    struct Host {
        // The window's content controller when it is the sidebar split view.
        std::function<SidebarViewController*()> sidebarViewController;
        // Whether the content controller exists.
        std::function<bool()> hasContentController;
        // Sets the content controller's current layout (possibly none);
        // called only when it exists.
        std::function<void(std::shared_ptr<MainWindowLayout>)> setCurrentLayout;
        // The content controller's project list, or none.
        std::function<std::shared_ptr<ViewController>()> projectListController;
        // The window controller's screen-duration tracking.
        std::function<void()> updateScreenDurationTracking;
        // The window, or none.
        std::function<Window*()> window;
    };

    // `allLayouts`: Details, Overview, Reports, Teams, in this order (a
    // layout's index is its position).
    MainWindowLayoutSelection(std::vector<std::shared_ptr<MainWindowLayout>> allLayouts, Host host);
    ~MainWindowLayoutSelection() override;

    const std::vector<std::shared_ptr<MainWindowLayout>>& allLayouts() const { return m_allLayouts; }
    // `allLayouts` without the hidden ones, in order.
    std::vector<std::shared_ptr<MainWindowLayout>> visibleLayouts() const;
    // The identifiers in "MainWindowController_hiddenLayoutIdentifiers"
    // (none when absent or not an array of strings).
    static QStringList hiddenLayoutIdentifiers();

    // A visible layout is selected in the sidebar (which makes it current);
    // a hidden one is made current with no sidebar row selected. Out of
    // range: nothing.
    void selectLayout(int index);
    // selectLayout with the sender's tag (action "selectMainWindowTab:").
    void selectMainWindowTab(QObject* sender);
    // The Details layout in grouping mode `mode`.
    void selectDetailLayoutWithModeIndex(int mode);
    // The same with the sender's tag (action "selectDetailLayoutWithMode:").
    void selectDetailLayoutWithMode(QObject* sender);

    // Fills the sidebar: its items, the project list below them, and this
    // object as the split view's delegate.
    void prepareSidebar();

    // The window title and the right sidebar follow the current layout.
    void bindWindowTitleAndRightSidebar(const rx::Observable<std::shared_ptr<MainWindowLayout>>& layoutVariable,
                                        rx::DisposeBag& disposeBag);
    // Selects the most recent layout (when restoring is on and it is a
    // visible layout other than the first).
    void restoreMostRecentLayout();
    // Stores the position of every new current layout among the visible
    // layouts (a hidden current layout stores nothing).
    void rememberMostRecentLayout(const rx::Observable<std::shared_ptr<MainWindowLayout>>& layoutVariable,
                                  rx::DisposeBag& disposeBag);

    // SidebarViewControllerDelegate
    void sidebarItemSelected(const std::shared_ptr<SidebarItem>& item) override;
    // Hides a layout for good and shows the remaining ones.
    void requestedToHideItem(const std::shared_ptr<SidebarItem>& item, SidebarViewController& sender) override;

private:
    SidebarContentController* sidebarContent() const;
    // Selects row `row` of the sidebar table alone; false when there is no
    // sidebar.
    bool selectSidebarRow(int row);

    std::vector<std::shared_ptr<MainWindowLayout>> m_allLayouts;
    Host m_host;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
