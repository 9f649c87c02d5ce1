#include "main-window/SidebarViewController.h"

#include "main-window/MainWindowContentViewController.h"

#include <QVBoxLayout>

SidebarContentController::SidebarContentController() = default;

void SidebarContentController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setView(view);
}

void SidebarContentController::setExtraViewController(std::shared_ptr<ViewController> controller)
{
    if (controller == m_extra) return;
    if (m_extra) {
        if (QWidget* old = m_extra->viewIfLoaded()) {
            old->hide();
            old->setParent(nullptr);
        }
        m_extra->removeFromParentViewController();
    }
    m_extra = std::move(controller);
    if (m_extra) {
        view()->layout()->addWidget(m_extra->view());
        m_extra->view()->show();
        addChildViewController(m_extra);
    }
}

SidebarViewController::SidebarViewController(std::shared_ptr<SidebarContentController> sidebar,
                                             std::shared_ptr<MainWindowContentViewController> content)
    : sidebarItem(SplitViewItem::sidebarWithViewController(std::move(sidebar)))
    , mainItem(SplitViewItem::splitViewItemWithViewController(std::move(content)))
{
    sidebarItem->setMinimumThickness(sidebarMinimumThickness);
    sidebarItem->setCanCollapse(false);
    mainItem->setMinimumThickness(mainMinimumThickness);
    mainItem->setCanCollapse(false);
    addSplitViewItem(sidebarItem);
    addSplitViewItem(mainItem);
}
