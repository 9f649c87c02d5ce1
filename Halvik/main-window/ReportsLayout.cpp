#include "main-window/ReportsLayout.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/Layout.h"
#include "appkit/SegmentedControl.h"
#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"
#include "appkit/ViewController.h"
#include "foundation/Localization.h"
#include "rx/PropertyObservable.h"

#include <limits>

namespace {

std::shared_ptr<ActivityListController> listFor(const std::shared_ptr<HierarchicalActivityListController>& tree,
                                                const std::shared_ptr<ReportCoordinator>& coordinator, bool columnMode)
{
    if (columnMode) return coordinator->activityListController;
    return tree;
}

}  // namespace

const std::vector<ReportMode>& ReportsLayout::allowedReportModes()
{
    static const std::vector<ReportMode> modes{ReportMode::new_, ReportMode::legacy};
    return modes;
}

ReportMode ReportsLayout::storedReportMode()
{
    const std::optional<qint64> stored = MainAppPreferences::sharedInstance().getInt(lastReportModeKey);
    if (!stored || *stored < 0 || *stored > 2) return ReportMode::new_;
    const auto mode = ReportMode(int(*stored));
    const auto& allowed = allowedReportModes();
    return std::find(allowed.begin(), allowed.end(), mode) != allowed.end() ? mode : ReportMode::new_;
}

QString ReportsLayout::proposedFileName(const QString& reportName, ReportExportType type)
{
    return sanitizedReportFileName(reportName, reportFileExtension(type));
}

ReportsLayout::ReportsLayout()
    : settingsStackController(std::make_shared<StackViewController>())
    , reportSettingsController(std::make_shared<ReportSettingsController>())
    , exportSettingsController(std::make_shared<ExportSettingsController>())
    , reportContentsController(std::make_shared<HierarchicalActivityListController>())
    , reportCoordinator(std::make_shared<ReportCoordinator>())
    , m_mayShowTimeline(MainAppPreferences::sharedInstance().getBool(mayShowTimelineKey).value_or(false))
{
    reportContentsController->setTitle(L("Report", "Layout: Reports: Title for the Reports section."));
}

ReportsLayout::~ReportsLayout()
{
    if (exportSettingsController->delegate() == this) exportSettingsController->setDelegate(nullptr);
}

QString ReportsLayout::title() const { return L("Reports", "Layout: Reports: Title for the Reports section."); }

QIcon ReportsLayout::tabBarIcon() const
{
    return SystemSymbols::image(QStringLiteral("doc.plaintext_16_regular_medium"));
}

QString ReportsLayout::screenIdentifier() const
{
    return identifier() + QLatin1Char('.') + reportModeCaseName(reportMode.value());
}

void ReportsLayout::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                            rx::Observable<DateRangePickerValue> pickerDateRange, ActivityListViewModel* activityList,
                            UnfilteredActivityListViewModel* unfilteredActivityList,
                            rx::Observable<double> durationThreshold,
                            rx::Observable<std::vector<GroupingListElement>> projects,
                            DashboardSection::ViewPointer header,
                            rx::Observable<OptionalDashboardSections> noDataSections,
                            OperationQueue& queueForLongRunningTasks)
{
    const rx::Observable<bool> columnMode =
        reportMode.asObservable().map([](ReportMode mode) { return isColumnReportMode(mode); });

    // 1. The no-data sections, the picker's value and the selected projects.
    noDataSections.bind(m_noDataSections).disposed(disposeBag);
    pickerDateRange.bind(presentedDateRange).disposed(disposeBag);
    projects.bind(selectedProjects).disposed(disposeBag);

    // 2. The settings stack: no spacing, no insets, as long as its rows.
    settingsStackController->setLength(0);
    settingsStackController->setSpacing(0);
    settingsStackController->setEdgeInsets(EdgeInsets{});

    // 3. The mode selector, in a container with room around it.
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("ReportModeSelectorContainer"));
    auto* selector = new SegmentedControl(container);
    selector->setFont(Appearance::Fonts::small());
    const auto& modes = allowedReportModes();
    selector->setSegmentCount(int(modes.size()));
    for (int i = 0; i < int(modes.size()); ++i) selector->setLabel(reportModeSegmentTitle(modes[size_t(i)]), i);
    selector->setSelectedSegment(int(storedReportMode()));
    pinEdges(selector, container, EdgeMask::all, EdgeInsets{16, 16, 0, 16});
    reportModeSelector = selector;
    m_selectorContainer = container;

    // 4. The selector sets the mode.
    selector->selectedSegmentRelay()
        .asObservable()
        .map([](int index) { return index >= 0 && index <= 2 ? ReportMode(index) : storedReportMode(); })
        .bind(reportMode)
        .disposed(disposeBag);

    // 5. Every real switch is logged; the mode is stored (validated).
    reportMode.asObservable()
        .subscribe([](ReportMode mode) {
            if (mode != storedReportMode())
                AnalyticsWrapper::logEvent(QStringLiteral("MainAppPreferences.lastReportMode.set"),
                                           {{QStringLiteral("reportMode"), reportModeCaseName(mode)}},
                                           AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
            MainAppPreferences::sharedInstance().setInt(int(mode), lastReportModeKey);
        })
        .disposed(disposeBag);

    // 6. The stack, top to bottom.
    settingsStackController->addArrangedSubview(container);
    QWidget* columnSettings = reportCoordinator->reportColumnSettingsController->view();
    QWidget* reportSettings = reportSettingsController->view();
    settingsStackController->addArrangedSubview(columnSettings);
    settingsStackController->addArrangedSubview(reportSettings);
    auto* separator = new SolidBackgroundView(SystemColors::separatorColor());
    separator->setThickness(1.0);
    separator->setLeadingInset(0);
    separator->setTrailingInset(0);
    separator->setMinimumOpacity(0.1);
    separator->setCornerRadius(1.0);
    m_separator = separator;
    QWidget* separatorRow = new QWidget;
    pinEdges(separator, separatorRow, EdgeMask::leading | EdgeMask::trailing | EdgeMask::top | EdgeMask::bottom,
             EdgeInsets{0, 16, 0, 16});
    settingsStackController->addArrangedSubview(separatorRow);
    settingsStackController->addArrangedSubview(exportSettingsController->view());
    if (StackView* stack = settingsStackController->stackView()) {
        // The stack hugs its views, but just below their resistance to
        // being compressed (750), so that they keep their own heights.
        stack->setHuggingPriority(749, LayoutOrientation::horizontal);
        stack->setHuggingPriority(749, LayoutOrientation::vertical);
        // The settings share one leading edge: every row is as wide as the stack.
        stack->setAlignment(LayoutAttribute::width);
    }
    columnMode
        .subscribe([columns = QPointer<QWidget>(columnSettings), report = QPointer<QWidget>(reportSettings)](bool column) {
            if (columns) columns->setVisible(column);
            if (report) report->setVisible(!column);
        })
        .disposed(disposeBag);

    // 7. The export controls.
    Button* exportButton = exportSettingsController->exportButton();
    Button* shortEntries = exportSettingsController->includeShortEntriesSwitch();
    Button* shouldGroup = exportSettingsController->shouldGroupSwitch();
    if (!exportButton || !shortEntries || !shouldGroup) qFatal("ReportsLayout: the export settings lack their controls");
    exportButton->setEnabled(false);
    exportSettingsController->setDelegate(this);
    rx::fromProperty<bool>(reportSettingsController.get(), "notGroupingByRawData")
        .subscribe([button = QPointer<Button>(shortEntries)](bool enabled) {
            if (button) button->setEnabled(enabled);
        })
        .disposed(disposeBag);

    // 8. The report settings as they are edited.
    reportSettingsObservable =
        rx::fromProperty<ReportSettingsBuilderPointer>(reportSettingsController.get(), "reportSettingsBuilder")
            .filter([](ReportSettingsBuilderPointer builder) { return builder != nullptr; })
            .flatMapLatest([](ReportSettingsBuilderPointer builder) { return builder->reportSettingsObservable(); })
            .share(1)
            .markAsHavingNoDependencies();

    // 9. The Advanced report's order, grouping and activity.
    ActivitySortDescriptor order;
    order.ascending = true;
    order.comparator = [](const ActivityListDisplayable& a, const ActivityListDisplayable& b) {
        const auto* first = dynamic_cast<const ActivityListHierarchyNode*>(&a);
        const auto* second = dynamic_cast<const ActivityListHierarchyNode*>(&b);
        // A strict order: equal nodes precede neither way round.
        return first && second && ReportSettings::sortingBlock(*first, *second);
    };
    const auto sortDescriptor = rx::Observable<ActivitySortDescriptor>::just(order);
    const rx::Observable<GroupingModePointer> groupingMode =
        reportSettingsObservable->map([](const ReportSettingsPointer& settings) { return GroupingModePointer(settings); });
    const rx::Observable<bool> advancedActive =
        rx::combineLatest(false, active.asObservable(), columnMode).map([](const std::tuple<bool, bool>& values) {
            return std::get<0>(values) && !std::get<1>(values);
        });

    // 10. The Advanced report's list.
    reportContentsController->loadViewIfNeeded();
    if (activityList && unfilteredActivityList) {
        reportContentsController->prepare(db, queueForLongRunningTasks, QStringLiteral("Reports"), dateRange,
                                          activityList->filteredAppActivities(), activityList->filteredTaskActivities(),
                                          unfilteredActivityList->normalTaskActivities(), selectedProjects.asObservable(),
                                          groupingMode, durationThreshold, advancedActive, sortDescriptor);
    }
    // The report settings alone order the tree.
    if (TableColumn* column = reportContentsController->dateRangeColumn()) column->setSortDescriptorPrototype(std::nullopt);
    if (TableColumn* column = reportContentsController->durationColumn()) column->setSortDescriptorPrototype(std::nullopt);
    reportContentsController->applyCompactStyle();

    // 11. The export button follows what the current mode shows.
    columnMode
        .flatMapLatest([weak = QPointer<ReportsLayout>(this)](bool column) -> rx::Observable<bool> {
            if (!weak) return rx::Observable<bool>::empty();
            if (column)
                return weak->reportCoordinator->activityHolder->data().map(
                    [](const std::optional<FlatActivityHolder::List>& list) { return list && !list->items.empty(); });
            std::shared_ptr<HierarchicalActivityHolder> holder = weak->reportContentsController->hierarchicalHolder();
            if (!holder) return rx::Observable<bool>::just(false);
            std::weak_ptr<HierarchicalActivityHolder> weakHolder = holder;
            return holder->changeSignal().map([weakHolder](const rx::Unit&) {
                auto h = weakHolder.lock();
                return h && h->root() && !h->root()->children.empty();
            });
        })
        .subscribe([button = QPointer<Button>(exportButton)](bool enabled) {
            if (button) button->setEnabled(enabled);
        })
        .disposed(disposeBag);

    // 12. The column report.
    reportCoordinator->prepare(db, reportMode.asObservable(), dateRange, activityList, active.asObservable(),
                               queueForLongRunningTasks);

    // 13. The Advanced export's switches mean nothing to the column report.
    columnMode
        .subscribe([group = QPointer<Button>(shouldGroup), shortEntries = QPointer<Button>(shortEntries)](bool column) {
            if (group) group->setHidden(column);
            if (shortEntries) shortEntries->setHidden(column);
        })
        .disposed(disposeBag);

    // 14. The section shows the current mode's list under the header.
    columnMode
        .map([weak = QPointer<ReportsLayout>(this), header](bool column) -> std::optional<DashboardSection> {
            if (!weak) return std::nullopt;
            DashboardSection section;
            section.header = header;
            section.items.push_back(DashboardSection::Item{
                DashboardSection::Item::Kind::viewController(
                    listFor(weak->reportContentsController, weak->reportCoordinator, column)),
                DashboardSection::Item::WidthSizingMode::fill(1, std::numeric_limits<double>::max(), 1),
                DashboardSection::Item::HeightSizingMode::fractionOfContainer(1, 0), true});
            return section;
        })
        .filter([](const std::optional<DashboardSection>& section) { return section.has_value(); })
        .bind(currentSectionVariable)
        .disposed(disposeBag);

    m_prepared = true;
}

rx::Observable<DashboardSections> ReportsLayout::sections() const
{
    return rx::combineLatest(false, m_noDataSections.asObservable(), currentSectionVariable.asObservable())
        .map([](const std::tuple<OptionalDashboardSections, std::optional<DashboardSection>>& values) {
            const auto& [noData, current] = values;
            if (noData) return *noData;
            return current ? DashboardSections{*current} : DashboardSections{};
        });
}

rx::Observable<TotalVisibleDuration> ReportsLayout::totalVisibleDurationObservable() const
{
    auto* self = const_cast<ReportsLayout*>(this);
    return reportMode.asObservable()
        .map([](ReportMode mode) { return isColumnReportMode(mode); })
        .distinctUntilChanged()
        .flatMapLatest([weak = QPointer<ReportsLayout>(self)](bool column) -> rx::Observable<TotalVisibleDuration> {
            if (!weak) return rx::Observable<TotalVisibleDuration>::empty();
            if (column) {
                const std::shared_ptr<FlatActivityHolder>& flat = weak->reportCoordinator->activityHolder;
                // Before the first list the total is 0.
                auto lists = flat->activityListValue() ? flat->data() : flat->data().startWith(std::nullopt);
                return lists.map(
                    [](const std::optional<FlatActivityHolder::List>& list) {
                        TotalVisibleDuration total{0.0, {}};
                        if (!list) return total;
                        double sum = 0;
                        for (const FlatGroupPointer& item : list->items) sum += item->duration();
                        total.duration = sum;
                        if (list->context)
                            total.includedActivityTypes = list->context->reportColumnGrouping().settings().includedActivityTypes();
                        return total;
                    });
            }
            std::shared_ptr<HierarchicalActivityHolder> holder = weak->reportContentsController->hierarchicalHolder();
            if (!holder || !weak->reportSettingsObservable)
                return rx::Observable<TotalVisibleDuration>::just(TotalVisibleDuration{std::nullopt, {}});
            // Before the first tree the total is absent.
            auto trees = holder->value() ? holder->data() : holder->data().startWith(std::nullopt);
            return rx::combineLatest(true, trees, *weak->reportSettingsObservable)
                .map([](const std::tuple<std::optional<HierarchicalActivityHolder::Data>, ReportSettingsPointer>& values) {
                    const auto& [data, settings] = values;
                    TotalVisibleDuration total;
                    if (settings && settings->appActivitiesIncluded) total.includedActivityTypes.insert(ActivityType::appActivities);
                    if (settings && settings->taskActivitiesIncluded)
                        total.includedActivityTypes.insert(ActivityType::taskActivities);
                    // The time totals rule: each second once, as the header counts it.
                    total.duration = HierarchicalActivityHolder::totalVisibleDuration(data);
                    return total;
                });
        });
}

rx::Observable<std::vector<DateRangeHolder>> ReportsLayout::dateRangesForSelectedActivities() const
{
    auto* self = const_cast<ReportsLayout*>(this);
    return reportMode.asObservable()
        .map([](ReportMode mode) { return isColumnReportMode(mode); })
        .distinctUntilChanged()
        .flatMapLatest([weak = QPointer<ReportsLayout>(self)](bool column) -> rx::Observable<std::vector<DateRangeHolder>> {
            if (!weak) return rx::Observable<std::vector<DateRangeHolder>>::empty();
            return ::dateRangesForSelectedActivities(listFor(weak->reportContentsController, weak->reportCoordinator, column).get());
        });
}
