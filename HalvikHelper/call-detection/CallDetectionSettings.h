#pragma once

// Call detection's per-process values, in one place: the settings read once
// on first use (a changed setting takes effect at the next start of the
// helper) and the fixed sets of the power-management snapshot. Thread-safe.

#include <QSet>
#include <QString>

class CallDetectionSettings {
public:
    // HelperPreferences "PowerManagementAssertions_suppressUSBAudioDevices"; false.
    static bool suppressUSBAudioDevices();
    // HelperPreferences "PowerManagementAssertions_treatWebRTCLikeAudioInAndOutAssertions"; false.
    static bool treatWebRTCLikeAudioInAndOutAssertions();
    // HelperPreferences "PowerManagementAssertions_treatOnACallLikeAudioInAndOutAssertions"; true.
    static bool treatOnACallLikeAudioInAndOutAssertions();
    // HelperPreferences "RunningCallDetector_maximumPMAssertionAge", seconds; 14400.
    static double maximumPMAssertionAge();
    // The standard defaults' "PowerManagementAssertions_dumpRecordedAssertions"; false.
    static bool dumpRecordedAssertions();
    // HelperPreferences "RunningCallDetector_callDetectionEnabledForUnknownApps"; true.
    static bool callDetectionEnabledForUnknownApps();

    // The assertion types that matter, and the resources that count as
    // audio input and as audio output.
    static const QSet<QString>& relevantAssertionTypes();
    static const QSet<QString>& audioInputResources();
    static const QSet<QString>& audioOutputResources();

    // Forgets every value read once (tests).
    static void resetForTesting();

    static constexpr double defaultMaximumPMAssertionAge = 14400;
};

namespace CallDetectionKeys {
inline const QString suppressUSBAudioDevices = QStringLiteral("PowerManagementAssertions_suppressUSBAudioDevices");
inline const QString treatWebRTCLikeAudioInAndOutAssertions =
    QStringLiteral("PowerManagementAssertions_treatWebRTCLikeAudioInAndOutAssertions");
inline const QString treatOnACallLikeAudioInAndOutAssertions =
    QStringLiteral("PowerManagementAssertions_treatOnACallLikeAudioInAndOutAssertions");
inline const QString maximumPMAssertionAge = QStringLiteral("RunningCallDetector_maximumPMAssertionAge");
inline const QString dumpRecordedAssertions = QStringLiteral("PowerManagementAssertions_dumpRecordedAssertions");
inline const QString callDetectionEnabledForUnknownApps =
    QStringLiteral("RunningCallDetector_callDetectionEnabledForUnknownApps");
inline const QString appsWithCallTrackingDisabled = QStringLiteral("RunningCallDetector_appsWithCallTrackingDisabled");
inline const QString appsWithCallTrackingEnabled = QStringLiteral("RunningCallDetector_appsWithCallTrackingEnabled");
inline const QString extraAppsForCallTracking = QStringLiteral("RunningCallDetector_extraAppsForCallTracking");
}  // namespace CallDetectionKeys
