#pragma once

// The system log (os_log): one line per message on standard error, tagged
// with the subsystem and category, written whole under a lock so lines from
// different threads never interleave.
//
//   Log::Logger log("info.kestrova.HalvikHelper", "InfoExtractor");
//   log.error(QStringLiteral("window fetch failed: %1").arg(code));

#include <QString>

#include <functional>
#include <utility>

namespace Log {

enum class Level { debug = 0, info = 1, notice = 2, error = 3, fault = 4 };

QString levelName(Level level);  // "debug", "info", "notice", "error", "fault"

struct Entry {
    Level level = Level::notice;
    QString subsystem;
    QString category;
    QString message;
};

// Writes one entry when logging is on and the level is at least the minimum.
// The line reads: "<ISO time> <process>[<pid>] <level> [<subsystem>:<category>] <message>".
void write(Level level, const QString& subsystem, const QString& category,
           const QString& message);

// Logging is on by default; the programs turn it on explicitly at start.
void setEnabled(bool enabled);
bool isEnabled();
// Messages below this level are dropped (default: info; HALVIK_LOG_LEVEL
// may name a level, read once).
void setMinimumLevel(Level level);
Level minimumLevel();

// Tests: receive entries instead of standard error (nullptr restores).
using Sink = std::function<void(const Entry&)>;
void setSinkForTesting(Sink sink);
void resetForTesting();

class Logger {
public:
    explicit Logger(QString subsystem, QString category = QStringLiteral("default"))
        : m_subsystem(std::move(subsystem)), m_category(std::move(category)) {}

    void log(Level level, const QString& message) const { write(level, m_subsystem, m_category, message); }
    void debug(const QString& message) const { log(Level::debug, message); }
    void info(const QString& message) const { log(Level::info, message); }
    void notice(const QString& message) const { log(Level::notice, message); }
    void error(const QString& message) const { log(Level::error, message); }
    void fault(const QString& message) const { log(Level::fault, message); }

    const QString& subsystem() const { return m_subsystem; }
    const QString& category() const { return m_category; }

private:
    QString m_subsystem;
    QString m_category;
};

}  // namespace Log
