#pragma once

// Scheduler and clock: the one place where time passes and work runs.
//
// Every queue of platform/foundation (DispatchQueue, OperationQueue, timers,
// notification delivery on a queue) hands its jobs to the installed
// `Scheduler`, on a `SchedulerLane`:
//   - the main lane (the main thread),
//   - concurrent lanes, one per `QualityOfService`,
//   - serial lanes, made on demand, where jobs run one at a time in order.
//
// Real execution (`RealScheduler`, the default):
//   - the main lane is Qt's event loop of the application's thread: jobs are
//     queued invocations on qApp, so they run only while that loop spins;
//   - concurrent lanes run on a QThreadPool of our own;
//   - a serial lane runs its jobs one at a time, in order, on that pool (a
//     job of a serial lane may run on a different pool thread each time, but
//     never overlaps another job of the same lane);
//   - delayed jobs wait on one timer thread (monotonic time; jobs with a
//     wall-clock deadline follow the wall clock) and are then handed on.
//
// Virtual execution (`VirtualScheduler`, for tests):
//   - nothing runs on its own; `advance(seconds)` moves virtual time on and
//     runs, on the calling thread, every job that has come due, in due order,
//     equal due times in scheduling order, including jobs scheduled by jobs
//     during the same advance (a job sees `now()` equal to its due time);
//   - `runUntilIdle()` runs what is due now (zero-delay jobs, and what they
//     schedule with zero delay) without moving time;
//   - `Clock::sleep` moves virtual time on and returns at once;
//   - `advanceWallClock(seconds)` moves only the wall clock, as a machine
//     waking from sleep sees it: jobs scheduled against the wall clock
//     (`scheduleAtWallTime`) come due, monotonic-time jobs do not;
//   - the running job knows its lane, so `DispatchQueue::isCurrent()` works
//     exactly as on the real scheduler; outside any job the test thread
//     counts as the main thread;
//   - semaphore, group and operation-queue waits run due jobs and move
//     virtual time up to their time-out instead of blocking.
//
// Install a scheduler for a test with `Scheduler::install` (or the RAII
// `ScopedScheduler`), and put the default back with `Scheduler::reset`.

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// How urgent work is; selects the concurrent lane and the thread priority of
// pool work. Ordered from least to most urgent.
enum class QualityOfService {
    Background,
    Utility,
    Default,
    UserInitiated,
    UserInteractive,
};

// Where a job runs. A value type: copies name the same lane. Serial lanes
// get a process-wide unique id from `SchedulerLane::makeSerial`, so a lane
// stays valid when another scheduler is installed.
struct SchedulerLane {
    enum class Kind { Main, Concurrent, Serial };

    Kind kind = Kind::Main;
    QualityOfService qos = QualityOfService::Default;
    std::uint64_t serialId = 0;  // nonzero for serial lanes only

    static SchedulerLane main();
    static SchedulerLane concurrent(QualityOfService qos = QualityOfService::Default);
    static SchedulerLane makeSerial(QualityOfService qos = QualityOfService::Default);

    bool isMain() const { return kind == Kind::Main; }
    bool isSerial() const { return kind == Kind::Serial; }
    // Same lane: same kind, and for serial lanes the same id; concurrent
    // lanes compare by quality of service.
    bool operator==(const SchedulerLane& other) const;
    bool operator!=(const SchedulerLane& other) const { return !(*this == other); }
};

// Handle of one scheduled job. Cancelling before the job starts means it
// never runs; cancelling while or after it runs has no effect on that run.
// Thread-safe. Dropping the handle does not cancel the job.
class ScheduledJob {
public:
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};
using ScheduledJobHandle = std::shared_ptr<ScheduledJob>;

// Time as the programs see it.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time: seconds since 1970-01-01 00:00:00 UTC, fractional.
    virtual double now() const = 0;
    // The same instant as a QDateTime in UTC (millisecond precision).
    QDateTime nowDateTime() const;
    // Monotonic seconds since an arbitrary origin (never goes back; does not
    // follow changes of the wall clock).
    virtual double uptime() const = 0;
    // Blocks the calling thread for `seconds` (real), or moves virtual time
    // on by `seconds` and returns at once (virtual). Negative means zero.
    virtual void sleep(double seconds) = 0;

    // The installed scheduler's clock (`Scheduler::shared().clock()`).
    static Clock& shared();
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual Clock& clock() = 0;

    // Runs `job` on `lane` once `delaySeconds` (monotonic; <= 0 means as
    // soon as possible) have passed. Jobs of one serial lane, and jobs of the
    // main lane, start in order of due time, equal due times in scheduling
    // order. Thread-safe.
    virtual ScheduledJobHandle schedule(const SchedulerLane& lane, double delaySeconds,
                                        std::function<void()> job) = 0;

    // Runs `job` on `lane` once the wall clock reads `wallTime` (seconds
    // since 1970), following changes of the wall clock (as a wall-time
    // deadline does across a suspend). Thread-safe.
    virtual ScheduledJobHandle scheduleAtWallTime(const SchedulerLane& lane, double wallTime,
                                                  std::function<void()> job) = 0;

    // The lane of the job running on the calling thread, if any. On the
    // main thread outside any job, the main lane.
    virtual std::optional<SchedulerLane> currentLane() const = 0;

    // True when the calling thread is the main lane's thread (real: the
    // application's thread; virtual: the thread that drives the scheduler,
    // and inside main-lane jobs).
    virtual bool isMainThread() const = 0;

    // Whether this scheduler runs on virtual time (see VirtualScheduler).
    virtual bool isVirtual() const { return false; }

    // Runs `job` at once on the calling thread as if it were a job of `lane`
    // (what `DispatchQueue::sync` does when it runs inline): inside it,
    // `currentLane()` answers `lane`.
    static void runInline(const SchedulerLane& lane, const std::function<void()>& job);

    // The installed scheduler (a RealScheduler unless a test installed
    // another). The reference stays valid until the next install/reset;
    // callers that keep it across those should hold `sharedPointer()`.
    static Scheduler& shared();
    static std::shared_ptr<Scheduler> sharedPointer();
    // Installs `scheduler` for the whole process (tests). Work already
    // scheduled on the previous scheduler stays with it.
    static void install(std::shared_ptr<Scheduler> scheduler);
    // Back to the default real scheduler.
    static void reset();
};

// The production scheduler: main lane on Qt's event loop of qApp's thread,
// other lanes on a thread pool, delays on one timer thread.
class RealScheduler final : public Scheduler {
public:
    // `maxThreads` bounds the pool (0: a generous default, since jobs may
    // block on semaphores as they do on the real platform).
    explicit RealScheduler(int maxThreads = 0);
    ~RealScheduler() override;

    Clock& clock() override;
    ScheduledJobHandle schedule(const SchedulerLane& lane, double delaySeconds,
                                std::function<void()> job) override;
    ScheduledJobHandle scheduleAtWallTime(const SchedulerLane& lane, double wallTime,
                                          std::function<void()> job) override;
    std::optional<SchedulerLane> currentLane() const override;
    bool isMainThread() const override;

    // Blocks until every pool job handed to the pool so far has finished, up
    // to `timeoutSeconds`; answers whether it finished. Delayed jobs not yet
    // due and main-lane jobs are not waited for. For shutdown and tests.
    bool waitForPool(double timeoutSeconds);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Virtual time for tests. Thread-safe to schedule from any thread; jobs run
// only on the thread that calls advance/runUntilIdle/drain (or a virtual
// wait), which the scheduler treats as the main thread.
class VirtualScheduler final : public Scheduler {
public:
    // Starts with the wall clock at `wallTime` (seconds since 1970; the
    // default is 2024-01-01 00:00:00 UTC) and uptime at `uptime`.
    explicit VirtualScheduler(double wallTime = 1704067200.0, double uptime = 1000.0);
    ~VirtualScheduler() override;

    Clock& clock() override;
    ScheduledJobHandle schedule(const SchedulerLane& lane, double delaySeconds,
                                std::function<void()> job) override;
    ScheduledJobHandle scheduleAtWallTime(const SchedulerLane& lane, double wallTime,
                                          std::function<void()> job) override;
    std::optional<SchedulerLane> currentLane() const override;
    bool isMainThread() const override;
    bool isVirtual() const override { return true; }

    // Moves time on by `seconds` (both clocks), running every job that comes
    // due on the way, in due order; answers how many jobs ran. Re-entrant
    // calls from a job only move time (they do not run jobs).
    int advance(double seconds);
    // Runs what is due now, including what those jobs schedule with no
    // delay; time does not move. Answers how many jobs ran.
    int runUntilIdle();
    // Advances to each next job until none is pending, or `maxSeconds` of
    // virtual time or `maxJobs` jobs have passed (repeating timers never
    // end on their own). Answers how many jobs ran.
    int drain(double maxSeconds = 1e9, int maxJobs = 1000000);
    // Moves only the wall clock (may be negative): wall-clock jobs that come
    // due run, in order; monotonic jobs do not. Answers how many ran.
    int advanceWallClock(double seconds);
    // Sets the wall clock without running anything.
    void setWallTime(double wallTime);

    // Runs the single earliest pending job if it is due no later than
    // `uptimeDeadline` (moving time to its due time); answers whether one
    // ran. The building block of virtual waits.
    bool runNextJob(double uptimeDeadline);

    // Runs due jobs in order (moving virtual time) until `ready()` answers
    // true or `timeoutSeconds` of virtual time have passed (none: until
    // nothing is left to run); on a time-out, time ends at the deadline.
    // Answers `ready()`. What semaphore, group and operation-queue waits do.
    bool waitUntil(const std::function<bool()>& ready, std::optional<double> timeoutSeconds);

    // The installed scheduler when it is a VirtualScheduler, else null.
    static std::shared_ptr<VirtualScheduler> installed();

    // Jobs scheduled and not yet run or cancelled.
    int pendingCount() const;
    // Uptime at which the next pending job is due, if any.
    std::optional<double> nextDueUptime() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Installs a scheduler for a scope (a test) and resets to the default when
// it ends.
class ScopedScheduler {
public:
    explicit ScopedScheduler(std::shared_ptr<Scheduler> scheduler) { Scheduler::install(std::move(scheduler)); }
    ~ScopedScheduler() { Scheduler::reset(); }
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;
};
