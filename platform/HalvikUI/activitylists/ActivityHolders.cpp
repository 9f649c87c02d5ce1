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
#include <QTimeZone>

#include <algorithm>

namespace {

bool cancelled(const Operation* operation) { return operation && operation->isCancelled(); }

struct Finisher {
    double threshold;
    const ActivitySortDescriptor& sort;
    const GroupingInput& input;
    bool showsDateRanges;
    const Operation* operation;

    // What a finished node tells its parent: whether anything below it is
    // hidden (below the threshold) and, only then, the activities of its
    // shown part (pointing into the tree). Nothing hidden: the shown part is
    // the node's whole `activityTree`.
    struct Shown {
        bool hidesSomething = false;
        std::vector<const ActivityWrapper*> activities;
    };

    // The start and end of every activity of the input, side by side: the
    // tree reads them once per level, and the rows themselves are large.
    struct Bounds {
        const AppActivityWithStrings* apps = nullptr;
        size_t appCount = 0;
        const TaskActivity* tasks = nullptr;
        size_t taskCount = 0;
        std::vector<TimeTotalsInterval> ofApps, ofTasks;
    };
    Bounds bounds;

    void prepareBounds()
    {
        const auto& apps = input.appActivities.items();
        const auto& tasks = input.taskActivities.items();
        bounds.apps = apps.data();
        bounds.appCount = apps.size();
        bounds.tasks = tasks.data();
        bounds.taskCount = tasks.size();
        bounds.ofApps.reserve(apps.size());
        for (const auto& a : apps) bounds.ofApps.push_back({a.startDate, a.endDate, false});
        bounds.ofTasks.reserve(tasks.size());
        for (const auto& t : tasks)
            bounds.ofTasks.push_back({t.startDate, t.endDate ? *t.endDate : std::max(input.now, t.startDate), true});
    }

    // The activity's interval (its start, end and kind).
    TimeTotalsInterval interval(const ActivityWrapper& a) const
    {
        if (const auto* app = a.appActivity()) {
            if (app >= bounds.apps && app < bounds.apps + bounds.appCount)
                return bounds.ofApps[size_t(app - bounds.apps)];
            return {app->startDate, app->endDate, false};
        }
        const TaskActivity* task = a.taskActivity();
        if (task >= bounds.tasks && task < bounds.tasks + bounds.taskCount)
            return bounds.ofTasks[size_t(task - bounds.tasks)];
        return {a.startDate(), a.endDate(input.now), true};
    }
    double start(const ActivityWrapper& a) const { return interval(a).start; }

    // Scratch space, reused node after node (a node uses it only after its
    // children are finished).
    using Keyed = std::pair<double, const ActivityWrapper*>;
    std::vector<Keyed> keyed, merged;
    std::vector<size_t> runStarts, mergedRunStarts;
    std::vector<TimeTotalsInterval> intervals;
    std::vector<double> ends;

    // Sorts `keyed`, made of sorted runs starting at `runStarts` (and ending
    // at its end), by start, stably: equal starts keep the order of the runs.
    void mergeRuns()
    {
        while (runStarts.size() > 1) {
            merged.resize(keyed.size());
            mergedRunStarts.clear();
            const auto byStart = [](const Keyed& a, const Keyed& b) { return a.first < b.first; };
            for (size_t run = 0; run < runStarts.size(); run += 2) {
                const size_t begin = runStarts[run];
                const size_t middle = run + 1 < runStarts.size() ? runStarts[run + 1] : keyed.size();
                const size_t end = run + 2 < runStarts.size() ? runStarts[run + 2] : keyed.size();
                std::merge(keyed.begin() + begin, keyed.begin() + middle, keyed.begin() + middle, keyed.begin() + end,
                           merged.begin() + begin, byStart);
                mergedRunStarts.push_back(begin);
            }
            std::swap(keyed, merged);
            std::swap(runStarts, mergedRunStarts);
        }
    }

    // The time totals rule over `activities` (sorted by start) within the range.
    template <class Activities, class Access>
    double total(const Activities& activities, Access&& access)
    {
        intervals.clear();
        intervals.reserve(activities.size());
        for (const auto& item : activities) intervals.push_back(interval(access(item)));
        return timeTotal(intervals, input.dateRange, ends);
    }

    // Gives `node` and everything below it its id, activities, durations,
    // threshold marks and order.
    Shown finish(ActivityListHierarchyNode& node, const DetailedGroupSpecifierList& above)
    {
        // The chain shares the parent's: one link per own specifier.
        node.id.specifiers = above;
        for (const auto& type : node.types) node.id.specifiers.push_back(type);
        node.showsDateRanges = showsDateRanges;

        bool hidesSomething = false;
        size_t shownChildren = 0;
        // The shown parts of children that hide something, by child index.
        std::vector<std::pair<size_t, Shown>> partlyShown;
        for (size_t index = 0; index < node.children.size(); ++index) {
            if (cancelled(operation)) return {};
            ActivityListHierarchyNode& child = *node.children[index];
            child.groupingPosition = index;
            Shown shown = finish(child, node.id.specifiers);
            if (child.isBelowDurationThreshold) {
                hidesSomething = true;
            } else {
                ++shownChildren;
                if (shown.hidesSomething) {
                    hidesSomething = true;
                    partlyShown.emplace_back(index, std::move(shown));
                }
            }
        }

        // The node's own activities (a leaf's) and its children's, by start,
        // stably (own first, then the children in order).
        std::vector<ActivityWrapper> own = node.activityTree.take();
        const auto byStart = [this](const ActivityWrapper& a, const ActivityWrapper& b) { return start(a) < start(b); };
        if (!std::is_sorted(own.begin(), own.end(), byStart)) std::stable_sort(own.begin(), own.end(), byStart);
        // Where the own activities are in the tree (needed when something
        // below is hidden).
        std::vector<size_t> ownPositions;
        if (node.children.empty()) {
            node.activityTree = std::move(own);
            if (hidesSomething)
                for (size_t i = 0; i < node.activityTree.size(); ++i) ownPositions.push_back(i);
        } else if (own.empty() && node.children.size() == 1) {
            // One child and nothing of its own: the child's activities are
            // the node's (one list for both).
            node.activityTree = node.children.front()->activityTree;
        } else {
            keyed.clear();
            runStarts.clear();
            const auto addRun = [&](const std::vector<ActivityWrapper>& run) {
                if (run.empty()) return;
                runStarts.push_back(keyed.size());
                for (const ActivityWrapper& a : run) keyed.emplace_back(start(a), &a);
            };
            addRun(own);
            for (const auto& child : node.children) addRun(child->activityTree.items());
            mergeRuns();
            std::vector<ActivityWrapper> tree;
            tree.reserve(keyed.size());
            const ActivityWrapper* ownBegin = own.data();
            const ActivityWrapper* ownEnd = own.data() + own.size();
            for (const Keyed& k : keyed) {
                if (hidesSomething && k.second >= ownBegin && k.second < ownEnd) ownPositions.push_back(tree.size());
                tree.push_back(*k.second);
            }
            node.activityTree = std::move(tree);
        }

        // Durations and span in one pass over the tree (sorted by start).
        const std::vector<ActivityWrapper>& tree = node.activityTree.items();
        intervals.clear();
        intervals.reserve(tree.size());
        double spanStart = 0, spanEnd = 0;
        for (size_t i = 0; i < tree.size(); ++i) {
            intervals.push_back(interval(tree[i]));
            const double start = intervals.back().start;
            const double end = intervals.back().end;
            if (i == 0) spanStart = start, spanEnd = end;
            spanStart = std::min(spanStart, start);
            spanEnd = std::max(spanEnd, end);
        }
        node.fullDuration = timeTotal(intervals, input.dateRange, ends);
        node.range = tree.empty() ? std::nullopt : std::optional(DateRangeHolder(spanStart, spanEnd));

        Shown result;
        if (!hidesSomething) {
            node.visibleDuration = node.fullDuration;
        } else {
            // The shown part: the node's own activities and its shown children's.
            std::vector<const ActivityWrapper*>& visible = result.activities;
            for (size_t position : ownPositions) visible.push_back(&tree[position]);
            auto partial = partlyShown.begin();
            for (size_t index = 0; index < node.children.size(); ++index) {
                const ActivityListHierarchyNode& child = *node.children[index];
                if (child.isBelowDurationThreshold) continue;
                if (partial != partlyShown.end() && partial->first == index) {
                    visible.insert(visible.end(), partial->second.activities.begin(), partial->second.activities.end());
                    ++partial;
                } else {
                    for (const ActivityWrapper& a : child.activityTree) visible.push_back(&a);
                }
            }
            if (visible.size() == tree.size()) {
                node.visibleDuration = node.fullDuration;
            } else {
                std::stable_sort(visible.begin(), visible.end(),
                                 [this](const ActivityWrapper* a, const ActivityWrapper* b) { return start(*a) < start(*b); });
                node.visibleDuration =
                    total(visible, [](const ActivityWrapper* a) -> const ActivityWrapper& { return *a; });
            }
            result.hidesSomething = true;
        }
        node.shownChildCount = shownChildren;
        node.isBelowDurationThreshold = !node.types.empty() && node.visibleDuration < threshold;
        sort.stableSort(node.children);
        return result;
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
    // The mode's settings when the grouping started (modes with settings),
    // and the time zone the days were cut in.
    std::optional<UnifiedGrouping::Settings> unifiedSettings;
    QByteArray timeZone;
};

struct HierarchicalActivityHolder::Computed {
    Data data;
    std::shared_ptr<const Inputs> inputs;
};

namespace {

template <class T>
bool sameFiltered(const FilteredTimelineHolder<T>& a, const FilteredTimelineHolder<T>& b)
{
    if (!a.unfiltered.isSameSnapshot(b.unfiltered) || a.filtered.has_value() != b.filtered.has_value()) return false;
    return !a.filtered || a.filtered->isSameSnapshot(*b.filtered);
}

bool hasRunningEntry(const TaskActivitiesHolder& entries)
{
    return std::any_of(entries.items().begin(), entries.items().end(),
                       [](const TaskActivity& entry) { return !entry.endDate; });
}

// Whether the mode's tree depends on its identity alone (and, for the
// unified grouping, its settings): other modes may change inside.
bool isKnownMode(const GroupingMode& mode)
{
    return dynamic_cast<const UnifiedGrouping*>(&mode) || dynamic_cast<const SplitGrouping*>(&mode) ||
           dynamic_cast<const ChronologicalGrouping*>(&mode) ||
           dynamic_cast<const OverviewActivityGroupingByProject*>(&mode);
}

HierarchyNodePointer resortedNode(const ActivityListHierarchyNode& node, const std::weak_ptr<ActivityListHierarchyNode>& parent,
                                  const ActivitySortDescriptor& sort, const Operation* operation)
{
    auto copy = HierarchyArena::makeShared<ActivityListHierarchyNode>();
    copy->parent = parent;
    copy->types = node.types;
    copy->id = node.id;
    copy->activityTree = node.activityTree;  // shared, not copied
    copy->isBelowDurationThreshold = node.isBelowDurationThreshold;
    copy->visibleDuration = node.visibleDuration;
    copy->fullDuration = node.fullDuration;
    copy->range = node.range;
    copy->showsDateRanges = node.showsDateRanges;
    copy->groupingPosition = node.groupingPosition;
    copy->shownChildCount = node.shownChildCount;
    // Back in the order the grouping made them, then sorted as it sorts.
    std::vector<HierarchyNodePointer> children(node.children.size());
    bool positionsKnown = true;
    for (const auto& child : node.children) {
        if (cancelled(operation)) return nullptr;
        HierarchyNodePointer made = resortedNode(*child, copy, sort, operation);
        if (!made) return nullptr;
        const size_t position = child->groupingPosition;
        if (position < children.size() && !children[position]) {
            children[position] = std::move(made);
        } else {
            positionsKnown = false;
            break;
        }
    }
    if (!positionsKnown) return nullptr;
    sort.stableSort(children);
    copy->children = std::move(children);
    return copy;
}

}  // namespace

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
    // The tree's nodes, specifiers and ids in one arena.
    const HierarchyArena::Scope scope;
    auto root = HierarchyArena::makeShared<ActivityListHierarchyNode>();
    mode.buildTree(*root, input, operation);
    if (cancelled(operation)) return root;
    Finisher finisher{durationThreshold, sortDescriptor, input, mode.showsDateRanges(), operation,
                      {}, {}, {}, {}, {}, {}, {}};
    finisher.prepareBounds();
    finisher.finish(*root, {});
    return root;
}

HierarchyNodePointer HierarchicalActivityHolder::resortedTree(const ActivityListHierarchyNode& tree,
                                                              const ActivitySortDescriptor& sortDescriptor,
                                                              const Operation* operation)
{
    const HierarchyArena::Scope scope;
    return resortedNode(tree, {}, sortDescriptor, operation);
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
    m_computation = std::make_shared<LatestComputation<Computed>>(
        queueForLongRunningTasks, [this](const Computed& computed) { publish(computed); });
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
    auto inputs = std::make_shared<Inputs>(*m_inputs);
    if (const auto* unified = dynamic_cast<const UnifiedGrouping*>(inputs->mode.get()))
        inputs->unifiedSettings = unified->settings();
    inputs->timeZone = QTimeZone::systemTimeZoneId();
    // Only the order changed: the current tree in the new order is what a
    // new grouping would give. (A running entry grows with the clock: then
    // the tree is made anew.)
    HierarchyNodePointer previous;
    if (m_data && m_data->root && m_dataInputs) {
        const Inputs& before = *m_dataInputs;
        if (before.dateRange == inputs->dateRange && sameFiltered(before.apps, inputs->apps) &&
            sameFiltered(before.tasks, inputs->tasks) && before.unfilteredTasks.isSameSnapshot(inputs->unfilteredTasks) &&
            before.mode == inputs->mode && isKnownMode(*inputs->mode) && before.unifiedSettings == inputs->unifiedSettings &&
            before.timeZone == inputs->timeZone &&
            before.threshold == inputs->threshold && before.projects == inputs->projects &&
            !hasRunningEntry(inputs->tasks.effective()) && !hasRunningEntry(inputs->unfilteredTasks))
            previous = m_data->root;
    }
    const double now = activityListNow();
    m_computation->request([inputs, previous, now](const Operation& operation) -> std::optional<Computed> {
        HierarchyNodePointer root;
        if (previous) root = resortedTree(*previous, inputs->sort, &operation);
        if (!root) {
            if (operation.isCancelled()) return std::nullopt;
            GroupingInput input;
            input.appActivities = inputs->apps.effective();
            input.taskActivities = inputs->tasks.effective();
            input.unfilteredTaskActivities = inputs->unfilteredTasks;
            input.projects = inputs->projects;
            input.dateRange = inputs->apps.effective().range();
            input.now = now;
            root = makeTree(*inputs->mode, input, inputs->threshold, inputs->sort, &operation);
        }
        if (operation.isCancelled()) return std::nullopt;
        return Computed{Data{inputs->dateRange, inputs->mode, root}, inputs};
    });
}

void HierarchicalActivityHolder::publish(const Computed& computed)
{
    const Data& data = computed.data;
    m_dataInputs = computed.inputs;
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
    QHash<QString, QStringList> keywordsByTitle;
    QHash<QString, QString> hostByURL, folderByPath;
    QHash<qint64, QString> applicationKeys;
    for (const AppActivityWithStrings& a : activities.items()) {
        if (cancelled(operation)) return {};
        switch (grouping) {
        case FlatAppActivityGroupingMode::application: {
            auto key = applicationKeys.constFind(a.applicationID.rawValue);
            if (key == applicationKeys.constEnd())
                key = applicationKeys.insert(a.applicationID.rawValue, QString::number(a.applicationID.rawValue));
            addTo(*key, a, [&] {
                return FlatAppActivityGroupingModeNodeType{grouping, a.application,
                                                           a.application ? a.application->displayName() : QString()};
            });
            break;
        }
        case FlatAppActivityGroupingMode::title: {
            const QString title = a.windowTitle.value_or(a.documentTitle.value_or(QString()));
            if (a.isPrivate || title.isEmpty()) break;
            addTo(title, a, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, title}; });
            break;
        }
        case FlatAppActivityGroupingMode::keyword: {
            if (a.isPrivate) break;
            // Titles repeat: each one's keywords are found once.
            const QString title = a.windowTitle.value_or(a.documentTitle.value_or(QString()));
            auto known = keywordsByTitle.constFind(title);
            if (known == keywordsByTitle.constEnd())
                known = keywordsByTitle.insert(title, keywords(title, ignoredKeywords));
            for (const QString& k : *known)
                addTo(k, a, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, k}; });
            break;
        }
        case FlatAppActivityGroupingMode::websiteOrFolder: {
            // Addresses and paths repeat: each one is read once.
            QString value;
            if (a.url && !a.url->isEmpty()) {
                auto known = hostByURL.constFind(*a.url);
                if (known == hostByURL.constEnd()) known = hostByURL.insert(*a.url, QUrl(*a.url).host());
                value = *known;
            } else if (a.documentPath && !a.documentPath->isEmpty()) {
                auto known = folderByPath.constFind(*a.documentPath);
                if (known == folderByPath.constEnd())
                    known = folderByPath.insert(*a.documentPath, QFileInfo(*a.documentPath).path());
                value = *known;
            }
            if (a.isPrivate || value.isEmpty()) break;
            addTo(value, a, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, value}; });
            break;
        }
        }
    }
    std::vector<FlatGroupPointer> out;
    std::vector<TimeTotalsInterval> intervals;
    std::vector<double> ends;
    for (auto& group : groups) {
        intervals.clear();
        intervals.reserve(group->items.size());
        for (const auto& a : group->items) intervals.push_back({a->startDate, a->endDate, false});
        group->totalDuration = timeTotal(intervals, activities.range(), ends);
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
