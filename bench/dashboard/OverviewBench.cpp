// The Overview layout on a heavy user's year (the database bench's year,
// shared generator), each figure a median printed against its target:
//   - laying out and painting the Overview at 1360 x 765 with the year
//     selected: the first frame (40 ms) and the frame after a width change
//     (16 ms);
//   - a new year range to the first frame with every card filled, the
//     holders included (150 ms, and at most 30x durationsByProject), with
//     the time of each stage: rows read, filtered, the application and
//     project holders, the time lists, the large chart's data and the frame.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.
//   build/<folder>-bench/bench/dashboard/overview_bench

#include "main-window/OverviewLayout.h"

#include "dashboard-grid/DashboardViewController.h"

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikDatabase/HalvikDatabase.h"

#include "appkit/Window.h"
#include "foundation/OperationQueue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "WidgetBenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void report(const char* what, double value, double target)
{
    std::printf("%-58s median %8.3f ms (target <= %.1f ms): %s\n", what, value, target, value <= target ? "met" : "MISSED");
}

// The year in a database, the window's view models and the Overview in a
// window of 1360 x 765 showing its dashboard.
struct Overview {
    QTemporaryDir folder;
    benchdata::ActivityYear year;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    DateRangeHolder yearRange;
    DateRangeHolder otherYearRange;
    double durationsByProjectMs = 0;
    OperationQueue queue{QStringLiteral("Data processing queue")};
    OperationQueue prefetch{QStringLiteral("Prefetch")};
    std::unique_ptr<rx::BehaviorRelay<DateRangeHolder>> range;
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::unique_ptr<ActivityListViewModel> activityList;
    std::unique_ptr<Window> window;
    std::unique_ptr<OverviewLayout> layout;
    std::shared_ptr<DashboardViewController> dashboard;
    rx::DisposeBag bag;
    // When each stage last delivered (since `started`).
    Clock::time_point started;
    std::map<QString, double> stages;
    const QString rowsRead = QStringLiteral("1 rows read");
    const QString filtered = QStringLiteral("2 filtered");

    Overview()
    {
        db = year.openFilled(QDir(folder.path()).filePath(QStringLiteral("overview-bench.sqlite")));
        const QDateTime middle(year.workingDay(120), QTime(12, 0), year.zone);
        yearRange = DateRangeHolder::forCalendarUnit(CalendarUnit::year, middle, 0, year.zone);
        otherYearRange = DateRangeHolder::forCalendarUnit(CalendarUnit::year, middle.addYears(-1), 0, year.zone);
        durationsByProjectMs = benchdata::best(5, [&] {
            db->clearDurationCache();
            benchmark::DoNotOptimize(db->durationsByProject(yearRange));
        });
        benchdata::printRow("floor: durationsByProject, year", durationsByProjectMs, 0, "");

        range = std::make_unique<rx::BehaviorRelay<DateRangeHolder>>(otherYearRange);
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, range->asObservable(), queue, prefetch);
        activityList = std::make_unique<ActivityListViewModel>();
        activityList->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                              db->applicationsHolder().asObservable(),
                              rx::Observable<std::optional<QString>>::just(std::nullopt),
                              rx::Observable<std::optional<ActivityPredicate>>::just(std::nullopt),
                              rx::Observable<std::optional<ActivityPredicate>>::just(std::nullopt), queue);
        activityList->prepareTimeFilter(rx::Observable<std::optional<DateRangeHolder>>::just(std::nullopt), queue);
        window = std::make_unique<Window>();
        layout = std::make_unique<OverviewLayout>();
        layout->prepare(db, nullptr, range->asObservable(), activityList.get(), unfiltered.get(),
                        rx::Observable<std::vector<GroupingListElement>>::just({}),
                        rx::Observable<OptionalDashboardSections>::just(std::nullopt), window.get(), queue);
        layout->activate();
        dashboard = std::make_shared<DashboardViewController>();
        window->setContentViewController(dashboard);
        layout->sections().subscribe([this](const DashboardSections& sections) { dashboard->setSections(sections); }).disposed(bag);
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->resize(1360, 765);
        window->show();

        // A card's values made from the previous rows (the new range with
        // them, or the new time entries with the previous activities, as a
        // holder publishes them at once) do not fill it: the filtered rows
        // come after the rows read, and the holders' values count from the
        // filtered rows on (the holders asked for those before this sees
        // them, and a superseded value is never published).
        const auto mark = [this](const char* stage) {
            return [this, stage](const auto&) {
                const QString name = QString::fromLatin1(stage);
                const QString after = name == rowsRead ? QString() : name == filtered ? rowsRead : filtered;
                if (!after.isEmpty() && !stages.count(after)) return;
                stages[name] = msSince(started);
            };
        };
        unfiltered->normalAppActivities().subscribe(mark("1 rows read")).disposed(bag);
        activityList->filteredAppActivitiesByTime().subscribe(mark("2 filtered")).disposed(bag);
        layout->perAppController()->appListController()->flatHolder()->data().subscribe(mark("3 application holder")).disposed(bag);
        layout->perProjectController()->projectListController()->hierarchicalHolder()->data()
            .subscribe(mark("4 project holder"))
            .disposed(bag);
        layout->timeGroupedActivityList().productivityScoreData().subscribe(mark("5 time-grouped list")).disposed(bag);
        layout->timeUnitGroupedActivityList().timePerTimeUnit().subscribe(mark("6 time-unit list")).disposed(bag);
        layout->timeUnitGroupedActivityList().timePerProject().subscribe(mark("7 large chart data")).disposed(bag);
        showRange(yearRange);
    }

    // Selects a range and waits until every stage delivered for it, then
    // paints a frame; answers the time to that frame.
    double showRange(const DateRangeHolder& next)
    {
        stages.clear();
        started = Clock::now();
        range->accept(next);
        QElapsedTimer timeout;
        timeout.start();
        while (stages.size() < 7 && timeout.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        window->repaint();
        benchmark::DoNotOptimize(window->grab());
        const double total = msSince(started);
        stages[QStringLiteral("8 frame")] = total;
        return total;
    }

    double frame(QSize size)
    {
        const auto start = Clock::now();
        window->resize(size);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->grab());
        return msSince(start);
    }
};

Overview& theOverview()
{
    // Kept until the process ends: its widgets must not outlive the
    // application's destruction.
    static Overview* overview = new Overview;
    return *overview;
}

void BM_FirstFrame(benchmark::State& state)
{
    Overview& o = theOverview();
    std::vector<double> samples;
    for (auto _ : state) {
        // A hidden and shown window lays everything out and paints it anew.
        o.window->hide();
        o.window->resize(1360, 765);
        const auto start = Clock::now();
        o.window->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(o.window->grab());
        samples.push_back(msSince(start));
        state.SetIterationTime(samples.back() / 1000);
    }
    report("Overview, year: first frame at 1360 x 765", median(samples), 40);
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WidthChange(benchmark::State& state)
{
    Overview& o = theOverview();
    std::vector<double> samples;
    int step = 0;
    for (auto _ : state) {
        samples.push_back(o.frame(QSize(++step % 2 ? 1340 : 1360, 765)));
        state.SetIterationTime(samples.back() / 1000);
    }
    report("Overview, year: frame after a width change", median(samples), 16);
}
BENCHMARK(BM_WidthChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_NewYearRange(benchmark::State& state)
{
    Overview& o = theOverview();
    std::vector<double> samples;
    std::map<QString, std::vector<double>> stages;
    bool other = true;
    for (auto _ : state) {
        // Alternate between two years so that every run reads and groups.
        samples.push_back(o.showRange(other ? o.otherYearRange : o.yearRange));
        if (!other)
            for (const auto& [stage, ms] : o.stages) stages[stage].push_back(ms);
        other = !other;
        state.SetIterationTime(samples.back() / 1000);
    }
    std::vector<double> yearSamples;
    for (size_t i = 1; i < samples.size(); i += 2) yearSamples.push_back(samples[i]);
    const double target = std::min(150.0, 30 * o.durationsByProjectMs);
    report("Overview: new year range to a filled frame", median(yearSamples), target);
    for (const auto& [stage, values] : stages) std::printf("    stage %-30s median %8.3f ms after the range\n",
                                                          qPrintable(stage), median(values));
}
BENCHMARK(BM_NewYearRange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    const int status = benchdata::runWidgetBenchmarks(argc, argv);
    // The Overview, its queues and the application's threads are left to the
    // end of the process rather than torn down in an order they do not know.
    std::fflush(nullptr);
    std::_Exit(status);
}
