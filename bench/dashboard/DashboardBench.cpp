// The Overview's data on a heavy user's year (the database bench's year:
// 360 000 app activities, 60 projects, about 2 000 time entries), each
// figure a median printed against its target, beside two floors measured in
// the same run:
//   - the plain GROUP BY per project over the year's rows (SQLite, covering
//     index) and `durationsByProject` of the year (stored totals);
//   - the time lists' outputs of the year from its rows in memory: the table
//     per local hour, the averages and the productivity score, and the time
//     units of the year (months) (50 ms, and at most 0.25x the plain query);
//   - the same for a month's rows (5 ms);
//   - a new time mode (days) folded from the year's table (5 ms);
//   - the large chart's update from a new time mode, by day (5 ms) and by
//     hour (8 784 bars, 50 ms): the fold, the stacked chart and applying it
//     to the chart view, with the stages printed.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one. The year is generated
// once per run into a temporary folder.

#include "HalvikUI/graphs/ActivityHourTable.h"
#include "HalvikUI/graphs/ChartBuilders.h"

#include "HalvikDatabase/HalvikDatabase.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "WidgetBenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void report(const char* what, double value, double target, const char* extra = "")
{
    std::printf("%-58s median %8.3f ms (target <= %.1f ms): %s%s\n", what, value, target,
                value <= target ? "met" : "MISSED", extra);
}

// The year, its rows in memory and the two floors, made once.
struct Year {
    QTemporaryDir folder;
    benchdata::ActivityYear year;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    DateRangeHolder yearRange;
    DateRangeHolder monthRange;
    AppActivitiesHolder apps;
    TaskActivitiesHolder tasks;
    AppActivitiesHolder monthApps;
    TaskActivitiesHolder monthTasks;
    std::shared_ptr<const CombinedProjectsHolder> projects;
    std::shared_ptr<const ApplicationsHolder> applications;
    double plainQueryMs = 0;
    double durationsByProjectMs = 0;

    Year()
    {
        double generation = 0;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("dashboard-bench.sqlite"));
        db = year.openFilled(path, &generation);
        std::printf("Generated %d app activities over %d working days in %.1f s\n", year.totalActivities(),
                    year.workingDays, generation / 1000);
        const QDateTime middle(year.workingDay(120), QTime(12, 0), year.zone);
        yearRange = DateRangeHolder::forCalendarUnit(CalendarUnit::year, middle, 0, year.zone);
        monthRange = DateRangeHolder::forCalendarUnit(CalendarUnit::month, middle, 0, year.zone);
        apps = AppActivitiesHolder(db->appActivities(yearRange), yearRange);
        tasks = TaskActivitiesHolder(db->taskActivities(yearRange), yearRange);
        monthApps = AppActivitiesHolder(db->appActivities(monthRange), monthRange);
        monthTasks = TaskActivitiesHolder(db->taskActivities(monthRange), monthRange);
        projects = db->combinedProjectsHolder().value();
        applications = db->applicationsHolder().value();
        std::printf("Year in memory: %zu app activities, %zu time entries\n\n", apps.items().size(),
                    tasks.items().size());

        auto raw = sql::Connection::open(path, sql::Connection::Mode::ReadOnly);
        plainQueryMs = benchdata::best(5, [&] {
            auto st = raw->prepare("SELECT project_id, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) FROM app_activity "
                                   "WHERE start_date >= ?1 AND start_date < ?2 AND is_deleted = 0 GROUP BY project_id");
            st.bind(1, yearRange.startSeconds()).bind(2, yearRange.endSeconds());
            double sum = 0;
            while (st.step()) sum += st.real(1);
            benchmark::DoNotOptimize(sum);
        });
        durationsByProjectMs = benchdata::best(5, [&] {
            db->clearDurationCache();
            benchmark::DoNotOptimize(db->durationsByProject(yearRange));
        });
        benchdata::printRow("floor: plain GROUP BY per project, year", plainQueryMs, 0, "");
        benchdata::printRow("floor: durationsByProject, year", durationsByProjectMs, 0, "");
        std::printf("\n");
    }

    ActivityHourTable::Input input(bool wholeYear) const
    {
        ActivityHourTable::Input in;
        in.range = wholeYear ? yearRange : monthRange;
        in.appActivities = wholeYear ? apps : monthApps;
        in.taskActivities = wholeYear ? tasks : monthTasks;
        in.now = yearRange.endSeconds();
        in.timeZone = year.zone;
        return in;
    }
};

Year& theYear()
{
    static Year year;
    return year;
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Rows -> table -> every output of the time lists for one time mode.
void outputsFromRows(benchmark::State& state, bool wholeYear)
{
    Year& y = theYear();
    const ActivityHourTable::Input input = y.input(wholeYear);
    const TimeGroupingMode mode = wholeYear ? TimeGroupingMode::month : TimeGroupingMode::week;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto table = ActivityHourTable::build(input);
        benchmark::DoNotOptimize(table->foldDateComponents(y.projects, 0));
        benchmark::DoNotOptimize(table->foldTimeUnits(mode, 0, {}, y.projects));
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
    }
    const double value = median(samples);
    if (wholeYear) {
        char extra[96];
        std::snprintf(extra, sizeof extra, "; %.2fx the plain query (target <= 0.25x): %s", value / y.plainQueryMs,
                      value <= 0.25 * y.plainQueryMs ? "met" : "MISSED");
        report("time lists: year outputs from rows in memory", value, 50, extra);
    } else {
        report("time lists: a month's outputs from rows in memory", value, 5);
    }
}

void BM_YearOutputsFromRows(benchmark::State& state) { outputsFromRows(state, true); }
BENCHMARK(BM_YearOutputsFromRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MonthOutputsFromRows(benchmark::State& state) { outputsFromRows(state, false); }
BENCHMARK(BM_MonthOutputsFromRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_NewTimeMode(benchmark::State& state)
{
    Year& y = theYear();
    const auto table = ActivityHourTable::build(y.input(true));
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(table->foldTimeUnits(TimeGroupingMode::day, 0, {}, y.projects));
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
    }
    report("time lists: a new time mode (days) from the year's table", median(samples), 5);
}
BENCHMARK(BM_NewTimeMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The large chart after a new time mode: fold, stacked chart, applied.
void BM_LargeChartUpdate(benchmark::State& state)
{
    Year& y = theYear();
    const auto mode = TimeGroupingMode(state.range(0));
    const auto table = ActivityHourTable::build(y.input(true));
    charts::BarChartView view;
    view.resize(1200, 400);
    configureDashboardChartView(view);
    std::vector<double> samples;
    std::vector<double> folds;
    std::vector<double> builds;
    std::vector<double> applies;
    size_t bars = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const TimeUnitOutputs outputs = table->foldTimeUnits(mode, 0, {}, y.projects);
        const auto folded = Clock::now();
        const ChartUpdate update =
            makeStackedTimeChart(outputs.timePerProject, LargeChartType::timePerProject, true, y.projects, y.applications);
        const auto built = Clock::now();
        update(view);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
        folds.push_back(milliseconds(start, folded));
        builds.push_back(milliseconds(folded, built));
        applies.push_back(milliseconds(built, end));
        if (const auto* groups = outputs.timePerProject.groups()) bars = groups->size();
    }
    char extra[128];
    std::snprintf(extra, sizeof extra, " (%zu bars; fold %.2f, chart %.2f, apply %.2f ms)", bars, median(folds),
                  median(builds), median(applies));
    report(mode == TimeGroupingMode::day ? "large chart: update by day" : "large chart: update by hour", median(samples),
           mode == TimeGroupingMode::day ? 5 : 50, extra);
}
BENCHMARK(BM_LargeChartUpdate)
    ->Arg(int(TimeGroupingMode::day))
    ->Arg(int(TimeGroupingMode::hour))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    return benchdata::runWidgetBenchmarks(argc, argv);
}
