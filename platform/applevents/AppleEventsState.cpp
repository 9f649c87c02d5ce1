// The module's process-wide state, in one place: the installed provider and
// the table of incoming-event handlers.

#include "applevents/AppleEventManager.h"
#include "applevents/AppleEventProvider.h"
#include "applevents/SimulatedScripting.h"

#include "foundation/Log.h"
#include "simulator/Desktop.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace {

struct ProviderRegistry {
    std::mutex mutex;
    std::shared_ptr<AppleEventProvider> provider;
};

ProviderRegistry& providerRegistry()
{
    static ProviderRegistry registry;
    return registry;
}

}  // namespace

AppleEventManager& AppleEventManager::sharedAppleEventManager()
{
    // Never destroyed, so events dispatched while the process exits still
    // find the table.
    static AppleEventManager* const manager = new AppleEventManager();
    return *manager;
}

std::shared_ptr<AppleEventProvider> AppleEvents::makeProvider(const QString& value, QString* error)
{
    const QString trimmed = Desktop::effectiveValue(value);
    // Scripting other applications has no form on the real Linux desktop:
    // nothing answers there.
    if (trimmed == QLatin1String("null") || trimmed == QLatin1String("linux"))
        return std::make_shared<NullAppleEventProvider>();
    QString path;
    if (trimmed.isEmpty()) {
        const auto bundled = Desktop::bundledScenarioPath();
        if (!bundled) {
            if (error) *error = QStringLiteral("the bundled working-day scenario was not found");
            return nullptr;
        }
        path = *bundled;
    } else if (trimmed.startsWith(QLatin1String("simulator:"))) {
        path = trimmed.mid(int(qstrlen("simulator:")));
        if (path.isEmpty()) {
            if (error) *error = QStringLiteral("HALVIK_DESKTOP \"simulator:\" needs a fixture or scenario path");
            return nullptr;
        }
    } else {
        if (error) *error = QStringLiteral("unknown HALVIK_DESKTOP value \"%1\" (use \"null\", \"simulator:<path>\" or \"linux\")").arg(trimmed);
        return nullptr;
    }
    return SimulatedScripting::fromFixtureFile(path, error);
}

std::shared_ptr<AppleEventProvider> AppleEvents::current()
{
    ProviderRegistry& registry = providerRegistry();
    std::lock_guard lock(registry.mutex);
    if (!registry.provider) {
        QString error;
        registry.provider = makeProvider(qEnvironmentVariable("HALVIK_DESKTOP"), &error);
        if (!registry.provider) {
            Log::write(Log::Level::error, QStringLiteral("info.kestrova.applevents"), QStringLiteral("provider"),
                       QStringLiteral("no scriptable applications: %1").arg(error));
            registry.provider = std::make_shared<NullAppleEventProvider>();
        }
    }
    return registry.provider;
}

void AppleEvents::install(std::shared_ptr<AppleEventProvider> provider)
{
    ProviderRegistry& registry = providerRegistry();
    std::shared_ptr<AppleEventProvider> previous;
    std::lock_guard lock(registry.mutex);
    previous = std::move(registry.provider);  // released after the lock
    registry.provider = std::move(provider);
}
