// Time-based operators and thread hops, on virtual time.

#include "Recorder.h"

#include "foundation/Dispatch.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using rx::BehaviorRelay;
using rx::Observable;
using rx::PublishSubject;

namespace {

using Timed = std::pair<long, int>;  // milliseconds since the start, value
using Script = std::vector<std::pair<double, int>>;  // seconds since the start, value

class VirtualTime : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler installed{scheduler};
    rx::SchedulerPtr main = rx::MainScheduler::instance();
    const double start = scheduler->clock().uptime();

    long elapsedMs() const { return std::lround((scheduler->clock().uptime() - start) * 1000); }

    // Sends the script's values into `subject` at their times (on the main
    // lane), and optionally completes it at `completeAt`.
    template <class S>
    void play(const S& subject, const Script& script, std::optional<double> completeAt = std::nullopt)
    {
        for (const auto& [at, value] : script) {
            scheduler->schedule(SchedulerLane::main(), at, [subject, value = value] { subject.onNext(value); });
        }
        if (completeAt) scheduler->schedule(SchedulerLane::main(), *completeAt, [subject] { subject.onCompleted(); });
    }

    // Records each value with the virtual time it arrived at.
    struct TimedRecorder {
        std::vector<Timed> values;
        long completedAt = -1;
        rx::Disposable subscription;
    };
    std::unique_ptr<TimedRecorder> record(const Observable<int>& source)
    {
        auto r = std::make_unique<TimedRecorder>();
        auto* raw = r.get();
        r->subscription = source.subscribe([this, raw](int v) { raw->values.emplace_back(elapsedMs(), v); }, nullptr,
                                           [this, raw] { raw->completedAt = elapsedMs(); });
        return r;
    }
};

}  // namespace

TEST_F(VirtualTime, ThrottleLatestSendsTheNewestValueAtTheEndOfEachPeriod)
{
    struct Case {
        const char* name;
        bool latest;
        std::vector<Timed> expected;
    };
    const Script script = {{0.0, 1}, {0.05, 2}, {0.1, 3}, {0.25, 4}, {0.7, 5}, {0.75, 6}};
    const std::vector<Case> cases = {
        {"latest", true, {{0, 1}, {200, 3}, {400, 4}, {700, 5}, {900, 6}}},
        {"first only", false, {{0, 1}, {250, 4}, {700, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long offset = elapsedMs();
        PublishSubject<int> subject;
        auto r = record(subject.throttle(0.2, main, c.latest));
        play(subject, script);
        scheduler->advance(2);
        std::vector<Timed> shifted;
        for (auto [t, v] : r->values) shifted.emplace_back(t - offset, v);
        EXPECT_EQ(shifted, c.expected);
    }
}

TEST_F(VirtualTime, ThrottleCompletesAfterSendingTheHeldValue)
{
    PublishSubject<int> subject;
    auto r = record(subject.throttle(std::chrono::milliseconds(200), main));
    play(subject, {{0.0, 1}, {0.1, 2}}, 0.15);
    scheduler->advance(1);
    EXPECT_EQ(r->values, (std::vector<Timed>{{0, 1}, {200, 2}}));
    EXPECT_EQ(r->completedAt, 200);
}

TEST_F(VirtualTime, DebounceWaitsForQuietAndFlushesOnCompletion)
{
    PublishSubject<int> subject;
    auto r = record(subject.debounce(0.1, main));
    play(subject, {{0.0, 1}, {0.05, 2}, {0.2, 3}, {0.25, 4}, {0.3, 5}}, 0.32);
    scheduler->advance(1);
    EXPECT_EQ(r->values, (std::vector<Timed>{{150, 2}, {320, 5}}));
    EXPECT_EQ(r->completedAt, 320);
}

TEST_F(VirtualTime, DelayShiftsValuesAndCompletion)
{
    PublishSubject<int> subject;
    auto r = record(subject.delay(0.5, main));
    play(subject, {{0.0, 1}, {0.1, 2}}, 0.2);
    scheduler->advance(1);
    EXPECT_EQ(r->values, (std::vector<Timed>{{500, 1}, {600, 2}}));
    EXPECT_EQ(r->completedAt, 700);
}

TEST_F(VirtualTime, DisposingCancelsPendingTimers)
{
    PublishSubject<int> subject;
    auto delayed = record(subject.delay(0.5, main));
    auto debounced = record(subject.debounce(0.5, main));
    auto throttled = record(subject.throttle(0.5, main));
    subject.onNext(1);
    subject.onNext(2);
    delayed->subscription.dispose();
    debounced->subscription.dispose();
    throttled->subscription.dispose();
    EXPECT_EQ(scheduler->pendingCount(), 0);
    scheduler->advance(1);
    EXPECT_TRUE(delayed->values.empty());
    EXPECT_TRUE(debounced->values.empty());
    EXPECT_EQ(throttled->values, (std::vector<Timed>{{0, 1}}));
}

TEST_F(VirtualTime, SwitchingToDelayedValuesShowsOnlyLastingStates)
{
    // A busy flag shown 200 ms after it turns on and hidden 100 ms after it
    // turns off; a newer flag replaces one still waiting.
    BehaviorRelay<bool> busy(false);
    std::vector<std::pair<long, bool>> shown;
    auto d = busy.distinctUntilChanged()
                 .flatMapLatest([this](bool b) { return Observable<bool>::just(b).delay(b ? 0.2 : 0.1, main); })
                 .subscribe([&](bool b) { shown.emplace_back(elapsedMs(), b); });
    scheduler->schedule(SchedulerLane::main(), 0.5, [busy] { busy.accept(true); });
    scheduler->schedule(SchedulerLane::main(), 0.65, [busy] { busy.accept(false); });  // too short to show
    scheduler->schedule(SchedulerLane::main(), 1.0, [busy] { busy.accept(true); });
    scheduler->advance(2);
    EXPECT_EQ(shown, (std::vector<std::pair<long, bool>>{{100, false}, {750, false}, {1200, true}}));
    d.dispose();
}

TEST_F(VirtualTime, ObserveOnSerialQueueDeliversInOrderOnThatQueue)
{
    DispatchQueue queue(QStringLiteral("rx.tests.serial"));
    PublishSubject<int> subject;
    std::vector<int> values;
    bool allOnQueue = true;
    auto d = subject.observeOn(rx::SerialDispatchQueueScheduler::make(queue)).subscribe([&](int v) {
        values.push_back(v);
        allOnQueue = allOnQueue && queue.isCurrent();
    });
    for (int v : {1, 2, 3}) subject.onNext(v);
    EXPECT_TRUE(values.empty());
    scheduler->runUntilIdle();
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnQueue);
    d.dispose();
}

TEST_F(VirtualTime, ObserveOnMainIsSynchronousOnTheMainThreadAndHopsOtherwise)
{
    PublishSubject<int> subject;
    std::vector<std::pair<int, bool>> values;  // value, on the main thread
    auto d = subject.observeOn(main).subscribe(
        [&](int v) { values.emplace_back(v, DispatchQueue::main().isCurrent()); });
    subject.onNext(1);
    EXPECT_EQ(values, (std::vector<std::pair<int, bool>>{{1, true}}));

    DispatchQueue background(QStringLiteral("rx.tests.background"));
    background.async([subject] { subject.onNext(2); });
    scheduler->runUntilIdle();
    EXPECT_EQ(values, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));

    Recorder<int> async(subject.observeOn(rx::MainScheduler::asyncInstance()));
    subject.onNext(3);
    EXPECT_TRUE(async.values.empty());
    scheduler->runUntilIdle();
    EXPECT_EQ(async.values, std::vector<int>{3});
    d.dispose();
}

TEST_F(VirtualTime, ObserveOnDropsQueuedEventsAfterDisposal)
{
    DispatchQueue queue(QStringLiteral("rx.tests.serial"));
    PublishSubject<int> subject;
    Recorder<int> r(subject.observeOn(rx::SerialDispatchQueueScheduler::make(queue)));
    subject.onNext(1);
    r.subscription.dispose();
    scheduler->runUntilIdle();
    EXPECT_TRUE(r.values.empty());
}

TEST_F(VirtualTime, SubscribeOnSubscribesFromAJobOfTheScheduler)
{
    DispatchQueue queue(QStringLiteral("rx.tests.subscribe"));
    bool subscribedOnQueue = false;
    auto source = Observable<int>::create([&](const rx::Observer<int>& o) {
        subscribedOnQueue = queue.isCurrent();
        o.onNext(1);
        return rx::Disposable();
    });
    Recorder<int> r(source.subscribeOn(rx::SerialDispatchQueueScheduler::make(queue)));
    EXPECT_TRUE(r.values.empty());
    scheduler->runUntilIdle();
    EXPECT_TRUE(subscribedOnQueue);
    EXPECT_EQ(r.values, std::vector<int>{1});

    // Disposed before the job ran: never subscribes.
    subscribedOnQueue = false;
    Recorder<int> cancelled(source.subscribeOn(rx::SerialDispatchQueueScheduler::make(queue)));
    cancelled.subscription.dispose();
    scheduler->runUntilIdle();
    EXPECT_FALSE(subscribedOnQueue);
    EXPECT_TRUE(cancelled.values.empty());
}

TEST_F(VirtualTime, CurrentThreadSchedulerRunsNestedActionsAfterTheCurrentOne)
{
    auto current = rx::CurrentThreadScheduler::instance();
    std::vector<std::string> order;
    current->schedule([&] {
        order.push_back("outer start");
        current->schedule([&] { order.push_back("inner"); });
        order.push_back("outer end");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"outer start", "outer end", "inner"}));

    // Creation forms with a scheduler: synchronous on the current thread.
    Recorder<int> r(Observable<int>::just(0, current));
    EXPECT_EQ(r.values, std::vector<int>{0});
    EXPECT_EQ(r.completed, 1);

    // ... and queued on the main scheduler when asked for the async one.
    Recorder<int> queued(Observable<int>::from({1, 2}, rx::MainScheduler::asyncInstance()));
    EXPECT_TRUE(queued.values.empty());
    scheduler->runUntilIdle();
    EXPECT_EQ(queued.values, (std::vector<int>{1, 2}));
}

TEST_F(VirtualTime, MergedSignalsObservedOnMain)
{
    // Two change signals emitted on the current-thread scheduler, merged and
    // observed on the main scheduler.
    PublishSubject<int> first, second;
    auto changes = Observable<Observable<int>>::from({first.asObservable(), second.asObservable()},
                                                     rx::CurrentThreadScheduler::instance())
                       .merge()
                       .observeOn(main);
    Recorder<int> r(changes);
    first.onNext(1);
    second.onNext(2);
    EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
}

TEST_F(VirtualTime, SchedulersReadTheVirtualClock)
{
    auto serial = rx::SerialDispatchQueueScheduler::make();
    const double before = main->now();
    scheduler->advance(42);
    EXPECT_DOUBLE_EQ(main->now() - before, 42);
    EXPECT_DOUBLE_EQ(serial->now(), main->now());
    EXPECT_DOUBLE_EQ(rx::CurrentThreadScheduler::instance()->now(), main->now());

    // A lane scheduler over a scheduler that is not installed.
    auto other = std::make_shared<VirtualScheduler>(0, 5);
    rx::LaneScheduler lane(SchedulerLane::main(), other);
    int ran = 0;
    lane.scheduleAfter(1, [&] { ++ran; });
    scheduler->advance(5);
    EXPECT_EQ(ran, 0);
    other->advance(1);
    EXPECT_EQ(ran, 1);
    EXPECT_DOUBLE_EQ(lane.now(), 6);
}

TEST_F(VirtualTime, ValuesSentFromSchedulerJobsAreRootsOnTheirThread)
{
    // Values that reach the main thread through a hop, or come out of a
    // timer, feed two paths of a debouncing combiner: one tuple each.
    using Pair = std::tuple<int, int>;
    DispatchQueue background(QStringLiteral("rx.tests.background"));
    PublishSubject<int> subject;
    auto hopped = subject.observeOn(rx::MainScheduler::asyncInstance()).share(1);
    auto throttled = subject.throttle(0.2, main).share(1);
    Recorder<Pair> fromHop(rx::combineLatest(true, hopped, hopped.map([](int v) { return -v; })));
    Recorder<Pair> fromTimer(rx::combineLatest(true, throttled, throttled.map([](int v) { return -v; })));
    background.async([subject] {
        subject.onNext(1);
        subject.onNext(2);
    });
    scheduler->advance(1);
    EXPECT_EQ(fromHop.values, (std::vector<Pair>{{1, -1}, {2, -2}}));
    EXPECT_EQ(fromTimer.values, (std::vector<Pair>{{1, -1}, {2, -2}}));
}
