#include "foundation/OperationQueue.h"

#include <QtDebug>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <vector>

// MARK: - Operations

Operation::Operation() = default;

Operation::~Operation() = default;

void Operation::cancel() { cancelled_.store(true, std::memory_order_release); }

bool Operation::isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

bool Operation::isExecuting() const { return state_.load(std::memory_order_acquire) == 1; }

bool Operation::isFinished() const { return state_.load(std::memory_order_acquire) == 2; }

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void Operation::start()
{
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
    if (!isCancelled()) main();
    state_.store(2, std::memory_order_release);
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        completion.swap(completion_);
    }
    if (completion) completion();
}

BlockOperation::BlockOperation(std::function<void()> block)
    : block_([block = std::move(block)](const Operation&) {
          if (block) block();
      })
{
}

BlockOperation::BlockOperation(std::function<void(const Operation&)> block) : block_(std::move(block)) {}

void BlockOperation::main()
{
    if (block_) block_(*this);
}

// MARK: - Queue state

namespace {
thread_local OperationQueue* tCurrentQueue = nullptr;
}

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
    mutable std::mutex mutex;
    std::condition_variable finished;
    QString name;
    QualityOfService qos = QualityOfService::Default;
    int maxConcurrent = DefaultMaxConcurrentOperationCount;
    bool suspended = false;
    bool isMain = false;
    std::atomic<OperationQueue*> owner{nullptr};
    std::deque<std::shared_ptr<Operation>> pending;
    std::vector<std::shared_ptr<Operation>> running;

    // "Has unfinished operations" observers. Changes are published one at a
    // time (recursively from an observer is fine), always the latest value,
    // never the same value twice in a row.
    std::recursive_mutex publishMutex;
    bool published = false;
    std::uint64_t nextObserverId = 1;
    std::map<std::uint64_t, std::shared_ptr<std::function<void(bool)>>> observers;

    bool unfinishedLocked() const { return !pending.empty() || !running.empty(); }

    SchedulerLane lane() const
    {
        return isMain ? SchedulerLane::main() : SchedulerLane::concurrent(qos);
    }

    void publish()
    {
        std::lock_guard publishing(publishMutex);
        std::vector<std::shared_ptr<std::function<void(bool)>>> toCall;
        bool value = false;
        {
            std::lock_guard lock(mutex);
            value = unfinishedLocked();
            if (value == published) return;
            published = value;
            for (const auto& [id, observer] : observers) toCall.push_back(observer);
        }
        for (const auto& observer : toCall) (*observer)(value);
    }

    void pump()
    {
        std::vector<std::shared_ptr<Operation>> toStart;
        SchedulerLane target;
        {
            std::lock_guard lock(mutex);
            const int limit = isMain ? 1 : maxConcurrent;
            while (!suspended && !pending.empty() && (limit <= 0 || static_cast<int>(running.size()) < limit)) {
                running.push_back(pending.front());
                toStart.push_back(pending.front());
                pending.pop_front();
            }
            target = lane();
        }
        for (auto& operation : toStart) {
            auto self = shared_from_this();
            Scheduler::shared().schedule(target, 0, [self, operation] { self->run(operation); });
        }
    }

    void run(const std::shared_ptr<Operation>& operation)
    {
        OperationQueue* const previous = tCurrentQueue;
        tCurrentQueue = owner.load();
        operation->start();
        tCurrentQueue = previous;
        {
            std::lock_guard lock(mutex);
            running.erase(std::find(running.begin(), running.end(), operation));
            finished.notify_all();
        }
        publish();
        pump();
    }

    class Observation final : public OperationQueueObservation {
    public:
        Observation(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        ~Observation() override
        {
            auto state = state_.lock();
            if (!state) return;
            std::shared_ptr<std::function<void(bool)>> observer;  // released after the lock
            std::lock_guard lock(state->mutex);
            auto it = state->observers.find(id_);
            if (it == state->observers.end()) return;
            observer = std::move(it->second);
            state->observers.erase(it);
        }

    private:
        std::weak_ptr<State> state_;
        std::uint64_t id_;
    };
};

// MARK: - Queue

OperationQueue::OperationQueue(const QString& name, QualityOfService qos) : state_(std::make_shared<State>())
{
    state_->name = name;
    state_->qos = qos;
    state_->owner = this;
}

OperationQueue::OperationQueue(MainTag) : state_(std::make_shared<State>())
{
    state_->name = QStringLiteral("NSOperationQueue Main Queue");
    state_->qos = QualityOfService::UserInteractive;
    state_->isMain = true;
    state_->maxConcurrent = 1;
    state_->owner = this;
}

OperationQueue::~OperationQueue() { state_->owner = nullptr; }

OperationQueue& OperationQueue::mainQueue()
{
    static OperationQueue queue{MainTag{}};
    return queue;
}

OperationQueue* OperationQueue::current() { return tCurrentQueue; }

QString OperationQueue::name() const
{
    std::lock_guard lock(state_->mutex);
    return state_->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(state_->mutex);
    state_->name = name;
}

QualityOfService OperationQueue::qualityOfService() const
{
    std::lock_guard lock(state_->mutex);
    return state_->qos;
}

void OperationQueue::setQualityOfService(QualityOfService qos)
{
    std::lock_guard lock(state_->mutex);
    if (!state_->isMain) state_->qos = qos;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isMain) return;
        state_->maxConcurrent = count <= 0 ? DefaultMaxConcurrentOperationCount : count;
    }
    state_->pump();
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->suspended = suspended;
    }
    if (!suspended) state_->pump();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation) return;
    {
        std::lock_guard lock(state_->mutex);
        if (operation->isFinished() || operation->isExecuting() ||
            std::find(state_->pending.begin(), state_->pending.end(), operation) != state_->pending.end()) {
            qWarning("OperationQueue: an operation that is queued, running or finished cannot be added");
            return;
        }
        state_->pending.push_back(std::move(operation));
    }
    state_->publish();
    state_->pump();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block)
{
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(std::static_pointer_cast<Operation>(operation));
    return operation;
}

std::shared_ptr<Operation> OperationQueue::addOperationWithCancellation(std::function<void(const Operation&)> block)
{
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(std::static_pointer_cast<Operation>(operation));
    return operation;
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(state_->mutex);
    for (const auto& operation : state_->pending) operation->cancel();
    for (const auto& operation : state_->running) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    if (const auto v = VirtualScheduler::installed()) {
        v->waitUntil([this] { return !hasUnfinishedOperations(); }, std::nullopt);
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [this] { return !state_->unfinishedLocked(); });
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->pending.size() + state_->running.size());
}

bool OperationQueue::hasUnfinishedOperations() const
{
    std::lock_guard lock(state_->mutex);
    return state_->unfinishedLocked();
}

OperationQueueObservationToken OperationQueue::observeHasUnfinishedOperations(std::function<void(bool)> observer)
{
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextObserverId++;
    state_->observers.emplace(id, std::make_shared<std::function<void(bool)>>(std::move(observer)));
    return std::make_shared<State::Observation>(state_, id);
}
