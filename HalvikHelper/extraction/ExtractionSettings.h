#pragma once

#include <QString>

// The extraction layer's per-process values, in one place: the settings read
// once on first use (a change takes effect at the next start of the helper)
// and the little state the layer remembers. Thread-safe.
class ExtractionSettings {
public:
    // HelperPreferences "AXUIElement_maxRecursionLevel"; 20 when unset.
    static int maxRecursionLevel();
    // HelperPreferences "fakeVoiceOverEnabled_shouldSetManualAccessibility";
    // false when unset.
    static bool fakeVoiceOverEnabled_shouldSetManualAccessibility();
    // HelperPreferences `advancedAccessibilityTrackingEnabled`, read live.
    static bool advancedAccessibilityTrackingEnabled();

    // Whether another application's "voiceOverOnOffKey" was seen to hold in
    // this process, so it need not be written again.
    static bool voiceOverKeyHolds(const QString& bundleIdentifier);
    static void rememberVoiceOverKeyHolds(const QString& bundleIdentifier);

    // Forgets the values read once and the remembered applications.
    static void resetForTesting();

    static constexpr int defaultMaxRecursionLevel = 20;
};
