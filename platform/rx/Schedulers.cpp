#include "rx/Schedulers.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace rx {

namespace {

Disposable cancelling(const ScheduledJobHandle& handle)
{
    if (!handle) return Disposable();
    return Disposable::create([handle] { handle->cancel(); });
}

// The library's process-wide scheduler instances, made once.
struct Instances {
    SchedulerPtr main = std::make_shared<MainScheduler>(true);
    SchedulerPtr mainAsync = std::make_shared<MainScheduler>(false);
    SchedulerPtr currentThread = std::make_shared<CurrentThreadScheduler>();
};

const Instances& instances()
{
    static const Instances shared;
    return shared;
}

}  // namespace

// MARK: LaneScheduler

LaneScheduler::LaneScheduler(SchedulerLane lane, std::shared_ptr<::Scheduler> scheduler)
    : lane_(lane), scheduler_(std::move(scheduler))
{
}

::Scheduler& LaneScheduler::target() const
{
    return scheduler_ ? *scheduler_ : ::Scheduler::shared();
}

double LaneScheduler::now() const
{
    return target().clock().uptime();
}

Disposable LaneScheduler::schedule(std::function<void()> action)
{
    return cancelling(target().schedule(lane_, 0, std::move(action)));
}

Disposable LaneScheduler::scheduleAfter(TimeInterval delay, std::function<void()> action)
{
    return cancelling(target().schedule(lane_, delay.seconds, std::move(action)));
}

// MARK: MainScheduler

struct MainScheduler::Queue {
    // Actions handed to this scheduler that have not finished yet.
    std::shared_ptr<std::atomic<int>> outstanding = std::make_shared<std::atomic<int>>(0);
};

SchedulerPtr MainScheduler::instance()
{
    return instances().main;
}

SchedulerPtr MainScheduler::asyncInstance()
{
    return instances().mainAsync;
}

MainScheduler::MainScheduler(bool immediateOnMainThread)
    : LaneScheduler(SchedulerLane::main()), immediate_(immediateOnMainThread), queue_(std::make_shared<Queue>())
{
}

namespace {

// Counts one action as outstanding until it has run, or until it is dropped
// without running (cancelled, or left behind by a scheduler that went away).
struct Outstanding {
    explicit Outstanding(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { count->fetch_add(1); }
    ~Outstanding() { finish(); }
    void finish()
    {
        if (!finished.exchange(true)) count->fetch_sub(1);
    }
    std::shared_ptr<std::atomic<int>> count;
    std::atomic<bool> finished{false};
};

}  // namespace

Disposable MainScheduler::schedule(std::function<void()> action)
{
    if (!immediate_) return LaneScheduler::schedule(std::move(action));
    auto count = queue_->outstanding;
    if (count->load() == 0 && target().isMainThread()) {
        Outstanding running(count);
        action();
        return Disposable();
    }
    auto token = std::make_shared<Outstanding>(count);
    return LaneScheduler::schedule([token, action = std::move(action)] {
        struct Finish {
            Outstanding& token;
            ~Finish() { token.finish(); }
        } finish{*token};
        action();
    });
}

// MARK: CurrentThreadScheduler

namespace {

struct Trampoline {
    bool running = false;
    std::deque<std::pair<std::shared_ptr<std::atomic<bool>>, std::function<void()>>> queue;
};

Trampoline& trampoline()
{
    thread_local Trampoline t;
    return t;
}

}  // namespace

SchedulerPtr CurrentThreadScheduler::instance()
{
    return instances().currentThread;
}

double CurrentThreadScheduler::now() const
{
    return ::Scheduler::shared().clock().uptime();
}

Disposable CurrentThreadScheduler::schedule(std::function<void()> action)
{
    auto& t = trampoline();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (t.running) {
        t.queue.emplace_back(cancelled, std::move(action));
        return Disposable::create([cancelled] { cancelled->store(true); });
    }
    t.running = true;
    struct Reset {
        Trampoline& t;
        ~Reset()
        {
            t.running = false;
            t.queue.clear();
        }
    } reset{t};
    action();
    while (!t.queue.empty()) {
        auto next = std::move(t.queue.front());
        t.queue.pop_front();
        if (!next.first->load()) next.second();
    }
    return Disposable();
}

Disposable CurrentThreadScheduler::scheduleAfter(TimeInterval delay, std::function<void()> action)
{
    auto& scheduler = ::Scheduler::shared();
    const SchedulerLane lane = scheduler.currentLane().value_or(SchedulerLane::main());
    return cancelling(scheduler.schedule(lane, delay.seconds, std::move(action)));
}

// MARK: SerialDispatchQueueScheduler

SerialDispatchQueueScheduler::SerialDispatchQueueScheduler(const DispatchQueue& queue)
    : LaneScheduler(queue.lane())
{
}

SerialDispatchQueueScheduler::SerialDispatchQueueScheduler(QualityOfService qos)
    : LaneScheduler(SchedulerLane::makeSerial(qos))
{
}

}  // namespace rx
