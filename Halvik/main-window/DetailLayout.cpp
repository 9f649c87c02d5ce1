#include "main-window/DetailLayout.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/activitylists/UnifiedGroupingSettingsController.h"
#include "HalvikUI/timeline/TimelineDataSource.h"
#include "activity-lists/ActivityListController.h"
#include "appkit/Button.h"
#include "appkit/Popover.h"
#include "appkit/SegmentedControl.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "foundation/Localization.h"
#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "shell/ViewHelpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include <limits>

namespace {

// The review lists in card order.
constexpr FlatAppActivityGroupingMode reviewModes[] = {
    FlatAppActivityGroupingMode::title,
    FlatAppActivityGroupingMode::application,
    FlatAppActivityGroupingMode::websiteOrFolder,
    FlatAppActivityGroupingMode::keyword,
};

}  // namespace

DetailLayout::DetailLayout()
{
    m_groupingModes = {UnifiedGrouping::boundToSharedPreferences(), std::make_shared<SplitGrouping>(),
                       std::make_shared<ChronologicalGrouping>()};
    for (const auto& mode : m_groupingModes) {
        if (dynamic_cast<const SplitGrouping*>(mode.get())) m_hierarchicalLists.push_back(nullptr);
        else m_hierarchicalLists.push_back(std::make_shared<HierarchicalActivityListController>());
    }

    auto* accessory = new QWidget;
    auto* layout = new QHBoxLayout(accessory);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_settingsButton = Button::buttonWithImage(SystemSymbols::image(QStringLiteral("switch.2")), this,
                                               "showUnifiedGroupingSettings:");
    m_settingsButton->setBordered(false);
    m_settingsButton->setToolTip(L("Unified Grouping Settings", "Layout: Details: Tool tip of the button that opens "
                                                                "the settings of the unified grouping."));
    layout->addWidget(m_settingsButton, 0, Qt::AlignVCenter);
    QStringList labels;
    for (const auto& mode : m_groupingModes) labels << mode->title();
    m_modeSegment = SegmentedControl::withLabels(labels, SegmentSwitchTracking::selectOne, this, "segmentSelected:");
    m_modeSegment->setFont(Appearance::Fonts::small());
    layout->addWidget(m_modeSegment, 0, Qt::AlignVCenter);
    m_accessoryView = accessory;

    const qint64 stored = MainAppPreferences::sharedInstance().getInt(selectedSectionKey).value_or(0);
    m_selectedMode = (stored >= 0 && stored < numberOfModes) ? int(stored) : 0;
    m_modeSegment->setSelectedSegment(m_selectedMode);
    m_selectedModeRelay.accept(m_selectedMode);
    m_settingsButton->setVisible(m_selectedMode == unified);

    m_containerController = std::make_shared<ContainerController>();
    m_containerController->setTitle(L("Details", "Layout: Details: Title for the Details section."));

    registerAction("segmentSelected:", [this](QObject* sender) { segmentSelected(sender); });
    registerAction("showUnifiedGroupingSettings:", [this](QObject* sender) { showUnifiedGroupingSettings(sender); });
}

DetailLayout::~DetailLayout()
{
    if (m_focusConnection) QObject::disconnect(m_focusConnection);
    if (m_settingsPopover) m_settingsPopover->close();
    // The accessory view is this layout's until someone places it.
    if (m_accessoryView && !m_accessoryView->parent()) delete m_accessoryView.data();
}

QString DetailLayout::title() const
{
    return L("Activities", "Layout: Details: Title for the Details section.");
}

QIcon DetailLayout::tabBarIcon() const
{
    return SystemSymbols::image(QStringLiteral("waveform.path.ecg_16_regular_medium"));
}

bool DetailLayout::isSplitMode(int mode) const
{
    return mode >= 0 && size_t(mode) < m_groupingModes.size() &&
           dynamic_cast<const SplitGrouping*>(m_groupingModes[size_t(mode)].get()) != nullptr;
}

void DetailLayout::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                           ActivityListViewModel* activityList, TimelineDataSource* timelineDataSource,
                           UnfilteredActivityListViewModel* unfilteredActivityList,
                           rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                           rx::Observable<double> durationThreshold, DashboardSection::ViewPointer header,
                           rx::Observable<OptionalDashboardSections> noDataLayoutObservable,
                           rx::Observable<OptionalDashboardSections> welcomeLayoutObservable, Window* window,
                           OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_dateRange = std::move(dateRange);
    m_activityList = activityList;
    m_timelineDataSource = timelineDataSource;
    m_unfilteredActivityList = unfilteredActivityList;
    m_selectedProjects = std::move(selectedProjects);
    m_durationThreshold = std::move(durationThreshold);
    m_header = std::move(header);
    m_containingWindow = window;
    m_queue = &queueForLongRunningTasks;
    noDataLayoutObservable.bind(m_noDataSections).disposed(m_disposeBag);
    welcomeLayoutObservable.bind(m_welcomeSections).disposed(m_disposeBag);
    if (activityList && unfilteredActivityList) bindLists(*activityList, *unfilteredActivityList);
    if (window) {
        m_focusConnection = QObject::connect(qApp, &QApplication::focusChanged, this,
                                             [this](QWidget*, QWidget* now) { firstResponderChanged(now); });
    }
    m_prepared = true;
    // Shows the stored mode (and logs it once).
    segmentSelected(m_modeSegment.data());
}

void DetailLayout::bindLists(ActivityListViewModel& activityList, UnfilteredActivityListViewModel& unfilteredActivityList)
{
    // A tree list is built and bound when its mode is first shown: the
    // others cost nothing until then.
    m_listBound.assign(m_hierarchicalLists.size(), false);
    m_selectedModeRelay.asObservable()
        .subscribe(rx::weakly(this, [](DetailLayout& self, int mode) {
            if (mode >= 0 && size_t(mode) < self.m_hierarchicalLists.size() && self.m_activityList &&
                self.m_unfilteredActivityList)
                self.bindHierarchicalList(size_t(mode), *self.m_activityList, *self.m_unfilteredActivityList);
        }))
        .disposed(m_disposeBag);

    m_selectedModeRelay.asObservable()
        .subscribe(rx::weakly(this, [](DetailLayout& self, int mode) {
            if (self.m_settingsButton) self.m_settingsButton->setVisible(mode == unified);
        }))
        .disposed(m_disposeBag);

    // The single card.
    DashboardSection single;
    single.header = m_header;
    single.items.push_back(DashboardSection::Item{
        DashboardSection::Item::Kind::viewController(m_containerController),
        DashboardSection::Item::WidthSizingMode::fill(1, std::numeric_limits<double>::max(), 1),
        DashboardSection::Item::HeightSizingMode::fractionOfContainer(1, 0),
        true,
    });
    m_singleCardSection = single;

    // The four review lists.
    rx::Observable<bool> splitActive =
        rx::combineLatest(false, active.asObservable(), m_selectedModeRelay.asObservable())
            .map(rx::weakly(this, [](DetailLayout& self, bool layoutActive, int selected) {
                return layoutActive && self.isSplitMode(selected);
            }))
            .map([](const std::optional<bool>& v) { return v.value_or(false); });
    const bool thresholdForApplications =
        MainAppPreferences::sharedInstance().getBool(applyDurationThresholdToApplicationListKey).value_or(false);
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    // Card 4 regroups whenever the hidden keywords change.
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> keywordActivities =
        activityList.filteredAppActivitiesByTime();
    if (preferences.defaultsObject()) {
        auto keywordsChanged = std::make_shared<rx::BehaviorRelay<int>>(0);
        auto token = std::make_shared<UserDefaults::ObservationToken>(preferences.defaultsChangedSignal(
            IgnoredAppActivityKeywords::key, [weak = std::weak_ptr<rx::BehaviorRelay<int>>(keywordsChanged)] {
                DispatchQueue::main().async([weak] {
                    if (auto relay = weak.lock()) relay->accept(relay->value() + 1);
                });
            }));
        keywordActivities =
            rx::combineLatest(false, activityList.filteredAppActivitiesByTime(), keywordsChanged->asObservable())
                .map([keywordsChanged, token](const FilteredTimelineHolder<AppActivityWithStrings>& activities, int) {
                    return activities;
                });
    }
    for (FlatAppActivityGroupingMode mode : reviewModes) {
        auto list = std::make_shared<FlatActivityListController>();
        list->setTitle(flatAppActivityGroupingModeTitle(mode));
        auto holder = std::make_shared<FlatActivityHolder>();
        rx::Observable<double> threshold = m_durationThreshold;
        if (mode == FlatAppActivityGroupingMode::application && !thresholdForApplications)
            threshold = rx::Observable<double>::just(0.0);
        std::optional<FlatSortingBlock> sorting;
        if (mode == FlatAppActivityGroupingMode::websiteOrFolder) sorting = FlatSortingBlock(&DetailLayout::flatReviewSortingBlock);
        holder->prepare(m_db, mode,
                        mode == FlatAppActivityGroupingMode::keyword ? keywordActivities
                                                                      : activityList.filteredAppActivitiesByTime(),
                        threshold, splitActive, sorting, *m_queue);
        list->prepare(holder, m_db, m_queue, QStringLiteral("Review.") + flatAppActivityGroupingModeCaseName(mode));
        if (mode == FlatAppActivityGroupingMode::application) m_byAppController = list;
        m_reviewHolders.push_back(holder);
        m_reviewControllers.push_back(list);
    }
    DashboardSection four;
    four.header = m_header;
    four.items = fourCardItems(m_reviewControllers);
    m_fourCardSection = four;
}

void DetailLayout::bindHierarchicalList(size_t i, ActivityListViewModel& activityList,
                                        UnfilteredActivityListViewModel& unfilteredActivityList)
{
    const std::shared_ptr<HierarchicalActivityListController>& list = m_hierarchicalLists[i];
    if (!list || m_listBound[i]) return;
    m_listBound[i] = true;
    OperationQueue& queue = *m_queue;
    const std::shared_ptr<const HierarchicalGroupingMode> mode = m_groupingModes[i];
    list->loadViewIfNeeded();
    if (OutlineView* outline = list->outlineView())
        outline->setSortDescriptors({HierarchicalActivityListController::outlineSortDescriptor(mode->defaultSortDescriptor())});
    const int index = int(i);
    rx::Observable<bool> listIsActive =
        rx::combineLatest(false, active.asObservable(), m_selectedModeRelay.asObservable())
            .map([index](bool layoutActive, int selected) { return layoutActive && selected == index; });
    rx::Observable<GroupingModePointer> groupingMode;
    if (auto unified = std::dynamic_pointer_cast<const UnifiedGrouping>(mode)) {
        // The tree regroups whenever the Unified settings change.
        auto mutableUnified = std::const_pointer_cast<UnifiedGrouping>(unified);
        groupingMode = mutableUnified->updateSubject()
                           .asObservable()
                           .startWith(rx::Unit{})
                           .map([unified](const rx::Unit&) { return GroupingModePointer(unified); });
    } else {
        groupingMode = rx::Observable<GroupingModePointer>::just(GroupingModePointer(mode));
    }
    list->prepare(m_db, queue, QStringLiteral("Details.") + mode->identifier(), m_dateRange,
                  activityList.filteredAppActivitiesByTime(), activityList.filteredTaskActivitiesByTime(),
                  unfilteredActivityList.normalTaskActivities(), m_selectedProjects, groupingMode,
                  m_durationThreshold, listIsActive);
    if (TableColumn* column = list->dateRangeColumn(); column && column->isHidden()) list->applyCompactStyle();

    // The drag hint, once the first tree has rows.
    if (i == 0) {
        const auto& first = list;
        if (auto holder = first->hierarchicalHolder()) {
            std::weak_ptr<HierarchicalActivityListController> weakList = first;
            holder->data()
                .filter([](const std::optional<HierarchicalActivityHolder::Data>& data) {
                    return data && data->root && !data->root->visibleChildren().empty();
                })
                .subscribe([weakList](const std::optional<HierarchicalActivityHolder::Data>&) {
                    auto list = weakList.lock();
                    if (!list || !list->isViewLoaded()) return;
                    if (const auto& hook = ActivityListCommandHooks::shared().showDragHint) hook(list->view());
                })
                .disposed(m_disposeBag);
        }
    }
}

std::vector<DashboardSection::Item> DetailLayout::fourCardItems(
    const std::vector<std::shared_ptr<FlatActivityListController>>& controllers)
{
    const double g = Appearance::goldenRatio;
    std::vector<DashboardSection::Item> items;
    for (size_t i = 0; i < controllers.size(); ++i) {
        const double fraction = i % 2 == 0 ? 1 / g : 1 - 1 / g;
        items.push_back(DashboardSection::Item{
            DashboardSection::Item::Kind::viewController(controllers[i]),
            DashboardSection::Item::WidthSizingMode::conditionalFractions(
                {{fraction, 0, twoColumnMinimumWidth}, {1.0, 0, 0}}),
            DashboardSection::Item::HeightSizingMode::fractionOfContainer(0.5, 0),
            false,
        });
    }
    return items;
}

bool DetailLayout::flatReviewSortingBlock(const FlatActivityGroup& a, const FlatActivityGroup& b)
{
    if (a.duration() != b.duration()) return a.duration() > b.duration();
    return a.nodeType.plainStringRepresentation().size() < b.nodeType.plainStringRepresentation().size();
}

rx::Observable<DashboardSections> DetailLayout::sections() const
{
    return rx::combineLatest(false, m_welcomeSections.asObservable(), m_noDataSections.asObservable(),
                             m_currentSectionVariable.asObservable())
        .map([](const OptionalDashboardSections& welcome, const OptionalDashboardSections& noData,
                const std::optional<DashboardSection>& current) {
            if (welcome) return *welcome;
            if (noData) return *noData;
            return current ? DashboardSections{*current} : DashboardSections{};
        });
}

rx::Observable<TotalVisibleDuration> DetailLayout::totalVisibleDurationObservable() const
{
    auto* self = const_cast<DetailLayout*>(this);
    return m_selectedModeRelay.asObservable().flatMapLatest(
        [weak = QPointer<DetailLayout>(self)](int mode) -> rx::Observable<TotalVisibleDuration> {
            if (!weak) return rx::Observable<TotalVisibleDuration>::just(TotalVisibleDuration{});
            if (weak->isSplitMode(mode)) {
                const std::set<ActivityType> types{ActivityType::appActivities};
                std::shared_ptr<FlatActivityHolder> holder =
                    weak->m_byAppController ? weak->m_byAppController->flatHolder() : nullptr;
                if (!holder) return rx::Observable<TotalVisibleDuration>::just(TotalVisibleDuration{std::nullopt, types});
                return holder->data().map([types](const std::optional<FlatActivityHolder::List>& list) {
                    TotalVisibleDuration total{std::nullopt, types};
                    if (list) {
                        double sum = 0;
                        for (const FlatGroupPointer& group : list->items) sum += group->duration();
                        total.duration = sum;
                    }
                    return total;
                });
            }
            return weak->m_activeControllerVariable.asObservable().flatMapLatest(
                [](const std::shared_ptr<ActivityListController>& controller) -> rx::Observable<TotalVisibleDuration> {
                    auto* tree = dynamic_cast<HierarchicalActivityListController*>(controller.get());
                    std::shared_ptr<HierarchicalActivityHolder> holder = tree ? tree->hierarchicalHolder() : nullptr;
                    const auto typesFor = [](const std::optional<HierarchicalActivityHolder::Data>& data) {
                        const auto* unifiedMode =
                            data ? dynamic_cast<const UnifiedGrouping*>(data->groupingMode.get()) : nullptr;
                        if (unifiedMode && !unifiedMode->wrapInTaskActivityGroup())
                            return std::set<ActivityType>{ActivityType::appActivities};
                        return std::set<ActivityType>{ActivityType::appActivities, ActivityType::taskActivities};
                    };
                    if (!holder)
                        return rx::Observable<TotalVisibleDuration>::just(TotalVisibleDuration{std::nullopt, typesFor(std::nullopt)});
                    return holder->data().map([typesFor](const std::optional<HierarchicalActivityHolder::Data>& data) {
                        return TotalVisibleDuration{totalVisibleDuration(data), typesFor(data)};
                    });
                });
        });
}

rx::Observable<std::vector<DateRangeHolder>> DetailLayout::dateRangesForSelectedActivities() const
{
    return m_activeControllerVariable.asObservable().flatMapLatest(
        [](const std::shared_ptr<ActivityListController>& controller) {
            return ::dateRangesForSelectedActivities(controller.get());
        });
}

void DetailLayout::revealActivity(double closestTo)
{
    auto* list = dynamic_cast<HierarchicalActivityListController*>(m_activeControllerVariable.value().get());
    if (!list) return;
    OutlineView* outline = list->outlineView();
    std::shared_ptr<HierarchicalActivityHolder> holder = list->hierarchicalHolder();
    if (!outline || !holder || !holder->root()) return;
    const auto closest = holder->root()->closestItem(closestTo, false);
    if (!closest || !closest->node) return;
    const double limit = m_timelineDataSource ? m_timelineDataSource->maximumRevealDistance() : 0;
    if (!(closest->distance < limit)) return;
    std::vector<HierarchyNodePointer> ancestors;
    for (auto parent = closest->node->parent.lock(); parent && !parent->isRoot(); parent = parent->parent.lock())
        ancestors.push_back(parent);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        outline->expandItem(ActivityListController::outlineItemFor(*it), false);
    const int row = list->rowForDisplayable(*closest->node);
    if (row < 0) return;
    outline->scrollRowToVisible(row);
    outline->selectRowIndexes({row}, false);
}

QString DetailLayout::screenIdentifier() const
{
    QString mode = modeIdentifier(m_selectedMode);
    mode.remove(QStringLiteral("HalvikUI."));
    return QStringLiteral("DetailLayout.") + mode;
}

QString DetailLayout::modeIdentifier(int mode)
{
    switch (mode) {
    case unified:
        return QStringLiteral("HalvikUI.UnifiedGrouping");
    case split:
        return QStringLiteral("HalvikUI.SplitGrouping");
    case chronological:
        return QStringLiteral("HalvikUI.ChronologicalGrouping");
    }
    return QString();
}

QString DetailLayout::modeTitle(int mode)
{
    switch (mode) {
    case unified:
        return UnifiedGrouping().title();
    case split:
        return SplitGrouping().title();
    case chronological:
        return ChronologicalGrouping().title();
    }
    return QString();
}

void DetailLayout::segmentSelected(QObject* sender)
{
    auto* segment = qobject_cast<SegmentedControl*>(sender);
    if (!segment) segment = m_modeSegment.data();
    if (!segment) return;
    const int index = segment->selectedSegment();
    if (index < 0 || index >= numberOfModes) return;
    MainAppPreferences::sharedInstance().setInt(index, selectedSectionKey);
    AnalyticsWrapper::logEvent(QStringLiteral("DetailLayout.controllerSelected"),
                               {{QStringLiteral("contentIdentifier"), modeIdentifier(index)}},
                               AnalyticsWrapper::SamplingFrequency::always, {});
    const bool changed = index != m_selectedMode;
    m_selectedMode = index;
    m_selectedModeRelay.accept(index);
    if (m_prepared && m_singleCardSection) {
        if (const auto& list = m_hierarchicalLists[size_t(index)]) {
            m_currentSectionVariable.accept(m_singleCardSection);
            m_containerController->setViewController(list);
            m_activeControllerVariable.accept(list);
        } else {
            m_currentSectionVariable.accept(m_fourCardSection);
            m_activeControllerVariable.accept(nullptr);
        }
    } else if (!m_hierarchicalLists[size_t(index)]) {
        m_activeControllerVariable.accept(nullptr);
    }
    if (changed) emit selectedModeChanged(index);
    if (MainWindowLayoutDelegate* d = delegate()) d->screenIdentifierDidChange();
}

void DetailLayout::firstResponderChanged(QWidget* firstResponder)
{
    if (!isSplitMode(m_selectedMode)) return;
    std::shared_ptr<FlatActivityListController> focused;
    if (m_containingWindow && firstResponder) {
        for (const auto& list : m_reviewControllers) {
            if (list->isViewLoaded() && list->outlineView() == firstResponder) {
                focused = list;
                break;
            }
        }
    }
    if (focused) {
        AnalyticsWrapper::logEvent(QStringLiteral("DetailLayout.fourCardLayout.controllerSelected"),
                                   {{QStringLiteral("contentIdentifier"),
                                     focused->contentIdentifier.value_or(QStringLiteral("(nil)"))}},
                                   AnalyticsWrapper::SamplingFrequency::always, {});
    }
    if (m_activeControllerVariable.value() != focused) m_activeControllerVariable.accept(focused);
}

void DetailLayout::showUnifiedGroupingSettings(QObject*)
{
    if (!m_settingsButton) return;
    const bool includeAdditional = MainAppPreferences::sharedInstance().getBool(includeAdditionalSettingsKey).value_or(false);
    auto* popover = new Popover;
    popover->setBehavior(PopoverBehavior::transient);
    popover->setAnimates(MainAppPreferences::sharedInstance().secondaryPopoverAnimationsEnabled());
    popover->setContentViewController(
        std::make_shared<UnifiedGroupingSettingsController>(UnifiedGrouping::boundToSharedPreferences(), includeAdditional));
    QObject::connect(popover, &Popover::didClose, popover, &QObject::deleteLater);
    popover->show(m_settingsButton->rect(), m_settingsButton, RectEdge::minY);
    m_settingsPopover = popover;
}
