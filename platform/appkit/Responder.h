#pragma once

// Responders and the action messages they handle (NSResponder, target and
// action). A control sends its action to its target, or, without one, to
// the first responder in the chain that handles it (see
// NSApplication::sendAction).
//
// A responder handles the actions it registered (`registerAction`), or
// overrides `respondsToSelector` / `performAction` to decide by itself.

#include "appkit/AppKitTypes.h"

#include <QHash>
#include <QObject>

#include <cstdint>
#include <functional>

class MenuItem;

class Responder {
public:
    // The sender is the control that sent the action (a MenuItem, a button…)
    // or null.
    using ActionHandler = std::function<void(QObject* sender)>;

    Responder() = default;
    // Registered handlers capture their responder: never copied.
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    virtual ~Responder() = default;

    // Whether this responder itself handles `action`.
    virtual bool respondsToSelector(const Selector& action) const;
    // Performs `action` when this responder handles it; answers whether it
    // did.
    virtual bool performAction(const Selector& action, QObject* sender);

    // Performs `action` on this responder or the first one up its chain that
    // handles it; answers whether one did.
    bool tryToPerform(const Selector& action, QObject* sender);

    // The next responder up the chain (a weak reference).
    Responder* nextResponder() const { return m_next.get(); }
    void setNextResponder(Responder* next);

    WeakRef<Responder> weakReference() { return WeakRef<Responder>(this, m_lifetime.watch()); }
    std::weak_ptr<const void> lifetime() const { return m_lifetime.watch(); }

protected:
    void registerAction(const Selector& action, ActionHandler handler);
    void unregisterAction(const Selector& action);

private:
    LifetimeToken m_lifetime;
    QHash<Selector, ActionHandler> m_actions;
    WeakRef<Responder> m_next;
};

// A menu item, toolbar item or control whose enabled state its receiver
// decides.
class ValidatedUserInterfaceItem {
public:
    virtual ~ValidatedUserInterfaceItem() = default;
    virtual Selector action() const = 0;
    virtual std::int64_t tag() const = 0;
};

// Adopted by receivers that decide for any kind of item; asked when the
// receiver does not adopt the item's own validation (MenuItemValidation,
// ToolbarItemValidation).
class UserInterfaceValidations {
public:
    virtual ~UserInterfaceValidations() = default;
    virtual bool validateUserInterfaceItem(const ValidatedUserInterfaceItem& item) = 0;
};

// Adopted by targets that decide whether their menu items are enabled (and
// adjust their titles, states and visibility) each time the menu opens.
class MenuItemValidation {
public:
    virtual ~MenuItemValidation() = default;
    // Answers whether `item` is enabled.
    virtual bool validateMenuItem(MenuItem& item) = 0;
};
