#pragma once

// The Reports layout: a report of the window's range, filters and selected
// projects in one of two modes, picked at the top of the right sidebar:
// "Easy", the column report of the coordinator (activity-lists/
// ReportCoordinator.h), and "Advanced", a tree grouped by the report
// settings. The right sidebar holds the mode selector, the column settings
// or the report settings, and the export settings with the export button.
//
// Switching the mode rebuilds nothing: it switches the shown list, the
// visible settings, the export switches, the export button's source, the
// header's total and the selected date ranges. The Advanced tree is
// computed only while the layout is shown and in Advanced mode.
//
// Exports and prints (ReportsLayout+WebView.cpp): the save panel is a sheet
// on the settings' window; the file is written off the main thread behind a
// progress sheet with Cancel (ReportsLayout+WebView.h); a print lays the
// report's HTML out as a document and runs the print panel for the window.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "HalvikUI/StackViewController.h"
#include "HalvikUI/reports/ReportControllers.h"
#include "activity-lists/ActivityListController.h"
#include "activity-lists/ReportCoordinator.h"
#include "appkit/SegmentedControl.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/MainWindowLayout.h"
#include "main-window/ReportsLayout+WebView.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ActivityListViewModel;
class OperationQueue;
class PrintOperation;
class PotentiallyMutableDatabase;
class UnfilteredActivityListViewModel;

class ReportsLayout : public QObject, public MainWindowLayoutBase, public ExportSettingsControllerDelegate {
    Q_OBJECT

public:
    static inline const QString mayShowTimelineKey = QStringLiteral("ReportsLayout_mayShowTimeline");
    static inline const QString lastReportModeKey = QStringLiteral("ReportsLayout_lastReportMode");
    static inline const QString fallBackToLegacyWebViewKey = QStringLiteral("ReportsLayout_fallBackToLegacyWebView");
    // Where the export's errors come from.
    static inline const QString errorSourceFile = QStringLiteral("Halvik/ReportsLayout+WebView");
    // The margins of every print, in points.
    static constexpr double printMargin = 30;

    // The modes the selector offers, in its order: Easy, Advanced.
    static const std::vector<ReportMode>& allowedReportModes();
    // "ReportsLayout_lastReportMode" when it names an offered mode, else Easy.
    static ReportMode storedReportMode();
    // The save panel's proposed name: the report name made safe, with the
    // export type's extension.
    static QString proposedFileName(const QString& reportName, ReportExportType type);

    // Reads "ReportsLayout_mayShowTimeline" once (absent: false).
    ReportsLayout();
    ~ReportsLayout() override;

    // Called once by the window controller while its window loads.
    // `pickerDateRange` is the date-range picker's own value stream; the
    // pointers are not owned and must outlive the layout (they may be null:
    // nothing is computed then); `header` is shown above the report.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<DateRangePickerValue> pickerDateRange, ActivityListViewModel* activityList,
                 UnfilteredActivityListViewModel* unfilteredActivityList, rx::Observable<double> durationThreshold,
                 rx::Observable<std::vector<GroupingListElement>> selectedProjects, DashboardSection::ViewPointer header,
                 rx::Observable<OptionalDashboardSections> noDataSections, OperationQueue& queueForLongRunningTasks);
    bool isPrepared() const { return m_prepared; }

    // SidebarItem
    // "Reports".
    QString title() const override;
    QIcon tabBarIcon() const override;
    bool canBeHidden() const override { return false; }

    // MainWindowLayout
    QString identifier() const override { return QStringLiteral("ReportsLayout"); }
    // "ReportsLayout." and the current mode's case name.
    QString screenIdentifier() const override;
    rx::Observable<DashboardSections> sections() const override;
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override;
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override;
    void revealActivity(double) override {}
    bool mayShowTimeline() const override { return m_mayShowTimeline; }
    bool batchCreateTaskPreviewEnabled() const override { return false; }
    QWidget* accessoryView() const override { return nullptr; }
    // The settings stack (mode, column or report settings, export).
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return settingsStackController; }

    // ---- Fields ----
    rx::DisposeBag disposeBag;
    rx::BehaviorRelay<std::optional<DashboardSection>> currentSectionVariable{std::nullopt};
    QPointer<SegmentedControl> reportModeSelector;
    rx::BehaviorRelay<ReportMode> reportMode{ReportMode::new_};
    const std::shared_ptr<StackViewController> settingsStackController;
    const std::shared_ptr<ReportSettingsController> reportSettingsController;
    const std::shared_ptr<ExportSettingsController> exportSettingsController;
    // The document of the print in progress.
    std::optional<WebViewHolder> webViewForPrinting;
    // The report name of the last Advanced print (never cleared).
    std::optional<QString> reportTitleForPrinting;
    const std::shared_ptr<HierarchicalActivityListController> reportContentsController;
    const std::shared_ptr<ReportCoordinator> reportCoordinator;
    std::optional<rx::Observable<ReportSettingsPointer>> reportSettingsObservable;
    rx::BehaviorRelay<DateRangePickerValue> presentedDateRange{DateRangePickerValue::today()};
    rx::BehaviorRelay<std::vector<GroupingListElement>> selectedProjects{{}};

    // The views of the settings stack (after `prepare`).
    QWidget* reportModeSelectorContainer() const { return m_selectorContainer; }
    SolidBackgroundView* settingsSeparator() const { return m_separator; }

    // ---- Export and print (ReportsLayout+WebView.cpp) ----
    // ExportSettingsControllerDelegate
    void exportSettingsControllerDidRequestExport(ExportSettingsController& controller) override;
    // The name of the report: the selected projects described.
    QString reportName() const;
    // The report's date range (the picker's value now).
    std::optional<DateRangeHolder> reportDateRange() const;
    // Writes off the main thread (tests wait on its queue).
    ReportExportRunner& exportRunner() { return m_exportRunner; }
    // A print of HTML `data`: the document replaces any earlier one, and
    // prints when its loading finished (posted to the main queue).
    void loadForPrinting(const QByteArray& data, WebViewHolder::Kind kind);
    // The loading of `document` finished: prints it when it is still the
    // current print's document.
    void printDocumentDidFinishLoading(const std::shared_ptr<QTextDocument>& document);
    // 30-point margins, the panel's options, the job title, the window.
    void runPrintOperation(const std::shared_ptr<PrintOperation>& operation, const std::optional<QString>& title);
    void printOperationDidRun(PrintOperation& operation, bool success);

private:
    void exportColumnReport(ExportSettingsController& controller);
    void exportLegacyReport(const ExportSettings& settings, const QString& path, const HierarchyNodePointer& root,
                            const QString& name, Window* window);
    void writeColumnReport(const ExportSettings& settings, const QString& path, const FlatActivityHolder::List& list,
                           const QString& name, Window* window);
    void printLegacyReport(const QString& name, ExportSettingsController& controller);
    void printColumnReport(const ExportSettings& settings, const FlatActivityHolder::List& list, const QString& name,
                           Window* window);
    static void logExportSettings(const ExportSettings& settings, const QString& prefix);

    bool m_mayShowTimeline = false;
    bool m_prepared = false;
    rx::BehaviorRelay<OptionalDashboardSections> m_noDataSections{std::nullopt};
    QPointer<QWidget> m_selectorContainer;
    QPointer<SolidBackgroundView> m_separator;
    ReportExportRunner m_exportRunner;
};
