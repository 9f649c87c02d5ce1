#include "appkit/Menu.h"

#include "appkit/Application.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <utility>

namespace {

QIcon mixedStateIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QApplication::palette().color(QPalette::Text), 2));
    painter.drawLine(4, 8, 12, 8);
    return QIcon(pixmap);
}

QString escapedMnemonics(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// ---- key equivalents

QKeySequence keySequenceForKeyEquivalent(const QString& keyEquivalent, std::uint64_t modifierMask)
{
    if (keyEquivalent.isEmpty()) return {};
    const char16_t c = keyEquivalent.at(0).unicode();
    Qt::KeyboardModifiers modifiers;
    int key = 0;
    switch (c) {
    case u'\r':
    case u'\n': key = Qt::Key_Return; break;
    case 0x03: key = Qt::Key_Enter; break;
    case u'\t': key = Qt::Key_Tab; break;
    case 0x1b: key = Qt::Key_Escape; break;
    case 0x7f:
    case 0x08: key = Qt::Key_Backspace; break;
    case u' ': key = Qt::Key_Space; break;
    case 0xF700: key = Qt::Key_Up; break;
    case 0xF701: key = Qt::Key_Down; break;
    case 0xF702: key = Qt::Key_Left; break;
    case 0xF703: key = Qt::Key_Right; break;
    case 0xF727: key = Qt::Key_Insert; break;
    case 0xF728: key = Qt::Key_Delete; break;
    case 0xF729: key = Qt::Key_Home; break;
    case 0xF72B: key = Qt::Key_End; break;
    case 0xF72C: key = Qt::Key_PageUp; break;
    case 0xF72D: key = Qt::Key_PageDown; break;
    default:
        if (c >= 0xF704 && c <= 0xF726) {
            key = Qt::Key_F1 + (c - 0xF704);
        } else {
            const QChar ch(c);
            if (ch.isLetter() && ch.isUpper()) modifiers |= Qt::ShiftModifier;
            key = ch.toUpper().unicode();
        }
    }
    if (modifierMask & EventModifierFlags::shift) modifiers |= Qt::ShiftModifier;
    if (modifierMask & EventModifierFlags::command) modifiers |= Qt::ControlModifier;
    if (modifierMask & EventModifierFlags::control) modifiers |= Qt::MetaModifier;
    if (modifierMask & EventModifierFlags::option) modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

// ---- MenuItem

MenuItem::MenuItem(const QString& title, const Selector& action, const QString& keyEquivalent)
    : m_title(title), m_action(action), m_keyEquivalent(keyEquivalent)
{
}

MenuItem::~MenuItem() = default;

std::shared_ptr<MenuItem> MenuItem::make(const QString& title, const Selector& action, const QString& keyEquivalent)
{
    return std::make_shared<MenuItem>(title, action, keyEquivalent);
}

std::shared_ptr<MenuItem> MenuItem::separatorItem()
{
    auto item = std::make_shared<MenuItem>();
    item->m_separator = true;
    item->m_enabled = false;
    return item;
}

void MenuItem::setTitle(const QString& title)
{
    if (m_title == title) return;
    m_title = title;
    notify();
}

void MenuItem::setAction(const Selector& action)
{
    m_action = action;
}

void MenuItem::setTarget(Responder* target)
{
    m_target = target ? target->weakReference() : WeakRef<Responder>();
}

void MenuItem::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void MenuItem::setKeyEquivalent(const QString& key)
{
    if (m_keyEquivalent == key) return;
    m_keyEquivalent = key;
    notify();
}

void MenuItem::setKeyEquivalentModifierMask(std::uint64_t mask)
{
    mask &= EventModifierFlags::deviceIndependentFlagsMask;
    if (m_modifierMask == mask) return;
    m_modifierMask = mask;
    notify();
}

QKeySequence MenuItem::keySequence() const
{
    return keySequenceForKeyEquivalent(m_keyEquivalent, m_modifierMask);
}

void MenuItem::setState(ControlStateValue state)
{
    if (m_state == state) return;
    m_state = state;
    notify();
}

void MenuItem::setEnabled(bool enabled)
{
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    notify();
}

void MenuItem::setHidden(bool hidden)
{
    if (m_hidden == hidden) return;
    m_hidden = hidden;
    notify();
}

bool MenuItem::isHiddenOrHasHiddenAncestor() const
{
    if (m_hidden) return true;
    const Menu* menu = m_menu.data();
    for (int depth = 0; menu && depth < 64; ++depth) {
        const Menu* super = menu->supermenu();
        if (!super) return false;
        for (const auto& item : super->items()) {
            if (item->submenu().get() == menu) {
                if (item->isHidden()) return true;
                break;
            }
        }
        menu = super;
    }
    return false;
}

void MenuItem::setTag(std::int64_t tag)
{
    m_tag = tag;
}

void MenuItem::setImage(const QIcon& image)
{
    m_image = image;
    notify();
}

void MenuItem::setToolTip(const QString& toolTip)
{
    if (m_toolTip == toolTip) return;
    m_toolTip = toolTip;
    notify();
}

void MenuItem::setIndentationLevel(int level)
{
    level = std::clamp(level, 0, 15);
    if (m_indentationLevel == level) return;
    m_indentationLevel = level;
    notify();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu)
{
    if (m_submenu == submenu) return;
    if (m_submenu) m_submenu->m_supermenu = nullptr;
    m_submenu = std::move(submenu);
    if (m_submenu) m_submenu->m_supermenu = m_menu;
    notify();
}

bool MenuItem::performAction()
{
    if (m_separator) return false;
    if (m_menu && m_menu->autoenablesItems()) setEnabled(m_menu->validateItem(*this));
    if (!m_enabled) return false;
    if (m_handler) {
        const Handler handler = m_handler;
        handler(*this);
        return true;
    }
    if (m_action.isNull()) return false;
    if (m_target.wasSet()) {
        Responder* target = m_target.get();
        if (!target) return false;  // its target is gone: never fall back to someone else
        return NSApplication::shared().sendAction(m_action, target, this);
    }
    if (m_menu) {
        if (QWidget* widget = m_menu->contextWidget()) return NSApplication::shared().sendActionFromWidget(m_action, widget, this);
    }
    return NSApplication::shared().sendAction(m_action, nullptr, this);
}

// ---- Menu

Menu::Menu(const QString& title) : m_title(title) {}

Menu::~Menu()
{
    for (const auto& item : m_items) {
        QObject::disconnect(item.get(), nullptr, this, nullptr);
        item->m_menu = nullptr;
        if (item->m_submenu) item->m_submenu->m_supermenu = nullptr;
    }
    m_actions.clear();
    m_qmenu.reset();
}

std::shared_ptr<Menu> Menu::make(const QString& title)
{
    return std::make_shared<Menu>(title);
}

void Menu::setTitle(const QString& title)
{
    m_title = title;
    if (m_qmenu) m_qmenu->setTitle(escapedMnemonics(title));
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const
{
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return m_items[static_cast<size_t>(index)];
}

int Menu::indexOfItem(const MenuItem* item) const
{
    for (int i = 0; i < numberOfItems(); ++i)
        if (m_items[static_cast<size_t>(i)].get() == item) return i;
    return -1;
}

int Menu::indexOfItemWithTag(std::int64_t tag) const
{
    for (int i = 0; i < numberOfItems(); ++i)
        if (m_items[static_cast<size_t>(i)]->tag() == tag) return i;
    return -1;
}

int Menu::indexOfItemWithTitle(const QString& title) const
{
    for (int i = 0; i < numberOfItems(); ++i)
        if (m_items[static_cast<size_t>(i)]->title() == title) return i;
    return -1;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(std::int64_t tag) const
{
    return itemAtIndex(indexOfItemWithTag(tag));
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const QString& title) const
{
    return itemAtIndex(indexOfItemWithTitle(title));
}

void Menu::addItem(std::shared_ptr<MenuItem> item)
{
    insertItem(std::move(item), numberOfItems());
}

std::shared_ptr<MenuItem> Menu::addItemWithTitle(const QString& title, const Selector& action, const QString& keyEquivalent)
{
    auto item = MenuItem::make(title, action, keyEquivalent);
    addItem(item);
    return item;
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index)
{
    if (!item) return;
    if (Menu* previous = item->m_menu.data()) previous->removeItem(item.get());
    index = std::clamp(index, 0, numberOfItems());
    m_items.insert(m_items.begin() + index, item);
    attach(item);
    rebuild();
}

void Menu::removeItem(const MenuItem* item)
{
    removeItemAtIndex(indexOfItem(item));
}

void Menu::removeItemAtIndex(int index)
{
    if (index < 0 || index >= numberOfItems()) return;
    // Keep the item alive until it is fully detached.
    const std::shared_ptr<MenuItem> item = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    detach(item.get());
    rebuild();
}

void Menu::removeAllItems()
{
    const auto items = std::exchange(m_items, {});
    for (const auto& item : items) detach(item.get());
    rebuild();
}

void Menu::attach(const std::shared_ptr<MenuItem>& item)
{
    item->m_menu = this;
    if (item->m_submenu) item->m_submenu->m_supermenu = this;
    MenuItem* raw = item.get();
    QObject::connect(raw, &MenuItem::changed, this, [this, raw] { itemChanged(raw); });
}

void Menu::detach(MenuItem* item)
{
    QObject::disconnect(item, nullptr, this, nullptr);
    if (item->m_menu == this) item->m_menu = nullptr;
    if (item->m_submenu && item->m_submenu->m_supermenu == this) item->m_submenu->m_supermenu = nullptr;
}

void Menu::setDelegate(MenuDelegate* delegate)
{
    m_delegate = delegate ? WeakRef<MenuDelegate>(delegate, delegate->menuDelegateLifetime()) : WeakRef<MenuDelegate>();
}

bool Menu::validateItem(MenuItem& item)
{
    if (item.isSeparatorItem() || !m_autoenables) return item.isEnabled();
    Responder* target = item.target();
    if (item.hasHandler()) {
        if (auto* validation = dynamic_cast<MenuItemValidation*>(target)) return validation->validateMenuItem(item);
        return true;
    }
    if (item.action().isNull()) return item.hasSubmenu();
    if (item.hasExplicitTarget() && !target) return false;
    Responder* receiver = target ? NSApplication::shared().targetForAction(item.action(), target, &item)
                                 : receiverForItem(item);
    if (!receiver) return false;
    if (auto* validation = dynamic_cast<MenuItemValidation*>(receiver)) return validation->validateMenuItem(item);
    if (auto* general = dynamic_cast<UserInterfaceValidations*>(receiver)) return general->validateUserInterfaceItem(item);
    return true;
}

void Menu::setContextWidget(QWidget* widget)
{
    m_contextWidget = widget;
}

QWidget* Menu::contextWidget() const
{
    int steps = 0;
    for (const Menu* m = this; m && steps < 64; m = m->m_supermenu.data(), ++steps) {
        if (m->m_contextWidget) return m->m_contextWidget.data();
    }
    return nullptr;
}

Responder* Menu::receiverForItem(MenuItem& item) const
{
    if (QWidget* widget = contextWidget()) return NSApplication::shared().targetForActionFromWidget(item.action(), widget, &item);
    return NSApplication::shared().targetForAction(item.action(), nullptr, &item);
}

void Menu::update()
{
    if (!m_autoenables) return;
    // A copy: validation may add or remove items.
    const auto items = m_items;
    for (const auto& item : items) {
        if (item->isSeparatorItem()) continue;
        item->setEnabled(validateItem(*item));
    }
}

void Menu::willOpen()
{
    m_open = true;
    if (auto* delegate = m_delegate.get()) delegate->menuNeedsUpdate(*this);
    if (auto* delegate = m_delegate.get()) delegate->menuWillOpen(*this);
    update();
}

void Menu::didClose()
{
    if (!m_open) return;
    m_open = false;
    if (auto* delegate = m_delegate.get()) delegate->menuDidClose(*this);
}

bool Menu::performActionForItemAtIndex(int index)
{
    const std::shared_ptr<MenuItem> item = itemAtIndex(index);
    return item && item->performAction();
}

QMenu* Menu::qmenu()
{
    if (m_qmenu) return m_qmenu.get();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    m_qmenu = std::make_unique<QMenu>();
    m_qmenu->setTitle(escapedMnemonics(m_title));
    m_qmenu->setToolTipsVisible(true);
    QObject::connect(m_qmenu.get(), &QMenu::aboutToShow, this, [this] { willOpen(); });
    QObject::connect(m_qmenu.get(), &QMenu::aboutToHide, this, [this] { didClose(); });
    rebuild();
    return m_qmenu.get();
}

QAction* Menu::actionForItem(const MenuItem* item) const
{
    const int index = indexOfItem(item);
    if (index < 0 || index >= m_actions.size()) return nullptr;
    return m_actions[index].data();
}

void Menu::popUp(const QPoint& globalPosition)
{
    if (QMenu* menu = qmenu()) menu->popup(globalPosition);
}

std::unique_ptr<QMenuBar> Menu::makeMenuBar(QWidget* parent)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    auto bar = std::make_unique<QMenuBar>(parent);
    for (const auto& item : m_items) {
        const auto& submenu = item->submenu();
        if (!submenu || item->isHidden()) continue;
        QMenu* menu = submenu->qmenu();
        menu->setTitle(escapedMnemonics(item->title().isEmpty() ? submenu->title() : item->title()));
        bar->addMenu(menu);
    }
    return bar;
}

void Menu::rebuild()
{
    if (!m_qmenu) return;
    // Not QMenu::clear(): the action being triggered may be among these, so
    // they go once control is back in the event loop.
    for (QAction* old : m_qmenu->actions()) {
        m_qmenu->removeAction(old);
        if (old->parent() == m_qmenu.get()) {
            old->setMenu(static_cast<QMenu*>(nullptr));
            old->deleteLater();
        }
    }
    m_actions.clear();
    for (const auto& item : m_items) {
        auto* action = new QAction(m_qmenu.get());
        render(*item, *action);
        m_qmenu->addAction(action);
        std::weak_ptr<MenuItem> weak = item;
        QPointer<Menu> self(this);
        QObject::connect(action, &QAction::triggered, this, [self, weak] {
            const std::shared_ptr<MenuItem> chosen = weak.lock();
            if (!chosen) return;
            chosen->performAction();
            // Qt toggles checkable actions by itself; the model decides.
            if (self) self->itemChanged(chosen.get());
        });
        m_actions.append(action);
    }
}

void Menu::render(const MenuItem& item, QAction& action) const
{
    action.setVisible(!item.isHidden());
    if (item.isSeparatorItem()) {
        action.setSeparator(true);
        return;
    }
    QString text = escapedMnemonics(item.title());
    if (item.indentationLevel() > 0) text.prepend(QString(item.indentationLevel() * 4, QLatin1Char(' ')));
    action.setText(text);
    action.setToolTip(item.toolTip());
    action.setEnabled(item.isEnabled());
    const bool checkable = item.state() != ControlStateValue::off;
    action.setCheckable(checkable);
    action.setChecked(item.state() == ControlStateValue::on);
    if (item.state() == ControlStateValue::mixed && item.image().isNull()) action.setIcon(mixedStateIcon());
    else action.setIcon(item.image());
    action.setShortcut(item.keySequence());
    action.setShortcutVisibleInContextMenu(true);
    action.setData(QVariant::fromValue<qlonglong>(item.tag()));
    if (const auto& submenu = item.submenu()) action.setMenu(submenu->qmenu());
    else if (action.menu()) action.setMenu(static_cast<QMenu*>(nullptr));
}

void Menu::itemChanged(MenuItem* item)
{
    if (!m_qmenu) return;
    const int index = indexOfItem(item);
    if (index < 0 || index >= m_actions.size() || !m_actions[index]) return;
    render(*item, *m_actions[index]);
}
