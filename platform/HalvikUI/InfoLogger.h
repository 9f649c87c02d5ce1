#pragma once

// The tracking loop. Once a second, on its own serial queue, InfoLogger asks
// the helper what the user is doing and hands the result to the activity
// writer:
//   1. `getCurrentActivity` of the extractor,
//   2. `callInfoExtractorFor` with that activity,
//   3. the details enricher (none by default),
//   4. `updateCallStatusForActivity` of the call detector (also without an
//      activity),
// then private activities lose their titles, path and URL, activities that
// match the exclusions are dropped, and what is left extends the current app
// activity or starts a new one.
//
// A sample never starts before the previous one has finished: the next one
// is scheduled when one ends, one interval after the previous one started
// (at once when that moment has passed).
//
// Idle time comes from the desktop (seconds since the last user input).
// While tracking is suspended upon idle (HelperPreferences
// `shouldSuspendTrackingUponIdle`), a user idle for the threshold or longer
// no longer extends the current activity; when input comes back, the idle
// period is offered to the ongoing-task manager to ask what the user did
// (`shouldAskForTaskAfterIdle`), or just left out.

#include "ActivityRecords/HVActivity.h"
#include "HalvikDatabase/rules/Predicate.h"
#include "HalvikLegacy/PreferenceKeys.h"

#include "foundation/Dispatch.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ActivityWriter;

// The ten statistics about the health of the Accessibility access.
class InfoLoggerAccessibilityStatsProvider {
public:
    virtual ~InfoLoggerAccessibilityStatsProvider() = default;
    virtual qint64 numberOfTimesWeHaveSeenAlwaysIgnoredApplications() const = 0;
    virtual std::optional<QString> lastAlwaysIgnoredApplication() const = 0;
    virtual bool hasEnteredAccessibilityBranchAtAll() const = 0;
    virtual bool hasSuccessfullyFetchedAccessibilityApplication() const = 0;
    virtual bool hasSuccessfullyFetchedAccessibilityWindow() const = 0;
    virtual std::optional<QDateTime> lastSuccessfulAccessibilityWindowFetch() const = 0;
    virtual qint64 unsuccessfulWindowFetchesSinceLastSuccessful() const = 0;
    virtual std::optional<QString> lastApplicationWithoutWindow() const = 0;
    virtual qint64 lastWindowFetchError() const = 0;
    virtual bool hasSuccessfullyUsedAccessibility() const = 0;
};

// What the helper answers for every sample. Called on the tracking queue,
// never concurrently.
class InfoLoggerExtractor {
public:
    virtual ~InfoLoggerExtractor() = default;
    virtual QSet<QString> noAccessibilityApplicationBundleIdentifiers() = 0;
    virtual std::shared_ptr<HVActivity> getCurrentActivity() = 0;
    virtual void callInfoExtractorFor(const std::shared_ptr<HVActivity>& activity) = 0;
    // Asks the helper to restart itself after `delay` seconds.
    virtual void relaunchWithDelay(double delay, const QVariantMap& attributes) = 0;
    // The statistics source (may be null).
    virtual const InfoLoggerAccessibilityStatsProvider* accessibilityStatsProvider() = 0;
};

// Shows whether tracking is active. Called on the main thread.
class InfoLoggerPresenter {
public:
    virtual ~InfoLoggerPresenter() = default;
    virtual void updateStatusItemTransparency() = 0;
};

// Audio and video calls. Called on the tracking queue once per sample.
class InfoLoggerCallDetector {
public:
    virtual ~InfoLoggerCallDetector() = default;
    virtual void updateCallStatusForActivity(const std::shared_ptr<HVActivity>& activity) = 0;
    virtual bool hasRunningCall() const = 0;
    virtual std::optional<QString> descriptionOfRunningCalls() const = 0;
};

// Adds what another source knows to a sample's details (the extraction
// service for scriptable applications). Called on the tracking queue after
// the per-application extractor.
using InfoLoggerDetailsEnricher = std::function<void(const std::shared_ptr<HVActivity>& activity)>;

class InfoLogger {
public:
    // Settings (HelperPreferences store).
    // Seconds without input after which the user counts as idle (default 300).
    static inline const QString idleThresholdKey = QStringLiteral("InfoLogger_idleThreshold");
    // The exclusions: the text form of a Predicate; matching samples are not
    // recorded.
    static inline const QString exclusionsPredicateKey = PreferenceKeys::exclusionsPredicate;
    static constexpr double defaultIdleThreshold = 300;
    static constexpr double samplingInterval = 1.0;

    static InfoLogger& sharedInstance();
    // Stops the shared loop and drops it (tests).
    static void resetSharedInstanceForTesting();

    InfoLogger();
    ~InfoLogger();
    InfoLogger(const InfoLogger&) = delete;
    InfoLogger& operator=(const InfoLogger&) = delete;

    // Weak references: the caller keeps them alive.
    void setPresenter(std::weak_ptr<InfoLoggerPresenter> presenter);
    void setInfoExtractor(std::weak_ptr<InfoLoggerExtractor> extractor);
    void setCallDetector(std::weak_ptr<InfoLoggerCallDetector> callDetector);
    void setDetailsEnricher(InfoLoggerDetailsEnricher enricher);

    // The writer that receives the samples. Without one set, the shared
    // database wrapper's writer is used, made over its database on first
    // need (and installed on the wrapper).
    void setActivityWriter(std::shared_ptr<ActivityWriter> writer);
    std::shared_ptr<ActivityWriter> activityWriter();

    // Starts or stops sampling. Starting makes the writer when there is
    // none yet (so the helper finds it on the database wrapper right away);
    // stopping ends the current activity at its last sample.
    void setShouldTrack(bool shouldTrack);
    bool shouldTrack() const;
    // Tracking is on and the user is not idle beyond the threshold (or idle
    // does not suspend tracking).
    bool appearsActive() const;
    bool isIdle() const;

    // The user opened the status menu: counts as input for the idle check
    // of the next sample.
    void statusItemClicked();

    // Stops sampling, ends the current activity and writes what is pending.
    // Answers true when the writer will still post
    // ActivityWriter::flushAndSyncFinishedNotification (it then does so on
    // the main queue once the data is written), false when nothing was left
    // to do.
    bool prepareForShutdown();

    // The queue every sample runs on.
    const DispatchQueue& trackingQueue() const;
    // Samples taken since start (diagnostics and tests).
    qint64 sampleCount() const;

    // The parsed exclusions (cached per stored text); none without a valid
    // stored predicate. An unparsable text is logged once per text.
    std::optional<Predicate> exclusionsPredicate();

private:
    struct Private;
    std::shared_ptr<Private> d;
};
