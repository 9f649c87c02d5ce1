#include "HalvikUI/GroupingEditorController.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/GroupingRows.h"
#include "HalvikUI/PredicateEditorViewController.h"
#include "HalvikUI/ProjectHelpers.h"
#include "appkit/Alert.h"
#include "foundation/Localization.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString sourceFile = QStringLiteral("GroupingEditorController.cpp");

const std::vector<std::pair<double, QString>>& scores()
{
    static const std::vector<std::pair<double, QString>> list = {
        {1.0, L("Very Productive", "Grouping List: Project editor: Productivity score.")},
        {0.5, L("Productive", "Grouping List: Project editor: Productivity score.")},
        {0.0, L("Neutral", "Grouping List: Project editor: Productivity score.")},
        {-0.5, L("Distracting", "Grouping List: Project editor: Productivity score.")},
        {-1.0, L("Very Distracting", "Grouping List: Project editor: Productivity score.")},
    };
    return list;
}

// The edited element's rule, written once per valid change.
class WritingPredicateHolder final : public PredicateHolder {
public:
    WritingPredicateHolder(std::shared_ptr<PotentiallyMutableDatabase> db, std::optional<Identifier<Project>> project,
                           std::optional<Identifier<Filter>> filter, std::optional<Predicate> initial)
        : m_db(std::move(db)), m_project(project), m_filter(filter), m_predicate(std::move(initial))
    {
    }
    std::optional<Predicate> predicate() const override { return m_predicate; }
    void setPredicate(const std::optional<Predicate>& predicate) override
    {
        if (predicate == m_predicate || !m_db) return;
        if (predicate && !predicate->isValid()) return;
        const bool ok = m_db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            if (m_project) Project::setPredicate(predicate, *m_project).enforcePermissionsAndApply(m);
            else if (m_filter) Filter::SetPredicate(predicate, *m_filter).enforcePermissionsAndApply(m);
        });
        if (ok) m_predicate = predicate;
    }

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::optional<Identifier<Project>> m_project;
    std::optional<Identifier<Filter>> m_filter;
    std::optional<Predicate> m_predicate;
};

QPointer<Popover> present(const std::shared_ptr<GroupingEditorController>& editor, const QRect& rect, QWidget* view)
{
    if (!view) return nullptr;
    auto* popover = new Popover;
    popover->setBehavior(PopoverBehavior::transient);
    popover->setAnimates(MainAppPreferences::sharedInstance().popoverAnimationsEnabled());
    popover->setContentViewController(editor);
    popover->setDelegate(editor.get());
    QObject::connect(popover, &Popover::didClose, popover, [popover, editor]() {
        editor->commitTitle();
        popover->deleteLater();
    });
    popover->show(rect, view, RectEdge::maxX);
    return popover;
}

}  // namespace

QPointer<Popover> GroupingEditorController::edit(const Project& project, bool forCreating,
                                                 std::shared_ptr<PotentiallyMutableDatabase> db, const QRect& relativeTo,
                                                 QWidget* of)
{
    return present(std::make_shared<GroupingEditorController>(project, forCreating, std::move(db)), relativeTo, of);
}

QPointer<Popover> GroupingEditorController::edit(const Filter& filter, std::shared_ptr<PotentiallyMutableDatabase> db,
                                                 const QRect& relativeTo, QWidget* of)
{
    return present(std::make_shared<GroupingEditorController>(filter, std::move(db)), relativeTo, of);
}

GroupingEditorController::GroupingEditorController(const Project& project, bool forCreating,
                                                   std::shared_ptr<PotentiallyMutableDatabase> db)
    : m_db(std::move(db))
    , m_projectID(project.id)
    , m_membershipID(project.membershipID)
    , m_title(project.title)
    , m_color(project.color)
    , m_score(project.productivityScore)
    , m_predicate(project.predicate)
    , m_forCreating(forCreating)
{
}

GroupingEditorController::GroupingEditorController(const Filter& filter, std::shared_ptr<PotentiallyMutableDatabase> db)
    : m_db(std::move(db)), m_filterID(filter.id), m_title(filter.title), m_predicate(filter.predicate)
{
}

GroupingEditorController::~GroupingEditorController() = default;

void GroupingEditorController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("GroupingEditor"));
    view->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* form = new QFormLayout;
    m_titleField = new QLineEdit(m_title);
    m_titleField->setObjectName(QStringLiteral("GroupingEditorTitle"));
    QObject::connect(m_titleField, &QLineEdit::editingFinished, this, [this] { commitTitle(); });
    form->addRow(L("Title:", "Grouping List: Editor: Label of the title field."), m_titleField);
    if (m_projectID) {
        m_colorButton = new QPushButton;
        m_colorButton->setIcon(GroupingCell::colorDot(m_color));
        auto* menu = new QMenu(m_colorButton);
        for (const QColor& color : MainAppPreferencesProjects::projectColorPalette()) {
            QAction* action = menu->addAction(GroupingCell::colorDot(color), color.name());
            QObject::connect(action, &QAction::triggered, this, [this, color] { setColor(color); });
        }
        m_colorButton->setMenu(menu);
        form->addRow(L("Colour:", "Grouping List: Project editor: Label of the colour button."), m_colorButton);
        m_scorePopUp = new QComboBox;
        for (const auto& [score, title] : scores()) m_scorePopUp->addItem(title, score);
        int current = 2;
        for (int i = 0; i < int(scores().size()); ++i)
            if (std::abs(scores()[size_t(i)].first - m_score) < 0.25) current = i;
        m_scorePopUp->setCurrentIndex(current);
        QObject::connect(m_scorePopUp, &QComboBox::activated, this,
                         [this](int index) { setProductivityScore(scores()[size_t(index)].first); });
        form->addRow(L("Productivity:", "Grouping List: Project editor: Label of the productivity score."), m_scorePopUp);
    }
    layout->addLayout(form);
    m_predicateEditor = std::make_shared<PredicateEditorViewController>(m_db);
    m_predicateEditor->setPredicateHolder(std::make_shared<WritingPredicateHolder>(m_db, m_projectID, m_filterID, m_predicate));
    layout->addWidget(m_predicateEditor->view());
    layout->addWidget(m_predicateEditor->warningLabel());
    addChildViewController(m_predicateEditor);
    setView(view);
    applyPermissions();
    if (m_forCreating) {
        QPointer<QLineEdit> field = m_titleField;
        QTimer::singleShot(0, field, [field] {
            if (!field) return;
            field->setFocus();
            field->selectAll();
        });
        m_titleField->selectAll();
    }
}

void GroupingEditorController::applyPermissions()
{
    if (!m_membershipID || !m_db) return;
    const auto memberships = m_db->teamMembershipsHolder().value();
    const TeamMembership* membership = memberships ? memberships->membership(*m_membershipID) : nullptr;
    const bool edit = membership && membership->hasPermission(TeamPermission::editProjects);
    const bool rules = membership && membership->hasPermission(TeamPermission::editRules);
    if (m_titleField) m_titleField->setEnabled(edit);
    if (m_colorButton) m_colorButton->setEnabled(edit);
    if (m_scorePopUp) m_scorePopUp->setEnabled(edit);
    if (m_predicateEditor && m_predicateEditor->isViewLoaded()) m_predicateEditor->view()->setEnabled(rules);
}

void GroupingEditorController::commitTitle()
{
    if (!m_titleField || !m_db) return;
    const QString title = m_titleField->text();
    if (title.trimmed().isEmpty() || title == m_title) {
        if (title.trimmed().isEmpty()) m_titleField->setText(m_title);
        return;
    }
    const bool ok = m_db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
        if (m_projectID) Project::SetTitle(title, *m_projectID).enforcePermissionsAndApply(m);
        else if (m_filterID) Filter::SetTitle(title, *m_filterID).enforcePermissionsAndApply(m);
    });
    if (ok) m_title = title;
    else m_titleField->setText(m_title);
}

void GroupingEditorController::setColor(const QColor& color)
{
    if (!m_projectID || !m_db || color == m_color) return;
    if (m_db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            Project::SetColor{color, *m_projectID}.enforcePermissionsAndApply(m);
        })) {
        m_color = color;
        if (m_colorButton) m_colorButton->setIcon(GroupingCell::colorDot(color));
    }
}

void GroupingEditorController::setProductivityScore(double score)
{
    if (!m_projectID || !m_db || score == m_score) return;
    if (m_db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            Project::SetProductivityScore{score, *m_projectID}.enforcePermissionsAndApply(m);
        }))
        m_score = score;
}

bool GroupingEditorController::popoverShouldClose(Popover&)
{
    // An invalid rule keeps the editor open; Escape brings back the last
    // valid rule (and a second one closes).
    if (m_predicateEditor && m_predicateEditor->isShowingInvalidRule()) {
        m_predicateEditor->revertToLastValidRule();
        return false;
    }
    return true;
}

void confirmDeletion(std::shared_ptr<PotentiallyMutableDatabase> db, QWidget* window,
                     const std::vector<BatchDeletable::Target>& deletables, const QStringList& titles)
{
    if (!db || deletables.empty()) return;
    auto alert = std::make_shared<Alert>();
    if (titles.size() == 1)
        alert->setMessageText(Localization::localizedFormat("Do you want to delete “%@”?",
                                                            "Grouping List: Title of the alert confirming a deletion.",
                                                            titles.front()));
    else
        alert->setMessageText(Localization::localizedFormat("Do you want to delete %d items?",
                                                            "Grouping List: Title of the alert confirming a deletion of several items.",
                                                            int(deletables.size())));
    alert->setInformativeText(L("Their activities become unassigned. You can undo this with Edit ▸ Undo.",
                                "Grouping List: Message of the alert confirming a deletion."));
    alert->addButtonWithTitle(L("Delete", "Grouping List: Button confirming a deletion."));
    alert->addButtonWithTitle(L("Cancel", "Grouping List: Cancel button."));
    const auto targets = deletables;
    Alert::beginSheet(alert, window, [db, targets](ModalResponse response) {
        if (response != NSAlertFirstButtonReturn) return;
        db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) { m.deleteBatch(targets, true); });
    });
}
