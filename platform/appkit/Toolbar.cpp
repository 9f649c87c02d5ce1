#include "appkit/Toolbar.h"

#include "appkit/Application.h"
#include "appkit/Window.h"

#include <QHBoxLayout>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {

// Where an item's action starts along the responder chain: the focus of
// the toolbar's window (or the window itself).
QWidget* chainStart(const Toolbar* toolbar)
{
    Window* window = toolbar ? toolbar->window() : nullptr;
    if (!window) return nullptr;
    if (QWidget* focus = window->firstResponder()) return focus;
    return window;
}

bool isSpaceIdentifier(const QString& identifier)
{
    return identifier == ToolbarFlexibleSpaceItemIdentifier || identifier == ToolbarSpaceItemIdentifier ||
           identifier == ToolbarSidebarTrackingSeparatorItemIdentifier;
}

// Holds an item's view inside the rendered toolbar. Going away (the toolbar
// is deleted with its window) it hands the view back instead of deleting it.
class ItemViewHolder final : public QWidget {
public:
    explicit ItemViewHolder(QWidget* view)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        m_view = view;
        view->show();
    }
    ~ItemViewHolder() override { release(); }
    void release()
    {
        if (QWidget* view = m_view.data()) {
            view->hide();
            view->setParent(nullptr);
        }
        m_view = nullptr;
    }

private:
    QPointer<QWidget> m_view;
};

// Hands every item view inside `bar` back (no Q_OBJECT on the holder: found
// by its type).
void releaseItemViews(QToolBar* bar)
{
    for (QWidget* child : bar->findChildren<QWidget*>()) {
        if (auto* holder = dynamic_cast<ItemViewHolder*>(child)) holder->release();
    }
}

}  // namespace

// ---- ToolbarItem

ToolbarItem::ToolbarItem(const QString& itemIdentifier) : m_identifier(itemIdentifier) {}

ToolbarItem::~ToolbarItem()
{
    // The view belongs to the item once it is not shown in a toolbar.
    if (QWidget* view = m_view.data(); view && !view->parentWidget()) delete view;
}

void ToolbarItem::setLabel(const QString& label)
{
    if (label == m_label) return;
    m_label = label;
    emit changed();
}

void ToolbarItem::setToolTip(const QString& toolTip)
{
    if (toolTip == m_toolTip) return;
    m_toolTip = toolTip;
    emit changed();
}

void ToolbarItem::setImage(const QIcon& image)
{
    m_image = image;
    emit changed();
}

void ToolbarItem::setView(QWidget* view)
{
    if (view == m_view.data()) return;
    if (QWidget* old = m_view.data(); old && !old->parentWidget()) delete old;
    m_view = view;
    if (m_toolbar) m_toolbar->render();
}

void ToolbarItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    emit changed();
}

void ToolbarItem::setHidden(bool hidden)
{
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    if (m_toolbar) m_toolbar->render();
}

bool ToolbarItem::sendAction()
{
    emit triggered();
    const Selector selector = action();
    if (selector.isNull()) return false;
    if (m_targetAction.hasExplicitTarget()) return m_targetAction.sendAction(this);
    if (QWidget* start = chainStart(m_toolbar.data())) return NSApp().sendActionFromWidget(selector, start, this);
    return NSApp().sendAction(selector, nullptr, this);
}

void ToolbarItem::validate()
{
    if (!m_autovalidates || m_view || action().isNull()) return;
    Responder* receiver = nullptr;
    if (m_targetAction.hasExplicitTarget()) receiver = m_targetAction.receiver(this);
    else if (QWidget* start = chainStart(m_toolbar.data())) receiver = NSApp().targetForActionFromWidget(action(), start, this);
    else receiver = NSApp().targetForAction(action(), nullptr, this);
    bool enabled = receiver != nullptr;
    if (receiver) {
        if (auto* validation = dynamic_cast<ToolbarItemValidation*>(receiver)) enabled = validation->validateToolbarItem(*this);
        else if (auto* general = dynamic_cast<UserInterfaceValidations*>(receiver))
            enabled = general->validateUserInterfaceItem(*this);
    }
    setEnabled(enabled);
}

// ---- Toolbar

Toolbar::Toolbar(const QString& identifier) : m_identifier(identifier) {}

Toolbar::~Toolbar()
{
    for (auto& item : m_items) item->m_toolbar = nullptr;
    if (m_qtoolbar) {
        // Views go back to their items.
        releaseItemViews(m_qtoolbar.data());
    }
}

void Toolbar::setDelegate(ToolbarDelegate* delegate)
{
    m_delegate = delegate ? WeakRef<ToolbarDelegate>(delegate, delegate->toolbarDelegateLifetime()) : WeakRef<ToolbarDelegate>();
    reloadItems();
}

void Toolbar::reloadItems()
{
    for (auto& item : m_items) item->m_toolbar = nullptr;
    m_items.clear();
    if (auto* delegate = m_delegate.get()) {
        for (const QString& identifier : delegate->toolbarDefaultItemIdentifiers(*this)) {
            std::shared_ptr<ToolbarItem> item;
            if (isSpaceIdentifier(identifier)) item = std::make_shared<ToolbarItem>(identifier);
            else item = delegate->toolbarItemForIdentifier(*this, identifier, true);
            if (!item) continue;
            attach(item);
            m_items.push_back(std::move(item));
        }
    }
    render();
    emit itemsChanged();
}

void Toolbar::attach(const std::shared_ptr<ToolbarItem>& item)
{
    item->m_toolbar = this;
    QObject::disconnect(item.get(), &ToolbarItem::changed, this, nullptr);
    ToolbarItem* raw = item.get();
    connect(raw, &ToolbarItem::changed, this, [this, raw] { itemChanged(raw); });
}

std::vector<std::shared_ptr<ToolbarItem>> Toolbar::visibleItems() const
{
    std::vector<std::shared_ptr<ToolbarItem>> result;
    for (const auto& item : m_items) {
        if (!item->isHidden()) result.push_back(item);
    }
    return result;
}

std::shared_ptr<ToolbarItem> Toolbar::itemWithIdentifier(const QString& identifier) const
{
    for (const auto& item : m_items) {
        if (item->itemIdentifier() == identifier) return item;
    }
    return nullptr;
}

void Toolbar::insertItemWithItemIdentifier(const QString& identifier, int index)
{
    std::shared_ptr<ToolbarItem> item;
    if (isSpaceIdentifier(identifier)) item = std::make_shared<ToolbarItem>(identifier);
    else if (auto* delegate = m_delegate.get()) item = delegate->toolbarItemForIdentifier(*this, identifier, true);
    if (item) insertItem(std::move(item), index);
}

void Toolbar::insertItem(std::shared_ptr<ToolbarItem> item, int index)
{
    if (!item) return;
    if (Toolbar* other = item->toolbar(); other && other != this) {
        auto& list = other->m_items;
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
        other->render();
    }
    m_items.erase(std::remove(m_items.begin(), m_items.end(), item), m_items.end());
    index = std::clamp(index, 0, static_cast<int>(m_items.size()));
    attach(item);
    m_items.insert(m_items.begin() + index, std::move(item));
    render();
    emit itemsChanged();
}

void Toolbar::removeItemAtIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size())) return;
    const auto item = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    item->m_toolbar = nullptr;
    QObject::disconnect(item.get(), nullptr, this, nullptr);
    render();
    emit itemsChanged();
}

QStringList Toolbar::selectableIdentifiers() const
{
    if (auto* delegate = m_delegate.get()) return delegate->toolbarSelectableItemIdentifiers(*const_cast<Toolbar*>(this));
    return {};
}

void Toolbar::setSelectedItemIdentifier(const QString& identifier)
{
    if (identifier == m_selectedIdentifier) return;
    m_selectedIdentifier = identifier;
    for (size_t i = 0; i < m_items.size() && i < m_rendered.size(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(m_rendered[i].data()); button && button->isCheckable())
            button->setChecked(m_items[i]->itemIdentifier() == identifier);
    }
    emit selectionChanged(identifier);
}

void Toolbar::setDisplayMode(ToolbarDisplayMode mode)
{
    if (mode == m_displayMode) return;
    m_displayMode = mode;
    render();
}

void Toolbar::setVisible(bool visible)
{
    m_visible = visible;
    if (m_qtoolbar) m_qtoolbar->setVisible(visible);
}

void Toolbar::setCentersItems(bool centers)
{
    if (centers == m_centersItems) return;
    m_centersItems = centers;
    render();
}

void Toolbar::validateVisibleItems()
{
    // A copy: validation may change the items.
    const auto items = visibleItems();
    for (const auto& item : items) item->validate();
}

QToolBar* Toolbar::makeQToolBar(QWidget* parent)
{
    if (m_qtoolbar) {
        releaseItemViews(m_qtoolbar.data());
        delete m_qtoolbar.data();
    }
    auto* bar = new QToolBar(parent);
    bar->setObjectName(m_identifier.isEmpty() ? QStringLiteral("toolbar") : m_identifier);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_qtoolbar = bar;
    render();
    return bar;
}

QWidget* Toolbar::widgetForItem(const ToolbarItem* item) const
{
    for (size_t i = 0; i < m_items.size() && i < m_rendered.size(); ++i) {
        if (m_items[i].get() == item) return m_rendered[i].data();
    }
    return nullptr;
}

void Toolbar::render()
{
    QToolBar* bar = m_qtoolbar.data();
    m_rendered.clear();
    if (!bar) return;
    releaseItemViews(bar);
    for (QAction* action : bar->actions()) {
        bar->removeAction(action);
        action->deleteLater();
    }
    Qt::ToolButtonStyle style = Qt::ToolButtonTextUnderIcon;
    if (m_displayMode == ToolbarDisplayMode::iconOnly) style = Qt::ToolButtonIconOnly;
    else if (m_displayMode == ToolbarDisplayMode::labelOnly) style = Qt::ToolButtonTextOnly;
    const QStringList selectable = selectableIdentifiers();

    auto addSpacer = [bar] {
        auto* spacer = new QWidget;
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(spacer);
    };
    if (m_centersItems) addSpacer();
    for (const auto& item : m_items) {
        if (item->isHidden()) {
            m_rendered.emplace_back();
            continue;
        }
        const QString& identifier = item->itemIdentifier();
        if (identifier == ToolbarFlexibleSpaceItemIdentifier || identifier == ToolbarSidebarTrackingSeparatorItemIdentifier) {
            auto* spacer = new QWidget;
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(spacer);
            m_rendered.emplace_back(spacer);
            continue;
        }
        if (identifier == ToolbarSpaceItemIdentifier) {
            auto* spacer = new QWidget;
            spacer->setFixedWidth(16);
            bar->addWidget(spacer);
            m_rendered.emplace_back(spacer);
            continue;
        }
        if (QWidget* view = item->view()) {
            auto* holder = new ItemViewHolder(view);
            holder->setToolTip(item->toolTip());
            holder->setEnabled(item->isEnabled());
            bar->addWidget(holder);
            m_rendered.emplace_back(view);
            continue;
        }
        auto* button = new QToolButton;
        button->setObjectName(identifier);
        button->setToolButtonStyle(item->image().isNull() ? Qt::ToolButtonTextOnly : style);
        button->setIcon(item->image());
        button->setText(item->label());
        button->setToolTip(item->toolTip().isEmpty() ? item->label() : item->toolTip());
        button->setEnabled(item->isEnabled());
        button->setAutoRaise(!item->isBordered());
        button->setFocusPolicy(Qt::NoFocus);
        if (selectable.contains(identifier)) {
            button->setCheckable(true);
            button->setChecked(identifier == m_selectedIdentifier);
        }
        std::weak_ptr<ToolbarItem> weak = item;
        connect(button, &QToolButton::clicked, this, [this, weak, button] {
            const auto chosen = weak.lock();
            if (!chosen) return;
            if (button->isCheckable()) {
                setSelectedItemIdentifier(chosen->itemIdentifier());
                button->setChecked(true);
            }
            chosen->sendAction();
        });
        bar->addWidget(button);
        m_rendered.emplace_back(button);
    }
    if (m_centersItems) addSpacer();
}

void Toolbar::itemChanged(ToolbarItem* item)
{
    QWidget* widget = widgetForItem(item);
    if (!widget) return;
    if (auto* button = qobject_cast<QToolButton*>(widget)) {
        button->setIcon(item->image());
        button->setText(item->label());
        button->setToolTip(item->toolTip().isEmpty() ? item->label() : item->toolTip());
        button->setEnabled(item->isEnabled());
    } else if (QWidget* holder = widget->parentWidget()) {
        holder->setToolTip(item->toolTip());
        holder->setEnabled(item->isEnabled());
    }
}
