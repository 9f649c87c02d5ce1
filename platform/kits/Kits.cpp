#include "kits/Kits.h"

#include "kits/KitsState.h"
#include "kits/PathWatcher.h"
#include "kits/ShortcutBinder.h"
#include "kits/ShortcutMonitor.h"

namespace Kits {

namespace detail {

State& state()
{
    // Never destroyed: shared instances may be reached during exit.
    static State* const instance = new State;
    return *instance;
}

}  // namespace detail

void resetForTesting()
{
    auto& s = detail::state();
    std::unique_ptr<ShortcutBinder> binder;
    std::unique_ptr<ShortcutMonitor> monitor;
    std::unique_ptr<PathWatcher> watcher;
    {
        std::lock_guard lock(s.mutex);
        binder = std::move(s.binder);
        monitor = std::move(s.monitor);
        watcher = std::move(s.pathWatcher);
        s.loggedNoGlobalShortcuts = false;
        s.dateErrorLogger = nullptr;
    }
    binder.reset();
    monitor.reset();
    watcher.reset();
}

}  // namespace Kits
