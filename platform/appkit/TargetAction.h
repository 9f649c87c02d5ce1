#pragma once

// Target and action of a control (a button, a segmented control, a toolbar
// item, a search field): every control keeps one TargetAction and calls
// `sendAction(sender)` when the user acts on it.
//
// With a target, the action goes to it (a target that is gone swallows the
// action: it never falls back to someone else). Without one it goes along
// the responder chain (NSApplication::targetForAction: the first responder,
// the key window's focus widget and its controllers, the window, ...), and
// when nobody there handles it, along the chain that starts at the sending
// widget itself, so a control in a view whose controller handles the action
// reaches it even while the keyboard focus is elsewhere. After the action,
// the toolbars of the key and main windows are validated again.
//
// Key equivalents of controls ("\r" for a default button, "\x1b" for
// Cancel, or any key with modifiers) are window shortcuts: they work in
// whichever window holds the control, while the control is visible and
// enabled.
//
// Main thread only.

#include "appkit/Responder.h"

#include <QString>

#include <cstdint>
#include <functional>

class QObject;
class QShortcut;
class QWidget;

class TargetAction {
public:
    Selector action() const { return m_action; }
    void setAction(const Selector& action) { m_action = action; }
    // Weak.
    Responder* target() const { return m_target.get(); }
    void setTarget(Responder* target) { m_target = target ? target->weakReference() : WeakRef<Responder>(); }
    bool hasExplicitTarget() const { return m_target.wasSet(); }

    // The responder that would receive the action sent by `sender` (null:
    // none, or no action).
    Responder* receiver(QObject* sender) const;
    // Sends the action with `sender` as sender; answers whether someone
    // handled it. Nothing without an action.
    bool sendAction(QObject* sender) const;

private:
    Selector m_action;
    WeakRef<Responder> m_target;
};

// Makes `key` (a key equivalent as menus write it, with EventModifierFlags;
// "\r" and "\x1b" take no modifiers by default) trigger `activate` while
// `control` is visible and enabled in its window. The shortcut belongs to
// the control (deleted with it); answers it. An empty key makes none.
QShortcut* installKeyEquivalent(QWidget* control, const QString& key, std::uint64_t modifierMask,
                                std::function<void()> activate);
