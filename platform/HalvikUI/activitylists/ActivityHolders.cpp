#include "HalvikUI/activitylists/ActivityHolders.h"

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "HalvikUI/reports/ReportColumns.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"

#include "appkit/Pasteboard.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

bool cancelled(const Operation* operation) { return operation && operation->isCancelled(); }

std::optional<DateRangeHolder> spanOf(const std::vector<ActivityWrapper>& activities, double now)
{
    if (activities.empty()) return std::nullopt;
    double start = activities.front().startDate(), end = activities.front().endDate(now);
    for (const ActivityWrapper& a : activities) {
        start = std::min(start, a.startDate());
        end = std::max(end, a.endDate(now));
    }
    return DateRangeHolder(start, end);
}

struct Finisher {
    double threshold;
    const ActivitySortDescriptor& sort;
    const GroupingInput& input;
    bool showsDateRanges;
    const Operation* operation;

    // Counts, marks and sorts `node` and everything below it; answers the
    // activities of its shown part.
    std::vector<const ActivityWrapper*> finish(ActivityListHierarchyNode& node, const DetailedGroupSpecifierChain& above)
    {
        node.id = above;
        node.id.specifiers.insert(node.id.specifiers.end(), node.types.begin(), node.types.end());
        node.showsDateRanges = showsDateRanges;
        std::vector<std::vector<const ActivityWrapper*>> shownOfChildren;
        for (const auto& child : node.children) {
            if (cancelled(operation)) return {};
            auto shown = finish(*child, node.id);
            if (!child->isBelowDurationThreshold) shownOfChildren.push_back(std::move(shown));
        }
        // The node's own activities (a leaf's) and its children's, by start;
        // `own` marks the first kind.
        std::vector<ActivityWrapper> own = std::move(node.activityTree);
        std::vector<std::pair<const ActivityWrapper*, bool>> order;
        for (const ActivityWrapper& a : own) order.emplace_back(&a, true);
        for (const auto& child : node.children)
            for (const ActivityWrapper& a : child->activityTree) order.emplace_back(&a, false);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first->startDate() < b.first->startDate();
        });
        std::vector<ActivityWrapper> tree;
        tree.reserve(order.size());
        std::vector<size_t> ownPositions;
        for (const auto& [activity, isOwn] : order) {
            if (isOwn) ownPositions.push_back(tree.size());
            tree.push_back(*activity);
        }
        node.activityTree = std::move(tree);
        // The shown part: the node's own activities and its shown children's.
        std::vector<const ActivityWrapper*> visible;
        for (size_t position : ownPositions) visible.push_back(&node.activityTree[position]);
        for (auto& shown : shownOfChildren) visible.insert(visible.end(), shown.begin(), shown.end());
        std::vector<const ActivityWrapper*> everything;
        everything.reserve(node.activityTree.size());
        for (const ActivityWrapper& a : node.activityTree) everything.push_back(&a);
        node.fullDuration = ruleDuration(everything, input.dateRange, input.now);
        // Nothing hidden below: the shown part is everything.
        node.visibleDuration = visible.size() == everything.size() ? node.fullDuration
                                                                    : ruleDuration(visible, input.dateRange, input.now);
        node.shownChildCount = shownOfChildren.size();
        node.range = spanOf(node.activityTree, input.now);
        node.isBelowDurationThreshold = !node.types.empty() && node.visibleDuration < threshold;
        sort.stableSort(node.children);
        return visible;
    }
};

}  // namespace

// MARK: - HierarchicalActivityHolder

struct HierarchicalActivityHolder::Inputs {
    DateRangeHolder dateRange;
    FilteredTimelineHolder<AppActivityWithStrings> apps;
    FilteredTimelineHolder<TaskActivity> tasks;
    TaskActivitiesHolder unfilteredTasks;
    GroupingModePointer mode;
    double threshold = 0;
    ActivitySortDescriptor sort;
    std::shared_ptr<const CombinedProjectsHolder> projects;
};

const QString HierarchicalActivityHolder::activityIdentifiersType = QStringLiteral("application/x-halvik-activity-identifiers");

HierarchicalActivityHolder::WriteClosure HierarchicalActivityHolder::makeWriteClosure(std::optional<QString> databaseIdentity)
{
    return [databaseIdentity](const std::vector<const ActivityListDisplayable*>& items, Pasteboard& pasteboard) {
        QJsonArray appActivities, taskActivities;
        for (const auto* item : items) {
            if (!item) continue;
            for (const ActivityWrapper& a : item->allActivities())
                (a.isAppActivity() ? appActivities : taskActivities).append(QString::number(a.target().identifier));
        }
        QJsonObject object;
        // A list of another database's rows is refused where it is dropped.
        if (databaseIdentity) object.insert(QStringLiteral("database"), *databaseIdentity);
        object.insert(QStringLiteral("appActivities"), appActivities);
        object.insert(QStringLiteral("taskActivities"), taskActivities);
        pasteboard.setData(QJsonDocument(object).toJson(QJsonDocument::Compact), activityIdentifiersType);
    };
}

HierarchicalActivityHolder::HierarchicalActivityHolder() : m_writeClosure(makeWriteClosure(std::nullopt)) {}
HierarchicalActivityHolder::~HierarchicalActivityHolder() = default;

HierarchyNodePointer HierarchicalActivityHolder::makeTree(const GroupingMode& mode, const GroupingInput& input,
                                                          double durationThreshold,
                                                          const ActivitySortDescriptor& sortDescriptor,
                                                          const Operation* operation)
{
    auto root = std::make_shared<ActivityListHierarchyNode>();
    mode.buildTree(*root, input, operation);
    if (cancelled(operation)) return root;
    Finisher{durationThreshold, sortDescriptor, input, mode.showsDateRanges(), operation}.finish(*root, {});
    return root;
}

std::optional<double> HierarchicalActivityHolder::totalVisibleDuration(const std::optional<Data>& data)
{
    if (!data) return std::nullopt;
    return data->root ? data->root->visibleDuration : 0.0;
}

void HierarchicalActivityHolder::prepare(
    std::shared_ptr<const Database> db, rx::Observable<DateRangeHolder> dateRange,
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
    rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities,
    rx::Observable<TaskActivitiesHolder> unfilteredTaskActivities,
    rx::Observable<std::vector<GroupingListElement>> selectedProjects, rx::Observable<GroupingModePointer> groupingMode,
    rx::Observable<double> durationThreshold, rx::Observable<ActivitySortDescriptor> sortDescriptor,
    rx::Observable<bool> active, OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_writeClosure = makeWriteClosure(m_db ? std::optional(PasteboardIDWrapper::databaseIdentity(*m_db)) : std::nullopt);
    m_releaseQueue = &queueForLongRunningTasks;
    m_computation = std::make_shared<LatestComputation<Data>>(queueForLongRunningTasks,
                                                              [this](const Data& data) { publish(data); });
    rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects =
        m_db ? m_db->combinedProjectsHolder().asObservable()
             : rx::Observable<std::shared_ptr<const CombinedProjectsHolder>>::just(nullptr);
    rx::combineLatest(rx::debounceDependentUpdates, dateRange, filteredAppActivities, filteredTaskActivities,
                      unfilteredTaskActivities, selectedProjects, groupingMode, durationThreshold, sortDescriptor,
                      projects)
        .subscribe([this](const DateRangeHolder& range, const FilteredTimelineHolder<AppActivityWithStrings>& apps,
                          const FilteredTimelineHolder<TaskActivity>& tasks, const TaskActivitiesHolder& unfiltered,
                          const std::vector<GroupingListElement>&, const GroupingModePointer& mode, double threshold,
                          const ActivitySortDescriptor& sort,
                          const std::shared_ptr<const CombinedProjectsHolder>& projectsHolder) {
            inputsChanged(Inputs{range, apps, tasks, unfiltered, mode, threshold, sort, projectsHolder});
        })
        .disposed(m_disposeBag);
    active.distinctUntilChanged().subscribe([this](bool isActive) { setActive(isActive); }).disposed(m_disposeBag);
}

void HierarchicalActivityHolder::inputsChanged(const Inputs& inputs)
{
    m_inputs = std::make_unique<Inputs>(inputs);
    m_dirty = true;
    if (m_active) startGrouping();
}

void HierarchicalActivityHolder::setActive(bool active)
{
    m_active = active;
    if (m_active && m_dirty) startGrouping();
}

void HierarchicalActivityHolder::startGrouping()
{
    if (!m_inputs || !m_inputs->mode || !m_computation) return;
    m_dirty = false;
    ++m_groupingsStarted;
    const Inputs inputs = *m_inputs;
    const double now = activityListNow();
    m_computation->request([inputs, now](const Operation& operation) -> std::optional<Data> {
        GroupingInput input;
        input.appActivities = inputs.apps.effective();
        input.taskActivities = inputs.tasks.effective();
        input.unfilteredTaskActivities = inputs.unfilteredTasks;
        input.projects = inputs.projects;
        input.dateRange = inputs.apps.effective().range();
        input.now = now;
        auto root = makeTree(*inputs.mode, input, inputs.threshold, inputs.sort, &operation);
        if (operation.isCancelled()) return std::nullopt;
        return Data{inputs.dateRange, inputs.mode, root};
    });
}

void HierarchicalActivityHolder::publish(const Data& data)
{
    // Held until the lists moved on to the new tree, then let go on the
    // queue: freeing a month's tree takes the main thread milliseconds.
    HierarchyNodePointer previous = m_data ? m_data->root : nullptr;
    m_data = data;
    m_recommendsExpandingAllItems.accept(data.root && data.root->visibleDescendantCount() <= recommendsExpandingAllItemsLimit);
    m_dataSubject.onNext(m_data);
    m_changeSignal.onNext(rx::unit);
    if (previous && m_releaseQueue && previous != data.root)
        m_releaseQueue->addOperation([tree = std::move(previous)]() mutable { tree.reset(); });
}

namespace {
const ActivityListHierarchyNode* asNode(const ActivityListDisplayable* item)
{
    return dynamic_cast<const ActivityListHierarchyNode*>(item);
}
}  // namespace

std::vector<DisplayablePointer> HierarchicalActivityHolder::children(const ActivityListDisplayable* item) const
{
    const ActivityListHierarchyNode* node = item ? asNode(item) : root().get();
    std::vector<DisplayablePointer> out;
    if (!node) return out;
    for (auto& child : node->visibleChildren()) out.push_back(child);
    return out;
}

bool HierarchicalActivityHolder::isItemExpandable(const ActivityListDisplayable* item) const
{
    return numberOfChildren(item) > 0;
}

size_t HierarchicalActivityHolder::numberOfChildren(const ActivityListDisplayable* item) const
{
    const ActivityListHierarchyNode* node = item ? asNode(item) : root().get();
    return node ? node->visibleChildCount() : 0;
}

DisplayablePointer HierarchicalActivityHolder::child(const ActivityListDisplayable* item, size_t index) const
{
    const ActivityListHierarchyNode* node = item ? asNode(item) : root().get();
    return node ? node->visibleChild(index) : nullptr;
}

// MARK: - Flat groups

QString flatAppActivityGroupingModeTitle(FlatAppActivityGroupingMode mode)
{
    switch (mode) {
    case FlatAppActivityGroupingMode::application:
        return Localization::localizedString("Applications", "Layout: Details: Title of the list of applications.");
    case FlatAppActivityGroupingMode::title:
        return Localization::localizedString("Titles", "Layout: Details: Title of the list of window titles.");
    case FlatAppActivityGroupingMode::keyword:
        return Localization::localizedString("Keywords", "Layout: Details: Title of the list of keywords.");
    case FlatAppActivityGroupingMode::websiteOrFolder:
        return Localization::localizedString("Websites and Folders", "Layout: Details: Title of the list of websites and folders.");
    }
    return {};
}

QString flatAppActivityGroupingModeCaseName(FlatAppActivityGroupingMode mode)
{
    switch (mode) {
    case FlatAppActivityGroupingMode::application: return QStringLiteral("application");
    case FlatAppActivityGroupingMode::title: return QStringLiteral("title");
    case FlatAppActivityGroupingMode::keyword: return QStringLiteral("keyword");
    case FlatAppActivityGroupingMode::websiteOrFolder: return QStringLiteral("websiteOrFolder");
    }
    return {};
}

QString FlatAppActivityGroupingModeNodeType::plainStringRepresentation() const
{
    if (mode == FlatAppActivityGroupingMode::application && application) return application->displayName();
    return value;
}

std::vector<ActivityWrapper> FlatActivityGroup::activities() const
{
    std::vector<ActivityWrapper> wrappers;
    wrappers.reserve(items.size() + taskItems.size());
    for (const auto& item : items) wrappers.emplace_back(item);
    for (const auto& item : taskItems) wrappers.emplace_back(item);
    return wrappers;
}

std::vector<AppActivityWithStrings> FlatActivityGroup::appActivities() const
{
    std::vector<AppActivityWithStrings> result;
    result.reserve(items.size());
    for (const auto& item : items) result.push_back(*item);
    return result;
}

ActivityIconSource FlatActivityGroup::iconSource() const
{
    ActivityIconSource icon;
    if (nodeType.mode == FlatAppActivityGroupingMode::application) {
        icon.kind = ActivityIconSource::Kind::application;
        icon.application = nodeType.application;
    } else if (nodeType.mode == FlatAppActivityGroupingMode::websiteOrFolder && !items.empty() && items.front()->url) {
        icon.kind = ActivityIconSource::Kind::website;
        icon.host = nodeType.value;
    }
    return icon;
}

std::vector<PasteboardWritableWrappable> FlatActivityGroup::pasteboardValues() const
{
    std::vector<PasteboardWritableWrappable> values{PasteboardWritableWrappable::makeText(text())};
    switch (nodeType.mode) {
    case FlatAppActivityGroupingMode::application:
        if (nodeType.application && nodeType.application->bundleIdentifier)
            values.push_back(PasteboardWritableWrappable::makePredicate(
                Predicate::comparison(PredicateField::applicationBundleIdentifier, PredicateOperator::equals,
                                      *nodeType.application->bundleIdentifier)));
        break;
    case FlatAppActivityGroupingMode::title:
        values.push_back(PasteboardWritableWrappable::makePredicate(
            Predicate::comparison(PredicateField::windowTitle, PredicateOperator::equals, nodeType.value)));
        break;
    case FlatAppActivityGroupingMode::keyword:
        values.push_back(PasteboardWritableWrappable::makePredicate(Predicate::comparison(
            PredicateField::windowTitle, PredicateOperator::contains, nodeType.value, ComparisonOptions::caseAndDiacriticInsensitive())));
        break;
    case FlatAppActivityGroupingMode::websiteOrFolder:
        if (auto location = externalLocation(); location && location->kind == ExternalLocation::Kind::url)
            values.push_back(PasteboardWritableWrappable::makeURL(location->url));
        break;
    }
    values.push_back(PasteboardWritableWrappable::makeIdentifiers(batchDeletionTargets()));
    return values;
}

std::optional<ExternalLocation> FlatActivityGroup::externalLocation() const
{
    if (nodeType.mode != FlatAppActivityGroupingMode::websiteOrFolder || items.empty()) return std::nullopt;
    const AppActivityWithStrings& first = *items.front();
    if (first.url) {
        QUrl url(*first.url);
        if (url.isValid() && !url.host().isEmpty()) {
            QUrl site;
            site.setScheme(url.scheme());
            site.setHost(url.host());
            return ExternalLocation{ExternalLocation::Kind::url, {}, site};
        }
    }
    return ExternalLocation{ExternalLocation::Kind::filePath, nodeType.value, {}};
}

// MARK: - FlatActivityHolder

FlatActivityHolder::FlatActivityHolder() = default;
FlatActivityHolder::~FlatActivityHolder() = default;

QStringList FlatActivityHolder::keywords(const QString& title, const QStringList& ignored)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QSet<QString> stopWords = {
        QStringLiteral("the"),  QStringLiteral("and"),   QStringLiteral("for"),  QStringLiteral("with"),
        QStringLiteral("you"),  QStringLiteral("your"),  QStringLiteral("are"),  QStringLiteral("was"),
        QStringLiteral("this"), QStringLiteral("that"),  QStringLiteral("from"), QStringLiteral("not"),
        QStringLiteral("but"),  QStringLiteral("have"),  QStringLiteral("has"),  QStringLiteral("all"),
        QStringLiteral("can"),  QStringLiteral("our"),   QStringLiteral("out"),  QStringLiteral("its"),
        QStringLiteral("www"),  QStringLiteral("com"),   QStringLiteral("http"), QStringLiteral("https"),
        QStringLiteral("new"),  QStringLiteral("untitled")};
    QStringList out;
    auto it = word.globalMatch(title);
    while (it.hasNext()) {
        const QString w = it.next().captured(0).toLower();
        int letters = 0;
        for (const QChar c : w) letters += c.isLetter() ? 1 : 0;
        if (w.size() < 3 || letters == 0 || stopWords.contains(w) || ignored.contains(w) || out.contains(w)) continue;
        out << w;
    }
    return out;
}

std::vector<FlatGroupPointer> FlatActivityHolder::makeGroups(FlatAppActivityGroupingMode grouping,
                                                             const AppActivitiesHolder& activities,
                                                             double durationThreshold,
                                                             const std::optional<FlatSortingBlock>& sortingBlock,
                                                             const QStringList& ignoredKeywords,
                                                             const Operation* operation)
{
    QHash<QString, size_t> indexByKey;
    std::vector<std::shared_ptr<FlatActivityGroup>> groups;
    const auto addTo = [&](const QString& key, const AppActivityWithStrings& a, const auto& makeType) {
        auto it = indexByKey.find(key);
        if (it == indexByKey.end()) {
            it = indexByKey.insert(key, groups.size());
            auto group = std::make_shared<FlatActivityGroup>();
            group->nodeType = makeType();
            groups.push_back(group);
        }
        groups[*it]->items.push_back(activities.sharedItem(a));
    };
    for (const AppActivityWithStrings& a : activities.items()) {
        if (cancelled(operation)) return {};
        switch (grouping) {
        case FlatAppActivityGroupingMode::application:
            addTo(QString::number(a.applicationID.rawValue), a, [&] {
                return FlatAppActivityGroupingModeNodeType{grouping, a.application,
                                                           a.application ? a.application->displayName() : QString()};
            });
            break;
        case FlatAppActivityGroupingMode::title: {
            const QString title = a.windowTitle.value_or(a.documentTitle.value_or(QString()));
            if (a.isPrivate || title.isEmpty()) break;
            addTo(title, a, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, title}; });
            break;
        }
        case FlatAppActivityGroupingMode::keyword:
            if (a.isPrivate) break;
            for (const QString& k : keywords(a.windowTitle.value_or(a.documentTitle.value_or(QString())), ignoredKeywords))
                addTo(k, a, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, k}; });
            break;
        case FlatAppActivityGroupingMode::websiteOrFolder: {
            QString value;
            if (a.url && !a.url->isEmpty()) value = QUrl(*a.url).host();
            else if (a.documentPath && !a.documentPath->isEmpty()) value = QFileInfo(*a.documentPath).path();
            if (a.isPrivate || value.isEmpty()) break;
            addTo(value, a, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, value}; });
            break;
        }
        }
    }
    std::vector<FlatGroupPointer> out;
    for (auto& group : groups) {
        std::vector<TimeTotalsInterval> intervals;
        intervals.reserve(group->items.size());
        for (const auto& a : group->items) intervals.push_back({a->startDate, a->endDate, false});
        group->totalDuration = timeTotal(intervals, activities.range());
        group->range = DateRangeHolder(group->items.front()->startDate, group->items.back()->endDate);
        for (const auto& a : group->items)
            group->range = DateRangeHolder(group->range->startSeconds(), std::max(group->range->endSeconds(), a->endDate));
        if (group->totalDuration >= durationThreshold) out.push_back(group);
    }
    const auto byText = [](const FlatActivityGroup& a, const FlatActivityGroup& b) {
        return QString::localeAwareCompare(a.text(), b.text()) < 0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const FlatGroupPointer& a, const FlatGroupPointer& b) {
        if (sortingBlock) return (*sortingBlock)(*a, *b) || (!(*sortingBlock)(*b, *a) && byText(*a, *b));
        if (a->totalDuration != b->totalDuration) return a->totalDuration > b->totalDuration;
        return byText(*a, *b);
    });
    return out;
}

void FlatActivityHolder::prepare(std::shared_ptr<const Database> db, FlatAppActivityGroupingMode grouping,
                                 rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
                                 rx::Observable<double> durationThreshold, rx::Observable<bool> active,
                                 std::optional<FlatSortingBlock> sortingBlock, OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_computation = std::make_shared<LatestComputation<List>>(queueForLongRunningTasks,
                                                              [this](const List& list) { publish(list); });
    auto latest = std::make_shared<std::optional<std::pair<AppActivitiesHolder, double>>>();
    m_recompute = [this, latest, grouping, sortingBlock]() {
        if (!*latest) return;
        m_dirty = false;
        const auto [apps, threshold] = **latest;
        const QStringList ignored = grouping == FlatAppActivityGroupingMode::keyword
                                        ? ignoredAppActivityKeywords(MainAppPreferences::sharedInstance())
                                        : QStringList();
        m_computation->request([=](const Operation& operation) -> std::optional<List> {
            auto items = makeGroups(grouping, apps, threshold, sortingBlock, ignored, &operation);
            if (operation.isCancelled()) return std::nullopt;
            return List{std::move(items), nullptr};
        });
    };
    rx::combineLatest(rx::debounceDependentUpdates, filteredAppActivities, durationThreshold)
        .subscribe([this, latest](const FilteredTimelineHolder<AppActivityWithStrings>& apps, double threshold) {
            *latest = std::pair(apps.effective(), threshold);
            m_dirty = true;
            if (m_active) m_recompute();
        })
        .disposed(m_disposeBag);
    active.distinctUntilChanged()
        .subscribe([this](bool isActive) {
            m_active = isActive;
            if (m_active && m_dirty) m_recompute();
        })
        .disposed(m_disposeBag);
}

void FlatActivityHolder::prepare(std::shared_ptr<const Database> db, rx::Observable<std::optional<List>> lists)
{
    m_db = std::move(db);
    lists.subscribe([this](const std::optional<List>& list) { publish(list); }).disposed(m_disposeBag);
}

void FlatActivityHolder::publish(const std::optional<List>& list)
{
    m_list = list;
    m_dataSubject.onNext(m_list);
}

std::vector<DisplayablePointer> FlatActivityHolder::children(const ActivityListDisplayable* item) const
{
    std::vector<DisplayablePointer> out;
    if (item || !m_list) return out;
    out.assign(m_list->items.begin(), m_list->items.end());
    return out;
}

size_t FlatActivityHolder::numberOfChildren(const ActivityListDisplayable* item) const
{
    return item || !m_list ? 0 : m_list->items.size();
}

std::optional<QStringList> FlatActivityHolder::columnIdentifiers() const
{
    if (!m_list || !m_list->context) return std::nullopt;
    QStringList identifiers;
    for (const ReportColumnPointer& column : m_list->context->reportColumnGrouping().visibleColumns())
        identifiers << column->columnIdentifier();
    return identifiers;
}

DisplayablePointer FlatActivityHolder::child(const ActivityListDisplayable* item, size_t index) const
{
    if (item || !m_list || index >= m_list->items.size()) return nullptr;
    return m_list->items[index];
}
