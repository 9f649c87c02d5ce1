#pragma once

// What the panes built in code share: the pane contract with an icon from
// our symbols, the bindings of their controls, and a form layout (labels in
// a right-aligned column, controls beside them).
//
// Main thread only.

#include "appkit/Bindings.h"
#include "appkit/ViewController.h"
#include "kits/PreferencesWindowController.h"

#include <QIcon>
#include <QPointer>
#include <QString>

class PreferencesHolder;
class QGridLayout;
class QLabel;
class QWidget;

namespace PreferencesPaneIdentifiers {
QString identifierWithSuffix(const QString& suffix);
}

class PreferencePaneViewController : public ViewController, public PreferencePane {
    Q_OBJECT

public:
    // The symbol (or named image) of the icon.
    virtual QString iconName() const = 0;
    // The symbol, with the localised title as its accessible name.
    QIcon toolbarItemImage() const override;

    // The bindings of the pane's controls (they end with the pane).
    BindingController& bindings() { return m_bindings; }

    // Announces `keyPath` on the main queue whenever `key` of `holder`
    // changes, in this process or another (the store must outlive the pane).
    void observePreference(const PreferencesHolder& holder, const QString& key, const QString& keyPath);

private:
    BindingController m_bindings;
};

// A two-column form: a label (may be empty) and a control per row; rows
// without a label start in the control column.
class PaneForm {
public:
    // Lays the form into `view` with the panes' margins.
    explicit PaneForm(QWidget* view);

    // A row; answers the row's label (null for an empty label).
    QLabel* addRow(const QString& label, QWidget* control);
    // A row holding several widgets side by side.
    QWidget* addRowOfWidgets(const QString& label, const std::vector<QWidget*>& widgets, QLabel** labelOut = nullptr);
    // A control that takes the control column's whole width (wrapped text).
    void addWideRow(QWidget* control);
    // Explanatory small text under the previous control.
    QLabel* addNote(const QString& text);
    void addSpacing(int height = 12);
    // Takes the remaining height.
    void finish();

    QGridLayout* layout() const { return m_layout; }
    int rowCount() const { return m_row; }

private:
    QGridLayout* m_layout;
    int m_row = 0;
};

// A small secondary label (explanations, messages), word-wrapped.
QLabel* makeNoteLabel(const QString& text, QWidget* parent = nullptr);
