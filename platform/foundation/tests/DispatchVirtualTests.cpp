// The virtual scheduler and the dispatch primitives on virtual time.
#include "foundation/Dispatch.h"
#include "foundation/Scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using ::testing::ElementsAre;

namespace {

class VirtualTime : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler installed{scheduler};
    Clock& clock = scheduler->clock();
    const double start = clock.uptime();
    QStringList log;

    // Schedules a job that records `name` and the uptime it ran at.
    ScheduledJobHandle record(const DispatchQueue& queue, double delay, const QString& name)
    {
        return queue.asyncAfter(delay, [this, name] { log << QStringLiteral("%1@%2").arg(name).arg(clock.uptime() - start); });
    }
};

TEST_F(VirtualTime, RunsDueJobsInDueOrderWithTiesInSchedulingOrder)
{
    const DispatchQueue serial(QStringLiteral("test.serial"));
    record(DispatchQueue::main(), 3, QStringLiteral("c"));
    record(serial, 1, QStringLiteral("a1"));
    record(DispatchQueue::global(), 2, QStringLiteral("b"));
    record(DispatchQueue::main(), 1, QStringLiteral("a2"));
    record(serial, 0, QStringLiteral("zero"));
    record(DispatchQueue::global(QualityOfService::Background), 1, QStringLiteral("a3"));

    EXPECT_TRUE(log.isEmpty()) << "nothing runs before advance";
    EXPECT_EQ(scheduler->advance(2.5), 5);
    EXPECT_THAT(log, ElementsAre("zero@0", "a1@1", "a2@1", "a3@1", "b@2"));
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 2.5);
    EXPECT_EQ(scheduler->pendingCount(), 1);

    // A job due exactly at the end of an advance runs in it.
    EXPECT_EQ(scheduler->advance(0.5), 1);
    EXPECT_EQ(log.last(), QStringLiteral("c@3"));
}

TEST_F(VirtualTime, JobsScheduledByJobsRunInTheSameAdvance)
{
    const DispatchQueue queue(QStringLiteral("test.nested"));
    record(queue, 1, QStringLiteral("other"));
    queue.asyncAfter(1, [&] {
        log << QStringLiteral("outer");
        record(queue, 0, QStringLiteral("now"));      // due now: after the jobs already due now
        record(queue, 1.5, QStringLiteral("later"));  // due at 2.5: inside the advance
        record(queue, 5, QStringLiteral("beyond"));   // due at 6: not in it
        queue.async([&] { record(queue, 0, QStringLiteral("grandchild")); });
    });
    record(queue, 1, QStringLiteral("tie"));

    scheduler->advance(3);
    EXPECT_THAT(log, ElementsAre("other@1", "outer", "tie@1", "now@1", "grandchild@1", "later@2.5"));
    EXPECT_EQ(scheduler->pendingCount(), 1);
    EXPECT_EQ(scheduler->nextDueUptime(), start + 6);
}

TEST_F(VirtualTime, CancelledJobsNeverRunAlsoWhenCancelledByAnEarlierJob)
{
    const DispatchQueue queue = DispatchQueue::main();
    auto early = record(queue, 1, QStringLiteral("early"));
    auto victim = record(queue, 2, QStringLiteral("victim"));
    queue.asyncAfter(1.5, [&] { victim->cancel(); });
    auto item = DispatchWorkItem::make([&] { log << QStringLiteral("item"); });
    queue.asyncAfter(1, item);
    early->cancel();
    item->cancel();

    EXPECT_EQ(scheduler->pendingCount(), 3);  // the canceller, the victim, the item's job
    scheduler->advance(5);
    EXPECT_TRUE(log.isEmpty()) << log.join(u',').toStdString();
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

// Schedules `job` on `queue` when destroyed (as a captured object's clean-up might).
struct ScheduleOnDestruction {
    DispatchQueue queue;
    std::function<void()> job;
    ~ScheduleOnDestruction() { queue.async(job); }
};

TEST_F(VirtualTime, DestroyingAJobMayScheduleWork)
{
    const DispatchQueue queue(QStringLiteral("test.cleanup"));
    auto ran = queue.asyncAfter(1, [guard = std::make_shared<ScheduleOnDestruction>(
                                        queue, [&] { log << QStringLiteral("after run"); })] {});
    auto cancelled = queue.asyncAfter(1, [guard = std::make_shared<ScheduleOnDestruction>(
                                              queue, [&] { log << QStringLiteral("after cancel"); })] {});
    cancelled->cancel();
    scheduler->advance(2);
    EXPECT_THAT(log, ElementsAre("after run", "after cancel"));
}

TEST_F(VirtualTime, SleepMovesTimeAndRunUntilIdleRunsWhatBecameDue)
{
    record(DispatchQueue::main(), 5, QStringLiteral("job"));
    const double wall = clock.now();
    clock.sleep(10);
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 10);
    EXPECT_DOUBLE_EQ(clock.now() - wall, 10);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(scheduler->runUntilIdle(), 1);
    EXPECT_THAT(log, ElementsAre("job@10"));  // late jobs run at the current time
}

TEST_F(VirtualTime, MovingOnlyTheWallClockRunsWallClockJobs)
{
    const DispatchQueue queue = DispatchQueue::main();
    const double wall = clock.now();
    queue.asyncAfterWallDeadline(wall + 3600, [&] { log << QStringLiteral("wall"); });
    record(queue, 3600, QStringLiteral("monotonic"));

    EXPECT_EQ(scheduler->advanceWallClock(3600), 1);  // a suspend of one hour
    EXPECT_THAT(log, ElementsAre("wall"));
    EXPECT_DOUBLE_EQ(clock.uptime(), start);
    EXPECT_DOUBLE_EQ(clock.now(), wall + 3600);

    scheduler->advance(3600);
    EXPECT_THAT(log, ElementsAre("wall", "monotonic@3600"));
}

TEST_F(VirtualTime, WallDeadlinesAlsoComeDueAsTimePasses)
{
    const double wall = clock.now();
    DispatchQueue::main().asyncAfterWallDeadline(wall + 2, [&] { log << QStringLiteral("wall@%1").arg(clock.uptime() - start); });
    record(DispatchQueue::main(), 1, QStringLiteral("mono"));
    record(DispatchQueue::main(), 3, QStringLiteral("mono"));
    scheduler->advance(5);
    EXPECT_THAT(log, ElementsAre("mono@1", "wall@2", "mono@3"));
}

TEST_F(VirtualTime, JobsKnowTheirQueue)
{
    const DispatchQueue serial(QStringLiteral("test.a"));
    const DispatchQueue other(QStringLiteral("test.b"));
    const DispatchQueue global = DispatchQueue::global(QualityOfService::Utility);
    EXPECT_TRUE(DispatchQueue::isMainQueue()) << "the driving thread counts as main outside jobs";
    EXPECT_FALSE(serial.isCurrent());

    struct Seen {
        bool main, self, other, global;
    };
    std::vector<Seen> seen;
    const auto look = [&](const DispatchQueue& self) {
        seen.push_back({DispatchQueue::isMainQueue(), self.isCurrent(), other.isCurrent(), global.isCurrent()});
    };
    serial.async([&] { look(serial); });
    DispatchQueue::main().async([&] { look(DispatchQueue::main()); });
    global.async([&] { look(global); });
    scheduler->runUntilIdle();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].main);
    EXPECT_TRUE(seen[0].self);
    EXPECT_FALSE(seen[0].other);
    EXPECT_FALSE(seen[0].global);
    EXPECT_TRUE(seen[1].main);
    EXPECT_TRUE(seen[1].self);
    EXPECT_FALSE(seen[2].main);
    EXPECT_TRUE(seen[2].global);
}

TEST_F(VirtualTime, SyncRunsInlineOnTheQueueAlsoFromTheQueueItself)
{
    const DispatchQueue queue(QStringLiteral("test.sync"));
    const int answer = queue.syncResult([&] {
        EXPECT_TRUE(queue.isCurrent());
        // Re-entering the same queue does not deadlock.
        return queue.syncResult([&] { return queue.isCurrent() ? 42 : 0; });
    });
    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(queue.isCurrent());
}

TEST_F(VirtualTime, SemaphoreWaitTimesOutOnVirtualTime)
{
    const DispatchSemaphore semaphore(0);
    EXPECT_EQ(semaphore.wait(5), DispatchTimeoutResult::TimedOut);
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 5) << "a timed-out wait ends at its deadline";

    // A signal due before the deadline wins, and time stops at it.
    DispatchQueue::global().asyncAfter(2, [semaphore] { semaphore.signal(); });
    EXPECT_EQ(semaphore.wait(5), DispatchTimeoutResult::Success);
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 7);

    // A signal due after the deadline does not.
    DispatchQueue::global().asyncAfter(3, [semaphore] { semaphore.signal(); });
    EXPECT_EQ(semaphore.wait(1), DispatchTimeoutResult::TimedOut);
    EXPECT_DOUBLE_EQ(clock.uptime() - start, 8);
    EXPECT_EQ(semaphore.wait(5), DispatchTimeoutResult::Success);

    // A count taken once is gone.
    semaphore.signal();
    EXPECT_EQ(semaphore.wait(0), DispatchTimeoutResult::Success);
    EXPECT_EQ(semaphore.wait(0), DispatchTimeoutResult::TimedOut);
}

TEST_F(VirtualTime, SignalFromAJobThatSleepsPastTheDeadlineComesTooLate)
{
    // The job starts before the deadline but blocks on the clock beyond it,
    // as a slow blocking query does: the waiter has given up by then.
    const DispatchSemaphore semaphore(0);
    DispatchQueue::global().async([semaphore] {
        Clock::shared().sleep(0.2);
        semaphore.signal();
    });
    EXPECT_EQ(semaphore.wait(0.1), DispatchTimeoutResult::TimedOut);
    EXPECT_EQ(semaphore.wait(0), DispatchTimeoutResult::Success) << "the late signal still counts";
}

TEST_F(VirtualTime, GroupNotifiesOnceAllWorkLeft)
{
    const DispatchGroup group;
    const DispatchQueue serial(QStringLiteral("test.group"));
    serial.async(group, [&] { log << QStringLiteral("first"); });
    group.enter();
    DispatchQueue::global().asyncAfter(4, [&, group] {
        log << QStringLiteral("manual");
        group.leave();
    });
    group.notify(DispatchQueue::main(), [&] {
        EXPECT_TRUE(DispatchQueue::isMainQueue());
        log << QStringLiteral("notified@%1").arg(clock.uptime() - start);
    });

    scheduler->advance(3);
    EXPECT_THAT(log, ElementsAre("first"));
    EXPECT_EQ(group.count(), 1);
    EXPECT_EQ(group.wait(0.5), DispatchTimeoutResult::TimedOut);

    EXPECT_EQ(group.wait(10), DispatchTimeoutResult::Success);
    scheduler->runUntilIdle();
    EXPECT_THAT(log, ElementsAre("first", "manual", "notified@4"));

    // Notify on an empty group runs soon; an unbalanced leave is ignored.
    group.leave();
    EXPECT_EQ(group.count(), 0);
    group.notify(DispatchQueue::main(), [&] { log << QStringLiteral("empty"); });
    scheduler->runUntilIdle();
    EXPECT_EQ(log.last(), QStringLiteral("empty"));
}

TEST_F(VirtualTime, RepeatingTimerKeepsToItsGridAndStops)
{
    auto timer = DispatchSourceTimer::make(DispatchQueue(QStringLiteral("test.timer")));
    int fired = 0;
    timer->setEventHandler([&] {
        ++fired;
        log << QStringLiteral("%1").arg(clock.uptime() - start);
    });
    timer->schedule(1, 2);
    scheduler->advance(10);
    EXPECT_TRUE(log.isEmpty()) << "a timer starts suspended";

    timer->schedule(1, 2);
    timer->resume();
    scheduler->advance(6);
    EXPECT_THAT(log, ElementsAre("11", "13", "15"));

    // Late by 3.5 intervals: one fire, then back on the grid.
    log.clear();
    clock.sleep(7);
    scheduler->runUntilIdle();
    scheduler->advance(2);
    EXPECT_THAT(log, ElementsAre("23", "25"));

    timer->suspend();
    scheduler->advance(10);
    EXPECT_EQ(fired, 5);

    timer->resume();
    timer->setEventHandler([&] {
        ++fired;
        timer->cancel();  // cancelling from its own handler
    });
    scheduler->drain(100, 100);
    EXPECT_EQ(fired, 6);
    EXPECT_TRUE(timer->isCancelled());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(VirtualTime, OneShotAndWallTimersFireOnceAndDestroyedTimersNever)
{
    int oneShot = 0, wall = 0, destroyed = 0;
    auto a = DispatchSourceTimer::make();
    a->setEventHandler([&] { ++oneShot; });
    a->schedule(2);
    a->resume();
    auto b = DispatchSourceTimer::make();
    b->setEventHandler([&] { ++wall; });
    b->scheduleWall(clock.now() + 60);
    b->resume();
    {
        auto c = DispatchSourceTimer::make();
        c->setEventHandler([&] { ++destroyed; });
        c->schedule(1, 1);
        c->resume();
    }
    scheduler->advance(5);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(wall, 0);
    scheduler->advanceWallClock(60);
    EXPECT_EQ(wall, 1);
    scheduler->advance(100);
    EXPECT_EQ(oneShot + wall + destroyed, 2);
}

TEST_F(VirtualTime, DrainStopsAtItsBounds)
{
    DispatchSourceTimer timer;
    int fired = 0;
    timer.setEventHandler([&] { ++fired; });
    timer.schedule(1, 1);
    timer.resume();
    EXPECT_EQ(scheduler->drain(1e9, 25), 25);
    EXPECT_EQ(scheduler->drain(10.5), 10);
    EXPECT_EQ(fired, 35);
}

}  // namespace
