#include "preferences/PreferencePaneBase.h"

#include "HalvikLegacy/PreferencesHolder.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Dispatch.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace PreferencesPaneIdentifiers {
QString identifierWithSuffix(const QString& suffix)
{
    return QStringLiteral("info.kestrova.Halvik2.preferences.") + suffix;
}
}  // namespace PreferencesPaneIdentifiers

QIcon PreferencePaneViewController::toolbarItemImage() const
{
    return SystemSymbols::image(iconName(), preferencePaneTitle());
}

void PreferencePaneViewController::observePreference(const PreferencesHolder& holder, const QString& key,
                                                     const QString& keyPath)
{
    QPointer<PreferencePaneViewController> guarded(this);
    UserDefaults::ObservationToken token = holder.defaultsChangedSignal(key, [guarded, keyPath] {
        DispatchQueue::main().async([guarded, keyPath] {
            if (guarded) guarded->bindings().announceChange(keyPath);
        });
    });
    m_bindings.keepObservation(std::shared_ptr<void>(std::move(token)));
}

PaneForm::PaneForm(QWidget* view)
    : m_layout(new QGridLayout(view))
{
    m_layout->setContentsMargins(28, 22, 28, 20);
    m_layout->setHorizontalSpacing(10);
    m_layout->setVerticalSpacing(8);
    m_layout->setColumnStretch(0, 0);
    m_layout->setColumnStretch(1, 1);
}

QLabel* PaneForm::addRow(const QString& label, QWidget* control)
{
    QLabel* labelWidget = nullptr;
    if (!label.isEmpty()) {
        labelWidget = new QLabel(label);
        labelWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_layout->addWidget(labelWidget, m_row, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (control) m_layout->addWidget(control, m_row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    ++m_row;
    return labelWidget;
}

QWidget* PaneForm::addRowOfWidgets(const QString& label, const std::vector<QWidget*>& widgets, QLabel** labelOut)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch(1);
    QLabel* labelWidget = nullptr;
    if (!label.isEmpty()) {
        labelWidget = new QLabel(label);
        m_layout->addWidget(labelWidget, m_row, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_layout->addWidget(row, m_row, 1);
    ++m_row;
    if (labelOut) *labelOut = labelWidget;
    return row;
}

void PaneForm::addWideRow(QWidget* control)
{
    m_layout->addWidget(control, m_row, 1);
    ++m_row;
}

QLabel* PaneForm::addNote(const QString& text)
{
    QLabel* note = makeNoteLabel(text);
    m_layout->addWidget(note, m_row, 1);
    ++m_row;
    return note;
}

void PaneForm::addSpacing(int height)
{
    m_layout->setRowMinimumHeight(m_row, height);
    ++m_row;
}

void PaneForm::finish()
{
    m_layout->setRowStretch(m_row, 1);
}

QLabel* makeNoteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setMinimumWidth(300);
    return label;
}
