// combineLatest, batches and the dependency marks.

#include "Recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using rx::BehaviorRelay;
using rx::Observable;
using rx::PublishSubject;

namespace {

using Pair = std::tuple<int, int>;

// One root, two paths, one combiner.
struct Diamond {
    BehaviorRelay<int> root{1};
    Observable<Pair> combined(bool debounce) const
    {
        return rx::combineLatest(debounce, root.map([](int v) { return v + 1; }),
                                 root.map([](int v) { return v * 10; }));
    }
};

}  // namespace

TEST(CombineLatest, DiamondEmitsOncePerRootChangeWhenDebouncing)
{
    Diamond d;
    Recorder<Pair> out(d.combined(rx::debounceDependentUpdates));
    d.root.accept(2);
    d.root.accept(3);
    // The initial combination, then one consistent pair per change.
    EXPECT_EQ(out.values, (std::vector<Pair>{{2, 10}, {3, 20}, {4, 30}}));
}

TEST(CombineLatest, DiamondWithoutDebouncingEmitsOnEveryInput)
{
    Diamond d;
    Recorder<Pair> out(d.combined(false));
    d.root.accept(2);
    // The first path's new value meets the second path's old one.
    EXPECT_EQ(out.values, (std::vector<Pair>{{2, 10}, {3, 10}, {3, 20}}));
}

TEST(CombineLatest, WaitsForEveryInputAndCombinesTheLatest)
{
    PublishSubject<int> a;
    PublishSubject<QString> b;
    Recorder<std::tuple<int, QString>> out(rx::combineLatest(a.asObservable(), b.asObservable()));
    a.onNext(1);
    a.onNext(2);
    EXPECT_TRUE(out.values.empty());
    b.onNext("x");
    a.onNext(3);
    using T = std::tuple<int, QString>;
    EXPECT_EQ(out.values, (std::vector<T>{{2, "x"}, {3, "x"}}));
}

TEST(CombineLatest, EightInputsOfDifferentTypes)
{
    BehaviorRelay<int> i(1);
    BehaviorRelay<double> d(2.5);
    BehaviorRelay<QString> s(QStringLiteral("s"));
    BehaviorRelay<bool> b(true);
    BehaviorRelay<std::string> str(std::string("t"));
    BehaviorRelay<std::optional<int>> opt(std::nullopt);
    BehaviorRelay<char> c('c');
    BehaviorRelay<long> l(8);
    std::vector<QString> out;
    auto sub = rx::combineLatest(true, i, d, s, b, str, opt, c, l)
                   .map([](int i, double d, const QString& s, bool b, const std::string& str,
                           const std::optional<int>& opt, char c, long l) {
                       return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                           .arg(i)
                           .arg(d)
                           .arg(s)
                           .arg(b)
                           .arg(QString::fromStdString(str))
                           .arg(opt ? QString::number(*opt) : QStringLiteral("-"))
                           .arg(QChar(c))
                           .arg(l);
                   })
                   .subscribe([&](const QString& v) { out.push_back(v); });
    opt.accept(6);
    l.accept(9);
    EXPECT_EQ(out, (std::vector<QString>{"1 2.5 s 1 t - c 8", "1 2.5 s 1 t 6 c 8", "1 2.5 s 1 t 6 c 9"}));
    sub.dispose();
}

TEST(CombineLatest, VectorOfInputs)
{
    BehaviorRelay<int> a(1), b(2), c(3);
    Recorder<std::vector<int>> out(rx::combineLatest(true, std::vector<Observable<int>>{a, b, c}));
    b.accept(5);
    EXPECT_EQ(out.values, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 5, 3}}));
    Recorder<std::vector<int>> none(rx::combineLatest(std::vector<Observable<int>>{}));
    EXPECT_EQ(none.values, std::vector<std::vector<int>>{{}});
    EXPECT_EQ(none.completed, 1);
}

TEST(CombineLatest, CompletionAndErrors)
{
    {
        PublishSubject<int> a, b;
        Recorder<Pair> out(rx::combineLatest(a.asObservable(), b.asObservable()));
        a.onNext(1);
        b.onNext(2);
        a.onCompleted();
        b.onNext(3);  // a completed input keeps its last value
        EXPECT_EQ(out.completed, 0);
        b.onCompleted();
        EXPECT_EQ(out.values, (std::vector<Pair>{{1, 2}, {1, 3}}));
        EXPECT_EQ(out.completed, 1);
    }
    {
        PublishSubject<int> a, b;
        Recorder<Pair> out(rx::combineLatest(a.asObservable(), b.asObservable()));
        a.onCompleted();  // without a value nothing can ever be combined
        EXPECT_EQ(out.completed, 1);
    }
    {
        PublishSubject<int> a, b;
        Recorder<Pair> out(rx::combineLatest(true, a.asObservable(), b.asObservable()));
        b.onError(testError());
        EXPECT_EQ(out.errors, 1);
        EXPECT_FALSE(a.hasObservers());
    }
}

TEST(CombineLatest, FlaggedCombinerFedByAnotherEmitsAfterIt)
{
    // inner = (a, b); outer = (a + 100, inner), subscribed so that the root
    // reaches the outer combiner before the inner one. The outer combiner
    // still emits once per change, with the inner's new value.
    BehaviorRelay<int> a(1);
    BehaviorRelay<int> b(2);
    auto inner = rx::combineLatest(true, a.asObservable(), b.asObservable()).map([](int x, int y) { return x + y; });
    auto outer = rx::combineLatest(true, a.map([](int x) { return x + 100; }), inner);
    Recorder<Pair> out(outer);
    a.accept(10);
    b.accept(20);
    EXPECT_EQ(out.values, (std::vector<Pair>{{101, 3}, {110, 12}, {110, 30}}));
}

TEST(CombineLatest, FiveLevelDiamondEmitsOncePerLevelAndRootChange)
{
    BehaviorRelay<int> root(0);
    Observable<int> level = root;
    std::vector<int> counts(5, 0);
    rx::DisposeBag bag;
    std::vector<Observable<int>> levels;
    for (int i = 0; i < 5; ++i) {
        auto left = level.map([](int v) { return v + 1; });
        auto right = level.map([](int v) { return v * 2; });
        level = rx::combineLatest(true, left, right).map([](int l, int r) { return l + r; }).share(1);
        levels.push_back(level);
    }
    for (int i = 0; i < 5; ++i) levels[i].subscribe([&counts, i](int) { ++counts[i]; }).disposed(bag);
    int last = 0;
    levels[4].subscribe([&last](int v) { last = v; }).disposed(bag);
    for (int v = 1; v <= 3; ++v) root.accept(v);
    EXPECT_EQ(counts, (std::vector<int>(5, 4)));  // the initial value and three changes

    // f(v) = 3v + 1 at every level.
    int expected = 3;
    for (int i = 0; i < 5; ++i) expected = 3 * expected + 1;
    EXPECT_EQ(last, expected);
}

TEST(CombineLatest, NonSubjectRootNeedsTheNoDependenciesMark)
{
    // A source that is not a subject opens no batch; marking it as having no
    // dependencies makes each of its values one batch.
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        ManualSource<int> source;
        auto root = marked ? source.observable().markAsHavingNoDependencies() : source.observable();
        auto shared = root.share(1);
        Recorder<Pair> out(rx::combineLatest(true, shared.map([](int v) { return v; }),
                                             shared.map([](int v) { return -v; })));
        source.send(1);
        source.send(2);
        if (marked) {
            EXPECT_EQ(out.values, (std::vector<Pair>{{1, -1}, {2, -2}}));
        } else {
            EXPECT_EQ(out.values, (std::vector<Pair>{{1, -1}, {2, -1}, {2, -2}}));
        }
    }
}

TEST(CombineLatest, RootsUpdatedTogetherInABatchScope)
{
    BehaviorRelay<int> projects(0), memberships(0);
    Recorder<Pair> out(rx::combineLatest(true, projects.asObservable(), memberships.asObservable()));
    {
        rx::BatchScope batch;
        projects.accept(1);
        memberships.accept(1);
    }
    EXPECT_EQ(out.values, (std::vector<Pair>{{0, 0}, {1, 1}}));
}

TEST(CombineLatest, ChangeCausedInsideTheRootsDeliveryJoinsItsBatch)
{
    // Whenever the memberships change, a subscriber reloads the projects
    // (a path the library cannot see). The combination of both still
    // recomputes once per memberships change.
    BehaviorRelay<int> memberships(0);
    BehaviorRelay<int> projects(0);
    auto reload = memberships.subscribe([&](int m) { projects.accept(m * 100); });
    auto projectsStream = projects.markAsHavingNoDependencies().markAsDependingIndirectlyOn(memberships);
    Recorder<Pair> out(rx::combineLatest(true, projectsStream, memberships.asObservable()));
    memberships.accept(1);
    EXPECT_EQ(out.values, (std::vector<Pair>{{0, 0}, {100, 1}}));
    reload.dispose();
}

TEST(CombineLatest, IndirectDependencyOrdersTheFlush)
{
    // x = (root, root) is a combiner; a subscriber of x writes `derived`
    // while the batch flushes. y = (derived, root) must flush after x, or it
    // emits once with the old derived value and once more. Declaring the
    // indirect dependency puts y after x.
    for (bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "not declared");
        BehaviorRelay<int> root(1);
        BehaviorRelay<int> derived(0);
        auto x = rx::combineLatest(true, root.asObservable(), root.map([](int v) { return v; }))
                     .map([](int a, int b) { return a + b; })
                     .share(1);
        Observable<int> derivedStream = declared ? derived.markAsDependingIndirectlyOn(x) : derived.asObservable();
        // y is subscribed first, so the root reaches it before x.
        Recorder<Pair> y(rx::combineLatest(true, derivedStream, root.asObservable()));
        auto writer = x.subscribe([&](int sum) { derived.accept(sum * 10); });
        y.values.clear();
        root.accept(2);
        if (declared) {
            EXPECT_EQ(y.values, (std::vector<Pair>{{40, 2}}));
        } else {
            EXPECT_EQ(y.values, (std::vector<Pair>{{20, 2}, {40, 2}}));
        }
        writer.dispose();
    }
}

TEST(CombineLatest, FlaggedCombinerDisposedWhileDirtyDoesNotEmit)
{
    BehaviorRelay<int> root(1);
    std::vector<Pair> values;
    auto combined = rx::combineLatest(true, root.asObservable(), root.map([](int v) { return v; }))
                        .subscribe([&](const Pair& p) { values.push_back(p); });
    // Subscribed after the combiner: runs once it is already dirty.
    auto killer = root.subscribe([&](int v) {
        if (v == 2) combined.dispose();
    });
    root.accept(2);
    EXPECT_EQ(values, (std::vector<Pair>{{1, 1}}));
    EXPECT_TRUE(combined.isDisposed());
    killer.dispose();
    EXPECT_FALSE(root.hasObservers());
}

TEST(CombineLatest, AnExceptionFromASubscriberLeavesBatchesUsable)
{
    BehaviorRelay<int> root(1);
    bool fail = false;
    std::vector<Pair> values;
    auto d = rx::combineLatest(true, root.asObservable(), root.map([](int v) { return v; }))
                 .subscribe([&](const Pair& p) {
                     if (fail) throw std::runtime_error("subscriber failed");
                     values.push_back(p);
                 });
    fail = true;
    EXPECT_THROW(root.accept(2), std::runtime_error);
    EXPECT_FALSE(rx::detail::inBatch());
    fail = false;
    root.accept(3);
    EXPECT_EQ(values, (std::vector<Pair>{{1, 1}, {3, 3}}));
    d.dispose();
}
