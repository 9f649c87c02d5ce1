#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QtDebug>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#include <algorithm>

namespace {

// The lane of the job running on this thread (null outside jobs).
thread_local const SchedulerLane* tCurrentLane = nullptr;

class LaneScope {
public:
    explicit LaneScope(const SchedulerLane& lane) : previous_(tCurrentLane) { tCurrentLane = &lane; }
    ~LaneScope() { tCurrentLane = previous_; }
    LaneScope(const LaneScope&) = delete;
    LaneScope& operator=(const LaneScope&) = delete;

private:
    const SchedulerLane* previous_;
};

struct Job {
    SchedulerLane lane;
    ScheduledJobHandle handle;
    std::function<void()> work;

    void run() const
    {
        if (handle->isCancelled()) return;
        LaneScope scope(lane);
        work();
    }
};

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double steadyNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The installed scheduler and the default one, in one place.
struct SharedSchedulers {
    std::mutex mutex;
    std::shared_ptr<Scheduler> defaultScheduler;
    std::shared_ptr<Scheduler> installed;
};

SharedSchedulers& sharedSchedulers()
{
    static SharedSchedulers instance;
    return instance;
}

}  // namespace

// MARK: - Lanes

SchedulerLane SchedulerLane::main() { return SchedulerLane{Kind::Main, QualityOfService::UserInteractive, 0}; }

SchedulerLane SchedulerLane::concurrent(QualityOfService qos) { return SchedulerLane{Kind::Concurrent, qos, 0}; }

SchedulerLane SchedulerLane::makeSerial(QualityOfService qos)
{
    static std::atomic<std::uint64_t> nextId{1};
    return SchedulerLane{Kind::Serial, qos, nextId.fetch_add(1)};
}

bool SchedulerLane::operator==(const SchedulerLane& other) const
{
    if (kind != other.kind) return false;
    switch (kind) {
    case Kind::Main: return true;
    case Kind::Concurrent: return qos == other.qos;
    case Kind::Serial: return serialId == other.serialId;
    }
    return false;
}

QDateTime Clock::nowDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now() * 1000.0), Qt::UTC);
}

// MARK: - Shared instance

Clock& Clock::shared() { return Scheduler::shared().clock(); }

Scheduler& Scheduler::shared() { return *sharedPointer(); }

std::shared_ptr<Scheduler> Scheduler::sharedPointer()
{
    auto& s = sharedSchedulers();
    std::lock_guard lock(s.mutex);
    if (s.installed) return s.installed;
    if (!s.defaultScheduler) s.defaultScheduler = std::make_shared<RealScheduler>();
    return s.defaultScheduler;
}

void Scheduler::install(std::shared_ptr<Scheduler> scheduler)
{
    auto& s = sharedSchedulers();
    std::shared_ptr<Scheduler> previous;
    {
        std::lock_guard lock(s.mutex);
        previous = std::exchange(s.installed, std::move(scheduler));
    }
    // `previous` (if the last reference) is destroyed outside the lock.
}

void Scheduler::reset() { install(nullptr); }

void Scheduler::runInline(const SchedulerLane& lane, const std::function<void()>& job)
{
    LaneScope scope(lane);
    job();
}

// MARK: - Real scheduler

namespace {

class RealClock final : public Clock {
public:
    double now() const override { return systemNow(); }
    double uptime() const override { return steadyNow(); }
    void sleep(double seconds) override
    {
        if (seconds <= 0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

int poolPriority(QualityOfService qos) { return static_cast<int>(qos); }

// Cancelled delayed jobs (a debounce leaves one per emission) are swept out
// every so many insertions instead of waiting for their due time.
constexpr int kSweepInterval = 256;

template <class Map>
void sweepCancelled(Map& map, std::vector<Job>& dead)
{
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.handle->isCancelled()) {
            dead.push_back(std::move(it->second));
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

struct RealScheduler::Impl {
    RealClock clock;
    QThreadPool pool;

    // Serial lanes with work queued or running; an entry goes away when its
    // lane runs dry.
    struct SerialState {
        std::deque<Job> jobs;
        bool running = false;
    };
    std::mutex serialMutex;
    std::unordered_map<std::uint64_t, SerialState> serial;

    // Delayed jobs, waiting on the timer thread. Keys are (due, sequence) so
    // equal due times keep scheduling order.
    std::mutex timerMutex;
    std::condition_variable timerWake;
    std::map<std::pair<double, std::uint64_t>, Job> monotonicTimers;
    std::map<std::pair<double, std::uint64_t>, Job> wallTimers;
    std::uint64_t timerSequence = 0;
    int insertsSinceSweep = 0;
    bool stopping = false;
    std::thread timerThread;

    Impl(int maxThreads)
    {
        pool.setMaxThreadCount(maxThreads > 0 ? maxThreads : std::max(64, QThread::idealThreadCount() * 4));
        pool.setExpiryTimeout(30000);
        timerThread = std::thread([this] { timerLoop(); });
    }

    ~Impl()
    {
        {
            std::lock_guard lock(timerMutex);
            stopping = true;
        }
        timerWake.notify_all();
        timerThread.join();
        pool.clear();
        pool.waitForDone();
    }

    void dispatchNow(Job job)
    {
        switch (job.lane.kind) {
        case SchedulerLane::Kind::Main: {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) {
                qWarning("Scheduler: no application object; a main-queue job was dropped");
                return;
            }
            QMetaObject::invokeMethod(app, [job = std::move(job)] { job.run(); }, Qt::QueuedConnection);
            return;
        }
        case SchedulerLane::Kind::Concurrent: {
            const int priority = poolPriority(job.lane.qos);
            pool.start([job = std::move(job)] { job.run(); }, priority);
            return;
        }
        case SchedulerLane::Kind::Serial: {
            const std::uint64_t id = job.lane.serialId;
            const int priority = poolPriority(job.lane.qos);
            bool startDrain = false;
            {
                std::lock_guard lock(serialMutex);
                auto& state = serial[id];
                state.jobs.push_back(std::move(job));
                startDrain = !state.running;
                state.running = true;
            }
            if (startDrain) pool.start([this, id] { runSerial(id); }, priority);
            return;
        }
        }
    }

    // Runs the front job of a serial lane, then hands the next one back to
    // the pool (so one busy lane cannot hold a pool thread for ever). Jobs
    // (and what they captured) are destroyed outside the lock, so their
    // destructors may schedule work.
    void runSerial(std::uint64_t id)
    {
        std::optional<Job> job;
        {
            std::lock_guard lock(serialMutex);
            auto& state = serial[id];
            job.emplace(std::move(state.jobs.front()));
            state.jobs.pop_front();
        }
        job->run();
        job.reset();
        int priority = 0;
        {
            std::lock_guard lock(serialMutex);
            auto it = serial.find(id);
            if (it->second.jobs.empty()) {
                serial.erase(it);
                return;
            }
            priority = poolPriority(it->second.jobs.front().lane.qos);
        }
        pool.start([this, id] { runSerial(id); }, priority);
    }

    void addTimer(Job job, double due, bool wall)
    {
        std::vector<Job> dead;  // destroyed after the lock is released
        {
            std::lock_guard lock(timerMutex);
            auto& timers = wall ? wallTimers : monotonicTimers;
            timers.emplace(std::make_pair(due, ++timerSequence), std::move(job));
            if (++insertsSinceSweep >= kSweepInterval) {
                insertsSinceSweep = 0;
                sweepCancelled(monotonicTimers, dead);
                sweepCancelled(wallTimers, dead);
            }
        }
        timerWake.notify_all();
    }

    void timerLoop()
    {
        std::unique_lock lock(timerMutex);
        while (!stopping) {
            std::vector<Job> due;
            const double up = steadyNow();
            const double wall = systemNow();
            // Collect everything that is due, in (due, sequence) order across
            // both kinds of timers.
            while (true) {
                auto m = monotonicTimers.begin();
                auto w = wallTimers.begin();
                const bool mDue = m != monotonicTimers.end() && m->first.first <= up;
                const bool wDue = w != wallTimers.end() && w->first.first <= wall;
                if (!mDue && !wDue) break;
                const bool takeWall = wDue && (!mDue || w->first.second < m->first.second);
                if (takeWall) {
                    due.push_back(std::move(w->second));
                    wallTimers.erase(w);
                } else {
                    due.push_back(std::move(m->second));
                    monotonicTimers.erase(m);
                }
            }
            if (!due.empty()) {
                lock.unlock();
                for (auto& job : due)
                    if (!job.handle->isCancelled()) dispatchNow(std::move(job));
                due.clear();  // cancelled jobs die outside the lock
                lock.lock();
                continue;
            }
            double wait = 3600.0;
            if (!monotonicTimers.empty()) wait = std::min(wait, monotonicTimers.begin()->first.first - up);
            // The wall clock may jump: look again at least once a second.
            if (!wallTimers.empty()) wait = std::min({wait, wallTimers.begin()->first.first - wall, 1.0});
            timerWake.wait_for(lock, std::chrono::duration<double>(std::max(wait, 0.0)));
        }
    }
};

RealScheduler::RealScheduler(int maxThreads) : d(std::make_unique<Impl>(maxThreads)) {}

RealScheduler::~RealScheduler() = default;

Clock& RealScheduler::clock() { return d->clock; }

ScheduledJobHandle RealScheduler::schedule(const SchedulerLane& lane, double delaySeconds, std::function<void()> job)
{
    auto handle = std::make_shared<ScheduledJob>();
    Job entry{lane, handle, std::move(job)};
    if (delaySeconds > 0)
        d->addTimer(std::move(entry), steadyNow() + delaySeconds, false);
    else
        d->dispatchNow(std::move(entry));
    return handle;
}

ScheduledJobHandle RealScheduler::scheduleAtWallTime(const SchedulerLane& lane, double wallTime, std::function<void()> job)
{
    auto handle = std::make_shared<ScheduledJob>();
    Job entry{lane, handle, std::move(job)};
    if (wallTime > systemNow())
        d->addTimer(std::move(entry), wallTime, true);
    else
        d->dispatchNow(std::move(entry));
    return handle;
}

std::optional<SchedulerLane> RealScheduler::currentLane() const
{
    if (tCurrentLane) return *tCurrentLane;
    if (isMainThread()) return SchedulerLane::main();
    return std::nullopt;
}

bool RealScheduler::isMainThread() const
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool RealScheduler::waitForPool(double timeoutSeconds)
{
    return d->pool.waitForDone(static_cast<int>(std::max(0.0, timeoutSeconds) * 1000.0));
}

// MARK: - Virtual scheduler

namespace {

struct VirtualTime {
    mutable std::mutex mutex;
    double wallTime = 0;
    double uptime = 0;

    void moveTime(double seconds)
    {
        uptime += seconds;
        wallTime += seconds;
    }
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(VirtualTime& time) : time_(time) {}
    double now() const override
    {
        std::lock_guard lock(time_.mutex);
        return time_.wallTime;
    }
    double uptime() const override
    {
        std::lock_guard lock(time_.mutex);
        return time_.uptime;
    }
    void sleep(double seconds) override
    {
        if (seconds <= 0) return;
        std::lock_guard lock(time_.mutex);
        time_.moveTime(seconds);
    }

private:
    VirtualTime& time_;
};

}  // namespace

struct VirtualScheduler::Impl {
    explicit Impl(double wall, double up) : clock(time), driver(std::this_thread::get_id())
    {
        time.wallTime = wall;
        time.uptime = up;
    }

    VirtualTime time;
    VirtualClock clock;
    std::mutex& mutex = time.mutex;
    double& wallTime = time.wallTime;
    double& uptime = time.uptime;
    std::uint64_t sequence = 0;
    std::map<std::pair<double, std::uint64_t>, Job> monotonic;  // due uptime
    std::map<std::pair<double, std::uint64_t>, Job> wall;       // due wall time
    std::thread::id driver;
    int insertsSinceSweep = 0;
    std::atomic<int> advancing{0};  // depth of advance/runUntilIdle on the driving thread

    void moveTime(double seconds) { time.moveTime(seconds); }

    // Cancelled jobs wait here to be destroyed outside the lock (their
    // captures' destructors may schedule).
    std::vector<Job> graveyard;

    void dropCancelled()
    {
        for (auto* map : {&monotonic, &wall}) {
            while (!map->empty() && map->begin()->second.handle->isCancelled()) {
                graveyard.push_back(std::move(map->begin()->second));
                map->erase(map->begin());
            }
        }
    }

    std::vector<Job> takeGraveyard()
    {
        std::vector<Job> dead;
        dead.swap(graveyard);
        return dead;
    }

    // The uptime at which the earliest job is due, and whether it is a wall
    // job. Wall jobs are placed on the uptime axis by the current offset
    // between the clocks, which only advanceWallClock/setWallTime change.
    struct Next {
        double dueUptime;
        bool isWall;
    };
    std::optional<Next> next()
    {
        dropCancelled();
        const double offset = wallTime - uptime;
        std::optional<Next> result;
        if (!monotonic.empty()) result = Next{monotonic.begin()->first.first, false};
        if (!wall.empty()) {
            const double wDue = wall.begin()->first.first - offset;
            if (!result || wDue < result->dueUptime ||
                (wDue == result->dueUptime && wall.begin()->first.second < monotonic.begin()->first.second))
                result = Next{wDue, true};
        }
        return result;
    }

    // Takes the next job if it is due by `deadline`, moving time to its due
    // time (never backwards).
    std::optional<Job> take(double deadline)
    {
        std::vector<Job> dead;  // destroyed after the lock is released
        std::lock_guard lock(mutex);
        const auto n = next();
        dead = takeGraveyard();
        if (!n || n->dueUptime > deadline) return std::nullopt;
        auto& map = n->isWall ? wall : monotonic;
        Job job = std::move(map.begin()->second);
        map.erase(map.begin());
        if (n->dueUptime > uptime) moveTime(n->dueUptime - uptime);
        return job;
    }

    double currentUptime() const
    {
        std::lock_guard lock(mutex);
        return uptime;
    }

    int runDue(double deadline)
    {
        int ran = 0;
        while (auto job = take(deadline)) {
            job->run();
            ++ran;
        }
        return ran;
    }
};

VirtualScheduler::VirtualScheduler(double wallTime, double uptime) : d(std::make_unique<Impl>(wallTime, uptime)) {}

VirtualScheduler::~VirtualScheduler() = default;

Clock& VirtualScheduler::clock() { return d->clock; }

ScheduledJobHandle VirtualScheduler::schedule(const SchedulerLane& lane, double delaySeconds, std::function<void()> job)
{
    auto handle = std::make_shared<ScheduledJob>();
    std::vector<Job> dead;  // destroyed after the lock is released
    std::lock_guard lock(d->mutex);
    const double due = d->uptime + std::max(0.0, delaySeconds);
    d->monotonic.emplace(std::make_pair(due, ++d->sequence), Job{lane, handle, std::move(job)});
    if (++d->insertsSinceSweep >= kSweepInterval) {
        d->insertsSinceSweep = 0;
        sweepCancelled(d->monotonic, dead);
        sweepCancelled(d->wall, dead);
    }
    return handle;
}

ScheduledJobHandle VirtualScheduler::scheduleAtWallTime(const SchedulerLane& lane, double wallTime, std::function<void()> job)
{
    auto handle = std::make_shared<ScheduledJob>();
    std::lock_guard lock(d->mutex);
    d->wall.emplace(std::make_pair(std::max(wallTime, d->wallTime), ++d->sequence), Job{lane, handle, std::move(job)});
    return handle;
}

std::optional<SchedulerLane> VirtualScheduler::currentLane() const
{
    if (tCurrentLane) return *tCurrentLane;
    if (std::this_thread::get_id() == d->driver) return SchedulerLane::main();
    return std::nullopt;
}

bool VirtualScheduler::isMainThread() const
{
    if (tCurrentLane) return tCurrentLane->isMain();
    return std::this_thread::get_id() == d->driver;
}

int VirtualScheduler::advance(double seconds)
{
    seconds = std::max(0.0, seconds);
    if (d->advancing > 0) {
        d->clock.sleep(seconds);
        return 0;
    }
    ++d->advancing;
    const double target = d->currentUptime() + seconds;
    const int ran = d->runDue(target);
    {
        std::lock_guard lock(d->mutex);
        if (d->uptime < target) d->moveTime(target - d->uptime);
    }
    --d->advancing;
    return ran;
}

int VirtualScheduler::runUntilIdle() { return advance(0); }

int VirtualScheduler::drain(double maxSeconds, int maxJobs)
{
    if (d->advancing > 0) return 0;
    ++d->advancing;
    const double limit = d->currentUptime() + std::max(0.0, maxSeconds);
    int ran = 0;
    while (ran < maxJobs) {
        auto job = d->take(limit);
        if (!job) break;
        job->run();
        ++ran;
    }
    --d->advancing;
    return ran;
}

int VirtualScheduler::advanceWallClock(double seconds)
{
    {
        std::lock_guard lock(d->mutex);
        d->wallTime += seconds;
    }
    return runUntilIdle();
}

void VirtualScheduler::setWallTime(double wallTime)
{
    std::lock_guard lock(d->mutex);
    d->wallTime = wallTime;
}

bool VirtualScheduler::runNextJob(double uptimeDeadline)
{
    auto job = d->take(uptimeDeadline);
    if (!job) return false;
    ++d->advancing;
    job->run();
    --d->advancing;
    return true;
}

int VirtualScheduler::pendingCount() const
{
    std::lock_guard lock(d->mutex);
    int count = 0;
    for (const auto& [key, job] : d->monotonic) count += job.handle->isCancelled() ? 0 : 1;
    for (const auto& [key, job] : d->wall) count += job.handle->isCancelled() ? 0 : 1;
    return count;
}

std::optional<double> VirtualScheduler::nextDueUptime() const
{
    std::vector<Job> dead;  // destroyed after the lock is released
    std::lock_guard lock(d->mutex);
    const auto n = d->next();
    dead = d->takeGraveyard();
    return n ? std::optional<double>(n->dueUptime) : std::nullopt;
}

bool VirtualScheduler::waitUntil(const std::function<bool()>& ready, std::optional<double> timeoutSeconds)
{
    const double deadline = timeoutSeconds ? d->currentUptime() + std::max(0.0, *timeoutSeconds)
                                           : std::numeric_limits<double>::infinity();
    while (!ready()) {
        if (runNextJob(deadline)) {
            // A job that moved time past the deadline (a blocking call that
            // sleeps on the virtual clock) answered too late: a real waiter
            // would have given up at the deadline.
            if (timeoutSeconds && d->currentUptime() > deadline) return false;
            continue;
        }
        if (ready()) return true;
        if (timeoutSeconds) {
            std::lock_guard lock(d->mutex);
            if (d->uptime < deadline) d->moveTime(deadline - d->uptime);
        }
        return false;
    }
    return true;
}

std::shared_ptr<VirtualScheduler> VirtualScheduler::installed()
{
    auto scheduler = Scheduler::sharedPointer();
    if (!scheduler->isVirtual()) return nullptr;
    return std::dynamic_pointer_cast<VirtualScheduler>(scheduler);
}
