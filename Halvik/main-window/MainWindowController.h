#pragma once

// The controller of the application's one main window, made from the
// storyboard "Main", identifier "MainWindowController"
// (registerMainWindowStoryboard()).
//
// The window's content is the sidebar split view (SidebarViewController)
// whose main item holds the MainWindowContentViewController.
//
// Main thread only.

#include "appkit/Toolbar.h"
#include "appkit/WindowController.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class CombinedGroupingListViewModel;
class DetailLayout;
class WelcomeViewPresenter;
struct WelcomeLayout;
class MainWindowContentViewController;

class MainWindowController : public WindowController, public ToolbarDelegate {
    Q_OBJECT

public:
    static QString storyboardName() { return QStringLiteral("Main"); }
    static QString storyboardIdentifier() { return QStringLiteral("MainWindowController"); }
    static inline const QString newProjectItemIdentifier = QStringLiteral("info.kestrova.Halvik2.newProjectItem");

    // The layouts, in the full list's order.
    enum LayoutIndex { details = 0, overview = 1, reports = 2, teams = 3 };
    static constexpr int numberOfLayouts = 4;

    MainWindowController();
    ~MainWindowController() override;

    // The content controller, or none when the window's content is not the
    // sidebar split view or its main item holds no content controller.
    MainWindowContentViewController* mainWindowContentViewController() const;

    // Selects layout `index` of the full list; out of range: nothing.
    void selectLayout(int index);
    // The layout selected last (Details at first).
    int selectedLayoutIndex() const { return m_selectedLayout; }
    static QString layoutTitle(int index);

    std::shared_ptr<DetailLayout> detailLayout;
    // The models of the project and filter lists.
    std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList;
    std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList;

    // The toolbar's date-range picker; none until it exists.
    QPointer<QWidget> dateRangePicker;

    // Opens the time-entry editor for that entry; nothing without the
    // content controller.
    void editTaskActivity(std::int64_t taskActivityID);
    // Starts creating a new project in the project list (action "addProject:").
    void addProject(QObject* sender);

    void windowDidLoad() override;

    // The welcome screen's stream (shell/WelcomeView.h): subscribed when the
    // window loads; the view it emits covers the content area.
    using WelcomeLayout = ::WelcomeLayout;
    WelcomeViewPresenter* welcomeViewPresenter() const { return m_welcome.get(); }

    // ToolbarDelegate
    std::shared_ptr<ToolbarItem> toolbarItemForIdentifier(Toolbar& toolbar, const QString& identifier,
                                                          bool willBeInsertedIntoToolbar) override;
    QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) override;

private:
    int m_selectedLayout = details;
    std::unique_ptr<WelcomeViewPresenter> m_welcome;
};

// Registers the storyboard "Main" (scene "MainWindowController").
void registerMainWindowStoryboard();
// Registers "main-window-empty": the main window with its empty lists.
void registerMainWindowScreenshots();
