#pragma once

// The helper application's housekeeping: logging, usage events, the check
// whether the Accessibility permission works, the search for other running
// helpers and what has to happen before the helper restarts itself.

#include <QString>
#include <QVariantMap>

#include <optional>

class InfoLoggerAccessibilityStatsProvider;

class HelperHelper {
public:
    // Posted on the default centre when everything shown should be read
    // again (after a sync, an import, a change of the shortcuts).
    static inline const QString FullStateReloadNotification = QStringLiteral("HelperHelper.FullStateReloadNotification");

    // Turns logging on (at start of the helper and the main application).
    static void activateLogging();
    // A usage event of the helper (AnalyticsWrapper; a missing text is
    // written as "(nil)").
    static void logEventWithName(const QString& name, const QVariantMap& attributes = {});
    // Writes what the tracking loop still holds, so a restart loses nothing.
    static void prepareForRelaunch();

    static HelperHelper& sharedInstance();
    static void resetSharedInstanceForTesting();

    // Whether the Accessibility access works, from its statistics; logs the
    // event "HelperHelper.accessibilityNotWorking" once per process when a
    // sample reached the Accessibility reads but none ever gave a title or
    // path. A null provider counts as working.
    bool checkForAccessibilitySuccessWithAccessibilityStatsProvider(const InfoLoggerAccessibilityStatsProvider* provider);
    // Other helpers of this profile that run (besides this process) are
    // logged; answers how many there are.
    int searchForOtherRunningHelpersAndMaybeDisplayAWarning();
    void logLaunchStatistics();
    void initializeHelper();
    bool isInitialized() const { return m_initialized; }
    // Update checks need an updater; this build has none.
    void maybeCheckForUpdatesAfterLaunch();
    // Seconds from now until the next local midnight (at least 1).
    double secondsUntilTomorrow() const;

private:
    bool m_initialized = false;
    bool m_reportedAccessibilityFailure = false;
};
