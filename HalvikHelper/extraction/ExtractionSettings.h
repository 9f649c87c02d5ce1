#pragma once

#include <QString>

// The extraction layer's per-process values, in one place: the settings read
// once on first use (a change takes effect at the next start of the
// helper). Thread-safe.
class ExtractionSettings {
public:
    // HelperPreferences "AXUIElement_maxRecursionLevel"; 20 when unset.
    static int maxRecursionLevel();
    // HelperPreferences "fakeVoiceOverEnabled_shouldSetManualAccessibility";
    // false when unset.
    static bool fakeVoiceOverEnabled_shouldSetManualAccessibility();
    // HelperPreferences `advancedAccessibilityTrackingEnabled`, read live.
    static bool advancedAccessibilityTrackingEnabled();

    // Forgets the values read once.
    static void resetForTesting();

    static constexpr int defaultMaxRecursionLevel = 20;
};
