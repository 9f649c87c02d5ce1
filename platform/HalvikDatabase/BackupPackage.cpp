#include "HalvikDatabase/BackupPackage.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Rows.h"
#include "HalvikDatabase/Schema.h"

#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace BackupPackage {

namespace {

const QString kManifestName = QStringLiteral("manifest.json");
const QString kDatabaseName = QStringLiteral("Halvik.sqlite");

[[noreturn]] void reject(const QString& why)
{
    throw DatabaseError(DatabaseError::Kind::InvalidBackup, QStringLiteral("The backup cannot be imported: %1").arg(why));
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// Copies the database through SQLite's online backup, over a connection of
// its own (the handle's reads go on meanwhile); the copy is a single file
// without journal.
void copyDatabase(const Database& db, const QString& destination)
{
    auto source = sql::Connection::open(db.path(), sql::Connection::Mode::ReadWrite);
    source->execute("PRAGMA query_only = ON");
    auto target = sql::Connection::open(destination, sql::Connection::Mode::ReadWrite);
    target->execute("PRAGMA journal_mode = DELETE");
    sqlite3_backup* backup = sqlite3_backup_init(target->handle(), "main", source->handle(), "main");
    if (!backup) target->fail(sqlite3_errcode(target->handle()), "backup");
    // Whole copy in one step: a consistent snapshot even while others write.
    // A busy source has already waited for the busy time-out; a few more
    // tries, then the backup fails (and is tried again next time).
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < 5 && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED); ++attempt)
        rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) target->fail(rc, "backup");
    // The backup copies the source's journal mode; the copy stands alone.
    target->execute("PRAGMA journal_mode = DELETE");
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QChar(0));
}

// The file `name` inside the package, refusing anything that is not a plain
// regular file there (links, folders, paths leading out).
QString fileInsidePackage(const QString& packagePath, const QString& name)
{
    if (!isPlainFileName(name)) reject(QStringLiteral("the manifest names a file outside the package."));
    const QString canonicalPackage = QFileInfo(packagePath).canonicalFilePath();
    const QString candidate = QDir(canonicalPackage).filePath(name);
    const QFileInfo info(candidate);
    if (info.isSymLink()) reject(QStringLiteral("the package contains a link."));
    if (!info.exists() || !info.isFile()) reject(QStringLiteral("a file of the package is missing."));
    const QString canonical = info.canonicalFilePath();
    if (!canonical.startsWith(canonicalPackage + QLatin1Char('/')))
        reject(QStringLiteral("the manifest names a file outside the package."));
    return canonical;
}

}  // namespace

QString automaticBackupsFolder()
{
    return QDir(Profile::dataDirectory()).filePath(QStringLiteral("Backups"));
}

QString create(const Database& db, const QString& folder, const QString& name)
{
    if (!isPlainFileName(name)) throw DatabaseError(DatabaseError::Kind::InvalidArgument, QStringLiteral("Invalid backup name."));
    QDir().mkpath(folder);
    const QString finalPath = QDir(folder).filePath(name + QLatin1String(packageExtension));
    const QString partialPath = finalPath + QStringLiteral(".partial");
    QDir(partialPath).removeRecursively();
    if (!QDir().mkpath(partialPath))
        throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("Cannot create the backup folder."));
    try {
        const QString databasePath = QDir(partialPath).filePath(kDatabaseName);
        copyDatabase(db, databasePath);
        int schemaVersion = 0;
        {
            auto copy = sql::Connection::open(databasePath, sql::Connection::Mode::ReadOnlyImmutable);
            schemaVersion = schema::storedVersion(*copy);
        }
        QJsonObject manifest;
        manifest.insert(QStringLiteral("format"), QString::fromLatin1(formatIdentifier));
        manifest.insert(QStringLiteral("formatVersion"), formatVersion);
        manifest.insert(QStringLiteral("schemaVersion"), schemaVersion);
        manifest.insert(QStringLiteral("createdAt"),
                        QDateTime::fromSecsSinceEpoch(qint64(Scheduler::shared().clock().now()), QTimeZone::utc())
                            .toString(Qt::ISODate));
        manifest.insert(QStringLiteral("database"), kDatabaseName);
        manifest.insert(QStringLiteral("databaseSize"), double(QFileInfo(databasePath).size()));
        manifest.insert(QStringLiteral("databaseSHA256"), sha256Of(databasePath));
        QFile file(QDir(partialPath).filePath(kManifestName));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 || !file.flush())
            throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("Cannot write the backup manifest."));
        file.close();
        QDir(finalPath).removeRecursively();
        if (!QDir().rename(partialPath, finalPath))
            throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("Cannot finish the backup."));
    } catch (...) {
        QDir(partialPath).removeRecursively();
        throw;
    }
    return finalPath;
}

QString createAutomaticBackup(const Database& db, int keep)
{
    const QString folder = automaticBackupsFolder();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(Scheduler::shared().clock().now() * 1000), QTimeZone::utc());
    QString name = now.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss-zzz'Z'"));
    const QString path = create(db, folder, name);
    // The names sort by time; keep the newest.
    QStringList packages = QDir(folder).entryList({QStringLiteral("*") + QLatin1String(packageExtension)},
                                                  QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    while (packages.size() > std::max(keep, 1)) {
        QDir(QDir(folder).filePath(packages.takeFirst())).removeRecursively();
    }
    return path;
}

Manifest validate(const QString& packagePath, const Limits& limits)
{
    const QFileInfo packageInfo(packagePath);
    if (!packagePath.endsWith(QLatin1String(packageExtension))) reject(QStringLiteral("the file is not a backup package."));
    if (packageInfo.isSymLink() || !packageInfo.isDir()) reject(QStringLiteral("the package is not a folder."));

    const QString manifestPath = fileInsidePackage(packagePath, kManifestName);
    if (QFileInfo(manifestPath).size() > limits.maximumManifestSize) reject(QStringLiteral("the manifest is too large."));
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly)) reject(QStringLiteral("the manifest cannot be read."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(limits.maximumManifestSize + 1), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        reject(QStringLiteral("the manifest is not valid."));
    const QJsonObject object = document.object();

    auto integer = [&](const char* key, double low, double high) {
        const QJsonValue value = object.value(QLatin1String(key));
        const double number = value.toDouble(std::nan(""));
        if (!value.isDouble() || !std::isfinite(number) || number != std::floor(number) || number < low || number > high)
            reject(QStringLiteral("the manifest's \"%1\" is not valid.").arg(QLatin1String(key)));
        return qint64(number);
    };
    Manifest m;
    if (object.value(QStringLiteral("format")).toString() != QLatin1String(formatIdentifier))
        reject(QStringLiteral("the package is not a backup of this application."));
    m.formatVersion = int(integer("formatVersion", 1, 1000000));
    if (m.formatVersion > formatVersion) reject(QStringLiteral("the backup was made by a newer version."));
    m.schemaVersion = int(integer("schemaVersion", 1, 1000000));
    if (m.schemaVersion > schema::currentVersion()) reject(QStringLiteral("the backup was made by a newer version."));
    m.databaseSize = integer("databaseSize", 1, double(limits.maximumDatabaseSize));
    m.databaseFileName = object.value(QStringLiteral("database")).toString();
    m.databaseSHA256 = object.value(QStringLiteral("databaseSHA256")).toString();
    m.createdAt = QDateTime::fromString(object.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);

    const QString databasePath = fileInsidePackage(packagePath, m.databaseFileName);
    const qint64 size = QFileInfo(databasePath).size();
    if (size > limits.maximumDatabaseSize) reject(QStringLiteral("the database is too large."));
    if (size != m.databaseSize) reject(QStringLiteral("the database does not match its manifest."));
    if (m.databaseSHA256.size() != 64 || sha256Of(databasePath) != m.databaseSHA256.toLower())
        reject(QStringLiteral("the database does not match its manifest."));

    try {
        auto connection = sql::Connection::open(databasePath, sql::Connection::Mode::ReadOnlyImmutable);
        QString problem;
        if (!connection->integrityCheckPasses(&problem)) reject(QStringLiteral("the database is damaged (%1).").arg(problem));
        if (schema::storedVersion(*connection) != m.schemaVersion)
            reject(QStringLiteral("the database does not match its manifest."));
        // Everything read later must be a plain table.
        auto tables = connection->prepare(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
            "('device', 'application', 'team_membership', 'project', 'filter', 'app_activity', 'task_activity', 'integration')");
        if (!tables.step() || tables.int64(0) != 8) reject(QStringLiteral("the database lacks some of its tables."));
    } catch (const DatabaseError& error) {
        if (error.kind() == DatabaseError::Kind::InvalidBackup) throw;
        reject(QStringLiteral("the database cannot be read (%1).").arg(error.message()));
    }
    return m;
}

ImportSummary importInto(DatabaseMutator& mutator, const QString& packagePath, const Limits& limits)
{
    const Manifest manifest = validate(packagePath, limits);
    const QString databasePath = fileInsidePackage(packagePath, manifest.databaseFileName);
    auto source = sql::Connection::open(databasePath, sql::Connection::Mode::ReadOnlyImmutable);
    sql::Transaction snapshot(*source, sql::Transaction::Kind::Deferred);
    sql::Connection& target = mutator.connection();
    mutator.disableUndo();
    ImportSummary summary;

    // Looks a row up by its global id; answers the local id.
    auto localID = [&](const char* lookupSQL, const QString& key) -> std::optional<qint64> {
        auto st = target.prepare(lookupSQL);
        st.bind(1, key);
        if (st.step()) return st.int64(0);
        return std::nullopt;
    };
    auto mapped = [](const std::unordered_map<qint64, qint64>& map, std::optional<qint64> id) -> std::optional<qint64> {
        if (!id) return std::nullopt;
        auto it = map.find(*id);
        return it == map.end() ? std::nullopt : std::optional(it->second);
    };
    auto requireText = [](const sql::Statement& st, int column) {
        if (st.isNull(column) || st.text(column).isEmpty()) reject(QStringLiteral("a row lacks its identifier."));
        return st.text(column);
    };

    std::unordered_map<qint64, qint64> devices, applications, memberships, projects;
    {
        auto st = source->prepare("SELECT id, global_id, name FROM device");
        while (st.step()) {
            const QString globalID = requireText(st, 1);
            auto id = localID("SELECT id FROM device WHERE global_id = ?1", globalID);
            if (!id) id = mutator.insertDevice(globalID, st.text(2), false).id.rawValue;
            devices[st.int64(0)] = *id;
        }
    }
    {
        auto st = source->prepare("SELECT id, identity, bundle_identifier, executable, title, color, icon FROM application");
        while (st.step()) {
            const QString identity = requireText(st, 1);
            auto id = localID("SELECT id FROM application WHERE identity = ?1", identity);
            if (!id) {
                auto insert = target.prepare("INSERT INTO application (identity, bundle_identifier, executable, title, color, icon) "
                                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
                insert.bind(1, identity).bind(2, st.optionalText(2)).bind(3, st.optionalText(3)).bind(4, st.optionalText(4));
                insert.bind(5, st.int64(5)).bind(6, st.blob(6)).run();
                id = target.lastInsertRowID();
            }
            applications[st.int64(0)] = *id;
        }
    }
    {
        auto st = source->prepare("SELECT id, global_id, team_id, team_name, permissions, shared_operations, is_active FROM team_membership");
        while (st.step()) {
            const QString globalID = requireText(st, 1);
            auto id = localID("SELECT id FROM team_membership WHERE global_id = ?1", globalID);
            if (!id) {
                auto insert = target.prepare("INSERT INTO team_membership (global_id, team_id, team_name, permissions, "
                                             "shared_operations, is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
                insert.bind(1, globalID).bind(2, st.int64(2)).bind(3, st.text(3)).bind(4, st.int64(4)).bind(5, st.int64(5));
                insert.bind(6, st.int64(6)).run();
                id = target.lastInsertRowID();
            }
            memberships[st.int64(0)] = *id;
        }
    }
    {
        // Parents first: rows are inserted without parent, linked afterwards.
        std::vector<std::pair<qint64, std::optional<qint64>>> parentLinks;
        auto st = source->prepare("SELECT " HDB_PROJECT_COLUMNS " FROM project");
        while (st.step()) {
            Project p = rows::project(st);
            if (p.globalID.isEmpty()) reject(QStringLiteral("a row lacks its identifier."));
            if (!std::isfinite(p.productivityScore) || p.productivityScore < -1 || p.productivityScore > 1)
                reject(QStringLiteral("a project has an invalid productivity score."));
            auto id = localID("SELECT id FROM project WHERE global_id = ?1", p.globalID);
            if (id) {
                projects[p.id.rawValue] = *id;
                continue;
            }
            const auto membership = mapped(memberships, rows::raw(p.membershipID));
            auto insert = target.prepare(
                "INSERT INTO project (global_id, membership_id, list_position, rule_list_position, title, color, "
                "productivity_score, predicate, is_archived, is_sample, deleted_at, property_bag) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
            insert.bind(1, p.globalID).bind(2, membership).bind(3, p.listPosition).bind(4, p.ruleListPosition);
            insert.bind(5, p.title).bind(6, rows::colorValue(p.color)).bind(7, p.productivityScore);
            // The rule text as it was stored, when it still parses.
            insert.bind(8, rows::predicateText(p.predicate)).bind(9, p.isArchived).bind(10, p.isSample);
            insert.bind(11, p.deletedAt).bind(12, rows::propertyBagText(p.propertyBag)).run();
            const qint64 newID = target.lastInsertRowID();
            projects[p.id.rawValue] = newID;
            parentLinks.emplace_back(newID, rows::raw(p.parentID));
            ++summary.projects;
        }
        auto link = target.prepare("UPDATE project SET parent_id = ?1 WHERE id = ?2");
        for (const auto& [id, parent] : parentLinks) {
            const auto newParent = mapped(projects, parent);
            if (!newParent || *newParent == id) continue;
            link.bind(1, *newParent).bind(2, id);
            link.run();
            link.reset();
        }
        mutator.projectsChanged();
    }
    {
        auto st = source->prepare("SELECT " HDB_FILTER_COLUMNS " FROM filter");
        while (st.step()) {
            const Filter f = rows::filter(st);
            if (f.globalID.isEmpty()) reject(QStringLiteral("a row lacks its identifier."));
            if (localID("SELECT id FROM filter WHERE global_id = ?1", f.globalID)) continue;
            auto insert = target.prepare("INSERT INTO filter (global_id, title, predicate, list_position, is_sample, "
                                         "deleted_at, property_bag) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            insert.bind(1, f.globalID).bind(2, f.title).bind(3, rows::predicateText(f.predicate)).bind(4, f.listPosition);
            insert.bind(5, f.isSample).bind(6, f.deletedAt).bind(7, rows::propertyBagText(f.propertyBag)).run();
            ++summary.filters;
        }
    }
    {
        auto st = source->prepare("SELECT " HDB_APP_ACTIVITY_COLUMNS " FROM app_activity");
        auto insert = target.prepare(
            "INSERT INTO app_activity (global_id, start_date, end_date, application_id, window_title, document_title, "
            "document_path, url, path_components, device_id, project_id, project_set_by_hand, is_private, is_deleted) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON CONFLICT (global_id) DO NOTHING");
        while (st.step()) {
            const AppActivity a = rows::appActivity(st);
            if (a.globalID.isEmpty()) reject(QStringLiteral("a row lacks its identifier."));
            if (!std::isfinite(a.startDate) || !std::isfinite(a.endDate) || a.endDate < a.startDate ||
                a.endDate - a.startDate > schema::maximumActivityDuration())
                reject(QStringLiteral("an activity has invalid dates."));
            const auto application = mapped(applications, a.applicationID.rawValue);
            if (!application) reject(QStringLiteral("an activity names an unknown application."));
            insert.bind(1, a.globalID).bind(2, a.startDate).bind(3, a.endDate).bind(4, *application);
            insert.bind(5, a.windowTitle).bind(6, a.documentTitle).bind(7, a.documentPath).bind(8, a.url);
            insert.bind(9, rows::pathComponentsText(a.pathComponents)).bind(10, mapped(devices, rows::raw(a.deviceID)));
            insert.bind(11, mapped(projects, rows::raw(a.projectID))).bind(12, a.projectSetByHand).bind(13, a.isPrivate);
            insert.bind(14, a.isDeleted);
            insert.run();
            summary.appActivities += target.changes();
            insert.reset();
        }
    }
    {
        auto st = source->prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity");
        auto insert = target.prepare(
            "INSERT INTO task_activity (global_id, start_date, end_date, title, notes, project_id, provenance, device_id, "
            "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (global_id) DO NOTHING");
        while (st.step()) {
            const TaskActivity t = rows::taskActivity(st);
            if (t.globalID.isEmpty()) reject(QStringLiteral("a row lacks its identifier."));
            if (!std::isfinite(t.startDate) || (t.endDate && (!std::isfinite(*t.endDate) || *t.endDate < t.startDate)))
                reject(QStringLiteral("a time entry has invalid dates."));
            // A timer still running in the backup arrives stopped at its start.
            const std::optional<double> end = t.endDate ? t.endDate : std::optional(t.startDate);
            insert.bind(1, t.globalID).bind(2, t.startDate).bind(3, end).bind(4, t.cachedTitle).bind(5, t.notes);
            insert.bind(6, mapped(projects, rows::raw(t.projectID))).bind(7, t.provenance);
            insert.bind(8, mapped(devices, rows::raw(t.deviceID))).bind(9, t.deletedAt);
            insert.run();
            summary.taskActivities += target.changes();
            insert.reset();
        }
    }
    {
        auto st = source->prepare("SELECT " HDB_INTEGRATION_COLUMNS " FROM integration");
        auto insert = target.prepare(
            "INSERT INTO integration (global_id, descriptor_identifier, matching_identifier, display_title, is_outdated, "
            "web_app_url, is_listed, configuration, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
            "ON CONFLICT (global_id) DO NOTHING");
        while (st.step()) {
            const Integration i = rows::integration(st);
            if (i.globalID.isEmpty() || i.descriptorIdentifier.isEmpty()) reject(QStringLiteral("a row lacks its identifier."));
            insert.bind(1, i.globalID).bind(2, i.descriptorIdentifier).bind(3, i.matchingIdentifier).bind(4, i.displayTitle);
            insert.bind(5, i.isOutdated).bind(6, i.webAppURL ? std::optional(i.webAppURL->toString()) : std::nullopt);
            insert.bind(7, i.isListed).bind(8, i.configuration).bind(9, i.deletedAt);
            insert.run();
            summary.integrations += target.changes();
            insert.reset();
        }
    }
    snapshot.commit();
    return summary;
}

}  // namespace BackupPackage
