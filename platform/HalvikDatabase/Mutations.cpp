#include "HalvikDatabase/Mutations.h"

#include "HalvikDatabase/Rows.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

DatabaseError invalid(const QString& message)
{
    return DatabaseError(DatabaseError::Kind::InvalidArgument, message);
}

// The target project must exist, and the user must be allowed to assign
// time to it.
void checkAssignable(DatabaseMutator& on, std::optional<Identifier<Project>> projectID)
{
    if (!projectID) return;
    const Project p = on.requireProject(*projectID);
    on.enforcePermission(p.membershipID, TeamPermission::assignActivities);
}

}  // namespace

// MARK: AppActivity

int AppActivity::SetProjectID::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    checkAssignable(on, projectID);
    auto st = on.connection().prepare(
        "UPDATE app_activity SET project_id = ?1, project_set_by_hand = 1 WHERE id = ?2 AND is_deleted = 0");
    int changed = 0;
    for (const auto& id : activityIDs) {
        st.bind(1, rows::raw(projectID)).bind(2, id.rawValue);
        st.run();
        changed += on.connection().changes();
        st.reset();
    }
    return changed;
}

void AppActivity::Delete::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto st = on.connection().prepare("UPDATE app_activity SET is_deleted = 1 WHERE id = ?1");
    for (const auto& id : activityIDs) {
        st.bind(1, id.rawValue);
        st.run();
        st.reset();
    }
}

// MARK: TaskActivity

int TaskActivity::SetProjectID::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    checkAssignable(on, projectID);
    auto st = on.connection().prepare("UPDATE task_activity SET project_id = ?1 WHERE id = ?2 AND deleted_at IS NULL");
    int changed = 0;
    for (const auto& id : taskIDs) {
        st.bind(1, rows::raw(projectID)).bind(2, id.rawValue);
        st.run();
        changed += on.connection().changes();
        st.reset();
    }
    return changed;
}

int TaskActivity::SetTitle::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto st = on.connection().prepare("UPDATE task_activity SET title = ?1 WHERE id = ?2 AND deleted_at IS NULL");
    const std::optional<QString> stored = title && !title->isEmpty() ? title : std::nullopt;
    int changed = 0;
    for (const auto& id : taskIDs) {
        st.bind(1, stored).bind(2, id.rawValue);
        st.run();
        changed += on.connection().changes();
        st.reset();
    }
    return changed;
}

TaskActivity TaskActivity::Create::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    return on.insertTaskActivity(startDate, endDate, title, notes, projectID, provenance);
}

void TaskActivity::Delete::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto st = permanently ? on.connection().prepare("DELETE FROM task_activity WHERE id = ?1")
                          : on.connection().prepare("UPDATE task_activity SET deleted_at = ?2 WHERE id = ?1 AND deleted_at IS NULL");
    const double now = on.now();
    for (const auto& id : taskIDs) {
        st.bind(1, id.rawValue);
        if (!permanently) st.bind(2, now);
        st.run();
        st.reset();
    }
}

// MARK: Project

void Project::SetTitle::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    const Project p = on.requireProject(projectID);
    on.enforcePermission(p.membershipID, TeamPermission::editProjects);
    on.updateProjectTitle(projectID, title);
}

void Project::SetIsArchived::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    const Project p = on.requireProject(projectID);
    on.enforcePermission(p.membershipID, TeamPermission::archiveProjects);
    on.updateProjectArchived(projectID, isArchived);
}

void Project::SetColor::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    const Project p = on.requireProject(projectID);
    on.enforcePermission(p.membershipID, TeamPermission::editProjects);
    auto st = on.connection().prepare("UPDATE project SET color = ?1 WHERE id = ?2");
    st.bind(1, rows::colorValue(color)).bind(2, projectID.rawValue).run();
}

void Project::SetProductivityScore::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    if (!std::isfinite(productivityScore) || productivityScore < -1 || productivityScore > 1)
        throw invalid(QStringLiteral("A productivity score lies between -1 and 1."));
    const Project p = on.requireProject(projectID);
    on.enforcePermission(p.membershipID, TeamPermission::editProjects);
    auto st = on.connection().prepare("UPDATE project SET productivity_score = ?1 WHERE id = ?2");
    st.bind(1, productivityScore).bind(2, projectID.rawValue).run();
}

Project Project::Create::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    return on.insertProject(membershipID, title, parentID, listPosition, color, productivityScore, isSample, predicate,
                            propertyBagFieldValuePairs);
}

void Project::MoveToRuleListPosition::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    on.enforcePermission(membershipID, TeamPermission::editRuleOrder);
    std::vector<Project> list = on.projects(membershipID);
    std::vector<Identifier<Project>> moved;
    std::unordered_set<Identifier<Project>> movedSet;
    for (const auto& id : projectIDs) {
        if (movedSet.count(id)) continue;
        const bool inList = std::any_of(list.begin(), list.end(), [&](const Project& p) { return p.id == id; });
        if (!inList) throw invalid(QStringLiteral("A project moved in the rule order belongs to another list."));
        moved.push_back(id);
        movedSet.insert(id);
    }
    const int clamped = std::clamp(position, 0, int(list.size()));
    // Rows above the drop position that move away shift the target up.
    int target = clamped;
    for (int i = 0; i < clamped; ++i)
        if (movedSet.count(list[size_t(i)].id)) --target;
    std::vector<Identifier<Project>> order;
    for (const auto& p : list)
        if (!movedSet.count(p.id)) order.push_back(p.id);
    order.insert(order.begin() + target, moved.begin(), moved.end());
    for (size_t i = 0; i < order.size(); ++i) on.updateProjectRuleListPosition(order[i], double(i));
}

Project::SetPredicate Project::setPredicate(std::optional<Predicate> predicate, Identifier<Project> id)
{
    return SetPredicate{std::move(predicate), id};
}

void Project::SetPredicate::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    const Project p = on.requireProject(projectID);
    on.enforcePermission(p.membershipID, TeamPermission::editRules);
    on.updateProjectPredicate(projectID, predicate);
}

void Project::Delete::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto& c = on.connection();
    for (const auto& id : projectIDs) {
        const Project p = on.requireProject(id);
        on.enforcePermission(p.membershipID, TeamPermission::editProjects);
        if (permanently) {
            // Sub-projects go with it; activities become unassigned (the
            // foreign keys do both).
            auto st = c.prepare("DELETE FROM project WHERE id = ?1");
            st.bind(1, id.rawValue).run();
            continue;
        }
        const double now = on.now();
        auto unassign = c.prepare(
            "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT project.id FROM project JOIN tree ON project.parent_id = tree.id) "
            "UPDATE app_activity SET project_id = NULL, project_set_by_hand = 0 WHERE project_id IN (SELECT id FROM tree)");
        unassign.bind(1, id.rawValue).run();
        auto tasks = c.prepare(
            "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT project.id FROM project JOIN tree ON project.parent_id = tree.id) "
            "UPDATE task_activity SET project_id = NULL WHERE project_id IN (SELECT id FROM tree)");
        tasks.bind(1, id.rawValue).run();
        auto st = c.prepare(
            "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT project.id FROM project JOIN tree ON project.parent_id = tree.id) "
            "UPDATE project SET deleted_at = ?2 WHERE id IN (SELECT id FROM tree) AND deleted_at IS NULL");
        st.bind(1, id.rawValue).bind(2, now).run();
    }
    on.projectsChanged();
}

void Project::Move::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    const Project p = on.requireProject(projectID);
    if (p.deletedAt) throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The project no longer exists."));
    on.enforcePermission(p.membershipID, TeamPermission::editProjects);
    auto& c = on.connection();
    if (parentID) {
        const Project parent = on.requireProject(*parentID);
        if (parent.deletedAt || parent.membershipID != p.membershipID)
            throw invalid(QStringLiteral("A project moves only within its own list."));
        // Walk up from the new parent: meeting the project means a move into
        // its own subtree.
        std::optional<Identifier<Project>> cursor = parentID;
        for (int steps = 0; cursor && steps < 100000; ++steps) {
            if (*cursor == projectID) throw invalid(QStringLiteral("A project cannot move into its own sub-projects."));
            cursor = on.requireProject(*cursor).parentID;
        }
    }
    auto siblings = c.prepare("SELECT id FROM project WHERE deleted_at IS NULL AND membership_id IS ?1 AND parent_id IS ?2 "
                              "AND id != ?3 ORDER BY list_position, id");
    siblings.bind(1, rows::raw(p.membershipID)).bind(2, rows::raw(parentID)).bind(3, projectID.rawValue);
    std::vector<Identifier<Project>> order;
    while (siblings.step()) order.push_back(Identifier<Project>(siblings.int64(0)));
    const int target = std::clamp(index, 0, int(order.size()));
    order.insert(order.begin() + target, projectID);
    auto reparent = c.prepare("UPDATE project SET parent_id = ?1 WHERE id = ?2");
    reparent.bind(1, rows::raw(parentID)).bind(2, projectID.rawValue).run();
    for (size_t i = 0; i < order.size(); ++i) on.updateProjectListPosition(order[i], double(i));
    on.projectsChanged();
}

// MARK: Filter

void Filter::SetTitle::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    if (title.trimmed().isEmpty()) throw invalid(QStringLiteral("A filter needs a title."));
    auto st = on.connection().prepare("UPDATE filter SET title = ?1 WHERE id = ?2 AND deleted_at IS NULL");
    st.bind(1, title).bind(2, filterID.rawValue).run();
    if (on.connection().changes() == 0)
        throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The filter no longer exists."));
}

void Filter::Move::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto& c = on.connection();
    auto exists = c.prepare("SELECT 1 FROM filter WHERE id = ?1 AND deleted_at IS NULL");
    exists.bind(1, filterID.rawValue);
    if (!exists.step()) throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The filter no longer exists."));
    auto others = c.prepare("SELECT id FROM filter WHERE deleted_at IS NULL AND id != ?1 ORDER BY list_position, id");
    others.bind(1, filterID.rawValue);
    std::vector<qint64> order;
    while (others.step()) order.push_back(others.int64(0));
    const int target = std::clamp(index, 0, int(order.size()));
    order.insert(order.begin() + target, filterID.rawValue);
    auto st = c.prepare("UPDATE filter SET list_position = ?1 WHERE id = ?2");
    for (size_t i = 0; i < order.size(); ++i) {
        st.bind(1, double(i)).bind(2, order[i]);
        st.run();
        st.reset();
    }
}

void Filter::SetPredicate::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    if (predicate && !predicate->isValid()) throw invalid(QStringLiteral("The filter's rule is not valid."));
    auto st = on.connection().prepare("UPDATE filter SET predicate = ?1 WHERE id = ?2 AND deleted_at IS NULL");
    st.bind(1, rows::predicateText(predicate)).bind(2, filterID.rawValue).run();
    if (on.connection().changes() == 0)
        throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The filter no longer exists."));
}

Filter Filter::Create::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    return on.insertFilter(title, predicate, isSample, propertyBagFieldValuePairs);
}

void Filter::Delete::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto st = permanently ? on.connection().prepare("DELETE FROM filter WHERE id = ?1")
                          : on.connection().prepare("UPDATE filter SET deleted_at = ?2 WHERE id = ?1 AND deleted_at IS NULL");
    const double now = on.now();
    for (const auto& id : filterIDs) {
        st.bind(1, id.rawValue);
        if (!permanently) st.bind(2, now);
        st.run();
        st.reset();
    }
}

// MARK: Integration

Integration Integration::Create::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    return on.insertIntegration(descriptorIdentifier, matchingIdentifier, displayTitle, isListed);
}

void IntegrationProject::SetIsHidden::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto st = on.connection().prepare(
        "UPDATE integration_project SET is_hidden = ?1 WHERE id = ?2 AND integration_id IN "
        "(SELECT id FROM integration WHERE deleted_at IS NULL)");
    st.bind(1, isHidden).bind(2, integrationProjectID.rawValue).run();
    if (on.connection().changes() == 0)
        throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The integration's project no longer exists."));
}

void IntegrationSoftDeletion::enforcePermissionsAndApply(DatabaseMutator& on) const
{
    auto st = on.connection().prepare("UPDATE integration SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL");
    st.bind(1, softDeletionDate).bind(2, integrationID.rawValue).run();
}
