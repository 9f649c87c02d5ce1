#include "appkit/SplitViewController.h"

#include "foundation/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>
#include <QSplitterHandle>
#include <QStyle>

#include <algorithm>

// ---- SplitViewItem ----

SplitViewItem::SplitViewItem(std::shared_ptr<ViewController> viewController, SplitViewItemBehavior behavior)
    : m_viewController(std::move(viewController)), m_behavior(behavior)
{
    if (behavior == SplitViewItemBehavior::sidebar || behavior == SplitViewItemBehavior::inspector) m_canCollapse = true;
}

std::shared_ptr<SplitViewItem> SplitViewItem::splitViewItemWithViewController(std::shared_ptr<ViewController> controller)
{
    return std::make_shared<SplitViewItem>(std::move(controller));
}
std::shared_ptr<SplitViewItem> SplitViewItem::sidebarWithViewController(std::shared_ptr<ViewController> controller)
{
    return std::make_shared<SplitViewItem>(std::move(controller), SplitViewItemBehavior::sidebar);
}
std::shared_ptr<SplitViewItem> SplitViewItem::contentListWithViewController(std::shared_ptr<ViewController> controller)
{
    return std::make_shared<SplitViewItem>(std::move(controller), SplitViewItemBehavior::contentList);
}
std::shared_ptr<SplitViewItem> SplitViewItem::inspectorWithViewController(std::shared_ptr<ViewController> controller)
{
    return std::make_shared<SplitViewItem>(std::move(controller), SplitViewItemBehavior::inspector);
}

void SplitViewItem::setMinimumThickness(double thickness)
{
    m_minimumThickness = thickness;
    apply();
}

void SplitViewItem::setMaximumThickness(double thickness)
{
    m_maximumThickness = thickness;
    apply();
}

void SplitViewItem::setCanCollapse(bool can)
{
    m_canCollapse = can;
    apply();
}

void SplitViewItem::setHoldingPriority(float priority)
{
    m_holdingPriority = priority;
    apply();
}

void SplitViewItem::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed) return;
    SplitView* split = m_controller && m_controller->isViewLoaded() ? m_controller->splitView() : nullptr;
    QWidget* pane = m_viewController && m_viewController->isViewLoaded() ? m_viewController->view() : nullptr;
    const int index = split && pane ? split->indexOf(pane) : -1;
    if (collapsed && index >= 0) {
        const int size = split->sizes().value(index);
        if (size > 0) m_sizeBeforeCollapse = size;
    }
    m_collapsed = collapsed;
    apply();
    if (!collapsed && index >= 0) {
        // Give the pane back its former size, taken from the largest other one.
        QList<int> sizes = split->sizes();
        const int wanted = std::max<int>(m_sizeBeforeCollapse, std::max(0.0, m_minimumThickness));
        if (wanted > 0 && sizes.value(index) < wanted) {
            int largest = -1;
            for (int i = 0; i < sizes.size(); ++i)
                if (i != index && (largest < 0 || sizes[i] > sizes[largest])) largest = i;
            if (largest >= 0) {
                const int give = std::min(wanted - sizes[index], std::max(0, sizes[largest] - 1));
                sizes[largest] -= give;
                sizes[index] += give;
                split->setSizes(sizes);
            }
        }
    }
    emit collapsedChanged(collapsed);
    if (m_controller) m_controller->itemCollapsedChanged(this);
}

void SplitViewItem::apply()
{
    if (!m_controller || !m_controller->isViewLoaded() || !m_viewController) return;
    SplitView* split = m_controller->splitView();
    QWidget* pane = m_viewController->view();
    const int index = split->indexOf(pane);
    if (index < 0) return;
    const bool vertical = split->isVertical();
    const int minimum = m_minimumThickness > 0 ? int(m_minimumThickness) : 0;
    const int maximum = m_maximumThickness > 0 ? int(m_maximumThickness) : QWIDGETSIZE_MAX;
    if (vertical) {
        pane->setMinimumWidth(minimum);
        pane->setMaximumWidth(maximum);
    } else {
        pane->setMinimumHeight(minimum);
        pane->setMaximumHeight(maximum);
    }
    split->setCollapsible(index, m_canCollapse);
    // Panes that hold their size stretch least.
    split->setStretchFactor(index, m_holdingPriority >= 260 ? 0 : 1);
    if (pane->isHidden() != m_collapsed) pane->setVisible(!m_collapsed);
}

// ---- SplitView ----

SplitView::SplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    setHandleWidth(1);
}

void SplitView::setOverrideDividerThickness(std::optional<int> thickness)
{
    m_override = thickness;
    setHandleWidth(thickness ? *thickness : 1);
}

void SplitView::setDividerDraggable(int index, bool draggable)
{
    if (QSplitterHandle* h = handle(index + 1)) {
        h->setEnabled(draggable);
        h->setCursor(draggable ? (isVertical() ? Qt::SplitHCursor : Qt::SplitVCursor) : Qt::ArrowCursor);
    }
}

bool SplitView::isDividerDraggable(int index) const
{
    QSplitterHandle* h = handle(index + 1);
    return h && h->isEnabled();
}

// ---- SplitViewController ----

SplitViewController::SplitViewController()
{
    registerAction(QStringLiteral("toggleSidebar:"), [this](QObject* sender) { toggleSidebar(sender); });
}

SplitViewController::~SplitViewController()
{
    for (const auto& item : m_items) item->m_controller = nullptr;
}

SplitView* SplitViewController::splitView() { return static_cast<SplitView*>(view()); }

void SplitViewController::loadView()
{
    auto* split = new SplitView;
    setView(split);
    connect(split, &QSplitter::splitterMoved, this, [this] { paneMoved(); });
    for (int i = 0; i < int(m_items.size()); ++i) {
        const auto& item = m_items[size_t(i)];
        if (item->viewController()) split->insertWidget(i, item->viewController()->view());
        item->apply();
    }
    updateDividers();
    if (!m_autosaveName.isEmpty()) {
        if (auto saved = UserDefaults::standard().dataForKey(autosaveKey(m_autosaveName))) {
            m_restoring = true;
            restoreSplitViewState(*saved);
            m_restoring = false;
        }
    }
}

void SplitViewController::addSplitViewItem(std::shared_ptr<SplitViewItem> item)
{
    insertSplitViewItem(std::move(item), int(m_items.size()));
}

void SplitViewController::insertSplitViewItem(std::shared_ptr<SplitViewItem> item, int index)
{
    if (!item || std::find(m_items.begin(), m_items.end(), item) != m_items.end()) return;
    index = std::clamp(index, 0, int(m_items.size()));
    item->m_controller = this;
    m_items.insert(m_items.begin() + index, item);
    if (item->viewController()) addChildViewController(item->viewController());
    if (isViewLoaded() && item->viewController()) {
        splitView()->insertWidget(index, item->viewController()->view());
        item->apply();
        updateDividers();
    }
}

void SplitViewController::removeSplitViewItem(const std::shared_ptr<SplitViewItem>& item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end()) return;
    m_items.erase(it);
    item->m_controller = nullptr;
    if (auto controller = item->viewController()) {
        if (controller->isViewLoaded()) controller->view()->setParent(nullptr);
        controller->removeFromParentViewController();
    }
    if (isViewLoaded()) updateDividers();
}

std::shared_ptr<SplitViewItem> SplitViewController::splitViewItemForViewController(const ViewController* controller) const
{
    for (const auto& item : m_items)
        if (item->viewController().get() == controller) return item;
    return nullptr;
}

bool SplitViewController::canDragDividerAtIndex(int) const { return true; }

void SplitViewController::updateDividers()
{
    if (!isViewLoaded()) return;
    for (int i = 0; i + 1 < int(m_items.size()); ++i) splitView()->setDividerDraggable(i, canDragDividerAtIndex(i));
}

QString SplitViewController::autosaveKey(const QString& name) { return QStringLiteral("NSSplitView Subview Frames ") + name; }

void SplitViewController::setAutosaveName(const QString& name)
{
    m_autosaveName = name;
    if (name.isEmpty() || !isViewLoaded()) return;
    if (auto saved = UserDefaults::standard().dataForKey(autosaveKey(name))) {
        m_restoring = true;
        restoreSplitViewState(*saved);
        m_restoring = false;
    }
}

QByteArray SplitViewController::splitViewState() const
{
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out << quint32(1);
    auto* self = const_cast<SplitViewController*>(this);
    out << (isViewLoaded() ? self->splitView()->saveState() : QByteArray());
    QList<bool> collapsed;
    for (const auto& item : m_items) collapsed << item->isCollapsed();
    out << collapsed;
    return state;
}

void SplitViewController::restoreSplitViewState(const QByteArray& state)
{
    QDataStream in(state);
    quint32 version = 0;
    QByteArray splitter;
    QList<bool> collapsed;
    in >> version >> splitter >> collapsed;
    if (in.status() != QDataStream::Ok || version != 1) return;
    if (isViewLoaded() && !splitter.isEmpty()) splitView()->restoreState(splitter);
    for (int i = 0; i < int(m_items.size()) && i < collapsed.size(); ++i) m_items[size_t(i)]->setCollapsed(collapsed[i]);
    for (const auto& item : m_items) item->apply();
}

void SplitViewController::saveSplitViewState()
{
    if (m_autosaveName.isEmpty() || m_restoring || !isViewLoaded()) return;
    UserDefaults::standard().setObject(splitViewState(), autosaveKey(m_autosaveName));
}

void SplitViewController::toggleSidebar(QObject*)
{
    for (const auto& item : m_items) {
        if (item->behavior() == SplitViewItemBehavior::sidebar) {
            item->setCollapsed(!item->isCollapsed());
            return;
        }
    }
    if (!m_items.empty()) m_items.front()->setCollapsed(!m_items.front()->isCollapsed());
}

void SplitViewController::itemCollapsedChanged(SplitViewItem*) { saveSplitViewState(); }

void SplitViewController::paneMoved()
{
    // A pane the user dragged to nothing is collapsed.
    const QList<int> sizes = splitView()->sizes();
    for (const auto& item : m_items) {
        if (!item->viewController() || item->isCollapsed()) continue;
        const int index = splitView()->indexOf(item->viewController()->view());
        if (index >= 0 && sizes.value(index) == 0 && item->canCollapse()) item->setCollapsed(true);
    }
    saveSplitViewState();
}
