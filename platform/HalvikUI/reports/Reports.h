#pragma once

// The reports of HalvikUI: the column report (Easy) and the Advanced
// report, their settings, and their files. Which header holds what:
//
//   reports/ReportColumns.h      ReportColumnType (+ reportColumnTypeFromColumnIdentifier,
//                                reportColumnIdentifier), ReportColumn (identifier, title,
//                                widths, sort prototype, cellNib, makeTableColumn, configure),
//                                ReportCell, ReportColumnGrouping (+ Settings, allColumns,
//                                allColumnsByType, attributesForAnalyticsEvents), ReportContext,
//                                ReportRowDescriptor(WithHash), reportRowDescriptor(item),
//                                ReportColumnSortDescriptorPrototype (JSON, asNSSortDescriptor),
//                                restricted, instantiate, ReportColumnSortDescriptor,
//                                reportRowPrecedes
//   reports/ReportEngine.h       computeColumnReport, makeColumnReportDocument, reportDateRange;
//                                FlatActivityHolder::makeColumnReportObservable and
//                                makeColumnReportWebObservable are declared in
//                                activitylists/ActivityHolders.h, ReportColumnGroupingWithContext
//                                (with writeExport) in activitylists/ActivityModel.h; a report
//                                row is a FlatActivityGroup whose `reportRow` is set
//   reports/ReportSettings.h     ReportSettings (the Advanced report's GroupingMode, sortingBlock,
//                                writeExport, getHTMLData, makeDocument) and ReportSettings::Builder
//   reports/ExportSettings.h     ExportSettings (+ ExportType, DurationFormat) and its Builder
//   reports/ReportControllers.h  ReportColumnSettingsController (+ Delegate),
//                                ReportSettingsController (Qt properties "reportSettingsBuilder",
//                                "notGroupingByRawData"), ExportSettingsController (+ Delegate)
//   reports/writers/ReportFormats.h  ReportExportType, ReportDurationFormat, case names, file
//                                extensions, formatReportDuration, sanitizedReportFileName
//   reports/writers/ReportWriter.h   ReportDocument, ReportRowSource, ReportWriteControl
//                                (cancel and progress per batch), ReportWriteError,
//                                ReportWriteCancelled, ReportWriters::write (path or QIODevice),
//                                ReportWriters::htmlData
//   rx/PropertyObservable.h      rx::fromProperty: a notifying Qt property as a stream
//   StackViewController.h        the settings stack (spacing, insets, length)

#include "HalvikUI/reports/ExportSettings.h"
#include "HalvikUI/reports/ReportColumns.h"
#include "HalvikUI/reports/ReportControllers.h"
#include "HalvikUI/reports/ReportEngine.h"
#include "HalvikUI/reports/ReportSettings.h"
#include "HalvikUI/reports/writers/ReportFormats.h"
#include "HalvikUI/reports/writers/ReportWriter.h"

#include "rx/PropertyObservable.h"
