#pragma once

#include "HalvikDatabase/DatabaseError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over the SQLite C API. SQL text given to prepare() is always a
// constant of this module; values only ever travel as bound parameters.
namespace sql {

class Connection;

// A bindable value.
using Value = std::variant<std::monostate, long long, double, QString, QByteArray>;

// One prepared statement, borrowed from the connection's cache. Resets and
// clears its bindings when it goes out of scope.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are 1-based, as in SQLite.
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, long long value) { return bindInteger(index, value); }
    Statement& bind(int index, long value) { return bindInteger(index, value); }
    Statement& bind(int index, int value) { return bindInteger(index, value); }
    Statement& bind(int index, bool value) { return bindInteger(index, value ? 1 : 0); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const QByteArray& blob);
    Statement& bind(int index, const Value& value);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value)
    {
        if (value) return bind(index, *value);
        return bind(index, std::nullopt);
    }

    // Steps once: true while a row is available.
    bool step();
    // Steps to completion, expecting no rows.
    void run();
    // Rewinds so the statement can run again with new bindings.
    void reset();

    bool isNull(int column) const;
    int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's text as UTF-8, without a copy: valid until the next
    // step, reset or read of the same column as another type.
    QByteArrayView textBytes(int column) const;
    QByteArray blob(int column) const;
    std::optional<int64_t> optionalInt64(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<QString> optionalText(int column) const;

private:
    Statement& bindInteger(int index, long long value);
    friend class Connection;
    Statement(Connection* connection, sqlite3_stmt* statement, bool* inUse);
    Connection* m_connection;
    sqlite3_stmt* m_statement;
    // The cache entry's flag, or null for a statement of its own (prepared
    // because the cached one was already borrowed), finalized at the end.
    bool* m_inUse;
};

class Connection {
public:
    // ReadOnlyImmutable: a file nothing else writes (a backup copy): opened
    // read-only without creating journal or lock files beside it.
    enum class Mode { ReadWrite, ReadOnly, ReadOnlyImmutable };

    // Opens (creating when ReadWrite) the file at path. Turns on foreign keys
    // and a busy timeout; ReadWrite connections also switch to WAL.
    static std::unique_ptr<Connection> open(const QString& path, Mode mode, int busyTimeoutMilliseconds = 10000);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement from the cache (prepared on first use).
    Statement prepare(const char* sql);
    // The same for SQL put together by this module from constant pieces and
    // '?' placeholders (never from values).
    Statement prepare(const std::string& sql);
    // Runs constant SQL with no parameters (schema, pragmas).
    void execute(const char* sql);

    int64_t lastInsertRowID() const;
    int changes() const;
    bool isReadOnly() const { return m_mode != Mode::ReadWrite; }
    bool inTransaction() const;
    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    // BEGIN IMMEDIATE with retries while another connection writes.
    void beginImmediate();
    void beginDeferred();
    void commit();
    void rollback() noexcept;

    // Runs PRAGMA integrity_check and answers whether it said "ok".
    bool integrityCheckPasses(QString* firstProblem = nullptr);

    // Throws a DatabaseError for an SQLite result code other than OK/ROW/DONE.
    [[noreturn]] void fail(int code, const char* what) const;

private:
    Connection(sqlite3* db, const QString& path, Mode mode);
    sqlite3* m_db;
    QString m_path;
    Mode m_mode;
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    std::map<std::string, CachedStatement> m_cache;
};

// Commits on commit(), rolls back when left without it (also when an
// exception passes). Nested uses on a connection already in a transaction
// become savepoints, so an inner failure undoes only the inner part.
class Transaction {
public:
    enum class Kind { Immediate, Deferred };
    explicit Transaction(Connection& connection, Kind kind = Kind::Immediate);
    ~Transaction();
    void commit();

private:
    Connection& m_connection;
    bool m_savepoint = false;
    bool m_done = false;
};

// Escapes text for a LIKE pattern used with ESCAPE '\'.
QString escapeLikePattern(const QString& text);

}  // namespace sql
