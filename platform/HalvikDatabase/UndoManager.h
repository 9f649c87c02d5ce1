#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

// Undo and redo stacks of grouped actions, in the platform's manner: actions
// registered while undoing land on the redo stack, those registered while
// redoing (or in normal work) on the undo stack; a new registration outside
// undo/redo clears the redo stack. Registrations outside an explicit group
// form one group each. Thread-safe; actions run on the calling thread, with
// no lock held.
class UndoManager {
public:
    using Action = std::function<void()>;

    void registerUndo(Action action);
    void setActionName(const QString& name);

    void beginUndoGrouping();
    void endUndoGrouping();

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    void undo();
    void redo();
    bool isUndoing() const;
    bool isRedoing() const;

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    void removeAllActions();

private:
    struct Group {
        std::vector<Action> actions;
        QString name;
    };
    enum class State { Normal, Undoing, Redoing };
    void run(std::vector<Group>& from, State state);
    std::vector<Group>& targetStack();

    mutable std::recursive_mutex m_mutex;
    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    std::vector<Group> m_open;  // nested explicit groups
    State m_state = State::Normal;
    int m_disabled = 0;
};
