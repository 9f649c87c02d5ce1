#include "appkit/Responder.h"

bool Responder::respondsToSelector(const Selector& action) const
{
    return !action.isNull() && m_actions.contains(action);
}

bool Responder::performAction(const Selector& action, QObject* sender)
{
    const auto it = m_actions.constFind(action);
    if (it == m_actions.constEnd() || !it.value()) return false;
    // Copy: the handler may unregister itself.
    const ActionHandler handler = it.value();
    handler(sender);
    return true;
}

bool Responder::tryToPerform(const Selector& action, QObject* sender)
{
    // Bounded walk: a chain that loops back on itself must not hang us.
    int steps = 0;
    for (Responder* r = this; r && steps < 256; r = r->nextResponder(), ++steps) {
        if (r->respondsToSelector(action)) return r->performAction(action, sender);
    }
    return false;
}

void Responder::setNextResponder(Responder* next)
{
    m_next = next ? next->weakReference() : WeakRef<Responder>();
}

void Responder::registerAction(const Selector& action, ActionHandler handler)
{
    if (action.isNull()) return;
    m_actions.insert(action, std::move(handler));
}

void Responder::unregisterAction(const Selector& action)
{
    m_actions.remove(action);
}
