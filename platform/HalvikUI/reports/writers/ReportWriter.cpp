#include "HalvikUI/reports/writers/ReportWriter.h"

#include "HalvikUI/reports/writers/ReportWriterPrivate.h"

#include "foundation/Localization.h"
#include "foundation/Profile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>

namespace ReportWriters {
namespace detail {

QString totalTitle()
{
    return L("Total", "Layout: Reports: Title of the total row of an exported report.");
}

QString dateRangeText(const std::pair<QDateTime, QDateTime>& range)
{
    const QLocale locale;
    const QString start = locale.toString(range.first.date(), QLocale::ShortFormat);
    // The end is exclusive: a range to midnight ends on the day before.
    QDateTime last = range.second;
    if (last > range.first && last.time() == QTime(0, 0)) last = last.addSecs(-1);
    const QString end = locale.toString(last.date(), QLocale::ShortFormat);
    return start == end ? start : start + QStringLiteral(" – ") + end;
}

int durationColumn(const ReportDocument& document)
{
    for (size_t i = 0; i < document.columns.size(); ++i)
        if (document.columns[i].kind == ReportCellKind::duration) return int(i);
    return -1;
}

TotalRowLayout totalRowLayout(const ReportDocument& document)
{
    const int duration = durationColumn(document);
    TotalRowLayout layout;
    layout.total = duration >= 0 ? size_t(duration) : std::max<size_t>(document.columns.size(), 1);
    layout.label = layout.total == 0 ? 1 : 0;
    layout.cells = std::max({document.columns.size(), layout.total + 1, layout.label + 1});
    return layout;
}

}  // namespace detail

using namespace detail;

namespace {

double finiteSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

size_t rowCount(const ReportDocument& document)
{
    return document.rows ? document.rows->rowCount() : 0;
}

QString cellText(const ReportDocument& document, const ReportDocumentColumn& column, const ReportCellValue& cell)
{
    if (column.kind == ReportCellKind::duration) return formatReportDuration(cell.seconds, document.durationFormat);
    return cell.text;
}

// Collects UTF-8 output and hands it to the device in large pieces.
class Output {
public:
    explicit Output(QIODevice& device) : m_device(device) { m_buffer.reserve(1 << 16); }
    void append(const QString& text) { m_buffer += text.toUtf8(); flushIfFull(); }
    void append(const char* text) { m_buffer += text; flushIfFull(); }
    void appendBytes(const QByteArray& bytes) { m_buffer += bytes; flushIfFull(); }
    void flush()
    {
        if (m_buffer.isEmpty()) return;
        if (m_device.write(m_buffer) != m_buffer.size())
            throw ReportWriteError(
                Localization::localizedFormat("The report could not be written: %@",
                                              "Layout: Reports: Error when writing an exported report failed; the "
                                              "placeholder is the system's reason.",
                                              m_device.errorString())
                    .toStdString());
        m_buffer.clear();
    }

private:
    void flushIfFull()
    {
        if (m_buffer.size() >= (1 << 16)) flush();
    }
    QIODevice& m_device;
    QByteArray m_buffer;
};

// MARK: CSV

void writeCSV(const ReportDocument& document, QIODevice& device, const ReportWriteControl& control)
{
    Output out(device);
    out.append("\xEF\xBB\xBF");
    const auto& columns = document.columns;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out.append(",");
        out.append(csvField(columns[i].title));
    }
    out.append("\r\n");
    const size_t total = rowCount(document);
    BatchGate gate(control, total);
    ReportRowValues row;
    QString line;
    for (size_t r = 0; r < total; ++r) {
        gate.beforeRow(r);
        document.rows->row(r, row);
        line.resize(0);  // keeps its capacity
        bool firstText = true;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) line += QLatin1Char(',');
            const ReportCellValue empty;
            const ReportCellValue& cell = i < row.cells.size() ? row.cells[i] : empty;
            QString text = cellText(document, columns[i], cell);
            if (columns[i].kind == ReportCellKind::text && firstText) {
                firstText = false;
                // A tree's depth as indentation of its first text.
                if (row.level > 0 && !text.isEmpty()) {
                    line += csvQuoted(QString(row.level * 2, QLatin1Char(' ')) + csvDisarmed(text));
                    continue;
                }
            }
            line += csvField(text);
        }
        line += QStringLiteral("\r\n");
        out.append(line);
    }
    // The total row: its title first, the total under the duration column.
    const TotalRowLayout totalRow = totalRowLayout(document);
    line.clear();
    for (size_t i = 0; i < totalRow.cells; ++i) {
        if (i) line += QLatin1Char(',');
        if (i == totalRow.label) line += csvField(totalTitle());
        else if (i == totalRow.total) line += csvField(formatReportDuration(document.totalSeconds, document.durationFormat));
    }
    line += QStringLiteral("\r\n");
    out.append(line);
    out.flush();
    gate.finished();
}

// MARK: HTML

void writeHTML(const ReportDocument& document, QIODevice& device, const ReportWriteControl& control)
{
    Output out(device);
    const QString title = htmlEscaped(document.title);
    out.append("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
    out.append(title);
    out.append("</title>\n<style>\n"
               "body { font-family: sans-serif; font-size: 10pt; color: #000; }\n"
               "h1 { font-size: 14pt; margin: 0 0 4pt 0; }\n"
               "p.range { color: #555; margin: 0 0 8pt 0; }\n"
               "table { border-collapse: collapse; width: 100%; }\n"
               "th { text-align: left; border-bottom: 1px solid #888; padding: 2pt 6pt; }\n"
               "td { padding: 2pt 6pt; border-bottom: 1px solid #ddd; vertical-align: top; }\n"
               "th.duration, td.duration { text-align: right; white-space: nowrap; }\n"
               "tr.total td { font-weight: bold; border-top: 1px solid #888; border-bottom: none; }\n"
               "</style>\n</head>\n<body>\n<h1>");
    out.append(title);
    out.append("</h1>\n");
    if (document.dateRange) {
        out.append("<p class=\"range\">");
        out.append(htmlEscaped(dateRangeText(*document.dateRange)));
        out.append("</p>\n");
    }
    const auto& columns = document.columns;
    out.append("<table>\n<thead>\n<tr>");
    for (const ReportDocumentColumn& column : columns) {
        out.append(column.kind == ReportCellKind::duration ? "<th class=\"duration\">" : "<th>");
        out.append(htmlEscaped(column.title));
        out.append("</th>");
    }
    out.append("</tr>\n</thead>\n<tbody>\n");
    const size_t total = rowCount(document);
    BatchGate gate(control, total);
    ReportRowValues row;
    QString line;
    for (size_t r = 0; r < total; ++r) {
        gate.beforeRow(r);
        document.rows->row(r, row);
        line = QStringLiteral("<tr>");
        bool firstText = true;
        for (size_t i = 0; i < columns.size(); ++i) {
            const ReportCellValue empty;
            const ReportCellValue& cell = i < row.cells.size() ? row.cells[i] : empty;
            if (columns[i].kind == ReportCellKind::duration) line += QStringLiteral("<td class=\"duration\">");
            else if (columns[i].kind == ReportCellKind::text && firstText && row.level > 0)
                line += QStringLiteral("<td style=\"padding-left: %1pt\">").arg(6 + 12 * row.level);
            else line += QStringLiteral("<td>");
            if (columns[i].kind == ReportCellKind::text) firstText = false;
            line += htmlEscaped(cellText(document, columns[i], cell));
            line += QStringLiteral("</td>");
        }
        line += QStringLiteral("</tr>\n");
        out.append(line);
    }
    const TotalRowLayout totalRow = totalRowLayout(document);
    line = QStringLiteral("<tr class=\"total\">");
    for (size_t i = 0; i < totalRow.cells; ++i) {
        if (i == totalRow.total)
            line += QStringLiteral("<td class=\"duration\">")
                    + htmlEscaped(formatReportDuration(document.totalSeconds, document.durationFormat))
                    + QStringLiteral("</td>");
        else if (i == totalRow.label) line += QStringLiteral("<td>") + htmlEscaped(totalTitle()) + QStringLiteral("</td>");
        else line += QStringLiteral("<td></td>");
    }
    line += QStringLiteral("</tr>\n");
    out.append(line);
    out.append("</tbody>\n</table>\n</body>\n</html>\n");
    out.flush();
    gate.finished();
}

// MARK: JSON

// A JSON string literal.
void appendJSONString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void appendJSONNumber(QByteArray& out, double value)
{
    value = finiteSeconds(value);
    if (value == std::floor(value) && value < 9.0e15) out += QByteArray::number(qint64(value));
    else out += QByteArray::number(value, 'g', 15);
}

QString isoDate(const QDateTime& dateTime)
{
    return dateTime.toOffsetFromUtc(dateTime.offsetFromUtc()).toString(Qt::ISODate);
}

void appendDuration(QByteArray& out, double seconds, ReportDurationFormat format)
{
    out += "\"duration\":";
    appendJSONNumber(out, seconds);
    out += ",\"durationText\":";
    appendJSONString(out, formatReportDuration(seconds, format));
}

void writeJSON(const ReportDocument& document, QIODevice& device, const ReportWriteControl& control)
{
    Output out(device);
    QByteArray chunk;
    chunk += "{\"title\":";
    appendJSONString(chunk, document.title);
    chunk += ",\"dateRange\":";
    if (document.dateRange) {
        chunk += "{\"start\":";
        appendJSONString(chunk, isoDate(document.dateRange->first));
        chunk += ",\"end\":";
        appendJSONString(chunk, isoDate(document.dateRange->second));
        chunk += "}";
    } else {
        chunk += "null";
    }
    chunk += ",\"columns\":[";
    const auto& columns = document.columns;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) chunk += ",";
        chunk += "{\"identifier\":";
        appendJSONString(chunk, columns[i].identifier);
        chunk += ",\"title\":";
        appendJSONString(chunk, columns[i].title);
        chunk += "}";
    }
    chunk += "],\"rows\":[";
    out.appendBytes(chunk);

    // Rows stay open until the next row at their level or above, so that
    // their children nest inside them.
    struct OpenRow {
        bool hasChildren = false;
    };
    std::vector<OpenRow> open;
    bool anyTopLevel = false;
    const size_t total = rowCount(document);
    BatchGate gate(control, total);
    ReportRowValues row;
    for (size_t r = 0; r < total; ++r) {
        gate.beforeRow(r);
        document.rows->row(r, row);
        chunk.clear();
        const size_t level = std::min<size_t>(size_t(std::max(row.level, 0)), open.size());
        while (open.size() > level) {
            if (open.back().hasChildren) chunk += "]";
            chunk += "}";
            open.pop_back();
        }
        if (level == 0) {
            if (anyTopLevel) chunk += ",";
            anyTopLevel = true;
        } else {
            OpenRow& parent = open.back();
            chunk += parent.hasChildren ? "," : ",\"children\":[";
            parent.hasChildren = true;
        }
        chunk += "{";
        bool first = true;
        for (size_t i = 0; i < columns.size(); ++i) {
            const ReportCellValue empty;
            const ReportCellValue& cell = i < row.cells.size() ? row.cells[i] : empty;
            if (!first) chunk += ",";
            first = false;
            switch (columns[i].kind) {
            case ReportCellKind::duration: appendDuration(chunk, cell.seconds, document.durationFormat); break;
            case ReportCellKind::text:
                appendJSONString(chunk, columns[i].identifier);
                chunk += ":";
                appendJSONString(chunk, cell.text);
                break;
            case ReportCellKind::timespan:
                appendJSONString(chunk, columns[i].identifier);
                if (cell.start.isValid() && cell.end.isValid()) {
                    chunk += ":{\"start\":";
                    appendJSONString(chunk, isoDate(cell.start));
                    chunk += ",\"end\":";
                    appendJSONString(chunk, isoDate(cell.end));
                    chunk += "}";
                } else {
                    chunk += ":null";
                }
                break;
            }
        }
        open.push_back({});
        out.appendBytes(chunk);
    }
    chunk.clear();
    while (!open.empty()) {
        if (open.back().hasChildren) chunk += "]";
        chunk += "}";
        open.pop_back();
    }
    chunk += "],\"total\":{";
    appendDuration(chunk, document.totalSeconds, document.durationFormat);
    chunk += "}}\n";
    out.appendBytes(chunk);
    out.flush();
    gate.finished();
}

void writeText(ReportExportType type, const ReportDocument& document, QIODevice& device,
               const ReportWriteControl& control)
{
    switch (type) {
    case ReportExportType::csv: writeCSV(document, device, control); return;
    case ReportExportType::html:
    case ReportExportType::print: writeHTML(document, device, control); return;
    case ReportExportType::json: writeJSON(document, device, control); return;
    case ReportExportType::xlsx: break;
    }
    throw ReportWriteError("XLSX is not a text format.");
}

[[noreturn]] void failWriting(const QString& path, const QString& reason)
{
    throw ReportWriteError(
        Localization::localizedFormat("The report could not be saved as “%@”: %@",
                                      "Layout: Reports: Error when saving an exported report failed; the placeholders "
                                      "are the file name and the system's reason.",
                                      QFileInfo(path).fileName(), reason)
            .toStdString());
}

}  // namespace

void write(ReportExportType type, const ReportDocument& document, const QString& path,
           const ReportWriteControl& control)
{
    if (type == ReportExportType::xlsx) {
        writeXlsxFile(document, path, control);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) failWriting(path, file.errorString());
    try {
        writeText(type, document, file, control);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit()) failWriting(path, file.errorString());
}

void write(ReportExportType type, const ReportDocument& document, QIODevice& device,
           const ReportWriteControl& control)
{
    if (type != ReportExportType::xlsx) {
        writeText(type, document, device, control);
        return;
    }
    // The spreadsheet library writes files only: a temporary one in the
    // profile, copied to the device.
    QDir().mkpath(temporaryDirectory());
    QTemporaryFile temporary(temporaryDirectory() + QStringLiteral("/report-XXXXXX.xlsx"));
    if (!temporary.open()) failWriting(temporary.fileTemplate(), temporary.errorString());
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    writeXlsxFile(document, temporaryPath, control);
    QFile written(temporaryPath);
    if (!written.open(QIODevice::ReadOnly)) failWriting(temporaryPath, written.errorString());
    Output out(device);
    while (!written.atEnd()) {
        const QByteArray piece = written.read(1 << 16);
        if (piece.isEmpty() && written.error() != QFileDevice::NoError) failWriting(temporaryPath, written.errorString());
        out.appendBytes(piece);
    }
    out.flush();
}

QByteArray htmlData(const ReportDocument& document, const ReportWriteControl& control)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    writeHTML(document, buffer, control);
    return data;
}

QString csvField(const QString& text)
{
    return csvQuoted(csvDisarmed(text));
}

namespace detail {

QString csvDisarmed(const QString& text)
{
    if (text.isEmpty()) return text;
    const QChar first = text.at(0);
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
        first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
        return QLatin1Char('\'') + text;
    return text;
}

QString csvQuoted(const QString& text)
{
    QString value = text;
    bool quote = !value.isEmpty() && (value.front() == QLatin1Char(' ') || value.back() == QLatin1Char(' '));
    for (qsizetype i = 0; !quote && i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        quote = c == ',' || c == '"' || c == '\n' || c == '\r';
    }
    if (!quote) return value;
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

}  // namespace detail

QString htmlEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '&': out += QStringLiteral("&amp;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default:
            // Control characters have no place in a page.
            if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) out += QLatin1Char(' ');
            else out += c;
        }
    }
    return out;
}

QString temporaryDirectory()
{
    return Profile::dataDirectory() + QStringLiteral("/Temporary/Reports");
}

}  // namespace ReportWriters
