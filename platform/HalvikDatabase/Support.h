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

    // PerformanceLogger.logEvent(_:extraInfo:context:detectBounces:alwaysLog:
    // cancelable:work:): runs `work` once on the calling thread, logs its
    // duration under `name` and answers its result. With `detectBounces`, a
    // run that ends within a fraction of a second of the last logged event of
    // that name is not logged (the work still runs and answers); with
    // `alwaysLog` the line goes to the notice log instead of the debug log.
    // With `cancelable`, `work` may take a `bool&` and set it to mark the
    // event as cancelled (logged as such); otherwise it takes nothing.
    template <class F>
    static auto logEvent(const QString& name, const QVariantMap& extraInfo, const void* context, bool detectBounces,
                         bool alwaysLog, bool cancelable, F&& work)
    {
        const double start = uptime();
        bool cancelled = false;
        const auto run = [&]() -> decltype(auto) {
            if constexpr (std::is_invocable_v<F, bool&>) return std::forward<F>(work)(cancelled);
            else return std::forward<F>(work)();
        };
        using Result = decltype(run());
        if constexpr (std::is_void_v<Result>) {
            run();
            logEvent(name, start, extraInfo, context, detectBounces, alwaysLog, cancelable && cancelled);
        } else {
            Result result = run();
            logEvent(name, start, extraInfo, context, detectBounces, alwaysLog, cancelable && cancelled);
            return result;
        }
    }

    // Tests: the events logged so far (names), and a reset.
    static QStringList loggedEventNamesForTesting();
    static void resetForTesting();

private:
    static double uptime();
};
