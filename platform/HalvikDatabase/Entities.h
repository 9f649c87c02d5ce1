#pragma once

// The entities of the time database: plain, immutable-once-read values.
// Dates are seconds since the reference date (2001-01-01 00:00:00 UTC).
// Nested mutation types (Project::SetTitle, ...) are declared here and
// defined in HalvikDatabase/Mutations.h.

#include "HalvikDatabase/rules/Predicate.h"
#include "HalvikDatabase/values/Identifier.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Database;
class DatabaseMutator;
class AnyEntityMutation;

// Free-form key/value pairs an entity carries beside its columns (stored as
// JSON), e.g. what an integration knows about the project it created.
using PropertyBag = QVariantMap;
using PropertyBagFieldValuePairs = std::vector<std::pair<QString, QVariant>>;

struct Device {
    Identifier<Device> id;
    QString globalID;
    QString name;
    bool isCurrent = false;
};

struct Application {
    Identifier<Application> id;
    std::optional<QString> title;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> executable;
    QColor color;
    QByteArray icon;  // image data (PNG), may be empty

    // The name to show: the title, else the bundle identifier, else the
    // executable's file name.
    QString displayName() const;
};

// What a team member may do; the raw values are the index of each.
enum class TeamPermission : int {
    createProjects = 0,
    editProjects = 1,
    archiveProjects = 2,
    manageTeam = 3,
    editRules = 4,
    editRuleOrder = 5,
    assignActivities = 6,
};

// Operations whose result a team shares with all of its members.
enum class TeamSharedOperation : int {
    ruleListOrder = 0,
    projectRules = 1,
    productivityScores = 2,
};

struct TeamMembership {
    Identifier<TeamMembership> id;
    QString globalID;
    qint64 teamID = 0;
    QString teamName;
    quint64 permissions = 0;       // bit i: TeamPermission with raw value i
    quint64 sharedOperations = 0;  // bit i: TeamSharedOperation with raw value i
    bool isActive = true;

    bool hasPermission(TeamPermission permission) const
    {
        return (permissions >> int(permission)) & 1u;
    }
    bool isOperationShared(TeamSharedOperation operation) const
    {
        return (sharedOperations >> int(operation)) & 1u;
    }
};

struct Project {
    Identifier<Project> id;
    QString globalID;
    std::optional<Identifier<TeamMembership>> membershipID;  // none: a personal project
    std::optional<Identifier<Project>> parentID;
    double listPosition = 0;
    double ruleListPosition = 0;
    QString title;
    QColor color;
    double productivityScore = 0;  // -1 ... 1, 0 = neutral
    // The project's rule; none when it has none.
    std::optional<Predicate> predicate;
    bool isArchived = false;
    bool isSample = false;
    std::optional<double> deletedAt;
    PropertyBag propertyBag;

    bool hasRule() const { return predicate.has_value(); }

    struct SetTitle;
    struct SetIsArchived;
    struct SetColor;
    struct SetProductivityScore;
    struct Create;
    struct MoveToRuleListPosition;
    struct SetPredicate;
    struct Delete;
    struct Move;
    // Project.setPredicate(_:_:): a mutation giving the project `id` the rule
    // (none removes it).
    static SetPredicate setPredicate(std::optional<Predicate> predicate, Identifier<Project> id);
};

struct Filter {
    Identifier<Filter> id;
    QString globalID;
    QString title;
    std::optional<Predicate> predicate;
    double listPosition = 0;
    bool isSample = false;
    std::optional<double> deletedAt;
    PropertyBag propertyBag;

    struct SetTitle;
    struct Delete;
    struct Create;
    struct Move;
    struct SetPredicate;
};

struct AppActivity {
    Identifier<AppActivity> id;
    QString globalID;
    double startDate = 0;
    double endDate = 0;
    Identifier<Application> applicationID;
    std::optional<QString> windowTitle;
    std::optional<QString> documentTitle;
    std::optional<QString> documentPath;
    std::optional<QString> url;
    QStringList pathComponents;
    std::optional<Identifier<Device>> deviceID;
    std::optional<Identifier<Project>> projectID;
    bool projectSetByHand = false;  // rules never override it
    bool isPrivate = false;
    bool isDeleted = false;

    double duration() const { return endDate - startDate; }

    struct SetProjectID;
    struct Delete;
};

// An app activity as the lists read it: with its application.
struct AppActivityWithStrings : AppActivity {
    std::shared_ptr<const Application> application;

    double fastStartDate() const { return startDate; }
    double fastEndDate() const { return endDate; }
};

// A time entry, or the running timer (no end date).
struct TaskActivity {
    Identifier<TaskActivity> id;
    QString globalID;
    double startDate = 0;
    std::optional<double> endDate;
    // The title, shared between entries with the same text.
    std::optional<QString> cachedTitle;
    QString notes;
    std::optional<Identifier<Project>> projectID;
    // Where the entry came from ("manual", "timer", "call", "integration:..."),
    // free text.
    QString provenance;
    std::optional<Identifier<Device>> deviceID;
    std::optional<double> deletedAt;

    bool isRunning() const { return !endDate; }
    bool isDeleted() const { return deletedAt.has_value(); }

    // The entry with this id; none when it does not exist (or is deleted and
    // `includeDeleted` is false). Throws DatabaseError on a storage failure.
    static std::optional<TaskActivity> fetch(const Database& db, Identifier<TaskActivity> id, bool includeDeleted);
    // The running timer (no end date, not deleted), if any.
    static std::optional<TaskActivity> fetchRunning(const Database& db);
    // The entry with the latest start date not after `now` (not deleted).
    static std::optional<TaskActivity> fetchLatestWithStartDateInPast(const Database& db, double now);

    struct SetProjectID;
    struct SetTitle;
    struct Create;
    struct Delete;

    // Posted on the default centre, on the main thread, after every commit
    // that changed time entries (this handle's or another connection's).
    static const QString DidChangePropertiesNotification;
};

struct Integration {
    Identifier<Integration> id;
    QString globalID;
    QString descriptorIdentifier;
    QString matchingIdentifier;
    QString displayTitle;
    bool isOutdated = false;
    std::optional<QUrl> webAppURL;
    // Listed integrations show in the preferences; the others are only
    // consulted (integrationsHolder's otherIntegrationsByID).
    bool isListed = true;
    QString configuration;  // the integration's own settings (JSON)
    std::optional<double> deletedAt;

    struct Create;
    // Integration.delete(_:identifier:softDeletionDate:) ("delete" is a
    // keyword here): a soft deletion of the integration dated
    // `softDeletionDate`; none when it does not exist or is already deleted.
    static std::optional<AnyEntityMutation> deleteIntegration(const Database& db, Identifier<Integration> identifier,
                                                    double softDeletionDate);
};

struct IntegrationProject {
    Identifier<IntegrationProject> id;
    Identifier<Integration> integrationID;
    std::optional<Identifier<Project>> projectID;
    QString externalIdentifier;
    QString title;
    bool isHidden = false;

    struct SetIsHidden;

    static std::vector<IntegrationProject> fetch(const Database& db, Identifier<Integration> forIntegrationWithID,
                                                 bool skippingHidden);
};
