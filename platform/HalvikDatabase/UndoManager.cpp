#include "HalvikDatabase/UndoManager.h"

std::vector<UndoManager::Group>& UndoManager::targetStack()
{
    return m_state == State::Undoing ? m_redoStack : m_undoStack;
}

void UndoManager::registerUndo(Action action)
{
    std::lock_guard lock(m_mutex);
    if (m_disabled > 0 || !action) return;
    if (m_state == State::Normal) m_redoStack.clear();
    if (!m_open.empty()) {
        m_open.back().actions.push_back(std::move(action));
        return;
    }
    Group group;
    group.actions.push_back(std::move(action));
    targetStack().push_back(std::move(group));
}

void UndoManager::setActionName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    if (!m_open.empty()) m_open.back().name = name;
    else if (!targetStack().empty()) targetStack().back().name = name;
}

void UndoManager::beginUndoGrouping()
{
    std::lock_guard lock(m_mutex);
    m_open.push_back(Group{});
}

void UndoManager::endUndoGrouping()
{
    std::lock_guard lock(m_mutex);
    if (m_open.empty()) return;
    Group group = std::move(m_open.back());
    m_open.pop_back();
    if (group.actions.empty()) return;
    if (!m_open.empty()) {
        auto& outer = m_open.back().actions;
        for (auto& a : group.actions) outer.push_back(std::move(a));
        if (m_open.back().name.isEmpty()) m_open.back().name = group.name;
        return;
    }
    targetStack().push_back(std::move(group));
}

bool UndoManager::canUndo() const
{
    std::lock_guard lock(m_mutex);
    return !m_undoStack.empty();
}

bool UndoManager::canRedo() const
{
    std::lock_guard lock(m_mutex);
    return !m_redoStack.empty();
}

QString UndoManager::undoActionName() const
{
    std::lock_guard lock(m_mutex);
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    std::lock_guard lock(m_mutex);
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

void UndoManager::run(std::vector<Group>& from, State state)
{
    Group group;
    {
        std::lock_guard lock(m_mutex);
        if (from.empty() || m_state != State::Normal) return;
        group = std::move(from.back());
        from.pop_back();
        m_state = state;
        m_open.push_back(Group{});
        m_open.back().name = group.name;
    }
    // Last registered first, as the inverse of the order they were done in.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) (*it)();
    std::lock_guard lock(m_mutex);
    Group inverse = std::move(m_open.back());
    m_open.pop_back();
    if (!inverse.actions.empty()) (state == State::Undoing ? m_redoStack : m_undoStack).push_back(std::move(inverse));
    m_state = State::Normal;
}

void UndoManager::undo()
{
    run(m_undoStack, State::Undoing);
}

void UndoManager::redo()
{
    run(m_redoStack, State::Redoing);
}

bool UndoManager::isUndoing() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Undoing;
}

bool UndoManager::isRedoing() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Redoing;
}

void UndoManager::disableUndoRegistration()
{
    std::lock_guard lock(m_mutex);
    ++m_disabled;
}

void UndoManager::enableUndoRegistration()
{
    std::lock_guard lock(m_mutex);
    if (m_disabled > 0) --m_disabled;
}

bool UndoManager::isUndoRegistrationEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_disabled == 0;
}

void UndoManager::removeAllActions()
{
    std::lock_guard lock(m_mutex);
    m_undoStack.clear();
    m_redoStack.clear();
}
