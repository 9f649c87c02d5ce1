// Five levels of diamonds (each level: two paths from the level above,
// joined by combineLatest), driven by 10 000 emissions of the root relay.
// With debouncing of dependent updates every level recomputes once per root
// emission; without it the leaf sees 2^5 tuples per emission.

#include "rx/Rx.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kLevels = 5;
constexpr int kRootEmissions = 10000;

rx::Observable<int> diamond(const rx::BehaviorRelay<int>& root, bool debounce)
{
    rx::Observable<int> level = root;
    for (int i = 0; i < kLevels; ++i) {
        auto left = level.map([](int v) { return v + 1; });
        auto right = level.map([](int v) { return v * 2; });
        level = rx::combineLatest(debounce, left, right).map([](int l, int r) { return l + r; }).share(1);
    }
    return level;
}

void runDiamond(benchmark::State& state, bool debounce)
{
    rx::BehaviorRelay<int> root(0);
    auto leaf = diamond(root, debounce);
    long leafValues = 0;
    int last = 0;
    auto subscription = leaf.subscribe([&](int v) {
        ++leafValues;
        last = v;
    });
    for (auto _ : state) {
        for (int i = 0; i < kRootEmissions; ++i) root.accept(i & 0xff);
        benchmark::DoNotOptimize(last);
    }
    subscription.dispose();
    state.SetItemsProcessed(state.iterations() * kRootEmissions);
    state.counters["leafValuesPerRootEmission"] =
        double(leafValues - 1) / double(state.iterations() * kRootEmissions);
}

void BM_FiveLevelDiamondDebounced(benchmark::State& state)
{
    runDiamond(state, true);
}

void BM_FiveLevelDiamondEveryUpdate(benchmark::State& state)
{
    runDiamond(state, false);
}

}  // namespace

BENCHMARK(BM_FiveLevelDiamondDebounced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveLevelDiamondEveryUpdate)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
