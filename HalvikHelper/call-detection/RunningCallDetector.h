#pragma once

// The running-call detector: turns what the system reports about audio use
// into audio and video calls. The tracking loop hands it every sampled
// activity (`updateCallStatusForActivity`); each time it takes a fresh
// power-management snapshot, asks call recognition which calls run now,
// starts calls it has not seen before, refreshes the ones it sees again and
// ends every call not seen for longer than a short threshold (2.2 s by
// default). An ended call that lasted long enough is handed to the call
// recorder (saved at once, offered in the time-entry editor or announced by
// a user notification, as the settings say).
//
// The detector has no thread, timer or queue of its own: all its work runs
// inside the tracking loop's calls, on the tracking loop's thread, and is
// not locked (the loop never calls concurrently). Only the settings read
// once and the single instance use thread-safe one-time initialisation.

#include "call-detection/CallMetadata.h"
#include "call-detection/CallRecognition.h"
#include "call-detection/PowerManagementAssertions.h"

#include "HalvikUI/InfoLogger.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class HVActivity;

// One running (or just ended) call.
struct CallProperties {
    QDateTime startedAt;   // the sample time the call was first seen (UTC)
    QDateTime lastSeen;    // the sample time it was last seen (UTC)
    CallMetadata metadata;

    // lastSeen − startedAt, in seconds (fractions included).
    double duration() const;
    // Shorthands for the metadata's derived values below.
    std::optional<QString> effectiveServiceName() const;
    std::optional<QString> timeEntryTitle() const;

    friend bool operator==(const CallProperties&, const CallProperties&) = default;
};

// The name under which a call is shown, or none (then the call is tracked
// but neither counted, described, offered nor announced):
//  1. no separate audio assertions and
//     "RunningCallDetector_callDetectionAlwaysRequiresSeparateAudioAssertions": none;
//  2. the service name when present;
//  3. none without an app name;
//  4. no separate audio assertions and
//     "RunningCallDetector_callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknown": none;
//  5. the app name.
std::optional<QString> effectiveServiceName(const CallMetadata& metadata);
// "<name> call" (localised), with ": <meeting title>" when there is one;
// none without an effective service name.
std::optional<QString> timeEntryTitle(const CallMetadata& metadata);

// The recording side of a finished call. The detector calls it, on the
// tracking loop's thread, for every ended call that passed the recording
// conditions (long enough, a database wrapper with an activity writer, no
// timer running).
class CallRecorder {
public:
    virtual ~CallRecorder() = default;
    // Records the call as the settings say: saves it at once
    // ("RunningCallDetector_immediatelySaveTimeEntriesForCalls"), else by
    // HelperPreferences' callNotificationMode (2 nothing, 1 the editor, 0 a
    // user notification after asking permission). Answers the action taken
    // so far: "save", "saveAndEdit", "none", "popover", "notification",
    // "popover_notificationWasDenied", or "tooShort" while a permission
    // answer is still outstanding. The detector writes
    // "RunningCallDetector_lastDetectedCallDate" afterwards.
    virtual QString recordFinishedCall(const QString& bundleIdentifier, const CallProperties& properties) = 0;
};

class RunningCallDetector final : public InfoLoggerCallDetector {
public:
    using CallMetadata = ::CallMetadata;
    using ApplicationAndMetadata = ::ApplicationAndMetadata;
    using CallProperties = ::CallProperties;

    // Takes a snapshot for one sample; replaceable in tests.
    using SnapshotProvider = std::function<PowerManagementAssertions()>;

    // The single detector of the process, made on first use; making it
    // installs CallRecording as its recorder (which registers the call-ended
    // notification category). A detector made directly has no recorder.
    static std::shared_ptr<RunningCallDetector> sharedInstance();
    // Drops the single detector (tests); the next use makes a new one.
    static void resetSharedInstanceForTesting();
    // Forgets the settings read once (tests).
    static void resetSettingsForTesting();

    RunningCallDetector();
    ~RunningCallDetector() override;
    RunningCallDetector(const RunningCallDetector&) = delete;
    RunningCallDetector& operator=(const RunningCallDetector&) = delete;

    // InfoLoggerCallDetector.
    // The per-sample update (activity may be null).
    void updateCallStatusForActivity(const std::shared_ptr<HVActivity>& activity) override;
    // At least one running call has an effective service name.
    bool hasRunningCall() const override;
    // "<time entry title> (<duration>)" for every running call with an
    // effective service name, earliest first, joined with ", "; none when
    // there is no such call.
    std::optional<QString> descriptionOfRunningCalls() const override;

    // The calls running in a snapshot, for the sampled activity
    // (per-application calls, TeamViewer's and FaceTime's; no browser
    // calls).
    QList<ApplicationAndMetadata> detectRunningCalls(const PowerManagementAssertions& snapshot,
                                                     const HVActivity* activity) const;

    // The running calls, keyed by the bundle identifier (or
    // pseudo-identifier) of the application that holds them.
    const QHash<QString, CallProperties>& runningCallsByBundleIdentifier() const
    {
        return m_runningCallsByBundleIdentifier;
    }
    const QSet<QString>& analyticsEventsSentForMeetingPMAssertionsWithBundleIdentifiers() const
    {
        return m_analyticsEventsSentForMeetingPMAssertionsWithBundleIdentifiers;
    }
    bool hasSentAnalyticsEventForMultipleParallelPMAssertions() const
    {
        return m_hasSentAnalyticsEventForMultipleParallelPMAssertions;
    }

    // Who records ended calls (null: nothing is recorded; the end is still
    // processed and logged).
    void setCallRecorder(std::shared_ptr<CallRecorder> recorder);
    std::shared_ptr<CallRecorder> callRecorder() const;

    // Call recognition, with its meeting-title source (by default the
    // Accessibility titles of MeetingTitles).
    void setCallRecognition(CallRecognition recognition);
    const CallRecognition& callRecognition() const { return m_recognition; }

    // Where snapshots come from (by default a new PowerManagementAssertions
    // without a logger).
    void setSnapshotProvider(SnapshotProvider provider);

    // Setting keys (HelperPreferences store).
    static inline const QString pmAssertionBasedCallDetectionEnabledKey =
        QStringLiteral("RunningCallDetector_pmAssertionBasedCallDetectionEnabled");
    static inline const QString browserBasedCallDetectionEnabledKey =
        QStringLiteral("RunningCallDetector_browserBasedCallDetectionEnabled");
    static inline const QString callDetectionAlwaysRequiresSeparateAudioAssertionsKey =
        QStringLiteral("RunningCallDetector_callDetectionAlwaysRequiresSeparateAudioAssertions");
    static inline const QString callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknownKey =
        QStringLiteral("RunningCallDetector_callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknown");
    static inline const QString thresholdForConsideringACallToBeOverKey =
        QStringLiteral("RunningCallDetector_thresholdForConsideringACallToBeOver");
    static inline const QString minimumCallDurationForNotifyingKey =
        QStringLiteral("RunningCallDetector_minimumCallDurationForNotifying");
    static inline const QString immediatelySaveTimeEntriesForCallsKey =
        QStringLiteral("RunningCallDetector_immediatelySaveTimeEntriesForCalls");
    static inline const QString playSoundWhenMeetingDetectedKey =
        QStringLiteral("RunningCallDetector_playSoundWhenMeetingDetected");
    static inline const QString lastDetectedCallDateKey = QStringLiteral("RunningCallDetector_lastDetectedCallDate");

    static constexpr double defaultThresholdForConsideringACallToBeOver = 2.2;
    static constexpr double defaultMinimumCallDurationForNotifying = 60;

private:
    bool endTestKeeps(const QString& bundleIdentifier, const CallProperties& properties, const QDateTime& now);
    void sendUnknownApplicationEvent(const QString& name, const QString& bundleIdentifier,
                                     const std::optional<QString>& appName, const QVariantMap& extra) const;

    QHash<QString, CallProperties> m_runningCallsByBundleIdentifier;
    QSet<QString> m_analyticsEventsSentForMeetingPMAssertionsWithBundleIdentifiers;
    bool m_hasSentAnalyticsEventForMultipleParallelPMAssertions = false;

    CallRecognition m_recognition;
    SnapshotProvider m_snapshotProvider;
    std::shared_ptr<CallRecorder> m_recorder;
};
