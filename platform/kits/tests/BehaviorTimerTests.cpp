#include "kits/BehaviorTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Behavior = BehaviorTimer::Behavior;

class BehaviorTimerTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scope{scheduler};
    int fired = 0;

    std::shared_ptr<BehaviorTimer> makeTimer(double seconds, Behavior behavior)
    {
        return BehaviorTimer::scheduledTimer(seconds, behavior, [this](BehaviorTimer&) { ++fired; });
    }
};

// One step of a scenario: monotonic time passing while awake, or the wall
// clock jumping alone (a suspend when forward, a clock set back otherwise).
struct Step {
    enum Kind { awake, wallJump } kind;
    double seconds;
};

struct ScenarioCase {
    const char* name;
    Behavior behavior;
    std::vector<Step> steps;
    int firesAtStep;  // index of the step during which the timer fires
    int suspends;
};

void PrintTo(const ScenarioCase& c, std::ostream* os)
{
    *os << c.name;
}

class BehaviorTimerScenario : public BehaviorTimerTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(BehaviorTimerScenario, FiresWhenItsClockSaysSoAndCountsSuspends)
{
    const ScenarioCase& c = GetParam();
    auto timer = makeTimer(900, c.behavior);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        if (step.kind == Step::awake)
            scheduler->advance(step.seconds);
        else
            scheduler->advanceWallClock(step.seconds);
        EXPECT_EQ(fired, int(i) >= c.firesAtStep ? 1 : 0) << "after step " << i;
    }
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(timer->suspendCount(), c.suspends);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BehaviorTimerScenario,
    ::testing::Values(
        // Waking after the fire date fires at once.
        ScenarioCase{"WallClockSuspendPastDueFiresOnWake", Behavior::followsWallClock,
                     {{Step::awake, 100}, {Step::wallJump, 1000}}, 1, 1},
        // Time asleep counts towards the wait.
        ScenarioCase{"WallClockShortSuspendCounts", Behavior::followsWallClock,
                     {{Step::wallJump, 300}, {Step::awake, 599}, {Step::awake, 1}}, 2, 1},
        // A clock set back moves the fire date later.
        ScenarioCase{"WallClockSetBackDelays", Behavior::followsWallClock,
                     {{Step::wallJump, -3600}, {Step::awake, 900}, {Step::awake, 3600}}, 2, 0},
        ScenarioCase{"MonotonicIgnoresSuspend", Behavior::suspendPausesTimer,
                     {{Step::wallJump, 1000}, {Step::awake, 899}, {Step::awake, 1}}, 2, 1},
        ScenarioCase{"MonotonicIgnoresClockSetBack", Behavior::suspendPausesTimer,
                     {{Step::wallJump, -3600}, {Step::awake, 900}}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BehaviorTimerTest, CountsEverySuspendSeenWhilePendingAndKeepsFireDate)
{
    const double start = scheduler->clock().now();
    auto timer = makeTimer(3600, Behavior::followsWallClock);
    EXPECT_DOUBLE_EQ(timer->fireTime(), start + 3600);

    scheduler->advanceWallClock(600);
    scheduler->advance(60);
    scheduler->advanceWallClock(600);
    scheduler->advance(60);
    scheduler->advanceWallClock(0.5);  // clock jitter, not a suspend
    scheduler->advance(60);
    EXPECT_EQ(timer->suspendCount(), 2);
    EXPECT_EQ(fired, 0);
    EXPECT_DOUBLE_EQ(timer->fireTime(), start + 3600);

    scheduler->advance(3600 - 1200 - 180.5);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer->suspendCount(), 2);
}

TEST_F(BehaviorTimerTest, MonotonicFireDateMovesWithSuspend)
{
    const double start = scheduler->clock().now();
    auto timer = makeTimer(900, Behavior::suspendPausesTimer);
    scheduler->advance(100);
    scheduler->advanceWallClock(1000);
    // 800 s of awake time remain, counted from the new wall-clock reading.
    EXPECT_DOUBLE_EQ(timer->fireTime(), start + 1100 + 800);
}

TEST_F(BehaviorTimerTest, InvalidatedTimerNeverFiresAndReleasesItsAction)
{
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto timer = BehaviorTimer::scheduledTimer(
        900, Behavior::followsWallClock, [captured, this](BehaviorTimer&) { ++fired; });
    captured.reset();
    scheduler->advance(100);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(watch.expired());

    scheduler->advanceWallClock(2000);
    scheduler->advance(2000);
    timer->fire();  // no effect once invalid
    EXPECT_EQ(fired, 0);
}

TEST_F(BehaviorTimerTest, ScheduledTimerLivesWithoutHandleAndFiresOnce)
{
    std::weak_ptr<BehaviorTimer> weak;
    {
        auto timer = makeTimer(60, Behavior::followsWallClock);
        weak = timer;
    }
    ASSERT_FALSE(weak.expired());
    scheduler->advance(60);
    EXPECT_EQ(fired, 1);
    scheduler->advance(3600);
    scheduler->advanceWallClock(3600);
    EXPECT_EQ(fired, 1);
    // Nothing keeps the fired timer alive.
    scheduler->drain();
    EXPECT_TRUE(weak.expired());
}

// The pause pattern: the action resumes tracking, which invalidates and
// drops the very timer that is firing.
TEST_F(BehaviorTimerTest, ActionMayInvalidateAndDropItsOwnTimer)
{
    std::shared_ptr<BehaviorTimer> resumeTimer;
    resumeTimer = BehaviorTimer::scheduledTimer(900, Behavior::followsWallClock, [&](BehaviorTimer& timer) {
        ++fired;
        resumeTimer->invalidate();
        resumeTimer.reset();
        EXPECT_FALSE(timer.isValid());
        EXPECT_EQ(timer.suspendCount(), 1);
    });
    scheduler->advanceWallClock(7200);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(resumeTimer, nullptr);
}

TEST_F(BehaviorTimerTest, FireByHandRunsOnceAndCancelsTheSchedule)
{
    auto timer = makeTimer(60, Behavior::followsWallClock);
    timer->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    scheduler->advance(120);
    EXPECT_EQ(fired, 1);
}

}  // namespace
