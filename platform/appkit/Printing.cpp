#include "appkit/Printing.h"

#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLocale>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <mutex>
#include <vector>

namespace {
const Log::Logger& log()
{
    static const Log::Logger logger(QStringLiteral("appkit"), QStringLiteral("printing"));
    return logger;
}

// The process's print info and presenter, in one place.
struct PrintingState {
    std::mutex mutex;
    std::unique_ptr<PrintInfo> sharedInfo;
    std::shared_ptr<PrintPanelPresenter> presenter;
};
PrintingState& state()
{
    static PrintingState instance;
    return instance;
}

QPageSize defaultPaperSize()
{
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize(QPageSize::Letter)
                                                                               : QPageSize(QPageSize::A4);
}

// Lays `document` out on `printer` while it lives, then gives the document
// its own metrics back (the printer goes away after the print).
class PrinterLayoutScope {
public:
    PrinterLayoutScope(QTextDocument& document, QPrinter& printer) : m_document(document)
    {
        QTextFrameFormat format = document.rootFrame()->frameFormat();
        format.setMargin(0);
        format.setPadding(0);
        document.rootFrame()->setFrameFormat(format);
        document.setDocumentMargin(0);
        document.documentLayout()->setPaintDevice(&printer);
        document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    }
    ~PrinterLayoutScope() { m_document.documentLayout()->setPaintDevice(nullptr); }

private:
    QTextDocument& m_document;
};
}  // namespace

// ---------------------------------------------------------------------------
// PrintInfo

PrintInfo::PrintInfo() : m_paperSize(defaultPaperSize()), m_margins(72, 90, 72, 90) {}

PrintInfo& PrintInfo::shared()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.sharedInfo) s.sharedInfo = std::make_unique<PrintInfo>();
    return *s.sharedInfo;
}

void PrintInfo::resetSharedForTesting()
{
    // The object stays (operations hold it by reference); only its values go back.
    PrintInfo& info = shared();
    info = PrintInfo();
}

QPageLayout PrintInfo::pageLayout() const
{
    return QPageLayout(m_paperSize, m_orientation, m_margins, QPageLayout::Point);
}

void PrintInfo::applyTo(QPrinter& printer) const
{
    printer.setPageSize(m_paperSize);
    printer.setPageOrientation(m_orientation);
    printer.setPageMargins(m_margins, QPageLayout::Point);
}

void PrintInfo::takeFrom(const QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    m_paperSize = layout.pageSize();
    m_orientation = layout.orientation();
    m_margins = layout.margins(QPageLayout::Point);
}

// ---------------------------------------------------------------------------
// PrintOperation

PrintOperation::PrintOperation(std::shared_ptr<QTextDocument> document, PrintInfo& printInfo)
    : m_document(std::move(document)), m_printInfo(printInfo)
{
}

std::shared_ptr<PrintOperation> PrintOperation::make(std::shared_ptr<QTextDocument> document, PrintInfo& printInfo)
{
    if (!document) document = std::make_shared<QTextDocument>();
    return std::shared_ptr<PrintOperation>(new PrintOperation(std::move(document), printInfo));
}

QString PrintOperation::effectiveJobTitle() const
{
    if (m_jobTitle && !m_jobTitle->isEmpty()) return *m_jobTitle;
    const QString name = m_document->metaInformation(QTextDocument::DocumentTitle).trimmed();
    if (!name.isEmpty()) return name;
    return L("Untitled", "Printing: The name of a print job whose document has no name.");
}

void PrintOperation::configure(QPrinter& printer) const
{
    m_printInfo.applyTo(printer);
    printer.setDocName(effectiveJobTitle());
    printer.setFullPage(false);
}

bool PrintOperation::render(QPrinter& printer)
{
    if (!printer.isValid()) {
        log().error(QStringLiteral("the printer for \"%1\" is not valid").arg(effectiveJobTitle()));
        return false;
    }
    PrinterLayoutScope scope(*m_document, printer);
    m_document->print(&printer);
    return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

bool PrintOperation::printTo(QPrinter& printer)
{
    configure(printer);
    return render(printer);
}

void PrintOperation::runModal(QWidget* window, DidRun didRun)
{
    auto self = shared_from_this();
    m_running = true;
    const bool printed = PrintPanelPresenter::current()->runPrintPanel(*this, window);
    m_running = false;
    DispatchQueue::main().async([self, didRun = std::move(didRun), printed] {
        if (didRun) didRun(*self, printed);
    });
}

// ---------------------------------------------------------------------------
// Presenters

std::shared_ptr<PrintPanelPresenter> PrintPanelPresenter::current()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.presenter) s.presenter = std::make_shared<DialogPrintPanelPresenter>();
    return s.presenter;
}

void PrintPanelPresenter::install(std::shared_ptr<PrintPanelPresenter> presenter)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

bool DialogPrintPanelPresenter::runPrintPanel(PrintOperation& operation, QWidget* window)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log().error(QStringLiteral("no display for printing \"%1\": cancelled").arg(operation.effectiveJobTitle()));
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    operation.configure(printer);
    const int options = operation.panelOptions();
    if (options & PrintPanelOptions::showsPageSetupAccessory) {
        // The preview offers the page set-up (paper, orientation, margins).
        QPrintPreviewDialog dialog(&printer, window);
        dialog.setWindowTitle(operation.effectiveJobTitle());
        dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        bool printed = true;
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&operation, &printed](QPrinter* target) { printed = operation.render(*target) && printed; });
        return dialog.exec() == QDialog::Accepted && printed;
    }
    QPrintDialog dialog(&printer, window);
    dialog.setWindowTitle(operation.effectiveJobTitle());
    QAbstractPrintDialog::PrintDialogOptions dialogOptions = QAbstractPrintDialog::PrintToFile;
    if (options & PrintPanelOptions::showsPaperSize) dialogOptions |= QAbstractPrintDialog::PrintShowPageSize;
    if (options & PrintPanelOptions::showsPageRange) dialogOptions |= QAbstractPrintDialog::PrintPageRange;
    if (options & PrintPanelOptions::showsCopies) dialogOptions |= QAbstractPrintDialog::PrintCollateCopies;
    if (options & PrintPanelOptions::showsPrintSelection) dialogOptions |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(dialogOptions);
    if (dialog.exec() != QDialog::Accepted) return false;
    return operation.render(printer);
}

bool ScriptedPrintResponder::runPrintPanel(PrintOperation& operation, QWidget* window)
{
    if (onPanel) onPanel(operation);
    Shown shown;
    shown.jobTitle = operation.effectiveJobTitle();
    shown.panelOptions = operation.panelOptions();
    shown.margins = operation.printInfo().margins();
    shown.paperSize = operation.printInfo().paperSize();
    shown.hadWindow = window != nullptr;
    shown.documentTitle = operation.document()->metaInformation(QTextDocument::DocumentTitle);
    shown.documentHtml = operation.document()->toHtml();
    std::optional<QString> answer;
    if (m_answers.empty()) ++m_unexpected;
    else {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    if (answer) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*answer);
        shown.pdfPath = *answer;
        operation.configure(printer);
        {
            PrinterLayoutScope scope(*operation.document(), printer);
            shown.documentPageSize = operation.document()->pageSize();
            shown.documentMargin = operation.document()->rootFrame()->frameFormat().margin();
            shown.pageCount = operation.document()->pageCount();
        }
        shown.printed = operation.render(printer);
    }
    m_shown.push_back(shown);
    return shown.printed;
}

ScopedPrintPanelPresenter::ScopedPrintPanelPresenter(std::shared_ptr<PrintPanelPresenter> presenter)
    : m_previous(PrintPanelPresenter::current())
{
    PrintPanelPresenter::install(std::move(presenter));
}

ScopedPrintPanelPresenter::~ScopedPrintPanelPresenter() { PrintPanelPresenter::install(std::move(m_previous)); }

// ---------------------------------------------------------------------------

void removeBackgrounds(QTextDocument& document)
{
    // Frames and tables (cells are character formats of their blocks' cells).
    std::function<void(QTextFrame*)> clearFrame = [&](QTextFrame* frame) {
        QTextFrameFormat format = frame->frameFormat();
        if (format.hasProperty(QTextFormat::BackgroundBrush)) {
            format.clearBackground();
            frame->setFrameFormat(format);
        }
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            for (int row = 0; row < table->rows(); ++row)
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    QTextCharFormat cellFormat = cell.format();
                    if (cellFormat.hasProperty(QTextFormat::BackgroundBrush)) {
                        cellFormat.clearBackground();
                        cell.setFormat(cellFormat);
                    }
                }
        }
        for (QTextFrame* child : frame->childFrames()) clearFrame(child);
    };
    clearFrame(document.rootFrame());
    // Blocks and the runs of text inside them.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor blockCursor(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.hasProperty(QTextFormat::BackgroundBrush)) {
            blockFormat.clearBackground();
            blockCursor.setBlockFormat(blockFormat);
        }
        // Runs are collected first: changing a format merges fragments.
        std::vector<std::pair<int, int>> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush))
                runs.emplace_back(fragment.position(), fragment.length());
        }
        for (const auto& [position, length] : runs) {
            QTextCursor run(&document);
            run.setPosition(position);
            run.setPosition(position + length, QTextCursor::KeepAnchor);
            QTextCharFormat format = run.charFormat();
            format.clearBackground();
            run.setCharFormat(format);
        }
    }
}
