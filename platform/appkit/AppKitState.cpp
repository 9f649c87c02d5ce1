#include "appkit/AppKitState.h"

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/StatusItem.h"
#include "appkit/StoryboardRegistry.h"

#include <mutex>

namespace {

struct State {
    std::mutex mutex;
    std::unique_ptr<NSApplication> application;
    std::unique_ptr<StatusBar> statusBar;
    std::shared_ptr<AlertPresenter> presenter;
    std::optional<std::uint64_t> modifierFlags;
    std::unique_ptr<InterfaceRegistry> interfaces;
};

State& state()
{
    static State s;  // the module's one holder of process-wide objects
    return s;
}

}  // namespace

namespace AppKitState {

NSApplication& application()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.application) s.application = std::make_unique<NSApplication>();
    return *s.application;
}

StatusBar& statusBar()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.statusBar) s.statusBar = std::make_unique<StatusBar>();
    return *s.statusBar;
}

std::shared_ptr<AlertPresenter> alertPresenter()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.presenter;
}

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

std::optional<std::uint64_t> modifierFlagsOverride()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.modifierFlags;
}

void setModifierFlagsOverride(std::optional<std::uint64_t> flags)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.modifierFlags = flags;
}

InterfaceRegistry& interfaceRegistry()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.interfaces) s.interfaces = std::make_unique<InterfaceRegistry>();
    return *s.interfaces;
}

void resetInterfaceRegistry()
{
    std::unique_ptr<InterfaceRegistry> old;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        old = std::move(s.interfaces);
    }
}

void resetApplication()
{
    std::unique_ptr<NSApplication> old;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        old = std::move(s.application);
    }
    // Destroyed outside the lock: its destructor removes the signal handlers.
}

void resetStatusBar()
{
    std::unique_ptr<StatusBar> old;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        old = std::move(s.statusBar);
    }
}

void resetForTesting()
{
    resetApplication();
    resetStatusBar();
    setAlertPresenter(nullptr);
    setModifierFlagsOverride(std::nullopt);
}

}  // namespace AppKitState
