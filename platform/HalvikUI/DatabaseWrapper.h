#pragma once

// The process's handle on the time database, as the programs reach it:
// `DatabaseWrapper::sharedInstance()` is absent until the database is open.

#include "HalvikDatabase/HalvikDatabase.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class ActivityWriter;  // the tracking side's writer (helper only)
class SampleDataSource;

// Sync requests. No sync service exists for this build: requests are
// coalesced and answered by the coordinator's "not signed in".
class SyncManager {
public:
    SyncManager() = default;

    // Asks for a sync in `seconds` (coalesced with a pending request).
    void dispatchSyncRequestWithDelay(double seconds);
    SyncCoordinator& syncCoordinator() { return m_coordinator; }
    const SyncCoordinator& syncCoordinator() const { return m_coordinator; }

    // Requests that came due (for tests and diagnostics).
    int completedSyncRequestCount() const;

private:
    struct State {
        std::mutex mutex;
        ScheduledJobHandle pending;
        double pendingDueUptime = 0;
        int completed = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    SyncCoordinator m_coordinator;
};

class DatabaseWrapper : public std::enable_shared_from_this<DatabaseWrapper> {
public:
    // Posted (object none) on the default centre to ask for pending data to
    // be written.
    static const QString FlushRequestedNotification;

    explicit DatabaseWrapper(std::shared_ptr<PotentiallyMutableDatabase> db);

    // The process-wide wrapper; none until the database is open, and again
    // after setSharedInstance(nullptr) released it.
    static std::shared_ptr<DatabaseWrapper> sharedInstance();
    static void setSharedInstance(std::shared_ptr<DatabaseWrapper> wrapper);
    // Opens the database at its default place and makes it the shared
    // instance; throws DatabaseError.
    static std::shared_ptr<DatabaseWrapper> openSharedInstance();
    // Whether the shared database holds sample data.
    static bool usingSampleData();
    static void resetForTesting();

    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }

    std::shared_ptr<ActivityWriter> activityWriter() const;
    void setActivityWriter(std::shared_ptr<ActivityWriter> writer);

    SyncManager& syncManager() { return m_syncManager; }

    // A backup package among the newest ten in the backups folder; failures
    // are logged (a backup is never worth an interruption).
    void createAutomaticBackup();

    // Fills an empty database (no activities, no projects) with the sources'
    // sample data, in one write without undo. Throws DatabaseError.
    void generateSampleDataIfNeeded(const std::vector<std::shared_ptr<const SampleDataSource>>& sampleDataSources);

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    mutable std::mutex m_mutex;
    std::shared_ptr<ActivityWriter> m_activityWriter;
    SyncManager m_syncManager;
};

// ZovorazImporter.importFromPackage(_:_:): imports a backup package inside
// the caller's write (validated first; merging is idempotent). Throws.
class ZovorazImporter {
public:
    static BackupPackage::ImportSummary importFromPackage(DatabaseMutator& mutator, const QString& packagePath);
};
