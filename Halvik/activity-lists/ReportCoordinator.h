#pragma once

// The column report of the Reports layout's Easy mode: its column settings
// (in the right sidebar), the list that shows it, the holder that computes
// it and its sort order.
//
// The sort order is one relay with three writers: a click on a column
// header, a change of the visible columns and the column settings' own
// request. Every writer goes through `sortDescriptorsKeepingVisibleColumns`
// and writes only a list that differs, so the loop through the outline's
// header settles at once: one header click re-sorts once and is stored
// once. The order is stored under "ReportCoordinator_lastSortDescriptors"
// (JSON); an unreadable stored value gives the built-in order.
//
// Main thread only.

#include "activity-lists/MultiColumnActivityListController.h"

#include "HalvikUI/reports/ReportControllers.h"

#include <QObject>
#include <QString>

#include <memory>
#include <set>

class ActivityListViewModel;
class OperationQueue;
class PotentiallyMutableDatabase;

// The Reports layout's modes, by raw value.
enum class ReportMode : int { new_ = 0, legacy = 1, newWeb = 2 };
// "new", "legacy", "newWeb".
QString reportModeCaseName(ReportMode mode);
// "Easy", "Advanced", "Web" (localised).
QString reportModeSegmentTitle(ReportMode mode);
// Whether the column report shows (Easy or Web).
inline bool isColumnReportMode(ReportMode mode) { return mode != ReportMode::legacy; }

class ReportCoordinator : public QObject, public ReportColumnSettingsControllerDelegate {
    Q_OBJECT

public:
    static inline const QString lastSortDescriptorsKey = QStringLiteral("ReportCoordinator_lastSortDescriptors");
    static inline const QString activityListAutosaveName = QStringLiteral("ReportCoordinator_activityListController");

    ReportCoordinator();
    ~ReportCoordinator() override;

    rx::DisposeBag disposeBag;
    // The report's sort order (starts as the stored one).
    rx::BehaviorRelay<ReportColumnSortDescriptorPrototypes> sortDescriptors;
    const std::shared_ptr<ReportColumnSettingsController> reportColumnSettingsController;
    const std::shared_ptr<MultiColumnActivityListController> activityListController;
    const std::shared_ptr<FlatActivityHolder> activityHolder;

    // Called once by the Reports layout. `activityList` may be null (nothing
    // is computed then).
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<ReportMode> reportMode,
                 rx::Observable<DateRangeHolder> dateRange, ActivityListViewModel* activityList,
                 rx::Observable<bool> active, OperationQueue& queueForLongRunningTasks);

    // The stored order; absent or unreadable: the built-in one.
    static ReportColumnSortDescriptorPrototypes lastSortDescriptors();
    static void setLastSortDescriptors(const ReportColumnSortDescriptorPrototypes& prototypes);
    // Duration descending, project ascending, title ascending.
    static ReportColumnSortDescriptorPrototypes builtInSortDescriptors();

    // The prototypes of the visible columns, with duration descending added
    // at the end when no duration prototype is left.
    static ReportColumnSortDescriptorPrototypes sortDescriptorsKeepingVisibleColumns(
        const ReportColumnSortDescriptorPrototypes& prototypes, const std::set<ReportColumnType>& visibleColumnTypes);
    // The prototypes of the outline's descriptors that name a report column.
    static ReportColumnSortDescriptorPrototypes sortDescriptorPrototypes(const QList<SortDescriptor>& descriptors);

    // ReportColumnSettingsControllerDelegate
    void reportColumnSettingsControllerDidChange(
        ReportColumnSettingsController& controller,
        const std::optional<ReportColumnSortDescriptorPrototypes>& prototypes) override;

    // How often the relay took a new order (tests).
    int sortDescriptorChanges() const { return m_sortDescriptorChanges; }

private:
    std::set<ReportColumnType> visibleColumnTypes() const;
    void acceptSortDescriptors(const ReportColumnSortDescriptorPrototypes& prototypes);
    rx::Observable<std::optional<FlatActivityHolder::List>> columnReportObservable(ReportMode mode);

    struct Sources;
    std::unique_ptr<Sources> m_sources;
    int m_sortDescriptorChanges = 0;
};
