#include "activity-lists/ReportCoordinator.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/ActivityListViewModel.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"

#include <stdexcept>

QString reportModeCaseName(ReportMode mode)
{
    switch (mode) {
    case ReportMode::new_: return QStringLiteral("new");
    case ReportMode::legacy: return QStringLiteral("legacy");
    case ReportMode::newWeb: return QStringLiteral("newWeb");
    }
    return QStringLiteral("new");
}

QString reportModeSegmentTitle(ReportMode mode)
{
    switch (mode) {
    case ReportMode::new_:
        return L("Easy", "Layout: Reports: Title for the new multi-column report mode, which is easier to use than the "
                         "'Advanced' mode.");
    case ReportMode::legacy: return L("Advanced", "Layout: Reports: Title for the legacy report mode.");
    case ReportMode::newWeb:
        return L("Web", "Layout: Reports: Title for the new multi-column report mode, served via the web app.");
    }
    return {};
}

// What the holder's sources are built from, kept for the mode switches.
struct ReportCoordinator::Sources {
    std::shared_ptr<PotentiallyMutableDatabase> db;
    rx::Observable<ReportColumnSortDescriptors> sortDescriptors;
    rx::Observable<std::shared_ptr<const ReportContext>> context;
    rx::Observable<std::shared_ptr<const ReportColumnGrouping>> grouping;
    rx::Observable<DateRangeHolder> dateRange;
    ActivityListViewModel* activityList = nullptr;
    rx::Observable<bool> active;
    OperationQueue* queue = nullptr;
};

ReportCoordinator::ReportCoordinator()
    : sortDescriptors(lastSortDescriptors())
    , reportColumnSettingsController(std::make_shared<ReportColumnSettingsController>())
    , activityListController(std::make_shared<MultiColumnActivityListController>())
    , activityHolder(std::make_shared<FlatActivityHolder>())
{
    activityListController->setTitle(L("Report", "Layout: Reports: Title for the Reports section."));
}

ReportCoordinator::~ReportCoordinator()
{
    if (reportColumnSettingsController->delegate() == this) reportColumnSettingsController->setDelegate(nullptr);
}

// MARK: Sort order

ReportColumnSortDescriptorPrototypes ReportCoordinator::builtInSortDescriptors()
{
    using P = ReportColumnSortDescriptorPrototype;
    return {P{ReportColumnType::duration, P::Direction::descending}, P{ReportColumnType::project, P::Direction::ascending},
            P{ReportColumnType::title, P::Direction::ascending}};
}

ReportColumnSortDescriptorPrototypes ReportCoordinator::lastSortDescriptors()
{
    const std::optional<QByteArray> stored = MainAppPreferences::sharedInstance().getData(lastSortDescriptorsKey);
    if (!stored) return builtInSortDescriptors();
    try {
        return decodeSortDescriptorPrototypes(*stored);
    } catch (const std::exception&) {
        return builtInSortDescriptors();
    }
}

void ReportCoordinator::setLastSortDescriptors(const ReportColumnSortDescriptorPrototypes& prototypes)
{
    try {
        MainAppPreferences::sharedInstance().set(QVariant(encodeSortDescriptorPrototypes(prototypes)),
                                                 lastSortDescriptorsKey);
    } catch (const std::exception&) {
        // Nothing stored: the previous value stays.
    }
}

ReportColumnSortDescriptorPrototypes ReportCoordinator::sortDescriptorsKeepingVisibleColumns(
    const ReportColumnSortDescriptorPrototypes& prototypes, const std::set<ReportColumnType>& visibleColumnTypes)
{
    ReportColumnSortDescriptorPrototypes kept = restricted(prototypes, visibleColumnTypes);
    for (const auto& prototype : kept)
        if (prototype.type == ReportColumnType::duration) return kept;
    kept.push_back({ReportColumnType::duration, ReportColumnSortDescriptorPrototype::Direction::descending});
    return kept;
}

ReportColumnSortDescriptorPrototypes ReportCoordinator::sortDescriptorPrototypes(const QList<SortDescriptor>& descriptors)
{
    ReportColumnSortDescriptorPrototypes prototypes;
    for (const SortDescriptor& descriptor : descriptors) {
        if (descriptor.key.isEmpty()) continue;
        const std::optional<ReportColumnType> type = reportColumnTypeFromColumnIdentifier(descriptor.key);
        if (!type) continue;
        prototypes.push_back({*type, descriptor.ascending ? ReportColumnSortDescriptorPrototype::Direction::ascending
                                                          : ReportColumnSortDescriptorPrototype::Direction::descending});
    }
    return prototypes;
}

std::set<ReportColumnType> ReportCoordinator::visibleColumnTypes() const
{
    return reportColumnSettingsController->reportColumnGroupingSettings().value().visibleColumnTypes;
}

void ReportCoordinator::acceptSortDescriptors(const ReportColumnSortDescriptorPrototypes& prototypes)
{
    if (prototypes == sortDescriptors.value()) return;
    ++m_sortDescriptorChanges;
    sortDescriptors.accept(prototypes);
}

void ReportCoordinator::reportColumnSettingsControllerDidChange(
    ReportColumnSettingsController&, const std::optional<ReportColumnSortDescriptorPrototypes>& prototypes)
{
    if (!prototypes) return;
    acceptSortDescriptors(sortDescriptorsKeepingVisibleColumns(*prototypes, visibleColumnTypes()));
}

// MARK: Preparing

rx::Observable<std::optional<FlatActivityHolder::List>> ReportCoordinator::columnReportObservable(ReportMode mode)
{
    using Lists = rx::Observable<std::optional<FlatActivityHolder::List>>;
    const Sources& s = *m_sources;
    switch (mode) {
    case ReportMode::new_:
        if (!s.activityList || !s.queue) return Lists::never();
        return FlatActivityHolder::makeColumnReportObservable(s.context, s.grouping, s.sortDescriptors,
                                                              s.activityList->filteredAppActivities(),
                                                              s.activityList->filteredTaskActivities(), s.active,
                                                              *s.queue);
    case ReportMode::legacy: return Lists::empty();
    case ReportMode::newWeb:
        return FlatActivityHolder::makeColumnReportWebObservable(s.db, s.context, s.dateRange, s.grouping,
                                                                 s.sortDescriptors, s.active);
    }
    return Lists::empty();
}

void ReportCoordinator::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<ReportMode> reportMode,
                                rx::Observable<DateRangeHolder> dateRange, ActivityListViewModel* activityList,
                                rx::Observable<bool> active, OperationQueue& queueForLongRunningTasks)
{
    m_sources = std::make_unique<Sources>();
    Sources& s = *m_sources;
    s.db = db;
    s.dateRange = std::move(dateRange);
    s.activityList = activityList;
    s.active = std::move(active);
    s.queue = &queueForLongRunningTasks;

    // 1. The engine's sort order.
    s.sortDescriptors = sortDescriptors.asObservable()
                            .distinctUntilChanged()
                            .map([](const ReportColumnSortDescriptorPrototypes& prototypes) {
                                return instantiate(prototypes, ReportColumnGrouping::allColumnsByType());
                            })
                            .markAsHavingNoDependencies();
    // 2. The context of the report's moment: the current projects.
    if (db) {
        s.context = db->combinedProjectsHolder()
                        .asObservable()
                        .map([](const std::shared_ptr<const CombinedProjectsHolder>& projects) {
                            return std::shared_ptr<const ReportContext>(std::make_shared<ReportContext>(projects));
                        })
                        .share(1);
    } else {
        s.context = rx::Observable<std::shared_ptr<const ReportContext>>::just(std::make_shared<ReportContext>(nullptr));
    }
    // 3. The grouping of the column settings; each one is logged.
    s.grouping = reportColumnSettingsController->reportColumnGroupingSettings()
                     .asObservable()
                     .map([](const ReportColumnGrouping::Settings& settings) {
                         return std::shared_ptr<const ReportColumnGrouping>(std::make_shared<ReportColumnGrouping>(settings));
                     })
                     .share(1);
    s.grouping
        .subscribe([](const std::shared_ptr<const ReportColumnGrouping>& grouping) {
            AnalyticsWrapper::logEvent(QStringLiteral("ReportCoordinator.ReportColumnGroupingUpdated"),
                                       grouping->attributesForAnalyticsEvents(),
                                       AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
        })
        .disposed(disposeBag);

    // 4. The holder follows the mode's source.
    activityHolder->prepare(
        db, reportMode.flatMapLatest([weak = QPointer<ReportCoordinator>(this)](ReportMode mode) {
            if (!weak) return rx::Observable<std::optional<FlatActivityHolder::List>>::empty();
            return weak->columnReportObservable(mode);
        }));

    // 5. The list follows the holder.
    activityListController->loadViewIfNeeded();
    activityListController->prepare(activityHolder, db, &queueForLongRunningTasks, QStringLiteral("Reports"));
    OutlineView* outline = activityListController->outlineView();

    // 6. Column widths and order persist.
    if (outline) {
        outline->setAutosaveName(activityListAutosaveName);
        outline->setAutosaveTableColumns(true);
    }

    // 7. Every new report sizes the columns.
    activityHolder->data()
        .subscribe(rx::weakly(this, [](ReportCoordinator& self, const std::optional<FlatActivityHolder::List>&) {
            self.activityListController->autoResizeColumns();
        }))
        .disposed(disposeBag);

    // 8. The order shows in the header.
    sortDescriptors.asObservable()
        .distinctUntilChanged()
        .subscribe(rx::weakly(this, [](ReportCoordinator& self, const ReportColumnSortDescriptorPrototypes& prototypes) {
            OutlineView* view = self.activityListController->outlineView();
            if (!view) return;
            QList<SortDescriptor> descriptors;
            for (const auto& prototype : sortDescriptorsKeepingVisibleColumns(prototypes, self.visibleColumnTypes()))
                descriptors << prototype.asNSSortDescriptor();
            if (descriptors != view->sortDescriptors()) view->setSortDescriptors(descriptors);
        }))
        .disposed(disposeBag);

    // 9. The header's order (its current one, then every change) back
    // into the relay.
    if (outline) {
        const auto takeHeaderOrder = [this, view = QPointer<OutlineView>(outline)] {
            if (!view) return;
            acceptSortDescriptors(
                sortDescriptorsKeepingVisibleColumns(sortDescriptorPrototypes(view->sortDescriptors()), visibleColumnTypes()));
        };
        takeHeaderOrder();
        connect(outline, &OutlineView::sortDescriptorsDidChange, this, [takeHeaderOrder](const QList<SortDescriptor>&) {
            takeHeaderOrder();
        });
    }

    // 10. The visible columns restrict the order.
    reportColumnSettingsController->reportColumnGroupingSettings()
        .asObservable()
        .map([](const ReportColumnGrouping::Settings& settings) { return settings.visibleColumnTypes; })
        .distinctUntilChanged()
        .subscribe(rx::weakly(this, [](ReportCoordinator& self, const std::set<ReportColumnType>& visible) {
            self.acceptSortDescriptors(sortDescriptorsKeepingVisibleColumns(self.sortDescriptors.value(), visible));
        }))
        .disposed(disposeBag);

    // 11. Every order is stored, the first one included.
    sortDescriptors.asObservable()
        .subscribe([](const ReportColumnSortDescriptorPrototypes& prototypes) { setLastSortDescriptors(prototypes); })
        .disposed(disposeBag);

    // 13. The settings' sort requests come here.
    reportColumnSettingsController->setDelegate(this);
}
