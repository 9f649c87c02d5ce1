// The real scheduler: threads, the pool and Qt's event loop. Every wait is
// for work already handed over, and bounded.
#include "foundation/Dispatch.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kBound = 10.0;  // seconds; only reached when something is broken

// Spins the main thread's event loop until `done()` or the bound.
template <class F>
bool spinUntil(F done)
{
    QDeadlineTimer deadline(static_cast<qint64>(kBound * 1000));
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class RealTime : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Scheduler::shared().isVirtual()); }
};

TEST_F(RealTime, SerialQueueRunsOneJobAtATimeInOrder)
{
    const DispatchQueue queue(QStringLiteral("test.serial"), QualityOfService::UserInitiated);
    const DispatchGroup group;
    std::atomic<int> active{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrongQueue{0};
    std::mutex mutex;
    std::vector<int> order;
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        queue.async(group, [&, i] {
            if (active.fetch_add(1) != 0) ++overlaps;
            if (!queue.isCurrent() || DispatchQueue::isMainQueue()) ++wrongQueue;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            // Some work, so that overlapping jobs would be seen.
            volatile int sink = 0;
            for (int k = 0; k < 2000; ++k) sink = sink + k;
            active.fetch_sub(1);
        });
        // Busy concurrent work beside it competes for the pool.
        DispatchQueue::global().async(group, [] {});
    }
    ASSERT_EQ(group.wait(kBound), DispatchTimeoutResult::Success);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrongQueue.load(), 0);
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(RealTime, DestroyingASerialJobMayScheduleOnItsQueue)
{
    struct ScheduleOnDestruction {
        DispatchQueue queue;
        DispatchSemaphore done;
        ~ScheduleOnDestruction()
        {
            queue.async([done = done] { done.signal(); });
        }
    };
    const DispatchQueue queue(QStringLiteral("test.cleanup"));
    const DispatchSemaphore done;
    queue.async([guard = std::make_shared<ScheduleOnDestruction>(queue, done)] {});
    EXPECT_EQ(done.wait(kBound), DispatchTimeoutResult::Success);
}

TEST_F(RealTime, MainQueueRunsOnTheEventLoopOfTheMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    DispatchQueue::global().async([&] {
        EXPECT_FALSE(DispatchQueue::isMainQueue());
        DispatchQueue::main().async([&] {
            onMain = std::this_thread::get_id() == mainThread && DispatchQueue::isMainQueue();
            ran = true;
        });
    });
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST_F(RealTime, SyncWaitsForTheQueueAndRunsInlineOnItself)
{
    const DispatchQueue queue(QStringLiteral("test.sync"));
    std::atomic<bool> earlierRan{false};
    queue.async([&] { earlierRan = true; });
    // From outside: queued behind earlier work, and waited for.
    const bool sawEarlier = queue.syncResult([&] { return earlierRan.load() && queue.isCurrent(); });
    EXPECT_TRUE(sawEarlier);

    // From the queue itself: inline, no deadlock.
    const DispatchSemaphore done;
    std::atomic<int> value{0};
    queue.async([&, done] {
        value = queue.syncResult([&] { return queue.isCurrent() ? 7 : -1; });
        done.signal();
    });
    ASSERT_EQ(done.wait(kBound), DispatchTimeoutResult::Success);
    EXPECT_EQ(value.load(), 7);
}

TEST_F(RealTime, SemaphoreTimesOutAndWakesAWaiter)
{
    const DispatchSemaphore semaphore(0);
    EXPECT_EQ(semaphore.wait(0.005), DispatchTimeoutResult::TimedOut);

    std::atomic<bool> woke{false};
    std::thread waiter([&, semaphore] { woke = semaphore.wait(kBound) == DispatchTimeoutResult::Success; });
    semaphore.signal();
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(semaphore.wait(0), DispatchTimeoutResult::TimedOut) << "the count was taken";
}

TEST_F(RealTime, OperationQueueHonoursItsConcurrencyLimit)
{
    OperationQueue queue(QStringLiteral("test.limited"));
    queue.setMaxConcurrentOperationCount(2);
    const DispatchSemaphore gate;
    std::atomic<int> started{0};
    std::vector<std::shared_ptr<Operation>> operations;
    for (int i = 0; i < 3; ++i) {
        operations.push_back(queue.addOperation([&, gate] {
            ++started;
            gate.wait(kBound);
        }));
    }
    // Two hold the queue; the third must not start until one finishes.
    QDeadlineTimer deadline(static_cast<qint64>(kBound * 1000));
    while (started.load() < 2 && !deadline.hasExpired()) std::this_thread::yield();
    ASSERT_EQ(started.load(), 2);
    EXPECT_FALSE(operations[2]->isExecuting() || operations[2]->isFinished());
    EXPECT_EQ(queue.operationCount(), 3);

    for (int i = 0; i < 3; ++i) gate.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(started.load(), 3);
    EXPECT_FALSE(queue.hasUnfinishedOperations());
}

TEST_F(RealTime, DelayedJobCanBeCancelledAndOthersStillRun)
{
    const DispatchSemaphore done;
    std::atomic<bool> cancelledRan{false};
    auto cancelled = DispatchQueue::global().asyncAfter(0.005, [&] { cancelledRan = true; });
    cancelled->cancel();
    DispatchQueue::global().asyncAfter(0.006, [done] { done.signal(); });
    ASSERT_EQ(done.wait(kBound), DispatchTimeoutResult::Success);
    EXPECT_FALSE(cancelledRan.load());
}

}  // namespace
