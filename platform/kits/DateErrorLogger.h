#pragma once

// The process-wide hook through which date controls report dates they
// cannot form (a range whose bounds are no dates, a day outside the
// calendar). Nothing is reported until a logger is installed (the main
// application's records a usage event).

#include <QDateTime>
#include <QString>

#include <functional>

namespace DateErrorLogger {

// `context` names what was being formed; `date` is the date it started
// from (invalid when there was none).
using Logger = std::function<void(const QString& context, const QDateTime& date)>;

// Installs `logger` (empty: none). Thread-safe.
void setLogger(Logger logger);
// Reports to the installed logger, if any (on the calling thread).
void log(const QString& context, const QDateTime& date = {});

}  // namespace DateErrorLogger
