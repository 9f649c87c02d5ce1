#include "HalvikUI/activitylists/GroupingModes.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferencesHolder.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <mutex>

// The levels are shared with the reports' settings (GroupingModes.h).
namespace GroupingLevels {

bool cancelled(const Operation* operation) { return operation && operation->isCancelled(); }

HierarchyNodePointer makeChild(ActivityListHierarchyNode& parent, DetailedGroupSpecifier specifier)
{
    auto node = HierarchyArena::makeShared<ActivityListHierarchyNode>();
    node->types.emplace_back(std::move(specifier));
    node->parent = parent.weak_from_this();
    parent.children.push_back(node);
    return node;
}

namespace {

bool sameGroup(const DetailedGroupSpecifier& a, const DetailedGroupSpecifier& b)
{
    return a.sharedValue() == b.sharedValue() || (a.kind() == b.kind() && a.identityKey() == b.identityKey());
}

// Past this many groups at one level a hash finds an item's group; below
// it a look along the groups is quicker.
constexpr size_t hashedGroupsFrom = 8;

}  // namespace

// Groups `items` under `parent` by the levels from `depth` on, in order of
// first appearance. An item a level answers none for goes on to the next
// level under the same parent; past the last level the items are the
// parent's own.
void groupInto(ActivityListHierarchyNode& parent, std::vector<ActivityWrapper> items, const std::vector<Level>& levels,
               size_t depth, const Operation* operation)
{
    if (cancelled(operation)) return;
    if (depth >= levels.size()) {
        if (parent.activityTree.empty()) {
            parent.activityTree = std::move(items);
        } else {
            std::vector<ActivityWrapper>& own = parent.activityTree.editableItems();
            own.reserve(own.size() + items.size());
            for (auto& item : items) own.push_back(std::move(item));
        }
        return;
    }
    if (items.size() == 1) {
        // One item: one group (or none), without sorting anything out.
        auto specifier = levels[depth](items.front());
        if (!specifier) {
            groupInto(parent, std::move(items), levels, depth + 1, operation);
            return;
        }
        auto child = makeChild(parent, std::move(*specifier));
        groupInto(*child, std::move(items), levels, depth + 1, operation);
        return;
    }
    struct Group {
        DetailedGroupSpecifier specifier;
        std::vector<ActivityWrapper> members;
    };
    std::vector<Group> groups;
    groups.reserve(std::min(items.size(), hashedGroupsFrom));
    QHash<std::pair<int, QString>, size_t> indexByKey;
    // The levels answer one shared specifier per value: found by it first.
    QHash<const void*, size_t> indexByValue;
    std::vector<ActivityWrapper> passOn;
    const auto keyOf = [](const DetailedGroupSpecifier& s) {
        return std::pair<int, QString>(int(s.kind()), s.identityKey());
    };
    for (auto& item : items) {
        auto specifier = levels[depth](item);
        if (!specifier) {
            passOn.push_back(std::move(item));
            continue;
        }
        size_t index = groups.size();
        if (groups.size() < hashedGroupsFrom) {
            for (size_t i = 0; i < groups.size(); ++i)
                if (sameGroup(groups[i].specifier, *specifier)) {
                    index = i;
                    break;
                }
        } else {
            if (indexByKey.isEmpty())
                for (size_t i = 0; i < groups.size(); ++i) {
                    indexByKey.insert(keyOf(groups[i].specifier), i);
                    indexByValue.insert(groups[i].specifier.sharedValue(), i);
                }
            // (Only the groups' own specifiers are known by value: they
            // stay alive, so their addresses are not reused.)
            if (const auto byValue = indexByValue.constFind(specifier->sharedValue()); byValue != indexByValue.constEnd())
                index = *byValue;
            else if (const auto byKey = indexByKey.constFind(keyOf(*specifier)); byKey != indexByKey.constEnd())
                index = *byKey;
        }
        if (index == groups.size()) {
            if (!indexByKey.isEmpty()) {
                indexByKey.insert(keyOf(*specifier), index);
                indexByValue.insert(specifier->sharedValue(), index);
            }
            groups.push_back(Group{std::move(*specifier), {}});
        }
        groups[index].members.push_back(std::move(item));
    }
    parent.children.reserve(parent.children.size() + groups.size());
    for (auto& group : groups) {
        auto child = makeChild(parent, std::move(group.specifier));
        groupInto(*child, std::move(group.members), levels, depth + 1, operation);
    }
    if (!passOn.empty()) groupInto(parent, std::move(passOn), levels, depth + 1, operation);
}

std::shared_ptr<const ProjectWrapper> wrapperFor(const GroupingInput& input, std::optional<Identifier<Project>> id)
{
    if (!id || !input.projects) return nullptr;
    return input.projects->wrapper(*id);
}

// The levels below keep the specifiers they made and answer the same one
// for the same value (a grouping asks each level once per item).

Level projectLevel(const GroupingInput& input)
{
    // By (has a project, its id).
    auto made = std::make_shared<QHash<std::pair<bool, qint64>, DetailedGroupSpecifier>>();
    return [&input, made](const ActivityWrapper& a) {
        const auto id = a.projectID();
        const std::pair<bool, qint64> key(id.has_value(), id ? qint64(id->rawValue) : 0);
        auto it = made->constFind(key);
        if (it == made->constEnd()) it = made->insert(key, DetailedGroupSpecifier::project(wrapperFor(input, id)));
        return std::optional(*it);
    };
}

Level applicationLevel()
{
    auto made = std::make_shared<QHash<std::pair<qint64, const Application*>, DetailedGroupSpecifier>>();
    return [made](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* app = a.appActivity();
        if (!app) return std::nullopt;
        const std::pair<qint64, const Application*> key(app->applicationID.rawValue, app->application.get());
        auto it = made->constFind(key);
        if (it == made->constEnd())
            it = made->insert(key, DetailedGroupSpecifier::application(app->application, app->applicationID));
        return *it;
    };
}

// An app activity's title: the private ones have none.
Level titleLevel()
{
    struct Made {
        std::optional<DetailedGroupSpecifier> privateActivities;
        QHash<QString, DetailedGroupSpecifier> windowTitles;
    };
    auto made = std::make_shared<Made>();
    return [made](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* app = a.appActivity();
        if (!app) return std::nullopt;
        if (app->isPrivate) {
            if (!made->privateActivities) made->privateActivities = DetailedGroupSpecifier::privateActivities();
            return made->privateActivities;
        }
        if (app->url && !app->url->isEmpty() && (!app->windowTitle || app->windowTitle->isEmpty())) {
            const QUrl url(*app->url);
            return DetailedGroupSpecifier::website(url.host().isEmpty() ? *app->url : url.host());
        }
        if (app->documentPath && !app->documentPath->isEmpty() && (!app->windowTitle || app->windowTitle->isEmpty()))
            return DetailedGroupSpecifier::document(*app->documentPath);
        const QString& title = app->windowTitle ? *app->windowTitle : app->documentTitle ? *app->documentTitle : QString();
        auto it = made->windowTitles.constFind(title);
        if (it == made->windowTitles.constEnd()) it = made->windowTitles.insert(title, DetailedGroupSpecifier::windowTitle(title));
        return *it;
    };
}

// Time entries by title, then one node per entry.
Level entryTitleLevel()
{
    struct Made {
        std::optional<DetailedGroupSpecifier> untitled;
        QHash<QString, DetailedGroupSpecifier> titles;
    };
    auto made = std::make_shared<Made>();
    return [made](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* t = a.taskActivity();
        if (!t) return std::nullopt;
        if (!t->cachedTitle) {
            if (!made->untitled) made->untitled = DetailedGroupSpecifier::taskActivityTitle(std::nullopt);
            return made->untitled;
        }
        auto it = made->titles.constFind(*t->cachedTitle);
        if (it == made->titles.constEnd())
            it = made->titles.insert(*t->cachedTitle,
                                     DetailedGroupSpecifier::taskActivityTitle(DeduplicatingCacheEntry<QString>(*t->cachedTitle)));
        return *it;
    };
}
Level entryLevel()
{
    return [](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* t = a.taskActivity();
        if (!t) return std::nullopt;
        return DetailedGroupSpecifier::taskActivity(*t);
    };
}

// For each app activity (by start), the index of the entry it was recorded
// during: among the entries covering its start, the one that started last.
std::vector<std::optional<size_t>> coveringEntries(const std::vector<AppActivityWithStrings>& apps,
                                                   const std::vector<TaskActivity>& entries, double now)
{
    std::vector<std::optional<size_t>> out(apps.size());
    size_t nextEntry = 0;
    std::vector<size_t> open;  // started entries, by start
    for (size_t i = 0; i < apps.size(); ++i) {
        const double t = apps[i].startDate;
        while (nextEntry < entries.size() && entries[nextEntry].startDate <= t) open.push_back(nextEntry++);
        // Entries that ended cannot cover any later start.
        std::erase_if(open, [&](size_t index) {
            const TaskActivity& e = entries[index];
            return t >= (e.endDate ? *e.endDate : std::max(now, e.startDate));
        });
        if (!open.empty()) out[i] = open.back();
    }
    return out;
}

}  // namespace GroupingLevels

using namespace GroupingLevels;

// MARK: - UnifiedGrouping

const QString UnifiedGrouping::wrapInTaskActivityGroupKey = QStringLiteral("UnifiedGrouping_wrapInTaskActivityGroup");
const QString UnifiedGrouping::groupByProjectKey = QStringLiteral("UnifiedGrouping_groupByProject");
const QString UnifiedGrouping::showTitlesKey = QStringLiteral("UnifiedGrouping_showTitles");

UnifiedGrouping::UnifiedGrouping(PreferencesHolder& preferences) : m_preferences(&preferences)
{
    m_settings.wrapInTaskActivityGroup = preferences.getBool(wrapInTaskActivityGroupKey).value_or(true);
    m_settings.groupByProject = preferences.getBool(groupByProjectKey).value_or(true);
    m_settings.showTitles = preferences.getBool(showTitlesKey).value_or(true);
}

namespace {
std::mutex& sharedUnifiedMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<UnifiedGrouping>& sharedUnified()
{
    static std::shared_ptr<UnifiedGrouping> instance;
    return instance;
}
}  // namespace

std::shared_ptr<UnifiedGrouping> UnifiedGrouping::boundToSharedPreferences()
{
    std::lock_guard lock(sharedUnifiedMutex());
    auto& instance = sharedUnified();
    if (!instance) instance = std::make_shared<UnifiedGrouping>(MainAppPreferences::sharedInstance());
    return instance;
}

void UnifiedGrouping::resetSharedInstanceForTesting()
{
    std::lock_guard lock(sharedUnifiedMutex());
    sharedUnified().reset();
}

QString UnifiedGrouping::title() const
{
    return Localization::localizedString("Unified", "Layout: Details: Title of the grouping by project, application and title.");
}

UnifiedGrouping::Settings UnifiedGrouping::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void UnifiedGrouping::setSettings(const Settings& settings)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_settings == settings) return;
        m_settings = settings;
    }
    if (m_preferences) {
        m_preferences->setBool(settings.wrapInTaskActivityGroup, wrapInTaskActivityGroupKey);
        m_preferences->setBool(settings.groupByProject, groupByProjectKey);
        m_preferences->setBool(settings.showTitles, showTitlesKey);
    }
    m_updateSubject.onNext(rx::unit);
}

void UnifiedGrouping::buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const
{
    const Settings s = settings();
    std::vector<Level> appLevels{applicationLevel()};
    if (s.showTitles) appLevels.push_back(titleLevel());

    if (!s.wrapInTaskActivityGroup) {
        // App activities only.
        std::vector<Level> levels;
        if (s.groupByProject) levels.push_back(projectLevel(input));
        levels.insert(levels.end(), appLevels.begin(), appLevels.end());
        std::vector<ActivityWrapper> items;
        items.reserve(input.appActivities.items().size());
        for (size_t i = 0; i < input.appActivities.items().size(); ++i) items.push_back(input.appActivity(i));
        groupInto(root, std::move(items), levels, 0, operation);
        return;
    }

    // Entries take the app activities recorded during them; the rest are
    // grouped by application beside the entries of their project.
    const auto& apps = input.appActivities.items();
    const auto& tasks = input.taskActivities.items();
    const auto covering = coveringEntries(apps, tasks, input.now);
    std::vector<std::vector<ActivityWrapper>> duringEntry(tasks.size());
    std::vector<ActivityWrapper> items;
    items.reserve(apps.size() + tasks.size());
    for (size_t j = 0; j < tasks.size(); ++j) items.push_back(input.taskActivity(j));
    for (size_t i = 0; i < apps.size(); ++i) {
        if (covering[i]) duringEntry[*covering[i]].push_back(input.appActivity(i));
        else items.push_back(input.appActivity(i));
    }
    QHash<qint64, size_t> entryIndexByID;
    for (size_t i = 0; i < tasks.size(); ++i) entryIndexByID.insert(tasks[i].id.rawValue, i);

    std::vector<Level> levels;
    if (s.groupByProject) levels.push_back(projectLevel(input));
    // One level for both kinds: entries by title, app activities by application.
    const Level entryTitle = entryTitleLevel();
    const Level application = applicationLevel();
    levels.push_back([entryTitle, application](const ActivityWrapper& a) {
        return a.isTaskActivity() ? entryTitle(a) : application(a);
    });
    const Level entry = entryLevel();
    const Level title = s.showTitles ? titleLevel() : Level([](const ActivityWrapper&) { return std::nullopt; });
    levels.push_back([entry, title](const ActivityWrapper& a) { return a.isTaskActivity() ? entry(a) : title(a); });
    groupInto(root, std::move(items), levels, 0, operation);

    // Below each entry node, the app activities recorded during it.
    std::function<void(ActivityListHierarchyNode&)> attach = [&](ActivityListHierarchyNode& node) {
        for (auto& child : node.children) {
            const auto& groupSpecifier = child->types.front().specifier();
            if (groupSpecifier.kind() == DetailedGroupSpecifier::Kind::taskActivity) {
                auto it = entryIndexByID.find(groupSpecifier.taskActivityValue()->id.rawValue);
                if (it != entryIndexByID.end() && !duringEntry[*it].empty())
                    groupInto(*child, std::move(duringEntry[*it]), appLevels, 0, operation);
            } else {
                attach(*child);
            }
        }
    };
    attach(root);
}

// MARK: - SplitGrouping

QString SplitGrouping::title() const
{
    return Localization::localizedString("Split", "Layout: Details: Title of the review lists of app activities.");
}

void SplitGrouping::buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const
{
    std::vector<ActivityWrapper> items;
    items.reserve(input.appActivities.items().size());
    for (size_t i = 0; i < input.appActivities.items().size(); ++i) items.push_back(input.appActivity(i));
    groupInto(root, std::move(items), {projectLevel(input), applicationLevel()}, 0, operation);
}

// MARK: - ChronologicalGrouping

QString ChronologicalGrouping::title() const
{
    return Localization::localizedString("Chronological", "Layout: Details: Title of the grouping by day and work block.");
}

void ChronologicalGrouping::buildTree(ActivityListHierarchyNode& root, const GroupingInput& input,
                                      const Operation* operation) const
{
    std::vector<ActivityWrapper> items;
    items.reserve(input.appActivities.items().size() + input.taskActivities.items().size());
    {
        size_t i = 0, j = 0;
        const auto& apps = input.appActivities.items();
        const auto& tasks = input.taskActivities.items();
        while (i < apps.size() || j < tasks.size()) {
            if (j >= tasks.size() || (i < apps.size() && apps[i].startDate <= tasks[j].startDate))
                items.push_back(input.appActivity(i++));
            else
                items.push_back(input.taskActivity(j++));
        }
    }
    // Work blocks: a gap of more than 5 minutes, a change of project or of
    // day starts a new one; a block is known by its start.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<double> blockStart(items.size());
    std::vector<QDate> dayOf(items.size());
    double currentStart = 0, reach = -INFINITY;
    std::optional<std::optional<Identifier<Project>>> currentProject;
    QDate currentDay;
    // The local day of the latest item and its bounds: items are by start,
    // so the zone is asked again only when a day ends.
    QDate knownDay;
    double knownDayStart = INFINITY, knownDayEnd = -INFINITY;
    for (size_t k = 0; k < items.size(); ++k) {
        const ActivityWrapper& a = items[k];
        if (!(a.startDate() >= knownDayStart && a.startDate() < knownDayEnd)) {
            knownDay = ReferenceDate::dateTime(a.startDate()).toTimeZone(zone).date();
            const DateRangeHolder bounds = DateRangeHolder::day(knownDay, zone);
            knownDayStart = bounds.startSeconds();
            knownDayEnd = bounds.endSeconds();
            // A day whose bounds do not hold the instant (a zone's odd
            // transition) is asked for each item.
            if (!(a.startDate() >= knownDayStart && a.startDate() < knownDayEnd)) knownDayStart = INFINITY;
        }
        const QDate day = knownDay;
        if (!currentProject || *currentProject != a.projectID() || day != currentDay ||
            a.startDate() - reach > workBlockGap) {
            currentStart = a.startDate();
            currentProject = a.projectID();
            currentDay = day;
            reach = -INFINITY;
        }
        reach = std::max(reach, a.endDate(input.now));
        blockStart[k] = currentStart;
        dayOf[k] = day;
    }
    const Level application = applicationLevel();
    const Level title = titleLevel();
    const Level entry = entryLevel();
    const auto timeEntries = std::make_shared<const DetailedGroupSpecifier>(DetailedGroupSpecifier::timeEntriesGroup());
    const Level kindLevel = [application, timeEntries](const ActivityWrapper& a) {
        return a.isTaskActivity() ? std::optional(*timeEntries) : application(a);
    };
    const Level leafLevel = [title, entry](const ActivityWrapper& a) { return a.isTaskActivity() ? entry(a) : title(a); };
    // Days and blocks in order of their first item (items are by start).
    QHash<QDate, HierarchyNodePointer> dayNodes;
    std::vector<std::pair<HierarchyNodePointer, std::vector<ActivityWrapper>>> blocks;
    // A block is known by its day and its start to the millisecond.
    QHash<std::pair<qint64, qint64>, size_t> blockIndex;
    for (size_t k = 0; k < items.size(); ++k) {
        if (cancelled(operation)) return;
        HierarchyNodePointer& dayNode = dayNodes[dayOf[k]];
        if (!dayNode) dayNode = makeChild(root, DetailedGroupSpecifier::day(dayOf[k]));
        const std::pair<qint64, qint64> key(dayOf[k].toJulianDay(), qint64(std::llround(blockStart[k] * 1000)));
        auto it = blockIndex.find(key);
        if (it == blockIndex.end()) {
            it = blockIndex.insert(key, blocks.size());
            blocks.emplace_back(makeChild(*dayNode, DetailedGroupSpecifier::workBlock(blockStart[k])),
                                std::vector<ActivityWrapper>{});
        }
        blocks[*it].second.push_back(std::move(items[k]));
    }
    const std::vector<Level> blockLevels{kindLevel, leafLevel};
    for (auto& [node, members] : blocks) groupInto(*node, std::move(members), blockLevels, 0, operation);
}

// MARK: - OverviewActivityGroupingByProject

std::shared_ptr<const OverviewActivityGroupingByProject> OverviewActivityGroupingByProject::sharedInstance()
{
    static const auto instance = std::make_shared<const OverviewActivityGroupingByProject>();
    return instance;
}

void OverviewActivityGroupingByProject::buildTree(ActivityListHierarchyNode& root, const GroupingInput& input,
                                                  const Operation* operation) const
{
    // Items by the project they belong to (none: unassigned).
    QHash<qint64, std::vector<ActivityWrapper>> byProject;
    std::vector<ActivityWrapper> unassigned;
    const auto add = [&](ActivityWrapper a) {
        const auto id = a.projectID();
        if (id && input.projects && input.projects->projectWrappersByID.count(*id)) byProject[id->rawValue].push_back(std::move(a));
        else unassigned.push_back(std::move(a));
    };
    for (size_t j = 0; j < input.taskActivities.items().size(); ++j) add(input.taskActivity(j));
    for (size_t i = 0; i < input.appActivities.items().size(); ++i) add(input.appActivity(i));

    const Level entryTitle = entryTitleLevel();
    const Level application = applicationLevel();
    const std::vector<Level> contentLevels{
        [entryTitle, application](const ActivityWrapper& a) { return a.isTaskActivity() ? entryTitle(a) : application(a); }};

    if (!unassigned.empty()) {
        auto node = makeChild(root, DetailedGroupSpecifier::project(nullptr));
        groupInto(*node, std::move(unassigned), contentLevels, 0, operation);
    }
    if (!input.projects || !input.projects->rootWrapper) return;
    // Subprojects as project nodes; a project without activities anywhere
    // below it is left out.
    std::function<bool(ActivityListHierarchyNode&, const ProjectWrapper&)> addProject =
        [&](ActivityListHierarchyNode& parent, const ProjectWrapper& wrapper) {
            if (cancelled(operation)) return false;
            auto node = makeChild(parent, DetailedGroupSpecifier::project(input.projects->wrapper(wrapper.backingEntity->id)));
            bool any = false;
            for (const ProjectWrapper* child : wrapper.children) any = addProject(*node, *child) || any;
            auto it = byProject.find(wrapper.backingEntity->id.rawValue);
            if (it != byProject.end() && !it->empty()) {
                any = true;
                groupInto(*node, std::move(*it), contentLevels, 0, operation);
            }
            if (!any) parent.children.pop_back();
            return any;
        };
    for (const ProjectsHolder& holder : input.projects->projectsHolders)
        if (holder.rootWrapper)
            for (const ProjectWrapper* top : holder.rootWrapper->children) addProject(root, *top);
}
