#pragma once

// The rule editor: a project's or filter's predicate as rows, or as text.
//
// Rows: nested groups "All" (AND), "Any" (OR) and "None" (NOT of an OR),
// each holding comparison rows (field, operator, text, with the
// case-insensitive "c" and diacritic-insensitive "d" options) or further
// groups, down to Predicate::maximumDepth. The text mode shows the rule's
// text form and parses what is typed; a text that does not parse is
// explained with a caret under the place where reading it stopped.
//
// The editor never writes an invalid rule: while the rows or the text do
// not form a valid predicate, `warningLabel()` says why (the host places
// that label where it likes), `isShowingInvalidRule()` is true and the
// holder keeps the last valid rule; `revertToLastValidRule()` (Escape in
// the editor's popover) shows that rule again.
//
// The holder is told of every valid change at once (one setPredicate per
// change); a holder that writes to the database writes once per change.
//
// Main thread only.

#include "HalvikDatabase/rules/Predicate.h"
#include "appkit/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PotentiallyMutableDatabase;

class PredicateEditorViewController : public ViewController {
    Q_OBJECT

public:
    enum class Mode { rows = 0, text = 1 };

    // PredicateEditorViewController(db:)
    explicit PredicateEditorViewController(std::shared_ptr<PotentiallyMutableDatabase> db);
    ~PredicateEditorViewController() override;

    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }

    // The holder whose predicate is edited; setting one loads its predicate
    // (none: an empty "Any" group, which stands for no rule).
    std::shared_ptr<PredicateHolder> predicateHolder() const { return m_holder; }
    void setPredicateHolder(std::shared_ptr<PredicateHolder> holder);

    // Says why the shown rule is not valid; empty and hidden otherwise. Not
    // part of the editor's view: the host places it.
    QLabel* warningLabel() const { return m_warningLabel.data(); }

    // Builds the rows again from the holder's predicate (after the fields
    // or the holder's predicate changed elsewhere).
    void refreshRowTemplates();

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    // The rule the rows or the text show when it is valid; none for "no
    // rule" (an empty group or an empty text).
    std::optional<Predicate> shownPredicate() const;
    bool isShowingInvalidRule() const { return m_invalid; }
    // The last valid rule (what the holder has).
    std::optional<Predicate> lastValidPredicate() const { return m_lastValid; }
    // Shows the last valid rule again.
    void revertToLastValidRule();

    // Called after each change of `isShowingInvalidRule()`.
    std::function<void(bool invalid)> onValidityChanged;

    // The text of the text mode (tests, the host's own field).
    QString ruleText() const;
    void setRuleText(const QString& text);

    // Where a rule text fails to parse, as two lines: the line of `text`
    // holding `offset` (cut to a window around it, "…" marking the cuts, tabs
    // shown as spaces) and a caret under the offending character (or just
    // past the end). Empty for an offset outside the text.
    static QString caretExcerpt(const QString& text, qsizetype offset);
    // The excerpt the warning shows under its message (empty when none).
    QString warningExcerpt() const { return m_warningExcerpt; }

    void loadView() override;

    struct Rows;

private:
    void rebuild();
    void rowsChanged();
    void textChanged();
    void accept(const std::optional<Predicate>& predicate);
    void showInvalid(const QString& message, const QString& excerpt = {});

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::shared_ptr<PredicateHolder> m_holder;
    QPointer<QLabel> m_warningLabel;
    QString m_warningExcerpt;
    Mode m_mode = Mode::rows;
    bool m_invalid = false;
    std::optional<Predicate> m_lastValid;
    std::unique_ptr<Rows> m_rows;
    int m_updating = 0;
};
