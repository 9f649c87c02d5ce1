#include "HalvikDatabase/Support.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

rx::Observable<std::monostate> observeNotifications(const QStringList& names)
{
    return rx::Observable<std::monostate>::create([names](const rx::Observer<std::monostate>& observer) {
        std::vector<NotificationToken> tokens;
        for (const QString& name : names) {
            if (name.isEmpty()) continue;  // an empty name would mean every notification
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, DispatchQueue::main(), [observer](const Notification&) { observer.onNext(std::monostate()); }));
        }
        observer.onNext(std::monostate());
        auto held = std::make_shared<std::vector<NotificationToken>>(std::move(tokens));
        return rx::Disposable::create([held] {
            for (auto& token : *held) token->remove();
            held->clear();
        });
    });
}

namespace {

struct LoggerState {
    std::mutex mutex;
    std::map<QString, double> lastSeen;
    QStringList names;
};

LoggerState& state()
{
    static LoggerState s;
    return s;
}

constexpr double kBounceInterval = 0.25;

}  // namespace

double PerformanceLogger::uptime()
{
    return Scheduler::shared().clock().uptime();
}

void PerformanceLogger::logEvent(const QString& name, std::optional<double> start, const QVariantMap& extraInfo,
                                 const void*, bool detectBounces, bool alwaysLog, bool eventWasCancelled)
{
    const double now = uptime();
    {
        std::lock_guard lock(state().mutex);
        auto it = state().lastSeen.find(name);
        const bool bounce = detectBounces && it != state().lastSeen.end() && now - it->second < kBounceInterval;
        state().lastSeen[name] = now;
        if (bounce) return;
        state().names << name;
    }
    QString message = name;
    if (start) message += QStringLiteral(" took %1 ms").arg((now - *start) * 1000.0, 0, 'f', 1);
    if (eventWasCancelled) message += QStringLiteral(" (cancelled)");
    if (!extraInfo.isEmpty()) message += QStringLiteral(" %1").arg(extraInfo.keys().join(QLatin1Char(',')));
    Log::write(alwaysLog ? Log::Level::notice : Log::Level::debug, QStringLiteral("info.kestrova.HalvikDatabase"),
               QStringLiteral("Performance"), message);
}

QStringList PerformanceLogger::loggedEventNamesForTesting()
{
    std::lock_guard lock(state().mutex);
    return state().names;
}

void PerformanceLogger::resetForTesting()
{
    std::lock_guard lock(state().mutex);
    state().lastSeen.clear();
    state().names.clear();
}
