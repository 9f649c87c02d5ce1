#pragma once

#include "HalvikDatabase/Sqlite.h"

// The schema of the time database and its forward migrations. The version
// lives in SQLite's user_version; each migration moves it on by one inside
// one transaction.
namespace schema {

// The longest app activity the database stores, in seconds (the hourly
// totals split activities over at most this many hours).
double maximumActivityDuration();

// The version this build writes.
int currentVersion();

// The version stored in the file (0 for a new file).
int storedVersion(sql::Connection& connection);

// Brings the file up to currentVersion(). Throws DatabaseError::Unsupported
// for a file written by a newer build (it is left untouched).
void migrate(sql::Connection& connection);

// Migrates only up to `version` (tests of the migration path).
void migrateTo(sql::Connection& connection, int version);

}  // namespace schema
