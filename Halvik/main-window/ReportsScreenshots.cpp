// Pictures of the Reports layout: the column report (Easy), the Advanced
// tree, and the first printed page of the column report as the print
// preview shows it.

#include "main-window/ReportsScreenshots.h"
#include "main-window/MainWindowContentScreenshots.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Printing.h"
#include "appkit/Screenshots.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowLayoutSelection.h"
#include "main-window/ReportsLayout.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTextDocument>

namespace {

// The Reports layout's index among the window's layouts.
constexpr int reportsLayoutIndex = 2;

// Opens the main window on this week in `mode`, shows the Reports layout,
// runs `withWindow` and answers what it painted.
QImage renderReports(ReportMode mode, QSize size, const std::function<QImage(MainWindowController&, Window&)>& withWindow = {})
{
    const screenshots::ScopedPreference reportMode(ReportsLayout::lastReportModeKey, QVariant(qint64(mode)));
    const screenshots::ScopedPreference range(
        MainWindowController::dateRangeKey,
        QVariant(DateRangePickerValue::calendarUnit(CalendarUnit::weekOfYear, 0).encoded()));
    return screenshots::renderMainWindow(
        size,
        [](MainWindowController& controller) {
            if (controller.layoutSelection) controller.layoutSelection->selectLayout(reportsLayoutIndex);
        },
        withWindow);
}

// The column report's first printed page in the print preview.
QImage renderPrintPreview(MainWindowController& controller, Window& window)
{
    std::shared_ptr<ReportsLayout> reports = controller.reportsLayout;
    if (!reports) return {};
    const std::optional<FlatActivityHolder::List>& list = reports->reportCoordinator->activityHolder->activityListValue();
    if (!list || !list->context) return {};
    QByteArray html;
    QBuffer buffer(&html);
    buffer.open(QIODevice::WriteOnly);
    try {
        list->context->writeExport(ReportExportType::html, ReportDurationFormat::hoursMinutesSeconds, buffer, list->items,
                                   reports->reportDateRange(), reports->reportName());
    } catch (const std::exception&) {
        return {};
    }
    buffer.close();
    auto operation = PrintOperation::make(makeReportPrintDocument(html, WebViewHolder::Kind::web));
    PrintInfo::shared().setLeftMargin(ReportsLayout::printMargin);
    PrintInfo::shared().setTopMargin(ReportsLayout::printMargin);
    PrintInfo::shared().setRightMargin(ReportsLayout::printMargin);
    PrintInfo::shared().setBottomMargin(ReportsLayout::printMargin);
    QPrinter printer(QPrinter::HighResolution);
    operation->configure(printer);
    QPrintPreviewWidget preview(&printer, &window);
    preview.setWindowFlag(Qt::Window);
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview,
                     [operation](QPrinter* target) { operation->render(*target); });
    preview.setViewMode(QPrintPreviewWidget::SinglePageView);
    preview.resize(820, 1080);
    preview.show();
    preview.updatePreview();
    preview.setCurrentPage(1);
    preview.fitInView();
    QCoreApplication::processEvents();
    QImage image = screenshots::grab(&preview, QSize(820, 1080));
    PrintInfo::resetSharedForTesting();
    return image;
}

}  // namespace

void registerReportsScreenshots()
{
    const QSize full(1360, 820);
    screenshots::add(QStringLiteral("reports-easy"), [full](const screenshots::Context&) {
        return renderReports(ReportMode::new_, full);
    });
    screenshots::add(QStringLiteral("reports-advanced"), [full](const screenshots::Context&) {
        return renderReports(ReportMode::legacy, full);
    });
    screenshots::add(QStringLiteral("reports-print-preview"), [full](const screenshots::Context&) {
        return renderReports(ReportMode::new_, full, renderPrintPreview);
    });
}
