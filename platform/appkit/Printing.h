#pragma once

// Printing (NSPrintInfo, NSPrintOperation) of rich text: a print operation
// over a QTextDocument, run with the print panel for a window.
//
// `PrintInfo::shared()` is the process's one page set-up (paper size,
// orientation, margins in points). A `PrintOperation` holds the print info it
// was made with by reference and reads it only when it prints, so whatever is
// set on the info after the operation was made (margins, paper) reaches that
// print.
//
// The document is laid out on the printer's own metrics: its page size is
// the printer's page rectangle (the paper inside the margins) and its root
// frame has no margin, so what prints is exactly the document's pages, with
// no margins or page numbers added on top.
//
// Every panel goes through the installed PrintPanelPresenter: the programs
// use the built-in one (a print preview with page set-up when the panel
// offers the page set-up accessory, else the print dialog); tests install a
// ScriptedPrintResponder that prints to PDF files or cancels, and records
// what was shown, so no test waits on a dialog or needs a printer.
//
// Main thread only.

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QList>
#include <QSizeF>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QTextDocument;
class QWidget;

// The options the print panel shows (NSPrintPanelOptions' values).
namespace PrintPanelOptions {
inline constexpr int showsCopies = 1;
inline constexpr int showsPageRange = 2;
inline constexpr int showsPaperSize = 4;
inline constexpr int showsOrientation = 8;
inline constexpr int showsScaling = 16;
inline constexpr int showsPrintSelection = 32;
inline constexpr int showsPageSetupAccessory = 256;
inline constexpr int showsPreview = 131072;
}  // namespace PrintPanelOptions

class PrintInfo {
public:
    // A4 (Letter where the locale measures in inches), portrait, margins of
    // 72 points left and right and 90 points top and bottom.
    PrintInfo();

    // The process's shared page set-up.
    static PrintInfo& shared();
    // Tests: the shared info back to its defaults.
    static void resetSharedForTesting();

    QPageSize paperSize() const { return m_paperSize; }
    void setPaperSize(const QPageSize& size) { m_paperSize = size; }
    QPageLayout::Orientation orientation() const { return m_orientation; }
    void setOrientation(QPageLayout::Orientation orientation) { m_orientation = orientation; }

    // In points.
    double leftMargin() const { return m_margins.left(); }
    void setLeftMargin(double points) { m_margins.setLeft(points); }
    double topMargin() const { return m_margins.top(); }
    void setTopMargin(double points) { m_margins.setTop(points); }
    double rightMargin() const { return m_margins.right(); }
    void setRightMargin(double points) { m_margins.setRight(points); }
    double bottomMargin() const { return m_margins.bottom(); }
    void setBottomMargin(double points) { m_margins.setBottom(points); }
    QMarginsF margins() const { return m_margins; }

    // The page layout a printer takes from this info.
    QPageLayout pageLayout() const;
    // Puts paper, orientation and margins on `printer`.
    void applyTo(QPrinter& printer) const;
    // Takes back what the user chose in a page set-up (paper, orientation,
    // margins).
    void takeFrom(const QPrinter& printer);

private:
    QPageSize m_paperSize;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    QMarginsF m_margins;
};

class PrintOperation : public std::enable_shared_from_this<PrintOperation> {
public:
    // Answers whether the print ran to the end (false: cancelled or failed).
    using DidRun = std::function<void(PrintOperation& operation, bool success)>;

    // A print of `document` with `printInfo` (held by reference: it must
    // outlive the operation; the shared info always does).
    static std::shared_ptr<PrintOperation> make(std::shared_ptr<QTextDocument> document,
                                                PrintInfo& printInfo = PrintInfo::shared());

    PrintInfo& printInfo() const { return m_printInfo; }
    QTextDocument* document() const { return m_document.get(); }
    const std::shared_ptr<QTextDocument>& sharedDocument() const { return m_document; }

    // PrintPanelOptions bits.
    int panelOptions() const { return m_panelOptions; }
    void setPanelOptions(int options) { m_panelOptions = options; }

    // The job's name in the print queue. Without one set, the document's
    // name (its title), else "Untitled".
    std::optional<QString> jobTitle() const { return m_jobTitle; }
    void setJobTitle(std::optional<QString> title) { m_jobTitle = std::move(title); }
    QString effectiveJobTitle() const;

    // Shows the print panel for `window` (may be null) and prints what the
    // user confirms; `didRun` then runs on the main queue with whether the
    // print happened. The operation keeps itself alive until then.
    void runModal(QWidget* window, DidRun didRun);
    bool isRunning() const { return m_running; }

    // Prints the document on `printer` (the panel's printer, or a PDF file)
    // with this operation's page set-up and job title; answers whether it
    // printed.
    bool printTo(QPrinter& printer);
    // Sets up `printer` from the print info and the job title.
    void configure(QPrinter& printer) const;
    // Prints on a printer already set up (a preview's, after the user's
    // page set-up): the document laid out on its page rectangle.
    bool render(QPrinter& printer);

private:
    PrintOperation(std::shared_ptr<QTextDocument> document, PrintInfo& printInfo);

    std::shared_ptr<QTextDocument> m_document;
    PrintInfo& m_printInfo;
    int m_panelOptions = 0;
    std::optional<QString> m_jobTitle;
    bool m_running = false;
};

class PrintPanelPresenter {
public:
    virtual ~PrintPanelPresenter() = default;

    // Shows the panel of `operation` (modal for `window`), prints what the
    // user confirms through `operation.printTo`, and answers whether it
    // printed.
    virtual bool runPrintPanel(PrintOperation& operation, QWidget* window) = 0;

    static std::shared_ptr<PrintPanelPresenter> current();
    // Null puts the built-in dialogs back.
    static void install(std::shared_ptr<PrintPanelPresenter> presenter);
};

// The programs' presenter: QPrintPreviewDialog (with page set-up) when the
// panel offers the page set-up accessory, else QPrintDialog. Without a
// QApplication nothing can be shown: the print is logged and cancelled.
class DialogPrintPanelPresenter final : public PrintPanelPresenter {
public:
    bool runPrintPanel(PrintOperation& operation, QWidget* window) override;
};

// The tests' presenter: each panel takes the next scripted answer, printing
// to a PDF file or cancelling; a panel without an answer is cancelled and
// counted in `unexpectedPanels`.
class ScriptedPrintResponder final : public PrintPanelPresenter {
public:
    struct Shown {
        QString jobTitle;
        int panelOptions = 0;
        QMarginsF margins;  // points, as the print info held them
        QPageSize paperSize;
        bool hadWindow = false;
        bool printed = false;
        QString pdfPath;
        // The document as it went to the printer.
        QString documentTitle;
        QString documentHtml;
        // Its size (the printer's page rectangle, device pixels) and margin.
        QSizeF documentPageSize;
        double documentMargin = -1;
        int pageCount = 0;
    };

    void enqueuePrintToPDF(const QString& path) { m_answers.push_back(path); }
    void enqueueCancel() { m_answers.push_back(std::nullopt); }

    bool runPrintPanel(PrintOperation& operation, QWidget* window) override;

    const QList<Shown>& shown() const { return m_shown; }
    int unexpectedPanels() const { return m_unexpected; }
    int pendingAnswers() const { return int(m_answers.size()); }

    // Runs on each panel before it answers (tests inspect the document).
    std::function<void(PrintOperation&)> onPanel;

private:
    std::deque<std::optional<QString>> m_answers;
    QList<Shown> m_shown;
    int m_unexpected = 0;
};

// Takes every background (page, frames, table cells, blocks, runs of text)
// out of `document`: a print without backgrounds.
void removeBackgrounds(QTextDocument& document);

class ScopedPrintPanelPresenter {
public:
    explicit ScopedPrintPanelPresenter(std::shared_ptr<PrintPanelPresenter> presenter);
    ~ScopedPrintPanelPresenter();
    ScopedPrintPanelPresenter(const ScopedPrintPanelPresenter&) = delete;
    ScopedPrintPanelPresenter& operator=(const ScopedPrintPanelPresenter&) = delete;

private:
    std::shared_ptr<PrintPanelPresenter> m_previous;
};
