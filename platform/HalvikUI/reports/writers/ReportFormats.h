#pragma once

// The kinds of report files and how they write durations. Shared by the
// export settings, the report engine and the writers.

#include <QString>

#include <optional>

// Raw values are stored in the export settings.
enum class ReportExportType : int {
    xlsx = 0,
    csv = 1,
    print = 2,  // HTML for a print, never a file of its own
    html = 3,
    json = 4,
};

enum class ReportDurationFormat : int {
    hoursMinutesSeconds = 0,  // "1:02:05"
    hoursMinutes = 1,         // "1:02"
    decimalHours = 2,         // "1.03"
};

// "xlsx", "csv", "print", "html", "json".
QString reportExportTypeCaseName(ReportExportType type);
// "hoursMinutesSeconds", "hoursMinutes", "decimalHours".
QString reportDurationFormatCaseName(ReportDurationFormat format);
// The raw value's case; none for an unknown raw value.
std::optional<ReportExportType> reportExportTypeFromRaw(int raw);
std::optional<ReportDurationFormat> reportDurationFormatFromRaw(int raw);
// The file name extension of a save: "xlsx", "csv", "html", or "json" for
// every other type (a print saves no file).
QString reportFileExtension(ReportExportType type);

// A duration in seconds as the format writes it; a non-finite or negative
// duration counts as 0. Seconds are rounded to whole seconds (whole minutes
// for hoursMinutes, hundredths of an hour for decimalHours).
QString formatReportDuration(double seconds, ReportDurationFormat format);

// A file name for a report: "/" and control characters become "-", spaces
// at both ends go, at most 200 bytes of UTF-8 (cut between characters)
// before ".<extension>"; an empty name becomes the localised "Report".
// `extension` empty: no extension is added.
QString sanitizedReportFileName(const QString& name, const QString& extension);
