#include "preferences/ExclusionsPreferencesViewController.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/PredicateEditorViewController.h"
#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "foundation/Localization.h"
#include "shell/MakersSite.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using PreferencesPaneIdentifiers::identifierWithSuffix;

// MARK: - ExclusionsPredicateHolder

const std::shared_ptr<ExclusionsPredicateHolder>& ExclusionsPredicateHolder::shared()
{
    static const auto holder = std::make_shared<ExclusionsPredicateHolder>();
    return holder;
}

std::optional<Predicate> ExclusionsPredicateHolder::predicate() const
{
    return HelperPreferencesExclusions::exclusionsPredicate(HelperPreferences::sharedInstance());
}

void ExclusionsPredicateHolder::setPredicate(const std::optional<Predicate>& predicate)
{
    AnalyticsWrapper::logEvent(setPredicateEvent, LaunchStatistics::customAttributesForLoggingExclusionsPredicate(predicate),
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::sensitive);
    HelperPreferencesExclusions::setExclusionsPredicate(HelperPreferences::sharedInstance(), predicate);
}

// MARK: - The pane

ExclusionsPreferencesViewController::ExclusionsPreferencesViewController(std::shared_ptr<PotentiallyMutableDatabase> db)
    : m_db(std::move(db))
    , m_editor(std::make_shared<PredicateEditorViewController>(m_db))
{
    m_editor->setPredicateHolder(ExclusionsPredicateHolder::shared());
    setPreferredContentSize(QSize(640, 340));
    setTitle(preferencePaneTitle());
}

ExclusionsPreferencesViewController::~ExclusionsPreferencesViewController() = default;

QString ExclusionsPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("exclusions"));
}

QString ExclusionsPreferencesViewController::preferencePaneTitle() const
{
    return L("Exclusions", "Preferences: Exclusions: Title of the preferences pane.");
}

QUrl ExclusionsPreferencesViewController::helpURL()
{
    return MakersSite::url(helpPath, helpQuery);
}

AttributedString ExclusionsPreferencesViewController::explainerText(const QFont& font, const QColor& color,
                                                                    const QColor& linkColor)
{
    const QString text =
        L("Activities that match these rules are not recorded at all: use them for private applications, websites or "
          "documents. The documentation lists the fields and operators you can use.",
          "Preferences: Exclusions: Explainer text above the rule editor.");
    const QString word = L("documentation",
                           "Preferences: Exclusions: Link text in the explainer text that links to the documentation.");
    AttributedString result;
    const qsizetype at = word.isEmpty() ? -1 : text.indexOf(word);
    if (at < 0) {
        result.append(text, font, color);
        return result;
    }
    result.append(text.left(at), font, color);
    result.append(text.mid(at, word.size()), font, linkColor, helpURL());
    result.append(text.mid(at + word.size()), font, color);
    return result;
}

void ExclusionsPreferencesViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto* info = new TextFieldWithLinkSupport;
    info->setWordWrap(true);
    layout->addWidget(info);

    auto* unreadable = new QLabel(
        L("The saved exclusions cannot be read, so nothing is excluded until you save exclusions again.",
          "Preferences: Exclusions: Warning when the stored exclusions cannot be read."));
    unreadable->setWordWrap(true);
    unreadable->setStyleSheet(QStringLiteral("color: #c62828;"));
    unreadable->hide();
    layout->addWidget(unreadable);

    auto* container = new QWidget;
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    layout->addWidget(container);
    layout->addStretch(1);

    infoLabel = info;
    unreadableWarningLabel = unreadable;
    predicateEditorContainer = container;

    QPointer<QLabel> guarded(unreadable);
    bindings().bind(unreadable, QStringLiteral("helperPreferences.exclusionsPredicate"), [guarded] {
        if (guarded)
            guarded->setVisible(HelperPreferencesExclusions::storedTextIsUnreadable(HelperPreferences::sharedInstance()));
    });
    observePreference(HelperPreferences::sharedInstance(), PreferenceKeys::exclusionsPredicate,
                      QStringLiteral("helperPreferences.exclusionsPredicate"));

    // The editor's view, then its warning label.
    stack->addWidget(m_editor->view());
    if (QLabel* warning = m_editor->warningLabel()) stack->addWidget(warning);

    QFont font = QApplication::font();
    info->setAttributedStringValue(explainerText(font, info->palette().color(QPalette::WindowText),
                                                 info->palette().color(QPalette::Link)));
    setView(view);
}

void ExclusionsPreferencesViewController::viewWillAppear()
{
    if (m_firstAppearance)
        m_firstAppearance = false;
    else
        m_editor->refreshRowTemplates();
    m_editor->setPredicateHolder(ExclusionsPredicateHolder::shared());
    bindings().announceChange(QStringLiteral("helperPreferences.exclusionsPredicate"));
}
