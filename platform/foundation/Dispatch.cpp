#include "foundation/Dispatch.h"

#include <QtDebug>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

// MARK: - Work items

DispatchWorkItem::DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}

void DispatchWorkItem::perform()
{
    if (isCancelled() || !block_) return;
    block_();
}

void DispatchWorkItem::cancel() { cancelled_.store(true, std::memory_order_release); }

bool DispatchWorkItem::isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

// MARK: - Queues

struct DispatchQueue::Info {
    QString label;
    QualityOfService qos;
    SchedulerLane lane;
};

namespace {

// The fixed queues, made once.
struct FixedQueues {
    std::shared_ptr<const DispatchQueue::Info> main;
    std::shared_ptr<const DispatchQueue::Info> global[5];
};

QString globalLabel(QualityOfService qos)
{
    switch (qos) {
    case QualityOfService::Background: return QStringLiteral("com.apple.root.background-qos");
    case QualityOfService::Utility: return QStringLiteral("com.apple.root.utility-qos");
    case QualityOfService::Default: return QStringLiteral("com.apple.root.default-qos");
    case QualityOfService::UserInitiated: return QStringLiteral("com.apple.root.user-initiated-qos");
    case QualityOfService::UserInteractive: return QStringLiteral("com.apple.root.user-interactive-qos");
    }
    return {};
}

}  // namespace

// Defined here (not in the anonymous namespace) so it can name the private Info.
static const FixedQueues& fixedQueues()
{
    static const FixedQueues queues = [] {
        FixedQueues q;
        q.main = std::make_shared<const DispatchQueue::Info>(
            DispatchQueue::Info{QStringLiteral("com.apple.main-thread"), QualityOfService::UserInteractive, SchedulerLane::main()});
        for (int i = 0; i < 5; ++i) {
            const auto qos = static_cast<QualityOfService>(i);
            q.global[i] = std::make_shared<const DispatchQueue::Info>(
                DispatchQueue::Info{globalLabel(qos), qos, SchedulerLane::concurrent(qos)});
        }
        return q;
    }();
    return queues;
}

DispatchQueue::DispatchQueue(std::shared_ptr<const Info> info) : info_(std::move(info)) {}

DispatchQueue::DispatchQueue(const QString& label, QualityOfService qos, Attributes attributes)
    : info_(std::make_shared<const Info>(Info{label, qos,
                                              attributes == Attributes::Serial ? SchedulerLane::makeSerial(qos)
                                                                               : SchedulerLane::concurrent(qos)}))
{
}

DispatchQueue DispatchQueue::main() { return DispatchQueue(fixedQueues().main); }

DispatchQueue DispatchQueue::global(QualityOfService qos)
{
    const int index = std::clamp(static_cast<int>(qos), 0, 4);
    return DispatchQueue(fixedQueues().global[index]);
}

QString DispatchQueue::label() const { return info_->label; }

QualityOfService DispatchQueue::qos() const { return info_->qos; }

const SchedulerLane& DispatchQueue::lane() const { return info_->lane; }

void DispatchQueue::async(std::function<void()> job) const
{
    Scheduler::shared().schedule(info_->lane, 0, std::move(job));
}

void DispatchQueue::async(const DispatchGroup& group, std::function<void()> job) const
{
    group.enter();
    Scheduler::shared().schedule(info_->lane, 0, [group, job = std::move(job)] {
        job();
        group.leave();
    });
}

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem>& item) const
{
    if (!item) return;
    Scheduler::shared().schedule(info_->lane, 0, [item] { item->perform(); });
}

ScheduledJobHandle DispatchQueue::asyncAfter(double seconds, std::function<void()> job) const
{
    return Scheduler::shared().schedule(info_->lane, seconds, std::move(job));
}

void DispatchQueue::asyncAfter(double seconds, const std::shared_ptr<DispatchWorkItem>& item) const
{
    if (!item) return;
    Scheduler::shared().schedule(info_->lane, seconds, [item] { item->perform(); });
}

ScheduledJobHandle DispatchQueue::asyncAfterWallDeadline(double wallTime, std::function<void()> job) const
{
    return Scheduler::shared().scheduleAtWallTime(info_->lane, wallTime, std::move(job));
}

void DispatchQueue::sync(const std::function<void()>& job) const
{
    const auto scheduler = Scheduler::sharedPointer();
    const SchedulerLane& lane = info_->lane;
    const bool inline_ = scheduler->isVirtual() || lane.kind == SchedulerLane::Kind::Concurrent ||
                         (lane.isMain() ? scheduler->isMainThread() : scheduler->currentLane() == lane);
    if (inline_) {
        Scheduler::runInline(lane, job);
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    scheduler->schedule(lane, 0, [&] {
        job();
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

bool DispatchQueue::isCurrent() const
{
    const auto scheduler = Scheduler::sharedPointer();
    const auto current = scheduler->currentLane();
    if (info_->lane.isMain()) return current && current->isMain() && scheduler->isMainThread();
    return current == info_->lane;
}

bool DispatchQueue::isMainQueue() { return main().isCurrent(); }

bool DispatchQueue::checkCurrent(const char* where) const
{
    if (isCurrent()) return true;
    qWarning("%s: expected to run on queue %s", where, qPrintable(info_->label));
    return false;
}

bool DispatchQueue::operator==(const DispatchQueue& other) const
{
    return info_ == other.info_ || (info_->lane == other.info_->lane && info_->label == other.info_->label);
}

// MARK: - Groups

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    int count = 0;
    std::vector<std::pair<DispatchQueue, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() const
{
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() const
{
    std::vector<std::pair<DispatchQueue, std::function<void()>>> due;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count == 0) {
            qWarning("DispatchGroup: leave() without a matching enter() ignored");
            return;
        }
        if (--state_->count > 0) return;
        due.swap(state_->notifications);
        state_->empty.notify_all();
    }
    for (auto& [queue, job] : due) queue.async(std::move(job));
}

void DispatchGroup::notify(const DispatchQueue& queue, std::function<void()> job) const
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifications.emplace_back(queue, std::move(job));
            return;
        }
    }
    queue.async(std::move(job));
}

DispatchTimeoutResult DispatchGroup::wait(std::optional<double> timeoutSeconds) const
{
    if (const auto v = VirtualScheduler::installed()) {
        const bool ok = v->waitUntil([this] {
            std::lock_guard lock(state_->mutex);
            return state_->count == 0;
        }, timeoutSeconds);
        return ok ? DispatchTimeoutResult::Success : DispatchTimeoutResult::TimedOut;
    }
    std::unique_lock lock(state_->mutex);
    const auto isEmpty = [this] { return state_->count == 0; };
    if (!timeoutSeconds) {
        state_->empty.wait(lock, isEmpty);
        return DispatchTimeoutResult::Success;
    }
    const bool ok = state_->empty.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *timeoutSeconds)), isEmpty);
    return ok ? DispatchTimeoutResult::Success : DispatchTimeoutResult::TimedOut;
}

int DispatchGroup::count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

// MARK: - Semaphores

struct DispatchSemaphore::State {
    std::mutex mutex;
    std::condition_variable available;
    int count = 0;
    int waiters = 0;
};

DispatchSemaphore::DispatchSemaphore(int value) : state_(std::make_shared<State>())
{
    state_->count = std::max(0, value);
}

bool DispatchSemaphore::signal() const
{
    std::lock_guard lock(state_->mutex);
    ++state_->count;
    const bool woke = state_->waiters > 0;
    state_->available.notify_one();
    return woke;
}

DispatchTimeoutResult DispatchSemaphore::wait(std::optional<double> timeoutSeconds) const
{
    const auto tryTake = [this] {
        if (state_->count == 0) return false;
        --state_->count;
        return true;
    };
    if (const auto v = VirtualScheduler::installed()) {
        const bool ok = v->waitUntil([&] {
            std::lock_guard lock(state_->mutex);
            return tryTake();
        }, timeoutSeconds);
        return ok ? DispatchTimeoutResult::Success : DispatchTimeoutResult::TimedOut;
    }
    std::unique_lock lock(state_->mutex);
    ++state_->waiters;
    const auto ready = [this] { return state_->count > 0; };
    bool ok = true;
    if (timeoutSeconds)
        ok = state_->available.wait_for(lock, std::chrono::duration<double>(std::max(0.0, *timeoutSeconds)), ready);
    else
        state_->available.wait(lock, ready);
    --state_->waiters;
    if (ok) tryTake();
    return ok ? DispatchTimeoutResult::Success : DispatchTimeoutResult::TimedOut;
}

// MARK: - Timers

struct DispatchSourceTimer::State : std::enable_shared_from_this<DispatchSourceTimer::State> {
    enum class Phase { Suspended, Resumed, Cancelled };

    explicit State(DispatchQueue q) : queue(std::move(q)) {}

    std::mutex mutex;
    DispatchQueue queue;
    std::function<void()> handler;
    Phase phase = Phase::Suspended;
    bool scheduled = false;
    bool wall = false;
    double nextDue = 0;  // uptime, or wall time for wall timers
    std::optional<double> interval;
    ScheduledJobHandle pending;
    std::uint64_t generation = 0;

    // Called with the mutex held.
    void disarm()
    {
        ++generation;
        if (pending) pending->cancel();
        pending.reset();
    }

    // Called with the mutex held.
    void arm()
    {
        disarm();
        if (phase != Phase::Resumed || !scheduled) return;
        std::weak_ptr<State> weak = weak_from_this();
        const std::uint64_t armed = generation;
        auto fire = [weak, armed] {
            if (auto self = weak.lock()) self->fire(armed);
        };
        Scheduler& scheduler = Scheduler::shared();
        if (wall)
            pending = scheduler.scheduleAtWallTime(queue.lane(), nextDue, std::move(fire));
        else
            pending = scheduler.schedule(queue.lane(), nextDue - scheduler.clock().uptime(), std::move(fire));
    }

    void fire(std::uint64_t armed)
    {
        std::function<void()> toCall;
        {
            std::lock_guard lock(mutex);
            if (armed != generation || phase != Phase::Resumed) return;
            pending.reset();
            toCall = handler;
            if (interval && *interval > 0) {
                Clock& clock = Scheduler::shared().clock();
                const double now = wall ? clock.now() : clock.uptime();
                // Keep to the grid; fires missed while late collapse into this one.
                do {
                    nextDue += *interval;
                } while (nextDue <= now);
                arm();
            } else {
                scheduled = false;
                ++generation;
            }
        }
        if (toCall) toCall();
    }
};

DispatchSourceTimer::DispatchSourceTimer(DispatchQueue queue) : state_(std::make_shared<State>(std::move(queue))) {}

DispatchSourceTimer::~DispatchSourceTimer() { cancel(); }

void DispatchSourceTimer::setEventHandler(std::function<void()> handler)
{
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void DispatchSourceTimer::schedule(double deadlineSeconds, std::optional<double> repeatingSeconds)
{
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Cancelled) return;
    state_->scheduled = true;
    state_->wall = false;
    state_->nextDue = Scheduler::shared().clock().uptime() + std::max(0.0, deadlineSeconds);
    state_->interval = repeatingSeconds && *repeatingSeconds > 0 ? repeatingSeconds : std::nullopt;
    state_->arm();
}

void DispatchSourceTimer::scheduleWall(double wallTime, std::optional<double> repeatingSeconds)
{
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Cancelled) return;
    state_->scheduled = true;
    state_->wall = true;
    state_->nextDue = wallTime;
    state_->interval = repeatingSeconds && *repeatingSeconds > 0 ? repeatingSeconds : std::nullopt;
    state_->arm();
}

void DispatchSourceTimer::resume()
{
    std::lock_guard lock(state_->mutex);
    if (state_->phase != State::Phase::Suspended) return;
    state_->phase = State::Phase::Resumed;
    state_->arm();
}

void DispatchSourceTimer::suspend()
{
    std::lock_guard lock(state_->mutex);
    if (state_->phase != State::Phase::Resumed) return;
    state_->phase = State::Phase::Suspended;
    state_->disarm();
}

void DispatchSourceTimer::cancel()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(state_->mutex);
        state_->phase = State::Phase::Cancelled;
        state_->disarm();
        handler.swap(state_->handler);
    }
    // `handler` (and what it captured) is released outside the lock.
}

bool DispatchSourceTimer::isCancelled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->phase == State::Phase::Cancelled;
}
