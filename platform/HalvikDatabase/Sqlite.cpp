#include "HalvikDatabase/Sqlite.h"

#include <QFile>
#include <QUrl>
#include <sqlite3.h>
#include <thread>

namespace sql {

namespace {

DatabaseError makeError(sqlite3* db, int code, const char* what)
{
    const int primary = code & 0xff;
    QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const auto kind = (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? DatabaseError::Kind::Busy
                                                                            : DatabaseError::Kind::Storage;
    return DatabaseError(kind, QStringLiteral("%1: %2").arg(QString::fromUtf8(what), detail), primary);
}

bool isBusy(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Further tries after the busy timeout itself ran out; a writer in another
// process may hold the lock for a long commit.
constexpr int kBusyRetries = 5;

}  // namespace

// MARK: Statement

Statement::Statement(Connection* connection, sqlite3_stmt* statement, bool* inUse)
    : m_connection(connection), m_statement(statement), m_inUse(inUse)
{
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_statement(other.m_statement), m_inUse(other.m_inUse)
{
    other.m_statement = nullptr;
    other.m_inUse = nullptr;
}

Statement::~Statement()
{
    if (!m_statement) return;
    if (m_inUse) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        *m_inUse = false;
    } else {
        sqlite3_finalize(m_statement);
    }
}

Statement& Statement::bind(int index, std::nullopt_t)
{
    const int rc = sqlite3_bind_null(m_statement, index);
    if (rc != SQLITE_OK) m_connection->fail(rc, "bind");
    return *this;
}

Statement& Statement::bindInteger(int index, long long value)
{
    const int rc = sqlite3_bind_int64(m_statement, index, value);
    if (rc != SQLITE_OK) m_connection->fail(rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    const int rc = sqlite3_bind_double(m_statement, index, value);
    if (rc != SQLITE_OK) m_connection->fail(rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const QString& value)
{
    if (value.isNull()) return bind(index, std::nullopt);
    const QByteArray utf8 = value.toUtf8();
    const int rc = sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) m_connection->fail(rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& blob)
{
    if (blob.isNull()) return bind(index, std::nullopt);
    const int rc = sqlite3_bind_blob(m_statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) m_connection->fail(rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const Value& value)
{
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) bind(index, std::nullopt);
            else bind(index, v);
        },
        value);
    return *this;
}

bool Statement::step()
{
    for (int attempt = 0;; ++attempt) {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // A busy read outside an explicit transaction can simply be tried again.
        if (isBusy(rc) && attempt < kBusyRetries && sqlite3_get_autocommit(m_connection->handle())) {
            sqlite3_reset(m_statement);
            std::this_thread::yield();
            continue;
        }
        m_connection->fail(rc, "step");
    }
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int64_t Statement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!data) return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArrayView Statement::textBytes(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!data) return QByteArrayView();
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray Statement::blob(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    if (!data) return QByteArray();
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_statement, column));
}

std::optional<int64_t> Statement::optionalInt64(int column) const
{
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

std::optional<double> Statement::optionalReal(int column) const
{
    if (isNull(column)) return std::nullopt;
    return real(column);
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column)) return std::nullopt;
    return text(column);
}

// MARK: Connection

Connection::Connection(sqlite3* db, const QString& path, Mode mode) : m_db(db), m_path(path), m_mode(mode) {}

Connection::~Connection()
{
    for (auto& [text, cached] : m_cache) sqlite3_finalize(cached.statement);
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Connection> Connection::open(const QString& path, Mode mode, int busyTimeoutMilliseconds)
{
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= mode == Mode::ReadWrite ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    QByteArray encoded = QFile::encodeName(path);
    if (mode == Mode::ReadOnlyImmutable) {
        // A URI, so every character of the path is percent-encoded and
        // nothing in it can add parameters.
        flags |= SQLITE_OPEN_URI;
        encoded = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    }
    const int rc = sqlite3_open_v2(encoded.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        DatabaseError error = makeError(db, rc, "open");
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    // Values never become SQL, and no extension may be loaded from outside.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    std::unique_ptr<Connection> connection(new Connection(db, path, mode));
    connection->execute("PRAGMA foreign_keys = ON");
    if (mode == Mode::ReadWrite) {
        connection->execute("PRAGMA journal_mode = WAL");
        connection->execute("PRAGMA synchronous = NORMAL");
    } else {
        connection->execute("PRAGMA query_only = ON");
    }
    return connection;
}

void Connection::fail(int code, const char* what) const
{
    throw makeError(m_db, code, what);
}

Statement Connection::prepare(const char* sqlText)
{
    return prepare(std::string(sqlText));
}

Statement Connection::prepare(const std::string& sqlString)
{
    const char* sqlText = sqlString.c_str();
    auto it = m_cache.find(sqlText);
    if (it != m_cache.end() && it->second.inUse) {
        // Borrowed already (a nested use of the same query): one of its own.
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sqlText, -1, &statement, nullptr);
        if (rc != SQLITE_OK) fail(rc, "prepare");
        return Statement(this, statement, nullptr);
    }
    if (it == m_cache.end()) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, sqlText, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) fail(rc, "prepare");
        it = m_cache.emplace(sqlString, CachedStatement{statement, false}).first;
    }
    it->second.inUse = true;
    return Statement(this, it->second.statement, &it->second.inUse);
}

void Connection::execute(const char* sqlText)
{
    for (int attempt = 0;; ++attempt) {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db, sqlText, nullptr, nullptr, &message);
        sqlite3_free(message);
        if (rc == SQLITE_OK) return;
        if (isBusy(rc) && attempt < kBusyRetries && sqlite3_get_autocommit(m_db)) continue;
        fail(rc, "execute");
    }
}

int64_t Connection::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

bool Connection::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

void Connection::beginImmediate()
{
    execute("BEGIN IMMEDIATE");
}

void Connection::beginDeferred()
{
    execute("BEGIN DEFERRED");
}

void Connection::commit()
{
    for (int attempt = 0;; ++attempt) {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, &message);
        sqlite3_free(message);
        if (rc == SQLITE_OK) return;
        // A busy COMMIT keeps the transaction open and may be tried again.
        if (isBusy(rc) && attempt < kBusyRetries && inTransaction()) continue;
        fail(rc, "commit");
    }
}

void Connection::rollback() noexcept
{
    if (inTransaction()) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::integrityCheckPasses(QString* firstProblem)
{
    Statement statement = prepare("PRAGMA integrity_check");
    if (!statement.step()) {
        if (firstProblem) *firstProblem = QStringLiteral("no answer");
        return false;
    }
    const QString answer = statement.text(0);
    if (answer == QLatin1String("ok")) return true;
    if (firstProblem) *firstProblem = answer;
    return false;
}

// MARK: Transaction

Transaction::Transaction(Connection& connection, Kind kind) : m_connection(connection)
{
    if (connection.inTransaction()) {
        m_savepoint = true;
        connection.execute("SAVEPOINT nested");
    } else if (kind == Kind::Immediate) {
        connection.beginImmediate();
    } else {
        connection.beginDeferred();
    }
}

Transaction::~Transaction()
{
    if (m_done) return;
    if (m_savepoint) {
        try {
            m_connection.execute("ROLLBACK TO nested");
            m_connection.execute("RELEASE nested");
        } catch (...) {
            m_connection.rollback();
        }
    } else {
        m_connection.rollback();
    }
}

void Transaction::commit()
{
    if (m_savepoint) m_connection.execute("RELEASE nested");
    else m_connection.commit();
    m_done = true;
}

// MARK: LIKE

QString escapeLikePattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_') escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace sql
