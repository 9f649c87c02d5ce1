#pragma once

// Search fields (NSSearchField) and the toolbar item that holds one
// (NSSearchToolbarItem).
//
// The field sends its action 0.25 s after the user stops typing (on the
// installed Scheduler, so tests move virtual time), at once on Return, and
// at once when it is cleared (the clear button, Escape, or deleting the
// last character). Setting the text from code sends nothing.
//
// The toolbar item shows its field; `beginSearchInteraction` focuses it
// and selects its text. The field's action: its own target/action when set,
// else the item's (sent with the item as sender).
//
// Main thread only.

#include "appkit/TargetAction.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "foundation/Scheduler.h"

#include <QLineEdit>
#include <QPointer>

class SearchField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr double searchDelay = 0.25;

    explicit SearchField(QWidget* parent = nullptr);
    ~SearchField() override;

    QString stringValue() const { return text(); }
    // Sends nothing.
    void setStringValue(const QString& value);
    QString placeholderString() const { return placeholderText(); }
    void setPlaceholderString(const QString& placeholder) { setPlaceholderText(placeholder); }

    // Send on every change instead of after the pause.
    bool sendsSearchStringImmediately() const { return m_immediately; }
    void setSendsSearchStringImmediately(bool immediately) { m_immediately = immediately; }
    // Send only on Return (and on clearing).
    bool sendsWholeSearchString() const { return m_whole; }
    void setSendsWholeSearchString(bool whole) { m_whole = whole; }

    Selector action() const { return m_targetAction.action(); }
    void setAction(const Selector& action) { m_targetAction.setAction(action); }
    Responder* target() const { return m_targetAction.target(); }
    void setTarget(Responder* target) { m_targetAction.setTarget(target); }

    // Sends the action now, as Return does.
    void sendAction() { sendNow(); }
    // Whether a delayed send is waiting.
    bool hasPendingSearch() const { return m_pending && !m_pending->isCancelled(); }

signals:
    // Each time the field "sends its action" (before the target/action).
    void searchTriggered(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textWasEdited(const QString& text);
    void sendNow();
    void cancelPending();

    TargetAction m_targetAction;
    bool m_immediately = false;
    bool m_whole = false;
    ScheduledJobHandle m_pending;
};

class SearchToolbarItem : public ToolbarItem {
    Q_OBJECT

public:
    explicit SearchToolbarItem(const QString& itemIdentifier);
    ~SearchToolbarItem() override;

    SearchField* searchField() const { return m_field.data(); }
    // Focuses the field and selects its text.
    void beginSearchInteraction();
    // Takes the focus away from the field.
    void endSearchInteraction();
    // The field's width while shown (AppKit's preferredWidthForSearchField).
    int preferredWidthForSearchField() const { return m_preferredWidth; }
    void setPreferredWidthForSearchField(int width);
    bool resignsFirstResponderWithCancel() const { return m_resignsWithCancel; }
    void setResignsFirstResponderWithCancel(bool resigns) { m_resignsWithCancel = resigns; }

    void validate() override {}

private:
    QPointer<SearchField> m_field;
    int m_preferredWidth = 200;
    bool m_resignsWithCancel = true;
};
