#include "main-window/ReportsLayout.h"

#include "HalvikUI/tests/ViewModelTestSupport.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/ActivityListViewModel.h"
#include "appkit/Alert.h"
#include "appkit/Panels.h"
#include "appkit/Printing.h"
#include "appkit/Window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

namespace {

template <class T>
std::optional<T> latest(const rx::Observable<T>& stream)
{
    std::optional<T> value;
    rx::DisposeBag bag;
    stream.subscribe([&value](const T& v) { value = v; }).disposed(bag);
    return value;
}

QStringList loggedEventNames()
{
    QFile file(AnalyticsWrapper::logFilePath());
    QStringList names;
    if (!file.open(QIODevice::ReadOnly)) return names;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) names << QJsonDocument::fromJson(line).object().value(QStringLiteral("name")).toString();
    return names;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ReportsTest : public ViewModelTest {
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        for (const QString& key : {ReportsLayout::lastReportModeKey, ReportsLayout::fallBackToLegacyWebViewKey,
                                   ReportCoordinator::lastSortDescriptorsKey})
            MainAppPreferences::sharedInstance().removeObject(key);
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        PrintInfo::resetSharedForTesting();
        ASSERT_TRUE(folder.isValid());
        t = 800000000;
        record(*db, t, t + 600, QStringLiteral("com.example.editor"), QStringLiteral("Plan"));
        record(*db, t + 700, t + 760, QStringLiteral("com.example.browser"), QStringLiteral("News"));
        entry(*db, t + 100, t + 400, QStringLiteral("Call"));
    }
    void TearDown() override
    {
        if (reports) reports->exportRunner().queue().waitUntilAllOperationsAreFinished();
        settle();
        window.reset();
        reports.reset();
        activityList.reset();
        unfiltered.reset();
        PrintInfo::resetSharedForTesting();
        ViewModelTest::TearDown();
    }

    void prepare(bool activate = true)
    {
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, range, *queue, *prefetchQueue);
        activityList = std::make_unique<ActivityListViewModel>();
        activityList->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                              db->applicationsHolder().asObservable(), rx::just(std::optional<QString>()),
                              rx::just(std::optional<ActivityPredicate>()), rx::just(std::optional<ActivityPredicate>()),
                              *queue);
        activityList->prepareTimeFilter(rx::just(std::optional<DateRangeHolder>()), *queue);
        reports = std::make_shared<ReportsLayout>();
        reports->prepare(db, range, picker, activityList.get(), unfiltered.get(), threshold, projects, nullptr, noData,
                         *queue);
        // The settings live in the window's right sidebar.
        window = std::make_unique<Window>();
        window->setContentViewController(reports->settingsStackController);
        window->resize(320, 700);
        if (activate) reports->activate();
        settle();
    }
    void selectMode(ReportMode mode)
    {
        reports->reportModeSelector->setSelectedSegment(int(mode));
        settle();
    }
    ExportSettings::Builder& exportSettings() { return *reports->exportSettingsController->exportSettingsBuilder(); }
    void requestExport()
    {
        reports->exportSettingsControllerDidRequestExport(*reports->exportSettingsController);
        settle();
    }
    // Lets the export's operation and the main queue's follow-ups run.
    void finishExport()
    {
        reports->exportRunner().queue().waitUntilAllOperationsAreFinished();
        settle();
    }
    std::optional<double> total() { return latest(reports->totalVisibleDurationObservable())->duration; }
    bool exportEnabled() { return reports->exportSettingsController->exportButton()->isEnabled(); }

    double t = 0;
    rx::BehaviorRelay<DateRangeHolder> range{DateRangeHolder(800000000 - 3600, 800000000 + 7200)};
    rx::BehaviorRelay<DateRangePickerValue> picker{DateRangePickerValue::custom(800000000 - 3600, 800000000 + 7200)};
    rx::BehaviorRelay<double> threshold{0};
    rx::BehaviorRelay<std::vector<GroupingListElement>> projects{{}};
    rx::BehaviorRelay<OptionalDashboardSections> noData{std::nullopt};
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::unique_ptr<ActivityListViewModel> activityList;
    std::shared_ptr<ReportsLayout> reports;
    std::unique_ptr<Window> window;
    QTemporaryDir folder;
    std::shared_ptr<ScriptedPanelResponder> panels = std::make_shared<ScriptedPanelResponder>();
    ScopedPanelPresenter scopedPanels{panels};
    std::shared_ptr<ScriptedAlertResponder> alerts = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scopedAlerts{alerts};
    std::shared_ptr<ScriptedPrintResponder> printer = std::make_shared<ScriptedPrintResponder>();
    ScopedPrintPanelPresenter scopedPrinter{printer};
};

// MARK: - Modes

TEST_F(ReportsTest, StoredModesReadBackAsOfferedModesAndAreStoredValidated)
{
    struct Case {
        std::optional<qint64> stored;
        ReportMode shown;
        qint64 storedAfter;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ReportMode::new_, 0}, {2, ReportMode::new_, 0}, {3, ReportMode::new_, 0},
        {-1, ReportMode::new_, 0},          {0, ReportMode::new_, 0}, {1, ReportMode::legacy, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? int(*c.stored) : -100);
        if (c.stored) MainAppPreferences::sharedInstance().setInt(*c.stored, ReportsLayout::lastReportModeKey);
        else MainAppPreferences::sharedInstance().removeObject(ReportsLayout::lastReportModeKey);
        EXPECT_EQ(ReportsLayout::storedReportMode(), c.shown);
        ReportsLayout layout;
        layout.prepare(db, range, picker, nullptr, nullptr, threshold, projects, nullptr, noData, *queue);
        EXPECT_EQ(layout.reportModeSelector->selectedSegment(), int(c.shown));
        EXPECT_EQ(layout.reportModeSelector->labelForSegment(int(c.shown)),
                  c.shown == ReportMode::new_ ? QStringLiteral("Easy") : QStringLiteral("Advanced"));
        EXPECT_EQ(layout.reportMode.value(), c.shown);
        EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(ReportsLayout::lastReportModeKey), c.storedAfter);
        EXPECT_EQ(layout.screenIdentifier(),
                  c.shown == ReportMode::new_ ? QStringLiteral("ReportsLayout.new") : QStringLiteral("ReportsLayout.legacy"));
    }
    EXPECT_EQ(loggedEventNames().count(QStringLiteral("MainAppPreferences.lastReportMode.set")), 0);
}

TEST_F(ReportsTest, OnlyRealSwitchesAreLoggedAndTheModeSwitchesWhatShows)
{
    prepare();
    QWidget* columnSettings = reports->reportCoordinator->reportColumnSettingsController->view();
    QWidget* reportSettings = reports->reportSettingsController->view();
    const auto shownList = [&] {
        const DashboardSections sections = *latest(reports->sections());
        return sections.size() == 1 ? sections.front().items.front().kind.controller() : nullptr;
    };
    EXPECT_EQ(shownList(), reports->reportCoordinator->activityListController);
    EXPECT_FALSE(columnSettings->isHidden());
    EXPECT_TRUE(reportSettings->isHidden());
    EXPECT_TRUE(reports->exportSettingsController->shouldGroupSwitch()->isHidden());
    EXPECT_TRUE(reports->exportSettingsController->includeShortEntriesSwitch()->isHidden());
    EXPECT_EQ(reports->rightSidebarViewController(), reports->settingsStackController);

    selectMode(ReportMode::new_);  // the segment already selected
    selectMode(ReportMode::legacy);
    EXPECT_EQ(reports->screenIdentifier(), QStringLiteral("ReportsLayout.legacy"));
    EXPECT_EQ(shownList(), reports->reportContentsController);
    EXPECT_TRUE(columnSettings->isHidden());
    EXPECT_FALSE(reportSettings->isHidden());
    EXPECT_FALSE(reports->exportSettingsController->shouldGroupSwitch()->isHidden());
    selectMode(ReportMode::legacy);
    selectMode(ReportMode::new_);
    EXPECT_EQ(loggedEventNames().count(QStringLiteral("MainAppPreferences.lastReportMode.set")), 2);
    EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(ReportsLayout::lastReportModeKey), 0);

    // No-data sections replace the report while they are there.
    DashboardSection placeholder;
    noData.accept(DashboardSections{placeholder});
    EXPECT_EQ(*latest(reports->sections()), DashboardSections{placeholder});
    noData.accept(std::nullopt);
    EXPECT_EQ(shownList(), reports->reportCoordinator->activityListController);
}

TEST_F(ReportsTest, WithoutDataTheExportButtonIsOffAndTheTotalsFollowTheMode)
{
    range.accept(DateRangeHolder(t + 86400, t + 90000));  // nothing recorded then
    unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, range, *queue, *prefetchQueue);
    activityList = std::make_unique<ActivityListViewModel>();
    activityList->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                          db->applicationsHolder().asObservable(), rx::just(std::optional<QString>()),
                          rx::just(std::optional<ActivityPredicate>()), rx::just(std::optional<ActivityPredicate>()),
                          *queue);
    reports = std::make_shared<ReportsLayout>();
    reports->prepare(db, range, picker, activityList.get(), unfiltered.get(), threshold, projects, nullptr, noData, *queue);
    // Easy before any list: off, and the total is 0.
    EXPECT_FALSE(exportEnabled());
    EXPECT_EQ(total(), 0.0);
    reports->activate();
    settle();
    EXPECT_FALSE(exportEnabled());
    EXPECT_EQ(total(), 0.0);
    // Advanced with an empty tree: off, and no total until there is a tree.
    MainAppPreferences::sharedInstance().setInt(1, ReportsLayout::lastReportModeKey);
    ReportsLayout advanced;
    advanced.prepare(db, range, picker, activityList.get(), unfiltered.get(), threshold, projects, nullptr, noData, *queue);
    EXPECT_EQ(latest(advanced.totalVisibleDurationObservable())->duration, std::nullopt);
    advanced.activate();
    settle();
    EXPECT_FALSE(advanced.exportSettingsController->exportButton()->isEnabled());
}

TEST_F(ReportsTest, TheReportsTotalIsTheHeadersInBothModes)
{
    prepare();
    // 600 s of the editor (the call over it counts once) and 60 of the browser.
    EXPECT_EQ(total(), 660.0);
    EXPECT_TRUE(exportEnabled());
    const auto& list = reports->reportCoordinator->activityHolder->activityListValue();
    ASSERT_TRUE(list);
    double rows = 0;
    for (const auto& item : list->items) rows += item->duration();
    EXPECT_EQ(rows, 660.0);
    // What the window's derived totals count for the same data.
    ActivityListDerivedValues derived(*activityList, *queue);
    settle();
    EXPECT_EQ(latest(derived.total({ActivityType::appActivities, ActivityType::taskActivities})), 660.0);

    selectMode(ReportMode::legacy);
    EXPECT_EQ(total(), 660.0);
    EXPECT_TRUE(reports->exportSettingsController->exportButton()->isEnabled());
}

// MARK: - Export

TEST_F(ReportsTest, ProposedFileNamesAreSafeAndCarryTheTypesExtension)
{
    struct Case {
        QString name;
        int type;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Website"), 0, QStringLiteral("Website.xlsx")},
        {QStringLiteral("Website"), 1, QStringLiteral("Website.csv")},
        {QStringLiteral("Website"), 3, QStringLiteral("Website.html")},
        {QStringLiteral("Website"), 7, QStringLiteral("Website.json")},
        {QStringLiteral("Client/Project"), 1, QStringLiteral("Client-Project.csv")},
        {QStringLiteral("  "), 1, QStringLiteral("Report.csv")},
        {QString(), 4, QStringLiteral("Report.json")},
        {QStringLiteral("a\nb"), 3, QStringLiteral("a-b.html")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportsLayout::proposedFileName(c.name, ReportExportType(c.type)), c.expected) << c.name.toStdString();
}

TEST_F(ReportsTest, TheSavePanelIsASheetAndCancellingItWritesNothing)
{
    prepare();
    exportSettings().setExportType(ReportExportType::csv);
    panels->enqueue(NSModalResponseCancel);
    requestExport();
    finishExport();
    ASSERT_EQ(panels->shown().size(), 1);
    EXPECT_TRUE(panels->shown().front().asSheet);
    // Nothing selected in the project list: the report is named for that.
    EXPECT_EQ(reports->reportName(), QStringLiteral("No Projects"));
    EXPECT_EQ(panels->shown().front().nameFieldStringValue, QStringLiteral("No Projects.csv"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(alerts->shown().isEmpty());
    EXPECT_FALSE(reports->exportRunner().isRunning());
    EXPECT_TRUE(loggedEventNames().contains(QStringLiteral("ReportsLayout.exportButtonPressed")));
    EXPECT_TRUE(loggedEventNames().contains(QStringLiteral("ReportsLayout.MultiColumnExport.csv.ExportSettings")));
}

TEST_F(ReportsTest, AnExportIsWrittenOnTheQueueWithTheHeadersTotal)
{
    prepare();
    exportSettings().setExportType(ReportExportType::json);
    const QString path = folder.filePath(QStringLiteral("report.json"));
    panels->enqueue(NSModalResponseOK, {QUrl::fromLocalFile(path)});
    reports->exportRunner().queue().setSuspended(true);
    reports->exportSettingsControllerDidRequestExport(*reports->exportSettingsController);
    scheduler->advance(0);  // the panel's answer; the write waits on its queue
    EXPECT_TRUE(reports->exportRunner().isRunning());
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written on the main thread";
    reports->exportRunner().queue().setSuspended(false);
    finishExport();
    EXPECT_FALSE(reports->exportRunner().isRunning());
    const QJsonObject written = QJsonDocument::fromJson(contents(path)).object();
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.value(QStringLiteral("total")).toObject().value(QStringLiteral("duration")).toDouble(), 660.0);
    EXPECT_EQ(written.value(QStringLiteral("title")).toString(), reports->reportName());
    EXPECT_TRUE(alerts->shown().isEmpty());
}

TEST_F(ReportsTest, CancelBeforeTheWriteBeganLeavesNoFileAndKeepsAnOldOne)
{
    prepare();
    exportSettings().setExportType(ReportExportType::csv);
    for (bool hadOldFile : {true, false}) {
        SCOPED_TRACE(hadOldFile);
        const QString path = folder.filePath(hadOldFile ? QStringLiteral("old.csv") : QStringLiteral("new.csv"));
        if (hadOldFile) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old report");
        }
        panels->enqueue(NSModalResponseOK, {QUrl::fromLocalFile(path)});
        reports->exportRunner().queue().setSuspended(true);
        reports->exportSettingsControllerDidRequestExport(*reports->exportSettingsController);
        scheduler->advance(0);
        reports->exportRunner().queue().setSuspended(false);
        ASSERT_TRUE(reports->exportRunner().currentSheet());
        EXPECT_TRUE(reports->exportRunner().currentSheet()->canCancel());
        reports->exportRunner().currentSheet()->cancel();
        finishExport();
        EXPECT_EQ(QFile::exists(path), hadOldFile);
        if (hadOldFile) {
            EXPECT_EQ(contents(path), QByteArray("old report"));
        }
        EXPECT_TRUE(alerts->shown().isEmpty()) << "a cancel is no error";
    }
    // Nothing else was left in the folder (no temporary or partial files).
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.csv")});
}

TEST_F(ReportsTest, AnUnwritableTargetShowsTheErrorAndKeepsTheOldFile)
{
    prepare();
    exportSettings().setExportType(ReportExportType::csv);
    // A file nobody can replace, whatever the user.
    const QString path = QStringLiteral("/proc/version");
    const QByteArray before = contents(path);
    ASSERT_FALSE(before.isEmpty());
    alerts->enqueue(NSAlertFirstButtonReturn);
    panels->enqueue(NSModalResponseOK, {QUrl::fromLocalFile(path)});
    requestExport();
    finishExport();
    ASSERT_EQ(alerts->shown().size(), 1);
    const QString informative = alerts->shown().front().informativeText;
    EXPECT_TRUE(informative.contains(QStringLiteral("ReportsLayout+WebView")) && informative.contains(QStringLiteral("line")))
        << informative.toStdString();
    EXPECT_EQ(contents(path), before);
}

TEST_F(ReportsTest, TheAdvancedReportIsExportedFromTheTreeOfTheRequest)
{
    MainAppPreferences::sharedInstance().setInt(1, ReportsLayout::lastReportModeKey);
    prepare();
    exportSettings().setExportType(ReportExportType::html);
    const QString path = folder.filePath(QStringLiteral("advanced.html"));
    panels->enqueue(NSModalResponseOK, {QUrl::fromLocalFile(path)});
    requestExport();
    finishExport();
    const QString html = QString::fromUtf8(contents(path));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>No Projects</title>"))) << html.left(400).toStdString();
    EXPECT_TRUE(loggedEventNames().contains(QStringLiteral("ReportsLayout.Export.html.ReportSettings")));
}

// MARK: - Printing

TEST_F(ReportsTest, AColumnReportPrintsWithThirtyPointMarginsAndItsPageTitle)
{
    prepare();
    exportSettings().setExportType(ReportExportType::print);
    printer->enqueuePrintToPDF(folder.filePath(QStringLiteral("print.pdf")));
    requestExport();
    finishExport();
    ASSERT_EQ(printer->shown().size(), 1);
    const auto& shown = printer->shown().front();
    EXPECT_TRUE(shown.printed);
    EXPECT_EQ(shown.margins, QMarginsF(30, 30, 30, 30));
    EXPECT_EQ(shown.panelOptions & 268, 268);
    EXPECT_EQ(shown.jobTitle, reports->reportName()) << "the page's title";
    EXPECT_EQ(shown.documentMargin, 0);
    EXPECT_FALSE(reports->webViewForPrinting) << "the finished print lets its document go";
    EXPECT_EQ(reports->reportTitleForPrinting, std::nullopt);
    EXPECT_TRUE(contents(shown.pdfPath).startsWith("%PDF"));
}

TEST_F(ReportsTest, AnEasyPrintKeepsTheJobTitleOfAnEarlierAdvancedPrint)
{
    prepare();
    projects.accept({});
    reports->reportTitleForPrinting = QStringLiteral("Earlier Advanced report");
    exportSettings().setExportType(ReportExportType::print);
    printer->enqueueCancel();
    requestExport();
    finishExport();
    ASSERT_EQ(printer->shown().size(), 1);
    EXPECT_EQ(printer->shown().front().jobTitle, QStringLiteral("Earlier Advanced report"));
}

TEST_F(ReportsTest, AStaleLoadingFinishPrintsNothing)
{
    prepare();
    printer->enqueueCancel();
    reports->loadForPrinting("<html><head><title>First</title></head><body>1</body></html>", WebViewHolder::Kind::web);
    reports->loadForPrinting("<html><head><title>Second</title></head><body>2</body></html>", WebViewHolder::Kind::web);
    settle();
    ASSERT_EQ(printer->shown().size(), 1);
    EXPECT_EQ(printer->shown().front().jobTitle, QStringLiteral("Second"));
    EXPECT_EQ(printer->unexpectedPanels(), 0);
}

TEST_F(ReportsTest, TheLegacyKindPrintsWithoutBackgrounds)
{
    prepare();
    MainAppPreferences::sharedInstance().setBool(true, ReportsLayout::fallBackToLegacyWebViewKey);
    exportSettings().setExportType(ReportExportType::print);
    int brushes = -1;
    printer->onPanel = [&brushes](PrintOperation& operation) {
        brushes = 0;
        QTextDocument& document = *operation.document();
        brushes += document.rootFrame()->frameFormat().hasProperty(QTextFormat::BackgroundBrush);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            brushes += block.blockFormat().hasProperty(QTextFormat::BackgroundBrush);
            for (auto it = block.begin(); !it.atEnd(); ++it)
                brushes += it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush);
        }
        EXPECT_FALSE(document.toHtml().contains(QStringLiteral("background"), Qt::CaseInsensitive));
    };
    printer->enqueueCancel();
    requestExport();
    finishExport();
    ASSERT_EQ(printer->shown().size(), 1);
    EXPECT_EQ(brushes, 0);
    EXPECT_EQ(reports->webViewForPrinting, std::nullopt);
}

TEST_F(ReportsTest, AnAdvancedPrintWithoutATreeDoesNothing)
{
    MainAppPreferences::sharedInstance().setInt(1, ReportsLayout::lastReportModeKey);
    prepare(false);  // never shown: no tree is made
    exportSettings().setExportType(ReportExportType::print);
    requestExport();
    finishExport();
    EXPECT_TRUE(printer->shown().isEmpty());
    EXPECT_TRUE(panels->shown().isEmpty());
    QStringList names = loggedEventNames();
    names.removeAll(QStringLiteral("ReportCoordinator.ReportColumnGroupingUpdated"));
    EXPECT_EQ(names, QStringList{QStringLiteral("ReportsLayout.exportButtonPressed")});
}

TEST_F(ReportsTest, AnAdvancedPrintNamesTheJobForLaterPrints)
{
    MainAppPreferences::sharedInstance().setInt(1, ReportsLayout::lastReportModeKey);
    prepare();
    exportSettings().setExportType(ReportExportType::print);
    printer->enqueueCancel();
    requestExport();
    finishExport();
    ASSERT_EQ(printer->shown().size(), 1);
    EXPECT_EQ(reports->reportTitleForPrinting, std::optional<QString>(reports->reportName()));
    EXPECT_EQ(printer->shown().front().jobTitle, reports->reportName());
    EXPECT_EQ(printer->shown().front().margins, QMarginsF(30, 30, 30, 30));
}

// MARK: - The runner

class ReportExportRunnerVirtualTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scopedScheduler{scheduler};
    std::shared_ptr<ScriptedAlertResponder> alerts = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scopedAlerts{alerts};
    QTemporaryDir folder;
};

// Cancel pressed while the rows are being written: the write stops at the
// next batch, no partial file stays and the old file is as it was.
TEST_F(ReportExportRunnerVirtualTest, ACancelledRunningExportLeavesNoFileAndKeepsAnOldOne)
{
    std::vector<ReportRowValues> rows(5000);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].cells.resize(2);
        rows[i].cells[0].text = QStringLiteral("Row %1").arg(i);
        rows[i].cells[1].seconds = double(i);
    }
    ReportDocument document;
    document.title = QStringLiteral("Big");
    document.columns = {{QStringLiteral("title"), QStringLiteral("Title"), ReportCellKind::text},
                        {QStringLiteral("duration"), QStringLiteral("Duration"), ReportCellKind::duration}};
    document.rows = std::make_shared<ReportRowVector>(rows);
    for (bool hadOldFile : {true, false}) {
        SCOPED_TRACE(hadOldFile);
        const QString path = folder.filePath(hadOldFile ? QStringLiteral("old.csv") : QStringLiteral("new.csv"));
        if (hadOldFile) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old report");
        }
        ReportExportRunner runner;
        std::optional<ReportExportRunner::Outcome> outcome;
        int batches = 0;
        ReportExportRunner::Request request;
        request.write = [&](const ReportWriteControl& control) {
            ReportWriteControl watched = control;
            watched.progress = [&](double fraction) {
                control.progress(fraction);
                // The user presses Cancel after the first batch.
                if (++batches == 1) runner.currentSheet()->cancel();
            };
            ReportWriters::write(ReportExportType::csv, document, path, watched);
        };
        request.completion = [&outcome](ReportExportRunner::Outcome o) { outcome = o; };
        runner.run(std::move(request), nullptr);
        runner.queue().waitUntilAllOperationsAreFinished();
        scheduler->drain(10);
        EXPECT_EQ(outcome, std::optional(ReportExportRunner::Outcome::cancelled));
        EXPECT_GE(batches, 1);
        EXPECT_EQ(QFile::exists(path), hadOldFile);
        if (hadOldFile) {
            EXPECT_EQ(contents(path), QByteArray("old report"));
        }
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.csv")});
    EXPECT_TRUE(alerts->shown().isEmpty());
}

// MARK: - The runner on real threads

// The write waits, in its middle, until the main loop has turned: it can
// only finish when it runs off the main thread while the loop goes on.
TEST(ReportExportRunnerTest, TheMainLoopTurnsWhileAWriteRuns)
{
    Scheduler::reset();
    ReportExportRunner runner;
    auto turned = std::make_shared<std::promise<void>>();
    std::shared_future<void> mainLoopTurned = turned->get_future().share();
    std::optional<ReportExportRunner::Outcome> outcome;
    std::vector<double> progress;
    ReportExportRunner::Request request;
    request.write = [mainLoopTurned](const ReportWriteControl& control) {
        control.progress(0.5);
        if (mainLoopTurned.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            throw ReportWriteError("the main loop never turned");
        control.progress(1.0);
    };
    request.completion = [&outcome](ReportExportRunner::Outcome o) { outcome = o; };
    auto alerts = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter scopedAlerts(alerts);
    runner.run(std::move(request), nullptr);
    QTimer::singleShot(0, [turned] { turned->set_value(); });
    QElapsedTimer guard;
    guard.start();
    while (!outcome && guard.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(outcome, std::optional(ReportExportRunner::Outcome::written));
    EXPECT_TRUE(alerts->shown().isEmpty());
    EXPECT_FALSE(runner.isRunning());
}

}  // namespace
