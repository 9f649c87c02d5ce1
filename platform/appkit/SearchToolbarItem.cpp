#include "appkit/SearchToolbarItem.h"

#include "foundation/Dispatch.h"
#include "foundation/Localization.h"

#include <QKeyEvent>

SearchField::SearchField(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    setPlaceholderText(L("Search", "Search field: Placeholder of an empty search field."));
    // textEdited covers typing and the clear button, never setText.
    connect(this, &QLineEdit::textEdited, this, &SearchField::textWasEdited);
    connect(this, &QLineEdit::returnPressed, this, [this] { sendNow(); });
}

SearchField::~SearchField() { cancelPending(); }

void SearchField::setStringValue(const QString& value)
{
    cancelPending();
    setText(value);
}

void SearchField::textWasEdited(const QString& value)
{
    cancelPending();
    if (value.isEmpty() || m_immediately) {
        sendNow();
        return;
    }
    if (m_whole) return;
    QPointer<SearchField> self(this);
    m_pending = DispatchQueue::main().asyncAfter(searchDelay, [self] {
        if (!self) return;
        self->m_pending.reset();
        self->sendNow();
    });
}

void SearchField::cancelPending()
{
    if (m_pending) m_pending->cancel();
    m_pending.reset();
}

void SearchField::sendNow()
{
    cancelPending();
    emit searchTriggered(text());
    m_targetAction.sendAction(this);
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clear();
        textWasEdited(QString());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

SearchToolbarItem::SearchToolbarItem(const QString& itemIdentifier) : ToolbarItem(itemIdentifier)
{
    auto* field = new SearchField;
    field->setMinimumWidth(120);
    field->setMaximumWidth(m_preferredWidth);
    m_field = field;
    setView(field);
    setLabel(L("Search", "Toolbar: Label of the search item."));
    connect(field, &SearchField::searchTriggered, this, [this] {
        if (m_field && m_field->action().isNull()) sendAction();
    });
}

SearchToolbarItem::~SearchToolbarItem() = default;

void SearchToolbarItem::beginSearchInteraction()
{
    if (!m_field) return;
    if (QWidget* window = m_field->window()) window->activateWindow();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void SearchToolbarItem::endSearchInteraction()
{
    if (m_field && m_field->hasFocus()) m_field->clearFocus();
}

void SearchToolbarItem::setPreferredWidthForSearchField(int width)
{
    m_preferredWidth = width;
    if (m_field) m_field->setMaximumWidth(width);
}
