#include "HalvikUI/DatabaseWrapper.h"

#include "HalvikUI/SampleData.h"

#include "foundation/Log.h"

#include <QTimeZone>

const QString DatabaseWrapper::FlushRequestedNotification = QStringLiteral("DatabaseWrapperFlushRequestedNotification");

namespace {

struct SharedState {
    std::mutex mutex;
    std::shared_ptr<DatabaseWrapper> instance;
    bool usingSampleData = false;
};

SharedState& shared()
{
    static SharedState state;
    return state;
}

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("DatabaseWrapper"));
    return log;
}

bool holdsSampleProjects(const PotentiallyMutableDatabase& db)
{
    return db.read([](sql::Connection& c) {
        auto st = c.prepare("SELECT EXISTS (SELECT 1 FROM project WHERE is_sample = 1 AND deleted_at IS NULL)");
        return st.step() && st.int64(0) != 0;
    });
}

}  // namespace

// MARK: SyncManager

void SyncManager::dispatchSyncRequestWithDelay(double seconds)
{
    const double delay = std::max(0.0, seconds);
    const double due = Scheduler::shared().clock().uptime() + delay;
    std::lock_guard lock(m_state->mutex);
    // A pending request that comes due no later serves this one as well.
    if (m_state->pending && !m_state->pending->isCancelled() && m_state->pendingDueUptime <= due) return;
    if (m_state->pending) m_state->pending->cancel();
    std::weak_ptr<State> weak = m_state;
    m_state->pendingDueUptime = due;
    m_state->pending = DispatchQueue::global(QualityOfService::Utility).asyncAfter(delay, [weak] {
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard inner(state->mutex);
        state->pending.reset();
        // No service: the request ends here, with nothing to send or fetch.
        ++state->completed;
    });
}

int SyncManager::completedSyncRequestCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->completed;
}

// MARK: DatabaseWrapper

DatabaseWrapper::DatabaseWrapper(std::shared_ptr<PotentiallyMutableDatabase> db) : m_db(std::move(db)) {}

std::shared_ptr<DatabaseWrapper> DatabaseWrapper::sharedInstance()
{
    std::lock_guard lock(shared().mutex);
    return shared().instance;
}

void DatabaseWrapper::setSharedInstance(std::shared_ptr<DatabaseWrapper> wrapper)
{
    bool sample = false;
    if (wrapper && wrapper->m_db) {
        try {
            sample = holdsSampleProjects(*wrapper->m_db);
        } catch (const DatabaseError& error) {
            logger().error(error.message());
        }
    }
    std::shared_ptr<DatabaseWrapper> previous;
    {
        std::lock_guard lock(shared().mutex);
        previous = std::move(shared().instance);
        shared().instance = std::move(wrapper);
        shared().usingSampleData = sample;
    }
    // `previous` is released here, outside the lock.
}

std::shared_ptr<DatabaseWrapper> DatabaseWrapper::openSharedInstance()
{
    auto wrapper = std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open());
    // The helper and the main application write the same file.
    wrapper->db()->observeChangesFromOtherProcesses(2.0);
    setSharedInstance(wrapper);
    return wrapper;
}

bool DatabaseWrapper::usingSampleData()
{
    std::lock_guard lock(shared().mutex);
    return shared().usingSampleData;
}

void DatabaseWrapper::resetForTesting()
{
    setSharedInstance(nullptr);
}

std::shared_ptr<ActivityWriter> DatabaseWrapper::activityWriter() const
{
    std::lock_guard lock(m_mutex);
    return m_activityWriter;
}

void DatabaseWrapper::setActivityWriter(std::shared_ptr<ActivityWriter> writer)
{
    std::lock_guard lock(m_mutex);
    m_activityWriter = std::move(writer);
}

void DatabaseWrapper::createAutomaticBackup()
{
    try {
        const QString path = BackupPackage::createAutomaticBackup(*m_db, 10);
        logger().info(QStringLiteral("Backup written to %1").arg(path));
    } catch (const DatabaseError& error) {
        logger().error(QStringLiteral("Automatic backup failed: %1").arg(error.message()));
    }
}

void DatabaseWrapper::generateSampleDataIfNeeded(const std::vector<std::shared_ptr<const SampleDataSource>>& sampleDataSources)
{
    bool generated = false;
    m_db->mutate([&](DatabaseMutator& m) {
        m.disableUndo();
        // Needed only in an empty database; checked inside the write, so two
        // processes never both generate.
        auto st = m.connection().prepare("SELECT EXISTS (SELECT 1 FROM app_activity) OR EXISTS (SELECT 1 FROM project)");
        if (st.step() && st.int64(0) != 0) return;
        st.reset();
        SampleDataContext context;
        context.days = std::max(1, sampleDataGeneratorConfig().days);
        const double now = m.now();
        const QDateTime local = ReferenceDate::dateTime(now).toLocalTime();
        context.todayStart = ReferenceDate::secondsSinceReferenceDate(local.date().startOfDay());
        context.sampleDeviceID =
            m.insertDevice(SampleDataGenerator::sampleDeviceGlobalID, QStringLiteral("Sample Data"), false).id;
        for (const auto& source : sampleDataSources)
            if (source) source->generate(m, context);
        generated = true;
    });
    if (generated && sharedInstance().get() == this) {
        std::lock_guard lock(shared().mutex);
        shared().usingSampleData = true;
    }
}

// MARK: ZovorazImporter

BackupPackage::ImportSummary ZovorazImporter::importFromPackage(DatabaseMutator& mutator, const QString& packagePath)
{
    return BackupPackage::importInto(mutator, packagePath);
}
