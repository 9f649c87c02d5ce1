#include "preferences/ProjectRuleOrderViewController.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Mutations.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/AttributedString.h"
#include "HalvikUI/GroupingEditorController.h"
#include "HalvikUI/GroupingRows.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "foundation/Localization.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <unordered_set>

using PreferencesPaneIdentifiers::identifierWithSuffix;

namespace {

constexpr int rowHeight = 24;

QString rowKey(Identifier<Project> id)
{
    return QString::number(id.rawValue);
}

}  // namespace

ProjectRuleOrderViewController::ProjectRuleOrderViewController(std::shared_ptr<PotentiallyMutableDatabase> db)
    : m_db(std::move(db))
{
    setPreferredContentSize(QSize(560, 440));
    setTitle(preferencePaneTitle());
    registerAction(doubleClickAction, [this](QObject*) { doubleClick(); });
    registerAction(editClickedItemAction, [this](QObject*) { editClickedItem(); });
    registerAction(moveProjectsWithRulesAction, [this](QObject*) { moveProjectsWithRulesToEndOfRuleList(); });
}

ProjectRuleOrderViewController::~ProjectRuleOrderViewController()
{
    m_disposeBag = rx::DisposeBag();
    if (tableView) {
        tableView->setDataSource(nullptr);
        tableView->setDelegate(nullptr);
    }
}

QString ProjectRuleOrderViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("projectRuleOrder"));
}

QString ProjectRuleOrderViewController::preferencePaneTitle() const
{
    return L("Rule Order", "Preferences: Project Rule Order: Title of the preferences pane.");
}

// MARK: - View

void ProjectRuleOrderViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(8);

    auto* explanation = makeNoteLabel(
        L("Activities are assigned to the first project, from the top, whose rule matches them. Drag projects to "
          "change the order.",
          "Preferences: Project Rule Order: Explanation above the list."));
    explanation->setForegroundRole(QPalette::WindowText);
    layout->addWidget(explanation);

    auto* container = new QWidget;
    auto* containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(new QLabel(L("Project list:", "Preferences: Project Rule Order: Label of the list pop-up.")));
    auto* selector = new QComboBox;
    containerLayout->addWidget(selector, 1);
    layout->addWidget(container);

    auto* hintLabel = makeNoteLabel(QString());
    hintLabel->setTextFormat(Qt::RichText);
    layout->addWidget(hintLabel);

    auto* table = new OutlineView;
    layout->addWidget(table, 1);

    auto* demote = new QPushButton(
        L("Move Projects with Rules to Top", "Preferences: Project Rule Order: Button that moves the projects with rules first."));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(demote);
    layout->addLayout(buttonRow);

    membershipSelectorContainer = container;
    membershipSelector = selector;
    membershipRuleOrderHintLabel = hintLabel;
    tableView = table;
    demoteButton = demote;
    connect(selector, qOverload<int>(&QComboBox::activated), this, [this] { membershipSelected(); });
    connect(demote, &QPushButton::clicked, this, [this] { moveProjectsWithRulesToEndOfRuleList(); });
    setView(view);
}

void ProjectRuleOrderViewController::viewDidLoad()
{
    if (!tableView) return;
    tableView->addTableColumn(QStringLiteral("project"));
    tableView->setHeaderVisible(false);
    tableView->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    tableView->setRowHeight(rowHeight);
    tableView->setAllowsMultipleSelection(true);
    tableView->setAlternatingRowColors(true);
    tableView->setTarget(this);
    tableView->setDoubleAction(doubleClickAction);
    tableView->registerForDraggedTypes({PasteboardIDWrapper::projectIDsType()});
    tableView->setDraggingSourceOperationMask(DragOperations::move, true);
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    tableView->reloadData();
}

// MARK: - Showing and hiding

void ProjectRuleOrderViewController::viewWillAppear()
{
    if (!m_db) return;
    loadViewIfNeeded();
    rx::DisposeBag& bag = m_disposeBag;

    // 1. The memberships rebuild the pop-up.
    m_db->teamMembershipsHolder()
        .asObservable()
        .filter([](const std::shared_ptr<const TeamMembershipsHolder>& holder) { return bool(holder); })
        .subscribe(rx::weakly(this, [](ProjectRuleOrderViewController& self,
                                       const std::shared_ptr<const TeamMembershipsHolder>& holder) {
            self.rebuildMembershipPopUp(*holder);
        }))
        .disposed(bag);

    // 2. The chosen list's holder.
    const auto membershipID =
        membership.asObservable()
            .map([](const std::optional<TeamMembership>& m) -> std::optional<Identifier<TeamMembership>> {
                return m ? std::optional(m->id) : std::nullopt;
            })
            .distinctUntilChanged();
    rx::combineLatest(false, m_db->combinedProjectsHolder().asObservable(), membershipID)
        .map([](const std::shared_ptr<const CombinedProjectsHolder>& combined,
                const std::optional<Identifier<TeamMembership>>& id) -> std::optional<ChosenProjectsHolder> {
            if (!combined || combined->projectsHolders.empty()) return std::nullopt;
            const ProjectsHolder* holder = combined->holder(id);
            if (!holder) return std::nullopt;
            return ChosenProjectsHolder{combined, holder};
        })
        .subscribe(rx::weakly(this, [](ProjectRuleOrderViewController& self, const std::optional<ChosenProjectsHolder>& h) {
            self.projectsHolder.accept(h);
        }))
        .disposed(bag);

    // 3. The hint follows the membership.
    membership.asObservable()
        .subscribe(rx::weakly(this, [](ProjectRuleOrderViewController& self, const std::optional<TeamMembership>& m) {
            self.updateHint(m);
        }))
        .disposed(bag);

    // 4. Rows from the holder (remembering the selected projects first).
    projectsHolder.asObservable()
        .compactMap()
        .subscribe(rx::weakly(this, [](ProjectRuleOrderViewController& self, const ChosenProjectsHolder& chosen) {
            self.m_rememberedSelection.clear();
            const std::vector<Project> old = self.projects.value();
            if (self.tableView)
                for (int row : self.tableView->selectedRowIndexes())
                    if (row >= 0 && row < int(old.size())) self.m_rememberedSelection.push_back(old[size_t(row)].id);
            std::vector<Project> rows;
            rows.reserve(chosen.holder->byRuleListPosition.size());
            for (auto it = chosen.holder->byRuleListPosition.rbegin(); it != chosen.holder->byRuleListPosition.rend(); ++it)
                if ((*it)->backingEntity) rows.push_back(*(*it)->backingEntity);
            self.projects.accept(rows);
        }))
        .disposed(bag);

    // 5. The list follows the rows and selects the remembered projects.
    projects.asObservable()
        .subscribe(rx::weakly(this, [](ProjectRuleOrderViewController& self, const std::vector<Project>& rows) {
            self.rowsChanged(rows);
        }))
        .disposed(bag);
}

void ProjectRuleOrderViewController::viewWillDisappear()
{
    m_disposeBag = rx::DisposeBag();
    membership.accept(std::nullopt);
    projectsHolder.accept(std::nullopt);
    m_rememberedSelection.clear();
    projects.accept({});
    if (tableView) tableView->reloadData();
}

void ProjectRuleOrderViewController::rowsChanged(const std::vector<Project>& rows)
{
    if (!tableView) return;
    tableView->reloadData();
    std::unordered_set<qint64> remembered;
    for (const auto& id : m_rememberedSelection) remembered.insert(id.rawValue);
    RowIndexes selection;
    for (int row = 0; row < int(rows.size()); ++row)
        if (remembered.count(rows[size_t(row)].id.rawValue)) selection.append(row);
    if (!selection.empty()) tableView->selectRowIndexes(selection, false);
}

// MARK: - The pop-up and the hint

void ProjectRuleOrderViewController::rebuildMembershipPopUp(const TeamMembershipsHolder& holder)
{
    if (!membershipSelector) return;
    const std::optional<TeamMembership> current = membership.value();
    const QSignalBlocker blocker(membershipSelector.data());
    membershipSelector->clear();
    int remembered = -1;
    std::optional<TeamMembership> rememberedMembership;
    for (const TeamMembership& m : holder.activeTeamMemberships) {
        membershipSelector->addItem(m.teamName, QVariant::fromValue(m.id.rawValue));
        if (current && current->id == m.id) {
            remembered = membershipSelector->count() - 1;
            rememberedMembership = m;
        }
    }
    const bool hasMemberships = !holder.activeTeamMemberships.empty();
    if (hasMemberships) membershipSelector->insertSeparator(membershipSelector->count());
    membershipSelector->addItem(personalProjectsTitle());
    membershipSelector->setCurrentIndex(remembered >= 0 ? remembered : membershipSelector->count() - 1);
    membership.accept(rememberedMembership);
    if (membershipSelectorContainer) membershipSelectorContainer->setHidden(!hasMemberships);
    if (membershipRuleOrderHintLabel) membershipRuleOrderHintLabel->setHidden(!hasMemberships);
}

void ProjectRuleOrderViewController::membershipSelected()
{
    if (!membershipSelector || !m_db) return;
    const QVariant data = membershipSelector->currentData();
    const auto holder = m_db->teamMembershipsHolder().value();
    if (!data.isValid() || !holder) {
        membership.accept(std::nullopt);
        return;
    }
    const TeamMembership* m = holder->membership(Identifier<TeamMembership>(data.toLongLong()));
    membership.accept(m ? std::optional(*m) : std::nullopt);
}

ProjectRuleOrderViewController::Hint ProjectRuleOrderViewController::hint(const std::optional<TeamMembership>& membership)
{
    QStringList lines{L("Note that team projects will always match before private projects.",
                        "Preferences: Project Rule Order: First line of the hint under the list pop-up.")};
    Hint result;
    if (membership) {
        const bool permission = membership->hasPermission(TeamPermission::editRuleOrder);
        const bool shared = membership->isOperationShared(TeamSharedOperation::ruleListOrder);
        if (permission && shared) {
            lines << L("Changes to this team’s rule order *will* be shared with other team members.",
                       "Preferences: Project Rule Order: Hint when rule order changes are shared.");
        } else if (!permission && shared) {
            lines << L("You do not have permission to modify the order of rules on this team.",
                       "Preferences: Project Rule Order: Hint without permission to change the rule order.");
            result.listEnabled = false;
        } else {
            lines << L("Changes to this team’s rule order will *not* be shared with other team members.",
                       "Preferences: Project Rule Order: Hint when rule order changes are not shared.");
        }
    }
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

void ProjectRuleOrderViewController::updateHint(const std::optional<TeamMembership>& m)
{
    const Hint h = hint(m);
    if (membershipRuleOrderHintLabel)
        membershipRuleOrderHintLabel->setText(
            markdownAttributed(h.text, Appearance::fonts::system(),
                               membershipRuleOrderHintLabel->palette().color(QPalette::WindowText))
                .toHtml());
    if (tableView) tableView->setEnabled(h.listEnabled);
    if (demoteButton) demoteButton->setEnabled(h.listEnabled);
}

QString ProjectRuleOrderViewController::ruleCountText(int count)
{
    if (count == 1) return L(" (1 rule)", "Preferences: Project Rule Order: Rule count of a project with one rule.");
    return L(" (%1 rules)", "Preferences: Project Rule Order: Rule count of a project.").arg(count);
}

// MARK: - Rows

const ProjectWrapper* ProjectRuleOrderViewController::wrapperFor(Identifier<Project> id) const
{
    const auto chosen = projectsHolder.value();
    if (!chosen) return nullptr;
    const auto it = chosen->combined->projectWrappersByID.find(id);
    if (it == chosen->combined->projectWrappersByID.end()) return nullptr;
    return it->second->membershipID == chosen->holder->membershipID ? it->second : nullptr;
}

int ProjectRuleOrderViewController::numberOfRowsInTableView(OutlineView&)
{
    return int(projects.value().size());
}

OutlineItem ProjectRuleOrderViewController::itemForRow(OutlineView&, int row)
{
    const std::vector<Project> rows = projects.value();
    if (row < 0 || row >= int(rows.size())) return {};
    return OutlineItem::make(rowKey(rows[size_t(row)].id), std::make_shared<Project>(rows[size_t(row)]));
}

OutlineCell ProjectRuleOrderViewController::cellForTableColumn(OutlineView& view, const TableColumn*, const OutlineItem& item)
{
    OutlineCell cell;
    const auto project = item.object<Project>();
    if (!project) return cell;
    const ProjectWrapper* wrapper = wrapperFor(project->id);
    cell.text = wrapper ? wrapper->joinedTitleChain : project->title;
    cell.secondaryText = ruleCountText(project->predicate ? project->predicate->ruleCount() : 0);
    if (!wrapper || wrapper->isTransitivelyArchived) cell.textColor = view.palette().color(QPalette::PlaceholderText);
    cell.image = GroupingCell::colorDot(project->color);
    cell.elideMode = Qt::ElideMiddle;
    cell.toolTip = cell.text + cell.secondaryText;
    return cell;
}

// MARK: - Drag and drop

bool ProjectRuleOrderViewController::writeItems(OutlineView&, const QList<OutlineItem>& items, Pasteboard& pasteboard)
{
    if (!m_db) return false;
    std::vector<qint64> ids;
    for (const OutlineItem& item : items)
        if (const auto project = item.object<Project>()) ids.push_back(project->id.rawValue);
    return PasteboardIDWrapper::write(pasteboard, PasteboardIDWrapper::projectIDsType(), *m_db, ids);
}

std::optional<ProjectRuleOrderViewController::Drop> ProjectRuleOrderViewController::dropComputation(
    const Pasteboard& pasteboard, int row, TableViewDropOperation operation) const
{
    if (operation != TableViewDropOperation::above || !m_db) return std::nullopt;
    const auto chosen = projectsHolder.value();
    if (!chosen) return std::nullopt;
    const std::vector<qint64> ids = PasteboardIDWrapper::read(pasteboard, PasteboardIDWrapper::projectIDsType(), *m_db);
    if (ids.empty()) return std::nullopt;
    std::vector<Project> dragged;
    std::unordered_set<qint64> seen;
    for (const qint64 id : ids) {
        if (!seen.insert(id).second) continue;
        const ProjectWrapper* wrapper = wrapperFor(Identifier<Project>(id));
        if (wrapper && wrapper->backingEntity) dragged.push_back(*wrapper->backingEntity);
    }
    if (dragged.empty()) return std::nullopt;
    // Above row r of the reversed rows is row n − r of the rule order; the
    // write itself discounts the moved projects that sit before it.
    const int n = int(projects.value().size());
    const qint64 target = row >= n ? 0 : qint64(n - std::max(row, 0));
    std::reverse(dragged.begin(), dragged.end());
    return Drop{std::move(dragged), target};
}

DragOperation ProjectRuleOrderViewController::validateDrop(OutlineView& view, const DraggingInfo& info,
                                                           const OutlineItem& item, int childIndex)
{
    const auto [row, operation] = view.tableDropRow(item, childIndex);
    return dropComputation(info.draggingPasteboard(), row, operation) ? DragOperations::move : DragOperations::none;
}

bool ProjectRuleOrderViewController::acceptDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item,
                                                int childIndex)
{
    const auto [row, operation] = view.tableDropRow(item, childIndex);
    const auto drop = dropComputation(info.draggingPasteboard(), row, operation);
    if (!drop) return false;
    std::vector<Identifier<Project>> ids;
    for (const Project& p : drop->draggedProjects) ids.push_back(p.id);
    const auto m = membership.value();
    const std::optional<Identifier<TeamMembership>> membershipID = m ? std::optional(m->id) : std::nullopt;
    const int position = int(drop->targetRuleListPosition);
    m_db->mutateAsynchronouslyOrPresentError(QStringLiteral(__FILE__), __LINE__, [position, ids, membershipID](DatabaseMutator& mutator) {
        Project::MoveToRuleListPosition(position, ids, membershipID).enforcePermissionsAndApply(mutator);
    });
    return true;
}

// MARK: - Actions

void ProjectRuleOrderViewController::moveProjectsWithRulesToEndOfRuleList()
{
    if (!m_db) return;
    const auto m = membership.value();
    const std::optional<Identifier<TeamMembership>> membershipID = m ? std::optional(m->id) : std::nullopt;
    m_db->mutateAsynchronouslyOrPresentError(QStringLiteral(__FILE__), __LINE__, [membershipID](DatabaseMutator& mutator) {
        mutator.moveProjectsWithRulesToEndOfRuleList(membershipID);
    });
}

void ProjectRuleOrderViewController::doubleClick()
{
    if (!tableView || !m_db) return;
    const int row = tableView->clickedRow();
    const std::vector<Project> rows = projects.value();
    if (row < 0 || row >= int(rows.size())) return;
    GroupingEditorController::edit(rows[size_t(row)], false, m_db, tableView->rectOfRow(row), tableView->viewport());
}
