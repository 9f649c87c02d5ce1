#pragma once

// The per-process values of this framework, in one place: the shared
// preference stores, the hooks and overrides set by the programs and tests.

#include "HalvikLegacy/HVHelper.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
    // HVHelper's control calls replaced by tests.
    std::optional<HVHelper::Control> helperControl;
    std::function<std::vector<HVHelper::RunningApplication>()> runningHelpersProvider;
};

State& state();

}  // namespace LegacyState
