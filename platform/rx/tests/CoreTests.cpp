// Observables, subscribing and disposing, and the element operators.

#include "Recorder.h"

#include "foundation/Log.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

using rx::BehaviorRelay;
using rx::Observable;
using rx::PublishSubject;

TEST(ObservableCreation, SourcesSendTheirValuesAndEnd)
{
    Recorder<int> just(Observable<int>::just(7));
    EXPECT_EQ(just.values, std::vector<int>{7});
    EXPECT_EQ(just.completed, 1);

    Recorder<int> from(Observable<int>::from({1, 2, 3}));
    EXPECT_EQ(from.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(from.completed, 1);

    Recorder<int> empty(rx::empty<int>());
    EXPECT_TRUE(empty.values.empty());
    EXPECT_EQ(empty.completed, 1);

    Recorder<int> never(rx::never<int>());
    Recorder<int> unset{Observable<int>()};
    EXPECT_EQ(never.completed + never.errors + unset.completed + unset.errors, 0);

    Recorder<int> failing(Observable<int>::error(testError()));
    EXPECT_EQ(failing.errors, 1);
    EXPECT_EQ(failing.completed, 0);
}

TEST(ObservableCreation, DeferredCallsItsFactoryPerSubscription)
{
    int made = 0;
    auto deferred = Observable<int>::deferred([&made] { return Observable<int>::just(++made); });
    Recorder<int> first(deferred);
    Recorder<int> second(deferred);
    EXPECT_EQ(first.values, std::vector<int>{1});
    EXPECT_EQ(second.values, std::vector<int>{2});
}

TEST(Subscribe, EndsAfterATerminalEventAndReportsDisposalOnce)
{
    ManualSource<int> source;
    std::vector<int> values;
    int disposed = 0;
    auto d = source.observable().subscribe([&](int v) { values.push_back(v); }, nullptr, nullptr,
                                           [&] { ++disposed; });
    source.send(1);
    source.complete();
    source.send(2);  // a misbehaving source: ignored after completion
    EXPECT_EQ(values, std::vector<int>{1});
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(*source.disposals, 1);  // the run was disposed on completion
    d.dispose();
    EXPECT_EQ(disposed, 1);
}

TEST(Subscribe, ErrorWithoutHandlerIsLoggedNotThrown)
{
    std::vector<QString> logged;
    Log::setSinkForTesting([&](const Log::Entry& e) { logged.push_back(e.message); });
    PublishSubject<int> subject;
    auto d = subject.subscribe([](int) {});
    EXPECT_NO_THROW(subject.onError(testError()));
    Log::setSinkForTesting(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("boom")));
}

TEST(Subscribe, ObserverReceivesEveryEvent)
{
    std::vector<std::string> events;
    rx::Observer<int> observer([&](int v) { events.push_back(std::to_string(v)); },
                               [&](rx::Error) { events.push_back("error"); }, [&] { events.push_back("done"); });
    Observable<int>::from({1, 2}).subscribe(observer);
    Observable<int>::error(testError()).subscribe(observer);
    EXPECT_EQ(events, (std::vector<std::string>{"1", "2", "done", "error"}));
}

// MARK: Disposal

TEST(Disposal, DisposingInsideOwnCallbackStopsFurtherValues)
{
    PublishSubject<int> subject;
    std::vector<int> values;
    rx::Disposable d;
    d = subject.subscribe([&](int v) {
        values.push_back(v);
        if (v == 2) d.dispose();
    });
    for (int v : {1, 2, 3, 4}) subject.onNext(v);
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    EXPECT_FALSE(subject.hasObservers());
}

TEST(Disposal, DisposingAnotherSubscriberDuringDeliverySkipsIt)
{
    // The first subscriber disposes the second while the subject is
    // delivering to both: the second gets nothing of that delivery.
    BehaviorRelay<int> relay(0);
    std::vector<int> first, second;
    rx::Disposable secondSubscription;
    auto a = relay.subscribe([&](int v) {
        first.push_back(v);
        if (v == 1) secondSubscription.dispose();
    });
    secondSubscription = relay.subscribe([&](int v) { second.push_back(v); });
    relay.accept(1);
    relay.accept(2);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(second, std::vector<int>{0});
    a.dispose();
}

TEST(Disposal, DisposingThroughAChainInsideACallback)
{
    // Disposal from inside a callback, through operators and a shared
    // combination: the upstream subscriptions end and nothing more arrives.
    BehaviorRelay<int> a(1), b(2);
    auto shared = rx::combineLatest(true, a.asObservable(), b.asObservable())
                      .map([](int x, int y) { return x + y; })
                      .share(1);
    std::vector<int> values;
    rx::DisposeBag bag;
    shared.subscribe([&](int v) {
              values.push_back(v);
              if (v > 10) bag = rx::DisposeBag();
          })
        .disposed(bag);
    a.accept(20);
    a.accept(30);
    EXPECT_EQ(values, (std::vector<int>{3, 22}));
    EXPECT_FALSE(a.hasObservers());
    EXPECT_FALSE(b.hasObservers());
}

TEST(Disposal, DisposeBagDisposesOnDestructionAndReplacement)
{
    PublishSubject<int> subject;
    int received = 0;
    {
        rx::DisposeBag bag;
        subject.subscribe([&](int) { ++received; }).disposed(bag);
        subject.onNext(1);
        EXPECT_EQ(bag.count(), 1u);
    }
    subject.onNext(2);
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(subject.hasObservers());

    rx::DisposeBag bag;
    subject.subscribe([&](int) { ++received; }).disposed(bag);
    rx::DisposeBag other;
    subject.subscribe([&](int) { received += 10; }).disposed(other);
    bag = std::move(other);  // the first subscription ends, the second moves
    subject.onNext(3);
    EXPECT_EQ(received, 11);
}

TEST(Disposal, CompositeAndSerialDisposeLateAdditionsAtOnce)
{
    int disposed = 0;
    auto counting = [&] { return rx::Disposable::create([&] { ++disposed; }); };

    rx::CompositeDisposable composite;
    auto key = composite.add(counting());
    composite.add(counting());
    composite.remove(key);
    EXPECT_EQ(disposed, 1);
    composite.dispose();
    EXPECT_EQ(disposed, 2);
    composite.add(counting());
    EXPECT_EQ(disposed, 3);

    rx::SerialDisposable serial;
    serial.set(counting());
    serial.set(counting());  // replaces and disposes the first
    EXPECT_EQ(disposed, 4);
    serial.dispose();
    EXPECT_EQ(disposed, 5);
    serial.set(counting());
    EXPECT_EQ(disposed, 6);
}

// MARK: Element operators

TEST(Operators, MapFilterAndCompactMap)
{
    PublishSubject<int> subject;
    Recorder<QString> mapped(subject.filter([](int v) { return v % 2 == 1; }).map([](int v) {
        return QString::number(v * 10);
    }));
    Recorder<int> compact(subject.compactMap([](int v) -> std::optional<int> {
        if (v < 3) return std::nullopt;
        return v;
    }));
    PublishSubject<std::optional<int>> optionals;
    Recorder<int> unwrapped(optionals.compactMap());
    for (int v : {1, 2, 3, 4, 5}) subject.onNext(v);
    optionals.onNext(std::nullopt);
    optionals.onNext(8);
    EXPECT_EQ(mapped.values, (std::vector<QString>{"10", "30", "50"}));
    EXPECT_EQ(compact.values, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(unwrapped.values, std::vector<int>{8});
}

TEST(Operators, ClosuresMayTakeTheMembersOfATuple)
{
    PublishSubject<std::tuple<int, QString>> subject;
    Recorder<QString> joined(subject.filter([](int n, const QString&) { return n > 0; })
                                 .map([](int n, const QString& s) { return s.repeated(n); }));
    std::vector<int> whole;
    auto d = subject.subscribe([&](const std::tuple<int, QString>& t) { whole.push_back(std::get<0>(t)); });
    subject.onNext({2, "ab"});
    subject.onNext({0, "x"});
    EXPECT_EQ(joined.values, std::vector<QString>{"abab"});
    EXPECT_EQ(whole, (std::vector<int>{2, 0}));
}

TEST(Operators, DistinctUntilChangedDropsRepeats)
{
    struct Case {
        const char* name;
        std::vector<QString> input;
        bool caseInsensitive;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"default equality", {"a", "a", "A", "b", "b", "a"}, false, {"a", "A", "b", "a"}},
        {"custom equality", {"a", "A", "a", "b", "B", "a"}, true, {"a", "b", "a"}},
        {"nothing repeated", {"x", "y"}, true, {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PublishSubject<QString> subject;
        auto distinct = c.caseInsensitive ? subject.distinctUntilChanged([](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        })
                                          : subject.distinctUntilChanged();
        Recorder<QString> out(distinct);
        for (const auto& v : c.input) subject.onNext(v);
        EXPECT_EQ(out.values, c.expected);
    }
}

TEST(Operators, DistinctUntilChangedKeepsStatePerSubscription)
{
    auto distinct = Observable<int>::from({1, 1, 2}).distinctUntilChanged();
    Recorder<int> first(distinct);
    Recorder<int> second(distinct);
    EXPECT_EQ(first.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(second.values, (std::vector<int>{1, 2}));
}

TEST(Operators, StartWithSkipTakeAndDoOnNext)
{
    PublishSubject<int> subject;
    Recorder<int> started(subject.startWith(-2, -1));
    Recorder<int> skipped(subject.skip(2));
    std::vector<int> seen;
    Recorder<int> taken(subject.doOnNext([&](int v) { seen.push_back(v); }).take(2));
    for (int v : {1, 2, 3}) subject.onNext(v);
    EXPECT_EQ(started.values, (std::vector<int>{-2, -1, 1, 2, 3}));
    EXPECT_EQ(skipped.values, std::vector<int>{3});
    EXPECT_EQ(taken.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(taken.completed, 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));  // take ended its upstream

    Recorder<int> none(subject.take(0));
    EXPECT_EQ(none.completed, 1);
}

TEST(Operators, MergeInterleavesAndCompletesWhenAllHave)
{
    PublishSubject<int> a, b;
    Recorder<int> merged(rx::merge(a.asObservable(), b));
    a.onNext(1);
    b.onNext(2);
    a.onCompleted();
    a.onNext(3);
    b.onNext(4);
    EXPECT_EQ(merged.completed, 0);
    b.onCompleted();
    EXPECT_EQ(merged.values, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(merged.completed, 1);
}

TEST(Operators, MergeOfObservablesFollowsEveryInner)
{
    PublishSubject<int> first, second;
    auto outer = Observable<Observable<int>>::from({first.asObservable(), second.asObservable()});
    Recorder<int> merged(outer.merge());
    second.onNext(2);
    first.onNext(1);
    first.onCompleted();
    EXPECT_EQ(merged.completed, 0);
    second.onCompleted();
    EXPECT_EQ(merged.values, (std::vector<int>{2, 1}));
    EXPECT_EQ(merged.completed, 1);
}

TEST(Operators, CatchAndReturnAndCatchError)
{
    PublishSubject<int> subject;
    Recorder<int> recovered(subject.catchAndReturn(0));
    Recorder<int> switched(subject.catchError([](rx::Error) { return Observable<int>::from({7, 8}); }));
    subject.onNext(1);
    subject.onError(testError());
    EXPECT_EQ(recovered.values, (std::vector<int>{1, 0}));
    EXPECT_EQ(recovered.completed, 1);
    EXPECT_EQ(recovered.errors, 0);
    EXPECT_EQ(switched.values, (std::vector<int>{1, 7, 8}));
    EXPECT_EQ(switched.completed, 1);
}

// MARK: flatMapLatest

TEST(FlatMapLatest, FollowsOnlyTheLatestInner)
{
    PublishSubject<int> outer;
    PublishSubject<QString> inner1, inner2;
    Recorder<QString> out(outer.flatMapLatest([&](int which) -> Observable<QString> {
        return which == 1 ? inner1.asObservable() : inner2.asObservable();
    }));
    outer.onNext(1);
    inner1.onNext("a");
    outer.onNext(2);
    EXPECT_FALSE(inner1.hasObservers());  // the previous inner was disposed
    inner1.onNext("stale");
    inner2.onNext("b");
    outer.onNext(1);
    EXPECT_FALSE(inner2.hasObservers());
    inner1.onNext("c");
    EXPECT_EQ(out.values, (std::vector<QString>{"a", "b", "c"}));

    out.subscription.dispose();
    EXPECT_FALSE(outer.hasObservers());
    EXPECT_FALSE(inner1.hasObservers());
}

TEST(FlatMapLatest, CompletesWhenOuterAndCurrentInnerHaveCompleted)
{
    PublishSubject<int> outer;
    PublishSubject<int> inner;
    Recorder<int> out(outer.flatMapLatest([&](int) { return inner.asObservable(); }));
    outer.onNext(1);
    outer.onCompleted();
    EXPECT_EQ(out.completed, 0);
    inner.onNext(5);
    inner.onCompleted();
    EXPECT_EQ(out.values, std::vector<int>{5});
    EXPECT_EQ(out.completed, 1);
}

TEST(FlatMapLatest, InnerSwitchedFromInsideItsOwnDelivery)
{
    // A value of the current inner makes the outer switch again, from inside
    // the inner's delivery: the newer inner stays subscribed.
    PublishSubject<int> outer;
    BehaviorRelay<int> first(1), second(2);
    std::vector<int> values;
    auto d = outer.flatMapLatest([&](int which) { return which == 1 ? first.asObservable() : second.asObservable(); })
                 .subscribe([&](int v) {
                     values.push_back(v);
                     if (v == 1) outer.onNext(2);
                 });
    outer.onNext(1);
    second.accept(3);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(first.hasObservers());
    d.dispose();
}

TEST(FlatMapLatest, SwitchLatestOverObservables)
{
    PublishSubject<Observable<int>> outer;
    PublishSubject<int> a;
    Recorder<int> out(outer.switchLatest());
    outer.onNext(a);
    a.onNext(1);
    outer.onNext(Observable<int>::just(9));
    a.onNext(2);
    EXPECT_EQ(out.values, (std::vector<int>{1, 9}));
}

TEST(Disposal, UndisposedSubscriptionsGoAwayWithTheirSources)
{
    // Nothing in a chain keeps itself alive: once the sources and the
    // disposable are dropped, the subscriber's closure is released. (A
    // closure that captures a source of its own chain would keep it, as it
    // would anywhere.)
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        BehaviorRelay<int> a(1);
        PublishSubject<int> b;
        BehaviorRelay<int> c(10);
        auto chain = rx::combineLatest(true, a.map([](int v) { return v + 1; }), b.startWith(0))
                         .map([](int x, int y) { return x + y; })
                         .distinctUntilChanged()
                         .flatMapLatest([c](int v) { return c.map([v](int w) { return v + w; }); })
                         .share(1);
        auto d = rx::merge(chain, b.asObservable()).subscribe([token](int) { ++*token; });
        a.accept(2);
        b.onNext(3);
        token.reset();
        EXPECT_FALSE(watch.expired());  // still subscribed
    }
    EXPECT_TRUE(watch.expired());
}
