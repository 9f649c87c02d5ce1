#pragma once

#include "HalvikLegacy/PreferenceKeys.h"
#include "HalvikLegacy/PreferencesHolder.h"
#include "HalvikLegacy/StartTaskShortcut.h"

#include <optional>

// What the helper does when a recorded call ends.
enum class CallNotificationMode : qint64 {
    askWithNotification = 0,  // ask with a user notification
    showEditor = 1,           // show the time-entry editor
    doNothing = 2,
};

// The helper's preference store (domain "info.kestrova.HalvikHelper"),
// shared by the helper and the main application. Members are typed
// accessors over the keys of PreferenceKeys; an absent value answers the
// default stated beside the member.
class HelperPreferences : public PreferencesHolder
{
public:
    static HelperPreferences& sharedInstance();
    static void resetSharedInstanceForTesting();

    static QString defaultsDomainName() { return PreferenceKeys::helperDomain; }
    // The defaults key under which the start-timer shortcut is stored.
    static QString startTaskShortcutKey() { return PreferenceKeys::startTaskShortcut; }

    HelperPreferences();

    bool statusItemVisible() const;  // true
    void setStatusItemVisible(bool value);

    bool shouldAskForTaskAfterIdle() const;  // true
    void setShouldAskForTaskAfterIdle(bool value);

    bool shouldSuspendTrackingUponIdle() const;  // true
    void setShouldSuspendTrackingUponIdle(bool value);

    // Through ShortcutCodec; nothing when none (or no valid one) is stored.
    std::optional<KeyboardShortcut> startTaskShortcut() const;
    void setStartTaskShortcut(const std::optional<KeyboardShortcut>& value);

    bool advancedAccessibilityTrackingEnabled() const;  // false
    void setAdvancedAccessibilityTrackingEnabled(bool value);

    // Stored as its raw integer; unknown values read as askWithNotification.
    CallNotificationMode callNotificationMode() const;
    void setCallNotificationMode(CallNotificationMode value);

    bool playSoundWhenMeetingDetected() const;  // false
    void setPlaySoundWhenMeetingDetected(bool value);

    bool ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault() const;  // false
    void setOngoingTaskActivityManagerSuggestPreviousProjectIDByDefault(bool value);

    // Whether the status item shows the running timer's project colour.
    bool colorStatusItemForCurrentTaskProject() const;  // false
    void setColorStatusItemForCurrentTaskProject(bool value);
};
