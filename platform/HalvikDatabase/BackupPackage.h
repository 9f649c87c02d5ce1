#pragma once

// Backup packages: a folder named "<name>.halviksbackup" holding a copy of
// the database ("Halvik.sqlite", a self-contained file without journal) and
// "manifest.json":
//
//   { "format": "info.kestrova.Halvik.backup", "formatVersion": 1,
//     "schemaVersion": 2, "createdAt": "2024-01-01T00:00:00Z",
//     "database": "Halvik.sqlite", "databaseSize": 123456,
//     "databaseSHA256": "<hex>" }
//
// Importing validates the whole package before it changes anything, reads it
// through its own read-only connection and merges by the rows' global ids,
// so importing the same package twice adds nothing.

#include "HalvikDatabase/Database.h"

#include <QDateTime>
#include <QString>

#include <optional>

class DatabaseMutator;

namespace BackupPackage {

inline constexpr const char* packageExtension = ".halviksbackup";
inline constexpr const char* formatIdentifier = "info.kestrova.Halvik.backup";
inline constexpr int formatVersion = 1;

struct Manifest {
    int formatVersion = 0;
    int schemaVersion = 0;
    QDateTime createdAt;
    QString databaseFileName;
    qint64 databaseSize = 0;
    QString databaseSHA256;
};

struct Limits {
    qint64 maximumManifestSize = 64 * 1024;
    qint64 maximumDatabaseSize = qint64(4) * 1024 * 1024 * 1024;
};

// Writes a package named `name` + extension into `folder` (created as
// needed), through a temporary name so a package is either whole or absent.
// Answers the package's path. Throws DatabaseError.
QString create(const Database& db, const QString& folder, const QString& name);

// The automatic backups' folder: <data folder>/Backups.
QString automaticBackupsFolder();
// A package in automaticBackupsFolder() named after the current time; then
// only the newest `keep` packages of that folder are kept.
QString createAutomaticBackup(const Database& db, int keep = 10);

// Checks everything about a package without changing anything: the name,
// the manifest (bounded size, format, versions), the database file (a plain
// file inside the package, not a link, within the size bounds, matching the
// manifest's size and checksum), SQLite's integrity check and the schema
// version inside the file. Throws DatabaseError::InvalidBackup.
Manifest validate(const QString& packagePath, const Limits& limits = {});

struct ImportSummary {
    int projects = 0;
    int filters = 0;
    int appActivities = 0;
    int taskActivities = 0;
    int integrations = 0;
};

// Validates, then merges the package into the database of the running write.
ImportSummary importInto(DatabaseMutator& mutator, const QString& packagePath, const Limits& limits = {});

}  // namespace BackupPackage
