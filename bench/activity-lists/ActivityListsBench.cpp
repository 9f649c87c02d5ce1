// The activity lists on the database benchmark's data (see CMakeLists.txt).
// Targets:
//   Unified and Chronological grouping <= 1.0 x the floor (day < 5 ms,
//   month < 40 ms); the four Split cards <= 1.5 x the floor;
//   the main-thread reload (reset, 50 selected rows restored, automatic
//   expansion) with the next paint at 1040 x 800: day < 8 ms, month < 16 ms;
//   a sort change end to end (the tree re-sorted on the queue, reload,
//   paint): month < 60 ms; a flat list of 10 000 rows, reload with paint:
//   < 10 ms. The re-sort alone (and freeing the tree it replaces) is
//   printed without a target.
// The floor is the plain fetch of the range's activities and time entries,
// measured first in the same run. Each figure prints its median and its
// ratio to the floor or target.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.

#include "BenchData.h"
#include "WidgetBenchMain.h"

#include "activity-lists/ActivityListController.h"

#include "foundation/OperationQueue.h"
#include "foundation/ParallelWork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One range of the data: its fetched holders and the grouping input.
struct Span {
    const char* name = "";
    DateRangeHolder range;
    GroupingInput input;
    double floorMs = 0;
};

struct Data {
    QTemporaryDir folder;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    Span day;
    Span month;

    Data()
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(folder.path()).filePath(QStringLiteral("activity-lists-bench.sqlite"));
        configuration.withUndoManager = false;
        db = PotentiallyMutableDatabase::open(configuration);
        // A month of the heavy user's working days (22 of 1 440 activities,
        // 8 time entries each), then a busy day of 3 000 activities and 40
        // entries (a Wednesday: the day before is an ordinary working day).
        benchdata::YearWithBusyToday data(QDate(2026, 3, 11));
        data.year.firstDay = data.year.workingDay(data.year.workingDays - 22);
        data.year.workingDays = 22;
        data.year.timeEntries = 22 * 8;
        data.todayEntries = 40;
        QRandomGenerator random(42);
        const double generation = data.fill(*db, random);
        day.name = "day";
        day.range = data.todayRange();
        month.name = "month";
        month.range = DateRangeHolder(DateRangeHolder::day(data.year.workingDay(0), data.year.zone).startSeconds(),
                                      DateRangeHolder::day(data.year.workingDay(21), data.year.zone).endSeconds());
        for (Span* span : {&day, &month}) {
            span->input.appActivities = AppActivitiesHolder(db->appActivities(span->range), span->range);
            span->input.taskActivities = TaskActivitiesHolder(db->taskActivities(span->range), span->range);
            span->input.unfilteredTaskActivities = span->input.taskActivities;
            span->input.projects = db->combinedProjectsHolder().value();
            span->input.dateRange = span->range;
            span->input.now = span->range.endSeconds();
        }
        std::printf("activity lists: day %zu activities, %zu entries; month %zu activities, %zu entries (%.1f s to make)\n",
                    day.input.appActivities.items().size(), day.input.taskActivities.items().size(),
                    month.input.appActivities.items().size(), month.input.taskActivities.items().size(),
                    generation / 1000);
    }

    Span& span(int index) { return index == 0 ? day : month; }
};

Data& data()
{
    static Data made;
    return made;
}

// The median of `work` over the benchmark's iterations, reported as the
// iteration time.
template <class Work>
double measure(benchmark::State& state, Work&& work)
{
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = work();
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
    }
    const double median = benchdata::median(samples);
    state.counters["median_ms"] = median;
    return median;
}

double timed(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return millisecondsBetween(start, Clock::now());
}

// `target` 0: the floor alone bounds the figure.
void report(const Span& span, const char* figure, double ms, double floorFactor, double target)
{
    const double bound = target > 0 ? std::min(span.floorMs * floorFactor, target) : span.floorMs * floorFactor;
    char targetText[48] = "";
    if (target > 0) std::snprintf(targetText, sizeof targetText, ", target < %.0f ms", target);
    std::printf("%-5s %-44s %8.2f ms  %5.2fx of the floor (%.2f ms; allowed %.1fx%s): %s\n", span.name, figure, ms,
                span.floorMs > 0 ? ms / span.floorMs : 0, span.floorMs, floorFactor, targetText,
                ms <= bound ? "met" : "MISSED");
}

void reportTarget(const char* name, const char* figure, double ms, double target)
{
    std::printf("%-5s %-44s %8.2f ms  %5.2fx of the target (< %.0f ms): %s\n", name, figure, ms, ms / target, target,
                ms < target ? "met" : "MISSED");
}

// The floor: the plain fetch of the range's activities and time entries.
double fetchFloor(Span& span)
{
    if (span.floorMs > 0) return span.floorMs;
    Data& d = data();
    std::vector<double> samples;
    for (int i = 0; i < 9; ++i)
        samples.push_back(timed([&] {
            benchmark::DoNotOptimize(d.db->appActivities(span.range));
            benchmark::DoNotOptimize(d.db->taskActivities(span.range));
        }));
    span.floorMs = benchdata::median(samples);
    return span.floorMs;
}

void BM_Floor_FetchActivitiesAndEntries(benchmark::State& state)
{
    Span& span = data().span(int(state.range(0)));
    span.floorMs = 0;
    const double median = measure(state, [&] {
        return timed([&] {
            benchmark::DoNotOptimize(data().db->appActivities(span.range));
            benchmark::DoNotOptimize(data().db->taskActivities(span.range));
        });
    });
    span.floorMs = median;
    std::printf("%-5s %-44s %8.2f ms\n", span.name, "floor: fetch activities and entries", median);
}
BENCHMARK(BM_Floor_FetchActivitiesAndEntries)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void groupingBenchmark(benchmark::State& state, const GroupingMode& mode, const char* figure, double dayTarget,
                       double monthTarget)
{
    Span& span = data().span(int(state.range(0)));
    fetchFloor(span);
    const ActivitySortDescriptor sort = ActivitySortDescriptor::durationPrototype();
    // The tree a holder replaces is freed on a background thread: each run
    // starts once the one before it is freed.
    const double median = measure(state, [&] {
        ParallelWork::waitForBackgroundReleases();
        return timed([&] {
            benchmark::DoNotOptimize(HierarchicalActivityHolder::makeTree(mode, span.input, 0, sort, nullptr));
        });
    });
    report(span, figure, median, 1.0, state.range(0) == 0 ? dayTarget : monthTarget);
}

void BM_UnifiedGrouping(benchmark::State& state)
{
    groupingBenchmark(state, UnifiedGrouping(), "Unified grouping", 5, 40);
}
BENCHMARK(BM_UnifiedGrouping)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_ChronologicalGrouping(benchmark::State& state)
{
    groupingBenchmark(state, ChronologicalGrouping(), "Chronological grouping", 5, 40);
}
BENCHMARK(BM_ChronologicalGrouping)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The Split layout's four cards: titles, applications, websites and
// folders, keywords.
void BM_FourSplitCards(benchmark::State& state)
{
    Span& span = data().span(int(state.range(0)));
    fetchFloor(span);
    const QStringList ignored;
    const double median = measure(state, [&] {
        return timed([&] {
            for (const FlatAppActivityGroupingMode mode :
                 {FlatAppActivityGroupingMode::title, FlatAppActivityGroupingMode::application,
                  FlatAppActivityGroupingMode::websiteOrFolder, FlatAppActivityGroupingMode::keyword})
                benchmark::DoNotOptimize(
                    FlatActivityHolder::makeGroups(mode, span.input.appActivities, 0, std::nullopt, ignored, nullptr));
        });
    });
    report(span, "four Split cards", median, 1.5, 0);
}
BENCHMARK(BM_FourSplitCards)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A Details list bound to a real holder over relays, in a 1040 x 800
// window; the holder groups on its queue and publishes on the main thread.
struct BoundList {
    OperationQueue queue{QStringLiteral("Bench data queue")};
    QWidget window;
    std::shared_ptr<HierarchicalActivityListController> list = std::make_shared<HierarchicalActivityListController>();
    rx::BehaviorRelay<FilteredTimelineHolder<AppActivityWithStrings>> apps;
    rx::DisposeBag bag;
    // Set by each publication of the holder (before the list handles it)
    // and after the list handled it and painted.
    std::optional<Clock::time_point> published;
    std::optional<Clock::time_point> painted;

    explicit BoundList(const Span& span) : apps(FilteredTimelineHolder<AppActivityWithStrings>{span.input.appActivities, {}})
    {
        window.resize(1040, 800);
        QWidget* view = list->view();
        view->setParent(&window);
        view->setGeometry(0, 0, 1040, 800);
        list->prepare(data().db, queue, QStringLiteral("Bench.Unified"), rx::Observable<DateRangeHolder>::just(span.range),
                      apps.asObservable(),
                      rx::Observable<FilteredTimelineHolder<TaskActivity>>::just({span.input.taskActivities, {}}),
                      rx::Observable<TaskActivitiesHolder>::just(span.input.unfilteredTaskActivities),
                      rx::Observable<std::vector<GroupingListElement>>::just({}),
                      rx::Observable<GroupingModePointer>::just(std::make_shared<UnifiedGrouping>()),
                      rx::Observable<double>::just(0), rx::Observable<bool>::just(true));
        auto holder = list->hierarchicalHolder();
        holder->data()
            .subscribe([this](const std::optional<HierarchicalActivityHolder::Data>&) { published = Clock::now(); })
            .disposed(bag);
        // After the list's own handling (it subscribed first).
        holder->changeSignal()
            .subscribe([this](const rx::Unit&) {
                list->outlineView()->viewport()->repaint();
                painted = Clock::now();
            })
            .disposed(bag);
        window.show();
        waitForPaint();
    }

    void waitForPaint()
    {
        while (!painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
    void reset() { published.reset(), painted.reset(); }
    OutlineView& outline() { return *list->outlineView(); }
};

// The main thread's share of a new contents: the reload (every node new,
// 50 selected rows restored by key), the automatic expansion and the paint.
void BM_ReloadWithPaint(benchmark::State& state)
{
    Span& span = data().span(int(state.range(0)));
    BoundList bound(span);
    OutlineView& outline = bound.outline();
    // Beyond what the automatic expansion opened, open top-level rows until
    // 50 rows can be selected (the list keeps them open by key).
    for (int row = 0; row < outline.numberOfRows() && outline.numberOfRows() < 60; ++row)
        if (outline.levelForRow(row) == 0) outline.expandItem(outline.itemAtRow(row), false);
    RowIndexes rows;
    for (int row = 0; row < outline.numberOfRows() && rows.size() < 50; row += 2) rows << row;
    outline.selectRowIndexes(rows, false);
    const double median = measure(state, [&] {
        bound.reset();
        bound.apps.accept(FilteredTimelineHolder<AppActivityWithStrings>{span.input.appActivities, {}});
        bound.waitForPaint();
        return bound.published ? millisecondsBetween(*bound.published, *bound.painted) : 0;
    });
    std::printf("      (%d rows, %lld selected after the reload)\n", outline.numberOfRows(),
                qlonglong(outline.numberOfSelectedRows()));
    reportTarget(span.name, "reload, 50 selected, expansion, paint", median, state.range(0) == 0 ? 8 : 16);
}
BENCHMARK(BM_ReloadWithPaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The queue's share of a sort change: the month's Unified tree in the
// other order (the previous tree re-sorted, no regrouping), and freeing the
// tree it replaces.
void BM_ResortMonth(benchmark::State& state)
{
    const Span& span = data().month;
    const ActivitySortDescriptor orders[2] = {ActivitySortDescriptor::durationPrototype(),
                                              ActivitySortDescriptor::dateRangeStartDatePrototype()};
    const UnifiedGrouping mode;
    HierarchyNodePointer tree = HierarchicalActivityHolder::makeTree(mode, span.input, 0, orders[0], nullptr);
    int next = 1;
    double freeing = 0;
    std::vector<double> frees;
    const double median = measure(state, [&] {
        HierarchyNodePointer resorted;
        const double ms = timed([&] { resorted = HierarchicalActivityHolder::resortedTree(*tree, orders[next], nullptr); });
        frees.push_back(timed([&] { tree = std::move(resorted); }));
        next = 1 - next;
        return ms;
    });
    freeing = benchdata::median(frees);
    std::printf("month re-sort of the Unified tree                  %8.2f ms  (freeing the replaced tree %.2f ms)\n", median,
                freeing);
}
BENCHMARK(BM_ResortMonth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A click on the other sortable column, end to end: the new order reaches
// the holder, the queue regroups, the list reloads and paints.
void BM_SortChangeEndToEnd(benchmark::State& state)
{
    Span& span = data().month;
    BoundList bound(span);
    OutlineView& outline = bound.outline();
    const ActivitySortDescriptor byDuration = ActivitySortDescriptor::durationPrototype();
    const ActivitySortDescriptor byStart = ActivitySortDescriptor::dateRangeStartDatePrototype();
    bool duration = false;
    const double median = measure(state, [&] {
        bound.reset();
        const ActivitySortDescriptor& next = duration ? byDuration : byStart;
        duration = !duration;
        const auto start = Clock::now();
        outline.setSortDescriptors({SortDescriptor{next.key, next.ascending}});
        bound.waitForPaint();
        return millisecondsBetween(start, *bound.painted);
    });
    reportTarget(span.name, "sort change end to end", median, 60);
}
BENCHMARK(BM_SortChangeEndToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// A flat list of 10 000 groups (one activity each): a new list, reloaded
// and painted at 1040 x 800.
void BM_FlatListOf10000Rows(benchmark::State& state)
{
    const Span& span = data().month;
    auto makeList = [&] {
        FlatActivityHolder::List list;
        for (size_t i = 0; i < 10000; ++i) {
            auto group = std::make_shared<FlatActivityGroup>();
            group->nodeType.mode = FlatAppActivityGroupingMode::title;
            group->nodeType.value = QStringLiteral("Window title %1").arg(i);
            const auto item = span.input.appActivities.sharedItem(i);
            group->items.push_back(item);
            group->totalDuration = 10000.0 - double(i);
            group->range = DateRangeHolder(item->startDate, item->endDate);
            list.items.push_back(std::move(group));
        }
        return std::optional<FlatActivityHolder::List>(std::move(list));
    };
    const std::optional<FlatActivityHolder::List> lists[2] = {makeList(), makeList()};
    rx::BehaviorRelay<std::optional<FlatActivityHolder::List>> relay(std::nullopt);
    auto holder = std::make_shared<FlatActivityHolder>();
    holder->prepare(data().db, relay.asObservable());
    QWidget window;
    window.resize(1040, 800);
    auto list = std::make_shared<FlatActivityListController>();
    list->view()->setParent(&window);
    list->view()->setGeometry(0, 0, 1040, 800);
    list->prepare(holder, data().db, nullptr, QStringLiteral("Bench.Flat"));
    window.show();
    QCoreApplication::processEvents();
    int next = 0;
    const double median = measure(state, [&] {
        return timed([&] {
            relay.accept(lists[next]);
            list->outlineView()->viewport()->repaint();
            next = 1 - next;
        });
    });
    std::printf("      (%d rows)\n", list->outlineView()->numberOfRows());
    reportTarget("", "flat list of 10 000 rows, reload with paint", median, 10);
}
BENCHMARK(BM_FlatListOf10000Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv)
{
    return benchdata::runWidgetBenchmarks(argc, argv);
}
