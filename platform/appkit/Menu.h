#pragma once

// Menus and menu items (NSMenu, NSMenuItem) as a model, rendered into a
// QMenu on demand.
//
// Opening a menu (its QMenu's aboutToShow, or `willOpen()` for a menu shown
// some other way) sends the delegate `menuNeedsUpdate` and `menuWillOpen`
// and then validates every item (`update()`): with `autoenablesItems` on,
// an item is enabled when its action finds a receiver (its target, or the
// responder chain of NSApplication when it has none) and that receiver, when
// it adopts MenuItemValidation, answers true to `validateMenuItem` — which
// may also change the item's title, state, key equivalent, image and
// visibility — or else, when it adopts UserInterfaceValidations, to
// `validateUserInterfaceItem`. Items with a closure instead of an action are enabled unless
// their target's validation says otherwise; an item without an action is
// enabled only when it opens a submenu. Submenus validate when they open.
//
// Choosing an item (its QAction triggered, or `performActionForItemAtIndex`)
// calls its closure, or sends its action to its target through NSApplication
// with the item as sender.
//
// Main thread only. Menus and items are shared objects; an item belongs to
// at most one menu (adding it to another takes it out of the first).

#include "appkit/Responder.h"

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Menu;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class MenuItem : public QObject, public ValidatedUserInterfaceItem {
    Q_OBJECT

public:
    using Handler = std::function<void(MenuItem& item)>;

    explicit MenuItem(const QString& title = {}, const Selector& action = {}, const QString& keyEquivalent = {});
    ~MenuItem() override;

    static std::shared_ptr<MenuItem> make(const QString& title = {}, const Selector& action = {},
                                          const QString& keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();

    bool isSeparatorItem() const { return m_separator; }

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    Selector action() const override { return m_action; }
    void setAction(const Selector& action);
    // Weak. Null: the responder chain.
    Responder* target() const { return m_target.get(); }
    void setTarget(Responder* target);
    // Whether a target was set (it may be gone by now; such an item is
    // disabled and does nothing).
    bool hasExplicitTarget() const { return m_target.wasSet(); }

    // A closure to run instead of sending an action.
    void setHandler(Handler handler);
    bool hasHandler() const { return static_cast<bool>(m_handler); }

    // The key (a character as typed: "q", "T" which implies Shift, "\r",
    // or a function-key character) and the modifiers (EventModifierFlags;
    // Command by default).
    QString keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const QString& key);
    std::uint64_t keyEquivalentModifierMask() const { return m_modifierMask; }
    void setKeyEquivalentModifierMask(std::uint64_t mask);
    // The shortcut as Qt writes it (empty without a key equivalent).
    QKeySequence keySequence() const;

    ControlStateValue state() const { return m_state; }
    void setState(ControlStateValue state);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Hidden, or inside a submenu whose item is hidden.
    bool isHiddenOrHasHiddenAncestor() const;

    std::int64_t tag() const override { return m_tag; }
    void setTag(std::int64_t tag);
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }

    QIcon image() const { return m_image; }
    void setImage(const QIcon& image);
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int level);

    std::shared_ptr<Menu> submenu() const { return m_submenu; }
    void setSubmenu(std::shared_ptr<Menu> submenu);
    bool hasSubmenu() const { return static_cast<bool>(m_submenu); }

    // The menu holding this item, if any.
    Menu* menu() const { return m_menu.data(); }

    // What choosing the item does; answers whether something ran. A
    // disabled, separator or submenu item does nothing.
    bool performAction();

signals:
    // Anything shown about the item changed.
    void changed();

private:
    friend class Menu;
    void notify() { emit changed(); }

    bool m_separator = false;
    QString m_title;
    Selector m_action;
    WeakRef<Responder> m_target;
    Handler m_handler;
    QString m_keyEquivalent;
    std::uint64_t m_modifierMask = EventModifierFlags::command;
    ControlStateValue m_state = ControlStateValue::off;
    bool m_enabled = true;
    bool m_hidden = false;
    std::int64_t m_tag = 0;
    QVariant m_representedObject;
    QIcon m_image;
    QString m_toolTip;
    int m_indentationLevel = 0;
    std::shared_ptr<Menu> m_submenu;
    QPointer<Menu> m_menu;
};

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuNeedsUpdate(Menu& menu) {}
    virtual void menuWillOpen(Menu& menu) {}
    virtual void menuDidClose(Menu& menu) {}

    std::weak_ptr<const void> menuDelegateLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

class Menu : public QObject {
    Q_OBJECT

public:
    explicit Menu(const QString& title = {});
    ~Menu() override;

    static std::shared_ptr<Menu> make(const QString& title = {});

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    const std::vector<std::shared_ptr<MenuItem>>& items() const { return m_items; }
    int numberOfItems() const { return static_cast<int>(m_items.size()); }
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;
    // -1 when not found.
    int indexOfItem(const MenuItem* item) const;
    int indexOfItemWithTag(std::int64_t tag) const;
    int indexOfItemWithTitle(const QString& title) const;
    std::shared_ptr<MenuItem> itemWithTag(std::int64_t tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(const QString& title) const;

    void addItem(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> addItemWithTitle(const QString& title, const Selector& action = {},
                                               const QString& keyEquivalent = {});
    // `index` is clamped to [0, numberOfItems].
    void insertItem(std::shared_ptr<MenuItem> item, int index);
    void removeItem(const MenuItem* item);
    void removeItemAtIndex(int index);
    void removeAllItems();

    MenuDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(MenuDelegate* delegate);  // weak

    bool autoenablesItems() const { return m_autoenables; }
    void setAutoenablesItems(bool autoenables) { m_autoenables = autoenables; }

    // Validates the items (see the top of this file).
    void update();
    // Whether `item` would be enabled now (the validation of one item).
    bool validateItem(MenuItem& item);

    // Opening and closing as the rendered QMenu reports them.
    void willOpen();
    void didClose();
    bool isOpen() const { return m_open; }

    bool performActionForItemAtIndex(int index);

    // The menu whose item opens this one, if any.
    Menu* supermenu() const { return m_supermenu.data(); }

    // A context menu's widget (a list): items without a target validate and
    // send their actions along the responder chain that starts at it (its
    // controller, then upwards) instead of the key window's focus. Weak;
    // submenus use their supermenu's.
    void setContextWidget(QWidget* widget);
    QWidget* contextWidget() const;
    // The receiver of `item`'s action without a target for this menu.
    Responder* receiverForItem(MenuItem& item) const;

    // The QMenu showing this menu, made on first use and kept current
    // (null without a QApplication).
    QMenu* qmenu();
    // The QAction of an item in the rendered QMenu (null before `qmenu()`).
    QAction* actionForItem(const MenuItem* item) const;
    // Shows the menu at a global position.
    void popUp(const QPoint& globalPosition);
    // A menu bar (the main menu of a window) whose menus are the submenus
    // of this menu's visible items, titled by the items; each validates as
    // it opens. Null without a QApplication.
    std::unique_ptr<QMenuBar> makeMenuBar(QWidget* parent = nullptr);

private:
    friend class MenuItem;
    void attach(const std::shared_ptr<MenuItem>& item);
    void detach(MenuItem* item);
    void rebuild();
    void render(const MenuItem& item, QAction& action) const;
    void itemChanged(MenuItem* item);

    QString m_title;
    std::vector<std::shared_ptr<MenuItem>> m_items;
    WeakRef<MenuDelegate> m_delegate;
    bool m_autoenables = true;
    bool m_open = false;
    QPointer<Menu> m_supermenu;
    QPointer<QWidget> m_contextWidget;
    std::unique_ptr<QMenu> m_qmenu;
    QList<QPointer<QAction>> m_actions;  // parallel to m_items while rendered
};

// The Qt shortcut for a key equivalent and modifier mask: Command is
// Control here, Control is Meta, Option is Alt; an upper-case letter adds
// Shift; "\r", "\t", "\x1b", "\x7f", " " and the platform's function-key
// characters (arrows, F1–F12, Home, End, Page Up/Down, Delete) are named
// keys.
QKeySequence keySequenceForKeyEquivalent(const QString& keyEquivalent, std::uint64_t modifierMask);
