#pragma once

// Dispatch queues, work items, groups, semaphores and timers over the
// installed Scheduler (see Scheduler.h for real versus virtual execution).
//
// Every call looks up `Scheduler::shared()` when it is made, so queues made
// before a test installs a VirtualScheduler follow it.

#include "foundation/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class DispatchGroup;

// Outcome of a wait with a time-out.
enum class DispatchTimeoutResult { Success, TimedOut };

// A block that can be cancelled before it runs. Shared by the queues that
// run it; thread-safe.
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block);

    static std::shared_ptr<DispatchWorkItem> make(std::function<void()> block)
    {
        return std::make_shared<DispatchWorkItem>(std::move(block));
    }

    // Runs the block on the calling thread unless cancelled.
    void perform();
    // A cancelled item that has not started never runs; a running one is
    // not interrupted.
    void cancel();
    bool isCancelled() const;

private:
    std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
};

class DispatchQueue {
public:
    enum class Attributes { Serial, Concurrent };

    // The main queue: the main thread (Qt's event loop on the real scheduler).
    static DispatchQueue main();
    // The global concurrent queue of a quality of service.
    static DispatchQueue global(QualityOfService qos = QualityOfService::Default);

    // A new private queue: serial (jobs one at a time, in order) unless
    // `attributes` is Concurrent (then it runs on the global lane of its
    // quality of service, and `isCurrent` answers as that global queue's
    // would). Copies share the same queue.
    explicit DispatchQueue(const QString& label,
                           QualityOfService qos = QualityOfService::Default,
                           Attributes attributes = Attributes::Serial);

    QString label() const;
    QualityOfService qos() const;
    const SchedulerLane& lane() const;
    bool isMain() const { return lane().isMain(); }

    // Runs `job` on this queue as soon as possible.
    void async(std::function<void()> job) const;
    // Runs `job` on this queue as part of `group` (entered now, left after).
    void async(const DispatchGroup& group, std::function<void()> job) const;
    // Runs the work item unless it is cancelled first.
    void async(const std::shared_ptr<DispatchWorkItem>& item) const;

    // Runs `job` after `seconds` (monotonic); answers a handle that can
    // cancel it before it starts.
    ScheduledJobHandle asyncAfter(double seconds, std::function<void()> job) const;
    void asyncAfter(double seconds, const std::shared_ptr<DispatchWorkItem>& item) const;
    // Runs `job` once the wall clock reads `wallTime` (seconds since 1970).
    ScheduledJobHandle asyncAfterWallDeadline(double wallTime, std::function<void()> job) const;

    // Runs `job` on this queue and waits for it.
    //  - Called from this queue itself (or main() from the main thread, or a
    //    concurrent queue from anywhere), `job` runs at once on the calling
    //    thread instead of deadlocking.
    //  - Virtual scheduler: always runs at once on the calling thread, with
    //    this queue as the current lane.
    //  - Real scheduler, serial queue or main queue from another thread:
    //    waits until the job has run. The rule is the platform's: never wait
    //    synchronously on a queue whose work is waiting for you (in
    //    particular, main().sync from a pool job while the main thread is
    //    blocked on that job deadlocks).
    void sync(const std::function<void()>& job) const;

    // `sync` answering the job's result.
    template <class F>
    auto syncResult(F&& job) const -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::function<void()>(std::forward<F>(job)));
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(job()); });
            return std::move(*result);
        }
    }

    // Whether the calling code runs on this queue (a job of this serial
    // queue; for main(), the main thread; for a concurrent queue, a job of
    // that queue's lane).
    bool isCurrent() const;
    // Shorthand for main().isCurrent().
    static bool isMainQueue();
    // Debug check in the platform's style: logs a warning (and answers
    // false) when not on this queue.
    bool checkCurrent(const char* where) const;

    bool operator==(const DispatchQueue& other) const;
    bool operator!=(const DispatchQueue& other) const { return !(*this == other); }

    struct Info;  // internal

private:
    explicit DispatchQueue(std::shared_ptr<const Info> info);
    std::shared_ptr<const Info> info_;
};

// Counts outstanding work; `notify` blocks run once the count drops to zero.
// Copies share the same group. Thread-safe.
class DispatchGroup {
public:
    DispatchGroup();

    void enter() const;
    // Leaving more often than entering is a programming error; it is logged
    // and ignored.
    void leave() const;
    // Runs `job` on `queue` when the group is (or next becomes) empty.
    void notify(const DispatchQueue& queue, std::function<void()> job) const;
    // Waits until the group is empty, up to `timeoutSeconds` (none: no
    // limit). Virtual scheduler: runs due jobs and moves virtual time
    // instead of blocking, and without a limit returns TimedOut once nothing
    // is left to run.
    DispatchTimeoutResult wait(std::optional<double> timeoutSeconds = std::nullopt) const;
    // Outstanding enters.
    int count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A counting semaphore. Copies share it. Thread-safe.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(int value = 0);

    // Increments the count, waking one waiter; answers whether a waiter was
    // woken.
    bool signal() const;
    // Decrements the count, waiting while it is zero, up to `timeoutSeconds`
    // (none: no limit). Virtual scheduler: runs due jobs and moves virtual
    // time up to the time-out instead of blocking (without a limit it gives
    // up with TimedOut once nothing is left to run).
    DispatchTimeoutResult wait(std::optional<double> timeoutSeconds = std::nullopt) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A one-shot or repeating timer delivering on a queue. Starts suspended:
// set the handler, `schedule`, then `resume`. Destroying it cancels it (a
// handler already running finishes). Thread-safe.
class DispatchSourceTimer {
public:
    explicit DispatchSourceTimer(DispatchQueue queue = DispatchQueue::main());
    ~DispatchSourceTimer();
    DispatchSourceTimer(const DispatchSourceTimer&) = delete;
    DispatchSourceTimer& operator=(const DispatchSourceTimer&) = delete;

    static std::unique_ptr<DispatchSourceTimer> make(DispatchQueue queue = DispatchQueue::main())
    {
        return std::make_unique<DispatchSourceTimer>(std::move(queue));
    }

    void setEventHandler(std::function<void()> handler);
    // First fire `deadlineSeconds` from now (monotonic), then every
    // `repeatingSeconds` if given (> 0). Repeats keep to the original grid:
    // a late fire does not push the next ones back. Rescheduling replaces
    // the previous schedule.
    void schedule(double deadlineSeconds, std::optional<double> repeatingSeconds = std::nullopt);
    // The same against the wall clock: first fire at `wallTime` (seconds
    // since 1970), following changes of the wall clock.
    void scheduleWall(double wallTime, std::optional<double> repeatingSeconds = std::nullopt);
    void resume();
    void suspend();
    // Stops for good; the handler is not called again.
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
