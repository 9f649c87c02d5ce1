#include "HalvikDatabase/DatabaseMutator.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/Rows.h"
#include "HalvikDatabase/Schema.h"
#include "HalvikDatabase/rules/ProjectRules.h"

#include "foundation/Scheduler.h"

#include <QCollator>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

DatabaseError invalid(const QString& message)
{
    return DatabaseError(DatabaseError::Kind::InvalidArgument, message);
}

DatabaseError notFound(const QString& message)
{
    return DatabaseError(DatabaseError::Kind::NotFound, message);
}

QString permissionName(TeamPermission permission)
{
    switch (permission) {
    case TeamPermission::createProjects: return QStringLiteral("create projects");
    case TeamPermission::editProjects: return QStringLiteral("edit projects");
    case TeamPermission::archiveProjects: return QStringLiteral("archive projects");
    case TeamPermission::manageTeam: return QStringLiteral("manage the team");
    case TeamPermission::editRules: return QStringLiteral("edit project rules");
    case TeamPermission::editRuleOrder: return QStringLiteral("change the rule order");
    case TeamPermission::assignActivities: return QStringLiteral("assign time to projects");
    }
    return QString();
}

// A colour of its own for each application, derived from its identity.
QColor colorForIdentity(const QString& identity)
{
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Md5);
    const int hue = (quint8(digest[0]) << 8 | quint8(digest[1])) % 360;
    return QColor::fromHsv(hue, 150, 210);
}

bool isFiniteNumber(double value)
{
    return std::isfinite(value);
}

struct ApplicationFields {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> title;
    std::optional<QString> executable;
};

PredicateFields subjectFor(const ApplicationFields& app, const std::optional<QString>& windowTitle,
                           const std::optional<QString>& documentTitle, const std::optional<QString>& documentPath,
                           const std::optional<QString>& url, const QStringList& pathComponents)
{
    PredicateFields f;
    f.applicationBundleIdentifier = app.bundleIdentifier;
    f.applicationTitle = app.title;
    f.applicationExecutable = app.executable;
    f.windowTitle = windowTitle;
    f.documentTitle = documentTitle;
    f.documentPath = documentPath;
    f.url = url;
    if (!pathComponents.isEmpty()) f.pathComponents = pathComponents;
    return f;
}

}  // namespace

// The rules of a write, in rule order (sortedByRulePriority): team projects
// always match before personal ones; within a list, the highest rule-list
// position (the top of the rule-order list) is tried first.
// Archived or deleted projects (and projects below archived ones) take part
// in no rule.
struct DatabaseMutator::RuleSet {
    std::vector<std::pair<Identifier<Project>, Predicate>> rules;
    // Many activities share their texts: each combination is evaluated once
    // per write.
    QHash<QString, std::optional<qint64>> memo;

    std::optional<Identifier<Project>> firstMatch(const PredicateSubject& subject) const
    {
        for (const auto& [id, predicate] : rules)
            if (predicate.evaluate(subject)) return id;
        return std::nullopt;
    }

    std::optional<Identifier<Project>> firstMatch(const PredicateFields& f)
    {
        if (rules.empty()) return std::nullopt;
        QString key;
        for (const std::optional<QString>* part : std::initializer_list<const std::optional<QString>*>{
                 &f.applicationBundleIdentifier, &f.applicationTitle, &f.applicationExecutable, &f.windowTitle,
                 &f.documentTitle, &f.documentPath, &f.url}) {
            if (part->has_value()) {
                key += QLatin1Char('+');
                key += **part;
            } else {
                key += QLatin1Char('-');
            }
            key += QChar(0x1F);
        }
        if (f.pathComponents) key += f.pathComponents->join(QChar(0x1E));
        if (auto it = memo.find(key); it != memo.end())
            return *it ? std::optional(Identifier<Project>(**it)) : std::nullopt;
        const auto match = firstMatch(static_cast<const PredicateSubject&>(f));
        if (memo.size() > 100000) memo.clear();
        memo.insert(key, match ? std::optional(match->rawValue) : std::nullopt);
        return match;
    }
};

DatabaseMutator::DatabaseMutator(PotentiallyMutableDatabase& db, sql::Connection& connection)
    : m_db(db), m_connection(connection)
{
}

double DatabaseMutator::now() const
{
    return Scheduler::shared().clock().now() - double(ReferenceDate::unixSecondsOfReferenceDate);
}

void DatabaseMutator::applyAny(const std::vector<AnyEntityMutation>& mutations)
{
    for (const auto& m : mutations) m.enforcePermissionsAndApply(*this);
}

void DatabaseMutator::applyAny(const AnyEntityMutation& mutation)
{
    mutation.enforcePermissionsAndApply(*this);
}

// MARK: Checks

void DatabaseMutator::enforcePermission(std::optional<Identifier<TeamMembership>> membershipID, TeamPermission permission)
{
    if (!membershipID) return;
    auto st = m_connection.prepare("SELECT team_name, permissions, is_active FROM team_membership WHERE id = ?1");
    st.bind(1, membershipID->rawValue);
    if (!st.step()) throw notFound(QStringLiteral("The team membership no longer exists."));
    const QString team = st.text(0);
    const quint64 permissions = quint64(st.int64(1));
    if (st.int64(2) == 0)
        throw DatabaseError(DatabaseError::Kind::PermissionDenied,
                            QStringLiteral("You are no longer a member of the team \"%1\".").arg(team));
    if (!((permissions >> int(permission)) & 1u))
        throw DatabaseError(DatabaseError::Kind::PermissionDenied,
                            QStringLiteral("You don't have permission to %1 in the team \"%2\".")
                                .arg(permissionName(permission), team));
}

std::optional<Project> DatabaseMutator::project(Identifier<Project> id)
{
    auto st = m_connection.prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project WHERE project.id = ?1");
    st.bind(1, id.rawValue);
    if (!st.step()) return std::nullopt;
    return rows::project(st);
}

Project DatabaseMutator::requireProject(Identifier<Project> id)
{
    auto p = project(id);
    if (!p || p->deletedAt) throw notFound(QStringLiteral("The project no longer exists."));
    return *p;
}

std::vector<Project> DatabaseMutator::projects(std::optional<Identifier<TeamMembership>> membershipID)
{
    auto st = m_connection.prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project WHERE project.deleted_at IS NULL "
                                   "AND project.membership_id IS ?1 ORDER BY project.rule_list_position, project.id");
    st.bind(1, rows::raw(membershipID));
    std::vector<Project> result;
    while (st.step()) result.push_back(rows::project(st));
    return result;
}

void DatabaseMutator::updateProjectTitle(Identifier<Project> id, const QString& title)
{
    if (title.trimmed().isEmpty()) throw invalid(QStringLiteral("A project needs a title."));
    auto st = m_connection.prepare("UPDATE project SET title = ?1 WHERE id = ?2");
    st.bind(1, title).bind(2, id.rawValue).run();
}

void DatabaseMutator::updateProjectArchived(Identifier<Project> id, bool archived)
{
    auto st = m_connection.prepare("UPDATE project SET is_archived = ?1 WHERE id = ?2");
    st.bind(1, archived).bind(2, id.rawValue).run();
    m_rules.reset();
}

void DatabaseMutator::updateProjectPredicate(Identifier<Project> id, const std::optional<Predicate>& predicate)
{
    if (predicate && !predicate->isValid()) throw invalid(QStringLiteral("The rule is not valid."));
    auto st = m_connection.prepare("UPDATE project SET predicate = ?1 WHERE id = ?2");
    st.bind(1, rows::predicateText(predicate)).bind(2, id.rawValue).run();
    m_rules.reset();
}

void DatabaseMutator::updateProjectRuleListPosition(Identifier<Project> id, double position)
{
    auto st = m_connection.prepare("UPDATE project SET rule_list_position = ?1 WHERE id = ?2");
    st.bind(1, position).bind(2, id.rawValue).run();
    m_rules.reset();
}

void DatabaseMutator::updateProjectListPosition(Identifier<Project> id, double position)
{
    auto st = m_connection.prepare("UPDATE project SET list_position = ?1 WHERE id = ?2");
    st.bind(1, position).bind(2, id.rawValue).run();
}

// MARK: Projects

Project DatabaseMutator::insertProjectRow(const Project& v)
{
    auto st = m_connection.prepare(
        "INSERT INTO project (global_id, membership_id, parent_id, list_position, rule_list_position, title, color, "
        "productivity_score, predicate, is_archived, is_sample, property_bag) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    const QString globalID = v.globalID.isEmpty() ? rows::newGlobalID() : v.globalID;
    st.bind(1, globalID).bind(2, rows::raw(v.membershipID)).bind(3, rows::raw(v.parentID));
    st.bind(4, v.listPosition).bind(5, v.ruleListPosition).bind(6, v.title).bind(7, rows::colorValue(v.color));
    st.bind(8, v.productivityScore).bind(9, rows::predicateText(v.predicate)).bind(10, v.isArchived);
    st.bind(11, v.isSample).bind(12, rows::propertyBagText(v.propertyBag));
    st.run();
    m_rules.reset();
    return requireProject(Identifier<Project>(m_connection.lastInsertRowID()));
}

Project DatabaseMutator::insertProject(std::optional<Identifier<TeamMembership>> membershipID, const QString& title,
                                       std::optional<Identifier<Project>> parentID, std::optional<double> listPosition,
                                       const QColor& color, double productivityScore, bool isSample,
                                       const std::optional<Predicate>& predicate,
                                       const PropertyBagFieldValuePairs& propertyBagFieldValuePairs)
{
    enforcePermission(membershipID, TeamPermission::createProjects);
    if (title.trimmed().isEmpty()) throw invalid(QStringLiteral("A project needs a title."));
    if (!isFiniteNumber(productivityScore) || productivityScore < -1 || productivityScore > 1)
        throw invalid(QStringLiteral("A productivity score lies between -1 and 1."));
    if (listPosition && !isFiniteNumber(*listPosition)) throw invalid(QStringLiteral("Invalid list position."));
    if (predicate && !predicate->isValid()) throw invalid(QStringLiteral("The rule is not valid."));
    if (parentID) {
        const Project parent = requireProject(*parentID);
        if (parent.membershipID != membershipID)
            throw invalid(QStringLiteral("A sub-project belongs to the same list as its parent."));
    }
    Project v;
    v.membershipID = membershipID;
    v.parentID = parentID;
    v.title = title;
    v.color = color;
    v.productivityScore = productivityScore;
    v.isSample = isSample;
    v.predicate = predicate;
    for (const auto& [key, value] : propertyBagFieldValuePairs) v.propertyBag.insert(key, value);
    {
        auto st = m_connection.prepare("SELECT IFNULL(MAX(list_position) + 1, 0) FROM project "
                                       "WHERE membership_id IS ?1 AND parent_id IS ?2 AND deleted_at IS NULL");
        st.bind(1, rows::raw(membershipID)).bind(2, rows::raw(parentID));
        v.listPosition = listPosition ? *listPosition : (st.step() ? st.real(0) : 0);
    }
    {
        auto st = m_connection.prepare("SELECT IFNULL(MAX(rule_list_position) + 1, 0) FROM project "
                                       "WHERE membership_id IS ?1 AND deleted_at IS NULL");
        st.bind(1, rows::raw(membershipID));
        v.ruleListPosition = st.step() ? st.real(0) : 0;
    }
    return insertProjectRow(v);
}

Identifier<Project> DatabaseMutator::copyProjectTree(const Project& source,
                                                     std::optional<Identifier<TeamMembership>> membershipID,
                                                     std::optional<Identifier<Project>> parentID, bool includeChildren,
                                                     const QString& titleSuffix)
{
    Project copy = source;
    copy.globalID.clear();
    copy.membershipID = membershipID;
    copy.parentID = parentID;
    copy.title = source.title + titleSuffix;
    copy.deletedAt.reset();
    {
        auto st = m_connection.prepare("SELECT IFNULL(MAX(rule_list_position) + 1, 0) FROM project "
                                       "WHERE membership_id IS ?1 AND deleted_at IS NULL");
        st.bind(1, rows::raw(membershipID));
        copy.ruleListPosition = st.step() ? st.real(0) : 0;
    }
    const Identifier<Project> newID = insertProjectRow(copy).id;
    if (includeChildren) {
        std::vector<Project> children;
        auto st = m_connection.prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project WHERE project.parent_id = ?1 "
                                       "AND project.deleted_at IS NULL ORDER BY project.list_position, project.id");
        st.bind(1, source.id.rawValue);
        while (st.step()) children.push_back(rows::project(st));
        for (const auto& child : children) copyProjectTree(child, membershipID, newID, true, QString());
    }
    return newID;
}

Project DatabaseMutator::duplicateProject(Identifier<Project> projectID,
                                          std::optional<Identifier<TeamMembership>> membershipID, bool includeChildren)
{
    const Project source = requireProject(projectID);
    enforcePermission(membershipID, TeamPermission::createProjects);
    // Within the same list the copy sits right after the original; in another
    // list it becomes top-level.
    const bool sameList = membershipID == source.membershipID;
    const auto parentID = sameList ? source.parentID : std::nullopt;
    if (sameList) {
        auto shift = m_connection.prepare("UPDATE project SET list_position = list_position + 1 WHERE "
                                          "membership_id IS ?1 AND parent_id IS ?2 AND list_position > ?3");
        shift.bind(1, rows::raw(source.membershipID)).bind(2, rows::raw(source.parentID)).bind(3, source.listPosition);
        shift.run();
    }
    Project positioned = source;
    if (sameList) positioned.listPosition = source.listPosition + 1;
    const QString suffix = QLatin1Char(' ') + QCoreApplication::translate("HalvikDatabase", "copy",
                                                                          "Grouping List: Suffix of a duplicated project's title.");
    const auto newID = copyProjectTree(positioned, membershipID, parentID, includeChildren, suffix);
    return requireProject(newID);
}

void DatabaseMutator::sortChildrenAlphabetically(const ProjectWrapper& wrapper, bool recursively, bool sortArchivedLast)
{
    enforcePermission(wrapper.membershipID, TeamPermission::editProjects);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::function<void(std::optional<Identifier<Project>>)> sortLevel = [&](std::optional<Identifier<Project>> parent) {
        std::vector<Project> children;
        auto st = m_connection.prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project WHERE project.parent_id IS ?1 "
                                       "AND project.membership_id IS ?2 AND project.deleted_at IS NULL");
        st.bind(1, rows::raw(parent)).bind(2, rows::raw(wrapper.membershipID));
        while (st.step()) children.push_back(rows::project(st));
        std::stable_sort(children.begin(), children.end(), [&](const Project& a, const Project& b) {
            if (sortArchivedLast && a.isArchived != b.isArchived) return !a.isArchived;
            const int order = collator.compare(a.title, b.title);
            return order != 0 ? order < 0 : a.id < b.id;
        });
        for (size_t i = 0; i < children.size(); ++i) updateProjectListPosition(children[i].id, double(i));
        if (recursively)
            for (const auto& child : children) sortLevel(child.id);
    };
    sortLevel(wrapper.projectID());
}

std::vector<Project> DatabaseMutator::copyPrivateProjects(const std::vector<Identifier<Project>>& projectIDs,
                                                          Identifier<TeamMembership> to, bool mergeWithExistingIfAvailable)
{
    enforcePermission(to, TeamPermission::createProjects);
    std::vector<Project> result;
    std::function<Identifier<Project>(const Project&, std::optional<Identifier<Project>>)> copy =
        [&](const Project& source, std::optional<Identifier<Project>> parent) {
            std::optional<Identifier<Project>> target;
            if (mergeWithExistingIfAvailable) {
                auto st = m_connection.prepare("SELECT id FROM project WHERE membership_id = ?1 AND parent_id IS ?2 "
                                               "AND title = ?3 AND deleted_at IS NULL ORDER BY id LIMIT 1");
                st.bind(1, to.rawValue).bind(2, rows::raw(parent)).bind(3, source.title);
                if (st.step()) target = Identifier<Project>(st.int64(0));
            }
            if (!target) {
                Project v = source;
                v.globalID.clear();
                v.membershipID = to;
                v.parentID = parent;
                v.deletedAt.reset();
                auto st = m_connection.prepare("SELECT IFNULL(MAX(rule_list_position) + 1, 0) FROM project "
                                               "WHERE membership_id IS ?1 AND deleted_at IS NULL");
                st.bind(1, to.rawValue);
                v.ruleListPosition = st.step() ? st.real(0) : 0;
                target = insertProjectRow(v).id;
            }
            std::vector<Project> children;
            auto st = m_connection.prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project WHERE project.parent_id = ?1 "
                                           "AND project.deleted_at IS NULL ORDER BY project.list_position, project.id");
            st.bind(1, source.id.rawValue);
            while (st.step()) children.push_back(rows::project(st));
            for (const auto& child : children) copy(child, target);
            return *target;
        };
    for (const auto& id : projectIDs) {
        const Project source = requireProject(id);
        if (source.membershipID) throw invalid(QStringLiteral("Only personal projects can be copied to a team."));
        result.push_back(requireProject(copy(source, std::nullopt)));
    }
    return result;
}

void DatabaseMutator::moveProjectsWithRulesToEndOfRuleList(std::optional<Identifier<TeamMembership>> membershipID)
{
    enforcePermission(membershipID, TeamPermission::editRuleOrder);
    std::vector<Project> list = projects(membershipID);
    std::stable_partition(list.begin(), list.end(), [](const Project& p) { return !p.hasRule(); });
    for (size_t i = 0; i < list.size(); ++i) updateProjectRuleListPosition(list[i].id, double(i));
}

// MARK: Filters

Filter DatabaseMutator::insertFilter(const QString& title, const std::optional<Predicate>& predicate, bool isSample,
                                     const PropertyBagFieldValuePairs& propertyBagFieldValuePairs)
{
    if (title.trimmed().isEmpty()) throw invalid(QStringLiteral("A filter needs a title."));
    if (predicate && !predicate->isValid()) throw invalid(QStringLiteral("The filter's rule is not valid."));
    PropertyBag bag;
    for (const auto& [key, value] : propertyBagFieldValuePairs) bag.insert(key, value);
    auto st = m_connection.prepare(
        "INSERT INTO filter (global_id, title, predicate, list_position, is_sample, property_bag) "
        "VALUES (?1, ?2, ?3, (SELECT IFNULL(MAX(list_position) + 1, 0) FROM filter WHERE deleted_at IS NULL), ?4, ?5)");
    st.bind(1, rows::newGlobalID()).bind(2, title).bind(3, rows::predicateText(predicate)).bind(4, isSample);
    st.bind(5, rows::propertyBagText(bag)).run();
    auto read = m_connection.prepare("SELECT " HDB_FILTER_COLUMNS " FROM filter WHERE filter.id = ?1");
    read.bind(1, m_connection.lastInsertRowID());
    read.step();
    return rows::filter(read);
}

// MARK: Activities

Identifier<Application> DatabaseMutator::findOrInsertApplication(const std::optional<QString>& bundleIdentifier,
                                                                 const std::optional<QString>& executable,
                                                                 const std::optional<QString>& title)
{
    QString identity;
    if (bundleIdentifier && !bundleIdentifier->isEmpty()) identity = *bundleIdentifier;
    else if (executable && !executable->isEmpty()) identity = QStringLiteral("executable:") + *executable;
    else identity = QStringLiteral("unknown");
    {
        auto st = m_connection.prepare("SELECT id, title FROM application WHERE identity = ?1");
        st.bind(1, identity);
        if (st.step()) {
            const Identifier<Application> id(st.int64(0));
            const bool hasTitle = !st.isNull(1);
            st.reset();
            if (!hasTitle && title && !title->isEmpty()) {
                auto update = m_connection.prepare("UPDATE application SET title = ?1 WHERE id = ?2");
                update.bind(1, *title).bind(2, id.rawValue).run();
            }
            return id;
        }
    }
    auto st = m_connection.prepare("INSERT INTO application (identity, bundle_identifier, executable, title, color) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bind(1, identity).bind(2, bundleIdentifier).bind(3, executable);
    st.bind(4, title && !title->isEmpty() ? title : std::nullopt).bind(5, rows::colorValue(colorForIdentity(identity)));
    st.run();
    return Identifier<Application>(m_connection.lastInsertRowID());
}

DatabaseMutator::RuleSet& DatabaseMutator::rules()
{
    if (m_rules) return *m_rules;
    auto set = std::make_shared<RuleSet>();
    std::vector<Project> all;
    {
        auto st = m_connection.prepare(
            "SELECT " HDB_PROJECT_COLUMNS " FROM project LEFT JOIN team_membership m ON m.id = project.membership_id "
            "WHERE project.deleted_at IS NULL AND (project.membership_id IS NULL OR m.is_active = 1) "
            "ORDER BY project.membership_id IS NULL, project.membership_id, project.rule_list_position, project.id");
        while (st.step()) all.push_back(rows::project(st));
    }
    std::unordered_map<Identifier<Project>, const Project*> byID;
    for (const auto& p : all) byID[p.id] = &p;
    auto archivedAbove = [&](const Project& p) {
        std::optional<Identifier<Project>> cursor = p.parentID;
        for (size_t steps = 0; cursor && steps <= all.size(); ++steps) {
            auto it = byID.find(*cursor);
            if (it == byID.end()) return false;
            if (it->second->isArchived) return true;
            cursor = it->second->parentID;
        }
        return false;
    };
    std::vector<ProjectRule> ordered;
    for (const auto& p : all)
        if (p.predicate && !p.isArchived && !archivedAbove(p))
            ordered.push_back(ProjectRule{p.id.rawValue, *p.predicate, p.ruleListPosition, p.membershipID.has_value()});
    for (const ProjectRule& rule : sortedByRulePriority(std::move(ordered)))
        set->rules.emplace_back(Identifier<Project>(rule.projectID), rule.predicate);
    m_rules = set;
    return *m_rules;
}

AppActivity DatabaseMutator::insertAppActivity(const AppActivityRecord& r)
{
    if (!isFiniteNumber(r.startDate) || !isFiniteNumber(r.endDate) || r.endDate < r.startDate)
        throw invalid(QStringLiteral("An activity ends after it starts."));
    if (r.endDate - r.startDate > schema::maximumActivityDuration())
        throw invalid(QStringLiteral("An activity lasts at most a week."));
    const auto applicationID = findOrInsertApplication(r.bundleIdentifier, r.executable, r.applicationTitle);
    auto deviceID = r.deviceID;
    if (!deviceID) {
        if (!m_currentDevice) {
            auto st = m_connection.prepare("SELECT id FROM device WHERE is_current = 1 ORDER BY id LIMIT 1");
            if (st.step()) m_currentDevice = Identifier<Device>(st.int64(0));
            else {
                st.reset();
                m_currentDevice = insertDevice(rows::newGlobalID(), QSysInfo::machineHostName(), true).id;
            }
        }
        deviceID = m_currentDevice;
    }
    ApplicationFields app{r.bundleIdentifier, r.applicationTitle, r.executable};
    const auto projectID =
        rules().firstMatch(subjectFor(app, r.windowTitle, r.documentTitle, r.documentPath, r.url, r.pathComponents));

    auto st = m_connection.prepare(
        "INSERT INTO app_activity (global_id, start_date, end_date, application_id, window_title, document_title, "
        "document_path, url, path_components, device_id, project_id, is_private) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    AppActivity a;
    a.globalID = rows::newGlobalID();
    a.startDate = r.startDate;
    a.endDate = r.endDate;
    a.applicationID = applicationID;
    a.windowTitle = r.windowTitle;
    a.documentTitle = r.documentTitle;
    a.documentPath = r.documentPath;
    a.url = r.url;
    a.pathComponents = r.pathComponents;
    a.deviceID = deviceID;
    a.projectID = projectID;
    a.isPrivate = r.isPrivate;
    st.bind(1, a.globalID).bind(2, a.startDate).bind(3, a.endDate).bind(4, applicationID.rawValue);
    st.bind(5, a.windowTitle).bind(6, a.documentTitle).bind(7, a.documentPath).bind(8, a.url);
    st.bind(9, rows::pathComponentsText(a.pathComponents)).bind(10, rows::raw(a.deviceID)).bind(11, rows::raw(a.projectID));
    st.bind(12, a.isPrivate).run();
    a.id = Identifier<AppActivity>(m_connection.lastInsertRowID());
    return a;
}

TaskActivity DatabaseMutator::insertTaskActivity(double startDate, std::optional<double> endDate,
                                                 const std::optional<QString>& title, const QString& notes,
                                                 std::optional<Identifier<Project>> projectID, const QString& provenance)
{
    if (!isFiniteNumber(startDate) || (endDate && (!isFiniteNumber(*endDate) || *endDate < startDate)))
        throw invalid(QStringLiteral("A time entry ends after it starts."));
    if (projectID) {
        const Project p = requireProject(*projectID);
        enforcePermission(p.membershipID, TeamPermission::assignActivities);
    }
    if (!endDate) {
        // One running timer at a time: a new one ends the previous.
        stopRunningTaskActivity(startDate);
    }
    auto st = m_connection.prepare("INSERT INTO task_activity (global_id, start_date, end_date, title, notes, project_id, "
                                   "provenance, device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                   "(SELECT id FROM device WHERE is_current = 1 ORDER BY id LIMIT 1))");
    st.bind(1, rows::newGlobalID()).bind(2, startDate).bind(3, endDate).bind(4, title).bind(5, notes.isNull() ? QStringLiteral("") : notes);
    st.bind(6, rows::raw(projectID)).bind(7, provenance.isNull() ? QStringLiteral("") : provenance).run();
    auto read = m_connection.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity WHERE task_activity.id = ?1");
    read.bind(1, m_connection.lastInsertRowID());
    read.step();
    return rows::taskActivity(read);
}

TaskActivity DatabaseMutator::updateTaskActivity(Identifier<TaskActivity> id, double startDate, std::optional<double> endDate,
                                                 const std::optional<QString>& title, const QString& notes,
                                                 std::optional<Identifier<Project>> projectID)
{
    if (!isFiniteNumber(startDate) || (endDate && (!isFiniteNumber(*endDate) || *endDate < startDate)))
        throw invalid(QStringLiteral("A time entry ends after it starts."));
    if (projectID) {
        const Project p = requireProject(*projectID);
        enforcePermission(p.membershipID, TeamPermission::assignActivities);
    }
    auto st = m_connection.prepare("UPDATE task_activity SET start_date = ?1, end_date = ?2, title = ?3, notes = ?4, "
                                   "project_id = ?5 WHERE id = ?6 AND deleted_at IS NULL");
    st.bind(1, startDate).bind(2, endDate).bind(3, title && !title->isEmpty() ? title : std::nullopt);
    st.bind(4, notes.isNull() ? QStringLiteral("") : notes).bind(5, rows::raw(projectID)).bind(6, id.rawValue).run();
    if (m_connection.changes() == 0) throw notFound(QStringLiteral("The time entry no longer exists."));
    auto read = m_connection.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity WHERE task_activity.id = ?1");
    read.bind(1, id.rawValue);
    read.step();
    return rows::taskActivity(read);
}

std::optional<TaskActivity> DatabaseMutator::stopRunningTaskActivity(double endDate)
{
    std::optional<TaskActivity> running;
    {
        auto st = m_connection.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity "
                                       "WHERE end_date IS NULL AND deleted_at IS NULL ORDER BY start_date DESC LIMIT 1");
        if (st.step()) running = rows::taskActivity(st);
    }
    if (!running) return std::nullopt;
    running->endDate = std::max(endDate, running->startDate);
    auto st = m_connection.prepare("UPDATE task_activity SET end_date = ?1 WHERE id = ?2");
    st.bind(1, *running->endDate).bind(2, running->id.rawValue).run();
    return running;
}

Device DatabaseMutator::insertDevice(const QString& globalID, const QString& name, bool isCurrent)
{
    if (isCurrent) m_connection.execute("UPDATE device SET is_current = 0 WHERE is_current = 1");
    auto st = m_connection.prepare("INSERT INTO device (global_id, name, is_current) VALUES (?1, ?2, ?3)");
    st.bind(1, globalID).bind(2, name).bind(3, isCurrent).run();
    return Device{Identifier<Device>(m_connection.lastInsertRowID()), globalID, name, isCurrent};
}

TeamMembership DatabaseMutator::insertTeamMembership(qint64 teamID, const QString& teamName, quint64 permissions,
                                                     quint64 sharedOperations)
{
    auto st = m_connection.prepare("INSERT INTO team_membership (global_id, team_id, team_name, permissions, "
                                   "shared_operations, is_active) VALUES (?1, ?2, ?3, ?4, ?5, 1)");
    TeamMembership m;
    m.globalID = rows::newGlobalID();
    m.teamID = teamID;
    m.teamName = teamName;
    m.permissions = permissions;
    m.sharedOperations = sharedOperations;
    st.bind(1, m.globalID).bind(2, teamID).bind(3, teamName).bind(4, qint64(permissions)).bind(5, qint64(sharedOperations));
    st.run();
    m.id = Identifier<TeamMembership>(m_connection.lastInsertRowID());
    m_rules.reset();
    return m;
}

Integration DatabaseMutator::insertIntegration(const QString& descriptorIdentifier, const QString& matchingIdentifier,
                                               const QString& displayTitle, bool isListed)
{
    if (descriptorIdentifier.isEmpty()) throw invalid(QStringLiteral("An integration needs a kind."));
    auto st = m_connection.prepare("INSERT INTO integration (global_id, descriptor_identifier, matching_identifier, "
                                   "display_title, is_listed) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bind(1, rows::newGlobalID()).bind(2, descriptorIdentifier).bind(3, matchingIdentifier).bind(4, displayTitle);
    st.bind(5, isListed).run();
    auto read = m_connection.prepare("SELECT " HDB_INTEGRATION_COLUMNS " FROM integration WHERE integration.id = ?1");
    read.bind(1, m_connection.lastInsertRowID());
    read.step();
    return rows::integration(read);
}

void DatabaseMutator::setIntegrationState(Identifier<Integration> integrationID, bool isOutdated,
                                          const std::optional<QUrl>& webAppURL)
{
    auto st = m_connection.prepare("UPDATE integration SET is_outdated = ?1, web_app_url = ?2 WHERE id = ?3");
    st.bind(1, isOutdated);
    if (webAppURL) st.bind(2, webAppURL->toString(QUrl::FullyEncoded));
    st.bind(3, integrationID.rawValue).run();
    if (m_connection.changes() == 0)
        throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The integration no longer exists."));
}

IntegrationProject DatabaseMutator::insertIntegrationProject(Identifier<Integration> integrationID,
                                                             std::optional<Identifier<Project>> projectID,
                                                             const QString& externalIdentifier, const QString& title,
                                                             bool isHidden)
{
    auto st = m_connection.prepare("INSERT INTO integration_project (integration_id, project_id, external_identifier, "
                                   "title, is_hidden) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bind(1, integrationID.rawValue).bind(2, rows::raw(projectID)).bind(3, externalIdentifier).bind(4, title);
    st.bind(5, isHidden).run();
    IntegrationProject project;
    project.id = Identifier<IntegrationProject>(m_connection.lastInsertRowID());
    project.integrationID = integrationID;
    project.projectID = projectID;
    project.externalIdentifier = externalIdentifier;
    project.title = title;
    project.isHidden = isHidden;
    return project;
}

// MARK: Rules

int DatabaseMutator::applyRules(const DateRange& range, const std::optional<std::set<Identifier<Project>>>& onlyProjects)
{
    RuleSet& set = rules();
    struct Row {
        qint64 id;
        std::optional<qint64> projectID;
        std::optional<qint64> newProjectID;
    };
    std::vector<Row> changes;
    {
        double longest = 0;
        {
            auto st = m_connection.prepare("SELECT longest FROM app_activity_stats WHERE id = 1");
            if (st.step()) longest = st.real(0);
        }
        auto st = m_connection.prepare(
            "SELECT a.id, a.project_id, a.window_title, a.document_title, a.document_path, a.url, a.path_components, "
            "app.bundle_identifier, app.title, app.executable FROM app_activity a JOIN application app ON app.id = a.application_id "
            "WHERE a.start_date >= ?1 AND a.start_date <= ?2 AND a.end_date >= ?3 AND a.is_deleted = 0 "
            "AND a.project_set_by_hand = 0");
        st.bind(1, range.start() - longest).bind(2, range.end()).bind(3, range.start());
        while (st.step()) {
            const auto projectID = st.optionalInt64(1);
            ApplicationFields app{st.optionalText(7), st.optionalText(8), st.optionalText(9)};
            const auto windowTitle = st.optionalText(2);
            const auto documentTitle = st.optionalText(3);
            const auto documentPath = st.optionalText(4);
            const auto url = st.optionalText(5);
            const auto components = st.optionalText(6);
            const auto found = set.firstMatch(
                subjectFor(app, windowTitle, documentTitle, documentPath, url, rows::pathComponents(components)));
            const std::optional<qint64> match = found ? std::optional(found->rawValue) : std::nullopt;
            if (match == projectID) continue;
            if (onlyProjects) {
                auto involved = [&](const std::optional<qint64>& p) {
                    return p && onlyProjects->count(Identifier<Project>(*p));
                };
                if (!involved(projectID) && !involved(match)) continue;
            }
            changes.push_back(Row{st.int64(0), projectID, match});
        }
    }
    auto update = m_connection.prepare("UPDATE app_activity SET project_id = ?1 WHERE id = ?2");
    for (const auto& row : changes) {
        update.bind(1, row.newProjectID).bind(2, row.id);
        update.run();
        update.reset();
    }
    return int(changes.size());
}

// MARK: Deletion

void DatabaseMutator::deleteBatch(const std::vector<BatchDeletable::Target>& targets, bool soft)
{
    std::vector<Identifier<Project>> projects;
    std::vector<Identifier<Filter>> filters;
    std::vector<Identifier<AppActivity>> appActivities;
    std::vector<Identifier<TaskActivity>> taskActivities;
    for (const auto& t : targets) {
        switch (t.kind) {
        case BatchDeletable::EntityKind::project: projects.emplace_back(t.identifier); break;
        case BatchDeletable::EntityKind::filter: filters.emplace_back(t.identifier); break;
        case BatchDeletable::EntityKind::appActivity: appActivities.emplace_back(t.identifier); break;
        case BatchDeletable::EntityKind::taskActivity: taskActivities.emplace_back(t.identifier); break;
        }
    }
    if (!appActivities.empty()) AppActivity::Delete{appActivities}.enforcePermissionsAndApply(*this);
    if (!taskActivities.empty()) TaskActivity::Delete{taskActivities, !soft}.enforcePermissionsAndApply(*this);
    if (!filters.empty()) Filter::Delete{filters, !soft}.enforcePermissionsAndApply(*this);
    if (!projects.empty()) Project::Delete{projects, !soft}.enforcePermissionsAndApply(*this);
}
