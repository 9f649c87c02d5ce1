#pragma once

// Small services of the time database used across the programs.

#pragma push_macro("forever")
#undef forever
#include "rx/Observable.h"
#pragma pop_macro("forever")

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// A stream of empty values for the notifications named `names` on the
// default centre: one value at subscription, then one per posting,
// delivered on the main queue.
rx::Observable<std::monostate> observeNotifications(const QStringList& names);

// Named events and timed pieces of work, written to the log.
class PerformanceLogger {
public:
    // PerformanceLogger.logEvent(_:start:extraInfo:context:detectBounces:
    // alwaysLog:eventWasCancelled:): an event, with the time since `start`
    // (monotonic seconds of the scheduler's clock) when given. Events of the
    // same name within a fraction of a second count as bounces and are
    // dropped when `detectBounces`; unless `alwaysLog`, they go to the debug
    // log.
    static void logEvent(const QString& name, std::optional<double> start = std::nullopt,
                         const QVariantMap& extraInfo = {}, const void* context = nullptr, bool detectBounces = false,
                         bool alwaysLog = false, bool eventWasCancelled = false);

    // Runs `work` once, logs its duration under `name` and answers its result.
    template <class F>
    static auto logEvent(const QString& name, F&& work) -> std::invoke_result_t<F>
    {
        const double start = uptime();
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(work)();
            logEvent(name, start);
        } else {
            auto result = std::forward<F>(work)();
            logEvent(name, start);
            return result;
        }
    }

    // Tests: the events logged so far (names), and a reset.
    static QStringList loggedEventNamesForTesting();
    static void resetForTesting();

private:
    static double uptime();
};
