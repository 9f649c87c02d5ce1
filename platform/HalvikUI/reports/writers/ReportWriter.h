#pragma once

// The report writers: one report document (title, date range, columns,
// rows, total) written as XLSX, CSV, HTML or JSON, to a file path or to a
// QIODevice. They know nothing of activities: the report engine turns its
// rows into a `ReportDocument`.
//
// - Files are written atomically: the new file replaces the old one only
//   once it is complete (QSaveFile; XLSX through a temporary file in the
//   target folder, renamed at the end). On failure the old file stays and
//   `ReportWriteError` is thrown; on cancellation no file is left (an old
//   one stays as it was) and `ReportWriteCancelled` is thrown.
// - `ReportWriteControl::isCancelled` is asked and `progress` told once per
//   batch of rows, on the writing thread.
// - Thread-safe: a document is immutable, any thread may write it (one
//   document may be written by several threads at once).
//
// Formats:
// - XLSX: constant memory, zip64, temporary files in the profile; the
//   sheet is named after the title (without []:*?/\, at most 31
//   characters; "Report" when nothing is left); texts as strings cut at
//   32 767 characters (never formulas); durations as numbers (days with
//   [h]:mm:ss, or hours with 0.00 for decimal hours); a tree as outline
//   levels (at most 7, deeper rows stay at 7); more rows than a sheet holds
//   is an error.
// - CSV: UTF-8 with BOM, CRLF, RFC 4180 quoting; a text starting with =, +,
//   -, @, tab or CR gets a leading ' (kept from being read as a formula).
// - HTML: one self-contained page (inline style, no scripts, nothing
//   loaded from elsewhere): <title> and heading the report title, the date
//   range, a table with <thead> (repeated on every printed page), a total
//   row; every text escaped.
// - JSON: {"title", "dateRange": {"start", "end"} (ISO 8601 with the local
//   offset), "columns": [{"identifier","title"}], "rows": [{<identifier>:
//   text, "duration": seconds, "durationText": text, "children": [...]}],
//   "total": {"duration", "durationText"}}.

#include "HalvikUI/reports/writers/ReportFormats.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QIODevice;

// What a column holds.
enum class ReportCellKind {
    text,
    duration,  // seconds
    timespan,  // a start and an end
};

struct ReportDocumentColumn {
    QString identifier;  // JSON member name ("duration", "project", ...)
    QString title;       // localised header
    ReportCellKind kind = ReportCellKind::text;
};

struct ReportCellValue {
    QString text;  // text cells; timespan cells: their display text
    double seconds = 0;  // duration cells (non-finite counts as 0)
    QDateTime start;     // timespan cells
    QDateTime end;
};

// One row: a value per column (in column order) and its depth in the tree
// (0 at the top).
struct ReportRowValues {
    std::vector<ReportCellValue> cells;
    int level = 0;
};

// The rows, flattened in pre-order (a row's children follow it with a
// level one higher). Read by index so that large reports are never copied
// into a second form; implementations must be safe to read from any thread.
class ReportRowSource {
public:
    virtual ~ReportRowSource() = default;
    virtual size_t rowCount() const = 0;
    // Fills `out` (its vectors are reused between calls).
    virtual void row(size_t index, ReportRowValues& out) const = 0;
};

// Rows held in memory (tests, small reports).
class ReportRowVector final : public ReportRowSource {
public:
    explicit ReportRowVector(std::vector<ReportRowValues> rows) : m_rows(std::move(rows)) {}
    size_t rowCount() const override { return m_rows.size(); }
    void row(size_t index, ReportRowValues& out) const override { out = m_rows[index]; }

private:
    std::vector<ReportRowValues> m_rows;
};

struct ReportDocument {
    QString title;
    // Shown local times (the date range as the user picked it).
    std::optional<std::pair<QDateTime, QDateTime>> dateRange;
    std::vector<ReportDocumentColumn> columns;
    std::shared_ptr<const ReportRowSource> rows;
    double totalSeconds = 0;
    ReportDurationFormat durationFormat = ReportDurationFormat::hoursMinutesSeconds;
};

struct ReportWriteControl {
    // Asked once per batch; true stops the write (ReportWriteCancelled).
    std::function<bool()> isCancelled;
    // Told once per batch with the share written, 0 … 1.
    std::function<void(double)> progress;
    size_t batchSize = 1000;
};

// A write that failed; `what()` is a sentence for the user.
class ReportWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};
// A write stopped by its control.
class ReportWriteCancelled : public std::runtime_error {
public:
    ReportWriteCancelled() : std::runtime_error("The report export was cancelled.") {}
};

namespace ReportWriters {

// Rows a sheet holds below its header rows.
inline constexpr size_t xlsxMaximumRows = 1048576;
inline constexpr int xlsxMaximumStringLength = 32767;
inline constexpr int xlsxMaximumOutlineLevel = 7;

// Writes `document` to `path` as `type` (print writes HTML).
void write(ReportExportType type, const ReportDocument& document, const QString& path,
           const ReportWriteControl& control = {});
// Writes to an open device (XLSX through a temporary file in the profile).
void write(ReportExportType type, const ReportDocument& document, QIODevice& device,
           const ReportWriteControl& control = {});

// The HTML page in memory (prints).
QByteArray htmlData(const ReportDocument& document, const ReportWriteControl& control = {});

// The XLSX sheet name for a title.
QString xlsxSheetName(const QString& title);
// The CSV field for a text (quoted when needed, formula prefix added).
QString csvField(const QString& text);
// Escaped for HTML text and attribute values.
QString htmlEscaped(const QString& text);
// The folder of the XLSX writer's temporary files (inside the profile).
QString temporaryDirectory();

}  // namespace ReportWriters
