// The Reports layout's export and print: the export button's request, the
// save panel as a sheet, the writes off the main thread, and the print of the
// report's HTML with the print panel.

#include "main-window/ReportsLayout.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/ProjectHelpers.h"
#include "appkit/Application.h"
#include "appkit/ErrorLogger.h"
#include "appkit/Panels.h"
#include "appkit/Printing.h"
#include "appkit/Window.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <QBuffer>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <atomic>

// Runs a writer's call; a failure names the line of the call.
#define REPORT_WRITER_CALL(call)                                                 \
    do {                                                                         \
        try {                                                                    \
            call;                                                                \
        } catch (const ReportWriteCancelled&) {                                  \
            throw;                                                               \
        } catch (const std::exception& reportWriterError) {                      \
            throw ReportExportRunner::Failure(reportWriterError.what(), __LINE__); \
        }                                                                        \
    } while (false)

namespace {

const Log::Logger& log()
{
    static const Log::Logger logger(QStringLiteral("Halvik"), QStringLiteral("ReportsLayout"));
    return logger;
}

void logEvent(const QString& name, const QVariantMap& attributes = {})
{
    AnalyticsWrapper::logEvent(name, attributes, AnalyticsWrapper::SamplingFrequency::always,
                               AnalyticsWrapper::Flags::none);
}

QString exportingTitle()
{
    return L("Exporting Report…", "Layout: Reports: Title of the progress sheet while a report file is written.");
}

QString preparingPrintTitle()
{
    return L("Preparing Report…", "Layout: Reports: Title of the progress sheet while a report is made ready to print.");
}

WebViewHolder::Kind printKind()
{
    return MainAppPreferences::sharedInstance().getBool(ReportsLayout::fallBackToLegacyWebViewKey).value_or(false)
               ? WebViewHolder::Kind::legacy
               : WebViewHolder::Kind::web;
}

// The save panel for a report of `type`, as a sheet on `window`; `chosen`
// gets the path once the user confirmed.
void beginSavePanel(const QString& reportName, ReportExportType type, Window* window,
                    std::function<void(const QString& path)> chosen)
{
    auto panel = std::make_shared<SavePanel>();
    panel->setNameFieldStringValue(ReportsLayout::proposedFileName(reportName, type));
    panel->setAllowedFileExtensions({reportFileExtension(type)});
    panel->setCanCreateDirectories(true);
    SavePanel::beginSheet(panel, window, [panel, chosen = std::move(chosen)](ModalResponse response) {
        // Nothing is written unless the user confirmed a file.
        if (response != NSModalResponseOK || panel->URL().isEmpty()) return;
        const QString path = panel->URL().toLocalFile();
        if (path.isEmpty()) return;
        chosen(path);
    });
}

}  // namespace

// MARK: - ReportExportRunner

ReportExportRunner::ReportExportRunner(QString queueName) : m_queue(queueName, QualityOfService::UserInitiated)
{
    m_queue.setMaxConcurrentOperationCount(1);
}

ReportExportRunner::~ReportExportRunner()
{
    *m_alive = false;
    m_queue.cancelAllOperations();
    // A cancelled write stops at its next check; until then it may still be
    // handing its last message to the main loop, which must outlive it.
    if (!Scheduler::shared().isVirtual()) m_queue.waitUntilAllOperationsAreFinished();
}

void ReportExportRunner::run(Request request, Window* window)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    ProgressSheet::Configuration configuration;
    configuration.title = request.title;
    configuration.message = request.message;
    configuration.determinate = true;
    configuration.onCancel = [cancelled] { cancelled->store(true); };
    std::shared_ptr<ProgressSheet> sheet = ProgressSheet::begin(std::move(configuration), window);
    m_sheet = sheet;
    ++m_running;

    std::weak_ptr<ProgressSheet> weakSheet = sheet;
    m_queue.addOperationWithCancellation([this, alive = m_alive, cancelled, weakSheet, sheet,
                                          request = std::move(request)](const Operation& operation) {
        ReportWriteControl control;
        control.isCancelled = [&operation, cancelled] { return operation.isCancelled() || cancelled->load(); };
        control.progress = [weakSheet](double fraction) {
            DispatchQueue::main().async([weakSheet, fraction] {
                if (auto s = weakSheet.lock()) s->setProgress(fraction);
            });
        };
        Outcome outcome = Outcome::written;
        QString error;
        int line = request.errorLine;
        try {
            // A Cancel pressed before the write began writes nothing.
            if (control.isCancelled()) throw ReportWriteCancelled();
            if (request.write) request.write(control);
        } catch (const ReportWriteCancelled&) {
            outcome = Outcome::cancelled;
        } catch (const Failure& failure) {
            outcome = Outcome::failed;
            error = QString::fromUtf8(failure.what());
            line = failure.line;
        } catch (const std::exception& e) {
            outcome = Outcome::failed;
            error = QString::fromUtf8(e.what());
        } catch (...) {
            outcome = Outcome::failed;
            error = QStringLiteral("unknown error");
        }
        DispatchQueue::main().async([this, alive, sheet, outcome, error, line, request] {
            sheet->end();
            if (!*alive) return;
            if (m_sheet == sheet) m_sheet.reset();
            --m_running;
            if (outcome == Outcome::failed) {
                log().error(QStringLiteral("a report could not be written: %1").arg(error));
                ErrorLogger::presentErrorOnMainThread(
                    ErrorLogger::unanticipatedError(error, request.errorFile, line));
            }
            if (request.completion) request.completion(outcome);
        });
    });
}

// MARK: - Print documents

QString reportHTMLText(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    return decoder.hasError() ? QString() : text;
}

std::shared_ptr<QTextDocument> makeReportPrintDocument(const QByteArray& html, WebViewHolder::Kind kind)
{
    auto document = std::make_shared<QTextDocument>();
    // The page's <title> becomes the document's name.
    document->setHtml(reportHTMLText(html));
    // Rich text takes no table widths or cell padding from style sheets: the
    // report's tables span the page with room around each cell.
    std::function<void(QTextFrame*)> spreadTables = [&spreadTables](QTextFrame* frame) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setCellPadding(3);
            format.setCellSpacing(0);
            table->setFormat(format);
            for (int row = 0; row < table->rows(); ++row)
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                    cellFormat.setLeftPadding(6);
                    cellFormat.setRightPadding(6);
                    cellFormat.setTopPadding(2);
                    cellFormat.setBottomPadding(2);
                    cell.setFormat(cellFormat);
                }
        }
        for (QTextFrame* child : frame->childFrames()) spreadTables(child);
    };
    spreadTables(document->rootFrame());
    if (kind == WebViewHolder::Kind::legacy) removeBackgrounds(*document);
    return document;
}

// MARK: - The request

QString ReportsLayout::reportName() const
{
    std::vector<const ProjectWrapper*> projects;
    for (const GroupingListElement& element : selectedProjects.value())
        if (element.projectWrapper) projects.push_back(element.projectWrapper.get());
    const QString described = describeProjects(projects, false);
    if (!described.trimmed().isEmpty()) return described;
    return L("Report", "Layout: Reports: The name of a report of no particular project.");
}

std::optional<DateRangeHolder> ReportsLayout::reportDateRange() const
{
    const auto [start, end] = presentedDateRange.value().bounds();
    return DateRangeHolder(start, end);
}

void ReportsLayout::logExportSettings(const ExportSettings& settings, const QString& prefix)
{
    const QString type = reportExportTypeCaseName(settings.exportType);
    const QVariantMap attributes{
        {QStringLiteral("exportType"), type},
        {QStringLiteral("durationFormat"), reportDurationFormatCaseName(settings.durationFormat)},
        {QStringLiteral("includeBelowDurationThresholdEntries"), settings.includeBelowDurationThresholdEntries},
        {QStringLiteral("groupInExport"), settings.groupInExport ? QStringLiteral("true") : QStringLiteral("false")},
    };
    logEvent(prefix + QStringLiteral(".ExportSettings"), attributes);
    logEvent(prefix + QLatin1Char('.') + type + QStringLiteral(".ExportSettings"), attributes);
}

void ReportsLayout::exportSettingsControllerDidRequestExport(ExportSettingsController& controller)
{
    logEvent(QStringLiteral("ReportsLayout.exportButtonPressed"),
             {{QStringLiteral("reportMode"), reportModeCaseName(reportMode.value())}});
    if (isColumnReportMode(reportMode.value())) {
        exportColumnReport(controller);
        return;
    }
    // The tree as it is now is what gets written.
    std::shared_ptr<HierarchicalActivityHolder> holder = reportContentsController->hierarchicalHolder();
    if (!holder || !holder->root()) return;
    const HierarchyNodePointer root = holder->root();
    Window* window = controller.window();
    if (!window) return;
    if (!controller.exportSettingsBuilder()) return;
    const ExportSettings settings = controller.exportSettingsBuilder()->exportSettings();
    logExportSettings(settings, QStringLiteral("ReportsLayout.Export"));
    const auto reportSettings =
        holder->value() ? std::dynamic_pointer_cast<const ReportSettings>(holder->value()->groupingMode) : nullptr;
    if (reportSettings) {
        const QVariantMap attributes = reportSettings->attributesForAnalyticsEvents();
        logEvent(QStringLiteral("ReportsLayout.Export.ReportSettings"), attributes);
        logEvent(QStringLiteral("ReportsLayout.Export.") + reportExportTypeCaseName(settings.exportType) +
                     QStringLiteral(".ReportSettings"),
                 attributes);
    }
    const QString name = reportName();
    if (settings.exportType == ReportExportType::print) {
        printLegacyReport(name, controller);
        return;
    }
    QPointer<ExportSettingsController> weakController(&controller);
    beginSavePanel(name, settings.exportType, window,
                   [weak = QPointer<ReportsLayout>(this), weakController, root, name,
                    window = QPointer<Window>(window)](const QString& path) {
                       if (!weak || !weakController || !weakController->exportSettingsBuilder()) return;
                       // The settings as the user confirmed them.
                       weak->exportLegacyReport(weakController->exportSettingsBuilder()->exportSettings(), path, root,
                                                name, window);
                   });
}

// MARK: - Advanced report

void ReportsLayout::exportLegacyReport(const ExportSettings& settings, const QString& path,
                                       const HierarchyNodePointer& root, const QString& name, Window* window)
{
    std::shared_ptr<HierarchicalActivityHolder> holder = reportContentsController->hierarchicalHolder();
    const auto reportSettings =
        holder && holder->value() ? std::dynamic_pointer_cast<const ReportSettings>(holder->value()->groupingMode)
                                  : nullptr;
    if (!reportSettings || !root) return;
    const std::optional<DateRangeHolder> range = reportDateRange();
    ReportExportRunner::Request request;
    request.title = exportingTitle();
    request.message = QFileInfo(path).fileName();
    request.errorFile = errorSourceFile;
    request.write = [reportSettings, settings, path, root, range, name](const ReportWriteControl& control) {
        REPORT_WRITER_CALL(reportSettings->writeExport(settings, path, root, range, name, &control));
    };
    // The panel was a sheet: no modal session is to be ended here.
    m_exportRunner.run(std::move(request), window);
}

void ReportsLayout::printLegacyReport(const QString& name, ExportSettingsController& controller)
{
    std::shared_ptr<HierarchicalActivityHolder> holder = reportContentsController->hierarchicalHolder();
    if (!holder || !holder->root() || !holder->value()) return;
    const auto reportSettings = std::dynamic_pointer_cast<const ReportSettings>(holder->value()->groupingMode);
    if (!reportSettings || !controller.exportSettingsBuilder()) return;
    const ExportSettings settings = controller.exportSettingsBuilder()->exportSettings();
    const HierarchyNodePointer root = holder->root();
    const std::optional<DateRangeHolder> range = reportDateRange();
    auto html = std::make_shared<std::optional<QByteArray>>();
    ReportExportRunner::Request request;
    request.title = preparingPrintTitle();
    request.message = name;
    request.errorFile = errorSourceFile;
    request.write = [reportSettings, settings, root, range, name, html](const ReportWriteControl& control) {
        REPORT_WRITER_CALL(*html = reportSettings->getHTMLData(settings, root, range, name, &control));
    };
    request.completion = [weak = QPointer<ReportsLayout>(this), html, name](ReportExportRunner::Outcome outcome) {
        if (!weak || outcome != ReportExportRunner::Outcome::written || !*html) return;
        weak->reportTitleForPrinting = name;
        weak->loadForPrinting(**html, printKind());
    };
    m_exportRunner.run(std::move(request), controller.window());
}

// MARK: - Column report

void ReportsLayout::exportColumnReport(ExportSettingsController& controller)
{
    const std::optional<FlatActivityHolder::List>& current = reportCoordinator->activityHolder->activityListValue();
    if (!current || !current->context) return;
    // The rows as they are now are what gets written.
    const FlatActivityHolder::List list = *current;
    Window* window = controller.window();
    if (!window || !controller.exportSettingsBuilder()) return;
    const ExportSettings settings = controller.exportSettingsBuilder()->exportSettings();
    const QString prefix = QStringLiteral("ReportsLayout.MultiColumnExport");
    logExportSettings(settings, prefix);
    const QVariantMap attributes = list.context->reportColumnGrouping().attributesForAnalyticsEvents();
    logEvent(prefix + QStringLiteral(".ReportSettings"), attributes);
    logEvent(prefix + QLatin1Char('.') + reportExportTypeCaseName(settings.exportType) + QStringLiteral(".ReportSettings"),
             attributes);
    const QString name = reportName();
    if (settings.exportType == ReportExportType::print) {
        printColumnReport(settings, list, name, window);
        return;
    }
    beginSavePanel(name, settings.exportType, window,
                   [weak = QPointer<ReportsLayout>(this), settings, list, name,
                    window = QPointer<Window>(window)](const QString& path) {
                       if (weak) weak->writeColumnReport(settings, path, list, name, window);
                   });
}

void ReportsLayout::writeColumnReport(const ExportSettings& settings, const QString& path,
                                      const FlatActivityHolder::List& list, const QString& name, Window* window)
{
    if (!list.context) return;
    const std::optional<DateRangeHolder> range = reportDateRange();
    ReportExportRunner::Request request;
    request.title = exportingTitle();
    request.message = QFileInfo(path).fileName();
    request.errorFile = errorSourceFile;
    request.write = [context = list.context, items = list.items, settings, path, range, name](const ReportWriteControl& control) {
        REPORT_WRITER_CALL(
            context->writeExport(settings.exportType, settings.durationFormat, path, items, range, name, &control));
    };
    m_exportRunner.run(std::move(request), window);
}

void ReportsLayout::printColumnReport(const ExportSettings& settings, const FlatActivityHolder::List& list,
                                      const QString& name, Window* window)
{
    if (!list.context) return;
    const std::optional<DateRangeHolder> range = reportDateRange();
    auto html = std::make_shared<QByteArray>();
    ReportExportRunner::Request request;
    request.title = preparingPrintTitle();
    request.message = name;
    request.errorFile = errorSourceFile;
    request.write = [context = list.context, items = list.items, settings, range, name, html](const ReportWriteControl& control) {
        QBuffer buffer(html.get());
        buffer.open(QIODevice::WriteOnly);
        REPORT_WRITER_CALL(context->writeExport(ReportExportType::html, settings.durationFormat, buffer, items, range,
                                                name, &control));
    };
    // The job title stays what an earlier Advanced print left.
    request.completion = [weak = QPointer<ReportsLayout>(this), html](ReportExportRunner::Outcome outcome) {
        if (!weak || outcome != ReportExportRunner::Outcome::written || html->isEmpty()) return;
        weak->loadForPrinting(*html, printKind());
    };
    m_exportRunner.run(std::move(request), window);
}

// MARK: - Printing

void ReportsLayout::loadForPrinting(const QByteArray& data, WebViewHolder::Kind kind)
{
    std::shared_ptr<QTextDocument> document = makeReportPrintDocument(data, kind);
    // A newer print replaces the document; the older one's loading then
    // finishes into nothing.
    webViewForPrinting = WebViewHolder{document, kind};
    DispatchQueue::main().async([weak = QPointer<ReportsLayout>(this), document] {
        if (weak) weak->printDocumentDidFinishLoading(document);
    });
}

void ReportsLayout::printDocumentDidFinishLoading(const std::shared_ptr<QTextDocument>& document)
{
    if (!webViewForPrinting || webViewForPrinting->value != document) return;
    std::shared_ptr<PrintOperation> operation = PrintOperation::make(document, PrintInfo::shared());
    const QString pageTitle = document->metaInformation(QTextDocument::DocumentTitle);
    runPrintOperation(operation, pageTitle.isEmpty() ? std::nullopt : std::optional<QString>(pageTitle));
}

void ReportsLayout::runPrintOperation(const std::shared_ptr<PrintOperation>& operation,
                                      const std::optional<QString>& title)
{
    // The shared print info: the operation holds it by reference, so these
    // margins reach this print (and stay for the next ones).
    PrintInfo& info = PrintInfo::shared();
    info.setLeftMargin(printMargin);
    info.setTopMargin(printMargin);
    info.setRightMargin(printMargin);
    info.setBottomMargin(printMargin);
    operation->setPanelOptions(operation->panelOptions() | PrintPanelOptions::showsPaperSize |
                               PrintPanelOptions::showsOrientation | PrintPanelOptions::showsPageSetupAccessory);
    operation->setJobTitle(reportTitleForPrinting ? reportTitleForPrinting : title);
    Window* window = reportSettingsController->window();
    if (!window) window = NSApp().mainWindow();
    if (!window) {
        logEvent(QStringLiteral("ReportsLayout.runPrintOperation.noWindowAvailable"));
        return;
    }
    operation->runModal(window, [weak = QPointer<ReportsLayout>(this)](PrintOperation& op, bool success) {
        if (weak) weak->printOperationDidRun(op, success);
    });
}

void ReportsLayout::printOperationDidRun(PrintOperation& operation, bool)
{
    // Only this print's document goes (a newer print keeps its own).
    if (webViewForPrinting && webViewForPrinting->value.get() == operation.document()) webViewForPrinting.reset();
}
