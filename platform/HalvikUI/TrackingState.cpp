#include "HalvikUI/TrackingState.h"

#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/StatusItemInfoProvider.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"
#include "HalvikUI/UpdateHandler.h"

#include <memory>
#include <mutex>

namespace {
struct State {
    std::mutex mutex;
    std::unique_ptr<InfoLogger> infoLogger;
    std::unique_ptr<HelperHelper> helperHelper;
    std::unique_ptr<StatusItemInfoProvider> statusItemInfoProvider;
    std::unique_ptr<TaskActivityQuickStartProvider> quickStartProvider;
    std::unique_ptr<UpdateHandler> updateHandler;
    QMap<QString, URLHandler::Route> routes;
};

State& state()
{
    // The one holder of this module's process-wide objects.
    static State instance;
    return instance;
}

template <class T>
T& made(std::unique_ptr<T>& slot)
{
    std::lock_guard lock(state().mutex);
    if (!slot) slot = std::make_unique<T>();
    return *slot;
}

template <class T>
void dropped(std::unique_ptr<T>& slot)
{
    std::unique_ptr<T> old;
    {
        std::lock_guard lock(state().mutex);
        old = std::move(slot);
    }
}
}  // namespace

namespace TrackingState {

InfoLogger& infoLogger() { return made(state().infoLogger); }
void resetInfoLogger() { dropped(state().infoLogger); }
HelperHelper& helperHelper() { return made(state().helperHelper); }
void resetHelperHelper() { dropped(state().helperHelper); }
StatusItemInfoProvider& statusItemInfoProvider() { return made(state().statusItemInfoProvider); }
void resetStatusItemInfoProvider() { dropped(state().statusItemInfoProvider); }
TaskActivityQuickStartProvider& quickStartProvider() { return made(state().quickStartProvider); }
void resetQuickStartProvider() { dropped(state().quickStartProvider); }
UpdateHandler& updateHandler() { return made(state().updateHandler); }
void resetUpdateHandler() { dropped(state().updateHandler); }

QMap<QString, URLHandler::Route> urlRoutes()
{
    std::lock_guard lock(state().mutex);
    return state().routes;
}

void setURLRoute(const QString& name, URLHandler::Route route)
{
    std::lock_guard lock(state().mutex);
    if (route) state().routes.insert(name, std::move(route));
    else state().routes.remove(name);
}

void resetURLRoutes()
{
    std::lock_guard lock(state().mutex);
    state().routes.clear();
}

void resetForTesting()
{
    resetInfoLogger();
    resetHelperHelper();
    resetStatusItemInfoProvider();
    resetQuickStartProvider();
    resetUpdateHandler();
    resetURLRoutes();
}

}  // namespace TrackingState
