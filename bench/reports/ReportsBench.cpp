// The reports on the database bench's year (see CMakeLists.txt). Targets:
//   (a) compute <= 1.5 x the plain GROUP BY; CSV <= 15 ms, JSON and HTML
//       <= 25 ms, XLSX <= 120 ms; export end to end (compute and XLSX) <= 0.5 s;
//   (b) CSV <= 0.8 s and <= 2 x plain tab-separated text of the same cells;
//       XLSX <= 4 s with resident growth <= 64 MB, the main loop's longest
//       stall meanwhile <= 50 ms;
//   (c) the HTML of (a) laid out on A4 <= 1.5 s.
// Each figure prints its best run and its ratio to its floor or target.

#include "BenchData.h"
#include "WidgetBenchMain.h"

#include "HalvikUI/reports/Reports.h"

#include "HalvikDatabase/Sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using T = ReportColumnType;

struct Year {
    QTemporaryDir folder;
    benchdata::ActivityYear year;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    DateRangeHolder range;
    AppActivitiesHolder apps;
    TaskActivitiesHolder tasks;
    std::shared_ptr<const CombinedProjectsHolder> projects;
    double groupByFloorMs = 0;

    Year()
    {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("reports-bench.sqlite"));
        double generation = 0;
        db = year.openFilled(path, &generation);
        const QDateTime middle(year.workingDay(120), QTime(12, 0), year.zone);
        range = DateRangeHolder::forCalendarUnit(CalendarUnit::year, middle, 0, year.zone);
        apps = AppActivitiesHolder(db->appActivities(range), range);
        tasks = TaskActivitiesHolder(db->taskActivities(range), range);
        projects = db->combinedProjectsHolder().value();
        std::printf("reports: %zu app activities, %zu time entries (%.1f s to make)\n", apps.items().size(),
                    tasks.items().size(), generation / 1000);

        // The floor of (a): the same grouping as plain SQL, by project and
        // title, over both tables.
        auto raw = sql::Connection::open(path, sql::Connection::Mode::ReadOnly);
        groupByFloorMs = benchdata::best(5, [&] {
            double sum = 0;
            auto st = raw->prepare("SELECT project_id, window_title, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) "
                                   "FROM app_activity WHERE start_date >= ?1 AND start_date < ?2 AND is_deleted = 0 "
                                   "GROUP BY project_id, window_title");
            st.bind(1, range.startSeconds()).bind(2, range.endSeconds());
            while (st.step()) sum += st.real(2);
            auto entries = raw->prepare("SELECT project_id, title, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) "
                                        "FROM task_activity WHERE start_date >= ?1 AND start_date < ?2 AND deleted_at "
                                        "IS NULL GROUP BY project_id, title");
            entries.bind(1, range.startSeconds()).bind(2, range.endSeconds());
            while (entries.step()) sum += entries.real(2);
            benchmark::DoNotOptimize(sum);
        });
        benchdata::printRow("floor (a): plain GROUP BY project, title", groupByFloorMs, 0, "");
    }

    ColumnReportInput input(std::set<ReportColumnType> visible) const
    {
        ColumnReportInput in;
        in.appActivities = apps;
        in.taskActivities = tasks;
        in.range = range;
        in.grouping = std::make_shared<const ReportColumnGrouping>(
            ReportColumnGrouping::Settings{visible, ReportColumnGrouping::Settings::IncludedEntities::both});
        in.context = std::make_shared<const ReportContext>(projects);
        in.sortDescriptors =
            instantiate(ReportColumnSettingsController::builtInSortDescriptors(), ReportColumnGrouping::allColumnsByType());
        in.now = range.endSeconds();
        return in;
    }
    QString file(const char* name) const { return QDir(folder.path()).filePath(QString::fromUtf8(name)); }
};

Year& theYear()
{
    static Year year;
    return year;
}

void verdict(const char* name, double ms, double bound, const char* what)
{
    std::printf("  %-46s %9.2f ms   %6.2fx of %s: %s\n", name, ms, bound > 0 ? ms / bound : 0, what,
                ms <= bound ? "met" : "MISSED");
}

std::vector<FlatGroupPointer> rowsOf(const ColumnReportInput& input)
{
    return computeColumnReport(input).value_or(std::vector<FlatGroupPointer>{});
}

// MARK: - (a) by project and title

void BM_ReportByProjectAndTitle(benchmark::State& state)
{
    Year& year = theYear();
    const ColumnReportInput input = year.input({T::duration, T::project, T::title});
    std::vector<FlatGroupPointer> rows;
    double computeMs = 0;
    for (auto _ : state) {
        computeMs = benchdata::best(5, [&] { rows = rowsOf(input); });
        state.SetIterationTime(computeMs / 1000);
    }
    std::printf("(a) %zu rows\n", rows.size());
    verdict("(a) compute", computeMs, 1.5 * year.groupByFloorMs, "1.5x the GROUP BY");
    const ReportDocument document = makeColumnReportDocument(*input.grouping, rows, year.range,
                                                             QStringLiteral("Year"), ReportDurationFormat::hoursMinutesSeconds);
    const struct {
        ReportExportType type;
        const char* name;
        const char* file;
        double target;
    } writes[] = {{ReportExportType::csv, "(a) CSV", "a.csv", 15},
                  {ReportExportType::json, "(a) JSON", "a.json", 25},
                  {ReportExportType::html, "(a) HTML", "a.html", 25},
                  {ReportExportType::xlsx, "(a) XLSX", "a.xlsx", 120}};
    for (const auto& w : writes) {
        const double ms = benchdata::best(5, [&] { ReportWriters::write(w.type, document, year.file(w.file)); });
        verdict(w.name, ms, w.target, "the target");
    }
    const double endToEnd = benchdata::best(3, [&] {
        const auto fresh = rowsOf(input);
        const ReportColumnGroupingWithContext context(input.grouping, input.context);
        context.writeExport(ReportExportType::xlsx, ReportDurationFormat::hoursMinutesSeconds, year.file("e.xlsx"), fresh,
                            year.range, QStringLiteral("Year"));
    });
    verdict("(a) export end to end (compute, XLSX)", endToEnd, 500, "the target");

    // (c) the page a print lays out.
    const QByteArray html = ReportWriters::htmlData(document);
    const double layout = benchdata::best(3, [&] {
        QTextDocument page;
        page.setHtml(QString::fromUtf8(html));
        page.setPageSize(QPageSize(QPageSize::A4).size(QPageSize::Point));
        benchmark::DoNotOptimize(page.pageCount());
    });
    verdict("(c) HTML and A4 layout of (a)", benchdata::milliseconds([&] { ReportWriters::htmlData(document); }) + layout,
            1500, "the target");
}
BENCHMARK(BM_ReportByProjectAndTitle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// MARK: - (b) the raw year

void BM_RawYear(benchmark::State& state)
{
    Year& year = theYear();
    const ColumnReportInput input = year.input({T::duration, T::project, T::title, T::timespan});
    std::vector<FlatGroupPointer> rows;
    double computeMs = 0;
    for (auto _ : state) {
        computeMs = benchdata::milliseconds([&] { rows = rowsOf(input); });
        state.SetIterationTime(computeMs / 1000);
    }
    std::printf("(b) %zu rows, computed in %.0f ms\n", rows.size(), computeMs);
    const ReportDocument document = makeColumnReportDocument(*input.grouping, rows, year.range, QStringLiteral("Year"),
                                                             ReportDurationFormat::hoursMinutesSeconds);
    // The floor: the same cells as plain tab-separated text.
    const double floorMs = benchdata::best(2, [&] {
        QFile file(year.file("b.tsv"));
        file.open(QIODevice::WriteOnly);
        QByteArray chunk;
        ReportRowValues values;
        for (size_t i = 0; i < document.rows->rowCount(); ++i) {
            document.rows->row(i, values);
            chunk += formatReportDuration(values.cells[0].seconds, document.durationFormat).toUtf8();
            for (size_t c = 1; c < values.cells.size(); ++c) {
                chunk += '\t';
                chunk += values.cells[c].text.toUtf8();
            }
            chunk += '\n';
            if (chunk.size() > (1 << 16)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    });
    benchdata::printRow("floor (b): tab-separated text", floorMs, 0, "");
    const double csvMs = benchdata::best(2, [&] { ReportWriters::write(ReportExportType::csv, document, year.file("b.csv")); });
    verdict("(b) CSV", csvMs, std::min(800.0, 2 * floorMs), "min(0.8 s, 2x the floor)");

    // XLSX on a worker while the main loop turns; resident memory sampled.
    std::atomic<bool> done{false};
    std::atomic<double> peak{0};
    const double before = benchdata::residentMiB();
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), benchdata::residentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    double xlsxMs = 0;
    double longestStall = 0;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    std::thread writer([&] {
        xlsxMs = benchdata::milliseconds([&] { ReportWriters::write(ReportExportType::xlsx, document, year.file("b.xlsx")); });
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    sinceTick.start();
    tick.start();
    loop.exec();
    writer.join();
    done = true;
    sampler.join();
    verdict("(b) XLSX", xlsxMs, 4000, "the target");
    std::printf("  %-46s %9.1f MB   %s (<= 64 MB)\n", "(b) XLSX resident growth", peak - before,
                peak - before <= 64 ? "met" : "MISSED");
    verdict("(b) main loop's longest stall during XLSX", longestStall, 50, "the target");
    std::printf("  %-46s %9.0f KB\n", "(b) XLSX size", double(QFileInfo(year.file("b.xlsx")).size()) / 1024);
}
BENCHMARK(BM_RawYear)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchdata::runWidgetBenchmarks(argc, argv);
}
