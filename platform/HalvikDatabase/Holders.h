#pragma once

// Immutable snapshots of the small tables, rebuilt after each commit that
// touched them and published on the main thread. Wrappers live inside their
// holder: the plain pointers of a holder are valid while the holder is held,
// and wrapper(id) answers a shared pointer that keeps the whole holder alive.

#include "HalvikDatabase/Entities.h"

#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class ProjectWrapper {
public:
    // The project; absent for the root of a project list.
    std::shared_ptr<const Project> backingEntity;
    // The enclosing wrapper (the list's root for top-level projects; none for
    // the root itself). Valid while the holder lives.
    const ProjectWrapper* parent = nullptr;
    std::optional<Identifier<TeamMembership>> membershipID;
    // In list order.
    std::vector<const ProjectWrapper*> children;
    // The title after its parents' titles: "Client ▸ Website ▸ Design".
    QString joinedTitleChain;
    // Archived itself or below an archived parent.
    bool isTransitivelyArchived = false;

    QString title() const { return backingEntity ? backingEntity->title : QString(); }
    std::optional<Identifier<Project>> projectID() const
    {
        return backingEntity ? std::optional(backingEntity->id) : std::nullopt;
    }
    bool isRoot() const { return !backingEntity; }
    // More than one child to put in order.
    bool canSortChildrenAlphabetically() const { return children.size() > 1; }
    // This wrapper and all below it, depth first, parents before children.
    std::vector<const ProjectWrapper*> selfAndDescendants() const;
    bool isDescendant(const ProjectWrapper& ofAncestor) const;
};

// The separator of joinedTitleChain.
inline const QString& projectTitleChainSeparator()
{
    static const QString separator = QStringLiteral(" \u25B8 ");
    return separator;
}

// One project list: the personal projects or those of one team.
class ProjectsHolder {
public:
    std::optional<Identifier<TeamMembership>> membershipID;
    std::optional<qint64> teamID;
    const ProjectWrapper* rootWrapper = nullptr;
    // Projects of this list ordered by rule list position (then id).
    std::vector<const ProjectWrapper*> byRuleListPosition;
};

class CombinedProjectsHolder : public std::enable_shared_from_this<CombinedProjectsHolder> {
public:
    // Every project wrapper, by project identifier (valid while the holder
    // lives).
    std::unordered_map<Identifier<Project>, const ProjectWrapper*> projectWrappersByID;
    // The personal list's root.
    const ProjectWrapper* rootWrapper = nullptr;
    // The personal list first, then one per active team membership.
    std::vector<ProjectsHolder> projectsHolders;

    // A wrapper that keeps this holder alive; none for an unknown id.
    std::shared_ptr<const ProjectWrapper> wrapper(Identifier<Project> id) const;
    const ProjectsHolder* holder(std::optional<Identifier<TeamMembership>> membershipID) const;
    // Every project of every list by rule-list position (lowest first),
    // lists in holder order (personal first); not the order rules are tried
    // in (sortedByRulePriority).
    std::vector<const ProjectWrapper*> allByRuleListPosition() const;
    // A text of decimal digits names a project by its id first; otherwise
    // (or when no project has that id) the first project, in rule order,
    // whose title is exactly the text. None when neither finds one.
    const ProjectWrapper* projectWithIDOrName(const QString& idOrName) const;

    // Builds the tree from rows (deleted projects are left out; projects
    // whose parent is missing become top-level).
    static std::shared_ptr<const CombinedProjectsHolder> make(std::vector<Project> projects,
                                                              const std::vector<TeamMembership>& memberships);

private:
    std::vector<std::unique_ptr<ProjectWrapper>> m_storage;
};

class FilterWrapper {
public:
    std::shared_ptr<const Filter> backingEntity;  // absent for the root
    const FilterWrapper* parent = nullptr;
    std::vector<const FilterWrapper*> children;

    QString title() const { return backingEntity ? backingEntity->title : QString(); }
    // The filter button's title when no filter is selected.
    static QString filtersButtonTitle();
};

class FiltersHolder : public std::enable_shared_from_this<FiltersHolder> {
public:
    const FilterWrapper* rootWrapper = nullptr;
    std::unordered_map<Identifier<Filter>, const FilterWrapper*> filterWrappersByID;

    // A wrapper that keeps this holder alive; none for an unknown id.
    std::shared_ptr<const FilterWrapper> wrapper(Identifier<Filter> id) const;

    static std::shared_ptr<const FiltersHolder> make(std::vector<Filter> filters);

private:
    std::vector<std::unique_ptr<FilterWrapper>> m_storage;
};

class DevicesHolder {
public:
    std::map<QString, Device> devicesByGlobalID;
    std::unordered_map<Identifier<Device>, Device> devicesByID;
    std::optional<Device> currentDevice;
};

class TeamMembershipsHolder {
public:
    std::vector<TeamMembership> activeTeamMemberships;
    std::unordered_map<Identifier<TeamMembership>, TeamMembership> membershipsByID;

    const TeamMembership* membership(Identifier<TeamMembership> id) const;
};

class ApplicationsHolder {
public:
    std::unordered_map<Identifier<Application>, std::shared_ptr<const Application>> applicationsByID;

    std::shared_ptr<const Application> application(Identifier<Application> id) const;
};

class IntegrationsHolder {
public:
    // Listed integrations; the other (unlisted) ones; no defined order.
    std::unordered_map<Identifier<Integration>, Integration> integrationsByID;
    std::unordered_map<Identifier<Integration>, Integration> otherIntegrationsByID;
};
