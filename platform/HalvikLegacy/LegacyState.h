#pragma once

// The per-process values of this framework, in one place: the shared
// preference stores, the hooks and overrides set by the programs and tests.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class MainAppPreferences;
class HelperPreferences;

namespace LegacyState {

struct State
{
    std::mutex mutex;
    std::unique_ptr<MainAppPreferences> mainAppPreferences;
    std::unique_ptr<HelperPreferences> helperPreferences;
    std::function<bool()> accessibilityHook;
    QString mainBundlePathOverride;
    std::function<double()> analyticsRandomSource;
};

State& state();

}  // namespace LegacyState
