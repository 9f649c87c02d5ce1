#pragma once

// The entity mutations. Each is a value; apply it with
// `mutation.enforcePermissionsAndApply(mutator)` inside a write, or put it in
// an AnyEntityMutation list. The write records every change, so the undo
// manager can take each write back as a whole.

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/EntityMutation.h"

#include <vector>

// MARK: AppActivity

// Assigns app activities to a project (none: unassigned) by hand; rules no
// longer change them afterwards.
struct AppActivity::SetProjectID {
    std::optional<Identifier<Project>> projectID;
    std::vector<Identifier<AppActivity>> activityIDs;

    SetProjectID(std::optional<Identifier<Project>> projectID, std::vector<Identifier<AppActivity>> forEntitiesWithIDs)
        : projectID(projectID), activityIDs(std::move(forEntitiesWithIDs))
    {
    }
    int enforcePermissionsAndApply(DatabaseMutator& on) const;  // answers how many changed
};

struct AppActivity::Delete {
    std::vector<Identifier<AppActivity>> activityIDs;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// MARK: TaskActivity

struct TaskActivity::SetProjectID {
    std::optional<Identifier<Project>> projectID;
    std::vector<Identifier<TaskActivity>> taskIDs;

    SetProjectID(std::optional<Identifier<Project>> projectID, std::vector<Identifier<TaskActivity>> forEntitiesWithIDs)
        : projectID(projectID), taskIDs(std::move(forEntitiesWithIDs))
    {
    }
    int enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// TaskActivity.SetTitle(_:forEntitiesWithIDs:)
struct TaskActivity::SetTitle {
    std::optional<QString> title;
    std::vector<Identifier<TaskActivity>> taskIDs;

    SetTitle(std::optional<QString> title, std::vector<Identifier<TaskActivity>> forEntitiesWithIDs)
        : title(std::move(title)), taskIDs(std::move(forEntitiesWithIDs))
    {
    }
    int enforcePermissionsAndApply(DatabaseMutator& on) const;
};

struct TaskActivity::Create {
    double startDate = 0;
    std::optional<double> endDate;
    std::optional<QString> title;
    QString notes;
    std::optional<Identifier<Project>> projectID;
    QString provenance;
    TaskActivity enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Soft deletion (dated now) unless `permanently`.
struct TaskActivity::Delete {
    std::vector<Identifier<TaskActivity>> taskIDs;
    bool permanently = false;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// MARK: Project

// Project.SetTitle(_:of:)
struct Project::SetTitle {
    QString title;
    Identifier<Project> projectID;

    SetTitle(QString title, Identifier<Project> of) : title(std::move(title)), projectID(of) {}
    SetTitle(QString title, const Project& of) : title(std::move(title)), projectID(of.id) {}
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Project.SetIsArchived(_:of:)
struct Project::SetIsArchived {
    bool isArchived = false;
    Identifier<Project> projectID;

    SetIsArchived(bool isArchived, Identifier<Project> of) : isArchived(isArchived), projectID(of) {}
    SetIsArchived(bool isArchived, const Project& of) : isArchived(isArchived), projectID(of.id) {}
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

struct Project::SetColor {
    QColor color;
    Identifier<Project> projectID;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

struct Project::SetProductivityScore {
    double productivityScore = 0;  // -1 ... 1
    Identifier<Project> projectID;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Project.Create(membershipID:title:parentID:listPosition:color:
// productivityScore:isSample:predicate:propertyBagFieldValuePairs:)
struct Project::Create {
    std::optional<Identifier<TeamMembership>> membershipID;
    QString title;
    std::optional<Identifier<Project>> parentID;
    std::optional<double> listPosition;
    QColor color;
    double productivityScore = 0;
    bool isSample = false;
    std::optional<Predicate> predicate;
    PropertyBagFieldValuePairs propertyBagFieldValuePairs;
    Project enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Project.MoveToRuleListPosition(_:projectIDs:membershipID:): moves the
// projects (in the given order) of one list so the first of them lands at
// row `position` of that list's rule order, counted before the move.
struct Project::MoveToRuleListPosition {
    int position = 0;
    std::vector<Identifier<Project>> projectIDs;
    std::optional<Identifier<TeamMembership>> membershipID;

    MoveToRuleListPosition(int position, std::vector<Identifier<Project>> projectIDs,
                           std::optional<Identifier<TeamMembership>> membershipID)
        : position(position), projectIDs(std::move(projectIDs)), membershipID(membershipID)
    {
    }
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

struct Project::SetPredicate {
    std::optional<Predicate> predicate;
    Identifier<Project> projectID;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Soft deletion (dated now) of the projects and everything below them,
// unless `permanently`; their activities become unassigned.
struct Project::Delete {
    std::vector<Identifier<Project>> projectIDs;
    bool permanently = false;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Project.Move(_:toParent:at:): the project (with everything below it)
// becomes the child of `parentID` (none: top level of its own list) at
// `index` among that parent's other children (clamped). A parent in another
// list, deleted, or inside the project's own subtree is refused.
struct Project::Move {
    Identifier<Project> projectID;
    std::optional<Identifier<Project>> parentID;
    int index = 0;

    Move(Identifier<Project> projectID, std::optional<Identifier<Project>> toParent, int at)
        : projectID(projectID), parentID(toParent), index(at)
    {
    }
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// MARK: Filter

// Filter.SetTitle(_:of:)
struct Filter::SetTitle {
    QString title;
    Identifier<Filter> filterID;

    SetTitle(QString title, Identifier<Filter> of) : title(std::move(title)), filterID(of) {}
    SetTitle(QString title, const Filter& of) : title(std::move(title)), filterID(of.id) {}
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Filter.Create(title:predicate:isSample:propertyBagFieldValuePairs:): a
// new filter at the end of the list; answers it.
struct Filter::Create {
    QString title;
    std::optional<Predicate> predicate;
    bool isSample = false;
    PropertyBagFieldValuePairs propertyBagFieldValuePairs;
    Filter enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Filter.Move(_:to:): the filter lands at `index` among the other filters
// (clamped).
struct Filter::Move {
    Identifier<Filter> filterID;
    int index = 0;

    Move(Identifier<Filter> filterID, int to) : filterID(filterID), index(to) {}
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// Filter.SetPredicate(_:of:): the filter's rule (none removes it); an
// invalid rule is refused.
struct Filter::SetPredicate {
    std::optional<Predicate> predicate;
    Identifier<Filter> filterID;

    SetPredicate(std::optional<Predicate> predicate, Identifier<Filter> of) : predicate(std::move(predicate)), filterID(of) {}
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

struct Filter::Delete {
    std::vector<Identifier<Filter>> filterIDs;
    bool permanently = false;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// MARK: Integration

struct Integration::Create {
    QString descriptorIdentifier;
    QString matchingIdentifier;
    QString displayTitle;
    bool isListed = true;
    Integration enforcePermissionsAndApply(DatabaseMutator& on) const;
};

// IntegrationProject.SetIsHidden(_:of:): whether an integration's project
// is left out of what the integration brings in.
struct IntegrationProject::SetIsHidden {
    bool isHidden = false;
    Identifier<IntegrationProject> integrationProjectID;

    SetIsHidden(bool isHidden, Identifier<IntegrationProject> of) : isHidden(isHidden), integrationProjectID(of) {}
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};

struct IntegrationSoftDeletion {
    Identifier<Integration> integrationID;
    double softDeletionDate = 0;
    void enforcePermissionsAndApply(DatabaseMutator& on) const;
};
