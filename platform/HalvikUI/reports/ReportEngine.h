#pragma once

// The column report engine: rows from the visible activities and time
// entries, by the visible key columns, sorted by the report's sort order.
//
// - Items equal in every visible key column (project, title, notes) merge
//   into one row, their durations summed. While the time span shows,
//   nothing merges: one row per app activity or time entry.
// - Durations follow the time totals rule (TimeTotals.h) over the included
//   activities within the range: a second counts once, for the time entry
//   covering it, else for the app activity that started last. The rows'
//   durations therefore add up to the header's total.
// - `FlatActivityHolder::makeColumnReportObservable` (ActivityHolders.h)
//   runs `computeColumnReport` on the given queue; a newer input cancels
//   the run before it, results arrive on the main thread.

#include "HalvikUI/reports/ReportColumns.h"
#include "HalvikUI/reports/writers/ReportWriter.h"

#include <memory>
#include <optional>
#include <vector>

class Operation;

struct ColumnReportInput {
    AppActivitiesHolder appActivities;
    TaskActivitiesHolder taskActivities;
    // Counted within this range (none: the app activities' holder's range).
    std::optional<DateRangeHolder> range;
    std::shared_ptr<const ReportColumnGrouping> grouping;
    std::shared_ptr<const ReportContext> context;
    ReportColumnSortDescriptors sortDescriptors;
    // For running time entries (seconds since the reference date).
    double now = 0;
};

// The rows, sorted; none once `operation` is cancelled (checked between
// batches of activities).
std::optional<std::vector<FlatGroupPointer>> computeColumnReport(const ColumnReportInput& input,
                                                                 const Operation* operation = nullptr);

// The sum of the rows' durations (the report's total).
double columnReportTotal(const std::vector<FlatGroupPointer>& rows);

// The document the writers write for rows of a column report: the visible
// columns in type order, the rows, the total.
ReportDocument makeColumnReportDocument(const ReportColumnGrouping& grouping,
                                        const std::vector<FlatGroupPointer>& rows,
                                        const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle,
                                        ReportDurationFormat durationFormat);

// The shown local times of a range (the writers' date range).
std::optional<std::pair<QDateTime, QDateTime>> reportDateRange(const std::optional<DateRangeHolder>& range);
