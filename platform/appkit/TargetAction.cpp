#include "appkit/TargetAction.h"

#include "appkit/Application.h"
#include "appkit/Menu.h"

#include <QEvent>
#include <QShortcut>
#include <QWidget>

Responder* TargetAction::receiver(QObject* sender) const
{
    if (m_action.isNull()) return nullptr;
    if (m_target.wasSet()) {
        Responder* target = m_target.get();
        return target ? NSApp().targetForAction(m_action, target, sender) : nullptr;
    }
    if (Responder* found = NSApp().targetForAction(m_action, nullptr, sender)) return found;
    if (auto* widget = qobject_cast<QWidget*>(sender)) return NSApp().targetForActionFromWidget(m_action, widget, sender);
    return nullptr;
}

bool TargetAction::sendAction(QObject* sender) const
{
    if (m_action.isNull()) return false;
    if (m_target.wasSet()) {
        Responder* target = m_target.get();
        if (!target) return false;  // gone: never someone else
        return NSApp().sendAction(m_action, target, sender);
    }
    if (NSApp().targetForAction(m_action, nullptr, sender)) return NSApp().sendAction(m_action, nullptr, sender);
    if (auto* widget = qobject_cast<QWidget*>(sender)) return NSApp().sendActionFromWidget(m_action, widget, sender);
    return false;
}

QShortcut* installKeyEquivalent(QWidget* control, const QString& key, std::uint64_t modifierMask,
                                std::function<void()> activate)
{
    if (!control || key.isEmpty()) return nullptr;
    // Return and Escape are plain keys unless modifiers are asked for.
    const bool plainKey = key == QStringLiteral("\r") || key == QStringLiteral("\x1b");
    std::uint64_t mask = modifierMask;
    if (plainKey && mask == EventModifierFlags::command) mask = 0;
    const QKeySequence sequence = keySequenceForKeyEquivalent(key, mask);
    if (sequence.isEmpty()) return nullptr;
    auto* shortcut = new QShortcut(sequence, control);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, control, [control, activate = std::move(activate)] {
        if (control->isVisible() && control->isEnabled() && activate) activate();
    });
    if (key == QStringLiteral("\r") && mask == 0) {
        // The keypad's Enter acts as Return.
        auto* enter = new QShortcut(QKeySequence(Qt::Key_Enter), control);
        enter->setContext(Qt::WindowShortcut);
        QObject::connect(enter, &QShortcut::activated, shortcut, &QShortcut::activated);
    }
    return shortcut;
}
