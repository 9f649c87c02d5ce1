#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/LegacyState.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "rx/FoundationObservables.h"

#include <cmath>

namespace K = PreferenceKeys;

namespace {

template<typename Store>
Store& shared(std::unique_ptr<Store> LegacyState::State::*member)
{
    LegacyState::State& s = LegacyState::state();
    std::lock_guard lock(s.mutex);
    if (!(s.*member)) s.*member = std::make_unique<Store>();
    return *(s.*member);
}

template<typename Store>
void resetShared(std::unique_ptr<Store> LegacyState::State::*member)
{
    std::unique_ptr<Store> old;
    {
        LegacyState::State& s = LegacyState::state();
        std::lock_guard lock(s.mutex);
        old = std::move(s.*member);
    }
}

void setOptionalDate(PreferencesHolder& store, const std::optional<QDateTime>& value, const QString& key)
{
    if (value)
        store.setDate(*value, key);
    else
        store.removeObject(key);
}

}  // namespace

// ---------------------------------------------------------------------------
// MainAppPreferences

MainAppPreferences& MainAppPreferences::sharedInstance() { return shared(&LegacyState::State::mainAppPreferences); }
void MainAppPreferences::resetSharedInstanceForTesting() { resetShared(&LegacyState::State::mainAppPreferences); }

MainAppPreferences::MainAppPreferences() : PreferencesHolder(defaultsDomainName()) {}

bool MainAppPreferences::onboardingHasCompleted() const { return getBool(K::onboardingHasCompleted).value_or(false); }
void MainAppPreferences::setOnboardingHasCompleted(bool value) { setBool(value, K::onboardingHasCompleted); }

qint64 MainAppPreferences::runCount() const { return getInt(K::runCount).value_or(0); }
void MainAppPreferences::setRunCount(qint64 value) { setInt(value, K::runCount); }

std::optional<QDateTime> MainAppPreferences::firstLaunchAt() const { return getDate(K::firstLaunchAt); }
void MainAppPreferences::setFirstLaunchAt(const std::optional<QDateTime>& value) { setOptionalDate(*this, value, K::firstLaunchAt); }
std::optional<QDateTime> MainAppPreferences::firstLaunchAtDirect() const { return getDate(K::firstLaunchAtDirect); }
void MainAppPreferences::setFirstLaunchAtDirect(const std::optional<QDateTime>& value)
{
    setOptionalDate(*this, value, K::firstLaunchAtDirect);
}

bool MainAppPreferences::remoteNoticesEnabled() const { return getBool(K::remoteNoticesEnabled).value_or(true); }
void MainAppPreferences::setRemoteNoticesEnabled(bool value) { setBool(value, K::remoteNoticesEnabled); }

bool MainAppPreferences::popoverAnimationsEnabled() const { return getBool(K::popoverAnimationsEnabled).value_or(true); }
void MainAppPreferences::setPopoverAnimationsEnabled(bool value) { setBool(value, K::popoverAnimationsEnabled); }
bool MainAppPreferences::secondaryPopoverAnimationsEnabled() const
{
    return getBool(K::secondaryPopoverAnimationsEnabled).value_or(true);
}
void MainAppPreferences::setSecondaryPopoverAnimationsEnabled(bool value) { setBool(value, K::secondaryPopoverAnimationsEnabled); }

qint64 MainAppPreferences::hourShift() const
{
    const qint64 value = getInt(K::hourShift).value_or(0);
    return value >= 0 && value <= 23 ? value : 0;
}
void MainAppPreferences::setHourShift(qint64 value) { setInt(value, K::hourShift); }
rx::Observable<qint64> MainAppPreferences::hourShiftObservable() const
{
    return rx::fromPreference(*defaultsObject(), K::hourShift).map([this](const std::optional<QVariant>&) { return hourShift(); });
}

double MainAppPreferences::activityDurationThreshold() const
{
    const double value = getDouble(K::activityDurationThreshold).value_or(0);
    return std::isfinite(value) && value > 0 ? value : 0;
}
void MainAppPreferences::setActivityDurationThreshold(double value) { setDouble(value, K::activityDurationThreshold); }
rx::Observable<double> MainAppPreferences::activityDurationThresholdObservable() const
{
    return rx::fromPreference(*defaultsObject(), K::activityDurationThreshold).map([this](const std::optional<QVariant>&) {
        return activityDurationThreshold();
    });
}

std::optional<qint64> MainAppPreferences::overviewLayoutChartMode() const { return getInt(K::overviewLayoutChartMode); }
bool MainAppPreferences::overviewLayoutMayShowTimeline() const
{
    return getBool(K::overviewLayoutMayShowTimeline).value_or(false);
}
bool MainAppPreferences::overviewLayoutCollapseProjectsInTimeGroupedActivityList() const
{
    return getBool(K::overviewLayoutCollapseProjectsInTimeGroupedActivityList).value_or(true);
}
bool MainAppPreferences::hideProductivityScoreComment() const
{
    return getBool(K::hideProductivityScoreComment).value_or(false);
}
bool MainAppPreferences::chartSharingRemoveSharingAttributionMessage() const
{
    return getBool(K::chartSharingRemoveSharingAttributionMessage).value_or(false);
}
bool MainAppPreferences::includeTaskActivitiesInProductivityScore() const
{
    return getBool(K::includeTaskActivitiesInProductivityScore).value_or(true);
}
void MainAppPreferences::setIncludeTaskActivitiesInProductivityScore(bool value)
{
    setBool(value, K::includeTaskActivitiesInProductivityScore);
}
rx::Observable<bool> MainAppPreferences::boolObservable(const QString& key, bool defaultValue) const
{
    return rx::fromPreference(*defaultsObject(), key).map([this, key, defaultValue](const std::optional<QVariant>&) {
        return getBool(key).value_or(defaultValue);
    });
}
rx::Observable<bool> MainAppPreferences::includeTaskActivitiesInProductivityScoreObservable() const
{
    return boolObservable(K::includeTaskActivitiesInProductivityScore, true);
}
rx::Observable<bool> MainAppPreferences::hideProductivityScoreCommentObservable() const
{
    return boolObservable(K::hideProductivityScoreComment, false);
}

qint64 MainAppPreferences::timelineOrientation() const
{
    const qint64 value = getInt(K::timelineOrientation).value_or(0);
    return value == 1 ? 1 : 0;
}
void MainAppPreferences::setTimelineOrientation(qint64 value) { setInt(value, K::timelineOrientation); }

qint64 MainAppPreferences::workingHoursStart() const
{
    const qint64 value = getInt(K::workingHoursStart).value_or(9);
    return value >= 0 && value <= 24 ? value : 9;
}
void MainAppPreferences::setWorkingHoursStart(qint64 value) { setInt(value, K::workingHoursStart); }
qint64 MainAppPreferences::workingHoursEnd() const
{
    const qint64 value = getInt(K::workingHoursEnd).value_or(17);
    return value >= 0 && value <= 24 ? value : 17;
}
void MainAppPreferences::setWorkingHoursEnd(qint64 value) { setInt(value, K::workingHoursEnd); }

bool MainAppPreferences::automaticUpdatesEnabled() const { return getBool(K::automaticUpdatesEnabled).value_or(true); }
void MainAppPreferences::setAutomaticUpdatesEnabled(bool value) { setBool(value, K::automaticUpdatesEnabled); }

bool MainAppPreferences::appCenterEnabled() const { return getBool(K::appCenterEnabled).value_or(true); }
void MainAppPreferences::setAppCenterEnabled(bool value) { setBool(value, K::appCenterEnabled); }

std::optional<bool> MainAppPreferences::calendarIntegrationEnabled() const { return getBool(K::calendarIntegrationEnabled); }
void MainAppPreferences::setCalendarIntegrationEnabled(const std::optional<bool>& value)
{
    if (value)
        setBool(*value, K::calendarIntegrationEnabled);
    else
        removeObject(K::calendarIntegrationEnabled);
}

bool MainAppPreferences::calendarIntegrationExcludeCanceledEvents() const
{
    return getBool(K::calendarIntegrationExcludeCanceledEvents).value_or(true);
}
void MainAppPreferences::setCalendarIntegrationExcludeCanceledEvents(bool value)
{
    setBool(value, K::calendarIntegrationExcludeCanceledEvents);
}

MainAppPreferences::CalendarSelectionMode MainAppPreferences::calendarSelectionMode() const
{
    return getInt(K::calendarSelectionMode).value_or(0) == 1 ? CalendarSelectionMode::onlyIncluded
                                                              : CalendarSelectionMode::allExceptHidden;
}
void MainAppPreferences::setCalendarSelectionMode(CalendarSelectionMode value)
{
    setInt(static_cast<qint64>(value), K::calendarSelectionMode);
}
QStringList MainAppPreferences::hiddenCalendarIdentifiers() const
{
    return getStringArray(K::hiddenCalendarIdentifiers).value_or(QStringList());
}
void MainAppPreferences::setHiddenCalendarIdentifiers(const QStringList& value)
{
    set(QVariant(value), K::hiddenCalendarIdentifiers);
}
QStringList MainAppPreferences::includedCalendarIdentifiers() const
{
    return getStringArray(K::includedCalendarIdentifiers).value_or(QStringList());
}
void MainAppPreferences::setIncludedCalendarIdentifiers(const QStringList& value)
{
    set(QVariant(value), K::includedCalendarIdentifiers);
}
rx::Observable<rx::Unit> MainAppPreferences::defaultsChangedSignal(const QString& preferenceKey) const
{
    return rx::fromPreference(*defaultsObject(), preferenceKey).skip(1).map([](const std::optional<QVariant>&) {
        return rx::unit;
    });
}
std::optional<bool> MainAppPreferences::calendarAccessGranted() const { return getBool(K::calendarAccessGranted); }
void MainAppPreferences::setCalendarAccessGranted(bool value) { setBool(value, K::calendarAccessGranted); }

bool MainAppPreferences::shouldHideHintAboutMissingTimeline() const
{
    return getBool(K::shouldHideHintAboutMissingTimeline).value_or(false);
}
void MainAppPreferences::setShouldHideHintAboutMissingTimeline(bool value) { setBool(value, K::shouldHideHintAboutMissingTimeline); }

bool MainAppPreferences::mergeProjectsWithExistingIfAvailable() const
{
    return getBool(K::mergeProjectsWithExistingIfAvailable).value_or(true);
}
void MainAppPreferences::setMergeProjectsWithExistingIfAvailable(bool value)
{
    setBool(value, K::mergeProjectsWithExistingIfAvailable);
}

// ---------------------------------------------------------------------------
// HelperPreferences

HelperPreferences& HelperPreferences::sharedInstance() { return shared(&LegacyState::State::helperPreferences); }
void HelperPreferences::resetSharedInstanceForTesting() { resetShared(&LegacyState::State::helperPreferences); }

HelperPreferences::HelperPreferences() : PreferencesHolder(defaultsDomainName()) {}

bool HelperPreferences::statusItemVisible() const { return getBool(K::statusItemVisible).value_or(true); }
void HelperPreferences::setStatusItemVisible(bool value) { setBool(value, K::statusItemVisible); }

bool HelperPreferences::shouldAskForTaskAfterIdle() const { return getBool(K::shouldAskForTaskAfterIdle).value_or(true); }
void HelperPreferences::setShouldAskForTaskAfterIdle(bool value) { setBool(value, K::shouldAskForTaskAfterIdle); }

bool HelperPreferences::shouldSuspendTrackingUponIdle() const { return getBool(K::shouldSuspendTrackingUponIdle).value_or(true); }
void HelperPreferences::setShouldSuspendTrackingUponIdle(bool value) { setBool(value, K::shouldSuspendTrackingUponIdle); }

std::optional<KeyboardShortcut> HelperPreferences::startTaskShortcut() const
{
    const auto stored = getObject(K::startTaskShortcut);
    if (!stored) return std::nullopt;
    return ShortcutCodec::decode(*stored);
}
void HelperPreferences::setStartTaskShortcut(const std::optional<KeyboardShortcut>& value)
{
    if (value)
        set(ShortcutCodec::encode(*value), K::startTaskShortcut);
    else
        removeObject(K::startTaskShortcut);
}

bool HelperPreferences::advancedAccessibilityTrackingEnabled() const
{
    return getBool(K::advancedAccessibilityTrackingEnabled).value_or(false);
}
void HelperPreferences::setAdvancedAccessibilityTrackingEnabled(bool value)
{
    setBool(value, K::advancedAccessibilityTrackingEnabled);
}

CallNotificationMode HelperPreferences::callNotificationMode() const
{
    const qint64 raw = getInt(K::callNotificationMode).value_or(0);
    if (raw == 1) return CallNotificationMode::showEditor;
    if (raw == 2) return CallNotificationMode::doNothing;
    return CallNotificationMode::askWithNotification;
}
void HelperPreferences::setCallNotificationMode(CallNotificationMode value) { setInt(qint64(value), K::callNotificationMode); }

bool HelperPreferences::playSoundWhenMeetingDetected() const { return getBool(K::playSoundWhenMeetingDetected).value_or(false); }
void HelperPreferences::setPlaySoundWhenMeetingDetected(bool value) { setBool(value, K::playSoundWhenMeetingDetected); }

bool HelperPreferences::ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault() const
{
    return getBool(K::ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault).value_or(false);
}
void HelperPreferences::setOngoingTaskActivityManagerSuggestPreviousProjectIDByDefault(bool value)
{
    setBool(value, K::ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault);
}

bool HelperPreferences::colorStatusItemForCurrentTaskProject() const
{
    return getBool(K::colorStatusItemForCurrentTaskProject).value_or(false);
}
void HelperPreferences::setColorStatusItemForCurrentTaskProject(bool value)
{
    setBool(value, K::colorStatusItemForCurrentTaskProject);
}
