#pragma once

// One recomputation at a time for a view model: each request runs on the
// given operation queue and replaces the one before it (which is
// cancelled). Only the latest request's result is published, on the main
// thread; a cancelled or superseded result never is. When someone else
// cancels the latest request (the window cancels its queue on a new date
// range), it is queued again, so that the shown data never stays stale.
//
// Create, request and destroy on the main thread.

#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"

#include <functional>
#include <memory>
#include <optional>

template <class Result>
class LatestComputation : public std::enable_shared_from_this<LatestComputation<Result>> {
public:
    // `work` runs on the queue and answers none when it saw the cancellation
    // (or failed: then it is not retried). `publish` runs on the main thread.
    using Work = std::function<std::optional<Result>(const Operation&)>;

    LatestComputation(OperationQueue& queue, std::function<void(const Result&)> publish)
        : m_queue(queue), m_publish(std::move(publish))
    {
    }
    ~LatestComputation()
    {
        if (m_current) m_current->cancel();
    }

    void request(Work work)
    {
        ++m_generation;
        if (m_current) m_current->cancel();
        m_work = std::make_shared<const Work>(std::move(work));
        start();
    }

    // Requests started (for tests and diagnostics).
    std::uint64_t generation() const { return m_generation; }

private:
    void start()
    {
        auto result = std::make_shared<std::optional<Result>>();
        auto work = m_work;
        auto operation = std::make_shared<BlockOperation>([result, work](const Operation& op) {
            if (!op.isCancelled()) *result = (*work)(op);
        });
        std::weak_ptr<LatestComputation> weakSelf = this->shared_from_this();
        const std::uint64_t generation = m_generation;
        std::weak_ptr<Operation> weakOperation = operation;
        operation->setCompletionBlock([weakSelf, generation, weakOperation, result]() {
            const bool cancelled = [&] {
                auto op = weakOperation.lock();
                return !op || op->isCancelled();
            }();
            DispatchQueue::main().async([weakSelf, generation, cancelled, result]() {
                auto self = weakSelf.lock();
                if (!self || generation != self->m_generation) return;  // superseded
                if (cancelled) {
                    self->start();  // cancelled by someone else: still wanted
                    return;
                }
                if (*result) self->m_publish(**result);
            });
        });
        m_current = operation;
        m_queue.addOperation(operation);
    }

    OperationQueue& m_queue;
    std::function<void(const Result&)> m_publish;
    std::uint64_t m_generation = 0;
    std::shared_ptr<const Work> m_work;
    std::shared_ptr<Operation> m_current;
};
