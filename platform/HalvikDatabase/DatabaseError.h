#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the time database. Every failing operation throws it;
// the handle's "OrPresentError" operations catch it and hand it to the error
// presenter.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        Storage,           // SQLite reported a failure
        Busy,              // another connection held the database too long
        PermissionDenied,  // a team permission forbids the change
        NotFound,          // an entity the write names does not exist
        InvalidArgument,   // a value outside its allowed range
        InvalidBackup,     // a backup package failed validation
        Unsupported,       // a newer schema than this build knows, or a missing service
    };

    DatabaseError(Kind kind, const QString& message, int sqliteCode = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message), m_sqliteCode(sqliteCode)
    {
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // The primary SQLite result code when kind() is Storage or Busy, else 0.
    int sqliteCode() const { return m_sqliteCode; }

private:
    Kind m_kind;
    QString m_message;
    int m_sqliteCode;
};
