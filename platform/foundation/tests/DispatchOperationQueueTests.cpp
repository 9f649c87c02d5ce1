// Operation queues on virtual time.
#include "foundation/OperationQueue.h"
#include "foundation/Dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

using ::testing::ElementsAre;

namespace {

class OperationQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler installed{scheduler};
    OperationQueue queue{QStringLiteral("test.operations"), QualityOfService::Utility};
    QStringList log;
};

TEST_F(OperationQueueTest, KeepsNameAndQualityOfService)
{
    EXPECT_EQ(queue.name(), QStringLiteral("test.operations"));
    EXPECT_EQ(queue.qualityOfService(), QualityOfService::Utility);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), OperationQueue::DefaultMaxConcurrentOperationCount);
    queue.setName(QStringLiteral("renamed"));
    queue.setMaxConcurrentOperationCount(1);
    EXPECT_EQ(queue.name(), QStringLiteral("renamed"));
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
}

TEST_F(OperationQueueTest, CancelledOperationsSkipTheirWorkButFinish)
{
    queue.setMaxConcurrentOperationCount(1);
    auto first = queue.addOperation([&] {
        log << QStringLiteral("first");
        EXPECT_EQ(OperationQueue::current(), &queue);
    });
    auto second = queue.addOperation([&] { log << QStringLiteral("second"); });
    second->setCompletionBlock([&] { log << QStringLiteral("second completed"); });
    auto third = queue.addOperation([&] { log << QStringLiteral("third"); });
    second->cancel();

    EXPECT_EQ(queue.operationCount(), 3);
    scheduler->runUntilIdle();
    EXPECT_THAT(log, ElementsAre("first", "second completed", "third"));
    EXPECT_TRUE(second->isCancelled());
    EXPECT_TRUE(first->isFinished() && second->isFinished() && third->isFinished());
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_EQ(OperationQueue::current(), nullptr);
}

TEST_F(OperationQueueTest, CancelAllReachesRunningAndQueuedOperations)
{
    queue.setMaxConcurrentOperationCount(1);
    bool sawCancelled = false;
    queue.addOperationWithCancellation([&](const Operation& self) {
        log << QStringLiteral("running");
        queue.cancelAllOperations();
        sawCancelled = self.isCancelled();
    });
    auto queued = queue.addOperation([&] { log << QStringLiteral("queued"); });

    scheduler->runUntilIdle();
    EXPECT_TRUE(sawCancelled);
    EXPECT_THAT(log, ElementsAre("running"));
    EXPECT_TRUE(queued->isCancelled());
    EXPECT_FALSE(queue.hasUnfinishedOperations());

    // Operations added after cancelAll run as usual.
    queue.addOperation([&] { log << QStringLiteral("after"); });
    scheduler->runUntilIdle();
    EXPECT_EQ(log.last(), QStringLiteral("after"));
}

TEST_F(OperationQueueTest, PublishesHasUnfinishedOperationsOnChange)
{
    std::vector<bool> changes;
    auto token = queue.observeHasUnfinishedOperations([&](bool value) { changes.push_back(value); });
    EXPECT_FALSE(queue.hasUnfinishedOperations());

    queue.addOperation([] {});
    queue.addOperation([] {});
    EXPECT_TRUE(queue.hasUnfinishedOperations());
    scheduler->runUntilIdle();
    EXPECT_FALSE(queue.hasUnfinishedOperations());
    EXPECT_THAT(changes, ElementsAre(true, false));

    // An operation adding another keeps the queue busy until the last ends.
    queue.addOperation([&] { queue.addOperation([] {}); });
    scheduler->runUntilIdle();
    EXPECT_THAT(changes, ElementsAre(true, false, true, false));

    token.reset();
    queue.addOperation([] {});
    scheduler->runUntilIdle();
    EXPECT_EQ(changes.size(), 4u) << "a released observation is not called";
}

TEST_F(OperationQueueTest, SuspendedQueueStartsNothingAndWaitRunsEverything)
{
    queue.setSuspended(true);
    queue.addOperation([&] { log << QStringLiteral("a"); });
    scheduler->runUntilIdle();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(queue.hasUnfinishedOperations());

    queue.setSuspended(false);
    auto delayed = std::make_shared<bool>(false);
    queue.addOperation([&, delayed] {
        const DispatchSemaphore done;
        DispatchQueue::global().asyncAfter(30, [done] { done.signal(); });
        *delayed = done.wait(60) == DispatchTimeoutResult::Success;
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_THAT(log, ElementsAre("a"));
    EXPECT_TRUE(*delayed);
    EXPECT_FALSE(queue.hasUnfinishedOperations());
}

TEST_F(OperationQueueTest, MainQueueRunsOnTheMainLane)
{
    bool onMain = false;
    OperationQueue::mainQueue().addOperation([&] { onMain = DispatchQueue::isMainQueue(); });
    queue.addOperation([&] { log << (DispatchQueue::isMainQueue() ? "main" : "pool"); });
    scheduler->runUntilIdle();
    EXPECT_TRUE(onMain);
    EXPECT_THAT(log, ElementsAre("pool"));
}

}  // namespace
