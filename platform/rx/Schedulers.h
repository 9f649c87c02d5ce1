#pragma once

// The schedulers of the reactive-streams library, over foundation's
// Scheduler (foundation/Scheduler.h). Each looks up the installed scheduler
// when it schedules, so a test that installs a VirtualScheduler runs
// throttle, debounce and delay on virtual time (`advance(seconds)`), and
// `now()` reads that scheduler's monotonic clock.

#include "rx/SchedulerType.h"

#include "foundation/Dispatch.h"
#include "foundation/Scheduler.h"

#include <memory>

namespace rx {

// Runs actions on one lane of a foundation scheduler: the given one, or the
// installed one (`Scheduler::shared()`) at each call when none is given.
// `schedule` never runs the action before returning.
class LaneScheduler : public SchedulerType {
public:
    explicit LaneScheduler(SchedulerLane lane, std::shared_ptr<::Scheduler> scheduler = nullptr);

    double now() const override;
    Disposable schedule(std::function<void()> action) override;
    Disposable scheduleAfter(TimeInterval delay, std::function<void()> action) override;

    const SchedulerLane& lane() const { return lane_; }

protected:
    ::Scheduler& target() const;

private:
    SchedulerLane lane_;
    std::shared_ptr<::Scheduler> scheduler_;
};

// The main thread. `instance()` runs an action at once when called on the
// main thread while no earlier main-scheduler action is waiting (so a
// main-thread stream observed on it stays synchronous), and otherwise
// queues it on the main lane, in order; `asyncInstance()` always queues.
class MainScheduler final : public LaneScheduler {
public:
    static SchedulerPtr instance();
    static SchedulerPtr asyncInstance();

    explicit MainScheduler(bool immediateOnMainThread);
    Disposable schedule(std::function<void()> action) override;

private:
    struct Queue;
    const bool immediate_;
    std::shared_ptr<Queue> queue_;
};

// The calling thread: `schedule` runs the action at once, or, when called
// from inside an action of this scheduler on the same thread, right after
// that action (a trampoline, so recursive scheduling does not nest).
// `scheduleAfter` queues on the lane of the calling job (the main lane
// outside any job).
class CurrentThreadScheduler final : public SchedulerType {
public:
    static SchedulerPtr instance();

    double now() const override;
    Disposable schedule(std::function<void()> action) override;
    Disposable scheduleAfter(TimeInterval delay, std::function<void()> action) override;
};

// A serial queue: actions run one at a time, in order, never before
// `schedule` returns. Made over an existing serial DispatchQueue, or with a
// new private serial lane of a quality of service.
class SerialDispatchQueueScheduler final : public LaneScheduler {
public:
    explicit SerialDispatchQueueScheduler(const DispatchQueue& queue);
    explicit SerialDispatchQueueScheduler(QualityOfService qos = QualityOfService::Default);

    static SchedulerPtr make(const DispatchQueue& queue)
    {
        return std::make_shared<SerialDispatchQueueScheduler>(queue);
    }
    static SchedulerPtr make(QualityOfService qos = QualityOfService::Default)
    {
        return std::make_shared<SerialDispatchQueueScheduler>(qos);
    }
};

}  // namespace rx
