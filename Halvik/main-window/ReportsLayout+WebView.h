#pragma once

// What the Reports layout's export and print need besides the layout
// (ReportsLayout+WebView.cpp holds the layout's export and print methods).
//
// `WebViewHolder` is the document a print renders: the report's HTML laid
// out as rich text, never shown in a window, and the kind of view it stands
// for. The legacy kind prints without backgrounds.
//
// `ReportExportRunner` writes a report off the main thread: the write runs
// as one operation of a cancellable queue, behind a progress sheet with
// Cancel (shown only when the write takes longer than half a second, its bar
// moved once per batch of rows). Cancel stops the write at its next batch;
// the writers then leave no file (an existing one stays as it was). The
// result (done, cancelled or the error) comes back on the main thread, where
// errors are presented. The window keeps painting and answering meanwhile.
//
// Main thread only (but the write itself).

#include "HalvikUI/reports/writers/ReportWriter.h"
#include "appkit/ProgressSheet.h"
#include "foundation/OperationQueue.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QTextDocument;
class Window;

struct WebViewHolder {
    enum class Kind { web, legacy };
    std::shared_ptr<QTextDocument> value;
    Kind kind = Kind::web;
};

class ReportExportRunner {
public:
    // The write; it throws ReportWriteError, ReportWriteCancelled or any
    // other exception. Runs on the queue's thread.
    using Write = std::function<void(const ReportWriteControl& control)>;
    enum class Outcome { written, cancelled, failed };
    // On the main thread, after the sheet closed (and an error was shown).
    using Completion = std::function<void(Outcome outcome)>;

    // A failed call of a writer, with the line of the call.
    struct Failure : std::runtime_error {
        Failure(const char* what, int line) : std::runtime_error(what), line(line) {}
        int line;
    };

    struct Request {
        QString title;    // the sheet's title
        QString message;  // the sheet's message (the report's name)
        Write write;
        // The source an error names: the file, and the line of the call
        // (a Failure's own line when the write throws one).
        QString errorFile;
        int errorLine = 0;
        Completion completion;
    };

    // The queue the writes run on (serial, user-initiated; cancellable).
    explicit ReportExportRunner(QString queueName = QStringLiteral("Report export queue"));
    ~ReportExportRunner();

    // Starts a write behind a sheet on `window` (may be null: a small
    // window of its own).
    void run(Request request, Window* window);

    OperationQueue& queue() { return m_queue; }
    // The sheet of the running write (none when idle).
    std::shared_ptr<ProgressSheet> currentSheet() const { return m_sheet; }
    bool isRunning() const { return m_running > 0; }

private:
    OperationQueue m_queue;
    std::shared_ptr<ProgressSheet> m_sheet;
    int m_running = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The HTML text of `data` (empty when it is no valid UTF-8).
QString reportHTMLText(const QByteArray& data);
// A print document of the report's HTML: its name is the page's <title>;
// the legacy kind carries no backgrounds.
std::shared_ptr<QTextDocument> makeReportPrintDocument(const QByteArray& html, WebViewHolder::Kind kind);
