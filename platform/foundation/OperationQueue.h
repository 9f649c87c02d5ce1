#pragma once

// Operation queues over the installed Scheduler: operations start in the
// order they were added, at most `maxConcurrentOperationCount` at a time,
// on the queue's quality of service (or on the main lane for `mainQueue()`).

#include "foundation/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OperationQueue;

// One unit of work. Subclass and implement `main()`, or use BlockOperation.
// A cancelled operation that has not started never runs `main()`; one that
// is running should look at `isCancelled()` and stop early. Either way it
// finishes and its completion block runs. Thread-safe.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;

    // Runs (on the thread that finishes the operation) after it finished,
    // cancelled or not.
    void setCompletionBlock(std::function<void()> block);

    // Runs the operation on the calling thread (what a queue does); calling
    // it a second time does nothing.
    void start();

protected:
    virtual void main() = 0;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> state_{0};  // 0 ready, 1 executing, 2 finished
    std::function<void()> completion_;
};

// An operation running a block. The block may take the operation, to look
// at `isCancelled()` while it works.
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block);
    explicit BlockOperation(std::function<void(const Operation&)> block);

    static std::shared_ptr<BlockOperation> make(std::function<void()> block)
    {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override;

private:
    std::function<void(const Operation&)> block_;
};

// Registration of an observer; releasing it ends observation.
class OperationQueueObservation {
public:
    virtual ~OperationQueueObservation() = default;
};
using OperationQueueObservationToken = std::shared_ptr<OperationQueueObservation>;

class OperationQueue {
public:
    // No limit: as many operations at once as the scheduler runs.
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(const QString& name = {},
                            QualityOfService qos = QualityOfService::Default);
    // Operations still queued keep running after the queue is destroyed.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The queue of the main thread (operations one at a time, on the main lane).
    static OperationQueue& mainQueue();
    // The queue whose operation is running on the calling thread, if any.
    static OperationQueue* current();

    QString name() const;
    void setName(const QString& name);
    QualityOfService qualityOfService() const;
    void setQualityOfService(QualityOfService qos);
    int maxConcurrentOperationCount() const;
    // 1 makes the queue serial; -1 (default) lifts the limit. Not honoured
    // for the main queue, which is always serial.
    void setMaxConcurrentOperationCount(int count);

    // While suspended, no new operation starts (running ones go on).
    void setSuspended(bool suspended);
    bool isSuspended() const;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);
    // The block gets its operation, to look at `isCancelled()`.
    std::shared_ptr<Operation> addOperationWithCancellation(std::function<void(const Operation&)> block);

    // Cancels every operation queued or running (running ones finish on
    // their own, seeing `isCancelled()`).
    void cancelAllOperations();
    // Waits until no operation is queued or running. Real scheduler: blocks
    // (never call it from one of this queue's own operations, nor for
    // mainQueue() from the main thread). Virtual scheduler: runs due jobs,
    // moving virtual time, and returns when the queue is empty or nothing
    // is left to run.
    void waitUntilAllOperationsAreFinished();

    // Operations queued or running.
    int operationCount() const;
    bool hasUnfinishedOperations() const;
    // Calls `observer` with the new value each time "has unfinished
    // operations" changes (false -> true when the first operation is added,
    // true -> false when the last one finishes), on the thread making the
    // change; it does not call it with the current value. Keep the token.
    [[nodiscard]] OperationQueueObservationToken observeHasUnfinishedOperations(std::function<void(bool)> observer);

private:
    struct State;
    struct MainTag {};
    std::shared_ptr<State> state_;
    explicit OperationQueue(MainTag);
};
