#pragma once

#include <QString>

// The domains and keys of the two preference stores, in one place. Members
// of MainAppPreferences and HelperPreferences are typed accessors over
// these keys; code that reads a key without a member uses the constant.
namespace PreferenceKeys {

// Domains.
inline const QString mainAppDomain = QStringLiteral("info.kestrova.Halvik2");
inline const QString helperDomain = QStringLiteral("info.kestrova.HalvikHelper");
// The fallback copy of a domain is named by the domain followed by this.
inline const QString fallbackDomainSuffix = QStringLiteral(".fallback");

// MainAppPreferences.
inline const QString onboardingHasCompleted = QStringLiteral("MainAppPreferences_onboardingHasCompleted");
inline const QString runCount = QStringLiteral("runCount");
inline const QString searchForExistingSampleEntities = QStringLiteral("AppDelegate.searchForExistingSampleEntities");
inline const QString firstLaunchAt = QStringLiteral("MainAppPreferences_firstLaunchAt");
inline const QString firstLaunchAtDirect = QStringLiteral("MainAppPreferences_firstLaunchAtDirect");
inline const QString remoteNoticesEnabled = QStringLiteral("MainAppPreferences_remoteNoticesEnabled");
inline const QString popoverAnimationsEnabled = QStringLiteral("MainAppPreferences_popoverAnimationsEnabled");
inline const QString secondaryPopoverAnimationsEnabled =
    QStringLiteral("MainAppPreferences_secondaryPopoverAnimationsEnabled");
inline const QString hourShift = QStringLiteral("MainAppPreferences_hourShift");
inline const QString activityDurationThreshold = QStringLiteral("MainAppPreferences_activityDurationThreshold");
inline const QString timelineOrientation = QStringLiteral("MainAppPreferences_timelineOrientation");
inline const QString automaticUpdatesEnabled = QStringLiteral("MainAppPreferences_automaticUpdatesEnabled");
// The user's choice about usage data and crash reports (also read by the
// service); usage events are recorded only while it is not false.
inline const QString appCenterEnabled = QStringLiteral("Privacy_appCenterEnabled");
inline const QString calendarIntegrationEnabled = QStringLiteral("MainAppPreferences_calendarIntegrationEnabled");
inline const QString calendarIntegrationExcludeCanceledEvents =
    QStringLiteral("MainAppPreferences_calendarIntegrationExcludeCanceledEvents");
inline const QString calendarSelectionMode = QStringLiteral("MainAppPreferences_calendarSelectionMode");
inline const QString hiddenCalendarIdentifiers = QStringLiteral("MainAppPreferences_hiddenCalendarIdentifiers");
inline const QString includedCalendarIdentifiers = QStringLiteral("MainAppPreferences_includedCalendarIdentifiers");
// Whether the user let the calendar source read the calendars folder.
inline const QString calendarAccessGranted = QStringLiteral("MainAppPreferences_calendarAccessGranted");
inline const QString shouldHideHintAboutMissingTimeline =
    QStringLiteral("MainAppPreferences_shouldHideHintAboutMissingTimeline");
inline const QString mergeProjectsWithExistingIfAvailable =
    QStringLiteral("MainAppPreferences_mergeProjectsWithExistingIfAvailable");
inline const QString lastReportMode = QStringLiteral("ReportsLayout_lastReportMode");
inline const QString workingHoursStart = QStringLiteral("MainAppPreferences_workingHoursStart");
inline const QString workingHoursEnd = QStringLiteral("MainAppPreferences_workingHoursEnd");
inline const QString topLevelProjectColorScheme = QStringLiteral("MainAppPreferences_topLevelProjectColorScheme");
inline const QString childProjectColorScheme = QStringLiteral("MainAppPreferences_childProjectColorScheme");
// The Overview's settings (read by the dashboard; no pane writes them).
inline const QString overviewLayoutChartMode = QStringLiteral("OverviewLayout_chartMode");
inline const QString overviewLayoutMayShowTimeline = QStringLiteral("OverviewLayout_mayShowTimeline");
inline const QString overviewLayoutCollapseProjectsInTimeGroupedActivityList =
    QStringLiteral("OverviewLayout_collapseProjectsInTimeGroupedActivityList");
inline const QString hideProductivityScoreComment = QStringLiteral("hideProductivityScoreComment");
inline const QString chartSharingRemoveSharingAttributionMessage =
    QStringLiteral("ChartSharing_removeSharingAttributionMessage");
inline const QString includeTaskActivitiesInProductivityScore =
    QStringLiteral("includeTaskActivitiesInProductivityScore");

// HelperPreferences.
inline const QString statusItemVisible = QStringLiteral("HelperPreferences_statusItemVisible");
inline const QString shouldAskForTaskAfterIdle = QStringLiteral("HelperPreferences_shouldAskForTaskAfterIdle");
inline const QString shouldSuspendTrackingUponIdle = QStringLiteral("HelperPreferences_shouldSuspendTrackingUponIdle");
inline const QString startTaskShortcut = QStringLiteral("HelperPreferences_startTaskShortcut");
inline const QString advancedAccessibilityTrackingEnabled =
    QStringLiteral("HelperPreferences_advancedAccessibilityTrackingEnabled");
inline const QString callNotificationMode = QStringLiteral("HelperPreferences_callNotificationMode");
inline const QString playSoundWhenMeetingDetected = QStringLiteral("RunningCallDetector_playSoundWhenMeetingDetected");
inline const QString ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault =
    QStringLiteral("HelperPreferences_ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault");
inline const QString colorStatusItemForCurrentTaskProject =
    QStringLiteral("HelperPreferences_colorStatusItemForCurrentTaskProject");
// The text form of the exclusions predicate (the helper's tracking loop
// reads it; the preferences write it).
inline const QString exclusionsPredicate = QStringLiteral("HelperPreferences_exclusionsPredicate");
inline const QString axMaxRecursionLevel = QStringLiteral("AXUIElement_maxRecursionLevel");
inline const QString fakeVoiceOverEnabledShouldSetManualAccessibility =
    QStringLiteral("fakeVoiceOverEnabled_shouldSetManualAccessibility");
inline const QString firefoxExtraPrivateBrowsingSuffix = QStringLiteral("FirefoxInfoExtractor_extraPrivateBrowsingSuffix");

}  // namespace PreferenceKeys
