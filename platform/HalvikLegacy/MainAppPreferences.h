#pragma once

#include "HalvikLegacy/PreferenceKeys.h"
#include "HalvikLegacy/PreferencesHolder.h"
#include "rx/Observable.h"

#include <QDateTime>
#include <optional>

// The main application's preference store (domain "info.kestrova.Halvik2").
// Members are typed accessors over the keys of PreferenceKeys; an absent
// value answers the default stated beside the member.
class MainAppPreferences : public PreferencesHolder
{
public:
    static MainAppPreferences& sharedInstance();
    // Drops the shared instance; the next `sharedInstance()` makes a new one.
    static void resetSharedInstanceForTesting();

    static QString defaultsDomainName() { return PreferenceKeys::mainAppDomain; }

    MainAppPreferences();

    bool onboardingHasCompleted() const;  // false
    void setOnboardingHasCompleted(bool value);

    qint64 runCount() const;  // 0
    void setRunCount(qint64 value);

    std::optional<QDateTime> firstLaunchAt() const;
    void setFirstLaunchAt(const std::optional<QDateTime>& value);
    std::optional<QDateTime> firstLaunchAtDirect() const;
    void setFirstLaunchAtDirect(const std::optional<QDateTime>& value);

    bool remoteNoticesEnabled() const;  // true
    void setRemoteNoticesEnabled(bool value);

    bool popoverAnimationsEnabled() const;  // true
    void setPopoverAnimationsEnabled(bool value);
    bool secondaryPopoverAnimationsEnabled() const;  // true
    void setSecondaryPopoverAnimationsEnabled(bool value);

    // The hour at which a day starts (0 to 23; other stored values read as 0).
    qint64 hourShift() const;
    void setHourShift(qint64 value);
    // The hour shift now and after every change of it (the observables
    // here must not outlive the store; the shared instance lives on).
    rx::Observable<qint64> hourShiftObservable() const;

    // The shortest activity the lists show, in seconds (absent, negative
    // or not finite: 0).
    double activityDurationThreshold() const;
    void setActivityDurationThreshold(double value);
    rx::Observable<double> activityDurationThresholdObservable() const;

    // The timeline's orientation: 0 horizontal, 1 vertical (other stored
    // values read as 0).
    qint64 timelineOrientation() const;
    void setTimelineOrientation(qint64 value);

    // The working day's first and last hour (0 to 24; other stored values
    // read as the default).
    qint64 workingHoursStart() const;  // 9
    void setWorkingHoursStart(qint64 value);
    qint64 workingHoursEnd() const;  // 17
    void setWorkingHoursEnd(qint64 value);

    bool automaticUpdatesEnabled() const;  // true
    void setAutomaticUpdatesEnabled(bool value);

    // Usage data and crash reports ("Privacy_appCenterEnabled"): on unless
    // explicitly false.
    bool appCenterEnabled() const;
    void setAppCenterEnabled(bool value);

    // Absent counts as off for callers that need a Bool.
    std::optional<bool> calendarIntegrationEnabled() const;
    void setCalendarIntegrationEnabled(const std::optional<bool>& value);
    static QString calendarIntegrationEnabledKey() { return PreferenceKeys::calendarIntegrationEnabled; }
    // The enabling flag as a plain Bool: false while unset.
    bool calendarIntegrationEnabledWithDefaultValue() const { return calendarIntegrationEnabled().value_or(false); }
    // Whether canceled calendar events stay off the timeline (true while unset).
    bool calendarIntegrationExcludeCanceledEvents() const;
    void setCalendarIntegrationExcludeCanceledEvents(bool value);
    static QString calendarIntegrationExcludeCanceledEventsKey()
    {
        return PreferenceKeys::calendarIntegrationExcludeCanceledEvents;
    }

    // How the choice of calendars is stored.
    enum class CalendarSelectionMode : qint64 {
        allExceptHidden = 0,  // shown unless listed in hiddenCalendarIdentifiers
        onlyIncluded = 1,     // shown only when listed in includedCalendarIdentifiers
    };
    CalendarSelectionMode calendarSelectionMode() const;  // allExceptHidden; unknown values too
    void setCalendarSelectionMode(CalendarSelectionMode value);
    QStringList hiddenCalendarIdentifiers() const;  // empty
    void setHiddenCalendarIdentifiers(const QStringList& value);
    QStringList includedCalendarIdentifiers() const;  // empty
    void setIncludedCalendarIdentifiers(const QStringList& value);
    // An empty value after every change of the value under `preferenceKey`
    // (none for the value current at subscription), on the thread that
    // delivers the change. This store must outlive the subscriptions.
    using PreferencesHolder::defaultsChangedSignal;
    rx::Observable<rx::Unit> defaultsChangedSignal(const QString& preferenceKey) const;
    // Whether the user granted the calendar source access (false while unset).
    std::optional<bool> calendarAccessGranted() const;
    void setCalendarAccessGranted(bool value);

    bool shouldHideHintAboutMissingTimeline() const;  // false
    void setShouldHideHintAboutMissingTimeline(bool value);

    // The Overview's settings. The chart mode is the stored integer as it
    // is (absent when unset or not an integer; the layout maps it).
    std::optional<qint64> overviewLayoutChartMode() const;
    bool overviewLayoutMayShowTimeline() const;                             // false
    bool overviewLayoutCollapseProjectsInTimeGroupedActivityList() const;   // true
    bool hideProductivityScoreComment() const;                              // false
    bool chartSharingRemoveSharingAttributionMessage() const;              // false
    // Whether time entries count in the productivity score (true while
    // unset; no pane writes it).
    bool includeTaskActivitiesInProductivityScore() const;
    void setIncludeTaskActivitiesInProductivityScore(bool value);
    // A Boolean key now and after every change (`defaultValue` while unset
    // or not a Boolean), through rx::fromPreference; this store must
    // outlive the subscriptions.
    rx::Observable<bool> boolObservable(const QString& key, bool defaultValue) const;
    rx::Observable<bool> includeTaskActivitiesInProductivityScoreObservable() const;
    rx::Observable<bool> hideProductivityScoreCommentObservable() const;

    bool mergeProjectsWithExistingIfAvailable() const;  // true
    void setMergeProjectsWithExistingIfAvailable(bool value);
};
