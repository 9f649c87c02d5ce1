#include "call-detection/RunningCallDetector.h"

#include "ActivityRecords/HVActivity.h"
#include "HalvikDatabase/ApplicationList.h"
#include "HalvikDatabase/values/DurationFormatter.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "call-detection/CallRecording.h"
#include "call-detection/MeetingTitles.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "foundation/Text.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace {

const QString kNil = QStringLiteral("(nil)");

// The detector's settings that are read once per process, and the list
// derived from the known browsers.
struct DetectorSettings {
    bool pmAssertionBasedCallDetectionEnabled = true;
    bool browserBasedCallDetectionEnabled = true;
    bool callDetectionAlwaysRequiresSeparateAudioAssertions = false;
    bool callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknown = true;
    double thresholdForConsideringACallToBeOver = RunningCallDetector::defaultThresholdForConsideringACallToBeOver;
    QStringList lowercasedWebBrowsers;
};

struct DetectorProcessState {
    std::mutex mutex;
    std::shared_ptr<const DetectorSettings> settings;
    std::mutex instanceMutex;
    std::shared_ptr<RunningCallDetector> sharedInstance;
};

DetectorProcessState& processState()
{
    static DetectorProcessState state;
    return state;
}

std::shared_ptr<const DetectorSettings> readSettings()
{
    const HelperPreferences& preferences = HelperPreferences::sharedInstance();
    auto settings = std::make_shared<DetectorSettings>();
    settings->pmAssertionBasedCallDetectionEnabled =
        preferences.getBool(RunningCallDetector::pmAssertionBasedCallDetectionEnabledKey).value_or(true);
    settings->browserBasedCallDetectionEnabled =
        preferences.getBool(RunningCallDetector::browserBasedCallDetectionEnabledKey).value_or(true);
    settings->callDetectionAlwaysRequiresSeparateAudioAssertions =
        preferences.getBool(RunningCallDetector::callDetectionAlwaysRequiresSeparateAudioAssertionsKey).value_or(false);
    settings->callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknown =
        preferences.getBool(RunningCallDetector::callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknownKey)
            .value_or(true);
    settings->thresholdForConsideringACallToBeOver =
        preferences.getDouble(RunningCallDetector::thresholdForConsideringACallToBeOverKey)
            .value_or(RunningCallDetector::defaultThresholdForConsideringACallToBeOver);
    for (const QString& browser : ApplicationList::webBrowsing()) settings->lowercasedWebBrowsers << browser.toLower();
    return settings;
}

std::shared_ptr<const DetectorSettings> settings()
{
    DetectorProcessState& state = processState();
    std::lock_guard lock(state.mutex);
    if (!state.settings) state.settings = readSettings();
    return state.settings;
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// The per-sample merge: a value once seen is kept, a newer one replaces it.
CallMetadata merged(const CallMetadata& older, const CallMetadata& newer)
{
    CallMetadata result;
    result.serviceName = newer.serviceName ? newer.serviceName : older.serviceName;
    result.appName = newer.appName ? newer.appName : older.appName;
    result.meetingTitle = newer.meetingTitle ? newer.meetingTitle : older.meetingTitle;
    result.audioInAndOutAssertionsHaveBeenRecordedSeparately =
        newer.audioInAndOutAssertionsHaveBeenRecordedSeparately || older.audioInAndOutAssertionsHaveBeenRecordedSeparately;
    return result;
}

void logSensitive(const QString& name, const QVariantMap& attributes, AnalyticsWrapper::SamplingFrequency frequency)
{
    AnalyticsWrapper::logEvent(name, attributes, frequency, AnalyticsWrapper::Flags::sensitive);
}

}  // namespace

// MARK: - Call properties

double CallProperties::duration() const { return secondsBetween(startedAt, lastSeen); }

std::optional<QString> CallProperties::effectiveServiceName() const { return ::effectiveServiceName(metadata); }

std::optional<QString> CallProperties::timeEntryTitle() const { return ::timeEntryTitle(metadata); }

std::optional<QString> effectiveServiceName(const CallMetadata& metadata)
{
    const auto s = settings();
    if (!metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately && s->callDetectionAlwaysRequiresSeparateAudioAssertions)
        return std::nullopt;
    if (metadata.serviceName) return metadata.serviceName;
    if (!metadata.appName) return std::nullopt;
    if (!metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately &&
        s->callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknown)
        return std::nullopt;
    return metadata.appName;
}

std::optional<QString> timeEntryTitle(const CallMetadata& metadata)
{
    const std::optional<QString> name = effectiveServiceName(metadata);
    if (!name) return std::nullopt;
    QString title = Localization::localizedFormat(
        "%@ call", "Running Call Detector: Template for a time entry title based on a video call, e.g. 'Zoom Call'.",
        *name);
    if (metadata.meetingTitle) title += QStringLiteral(": ") + *metadata.meetingTitle;
    return title;
}

// MARK: - Detector

std::shared_ptr<RunningCallDetector> RunningCallDetector::sharedInstance()
{
    DetectorProcessState& state = processState();
    std::lock_guard lock(state.instanceMutex);
    if (!state.sharedInstance) {
        auto detector = std::make_shared<RunningCallDetector>();
        // Registers the call-ended notification category with the recorder
        // as its delegate.
        CallRecording::installOn(*detector);
        state.sharedInstance = std::move(detector);
    }
    return state.sharedInstance;
}

void RunningCallDetector::resetSharedInstanceForTesting()
{
    std::shared_ptr<RunningCallDetector> dropped;
    {
        DetectorProcessState& state = processState();
        std::lock_guard lock(state.instanceMutex);
        dropped = std::move(state.sharedInstance);
    }
}

void RunningCallDetector::resetSettingsForTesting()
{
    DetectorProcessState& state = processState();
    std::lock_guard lock(state.mutex);
    state.settings.reset();
}

RunningCallDetector::RunningCallDetector()
    : m_recognition(std::make_shared<const MeetingTitles>())
    , m_snapshotProvider([] { return PowerManagementAssertions(); })
{
}

RunningCallDetector::~RunningCallDetector() = default;

void RunningCallDetector::setCallRecorder(std::shared_ptr<CallRecorder> recorder) { m_recorder = std::move(recorder); }

std::shared_ptr<CallRecorder> RunningCallDetector::callRecorder() const { return m_recorder; }

void RunningCallDetector::setCallRecognition(CallRecognition recognition) { m_recognition = std::move(recognition); }

void RunningCallDetector::setSnapshotProvider(SnapshotProvider provider)
{
    m_snapshotProvider = provider ? std::move(provider) : SnapshotProvider([] { return PowerManagementAssertions(); });
}

QList<ApplicationAndMetadata> RunningCallDetector::detectRunningCalls(const PowerManagementAssertions& snapshot,
                                                                      const HVActivity* activity) const
{
    return m_recognition.detectRunningCalls(snapshot, activity);
}

void RunningCallDetector::updateCallStatusForActivity(const std::shared_ptr<HVActivity>& activity)
{
    const auto s = settings();
    if (!s->pmAssertionBasedCallDetectionEnabled) return;

    const QDateTime now = Clock::shared().nowDateTime();
    const PowerManagementAssertions snapshot = m_snapshotProvider();

    for (const PowerManagementAssertions::PIDAndRunningApplication& entry : snapshot.appsWithMeetingRelatedPMAssertions) {
        if (!entry.application) continue;
        const std::optional<QString> bundleIdentifier = entry.application->bundleIdentifier();
        if (!bundleIdentifier) continue;
        if (m_analyticsEventsSentForMeetingPMAssertionsWithBundleIdentifiers.contains(*bundleIdentifier)) continue;
        if (!entry.audioInAndOutAssertionsHaveBeenRecordedSeparately) continue;
        m_analyticsEventsSentForMeetingPMAssertionsWithBundleIdentifiers.insert(*bundleIdentifier);
        logSensitive(QStringLiteral("RunningCallDetector.meetingPMAssertionDetected"),
                     {{QStringLiteral("bundleIdentifier"), *bundleIdentifier},
                      {QStringLiteral("applicationName"), entry.applicationName.value_or(kNil)}},
                     AnalyticsWrapper::SamplingFrequency::always);
    }

    QList<ApplicationAndMetadata> calls = detectRunningCalls(snapshot, activity.get());
    if (s->browserBasedCallDetectionEnabled)
        calls += m_recognition.browserBasedCalls(snapshot.appsWithMeetingRelatedPMAssertions, activity.get());

    for (const ApplicationAndMetadata& call : calls) {
        const QString& key = call.bundleIdentifier;
        const auto existing = m_runningCallsByBundleIdentifier.constFind(key);
        if (existing != m_runningCallsByBundleIdentifier.constEnd()) {
            const CallProperties updated{existing->startedAt, now, merged(existing->metadata, call.metadata)};
            m_runningCallsByBundleIdentifier.insert(key, updated);
            continue;
        }
        m_runningCallsByBundleIdentifier.insert(key, CallProperties{now, now, call.metadata});
        logSensitive(QStringLiteral("RunningCallDetector.callStartDetected"), {{QStringLiteral("bundleIdentifier"), key}},
                     AnalyticsWrapper::SamplingFrequency::medium);
        if (!call.metadata.serviceName)
            sendUnknownApplicationEvent(QStringLiteral("RunningCallDetector.callStartDetected.forUnknownApplication"), key,
                                        call.metadata.appName, {});
    }

    if (calls.size() >= 2 && !m_hasSentAnalyticsEventForMultipleParallelPMAssertions) {
        QStringList identifiers;
        for (const ApplicationAndMetadata& call : calls) identifiers << call.bundleIdentifier;
        identifiers.sort();
        logSensitive(QStringLiteral("RunningCallDetector.multipleParallelPMAssertionsDetected"),
                     {{QStringLiteral("numberOfParallelPMAssertions"), qint64(calls.size())},
                      {QStringLiteral("bundleIdentifiers"), identifiers.join(QLatin1Char(','))}},
                     AnalyticsWrapper::SamplingFrequency::always);
        m_hasSentAnalyticsEventForMultipleParallelPMAssertions = true;
    }

    // The end test, on a stable order (earliest call first) so that what a
    // sample ends is reproducible.
    QList<std::pair<QString, CallProperties>> entries;
    for (auto it = m_runningCallsByBundleIdentifier.cbegin(); it != m_runningCallsByBundleIdentifier.cend(); ++it)
        entries.append({it.key(), it.value()});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.startedAt != b.second.startedAt ? a.second.startedAt < b.second.startedAt : a.first < b.first;
    });
    QHash<QString, CallProperties> kept;
    for (const auto& [key, properties] : entries) {
        if (endTestKeeps(key, properties, now)) kept.insert(key, properties);
    }
    m_runningCallsByBundleIdentifier = std::move(kept);
}

bool RunningCallDetector::endTestKeeps(const QString& key, const CallProperties& properties, const QDateTime& now)
{
    const auto s = settings();
    if (secondsBetween(properties.lastSeen, now) <= s->thresholdForConsideringACallToBeOver) return true;

    const CallMetadata& metadata = properties.metadata;
    const double duration = properties.duration();
    QVariantMap attributes{
        {QStringLiteral("bundleIdentifier"), key},
        {QStringLiteral("appName"), metadata.appName.value_or(kNil)},
        {QStringLiteral("appNamePresent"), metadata.appName.has_value()},
        {QStringLiteral("serviceName"), metadata.serviceName.value_or(kNil)},
        {QStringLiteral("serviceNamePresent"), metadata.serviceName.has_value()},
        {QStringLiteral("meetingTitlePresent"), metadata.meetingTitle.has_value()},
        {QStringLiteral("duration"), AnalyticsWrapper::roundNumberToLogScale(duration)},
    };
    if (metadata.meetingTitle) attributes.insert(QStringLiteral("bundleIdentifier_meetingTitlePresent"), key);
    if (metadata.serviceName) attributes.insert(QStringLiteral("bundleIdentifier_serviceNamePresent"), key);
    logSensitive(QStringLiteral("RunningCallDetector.callEndDetected"), attributes,
                 AnalyticsWrapper::SamplingFrequency::medium);

    QString actionTaken = QStringLiteral("tooShort");
    const HelperPreferences& preferences = HelperPreferences::sharedInstance();
    const double minimum =
        preferences.getDouble(minimumCallDurationForNotifyingKey).value_or(defaultMinimumCallDurationForNotifying);
    bool record = duration >= minimum;
    if (record) {
        const std::shared_ptr<DatabaseWrapper> wrapper = DatabaseWrapper::sharedInstance();
        const std::shared_ptr<ActivityWriter> writer = wrapper ? wrapper->activityWriter() : nullptr;
        record = writer && !writer->ongoingTaskActivityManager().hasRunningActivity();
    }
    if (record) {
        actionTaken = m_recorder ? m_recorder->recordFinishedCall(key, properties) : QStringLiteral("none");
        HelperPreferences::sharedInstance().setDate(Clock::shared().nowDateTime(), lastDetectedCallDateKey);
    }

    if (!metadata.serviceName)
        sendUnknownApplicationEvent(QStringLiteral("RunningCallDetector.callEndDetected.forUnknownApplication"), key,
                                    metadata.appName, {{QStringLiteral("actionTaken"), actionTaken}});
    return false;
}

void RunningCallDetector::sendUnknownApplicationEvent(const QString& name, const QString& bundleIdentifier,
                                                      const std::optional<QString>& appName,
                                                      const QVariantMap& extra) const
{
    const QString lowercased = bundleIdentifier.toLower();
    const auto s = settings();
    for (const QString& browser : s->lowercasedWebBrowsers) {
        if (Text::contains(lowercased, browser)) return;
    }
    for (const char* fragment : {"firefox", "mozilla", "stack.io"}) {
        if (lowercased.contains(QLatin1String(fragment))) return;
    }
    QVariantMap attributes{{QStringLiteral("bundleIdentifier"), bundleIdentifier},
                           {QStringLiteral("appName"), appName.value_or(kNil)}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) attributes.insert(it.key(), it.value());
    logSensitive(name, attributes, AnalyticsWrapper::SamplingFrequency::always);
}

bool RunningCallDetector::hasRunningCall() const
{
    return std::any_of(m_runningCallsByBundleIdentifier.cbegin(), m_runningCallsByBundleIdentifier.cend(),
                       [](const CallProperties& call) { return call.effectiveServiceName().has_value(); });
}

std::optional<QString> RunningCallDetector::descriptionOfRunningCalls() const
{
    QList<std::pair<QString, CallProperties>> calls;
    for (auto it = m_runningCallsByBundleIdentifier.cbegin(); it != m_runningCallsByBundleIdentifier.cend(); ++it) {
        if (it->effectiveServiceName()) calls.append({it.key(), it.value()});
    }
    if (calls.isEmpty()) return std::nullopt;
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
        return a.second.startedAt != b.second.startedAt ? a.second.startedAt < b.second.startedAt : a.first < b.first;
    });
    const DurationFormatter formatter;
    QStringList items;
    for (const auto& [key, call] : calls)
        items << QStringLiteral("%1 (%2)").arg(call.timeEntryTitle().value_or(QString()), formatter.format(call.duration()));
    return items.join(QStringLiteral(", "));
}
