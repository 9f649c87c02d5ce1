#pragma once

// Turns the tracking loop's samples into app activities and writes them.
//
// A sample at time t that equals the current activity (same application,
// titles, path, URL, path components and privacy) and comes at most
// `maximumSampleGap` after its last sample extends it to t; anything else
// ends the current activity at t (when it was still being extended) and
// starts a new one at t. `endCurrentActivity` (idle, pause, no frontmost
// application) ends it at its last sample.
//
// Writing is batched: what is pending goes to the store in one write at
// least every `flushInterval` seconds, when DatabaseWrapper's
// FlushRequestedNotification is posted, on `flush()` and at shutdown. The
// activity still being extended is written too, and extended by later
// batches, so a killed helper loses at most what came since the last write.
// A failed write keeps the batch for the next one; a batch that keeps
// failing is written entry by entry, so one entry the store refuses cannot
// hold back the others.
//
// Thread-safe. The writer's own work (the periodic flush, flush requests)
// runs on its queue, which is the tracking loop's queue when InfoLogger
// made the writer.

#include "HalvikUI/ActivityStore.h"

#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OngoingTaskActivityManager;

// Work to run after a sync (integrations are refreshed).
class PostSyncUpdater {
public:
    using Result = std::optional<QString>;  // none: success; else the error
    virtual ~PostSyncUpdater() = default;
    virtual void updateAfterSync(std::function<void(Result)> completion) = 0;
};

class ActivityWriter : public std::enable_shared_from_this<ActivityWriter> {
public:
    // Posted (object none) on the default centre, from the main queue, when
    // the data pending at a shutdown or sync request was written.
    static inline const QString flushAndSyncFinishedNotification =
        QStringLiteral("ActivityWriter.flushAndSyncFinishedNotification");

    static constexpr double flushInterval = 30;
    static constexpr double maximumSampleGap = 5;
    // Closed activities waiting for a store that keeps failing are capped;
    // the oldest are dropped first (with a log line).
    static constexpr int maximumPendingActivities = 20000;
    // An activity longer than this is continued by a new one (the store
    // keeps activities shorter than a week).
    static constexpr double maximumActivityDuration = 86400;
    // After this many failed writes in a row, entries are written one by one
    // and those the store refuses while it takes others are dropped.
    static constexpr int failuresBeforeIsolating = 3;

    // Call start() to begin the periodic writes and observe flush requests.
    static std::shared_ptr<ActivityWriter> make(std::shared_ptr<ActivityStore> store,
                                                DispatchQueue queue = DispatchQueue(QStringLiteral("ActivityWriter")));
    ~ActivityWriter();

    void start();
    // Stops the periodic writes and the observation (pending data stays).
    void stop();

    // One sample: `sample` carries the activity's fields; its dates are
    // ignored and `at` is used.
    void recordSample(const AppActivityRecord& sample, double at);
    // The current activity ends at its last sample.
    void endCurrentActivity();

    // Writes what is pending now, on the calling thread. Answers whether
    // the store took it (true also when nothing was pending).
    bool flush();
    // Ends the current activity, writes on the writer's queue, then posts
    // flushAndSyncFinishedNotification on the main queue.
    void flushAndSync();

    // Whether anything is waiting to be written.
    bool hasPendingData() const;
    int pendingActivityCount() const;
    // Batches written so far (tests, diagnostics).
    int writtenBatchCount() const;

    const std::shared_ptr<ActivityStore>& store() const { return m_store; }
    const DispatchQueue& queue() const { return m_queue; }

    OngoingTaskActivityManager& ongoingTaskActivityManager() const { return *m_ongoingTaskActivityManager; }
    std::shared_ptr<OngoingTaskActivityManager> ongoingTaskActivityManagerPointer() const
    {
        return m_ongoingTaskActivityManager;
    }

    std::shared_ptr<PostSyncUpdater> postSyncUpdater() const;
    void setPostSyncUpdater(std::shared_ptr<PostSyncUpdater> updater);

private:
    ActivityWriter(std::shared_ptr<ActivityStore> store, DispatchQueue queue);

    struct Pending {
        AppActivityRecord record;
        std::optional<Identifier<AppActivity>> rowID;
        double writtenEndDate = 0;
        bool open = false;
        quint64 serial = 0;
    };
    static bool sameActivity(const AppActivityRecord& a, const AppActivityRecord& b);
    void capPending();
    void schedulePeriodicFlush();

    std::shared_ptr<ActivityStore> m_store;
    DispatchQueue m_queue;
    std::shared_ptr<OngoingTaskActivityManager> m_ongoingTaskActivityManager;

    mutable std::mutex m_mutex;
    std::vector<Pending> m_pending;  // all closed except perhaps the last
    quint64 m_nextSerial = 1;
    int m_writtenBatches = 0;
    int m_consecutiveFailures = 0;
    std::shared_ptr<PostSyncUpdater> m_postSyncUpdater;
    bool m_started = false;
    ScheduledJobHandle m_periodicJob;
    NotificationToken m_flushObserver;

    std::mutex m_writeMutex;  // one store write at a time, in order
};
