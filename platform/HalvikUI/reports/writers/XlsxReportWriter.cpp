// The spreadsheet writer, over libxlsxwriter (constant memory: rows are
// written in order and leave memory as they go).

#include "HalvikUI/reports/writers/ReportWriter.h"

#include "HalvikUI/reports/writers/ReportWriterPrivate.h"

#include "foundation/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ReportWriters {

namespace {

// At most `count` code points of `text`.
QString leftCodePoints(const QString& text, int count)
{
    int units = 0;
    int points = 0;
    while (units < text.size() && points < count) {
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
        ++points;
    }
    return text.left(units);
}

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw ReportWriteError(
        Localization::localizedFormat("The report could not be saved as “%@”: %@",
                                      "Layout: Reports: Error when saving an exported report failed; the placeholders "
                                      "are the file name and the system's reason.",
                                      QFileInfo(path).fileName(), reason)
            .toStdString());
}

[[noreturn]] void failWith(const QString& path, lxw_error error)
{
    fail(path, QString::fromUtf8(lxw_strerror(error)));
}

// One workbook being written; freed without writing unless closed.
class Workbook {
public:
    Workbook(const QString& path, const QString& temporaryDirectory) : m_path(path)
    {
        m_file = QFile::encodeName(path);
        m_tmpdir = QFile::encodeName(temporaryDirectory);
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        options.use_zip64 = LXW_TRUE;
        m_workbook = workbook_new_opt(m_file.constData(), &options);
        if (!m_workbook)
            fail(path, L("The spreadsheet could not be created.",
                         "Layout: Reports: Error when the spreadsheet library could not start a file."));
    }
    ~Workbook()
    {
        if (m_workbook) lxw_workbook_free(m_workbook);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return m_workbook; }
    void close()
    {
        lxw_workbook* workbook = m_workbook;
        m_workbook = nullptr;
        const lxw_error error = workbook_close(workbook);
        if (error != LXW_NO_ERROR) failWith(m_path, error);
    }

private:
    QString m_path;
    QByteArray m_file;
    QByteArray m_tmpdir;
    lxw_workbook* m_workbook = nullptr;
};

class SheetWriter {
public:
    SheetWriter(lxw_worksheet* sheet, const QString& path) : m_sheet(sheet), m_path(path) {}

    void string(lxw_row_t row, lxw_col_t column, const QString& text, lxw_format* format = nullptr)
    {
        const QByteArray utf8 = leftCodePoints(text, xlsxMaximumStringLength).toUtf8();
        check(worksheet_write_string(m_sheet, row, column, utf8.constData(), format));
    }
    void number(lxw_row_t row, lxw_col_t column, double value, lxw_format* format)
    {
        check(worksheet_write_number(m_sheet, row, column, value, format));
    }
    void rowOptions(lxw_row_t row, int level, lxw_format* format = nullptr)
    {
        if (level <= 0 && !format) return;
        lxw_row_col_options options{};
        options.level = uint8_t(std::clamp(level, 0, xlsxMaximumOutlineLevel));
        check(worksheet_set_row_opt(m_sheet, row, LXW_DEF_ROW_HEIGHT, format, &options));
    }
    void column(lxw_col_t column, double width)
    {
        check(worksheet_set_column(m_sheet, column, column, width, nullptr));
    }
    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR) failWith(m_path, error);
    }

private:
    lxw_worksheet* m_sheet;
    QString m_path;
};

lxw_format* makeFormat(lxw_workbook* workbook, const QString& path, const char* numberFormat, bool bold)
{
    lxw_format* format = workbook_add_format(workbook);
    if (!format)
        fail(path, L("The spreadsheet could not be created.",
                     "Layout: Reports: Error when the spreadsheet library could not start a file."));
    if (numberFormat) format_set_num_format(format, numberFormat);
    if (bold) format_set_bold(format);
    return format;
}

// Writes the sheet into `path` (a new file).
void writeWorkbook(const ReportDocument& document, const QString& path, const ReportWriteControl& control)
{
    const size_t total = document.rows ? document.rows->rowCount() : 0;
    // Title, date range, a gap, the header, the rows, the total.
    const size_t headRows = 4;
    if (headRows + total + 1 > xlsxMaximumRows)
        throw ReportWriteError(
            Localization::localizedFormat("The report has %@ rows, more than a spreadsheet holds (%@). Choose a "
                                          "shorter date range or hide the time span column.",
                                          "Layout: Reports: Error when a report has too many rows for a spreadsheet; "
                                          "the placeholders are the numbers of rows.",
                                          qulonglong(total), qulonglong(xlsxMaximumRows - headRows - 1))
                .toStdString());

    QDir().mkpath(temporaryDirectory());
    Workbook workbook(path, temporaryDirectory());
    const QByteArray sheetName = xlsxSheetName(document.title).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), sheetName.constData());
    if (!sheet) {
        sheet = workbook_add_worksheet(workbook.get(), "Report");
        if (!sheet)
            fail(path, L("The spreadsheet could not be created.",
                         "Layout: Reports: Error when the spreadsheet library could not start a file."));
    }
    SheetWriter out(sheet, path);

    const char* durationNumberFormat = "[h]:mm:ss";
    double durationScale = 1.0 / 86400;
    switch (document.durationFormat) {
    case ReportDurationFormat::hoursMinutesSeconds: break;
    case ReportDurationFormat::hoursMinutes: durationNumberFormat = "[h]:mm"; break;
    case ReportDurationFormat::decimalHours:
        durationNumberFormat = "0.00";
        durationScale = 1.0 / 3600;
        break;
    }
    lxw_format* bold = makeFormat(workbook.get(), path, nullptr, true);
    lxw_format* duration = makeFormat(workbook.get(), path, durationNumberFormat, false);
    lxw_format* boldDuration = makeFormat(workbook.get(), path, durationNumberFormat, true);
    const auto seconds = [durationScale](double value) {
        return (std::isfinite(value) && value > 0 ? value : 0) * durationScale;
    };

    const auto& columns = document.columns;
    for (size_t i = 0; i < columns.size(); ++i)
        out.column(lxw_col_t(i), columns[i].kind == ReportCellKind::duration   ? 12
                                 : columns[i].kind == ReportCellKind::timespan ? 30
                                                                               : 40);
    out.string(0, 0, document.title, bold);
    if (document.dateRange) out.string(1, 0, detail::dateRangeText(*document.dateRange));
    const lxw_row_t headerRow = 3;
    for (size_t i = 0; i < columns.size(); ++i) out.string(headerRow, lxw_col_t(i), columns[i].title, bold);

    detail::BatchGate gate(control, total);
    ReportRowValues row;
    lxw_row_t sheetRow = headerRow + 1;
    for (size_t r = 0; r < total; ++r, ++sheetRow) {
        gate.beforeRow(r);
        document.rows->row(r, row);
        out.rowOptions(sheetRow, row.level);
        for (size_t i = 0; i < columns.size() && i < row.cells.size(); ++i) {
            const ReportCellValue& cell = row.cells[i];
            if (columns[i].kind == ReportCellKind::duration) out.number(sheetRow, lxw_col_t(i), seconds(cell.seconds), duration);
            else if (!cell.text.isEmpty()) out.string(sheetRow, lxw_col_t(i), cell.text);
        }
    }
    const detail::TotalRowLayout totalRow = detail::totalRowLayout(document);
    out.string(sheetRow, lxw_col_t(totalRow.label), detail::totalTitle(), bold);
    out.number(sheetRow, lxw_col_t(totalRow.total), seconds(document.totalSeconds), boldDuration);
    gate.finished();
    workbook.close();
}

}  // namespace

QString xlsxSheetName(const QString& title)
{
    QString name;
    for (QChar c : title) {
        if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20) continue;
        name += c;
    }
    name = leftCodePoints(name.trimmed(), 31).trimmed();
    // A name may not start or end with an apostrophe.
    while (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Report") : name;
}

namespace detail {

void writeXlsxFile(const ReportDocument& document, const QString& path, const ReportWriteControl& control)
{
    // Written beside the target under a temporary name, then renamed over
    // it: a failure or a cancellation leaves an existing file as it was.
    const QFileInfo target(path);
    QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                           QStringLiteral(".XXXXXX.xlsx"));
    if (!reserve.open()) fail(path, reserve.errorString());
    const QString temporaryPath = reserve.fileName();
    reserve.close();
    try {
        writeWorkbook(document, temporaryPath, control);
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (target.exists()) permissions = QFile::permissions(path);
        QFile::setPermissions(temporaryPath, permissions);
        if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
            fail(path, QString::fromLocal8Bit(std::strerror(errno)));
        reserve.setAutoRemove(false);
    } catch (...) {
        QFile::remove(temporaryPath);
        throw;
    }
}

}  // namespace detail
}  // namespace ReportWriters
