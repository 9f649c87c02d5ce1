#include "HalvikUI/reports/writers/ReportFormats.h"

#include "foundation/Localization.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QString reportExportTypeCaseName(ReportExportType type)
{
    switch (type) {
    case ReportExportType::xlsx: return QStringLiteral("xlsx");
    case ReportExportType::csv: return QStringLiteral("csv");
    case ReportExportType::print: return QStringLiteral("print");
    case ReportExportType::html: return QStringLiteral("html");
    case ReportExportType::json: return QStringLiteral("json");
    }
    return QStringLiteral("json");
}

QString reportDurationFormatCaseName(ReportDurationFormat format)
{
    switch (format) {
    case ReportDurationFormat::hoursMinutesSeconds: return QStringLiteral("hoursMinutesSeconds");
    case ReportDurationFormat::hoursMinutes: return QStringLiteral("hoursMinutes");
    case ReportDurationFormat::decimalHours: return QStringLiteral("decimalHours");
    }
    return QStringLiteral("hoursMinutesSeconds");
}

std::optional<ReportExportType> reportExportTypeFromRaw(int raw)
{
    if (raw < 0 || raw > 4) return std::nullopt;
    return ReportExportType(raw);
}

std::optional<ReportDurationFormat> reportDurationFormatFromRaw(int raw)
{
    if (raw < 0 || raw > 2) return std::nullopt;
    return ReportDurationFormat(raw);
}

QString reportFileExtension(ReportExportType type)
{
    switch (type) {
    case ReportExportType::xlsx: return QStringLiteral("xlsx");
    case ReportExportType::csv: return QStringLiteral("csv");
    case ReportExportType::html: return QStringLiteral("html");
    default: return QStringLiteral("json");
    }
}

namespace {

// "<whole><separator><two digits>[<separator><two digits>]", written by hand:
// reports format hundreds of thousands of durations.
QString joinedDigits(qint64 whole, char separator, int first, int second = -1)
{
    char buffer[40];
    int length = std::snprintf(buffer, sizeof buffer, "%lld%c%02d", static_cast<long long>(whole), separator, first);
    if (second >= 0 && length > 0 && length < int(sizeof buffer))
        length += std::snprintf(buffer + length, sizeof buffer - size_t(length), ":%02d", second);
    return QString::fromLatin1(buffer, std::max(0, std::min(length, int(sizeof buffer) - 1)));
}

}  // namespace

QString formatReportDuration(double seconds, ReportDurationFormat format)
{
    // Beyond this (about 300 million years) the digits mean nothing.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e16) seconds = 0;
    switch (format) {
    case ReportDurationFormat::hoursMinutesSeconds: {
        const qint64 total = qint64(std::llround(seconds));
        return joinedDigits(total / 3600, ':', int((total / 60) % 60), int(total % 60));
    }
    case ReportDurationFormat::hoursMinutes: {
        const qint64 minutes = qint64(std::llround(seconds / 60));
        return joinedDigits(minutes / 60, ':', int(minutes % 60));
    }
    case ReportDurationFormat::decimalHours: {
        const qint64 hundredths = qint64(std::llround(seconds / 36));
        return joinedDigits(hundredths / 100, '.', int(hundredths % 100));
    }
    }
    return {};
}

QString sanitizedReportFileName(const QString& name, const QString& extension)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c.category() == QChar::Other_Format
                             || u == 0x2028 || u == 0x2029;
        cleaned.append(c == QLatin1Char('/') || control ? QLatin1Char('-') : c);
    }
    cleaned = cleaned.trimmed();
    // A name of dots alone would name a folder.
    if (cleaned == QLatin1String(".") || cleaned == QLatin1String("..")) cleaned.clear();
    // At most 200 bytes of UTF-8, never cutting a character in two.
    constexpr int maximumBytes = 200;
    if (cleaned.toUtf8().size() > maximumBytes) {
        QString cut;
        int bytes = 0;
        for (int i = 0; i < cleaned.size();) {
            const int length = cleaned.at(i).isHighSurrogate() && i + 1 < cleaned.size() ? 2 : 1;
            const int size = cleaned.mid(i, length).toUtf8().size();
            if (bytes + size > maximumBytes) break;
            cut += cleaned.mid(i, length);
            bytes += size;
            i += length;
        }
        cleaned = cut.trimmed();
    }
    if (cleaned.isEmpty())
        cleaned = L("Report", "Layout: Reports: File name of an exported report whose projects have no name.");
    if (extension.isEmpty()) return cleaned;
    return cleaned + QLatin1Char('.') + extension;
}
