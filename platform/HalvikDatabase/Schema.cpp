#include "HalvikDatabase/Schema.h"

#include <functional>
#include <utility>
#include <vector>

namespace schema {

namespace {

// Version 1: the entities. Dates are seconds since 2001-01-01 00:00:00 UTC;
// colours are 0xAARRGGBB; global_id identifies a row across files (backups,
// imports), so merging the same data twice finds what is already there.
void createVersion1(sql::Connection& c)
{
    c.execute(R"SQL(
CREATE TABLE device (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL DEFAULT '',
    is_current INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE application (
    id INTEGER PRIMARY KEY,
    identity TEXT NOT NULL UNIQUE,
    bundle_identifier TEXT,
    executable TEXT,
    title TEXT,
    color INTEGER NOT NULL DEFAULT 0,
    icon BLOB
);
CREATE TABLE team_membership (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    team_id INTEGER NOT NULL,
    team_name TEXT NOT NULL DEFAULT '',
    permissions INTEGER NOT NULL DEFAULT 0,
    shared_operations INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE project (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    membership_id INTEGER REFERENCES team_membership(id) ON DELETE CASCADE,
    parent_id INTEGER REFERENCES project(id) ON DELETE CASCADE,
    list_position REAL NOT NULL DEFAULT 0,
    rule_list_position REAL NOT NULL DEFAULT 0,
    title TEXT NOT NULL,
    color INTEGER NOT NULL DEFAULT 0,
    productivity_score REAL NOT NULL DEFAULT 0 CHECK (productivity_score BETWEEN -1 AND 1),
    predicate TEXT,
    is_archived INTEGER NOT NULL DEFAULT 0,
    is_sample INTEGER NOT NULL DEFAULT 0,
    deleted_at REAL,
    property_bag TEXT
);
CREATE INDEX project_by_parent ON project(parent_id);
CREATE TABLE filter (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    predicate TEXT,
    list_position REAL NOT NULL DEFAULT 0,
    is_sample INTEGER NOT NULL DEFAULT 0,
    deleted_at REAL,
    property_bag TEXT
);
CREATE TABLE app_activity (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    start_date REAL NOT NULL,
    end_date REAL NOT NULL,
    application_id INTEGER NOT NULL REFERENCES application(id),
    window_title TEXT,
    document_title TEXT,
    document_path TEXT,
    url TEXT,
    path_components TEXT,
    device_id INTEGER REFERENCES device(id),
    project_id INTEGER REFERENCES project(id) ON DELETE SET NULL,
    project_set_by_hand INTEGER NOT NULL DEFAULT 0,
    is_private INTEGER NOT NULL DEFAULT 0,
    is_deleted INTEGER NOT NULL DEFAULT 0,
    CHECK (end_date >= start_date)
);
CREATE INDEX app_activity_by_start ON app_activity(start_date, end_date, application_id, project_id, is_deleted);
CREATE INDEX app_activity_by_project ON app_activity(project_id);
CREATE TABLE task_activity (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    start_date REAL NOT NULL,
    end_date REAL,
    title TEXT,
    notes TEXT,
    project_id INTEGER REFERENCES project(id) ON DELETE SET NULL,
    provenance TEXT,
    device_id INTEGER REFERENCES device(id),
    deleted_at REAL,
    CHECK (end_date IS NULL OR end_date >= start_date)
);
CREATE INDEX task_activity_by_start ON task_activity(start_date);
CREATE TABLE integration (
    id INTEGER PRIMARY KEY,
    global_id TEXT NOT NULL UNIQUE,
    descriptor_identifier TEXT NOT NULL,
    matching_identifier TEXT NOT NULL DEFAULT '',
    display_title TEXT NOT NULL DEFAULT '',
    is_outdated INTEGER NOT NULL DEFAULT 0,
    web_app_url TEXT,
    is_listed INTEGER NOT NULL DEFAULT 1,
    configuration TEXT,
    deleted_at REAL
);
CREATE TABLE integration_project (
    id INTEGER PRIMARY KEY,
    integration_id INTEGER NOT NULL REFERENCES integration(id) ON DELETE CASCADE,
    project_id INTEGER REFERENCES project(id) ON DELETE CASCADE,
    external_identifier TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    is_hidden INTEGER NOT NULL DEFAULT 0
);
)SQL");
}

// Version 2: per-hour totals of app activities (UTC hours, so any local day,
// week, month or year is a union of whole hours in whole-hour zones), kept by
// triggers in the same transaction as the rows they sum, whichever write path
// changes the rows (undo and imports included). Filled from the rows present.
//
// HOUR(x) is floor(x / 3600) for any sign; an activity touches at most
// 170 hours (maximumActivityDuration(); longer ones are refused when stored).
#define HOUR(x) "(CAST((" x ") / 3600 AS INTEGER) - ((" x ") < 0 AND (" x ") / 3600 <> CAST((" x ") / 3600 AS INTEGER)))"
#define PIECES(row)                                                                                                \
    "SELECT " HOUR(row ".start_date") " + n AS hour, "                                                            \
    "MIN(" row ".end_date, (" HOUR(row ".start_date") " + n + 1) * 3600.0) - "                                     \
    "MAX(" row ".start_date, (" HOUR(row ".start_date") " + n) * 3600.0) AS piece "                                \
    "FROM hour_offset WHERE n <= " HOUR(row ".end_date") " - " HOUR(row ".start_date")
#define ADD_PIECES(row)                                                                                            \
    "INSERT INTO app_activity_hour_total (hour, application_id, project_id, device_id, duration) "                \
    "SELECT hour, " row ".application_id, IFNULL(" row ".project_id, 0), IFNULL(" row ".device_id, 0), piece "     \
    "FROM (" PIECES(row) ") WHERE piece > 0 "                                                                      \
    "ON CONFLICT (hour, application_id, project_id, device_id) DO UPDATE SET duration = duration + excluded.duration;"
#define REMOVE_PIECES(row)                                                                                         \
    "UPDATE app_activity_hour_total SET duration = duration - (SELECT piece FROM (" PIECES(row) ") p "             \
    "WHERE p.hour = app_activity_hour_total.hour) "                                                               \
    "WHERE hour BETWEEN " HOUR(row ".start_date") " AND " HOUR(row ".end_date") " "                                \
    "AND application_id = " row ".application_id AND project_id = IFNULL(" row ".project_id, 0) "                 \
    "AND device_id = IFNULL(" row ".device_id, 0) "                                                               \
    "AND EXISTS (SELECT 1 FROM (" PIECES(row) ") p WHERE p.hour = app_activity_hour_total.hour AND p.piece > 0);"  \
    "DELETE FROM app_activity_hour_total WHERE hour BETWEEN " HOUR(row ".start_date") " AND " HOUR(row ".end_date") \
    " AND application_id = " row ".application_id AND project_id = IFNULL(" row ".project_id, 0) "                 \
    "AND device_id = IFNULL(" row ".device_id, 0) AND duration < 0.0005;"

void createVersion2(sql::Connection& c)
{
    c.execute(R"SQL(
CREATE TABLE hour_offset (n INTEGER PRIMARY KEY);
WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < 170)
INSERT INTO hour_offset (n) SELECT n FROM seq;
CREATE TABLE app_activity_hour_total (
    hour INTEGER NOT NULL,
    application_id INTEGER NOT NULL,
    project_id INTEGER NOT NULL DEFAULT 0,
    device_id INTEGER NOT NULL DEFAULT 0,
    duration REAL NOT NULL,
    PRIMARY KEY (hour, application_id, project_id, device_id)
) WITHOUT ROWID;
CREATE TABLE app_activity_stats (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    longest REAL NOT NULL
);
INSERT INTO app_activity_stats (id, longest)
    SELECT 1, IFNULL(MAX(end_date - start_date), 0) FROM app_activity;
)SQL");
    c.execute("CREATE TRIGGER app_activity_totals_insert AFTER INSERT ON app_activity "
              "WHEN NEW.is_deleted = 0 BEGIN " ADD_PIECES("NEW")
              " UPDATE app_activity_stats SET longest = MAX(longest, NEW.end_date - NEW.start_date) WHERE id = 1; END;");
    c.execute("CREATE TRIGGER app_activity_totals_delete AFTER DELETE ON app_activity "
              "WHEN OLD.is_deleted = 0 BEGIN " REMOVE_PIECES("OLD") " END;");
    c.execute("CREATE TRIGGER app_activity_totals_update_remove AFTER UPDATE OF start_date, end_date, application_id, "
              "project_id, device_id, is_deleted ON app_activity WHEN OLD.is_deleted = 0 BEGIN " REMOVE_PIECES("OLD") " END;");
    c.execute("CREATE TRIGGER app_activity_totals_update_add AFTER UPDATE OF start_date, end_date, application_id, "
              "project_id, device_id, is_deleted ON app_activity WHEN NEW.is_deleted = 0 BEGIN " ADD_PIECES("NEW")
              " UPDATE app_activity_stats SET longest = MAX(longest, NEW.end_date - NEW.start_date) WHERE id = 1; END;");
    // Backfill from the rows already there.
    c.execute("INSERT INTO app_activity_hour_total (hour, application_id, project_id, device_id, duration) "
              "SELECT hour, application_id, project_id, device_id, SUM(piece) FROM ("
              "SELECT " HOUR("a.start_date") " + n AS hour, a.application_id AS application_id, "
              "IFNULL(a.project_id, 0) AS project_id, IFNULL(a.device_id, 0) AS device_id, "
              "MIN(a.end_date, (" HOUR("a.start_date") " + n + 1) * 3600.0) - MAX(a.start_date, (" HOUR("a.start_date") " + n) * 3600.0) AS piece "
              "FROM app_activity a JOIN hour_offset ON n <= " HOUR("a.end_date") " - " HOUR("a.start_date") " "
              "WHERE a.is_deleted = 0) WHERE piece > 0 GROUP BY hour, application_id, project_id, device_id;");
}
#undef HOUR
#undef PIECES
#undef ADD_PIECES
#undef REMOVE_PIECES


// Version 3: the totals split by what they are read by, per hour and per UTC
// day: time per project (0: unassigned) and time per application, each per
// device. A year is then a few thousand day rows instead of every activity.
// Replaces version 2's combined hourly table.
#define BUCKET(x, s) "(CAST((" x ") / " s " AS INTEGER) - ((" x ") < 0 AND (" x ") / " s " <> CAST((" x ") / " s " AS INTEGER)))"
#define PIECES3(row, s)                                                                                            \
    "SELECT " BUCKET(row ".start_date", s) " + n AS bucket, "                                                     \
    "MIN(" row ".end_date, (" BUCKET(row ".start_date", s) " + n + 1) * " s ".0) - "                               \
    "MAX(" row ".start_date, (" BUCKET(row ".start_date", s) " + n) * " s ".0) AS piece "                          \
    "FROM hour_offset WHERE n <= " BUCKET(row ".end_date", s) " - " BUCKET(row ".start_date", s)
#define ADD3(table, key, row, s)                                                                                   \
    "INSERT INTO " table " (bucket, item_id, device_id, duration) "                                                \
    "SELECT bucket, " key ", IFNULL(" row ".device_id, 0), piece FROM (" PIECES3(row, s) ") WHERE piece > 0 "      \
    "ON CONFLICT (bucket, item_id, device_id) DO UPDATE SET duration = duration + excluded.duration;"
#define REMOVE3(table, key, row, s)                                                                                \
    "UPDATE " table " SET duration = duration - (SELECT piece FROM (" PIECES3(row, s) ") p "                       \
    "WHERE p.bucket = " table ".bucket) "                                                                          \
    "WHERE bucket BETWEEN " BUCKET(row ".start_date", s) " AND " BUCKET(row ".end_date", s) " "                    \
    "AND item_id = " key " AND device_id = IFNULL(" row ".device_id, 0) "                                          \
    "AND EXISTS (SELECT 1 FROM (" PIECES3(row, s) ") p WHERE p.bucket = " table ".bucket AND p.piece > 0);"        \
    "DELETE FROM " table " WHERE bucket BETWEEN " BUCKET(row ".start_date", s) " AND " BUCKET(row ".end_date", s)  \
    " AND item_id = " key " AND device_id = IFNULL(" row ".device_id, 0) AND duration < 0.0005;"
#define ALL_ADD(row)                                                                                               \
    ADD3("project_hour_total", "IFNULL(" row ".project_id, 0)", row, "3600")                                       \
    ADD3("project_day_total", "IFNULL(" row ".project_id, 0)", row, "86400")                                       \
    ADD3("application_hour_total", row ".application_id", row, "3600")                                             \
    ADD3("application_day_total", row ".application_id", row, "86400")
#define ALL_REMOVE(row)                                                                                            \
    REMOVE3("project_hour_total", "IFNULL(" row ".project_id, 0)", row, "3600")                                    \
    REMOVE3("project_day_total", "IFNULL(" row ".project_id, 0)", row, "86400")                                    \
    REMOVE3("application_hour_total", row ".application_id", row, "3600")                                          \
    REMOVE3("application_day_total", row ".application_id", row, "86400")
#define TOTAL_TABLE(name)                                                                                          \
    "CREATE TABLE " name " (bucket INTEGER NOT NULL, item_id INTEGER NOT NULL, device_id INTEGER NOT NULL DEFAULT 0, " \
    "duration REAL NOT NULL, PRIMARY KEY (bucket, item_id, device_id)) WITHOUT ROWID;"
#define BACKFILL(table, key, s)                                                                                    \
    "INSERT INTO " table " (bucket, item_id, device_id, duration) "                                                \
    "SELECT bucket, item_id, device_id, SUM(piece) FROM ("                                                         \
    "SELECT " BUCKET("a.start_date", s) " + n AS bucket, " key " AS item_id, IFNULL(a.device_id, 0) AS device_id, " \
    "MIN(a.end_date, (" BUCKET("a.start_date", s) " + n + 1) * " s ".0) - MAX(a.start_date, (" BUCKET("a.start_date", s) " + n) * " s ".0) AS piece " \
    "FROM app_activity a JOIN hour_offset ON n <= " BUCKET("a.end_date", s) " - " BUCKET("a.start_date", s) " "     \
    "WHERE a.is_deleted = 0) WHERE piece > 0 GROUP BY bucket, item_id, device_id;"

void createVersion3(sql::Connection& c)
{
    c.execute("DROP TRIGGER app_activity_totals_insert; DROP TRIGGER app_activity_totals_delete; "
              "DROP TRIGGER app_activity_totals_update_remove; DROP TRIGGER app_activity_totals_update_add; "
              "DROP TABLE app_activity_hour_total;");
    c.execute(TOTAL_TABLE("project_hour_total") TOTAL_TABLE("project_day_total") TOTAL_TABLE("application_hour_total")
                  TOTAL_TABLE("application_day_total"));
    c.execute("CREATE TRIGGER app_activity_totals_insert AFTER INSERT ON app_activity "
              "WHEN NEW.is_deleted = 0 BEGIN " ALL_ADD("NEW")
              " UPDATE app_activity_stats SET longest = MAX(longest, NEW.end_date - NEW.start_date) WHERE id = 1; END;");
    c.execute("CREATE TRIGGER app_activity_totals_delete AFTER DELETE ON app_activity "
              "WHEN OLD.is_deleted = 0 BEGIN " ALL_REMOVE("OLD") " END;");
    c.execute("CREATE TRIGGER app_activity_totals_update_remove AFTER UPDATE OF start_date, end_date, application_id, "
              "project_id, device_id, is_deleted ON app_activity WHEN OLD.is_deleted = 0 BEGIN " ALL_REMOVE("OLD") " END;");
    c.execute("CREATE TRIGGER app_activity_totals_update_add AFTER UPDATE OF start_date, end_date, application_id, "
              "project_id, device_id, is_deleted ON app_activity WHEN NEW.is_deleted = 0 BEGIN " ALL_ADD("NEW")
              " UPDATE app_activity_stats SET longest = MAX(longest, NEW.end_date - NEW.start_date) WHERE id = 1; END;");
    c.execute(BACKFILL("project_hour_total", "IFNULL(a.project_id, 0)", "3600")
                  BACKFILL("project_day_total", "IFNULL(a.project_id, 0)", "86400")
                  BACKFILL("application_hour_total", "a.application_id", "3600")
                  BACKFILL("application_day_total", "a.application_id", "86400"));
}
#undef BUCKET
#undef PIECES3
#undef ADD3
#undef REMOVE3
#undef ALL_ADD
#undef ALL_REMOVE
#undef TOTAL_TABLE
#undef BACKFILL


// Version 4: a change counter per holder, bumped by triggers in the writing
// transaction, so a process notices which of its holders another process
// changed without re-reading them all.
void createVersion4(sql::Connection& c)
{
    c.execute("CREATE TABLE holder_generation (kind INTEGER PRIMARY KEY, generation INTEGER NOT NULL DEFAULT 0);"
              "INSERT INTO holder_generation (kind) VALUES (0), (1), (2), (3), (4), (5);");
    struct Watched {
        const char* table;
        const char* kinds;
    };
    // Kinds: 0 projects, 1 filters, 2 devices, 3 team memberships (which
    // also shape the project lists), 4 applications, 5 integrations.
    const Watched watched[] = {{"project", "(0)"},     {"filter", "(1)"},      {"device", "(2)"},
                               {"team_membership", "(3, 0)"}, {"application", "(4)"}, {"integration", "(5)"}};
    for (const auto& w : watched) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            const QByteArray sql = QByteArray("CREATE TRIGGER ") + w.table + "_generation_" + QByteArray(event).toLower() +
                                   " AFTER " + event + " ON " + w.table +
                                   " BEGIN UPDATE holder_generation SET generation = generation + 1 WHERE kind IN " + w.kinds +
                                   "; END;";
            c.execute(sql.constData());
        }
    }
}

// Version 5: change counters for the app activities (kind 6) and the time
// entries (kind 7), so a process hears of every commit that touched them,
// its own or another connection's.
void createVersion5(sql::Connection& c)
{
    c.execute("INSERT INTO holder_generation (kind) VALUES (6), (7);");
    const std::pair<const char*, const char*> watched[] = {{"app_activity", "6"}, {"task_activity", "7"}};
    for (const auto& [table, kind] : watched) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            const QByteArray sql = QByteArray("CREATE TRIGGER ") + table + "_generation_" + QByteArray(event).toLower() +
                                   " AFTER " + event + " ON " + table +
                                   " BEGIN UPDATE holder_generation SET generation = generation + 1 WHERE kind = " + kind +
                                   "; END;";
            c.execute(sql.constData());
        }
    }
}

const std::vector<std::function<void(sql::Connection&)>>& migrations()
{
    // Index i moves version i to i + 1. Append only.
    static const std::vector<std::function<void(sql::Connection&)>> list = {
        createVersion1,
        createVersion2,
        createVersion3,
        createVersion4,
        createVersion5,
    };
    return list;
}

void setStoredVersion(sql::Connection& connection, int version)
{
    // PRAGMA takes no bound parameters; the value is our own integer.
    const QByteArray text = QByteArrayLiteral("PRAGMA user_version = ") + QByteArray::number(version);
    connection.execute(text.constData());
}

}  // namespace

double maximumActivityDuration()
{
    return 7 * 24 * 3600.0;
}

int currentVersion()
{
    return int(migrations().size());
}

int storedVersion(sql::Connection& connection)
{
    sql::Statement statement = connection.prepare("PRAGMA user_version");
    return statement.step() ? int(statement.int64(0)) : 0;
}

void migrateTo(sql::Connection& connection, int version)
{
    sql::Transaction transaction(connection);
    const int stored = storedVersion(connection);
    if (stored > currentVersion()) {
        throw DatabaseError(DatabaseError::Kind::Unsupported,
                            QStringLiteral("The database was written by a newer version (schema %1; this version knows %2).")
                                .arg(stored)
                                .arg(currentVersion()));
    }
    for (int v = stored; v < version && v < currentVersion(); ++v) {
        migrations()[size_t(v)](connection);
        setStoredVersion(connection, v + 1);
    }
    transaction.commit();
}

void migrate(sql::Connection& connection)
{
    migrateTo(connection, currentVersion());
}

}  // namespace schema
