// Subjects, relays, binding and share.

#include "Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using rx::BehaviorRelay;
using rx::Observable;
using rx::PublishSubject;

TEST(Subjects, PublishSendsOnlyLaterValuesAndEndsNewSubscribers)
{
    PublishSubject<int> subject;
    subject.onNext(1);
    Recorder<int> early(subject);
    subject.onNext(2);
    subject.onCompleted();
    subject.onNext(3);
    Recorder<int> late(subject);
    EXPECT_EQ(early.values, std::vector<int>{2});
    EXPECT_EQ(early.completed, 1);
    EXPECT_TRUE(late.values.empty());
    EXPECT_EQ(late.completed, 1);
}

TEST(Subjects, BehaviorSendsItsCurrentValueFirst)
{
    rx::BehaviorSubject<int> subject(1);
    Recorder<int> first(subject);
    subject.onNext(2);
    Recorder<int> second(subject);
    EXPECT_EQ(first.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(second.values, std::vector<int>{2});
    EXPECT_EQ(subject.value(), 2);
    subject.onError(testError());
    EXPECT_THROW(subject.value(), std::runtime_error);
    Recorder<int> afterError(subject);
    EXPECT_TRUE(afterError.values.empty());
    EXPECT_EQ(afterError.errors, 1);
}

TEST(Subjects, ReplayKeepsItsBufferAfterEnding)
{
    rx::ReplaySubject<int> subject(1);
    subject.onNext(1);
    subject.onNext(2);
    Recorder<int> late(subject);
    subject.onCompleted();
    Recorder<int> afterEnd(subject);
    EXPECT_EQ(late.values, std::vector<int>{2});
    EXPECT_EQ(afterEnd.values, std::vector<int>{2});
    EXPECT_EQ(afterEnd.completed, 1);

    auto two = rx::ReplaySubject<int>::create(2);
    for (int v : {1, 2, 3}) two.onNext(v);
    Recorder<int> buffered(two);
    EXPECT_EQ(buffered.values, (std::vector<int>{2, 3}));
}

TEST(Subjects, RelaysHoldValuesAndAreHandles)
{
    BehaviorRelay<QString> relay(QStringLiteral("a"));
    auto copy = relay;  // the same relay
    Recorder<QString> out(copy);
    relay.accept(QStringLiteral("b"));
    EXPECT_EQ(copy.value(), QStringLiteral("b"));
    EXPECT_EQ(out.values, (std::vector<QString>{"a", "b"}));

    rx::PublishRelay<int> publish;
    Recorder<int> published(publish.map([](int v) { return v + 1; }));
    publish.accept(1);
    EXPECT_EQ(published.values, std::vector<int>{2});
}

TEST(Subjects, BindSendsToRelaysAndSubjects)
{
    PublishSubject<int> source;
    BehaviorRelay<int> relay(0);
    PublishSubject<int> subject;
    Recorder<int> viaSubject(subject);
    rx::DisposeBag bag;
    source.bind(relay).disposed(bag);
    source.bind(subject).disposed(bag);
    source.onNext(5);
    EXPECT_EQ(relay.value(), 5);
    source.onCompleted();
    EXPECT_EQ(viaSubject.values, std::vector<int>{5});
    EXPECT_EQ(viaSubject.completed, 1);  // subjects get the completion, relays never do
    relay.accept(6);
    EXPECT_EQ(relay.value(), 6);
}

TEST(Subjects, SubscribeAndDisposeFromOtherThreadsWhileEmitting)
{
    // One thread emits; others subscribe and dispose at the same time. Every
    // subscriber sees an increasing sequence starting at the relay's value
    // at subscription, and nothing after its disposal.
    BehaviorRelay<int> relay(0);
    std::atomic<bool> done{false};
    std::atomic<int> orderViolations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!done.load()) {
                auto last = std::make_shared<int>(-1);
                auto d = relay.subscribe([last, &orderViolations](int v) {
                    if (v < *last) ++orderViolations;
                    *last = v;
                });
                d.dispose();
            }
        });
    }
    for (int i = 1; i <= 20000; ++i) relay.accept(i);
    done = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(orderViolations.load(), 0);
    EXPECT_FALSE(relay.hasObservers());
}

// MARK: share

TEST(Share, ReplayOneWhileConnected)
{
    ManualSource<int> source;
    auto shared = source.observable().map([](int v) { return v * 10; }).share(1, rx::ShareScope::whileConnected);

    auto first = std::make_unique<Recorder<int>>(shared);
    source.send(1);
    source.send(2);
    auto late = std::make_unique<Recorder<int>>(shared);  // gets the last value at once
    EXPECT_EQ(late->values, std::vector<int>{20});
    source.send(3);
    EXPECT_EQ(first->values, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(late->values, (std::vector<int>{20, 30}));
    EXPECT_EQ(*source.subscriptions, 1);  // one connection for both

    first.reset();
    EXPECT_EQ(*source.disposals, 0);
    late.reset();
    EXPECT_EQ(*source.disposals, 1);  // the last subscriber disconnected it

    // Reconnects, and the old value is not replayed.
    Recorder<int> again(shared);
    EXPECT_EQ(*source.subscriptions, 2);
    EXPECT_TRUE(again.values.empty());
    source.send(4);
    EXPECT_EQ(again.values, std::vector<int>{40});
}

TEST(Share, ReplaysWhatTheSourceSendsWhileConnecting)
{
    BehaviorRelay<int> relay(3);
    int mapped = 0;
    auto shared = relay.map([&mapped](int v) {
                           ++mapped;
                           return v;
                       })
                      .share(1);
    Recorder<int> a(shared);
    Recorder<int> b(shared);
    relay.accept(4);
    EXPECT_EQ(a.values, (std::vector<int>{3, 4}));
    EXPECT_EQ(b.values, (std::vector<int>{3, 4}));
    EXPECT_EQ(mapped, 2);  // computed once per value, not once per subscriber
}

TEST(Share, WithoutReplayLateSubscribersWait)
{
    PublishSubject<int> subject;
    auto shared = subject.share();
    Recorder<int> a(shared);
    subject.onNext(1);
    Recorder<int> b(shared);
    subject.onNext(2);
    EXPECT_EQ(a.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.values, std::vector<int>{2});
}

TEST(Share, ReconnectsAfterTheSourceEnded)
{
    int connections = 0;
    auto source = Observable<int>::deferred([&connections] { return Observable<int>::just(++connections); });
    auto shared = source.share(1);
    Recorder<int> a(shared);
    Recorder<int> b(shared);
    EXPECT_EQ(a.values, std::vector<int>{1});
    EXPECT_EQ(b.values, std::vector<int>{2});
    EXPECT_EQ(b.completed, 1);
}

TEST(Share, AlwaysStaysConnectedAndReplays)
{
    ManualSource<int> source;
    auto shared = source.observable().share(1, rx::ShareScope::always);
    {
        Recorder<int> a(shared);
        source.send(1);
    }
    EXPECT_EQ(*source.disposals, 0);
    Recorder<int> b(shared);
    EXPECT_EQ(b.values, std::vector<int>{1});
    EXPECT_EQ(*source.subscriptions, 1);

    // After the source ended, late subscribers get the replay and the end.
    source.complete();
    Recorder<int> c(shared);
    EXPECT_EQ(c.values, std::vector<int>{1});
    EXPECT_EQ(c.completed, 1);
    EXPECT_EQ(*source.subscriptions, 1);
}

TEST(Share, LastSubscriberDisposedInsideDelivery)
{
    ManualSource<int> source;
    auto shared = source.observable().share(1);
    rx::Disposable d;
    std::vector<int> values;
    d = shared.subscribe([&](int v) {
        values.push_back(v);
        d.dispose();
    });
    source.send(1);
    source.send(2);
    EXPECT_EQ(values, std::vector<int>{1});
    EXPECT_EQ(*source.disposals, 1);
}
