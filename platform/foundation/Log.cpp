#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace Log {

namespace {

std::optional<Level> parseLevel(const QString& name)
{
    const QString n = name.trimmed().toLower();
    for (int i = 0; i <= int(Level::fault); ++i)
        if (levelName(Level(i)) == n) return Level(i);
    return std::nullopt;
}

// The log's process-wide state: the sink, the switches and the lock that
// keeps lines whole.
struct State {
    std::mutex mutex;
    Sink sink;
    std::atomic<bool> enabled{true};
    std::optional<Level> minimum;
    QByteArray processTag;
};

State& state()
{
    static State s;
    return s;
}

Level minimumLocked(State& s)
{
    if (!s.minimum) s.minimum = parseLevel(qEnvironmentVariable("HALVIK_LOG_LEVEL")).value_or(Level::info);
    return *s.minimum;
}

QByteArray processTagLocked(State& s)
{
    if (s.processTag.isEmpty()) {
        QString name = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
        if (QCoreApplication::instance()) name = QCoreApplication::applicationName();
        s.processTag = (name + QStringLiteral("[%1]").arg(qint64(::getpid()))).toUtf8();
    }
    return s.processTag;
}

}  // namespace

QString levelName(Level level)
{
    switch (level) {
    case Level::debug: return QStringLiteral("debug");
    case Level::info: return QStringLiteral("info");
    case Level::notice: return QStringLiteral("notice");
    case Level::error: return QStringLiteral("error");
    case Level::fault: return QStringLiteral("fault");
    }
    return QStringLiteral("notice");
}

void write(Level level, const QString& subsystem, const QString& category, const QString& message)
{
    auto& s = state();
    if (!s.enabled.load(std::memory_order_relaxed)) return;
    Sink sink;
    QByteArray line;
    {
        std::lock_guard lock(s.mutex);
        if (level < minimumLocked(s)) return;
        if (s.sink) {
            sink = s.sink;
        } else {
            line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + processTagLocked(s)
                + ' ' + levelName(level).toUtf8() + " [" + subsystem.toUtf8() + ':' + category.toUtf8() + "] "
                + message.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
            return;
        }
    }
    sink(Entry{level, subsystem, category, message});
}

void setEnabled(bool enabled) { state().enabled.store(enabled); }
bool isEnabled() { return state().enabled.load(); }

void setMinimumLevel(Level level)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.minimum = level;
}

Level minimumLevel()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return minimumLocked(s);
}

void setSinkForTesting(Sink sink)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void resetForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = nullptr;
    s.enabled = true;
    s.minimum.reset();
    s.processTag.clear();
}

}  // namespace Log
