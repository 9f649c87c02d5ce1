// The column report's print on the heavy user's year (bench/common's
// generator, seed 42): the report's HTML made and laid out on A4 pages, as a
// print does before the print panel shows.
//   (a) the year by project and title (about 2 000 rows): HTML plus A4
//       layout <= 1.5 s (also printed to a PDF file, reported);
//   (b) the raw year (the time span shown: a row per activity or entry):
//       HTML plus A4 layout, reported without a target.
// Each figure is the best of its runs. Runs on Qt's offscreen platform
// unless QT_QPA_PLATFORM says otherwise, in a temporary profile.
//   build/<folder>/bench/reports/report_print_bench

#include "BenchData.h"

#include "HalvikUI/reports/ReportEngine.h"
#include "appkit/Printing.h"
#include "main-window/ReportsLayout+WebView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

namespace {

struct Report {
    std::vector<FlatGroupPointer> rows;
    std::shared_ptr<const ReportColumnGrouping> grouping;
};

Report computeReport(const ColumnReportInput& base, std::set<ReportColumnType> visible)
{
    ColumnReportInput input = base;
    ReportColumnGrouping::Settings settings;
    settings.visibleColumnTypes = std::move(visible);
    input.grouping = std::make_shared<ReportColumnGrouping>(settings);
    input.sortDescriptors = instantiate({{ReportColumnType::duration, ReportColumnSortDescriptorPrototype::Direction::descending}},
                                        ReportColumnGrouping::allColumnsByType());
    return Report{computeColumnReport(input).value_or(std::vector<FlatGroupPointer>{}), input.grouping};
}

// HTML of the report, then its print document laid out on A4 pages.
int htmlAndLayout(const Report& report, const DateRangeHolder& range, const QString& pdfPath)
{
    const ReportDocument document = makeColumnReportDocument(*report.grouping, report.rows, range, QStringLiteral("Year"),
                                                             ReportDurationFormat::hoursMinutesSeconds);
    const QByteArray html = ReportWriters::htmlData(document);
    auto operation = PrintOperation::make(makeReportPrintDocument(html, WebViewHolder::Kind::web));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    operation->configure(printer);
    operation->document()->documentLayout()->setPaintDevice(&printer);
    operation->document()->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    const int pages = operation->document()->pageCount();
    operation->document()->documentLayout()->setPaintDevice(nullptr);
    return pages;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir profile;
    if (qEnvironmentVariableIsEmpty("HALVIK_HOME")) qputenv("HALVIK_HOME", profile.path().toUtf8());
    QApplication app(argc, argv);
    PrintInfo::shared().setLeftMargin(30);
    PrintInfo::shared().setTopMargin(30);
    PrintInfo::shared().setRightMargin(30);
    PrintInfo::shared().setBottomMargin(30);

    QTemporaryDir folder;
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = QDir(folder.path()).filePath(QStringLiteral("report-print-bench.sqlite"));
    configuration.withUndoManager = false;
    auto db = PotentiallyMutableDatabase::open(configuration);
    benchdata::ActivityYear year;
    QRandomGenerator random(42);
    year.insertProjects(*db);
    year.insertDays(*db, year.workingDays, random);
    const DateRangeHolder range(DateRangeHolder::day(year.workingDay(0), year.zone).startSeconds(),
                                DateRangeHolder::day(year.workingDay(year.workingDays - 1), year.zone).endSeconds());
    ColumnReportInput input;
    input.appActivities = AppActivitiesHolder(db->appActivities(range), range);
    input.taskActivities = TaskActivitiesHolder(db->taskActivities(range), range);
    input.range = range;
    input.context = std::make_shared<ReportContext>(db->combinedProjectsHolder().value());
    input.now = range.endSeconds();

    const Report byProjectAndTitle =
        computeReport(input, {ReportColumnType::duration, ReportColumnType::project, ReportColumnType::title});
    const Report raw = computeReport(input, {ReportColumnType::duration, ReportColumnType::project,
                                             ReportColumnType::title, ReportColumnType::timespan});
    std::printf("report print: %zu activities, %zu entries; (a) %zu rows, (b) %zu rows\n",
                input.appActivities.items().size(), input.taskActivities.items().size(), byProjectAndTitle.rows.size(),
                raw.rows.size());

    int pages = 0;
    const double a = benchdata::best(3, [&] {
        pages = htmlAndLayout(byProjectAndTitle, range, folder.filePath(QStringLiteral("a.pdf")));
    });
    benchdata::printRow("(a) HTML + A4 layout", a, 1500, "the 1.5 s target");
    std::printf("    %d pages\n", pages);
    const double printed = benchdata::best(1, [&] {
        auto operation = PrintOperation::make(makeReportPrintDocument(
            ReportWriters::htmlData(makeColumnReportDocument(*byProjectAndTitle.grouping, byProjectAndTitle.rows, range,
                                                             QStringLiteral("Year"),
                                                             ReportDurationFormat::hoursMinutesSeconds)),
            WebViewHolder::Kind::web));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.filePath(QStringLiteral("a-printed.pdf")));
        operation->printTo(printer);
    });
    benchdata::printRow("(a) HTML, layout and PDF print", printed, 0, "");
    const double b = benchdata::best(1, [&] { pages = htmlAndLayout(raw, range, folder.filePath(QStringLiteral("b.pdf"))); });
    benchdata::printRow("(b) raw year HTML + A4 layout", b, 0, "");
    std::printf("    %d pages; resident %.0f MiB, peak %.0f MiB\n", pages, benchdata::residentMiB(),
                benchdata::peakResidentMiB());
    return a <= 1500 ? 0 : 1;
}
