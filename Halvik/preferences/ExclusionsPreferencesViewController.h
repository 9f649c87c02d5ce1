#pragma once

// The Exclusions pane: the rule editor over the exclusions predicate of the
// tracker's store. Activities that match it are not recorded.
//
// `ExclusionsPredicateHolder` is the editor's holder: it reads the stored
// predicate and, on every set, logs the usage event
// "ExclusionsPredicateHolder.setPredicate" (what the rules use, never their
// text) before it stores the new predicate (absent removes it).
//
// A stored text that no longer parses reads as absent and stays stored;
// the pane then says that the saved exclusions cannot be read and nothing
// is excluded until they are saved again.
//
// Main thread only.

#include "HalvikDatabase/rules/Predicate.h"
#include "HalvikUI/AttributedString.h"
#include "preferences/PreferencePaneBase.h"

#include <QPointer>

#include <memory>

class PotentiallyMutableDatabase;
class PredicateEditorViewController;
class QLabel;
class TextFieldWithLinkSupport;

class ExclusionsPredicateHolder final : public PredicateHolder {
public:
    static inline const QString setPredicateEvent = QStringLiteral("ExclusionsPredicateHolder.setPredicate");

    static const std::shared_ptr<ExclusionsPredicateHolder>& shared();

    std::optional<Predicate> predicate() const override;
    void setPredicate(const std::optional<Predicate>& predicate) override;
};

class ExclusionsPreferencesViewController final : public PreferencePaneViewController {
    Q_OBJECT

public:
    // The help page on the maker's site.
    static inline const QString helpPath = QStringLiteral("/help/exclusions");
    static inline const QString helpQuery = QStringLiteral("utm_source=app&utm_campaign=exclusionsHelp&utm_medium=link");

    explicit ExclusionsPreferencesViewController(std::shared_ptr<PotentiallyMutableDatabase> db);
    ~ExclusionsPreferencesViewController() override;
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QString iconName() const override { return QStringLiteral("nosign"); }
    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }

    // Outlets (null until the view loads).
    QPointer<TextFieldWithLinkSupport> infoLabel;
    QPointer<QWidget> predicateEditorContainer;
    // Shown while the stored exclusions cannot be read.
    QPointer<QLabel> unreadableWarningLabel;

    const std::shared_ptr<PredicateEditorViewController>& predicateEditorController() const { return m_editor; }
    bool isFirstAppearance() const { return m_firstAppearance; }

    static QUrl helpURL();
    // The explainer with its first "documentation" linked to the help page
    // (the plain text when the word is not in it).
    static AttributedString explainerText(const QFont& font, const QColor& color, const QColor& linkColor);

    void loadView() override;
    void viewWillAppear() override;

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::shared_ptr<PredicateEditorViewController> m_editor;
    bool m_firstAppearance = true;
};
