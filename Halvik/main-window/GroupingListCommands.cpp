// The project and filter list's commands: the context menu, renaming in
// place, editing, duplicating, archiving, ordering, deleting, timers, rule
// re-application, migration to a team, and adding projects and filters.

#include "main-window/GroupingListViewController.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/GroupingEditorController.h"
#include "HalvikUI/ProjectHelpers.h"
#include "HalvikUI/ReapplyRulesBehavior.h"
#include "HalvikUI/StartTaskActivityController.h"
#include "HalvikUI/ViewExtensions.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Button.h"
#include "appkit/Menu.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "appkit/Toolbar.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/ProcessInfo.h"

#include <QLineEdit>

namespace {

const QString sourceFile = QStringLiteral("GroupingListViewController.cpp");

bool optionIsHeld()
{
    return (NSApplication::currentModifierFlags() & EventModifierFlags::option) != 0;
}

std::shared_ptr<MenuItem> item(const QString& title, const char* action, const char* image)
{
    auto menuItem = MenuItem::make(title, Selector(action), QString());
    // Menu images come with the newer systems only.
    if (image && ProcessInfo::isOperatingSystemAtLeastVersion(26)) menuItem->setImage(SystemSymbols::image(QString::fromLatin1(image)));
    return menuItem;
}

}  // namespace

// MARK: - The context menu

std::vector<GroupingListElement> GroupingListViewController::affectedProjects() const
{
    std::vector<GroupingListElement> result;
    for (const auto& element : clickedOrSelectedItems())
        if (element.kind == GroupingListElement::Kind::project && element.projectWrapper) result.push_back(element);
    return result;
}

bool GroupingListViewController::archiveRuleHolds(const std::vector<GroupingListElement>& affected) const
{
    const auto memberships = m_db ? m_db->teamMembershipsHolder().value() : nullptr;
    for (const auto& element : affected) {
        if (m_model && m_model->permissionAvailable(TeamPermission::editProjects, element)) continue;
        const auto membershipID = element.projectWrapper ? element.projectWrapper->membershipID : std::nullopt;
        if (!membershipID || !memberships) return false;
        const TeamMembership* membership = memberships->membership(*membershipID);
        // The operation of raw value 2 (kept by its raw value).
        if (!membership || membership->isOperationShared(TeamSharedOperation(2))) return false;
    }
    return true;
}

void GroupingListViewController::menuNeedsUpdate(Menu& menu)
{
    menu.removeAllItems();
    const auto clicked = clickedElement();
    if (!clicked) return;
    const bool permission = m_model && m_model->permissionAvailable(TeamPermission::editProjects, *clicked);
    const bool editable = clicked->isTitleEditable;
    const bool isProject = clicked->kind == GroupingListElement::Kind::project && clicked->projectWrapper;
    const auto project = clicked->project();
    const auto affected = affectedProjects();

    if (permission && isProject)
        menu.addItem(item(L("New Sub-Project…", "Grouping List: Context menu item for creating a sub-project."),
                          "createSubItem:", "custom.folder.badge.plus"));
    if (editable && permission)
        menu.addItem(item(L("Rename…", "Grouping List: Context menu item for renaming."), "renameClickedItem:", "text.cursor"));
    if (editable)
        menu.addItem(item(L("Edit…", "Grouping List: Context menu item for editing a grouping list item."),
                          "editClickedItem:", "pencil"));
    if (editable && permission)
        menu.addItem(item(L("Duplicate", "Grouping List: Context menu item for duplicating a grouping list item."),
                          "duplicateClickedItem:", "plus.square.on.square"));
    if (editable && project && archiveRuleHolds(affected)) {
        if (project->isArchived)
            menu.addItem(item(L("Unarchive", "Grouping List: Context menu item for unarchiving a grouping list item."),
                              "toggleClickedItemArchived:", "tray.and.arrow.up"));
        else
            menu.addItem(item(L("Archive", "Grouping List: Context menu item for archiving a grouping list item."),
                              "toggleClickedItemArchived:", "tray.and.arrow.down"));
    }
    if (permission && isProject && clicked->projectWrapper->canSortChildrenAlphabetically())
        menu.addItem(item(L("Order Sub-Projects Alphabetically",
                            "Grouping List: Context menu item for sorting a grouping list item's children alphabetically."),
                          "sortClickedItemsChildrenAlphabetically:", "arrow.up.arrow.down"));
    if (editable && permission)
        menu.addItem(item(L("Delete", "Grouping List: Context menu item for deleting."), "deleteClickedItem:", "trash"));
    if (editable && project) {
        menu.addItem(MenuItem::separatorItem());
        menu.addItem(item(L("Start Timer…", "Grouping List: Title of the menu item that lets the user start a timer."),
                          "startTimerForClickedProject:", "custom.clock.badge.play"));
    }
    const bool anyRule = std::any_of(affected.begin(), affected.end(), [](const GroupingListElement& e) {
        const auto p = e.project();
        return p && p->predicate.has_value();
    });
    if (anyRule) {
        menu.addItem(MenuItem::separatorItem());
        menu.addItem(item(L("Re-Apply Rules to Visible Activities",
                            "Grouping List: Context menu item for re-applying rules to project selection."),
                          "reapplyRulesForSelectedProjects:", "arrow.trianglehead.2.clockwise.rotate.90"));
    }
    const bool allPersonal = !affected.empty() && std::all_of(affected.begin(), affected.end(), [](const GroupingListElement& e) {
        return !e.projectWrapper->membershipID;
    });
    if (allPersonal && m_db) {
        bool separated = false;
        if (const auto memberships = m_db->teamMembershipsHolder().value()) {
            for (const TeamMembership& membership : memberships->activeTeamMemberships) {
                if (!membership.hasPermission(TeamPermission::editProjects)) continue;
                if (!separated) {
                    menu.addItem(MenuItem::separatorItem());
                    separated = true;
                }
                auto migrate = item(Localization::localizedFormat("Migrate to %@",
                                                                  "Grouping List: Context menu item for migrating a private project to a team.",
                                                                  membership.teamName),
                                    "migrateClickedProjects:", nullptr);
                migrate->setRepresentedObject(QVariant::fromValue(membership.id.rawValue));
                menu.addItem(migrate);
            }
        }
    }
    if (m_contentType == GroupingListContentType::projects) {
        menu.addItem(MenuItem::separatorItem());
        auto archived = item(L("Show Archived Projects", "Grouping List: Title of the checkbox to enable/disable showing archived projects."),
                             "toggleArchivedProjectVisibility:", "archivebox");
        archived->setState(stateValue(m_model && m_model->displaysArchivedElements()));
        menu.addItem(archived);
    }
}

bool GroupingListViewController::validateMenuItem(MenuItem& menuItem)
{
    if (menuItem.action() == Selector("reapplyRulesForSelectedProjects:")) return hasFinishedLoadingActivitiesRelay.value();
    return true;
}

// MARK: - Renaming

void GroupingListViewController::renameClickedItem(QObject*)
{
    const auto clicked = clickedElement();
    if (!m_outlineView || !clicked) return;
    if (!clicked->isTitleEditable || !m_model || !m_model->permissionAvailable(TeamPermission::editProjects, *clicked)) return;
    const int row = m_outlineView->rowForItem(itemForElement(*clicked));
    if (row < 0) return;
    // The edit belongs to this element whatever happens to the rows meanwhile.
    const QString key = clicked->key();
    const auto identifier = clicked->identifier;
    const auto kind = clicked->kind;
    m_renaming = true;
    QPointer<GroupingListViewController> guarded(this);
    m_outlineView->editColumn(0, row, clicked->title, [guarded, key, identifier, kind](const QString& text, bool committed) {
        if (guarded) guarded->finishRenaming(key, identifier, kind, text, committed);
    });
}

void GroupingListViewController::finishRenaming(const QString& key, std::optional<qint64> identifier,
                                                GroupingListElement::Kind kind, const QString& title, bool committed)
{
    // An emptied title keeps the field editing.
    if (committed && title.trimmed().isEmpty() && m_outlineView) {
        const int row = m_outlineView->rowForItem(OutlineItem(key));
        if (row >= 0) {
            QPointer<GroupingListViewController> guarded(this);
            m_outlineView->editColumn(0, row, title, [guarded, key, identifier, kind](const QString& text, bool c) {
                if (guarded) guarded->finishRenaming(key, identifier, kind, text, c);
            });
            return;
        }
    }
    m_renaming = false;
    const auto endEditing = [this] {
        if (m_reloadPendingAfterEdit) {
            m_reloadPendingAfterEdit = false;
            reloadData();
        }
    };
    if (!committed || !m_db || !identifier || title.trimmed().isEmpty()) {
        endEditing();
        return;
    }
    auto db = m_db;
    const qint64 id = *identifier;
    db->queue().async([db, id, kind, title]() {
        db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            if (kind == GroupingListElement::Kind::project) {
                // Written to the project the edit began on; nothing when it is gone.
                const auto project = m.project(Identifier<Project>(id));
                if (!project || project->deletedAt) return;
                Project::SetTitle(title, Identifier<Project>(id)).enforcePermissionsAndApply(m);
            } else if (kind == GroupingListElement::Kind::filter) {
                auto exists = m.connection().prepare("SELECT 1 FROM filter WHERE id = ?1 AND deleted_at IS NULL");
                exists.bind(1, id);
                if (!exists.step()) return;
                Filter::SetTitle(title, Identifier<Filter>(id)).enforcePermissionsAndApply(m);
            }
        });
    });
    endEditing();
}

// MARK: - Editing, duplicating, archiving, ordering, deleting

void GroupingListViewController::editClickedItem(QObject*)
{
    const auto clicked = clickedElement();
    if (!m_outlineView || !clicked) return;
    const QRect rect = m_outlineView->rectOfRow(m_outlineView->clickedRow());
    if (auto project = clicked->project())
        groupingEditorPopover = GroupingEditorController::edit(*project, false, m_db, rect, m_outlineView->viewport());
    else if (auto filter = clicked->filter())
        groupingEditorPopover = GroupingEditorController::edit(*filter, m_db, rect, m_outlineView->viewport());
}

void GroupingListViewController::duplicateClickedItem(QObject*)
{
    AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.duplicateClickedItem"));
    const auto clicked = clickedElement();
    const auto project = clicked ? clicked->project() : nullptr;
    if (!project || !m_db) return;
    const auto id = project->id;
    const auto membership = clicked->projectWrapper->membershipID;
    m_db->mutateAsynchronouslyOrPresentError(sourceFile, __LINE__, [id, membership](DatabaseMutator& m) {
        m.duplicateProject(id, membership, true);
    });
}

void GroupingListViewController::toggleClickedItemArchived(QObject*)
{
    std::vector<Identifier<Project>> ids;
    for (const auto& e : affectedProjects())
        if (auto p = e.project()) ids.push_back(p->id);
    if (ids.empty() || !m_db) return;
    auto db = m_db;
    m_db->mutateAsynchronouslyOrPresentError(sourceFile, __LINE__, [ids, db](DatabaseMutator& m) {
        // Each project turns by its own state at the time of the write. The
        // first error ends the run: what was changed before it is kept, and
        // the error is shown.
        for (const auto& id : ids) {
            try {
                const Project p = m.requireProject(id);
                Project::SetIsArchived(!p.isArchived, id).enforcePermissionsAndApply(m);
            } catch (const DatabaseError& error) {
                db->presentError(error, sourceFile, __LINE__);
                return;
            }
        }
    });
}

void GroupingListViewController::sortClickedItemsChildrenAlphabetically(QObject*)
{
    const auto clicked = clickedElement();
    if (!clicked || !clicked->projectWrapper || !m_db) return;
    // Option and the preference are read now, on the main thread.
    const bool recursively = optionIsHeld();
    const bool sortArchivedLast = MainAppPreferences::sharedInstance().getBool(sortArchivedLastKey).value_or(true);
    const auto wrapper = clicked->projectWrapper;
    m_db->mutateAsynchronouslyOrPresentError(sourceFile, __LINE__, [wrapper, recursively, sortArchivedLast](DatabaseMutator& m) {
        m.sortChildrenAlphabetically(*wrapper, recursively, sortArchivedLast);
    });
}

void GroupingListViewController::deleteClickedItem(QObject*)
{
    std::vector<BatchDeletable::Target> targets;
    QStringList titles;
    for (const auto& e : clickedOrSelectedItems()) {
        if (auto target = e.batchDeletionTarget()) {
            targets.push_back(*target);
            titles << e.title;
        }
    }
    QWidget* window = topmostWindow();
    if (!window || targets.empty() || !m_db) return;
    confirmDeletion(m_db, window, targets, titles);
}

QWidget* GroupingListViewController::topmostWindow() const
{
    QWidget* v = viewIfLoaded();
    if (!v || !v->window() || v->window() == v) return v && v->isWindow() ? v : nullptr;
    return topmostParent(v);
}

void GroupingListViewController::startTimerForClickedProject(QObject*)
{
    const auto clicked = clickedElement();
    const auto project = clicked ? clicked->project() : nullptr;
    if (!m_outlineView || !project) return;
    const int row = m_outlineView->rowForItem(itemForElement(*clicked));
    if (row < 0) return;
    taskActivityEditorPopover = StartTaskActivityController::presentForSendingNotification(
        m_db, m_outlineView->rectOfRow(row), m_outlineView->viewport(), RectEdge::maxX, project->id, std::nullopt);
}

void GroupingListViewController::reapplyRulesForSelectedProjects(QObject*)
{
    std::set<Identifier<Project>> ids;
    for (const auto& e : affectedProjects())
        if (auto p = e.project()) ids.insert(p->id);
    if (ids.empty() || !m_reapplyRulesBehavior) return;
    m_reapplyRulesBehavior->requestRelay.accept(ReapplyRulesBehavior::Request{ids});
}

void GroupingListViewController::toggleArchivedProjectVisibility(QObject*)
{
    if (m_model) m_model->setDisplaysArchivedElements(!m_model->displaysArchivedElements());
}

void GroupingListViewController::migrateClickedProjects(QObject* sender)
{
    QWidget* window = topmostWindow();
    auto* menuItem = qobject_cast<MenuItem*>(sender);
    if (!window || !menuItem || !m_db) return;
    bool ok = false;
    const qint64 membershipID = menuItem->representedObject().toLongLong(&ok);
    const auto memberships = m_db->teamMembershipsHolder().value();
    const TeamMembership* found = ok && memberships ? memberships->membership(Identifier<TeamMembership>(membershipID)) : nullptr;
    if (!found) return;
    const TeamMembership membership = *found;
    std::vector<Identifier<Project>> ids;
    for (const auto& e : affectedProjects())
        if (auto p = e.project(); p && !e.projectWrapper->membershipID) ids.push_back(p->id);
    if (ids.empty()) return;

    auto alert = std::make_shared<Alert>();
    alert->setMessageText(Localization::localizedFormat("Do you want to migrate these projects to the team '%@'?",
                                                        "Grouping List: Alert to confirm migrating projects to a team (title).",
                                                        membership.teamName));
    alert->setInformativeText(
        L("This will copy all selected projects and their sub-projects to this team. All corresponding app usage and time "
          "entries will be moved to the new projects.\n\nNote that this migration should be done by only one team member; "
          "other team members can then manually drag their own app usage and time entries onto these projects instead.",
          "Grouping List: Alert to confirm migrating projects to a team (message)."));
    alert->addButtonWithTitle(L("Migrate", "Grouping List: Button to confirm migration."));
    alert->addButtonWithTitle(L("Cancel", "Grouping List: Cancel button."));
    auto db = m_db;
    QPointer<QWidget> guardedWindow(window);
    Alert::beginSheet(alert, window, [db, ids, membership, guardedWindow](ModalResponse response) {
        if (response != NSAlertFirstButtonReturn) return;
        const bool merge = MainAppPreferences::sharedInstance().mergeProjectsWithExistingIfAvailable();
        const bool written = db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            m.copyPrivateProjects(ids, membership.id, merge);
        });
        if (!written || !guardedWindow) return;
        auto done = std::make_shared<Alert>();
        done->setMessageText(Localization::localizedFormat(
            "Projects migrated to '%@'.", "Grouping List: Alert when projects have been migrated to a team named '%@' (title).",
            membership.teamName));
        done->setInformativeText(L("Other team members can now drag their own app usage and time entries onto these "
                                   "projects.\n\nFeel free to delete the private versions of these projects if desired.",
                                   "Grouping List: Alert when projects have been migrated to a team (message)."));
        done->addButtonWithTitle(L("OK", "Grouping List: OK button."));
        Alert::beginSheet(done, guardedWindow.data());
    });
}

// MARK: - Adding

void GroupingListViewController::createSubItem(QObject*)
{
    const auto clicked = clickedElement();
    if (!clicked || !clicked->projectWrapper) return;
    createProject(&*clicked, clicked->projectWrapper->membershipID);
}

std::optional<GroupingListElement> GroupingListViewController::selectedProject() const
{
    if (!m_model) return std::nullopt;
    const auto selection = m_model->currentSelectedElements();
    if (selection.size() != 1 || selection.front().kind != GroupingListElement::Kind::project ||
        !selection.front().projectWrapper)
        return std::nullopt;
    return selection.front();
}

void GroupingListViewController::addProject(QObject* sender)
{
    QString source = QStringLiteral("unknown");
    if (qobject_cast<MenuItem*>(sender)) source = QStringLiteral("menu");
    else if (qobject_cast<ToolbarItem*>(sender)) source = QStringLiteral("toolbar");
    else if (qobject_cast<QAbstractButton*>(sender)) source = QStringLiteral("button");
    AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.addProject"),
                               {{QStringLiteral("eventSource"), source}}, AnalyticsWrapper::SamplingFrequency::always,
                               AnalyticsWrapper::Flags::none);
    addProject(Place{});
}

void GroupingListViewController::addProject(Place place)
{
    const auto selected = selectedProject();
    const auto selectedMembership = selected ? selected->projectWrapper->membershipID : std::nullopt;
    const GroupingListElement* parent = nullptr;
    std::optional<Identifier<TeamMembership>> membership;
    if (!place.given) {
        parent = selected ? &*selected : nullptr;
        membership = selectedMembership;
    } else if (place.membershipID) {
        if (selected && selectedMembership == place.membershipID) parent = &*selected;
        membership = place.membershipID;
    } else {
        if (selected && !selectedMembership) parent = &*selected;
    }
    createProject(parent, membership);
}

void GroupingListViewController::createProject(const GroupingListElement* parent,
                                               std::optional<Identifier<TeamMembership>> membershipID)
{
    if (!m_db) return;
    const auto parentProject = parent ? parent->project() : nullptr;
    const std::optional<Identifier<Project>> parentID = parentProject ? std::optional(parentProject->id) : std::nullopt;
    // The colour is chosen here, on the main thread, before the write.
    const QColor color = MainAppPreferencesProjects::getNextProjectColor(m_db.get(), parentID);
    const QString title = L("Project", "Grouping List: Name of a new project.");
    auto db = m_db;
    auto self = std::static_pointer_cast<GroupingListViewController>(shared_from_this());
    db->queue().async([db, self, parentID, membershipID, color, title]() {
        std::optional<Project> made;
        const bool ok = db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            made = m.insertProject(membershipID, title, parentID, std::nullopt, color, 1.0, false, std::nullopt, {});
        });
        if (!ok || !made) return;
        const Project project = *made;
        DispatchQueue::main().asyncAfter(0.05, [self, project, membershipID]() { self->didInsertProject(project, membershipID); });
    });
}

void GroupingListViewController::didInsertProject(const Project& project, std::optional<Identifier<TeamMembership>> membershipID)
{
    AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.addProject"));
    if (m_model && m_outlineView) {
        for (const auto& header : m_model->headerElements()) {
            const bool chosen = header.isVirtual() && header.membership
                                    ? (membershipID && header.membership->id == *membershipID)
                                    : !membershipID;
            if (!chosen) continue;
            for (const auto& child : header.fullChildren()) m_outlineView->expandItem(itemForElement(child));
        }
    }
    if (!m_model) return;
    if (auto element = m_model->element(QStringLiteral("project:%1").arg(project.id.rawValue))) revealAndEdit(*element, true);
}

void GroupingListViewController::addFilter(QObject*)
{
    if (!m_db) return;
    auto db = m_db;
    auto self = std::static_pointer_cast<GroupingListViewController>(shared_from_this());
    db->queue().async([db, self]() {
        std::optional<Filter> made;
        const bool ok = db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& m) {
            made = m.insertFilter(L("Filter", "Grouping List: Name of a new filter."), std::nullopt, false, {});
        });
        if (!ok || !made) return;
        const Filter filter = *made;
        DispatchQueue::main().asyncAfter(0.05, [self, filter]() { self->didInsertFilter(filter); });
    });
}

void GroupingListViewController::didInsertFilter(const Filter& filter)
{
    AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.AddFilter"));
    if (!m_model) return;
    if (auto element = m_model->element(QStringLiteral("filter:%1").arg(filter.id.rawValue))) revealAndEdit(*element, false);
}
