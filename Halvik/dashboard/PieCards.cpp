#include "dashboard/PieCards.h"

#include "dashboard/ChartSharing.h"

#include "HalvikUI/graphs/ChartBuilders.h"

#include "HalvikLegacy/AnalyticsWrapper.h"

#include "appkit/OutlineView.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"

namespace {

// A node of a project (its first specifier is a project): the project's
// identifier, or none for unassigned time (no wrapper or no project).
struct ProjectNode {
    bool isProject = false;
    std::optional<qint64> projectID;
};

ProjectNode projectNodeOf(const ActivityListHierarchyNode& node)
{
    if (node.types.empty()) return {};
    const DetailedGroupSpecifier& first = node.types.front().specifier();
    if (first.kind() != DetailedGroupSpecifier::Kind::project) return {};
    const auto& wrapper = first.projectWrapper();
    if (wrapper && wrapper->backingEntity) return {true, wrapper->backingEntity->id.rawValue};
    return {true, std::nullopt};
}

bool isRootNode(const ActivityListHierarchyNode& node)
{
    return node.parent.expired();
}

}  // namespace

// ---- The shared part ----

PieCardBase::PieCardBase()
    : m_stackView(new StackView), m_pieChartController(std::make_shared<PieChartViewController>()), m_shareButton(new Button)
{
}

PieCardBase::~PieCardBase()
{
    // The share button lives in the card's title row once shown.
    if (m_shareButton && !m_shareButton->parent()) delete m_shareButton.data();
    if (!isViewLoaded()) delete m_stackView.data();
}

void PieCardBase::loadCard(ActivityListController& list)
{
    m_stackView->setDistribution(StackViewDistribution::fill);
    QWidget* pie = m_pieChartController->view();
    QWidget* listView = list.view();
    m_stackView->addArrangedSubview(pie);
    m_stackView->addArrangedSubview(listView);
    setView(m_stackView);
    addChildViewController(m_pieChartController);

    m_widthEqualsList = widthAnchor(pie).constraintEqualTo(widthAnchor(listView), 1.0, 0);
    m_widthEqualsList->setPriority(750);
    m_widthAtMostHeight = widthAnchor(pie).constraintLessThanOrEqualTo(heightAnchor(pie));
    LayoutConstraint::activate({m_widthEqualsList, m_widthAtMostHeight});

    m_shareButton->setEnabled(false);
    m_shareButton->setBordered(false);
    m_shareButton->setImage(SystemSymbols::image(NSImageNameShareTemplate));
    m_shareButton->setToolTip(L("Share", "Charts: Tool tip of a card's share button."));
    setTranslatesAutoresizingMaskIntoConstraints(m_shareButton, false);
    QPointer<PieCardBase> self = this;
    connect(m_shareButton, &QPushButton::clicked, this, [self] {
        if (self) self->shareButtonClicked();
    });
}

// ---- Applications ----

AppListAndPieChartController::AppListAndPieChartController()
    : m_appListController(std::make_shared<FlatActivityListController>())
{
}

AppListAndPieChartController::~AppListAndPieChartController() = default;

void AppListAndPieChartController::loadView()
{
    loadCard(*m_appListController);
    addChildViewController(m_appListController);
}

void AppListAndPieChartController::prepare(std::shared_ptr<PotentiallyMutableDatabase> db,
                                           std::shared_ptr<FlatActivityHolder> holder,
                                           OperationQueue& queueForLongRunningTasks)
{
    loadViewIfNeeded();
    const void* context = holder.get();
    holder->data()
        .map([context](const std::optional<FlatActivityHolder::List>& list) {
            return PieChartDataSetBuilder::fromActivityHolder(list, context, 50, 0.005);
        })
        .subscribe(pieChartController()->applier())
        .disposed(pieChartController()->disposeBag);

    m_appListController->prepare(holder, std::move(db), &queueForLongRunningTasks, QStringLiteral("Overview.appList"));
    m_appListController->durationRightAligned = true;
    if (TableColumn* duration = m_appListController->durationColumn()) duration->setHidden(true);

    QPointer<AppListAndPieChartController> self = this;
    holder->data()
        .subscribe([self](const std::optional<FlatActivityHolder::List>& list) {
            if (self) self->shareButton()->setEnabled(list && !list->items.empty());
        })
        .disposed(disposeBag);
}

QString AppListAndPieChartController::shareSentence()
{
    return L("My most used apps:", "Charts: App Chart: Message shown when sharing the most used apps chart");
}

void AppListAndPieChartController::shareButtonClicked()
{
    AnalyticsWrapper::logEvent(QStringLiteral("AppListAndPieChartController.shareButtonPressed"));
    ChartSharing::sharedInstance().share(pieChartController()->pieChartView(),
                                         QStringLiteral("AppListAndPieChartController.shareButtonClicked"),
                                         shareSentence(), shareButton());
}

std::optional<SharingItems> AppListAndPieChartController::sharedItems()
{
    return ChartSharing::sharedInstance().items(pieChartController()->pieChartView(), shareSentence());
}

// ---- Projects ----

ProjectListAndPieChartController::ProjectListAndPieChartController()
    : m_projectListController(std::make_shared<PerProjectHierarchicalActivityListController>())
{
}

ProjectListAndPieChartController::~ProjectListAndPieChartController() = default;

void ProjectListAndPieChartController::loadView()
{
    loadCard(*m_projectListController);
    addChildViewController(m_projectListController);
}

bool ProjectListAndPieChartController::isExpanded(const ActivityListHierarchyNode& node) const
{
    OutlineView* outline = m_projectListController->outlineView();
    if (!outline) return false;
    auto pointer = std::const_pointer_cast<ActivityListHierarchyNode>(node.shared_from_this());
    return outline->isItemExpanded(ActivityListController::outlineItemFor(pointer));
}

ItemDurations ProjectListAndPieChartController::itemDurations(const ActivityListHierarchyNode& root,
                                                              const IsExpanded& isExpanded)
{
    std::map<qint64, double> byProject;
    std::optional<double> unassigned;
    // Depth first; a node's own time is its duration less its project
    // children's, when it is the root or expanded.
    std::function<double(const ActivityListHierarchyNode&)> visit = [&](const ActivityListHierarchyNode& node) {
        const double duration = node.duration();
        double own = duration;
        if (isRootNode(node) || isExpanded(node)) {
            for (const auto& child : node.children) {
                if (!child || !projectNodeOf(*child).isProject) continue;
                visit(*child);
                own -= child->duration();
            }
        }
        if (!isRootNode(node)) {
            const ProjectNode project = projectNodeOf(node);
            if (project.isProject) {
                if (project.projectID) byProject[*project.projectID] = own;
                else unassigned = own;
            }
        }
        return duration;
    };
    visit(root);
    return ItemDurations(std::move(byProject), root.duration(), unassigned);
}

CollapsedProjectsMap ProjectListAndPieChartController::collapsedProjects(const ActivityListHierarchyNode& root,
                                                                         const IsExpanded& isExpanded)
{
    CollapsedProjectsMap map;
    std::function<void(const ActivityListHierarchyNode&, qint64)> enterBelow = [&](const ActivityListHierarchyNode& node,
                                                                                  qint64 collapsed) {
        for (const auto& child : node.children) {
            if (!child) continue;
            enterBelow(*child, collapsed);
            if (const ProjectNode project = projectNodeOf(*child); project.projectID) map[*project.projectID] = collapsed;
        }
    };
    std::function<void(const ActivityListHierarchyNode&)> walk = [&](const ActivityListHierarchyNode& node) {
        if (!isRootNode(node) && !isExpanded(node)) {
            if (const ProjectNode project = projectNodeOf(node); project.projectID) enterBelow(node, *project.projectID);
            return;
        }
        for (const auto& child : node.children)
            if (child) walk(*child);
    };
    walk(root);
    return map;
}

std::optional<ItemDurations> ProjectListAndPieChartController::itemDurations(const HierarchicalActivityHolder::Data& data) const
{
    if (!m_projectListController->outlineView() || !data.root) return std::nullopt;
    return itemDurations(*data.root, [this](const ActivityListHierarchyNode& node) { return isExpanded(node); });
}

CollapsedProjectsMap ProjectListAndPieChartController::collapsedProjects(const HierarchicalActivityHolder::Data& data) const
{
    if (!m_projectListController->outlineView() || !data.root) return {};
    return collapsedProjects(*data.root, [this](const ActivityListHierarchyNode& node) { return isExpanded(node); });
}

void ProjectListAndPieChartController::updateShareButton(const std::optional<HierarchicalActivityHolder::Data>& data)
{
    shareButton()->setEnabled(data && data->root && !data->root->children.empty());
}

void ProjectListAndPieChartController::bindList(rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects)
{
    std::shared_ptr<HierarchicalActivityHolder> holder = m_projectListController->hierarchicalHolder();
    if (!holder) qFatal("ProjectListAndPieChartController: the project list has no hierarchical holder");
    QPointer<ProjectListAndPieChartController> self = this;
    const auto data = holder->data().compactMap();
    const auto expansions = m_projectListController->expansionStateChanged.asObservable().startWith(rx::Unit{});

    m_itemDurations = rx::combineLatest(rx::debounceDependentUpdates, data, expansions)
                          .map([self](const std::tuple<HierarchicalActivityHolder::Data, rx::Unit>& value)
                                   -> std::optional<ItemDurations> {
                              if (!self) return std::nullopt;
                              return self->itemDurations(std::get<0>(value));
                          })
                          .distinctUntilChanged()
                          .share(1, rx::ShareScope::always);

    rx::combineLatest(rx::debounceDependentUpdates, projects, m_itemDurations)
        .map([](const std::tuple<std::shared_ptr<const CombinedProjectsHolder>, std::optional<ItemDurations>>& value) {
            return PieChartDataSetBuilder::fromProjects(std::get<0>(value), std::get<1>(value), 50, 0.005);
        })
        .subscribe(pieChartController()->applier())
        .disposed(pieChartController()->disposeBag);

    holder->data()
        .subscribe([self](const std::optional<HierarchicalActivityHolder::Data>& value) {
            if (self) self->updateShareButton(value);
        })
        .disposed(disposeBag);

    rx::combineLatest(rx::debounceDependentUpdates, data, expansions)
        .map([self](const std::tuple<HierarchicalActivityHolder::Data, rx::Unit>& value) -> std::optional<CollapsedProjectsMap> {
            if (!self) return std::nullopt;
            return self->collapsedProjects(std::get<0>(value));
        })
        .compactMap()
        .distinctUntilChanged()
        .subscribe([self](const CollapsedProjectsMap& map) {
            if (self) self->collapsedProjectsMap.accept(map);
        })
        .disposed(disposeBag);
}

QString ProjectListAndPieChartController::shareSentence()
{
    return L("My most important projects:",
             "Charts: Project Chart: Message shown when sharing the most used projects chart");
}

void ProjectListAndPieChartController::withLegend(const std::function<void()>& draw)
{
    OverlayPieChartView* pie = pieChartController()->pieChartView();
    if (!pie) return;
    charts::Legend& legend = pie->legend();
    legend.horizontalAlignment = charts::Legend::HorizontalAlignment::right;
    legend.verticalAlignment = charts::Legend::VerticalAlignment::top;
    legend.orientation = charts::Legend::Orientation::vertical;
    legend.enabled = true;
    // The legend is drawn only into the shared picture.
    draw();
    legend.enabled = false;
    pie->notifyDataSetChanged();
    pie->overlayHandler().closePopover();
}

void ProjectListAndPieChartController::shareButtonClicked()
{
    AnalyticsWrapper::logEvent(QStringLiteral("ProjectListAndPieChartController.shareButtonPressed"));
    withLegend([this] {
        ChartSharing::sharedInstance().share(pieChartController()->pieChartView(),
                                             QStringLiteral("ProjectListAndPieChartController.shareButtonClicked"),
                                             shareSentence(), shareButton());
    });
}

std::optional<SharingItems> ProjectListAndPieChartController::sharedItems()
{
    std::optional<SharingItems> items;
    withLegend([&] { items = ChartSharing::sharedInstance().items(pieChartController()->pieChartView(), shareSentence()); });
    return items;
}
