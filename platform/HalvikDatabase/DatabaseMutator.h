#pragma once

// The one object through which a write changes the database. It exists only
// inside a write (PotentiallyMutableDatabase::mutate and friends) and runs
// everything on that write's transaction; each member throws DatabaseError,
// and a throw anywhere rolls the whole write back.

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/EntityMutation.h"

#include <QColor>
#include <QString>

#include <optional>
#include <set>
#include <vector>

// What one recorded app activity carries when the tracker stores it. The
// application is found (or created) by bundle identifier, else executable.
struct AppActivityRecord {
    double startDate = 0;
    double endDate = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> executable;
    std::optional<QString> applicationTitle;
    std::optional<QString> windowTitle;
    std::optional<QString> documentTitle;
    std::optional<QString> documentPath;
    std::optional<QString> url;
    QStringList pathComponents;
    bool isPrivate = false;
    // The device that recorded it (none: this device).
    std::optional<Identifier<Device>> deviceID;
};

// Something a user can delete in a batch with others (a row of a list).
class BatchDeletable {
public:
    enum class EntityKind { project, filter, appActivity, taskActivity };
    struct Target {
        EntityKind kind;
        qint64 identifier;
    };
    virtual ~BatchDeletable() = default;
    virtual std::vector<Target> batchDeletionTargets() const = 0;
};

class DatabaseMutator {
public:
    DatabaseMutator(const DatabaseMutator&) = delete;
    DatabaseMutator& operator=(const DatabaseMutator&) = delete;

    PotentiallyMutableDatabase& database() const { return m_db; }
    // The write's connection (inside its transaction).
    sql::Connection& connection() const { return m_connection; }

    // This write will not be undoable (sample data, imports, tracking).
    void disableUndo() { m_undoDisabled = true; }
    bool isUndoDisabled() const { return m_undoDisabled; }

    // The current time for dates the write stamps (wall clock of the
    // installed scheduler, in seconds since the reference date).
    double now() const;

    // Applies a type-erased mutation list in order.
    void applyAny(const std::vector<AnyEntityMutation>& mutations);
    void applyAny(const AnyEntityMutation& mutation);

    // MARK: Projects

    Project insertProject(std::optional<Identifier<TeamMembership>> membershipID, const QString& title,
                          std::optional<Identifier<Project>> parentID, std::optional<double> listPosition,
                          const QColor& color, double productivityScore, bool isSample,
                          const std::optional<Predicate>& predicate,
                          const PropertyBagFieldValuePairs& propertyBagFieldValuePairs);
    // A copy (title with " copy"), in the given list, after the original;
    // with its sub-projects when asked. Answers the copy of the project.
    Project duplicateProject(Identifier<Project> projectID, std::optional<Identifier<TeamMembership>> membershipID,
                             bool includeChildren);
    // Puts the children of `wrapper` (and, recursively, theirs) in
    // alphabetical order (localised, case-insensitive), archived ones last
    // when asked.
    void sortChildrenAlphabetically(const ProjectWrapper& wrapper, bool recursively, bool sortArchivedLast);
    // Copies personal projects (with their sub-projects) into a team's list.
    // With merging, a project whose title chain already exists in the team
    // reuses that project. Answers the team projects, one per given project.
    std::vector<Project> copyPrivateProjects(const std::vector<Identifier<Project>>& projectIDs,
                                             Identifier<TeamMembership> to, bool mergeWithExistingIfAvailable);
    // Moves the projects of a list that have rules after those that have none
    // (keeping the order within each group).
    void moveProjectsWithRulesToEndOfRuleList(std::optional<Identifier<TeamMembership>> membershipID);

    // MARK: Filters

    Filter insertFilter(const QString& title, const std::optional<Predicate>& predicate, bool isSample,
                        const PropertyBagFieldValuePairs& propertyBagFieldValuePairs);

    // MARK: Activities

    Identifier<Application> findOrInsertApplication(const std::optional<QString>& bundleIdentifier,
                                                    const std::optional<QString>& executable,
                                                    const std::optional<QString>& title);
    // Stores an app activity; its project follows the rules (see applyRules).
    AppActivity insertAppActivity(const AppActivityRecord& record);
    TaskActivity insertTaskActivity(double startDate, std::optional<double> endDate,
                                    const std::optional<QString>& title, const QString& notes,
                                    std::optional<Identifier<Project>> projectID, const QString& provenance);
    // Changes a stored time entry (not deleted): dates, title, notes and
    // project; answers it as stored. Throws NotFound, InvalidArgument or
    // PermissionDenied (a team project needs assignActivities).
    TaskActivity updateTaskActivity(Identifier<TaskActivity> id, double startDate, std::optional<double> endDate,
                                    const std::optional<QString>& title, const QString& notes,
                                    std::optional<Identifier<Project>> projectID);
    // Ends the running timer (if any) at `endDate`; answers it.
    std::optional<TaskActivity> stopRunningTaskActivity(double endDate);
    Device insertDevice(const QString& globalID, const QString& name, bool isCurrent);
    TeamMembership insertTeamMembership(qint64 teamID, const QString& teamName, quint64 permissions,
                                        quint64 sharedOperations);
    Integration insertIntegration(const QString& descriptorIdentifier, const QString& matchingIdentifier,
                                  const QString& displayTitle, bool isListed);
    // What the web app or a newer version tells about an integration: whether
    // it needs a newer version of the program, and where the web app edits it.
    void setIntegrationState(Identifier<Integration> integrationID, bool isOutdated, const std::optional<QUrl>& webAppURL);
    // A project an integration brings (linked to one of ours or not).
    IntegrationProject insertIntegrationProject(Identifier<Integration> integrationID,
                                                std::optional<Identifier<Project>> projectID,
                                                const QString& externalIdentifier, const QString& title, bool isHidden);

    // MARK: Rules

    // Assigns the app activities overlapping `range` that were not assigned
    // by hand to the first project, in rule order, whose rule matches (none
    // when no rule matches). With `onlyProjects`, changes only activities
    // whose old or new project is one of them. Answers how many changed.
    int applyRules(const DateRange& range, const std::optional<std::set<Identifier<Project>>>& onlyProjects = {});

    // MARK: Deletion

    void deleteBatch(const std::vector<BatchDeletable::Target>& targets, bool soft);

    // MARK: Checks used by the mutations

    // Throws PermissionDenied unless the user may make a change of
    // `permission` to something in the list of `membershipID` (personal
    // lists allow everything).
    void enforcePermission(std::optional<Identifier<TeamMembership>> membershipID, TeamPermission permission);
    // The project row (deleted ones too); throws NotFound.
    Project requireProject(Identifier<Project> id);
    std::optional<Project> project(Identifier<Project> id);
    std::vector<Project> projects(std::optional<Identifier<TeamMembership>> membershipID);

    // Project row values for the mutations.
    void updateProjectTitle(Identifier<Project> id, const QString& title);
    void updateProjectArchived(Identifier<Project> id, bool archived);
    void updateProjectPredicate(Identifier<Project> id, const std::optional<Predicate>& predicate);
    void updateProjectRuleListPosition(Identifier<Project> id, double position);
    void updateProjectListPosition(Identifier<Project> id, double position);
    // Projects or their rules changed outside the members above: the rules
    // of this write are read again when next needed.
    void projectsChanged() { m_rules.reset(); }

private:
    friend class PotentiallyMutableDatabase;
    DatabaseMutator(PotentiallyMutableDatabase& db, sql::Connection& connection);

    Project insertProjectRow(const Project& values);
    Identifier<Project> copyProjectTree(const Project& source, std::optional<Identifier<TeamMembership>> membershipID,
                                        std::optional<Identifier<Project>> parentID, bool includeChildren,
                                        const QString& titleSuffix);
    struct RuleSet;
    RuleSet& rules();

    PotentiallyMutableDatabase& m_db;
    sql::Connection& m_connection;
    bool m_undoDisabled = false;
    std::shared_ptr<RuleSet> m_rules;
    std::optional<Identifier<Device>> m_currentDevice;
};
