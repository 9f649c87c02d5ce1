#include "extraction/ExtractionSettings.h"

#include "HalvikLegacy/HelperPreferences.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

namespace {

struct Values {
    std::mutex mutex;
    std::optional<int> maxRecursionLevel;
    std::optional<bool> fakeVoiceOverEnabled;
};

Values& values()
{
    static Values instance;  // the module's one set of per-process values
    return instance;
}

}  // namespace

int ExtractionSettings::maxRecursionLevel()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!v.maxRecursionLevel) {
        const std::optional<qint64> stored =
            HelperPreferences::sharedInstance().getInt(PreferenceKeys::axMaxRecursionLevel);
        qint64 level = stored.value_or(defaultMaxRecursionLevel);
        level = std::clamp<qint64>(level, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        v.maxRecursionLevel = int(level);
    }
    return *v.maxRecursionLevel;
}

bool ExtractionSettings::fakeVoiceOverEnabled_shouldSetManualAccessibility()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!v.fakeVoiceOverEnabled) {
        v.fakeVoiceOverEnabled = HelperPreferences::sharedInstance()
                                     .getBool(PreferenceKeys::fakeVoiceOverEnabledShouldSetManualAccessibility)
                                     .value_or(false);
    }
    return *v.fakeVoiceOverEnabled;
}

bool ExtractionSettings::advancedAccessibilityTrackingEnabled()
{
    return HelperPreferences::sharedInstance().advancedAccessibilityTrackingEnabled();
}

void ExtractionSettings::resetForTesting()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    v.maxRecursionLevel.reset();
    v.fakeVoiceOverEnabled.reset();
}
