#include "call-detection/CallDetectionSettings.h"

#include "HalvikLegacy/HelperPreferences.h"
#include "foundation/UserDefaults.h"

#include <mutex>
#include <optional>

namespace {

// The fixed sets: constants, never changed.
struct FixedSets {
    QSet<QString> relevantTypes{QStringLiteral("PreventUserIdleSystemSleep"),
                                QStringLiteral("PreventUserIdleDisplaySleep")};
    QSet<QString> audioIn{QStringLiteral("audio-in"), QStringLiteral("BuiltInMicrophoneDevice")};
    QSet<QString> audioOut{QStringLiteral("audio-out"), QStringLiteral("BuiltInSpeakerDevice")};
};

struct Values {
    const FixedSets fixedSets;
    std::mutex mutex;
    std::optional<bool> suppressUSBAudioDevices;
    std::optional<bool> treatWebRTC;
    std::optional<bool> treatOnACall;
    std::optional<double> maximumAge;
    std::optional<bool> dumpRecordedAssertions;
    std::optional<bool> unknownApps;
};

Values& values()
{
    static Values instance;  // the module's one set of per-process values
    return instance;
}

bool helperBool(std::optional<bool>& cache, const QString& key, bool fallback)
{
    if (!cache) cache = HelperPreferences::sharedInstance().getBool(key).value_or(fallback);
    return *cache;
}

}  // namespace

bool CallDetectionSettings::suppressUSBAudioDevices()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    return helperBool(v.suppressUSBAudioDevices, CallDetectionKeys::suppressUSBAudioDevices, false);
}

bool CallDetectionSettings::treatWebRTCLikeAudioInAndOutAssertions()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    return helperBool(v.treatWebRTC, CallDetectionKeys::treatWebRTCLikeAudioInAndOutAssertions, false);
}

bool CallDetectionSettings::treatOnACallLikeAudioInAndOutAssertions()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    return helperBool(v.treatOnACall, CallDetectionKeys::treatOnACallLikeAudioInAndOutAssertions, true);
}

double CallDetectionSettings::maximumPMAssertionAge()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!v.maximumAge) {
        const std::optional<double> stored =
            HelperPreferences::sharedInstance().getDouble(CallDetectionKeys::maximumPMAssertionAge);
        v.maximumAge = stored.value_or(defaultMaximumPMAssertionAge);
    }
    return *v.maximumAge;
}

bool CallDetectionSettings::dumpRecordedAssertions()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    if (!v.dumpRecordedAssertions)
        v.dumpRecordedAssertions = UserDefaults::standard().boolForKey(CallDetectionKeys::dumpRecordedAssertions).value_or(false);
    return *v.dumpRecordedAssertions;
}

bool CallDetectionSettings::callDetectionEnabledForUnknownApps()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    return helperBool(v.unknownApps, CallDetectionKeys::callDetectionEnabledForUnknownApps, true);
}

const QSet<QString>& CallDetectionSettings::relevantAssertionTypes() { return values().fixedSets.relevantTypes; }
const QSet<QString>& CallDetectionSettings::audioInputResources() { return values().fixedSets.audioIn; }
const QSet<QString>& CallDetectionSettings::audioOutputResources() { return values().fixedSets.audioOut; }

void CallDetectionSettings::resetForTesting()
{
    Values& v = values();
    std::lock_guard lock(v.mutex);
    v.suppressUSBAudioDevices.reset();
    v.treatWebRTC.reset();
    v.treatOnACall.reset();
    v.maximumAge.reset();
    v.dumpRecordedAssertions.reset();
    v.unknownApps.reset();
}
