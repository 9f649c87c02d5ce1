#include "main-window/MainWindowController.h"

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/Screenshots.h"
#include "appkit/Storyboard.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/SidebarViewController.h"
#include "shell/WelcomeView.h"

#include <QSplitter>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("MainWindowController"));
    return log;
}

constexpr QSize defaultWindowSize(1100, 680);
constexpr int defaultSidebarWidth = 220;

}  // namespace

MainWindowController::MainWindowController()
    : detailLayout(std::make_shared<DetailLayout>())
    , projectGroupingList(std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects))
    , filterGroupingList(std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters))
{
    registerAction("addProject:", [this](QObject* sender) { addProject(sender); });
}

MainWindowController::~MainWindowController() = default;

MainWindowContentViewController* MainWindowController::mainWindowContentViewController() const
{
    Window* w = windowIfLoaded();
    if (!w) return nullptr;
    auto* sidebar = dynamic_cast<SidebarViewController*>(w->contentViewController());
    if (!sidebar || !sidebar->mainItem) return nullptr;
    return dynamic_cast<MainWindowContentViewController*>(sidebar->mainItem->viewController().get());
}

QString MainWindowController::layoutTitle(int index)
{
    switch (index) {
    case details:
        return L("Activities", "Layout: Details: Title for the Details section.");
    case overview:
        return L("Stats", "Layout: Overview: Title for the Overview section.");
    case reports:
        return L("Reports", "Layout: Reports: Title for the Reports section.");
    case teams:
        return L("Teams", "Layout: Teams: Title for the Teams section.");
    }
    return QString();
}

void MainWindowController::selectLayout(int index)
{
    if (index < 0 || index >= numberOfLayouts) return;
    m_selectedLayout = index;
    if (auto* content = mainWindowContentViewController())
        content->showLayout(index, layoutTitle(index), index == details ? detailLayout.get() : nullptr);
}

void MainWindowController::editTaskActivity(std::int64_t taskActivityID)
{
    if (!mainWindowContentViewController()) return;
    // The time-entry editor comes with the toolbar's timer controls.
    logger().info(QStringLiteral("Editing time entry %1 is not available yet").arg(taskActivityID));
}

void MainWindowController::addProject(QObject* sender)
{
    if (auto* content = mainWindowContentViewController())
        if (content->projectListController) content->projectListController->addProject(sender);
}

void MainWindowController::windowDidLoad()
{
    Window* w = window();
    auto* content = mainWindowContentViewController();
    if (!content) return;
    content->projectListController->setModel(projectGroupingList);
    if (auto* sidebar = dynamic_cast<SidebarViewController*>(w->contentViewController())) {
        if (auto list = std::dynamic_pointer_cast<SidebarContentController>(sidebar->sidebarItem->viewController()))
            list->setExtraViewController(content->projectListController);
        sidebar->splitView()->setSizes({defaultSidebarWidth, defaultWindowSize.width() - defaultSidebarWidth});
    }
    selectLayout(m_selectedLayout);
    m_welcome = std::make_unique<WelcomeViewPresenter>(content->view());
}

std::shared_ptr<ToolbarItem> MainWindowController::toolbarItemForIdentifier(Toolbar&, const QString& identifier, bool)
{
    if (identifier != newProjectItemIdentifier) return nullptr;
    auto item = std::make_shared<ToolbarItem>(identifier);
    const QString label = L("New Project", "Main Window: Label of the toolbar item that creates a project.");
    item->setLabel(label);
    item->setToolTip(label);
    item->setImage(SystemSymbols::image(QStringLiteral("folder.badge.plus"), label));
    item->setTarget(this);
    item->setAction("addProject:");
    return item;
}

QStringList MainWindowController::toolbarDefaultItemIdentifiers(Toolbar&)
{
    return {newProjectItemIdentifier, QString(ToolbarFlexibleSpaceItemIdentifier)};
}

void registerMainWindowStoryboard()
{
    Storyboard::registerScene(MainWindowController::storyboardName(), MainWindowController::storyboardIdentifier(),
                              [](Storyboard&) -> std::shared_ptr<Responder> {
                                  auto controller = std::make_shared<MainWindowController>();
                                  auto* window = new Window;
                                  window->setTitle(QStringLiteral("Halvik"));
                                  window->setContentMinSize(QSize(640, 420));
                                  window->resize(defaultWindowSize);
                                  controller->setWindow(window);
                                  auto toolbar = std::make_shared<Toolbar>(QStringLiteral("MainWindowToolbar"));
                                  toolbar->setDelegate(controller.get());
                                  window->setToolbar(toolbar);
                                  auto content = std::make_shared<MainWindowContentViewController>();
                                  controller->setContentViewController(std::make_shared<SidebarViewController>(
                                      std::make_shared<SidebarContentController>(), content));
                                  window->setFrameAutosaveName(QStringLiteral("MainWindow"));
                                  return controller;
                              });
}

void registerMainWindowScreenshots()
{
    screenshots::add(QStringLiteral("main-window-empty"), [](const screenshots::Context&) {
        registerMainWindowStoryboard();
        auto controller = Storyboard::named(MainWindowController::storyboardName())
                              .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier());
        if (!controller) return QImage();
        Window* window = controller->window();
        const QImage image = screenshots::grab(window, defaultWindowSize);
        window->close();
        return image;
    }, true);
}
