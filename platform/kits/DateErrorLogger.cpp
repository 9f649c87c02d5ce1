#include "kits/DateErrorLogger.h"

#include "kits/KitsState.h"

namespace DateErrorLogger {

void setLogger(Logger logger)
{
    auto& s = Kits::detail::state();
    std::lock_guard lock(s.mutex);
    s.dateErrorLogger = std::move(logger);
}

void log(const QString& context, const QDateTime& date)
{
    Logger logger;
    {
        auto& s = Kits::detail::state();
        std::lock_guard lock(s.mutex);
        logger = s.dateErrorLogger;
    }
    if (logger)
        logger(context, date);
}

}  // namespace DateErrorLogger
