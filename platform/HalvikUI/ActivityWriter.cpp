#include "HalvikUI/ActivityWriter.h"

#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"

#include "foundation/Log.h"

#include <algorithm>
#include <exception>

namespace {
Log::Logger writerLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("ActivityWriter"));
}
}  // namespace

std::shared_ptr<ActivityWriter> ActivityWriter::make(std::shared_ptr<ActivityStore> store, DispatchQueue queue)
{
    return std::shared_ptr<ActivityWriter>(new ActivityWriter(std::move(store), std::move(queue)));
}

ActivityWriter::ActivityWriter(std::shared_ptr<ActivityStore> store, DispatchQueue queue)
    : m_store(std::move(store)),
      m_queue(std::move(queue)),
      m_ongoingTaskActivityManager(OngoingTaskActivityManager::make(m_store))
{
}

ActivityWriter::~ActivityWriter()
{
    if (m_periodicJob) m_periodicJob->cancel();
}

void ActivityWriter::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started) return;
        m_started = true;
    }
    std::weak_ptr<ActivityWriter> weak = weak_from_this();
    auto observer = NotificationCenter::defaultCenter().addObserver(
        DatabaseWrapper::FlushRequestedNotification, nullptr, m_queue, [weak](const Notification&) {
            if (auto self = weak.lock()) self->flush();
        });
    {
        std::lock_guard lock(m_mutex);
        m_flushObserver = std::move(observer);
    }
    schedulePeriodicFlush();
    if (DispatchQueue::isMainQueue()) m_ongoingTaskActivityManager->start();
    else {
        auto manager = m_ongoingTaskActivityManager;
        DispatchQueue::main().async([manager] { manager->start(); });
    }
}

void ActivityWriter::stop()
{
    std::lock_guard lock(m_mutex);
    m_started = false;
    if (m_periodicJob) m_periodicJob->cancel();
    m_periodicJob.reset();
    m_flushObserver.reset();
}

void ActivityWriter::schedulePeriodicFlush()
{
    std::weak_ptr<ActivityWriter> weak = weak_from_this();
    auto job = m_queue.asyncAfter(flushInterval, [weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->m_mutex);
            if (!self->m_started) return;
        }
        self->flush();
        self->schedulePeriodicFlush();
    });
    std::lock_guard lock(m_mutex);
    if (m_started) m_periodicJob = std::move(job);
    else job->cancel();
}

bool ActivityWriter::sameActivity(const AppActivityRecord& a, const AppActivityRecord& b)
{
    return a.bundleIdentifier == b.bundleIdentifier && a.executable == b.executable && a.windowTitle == b.windowTitle
        && a.documentTitle == b.documentTitle && a.documentPath == b.documentPath && a.url == b.url
        && a.pathComponents == b.pathComponents && a.isPrivate == b.isPrivate && a.deviceID == b.deviceID;
}

void ActivityWriter::recordSample(const AppActivityRecord& sample, double at)
{
    std::lock_guard lock(m_mutex);
    if (!m_pending.empty()) {
        Pending& last = m_pending.back();
        if (last.open) {
            const double gap = at - last.record.endDate;
            if (gap >= 0 && gap <= maximumSampleGap && sameActivity(last.record, sample)
                && at - last.record.startDate <= maximumActivityDuration) {
                last.record.endDate = at;
                return;
            }
            // What was there until now lasted until this sample (unless the
            // samples stopped coming for a while).
            if (gap >= 0 && gap <= maximumSampleGap) last.record.endDate = at;
            last.open = false;
        }
    }
    Pending next;
    next.record = sample;
    next.record.startDate = at;
    next.record.endDate = at;
    next.open = true;
    next.serial = m_nextSerial++;
    m_pending.push_back(std::move(next));
    capPending();
}

void ActivityWriter::endCurrentActivity()
{
    std::lock_guard lock(m_mutex);
    if (!m_pending.empty()) m_pending.back().open = false;
}

void ActivityWriter::capPending()
{
    if (int(m_pending.size()) <= maximumPendingActivities) return;
    // Drop a tenth more than needed, so this happens (and is logged) rarely.
    const int excess = int(m_pending.size()) - maximumPendingActivities + maximumPendingActivities / 10;
    m_pending.erase(m_pending.begin(), m_pending.begin() + excess);
    writerLog().error(QStringLiteral("Dropped %1 unwritten activities: the store keeps failing.").arg(excess));
}

bool ActivityWriter::flush()
{
    std::lock_guard writeLock(m_writeMutex);
    // One unit per pending entry that has something to write: a new row, or
    // a longer end for a row written before.
    struct Unit {
        quint64 serial = 0;
        bool insert = false;
        AppActivityRecord record;
        Identifier<AppActivity> rowID;
        double endDate = 0;
    };
    std::vector<Unit> units;
    bool isolate = false;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& p : m_pending) {
            if (p.rowID) {
                if (p.record.endDate > p.writtenEndDate) units.push_back({p.serial, false, {}, *p.rowID, p.record.endDate});
            } else {
                units.push_back({p.serial, true, p.record, {}, p.record.endDate});
            }
        }
        if (units.empty()) {
            // Rows written before and finished since: nothing left to say.
            std::erase_if(m_pending, [](const Pending& p) { return !p.open && p.rowID; });
            return true;
        }
        isolate = m_consecutiveFailures >= failuresBeforeIsolating && units.size() > 1;
    }

    auto batchOf = [](const std::vector<const Unit*>& part) {
        AppActivityBatch batch;
        for (const Unit* unit : part) {
            if (unit->insert) batch.inserts.push_back(unit->record);
            else batch.extensions.push_back({unit->rowID, unit->endDate});
        }
        return batch;
    };
    // Written units with the row of each insert.
    std::vector<std::pair<const Unit*, std::optional<Identifier<AppActivity>>>> written;
    std::vector<const Unit*> failed;
    QString lastError;
    auto write = [&](const std::vector<const Unit*>& part) {
        try {
            const auto ids = m_store->writeAppActivities(batchOf(part));
            size_t next = 0;
            for (const Unit* unit : part) {
                std::optional<Identifier<AppActivity>> id;
                if (unit->insert && next < ids.size()) id = ids[next++];
                written.emplace_back(unit, id);
            }
        } catch (const std::exception& error) {
            lastError = QString::fromUtf8(error.what());
            failed.insert(failed.end(), part.begin(), part.end());
        }
    };
    if (isolate) {
        // The whole batch kept failing: write each entry alone, so one that
        // the store refuses cannot hold back the others.
        for (const auto& unit : units) write({&unit});
    } else {
        std::vector<const Unit*> all;
        for (const auto& unit : units) all.push_back(&unit);
        write(all);
    }

    std::lock_guard lock(m_mutex);
    auto find = [this](quint64 serial) -> Pending* {
        // Pending entries stay in serial order.
        auto it = std::lower_bound(m_pending.begin(), m_pending.end(), serial,
                                   [](const Pending& p, quint64 s) { return p.serial < s; });
        return it != m_pending.end() && it->serial == serial ? &*it : nullptr;
    };
    for (const auto& [unit, id] : written) {
        Pending* p = find(unit->serial);
        if (!p) continue;
        if (unit->insert) p->rowID = id;
        p->writtenEndDate = unit->endDate;
    }
    if (!written.empty()) ++m_writtenBatches;
    if (!failed.empty()) {
        writerLog().error(QStringLiteral("Writing %1 of %2 activities failed: %3")
                              .arg(failed.size())
                              .arg(units.size())
                              .arg(lastError));
        if (isolate && !written.empty()) {
            // The store takes other entries, so these are refused for what
            // they are: drop them instead of retrying forever.
            for (const Unit* unit : failed) {
                if (Pending* p = find(unit->serial)) {
                    p->open = false;
                    p->rowID = Identifier<AppActivity>();
                    p->writtenEndDate = p->record.endDate;
                }
            }
            writerLog().error(QStringLiteral("Dropped %1 activities the store refuses.").arg(failed.size()));
        }
    }
    m_consecutiveFailures = failed.empty() ? 0 : (written.empty() ? m_consecutiveFailures + 1 : 0);
    // Keep only what still changes: the open activity, and rows that grew
    // while the write ran.
    std::erase_if(m_pending, [](const Pending& p) {
        return !p.open && p.rowID && p.record.endDate <= p.writtenEndDate;
    });
    return failed.empty();
}

void ActivityWriter::flushAndSync()
{
    endCurrentActivity();
    std::weak_ptr<ActivityWriter> weak = weak_from_this();
    m_queue.async([weak] {
        if (auto self = weak.lock()) {
            self->flush();
            if (auto wrapper = DatabaseWrapper::sharedInstance()) wrapper->syncManager().dispatchSyncRequestWithDelay(0);
        }
        DispatchQueue::main().async(
            [] { NotificationCenter::defaultCenter().post(flushAndSyncFinishedNotification); });
    });
}

bool ActivityWriter::hasPendingData() const
{
    std::lock_guard lock(m_mutex);
    for (const auto& p : m_pending)
        if (!p.rowID || p.record.endDate > p.writtenEndDate) return true;
    return false;
}

int ActivityWriter::pendingActivityCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_pending.size());
}

int ActivityWriter::writtenBatchCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writtenBatches;
}

std::shared_ptr<PostSyncUpdater> ActivityWriter::postSyncUpdater() const
{
    std::lock_guard lock(m_mutex);
    return m_postSyncUpdater;
}

void ActivityWriter::setPostSyncUpdater(std::shared_ptr<PostSyncUpdater> updater)
{
    std::lock_guard lock(m_mutex);
    m_postSyncUpdater = std::move(updater);
}
