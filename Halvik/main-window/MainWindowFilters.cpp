#include "main-window/MainWindowFilters.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikUI/DeviceSelection.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"
#include "main-window/SidebarViewController.h"
#include "appkit/Button.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"
#include "rx/FoundationObservables.h"

#include <QFont>

namespace {

// What the window keeps of these streams for its own life.
class FiltersState final : public QObject {
public:
    explicit FiltersState(QObject* parent) : QObject(parent) {}
    rx::BehaviorRelay<DeviceSelection> deviceSelectionRelay{DeviceSelection::stored()};
    std::unique_ptr<DeviceSelectionButtonController> devicesButtonController;
};

}  // namespace

void updateFiltersButton(Button* button, const std::vector<GroupingListElement>& elements)
{
    if (!button) return;
    QString text;
    bool highlighted = true;
    if (elements.empty() || (elements.size() == 1 && elements.front().isVirtual())) {
        text = FilterWrapper::filtersButtonTitle();
        highlighted = false;
    } else if (elements.size() > 1) {
        text = Localization::localizedFormat("%d Filters",
                                             "Main Window: Title of the filter button when not exactly one filter is selected.",
                                             int(elements.size()));
    } else {
        text = elements.front().title;
    }
    button->setTitle(text);
    button->setToolTip(text);
    button->setImagePosition(CellImagePosition::imageLeft);
    button->setImage(SystemSymbols::image(highlighted ? QStringLiteral("line.horizontal.3.decrease.circle.fill_11_medium_large")
                                                      : QStringLiteral("line.horizontal.3.decrease.circle_11_medium_large")));
    QFont font = button->font();
    font.setWeight(highlighted ? QFont::DemiBold : QFont::Normal);
    button->setFont(font);
}

std::vector<std::shared_ptr<GroupingListViewModel>> projectGroupingListSections(
    const std::shared_ptr<PotentiallyMutableDatabase>& db, const std::shared_ptr<const CombinedProjectsHolder>& combined,
    const std::shared_ptr<const TeamMembershipsHolder>& membershipsHolder, rx::Observable<ItemDurations> durations,
    rx::Observable<TaskActivitiesHolder> normalTaskActivities)
{
    std::vector<std::shared_ptr<GroupingListViewModel>> sections;
    if (!combined || !db) return sections;
    const bool userHasTeams = membershipsHolder && !membershipsHolder->activeTeamMemberships.empty();
    for (const ProjectsHolder& holder : combined->projectsHolders) {
        std::optional<TeamMembership> membership;
        if (holder.teamID && membershipsHolder)
            for (const auto& m : membershipsHolder->activeTeamMemberships)
                if (m.teamID == *holder.teamID) membership = m;
        if (!membership && holder.membershipID && membershipsHolder)
            if (const auto* m = membershipsHolder->membership(*holder.membershipID)) membership = *m;
        sections.push_back(std::make_shared<ProjectGroupingListViewModel>(db, combined, &holder, membership, userHasTeams,
                                                                        durations, normalTaskActivities));
    }
    return sections;
}

void prepareMainWindowFiltersAndGroupingLists(MainWindowController& controller)
{
    auto* state = new FiltersState(&controller);
    const auto db = controller.db;

    // 1. The device filter: none for all devices, never an empty list.
    auto devicesHolder = db->devicesHolder().asObservable();
    const rx::Observable<DeviceFilter> deviceFilter =
        rx::combineLatest(state->deviceSelectionRelay.asObservable(), devicesHolder)
            .map([](const std::tuple<DeviceSelection, std::shared_ptr<const DevicesHolder>>& value) -> DeviceFilter {
                return std::get<0>(value).deviceFilter(std::get<1>(value));
            });

    // 2.
    controller.unfilteredActivityList = std::make_unique<UnfilteredActivityListViewModel>(
        db, controller.dateRange, deviceFilter, controller.backgroundQueue, controller.prefetchQueue);
    UnfilteredActivityListViewModel& list = *controller.unfilteredActivityList;

    // 3.
    if (controller.deviceSelectionButton)
        state->devicesButtonController = std::make_unique<DeviceSelectionButtonController>(
            db, controller.deviceSelectionButton.data(), state->deviceSelectionRelay, list.prefilteredAppActivities());

    // 4. One computation of the durations, shared by every section. It stays
    // connected while anyone listens (the window's hint does for the window's
    // life; new sections subscribe before the old ones go), and lets go of
    // the activity lists once the window's subscribers are gone.
    const rx::Observable<ItemDurations> durations =
        totalDurationsByElementObservable(list.normalAppActivities(), list.normalTaskActivities(), controller.backgroundQueue)
            .startWith(ItemDurations())
            .share(1, rx::ShareScope::whileConnected);
    controller.itemDurations = durations;

    // 5. The lists' contents: one set of sections per change of projects
    // and memberships together.
    auto memberships = db->teamMembershipsHolder().asObservable();
    auto projects = db->combinedProjectsHolder().asObservable().markAsHavingNoDependencies().markAsDependingIndirectlyOn(memberships);
    const auto normalTasks = list.normalTaskActivities();
    std::weak_ptr<PotentiallyMutableDatabase> weakDB = db;
    controller.projectGroupingList->setDatabase(db);
    controller.projectGroupingList->prepare(
        rx::combineLatest(rx::debounceDependentUpdates, projects, memberships)
            .map([weakDB, durations, normalTasks](const std::tuple<std::shared_ptr<const CombinedProjectsHolder>,
                                                                   std::shared_ptr<const TeamMembershipsHolder>>& value) {
                const auto database = weakDB.lock();
                if (!database) return std::vector<std::shared_ptr<GroupingListViewModel>>{};
                return projectGroupingListSections(database, std::get<0>(value), std::get<1>(value), durations, normalTasks);
            }));
    std::weak_ptr<GroupingListViewController> weakFilterList = controller.filterListController;
    const auto normalApps = list.normalAppActivities();
    OperationQueue* queue = &controller.backgroundQueue;
    rx::Observable<bool> filterListVisible =
        controller.filterListController ? controller.filterListController->visible.asObservable()
                                        : rx::Observable<bool>::just(false);
    controller.filterGroupingList->setDatabase(db);
    controller.filterGroupingList->prepare(
        db->filtersHolder()
            .asObservable()
            .filter([](const std::shared_ptr<const FiltersHolder>& holder) { return holder != nullptr; })
            .map([weakDB, normalApps, filterListVisible, queue](const std::shared_ptr<const FiltersHolder>& holder) {
                std::vector<std::shared_ptr<GroupingListViewModel>> sections;
                if (auto database = weakDB.lock())
                    sections.push_back(std::make_shared<FilterGroupingListViewModel>(database, holder, normalApps,
                                                                                    filterListVisible, *queue));
                return sections;
            }));

    // 6, 7. The filter button follows the filter selection.
    QPointer<Button> filtersButton = controller.showFiltersButton;
    updateFiltersButton(filtersButton.data(), {});
    // A drag of what the filter list takes opens it, so that the drag can
    // end on a filter.
    if (auto* dragTarget = qobject_cast<DragTriggeredButton*>(filtersButton.data()))
        dragTarget->registerForDraggedTypes(FilterGroupingListViewModel::supportedDragTypes());
    controller.filterGroupingList->selectedElements()
        .subscribe([filtersButton](const std::vector<GroupingListElement>& elements) {
            updateFiltersButton(filtersButton.data(), elements);
        })
        .disposed(controller.disposeBag);

    // 8. Filter-selection events, from the first change on.
    controller.filterGroupingList->selectedElements()
        .map([](const std::vector<GroupingListElement>& elements) {
            std::vector<qint64> ids;
            for (const auto& e : elements)
                if (e.identifier && !e.isVirtual()) ids.push_back(*e.identifier);
            std::sort(ids.begin(), ids.end());
            return ids;
        })
        .distinctUntilChanged()
        .skip(1)
        .subscribe([](const std::vector<qint64>& ids) {
            AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.filterSelectionChanged"),
                                       {{QStringLiteral("atLeastOneFilterSelected"), !ids.empty()},
                                        {QStringLiteral("elementCount"), qint64(ids.size())}},
                                       AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
            if (!ids.empty()) AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.atLeastOneFilterSelected"));
        })
        .disposed(controller.disposeBag);

    // 9. The filter list.
    MainWindowContentViewController* content = controller.mainWindowContentViewController();
    if (controller.filterListController && content) {
        auto& filterList = *controller.filterListController;
        filterList.prepare(db, controller.filterGroupingList, content->hasFinishedLoadingActivitiesRelay.asObservable(),
                           GroupingListContentType::filters, nullptr, QStringLiteral("FilterList"), true);
        if (OutlineView* outline = filterList.outlineView()) {
            filterList.imageViewLeading = outline->indentationPerLevel();
            outline->setIndentationPerLevel(0);
        }
    }

    // 10. Both lists follow the system's appearance.
    QPointer<MainWindowController> guarded(&controller);
    rx::fromDistributedNotification(DistributedNotificationCenter::defaultCenter(),
                                    QStringLiteral("AppleInterfaceThemeChangedNotification"))
        .subscribe([guarded](const DistributedNotification&) {
            if (!guarded) return;
            if (auto* c = guarded->mainWindowContentViewController(); c && c->projectListController)
                c->projectListController->reloadData();
            if (guarded->filterListController) guarded->filterListController->reloadData();
        })
        .disposed(controller.disposeBag);
}
