#include "HalvikUI/activitylists/GroupingModes.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferencesHolder.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"
#include "foundation/ParallelWork.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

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

namespace {

// An item's group at one level, in order of first appearance; the items the
// level answers none for are passed on to the next level.
struct Partition {
    struct Group {
        DetailedGroupSpecifier specifier;
        std::vector<ActivityWrapper> members;
    };
    std::vector<Group> groups;
    std::vector<ActivityWrapper> passOn;
};

// The groups of one level, in order of first appearance, and the group
// each specifier falls in.
class GroupIndex {
public:
    std::vector<DetailedGroupSpecifier> specifiers;

    // The specifier's group, made when it is new.
    uint32_t indexOf(DetailedGroupSpecifier&& specifier)
    {
        size_t index = specifiers.size();
        if (specifiers.size() < hashedGroupsFrom) {
            for (size_t i = 0; i < specifiers.size(); ++i)
                if (sameGroup(specifiers[i], specifier)) {
                    index = i;
                    break;
                }
        } else {
            if (m_indexByKey.isEmpty())
                for (size_t i = 0; i < specifiers.size(); ++i) {
                    m_indexByKey.insert(keyOf(specifiers[i]), i);
                    m_indexByValue.insert(specifiers[i].sharedValue(), i);
                }
            // (Only the groups' own specifiers are known by value: they
            // stay alive, so their addresses are not reused.)
            if (const auto byValue = m_indexByValue.constFind(specifier.sharedValue()); byValue != m_indexByValue.constEnd())
                index = *byValue;
            else if (const auto byKey = m_indexByKey.constFind(keyOf(specifier)); byKey != m_indexByKey.constEnd())
                index = *byKey;
        }
        if (index == specifiers.size()) {
            if (!m_indexByKey.isEmpty()) {
                m_indexByKey.insert(keyOf(specifier), index);
                m_indexByValue.insert(specifier.sharedValue(), index);
            }
            specifiers.push_back(std::move(specifier));
        }
        return uint32_t(index);
    }

private:
    static std::pair<int, QString> keyOf(const DetailedGroupSpecifier& s)
    {
        return std::pair<int, QString>(int(s.kind()), s.identityKey());
    }
    QHash<std::pair<int, QString>, size_t> m_indexByKey;
    // The levels answer one shared specifier per value: found by it first.
    QHash<const void*, size_t> m_indexByValue;
};

constexpr uint32_t passedOn = UINT32_MAX;

// The items moved into their groups (`groupOf`: each item's group, or
// passed on), each group filled at its final size.
Partition fill(std::vector<ActivityWrapper>& items, std::vector<DetailedGroupSpecifier> specifiers,
               const std::vector<uint32_t>& groupOf)
{
    Partition out;
    std::vector<size_t> sizes(specifiers.size(), 0);
    size_t passOnCount = 0;
    for (const uint32_t group : groupOf) {
        if (group == passedOn) ++passOnCount;
        else ++sizes[group];
    }
    out.groups.reserve(specifiers.size());
    for (size_t index = 0; index < specifiers.size(); ++index) {
        out.groups.push_back(Partition::Group{std::move(specifiers[index]), {}});
        out.groups.back().members.reserve(sizes[index]);
    }
    out.passOn.reserve(passOnCount);
    for (size_t position = 0; position < items.size(); ++position) {
        if (groupOf[position] == passedOn) out.passOn.push_back(std::move(items[position]));
        else out.groups[groupOf[position]].members.push_back(std::move(items[position]));
    }
    return out;
}

Partition partition(std::vector<ActivityWrapper>& items, const Level& level)
{
    // Each item's group first (passed on: none), then the groups filled at
    // their final sizes: a month's items grow no vector step by step.
    GroupIndex index;
    std::vector<uint32_t> groupOf(items.size(), passedOn);
    for (size_t position = 0; position < items.size(); ++position)
        if (auto specifier = level(items[position])) groupOf[position] = index.indexOf(std::move(*specifier));
    return fill(items, std::move(index.specifiers), groupOf);
}

// Below this many items one thread partitions.
constexpr size_t spreadPartitionFrom = 16384;

// The same partition with the items' groups found in stretches side by side,
// each with a level of its own (a level keeps what it made, for one thread
// only); the stretches' groups are then put together in order, so the
// groups, their order and their members are those of one pass. The
// specifiers the groups keep are made again on the calling thread: the
// stretches' own, made on the pool's threads, are all let go.
Partition partition(std::vector<ActivityWrapper>& items, const std::function<Level()>& makeLevel)
{
    if (items.size() < spreadPartitionFrom || ParallelWork::holdsEverything()) return partition(items, makeLevel());
    const size_t workers = ParallelWork::workerCount();
    const size_t stretches = std::min(workers * 4, items.size() / 2048);
    std::vector<uint32_t> groupOf(items.size(), passedOn);
    struct Found {
        std::vector<DetailedGroupSpecifier> specifiers;
        std::vector<size_t> firstPositions;
    };
    std::vector<Found> found(stretches);
    const auto bounds = [&](size_t stretch) {
        return std::pair(items.size() * stretch / stretches, items.size() * (stretch + 1) / stretches);
    };
    ParallelWork::forEach(
        stretches,
        [&](size_t stretch, size_t) {
            const Level level = makeLevel();
            GroupIndex index;
            Found& own = found[stretch];
            const auto [begin, end] = bounds(stretch);
            for (size_t position = begin; position < end; ++position) {
                auto specifier = level(items[position]);
                if (!specifier) continue;
                const uint32_t group = index.indexOf(std::move(*specifier));
                if (group == own.firstPositions.size()) own.firstPositions.push_back(position);
                groupOf[position] = group;
            }
            own.specifiers = std::move(index.specifiers);
        },
        0, ParallelWork::Weight::light);
    // A stretch's groups by their place among all groups.
    GroupIndex all;
    std::vector<size_t> firstPositions;
    std::vector<std::vector<uint32_t>> global(stretches);
    for (size_t stretch = 0; stretch < stretches; ++stretch) {
        Found& own = found[stretch];
        global[stretch].reserve(own.specifiers.size());
        for (size_t local = 0; local < own.specifiers.size(); ++local) {
            const uint32_t group = all.indexOf(std::move(own.specifiers[local]));
            if (group == firstPositions.size()) firstPositions.push_back(own.firstPositions[local]);
            global[stretch].push_back(group);
        }
    }
    found = {};
    const Level level = makeLevel();
    std::vector<DetailedGroupSpecifier> specifiers;
    specifiers.reserve(firstPositions.size());
    for (const size_t position : firstPositions) specifiers.push_back(*level(items[position]));
    all = {};
    ParallelWork::forEach(
        stretches,
        [&](size_t stretch, size_t) {
            const auto [begin, end] = bounds(stretch);
            const std::vector<uint32_t>& to = global[stretch];
            for (size_t position = begin; position < end; ++position)
                if (groupOf[position] != passedOn) groupOf[position] = to[groupOf[position]];
        },
        0, ParallelWork::Weight::light);
    return fill(items, std::move(specifiers), groupOf);
}

void appendOwn(ActivityListHierarchyNode& parent, std::vector<ActivityWrapper> items)
{
    if (parent.activityTree.empty()) {
        parent.activityTree = std::move(items);
    } else {
        std::vector<ActivityWrapper>& own = parent.activityTree.editableItems();
        own.reserve(own.size() + items.size());
        for (auto& item : items) own.push_back(std::move(item));
    }
}

// Groups of fewer items are not worth a thread of their own.
constexpr size_t smallestSharedPiece = 64;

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
        appendOwn(parent, std::move(items));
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
    Partition made = partition(items, levels[depth]);
    parent.children.reserve(parent.children.size() + made.groups.size());
    for (auto& group : made.groups) {
        auto child = makeChild(parent, std::move(group.specifier));
        groupInto(*child, std::move(group.members), levels, depth + 1, operation);
    }
    if (!made.passOn.empty()) groupInto(parent, std::move(made.passOn), levels, depth + 1, operation);
}

void groupInParallel(ActivityListHierarchyNode& parent, std::vector<ActivityWrapper> items, const LevelMaker& makeLevels,
                     const Operation* operation)
{
    if (cancelled(operation)) return;
    const std::vector<Level> levels = makeLevels();
    // The upper levels are grouped here, the largest piece first, until
    // there are pieces enough for the threads; each piece is then grouped
    // on a thread of its own with levels of its own (a level keeps what it
    // made, for one thread only). A piece adds children to its node only
    // after those the upper levels made, as one pass would.
    struct Piece {
        ActivityListHierarchyNode* node;
        std::vector<ActivityWrapper> items;
        size_t depth;
    };
    std::vector<Piece> pieces;
    pieces.push_back({&parent, std::move(items), 0});
    const size_t wanted = ParallelWork::workerCount() * 4;
    while (pieces.size() < wanted) {
        size_t largest = pieces.size();
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].depth < levels.size() && pieces[i].items.size() >= smallestSharedPiece &&
                (largest == pieces.size() || pieces[i].items.size() > pieces[largest].items.size()))
                largest = i;
        if (largest == pieces.size()) break;
        Piece piece = std::move(pieces[largest]);
        pieces.erase(pieces.begin() + std::ptrdiff_t(largest));
        const size_t depth = piece.depth;
        Partition made = piece.items.size() < spreadPartitionFrom
                             ? partition(piece.items, levels[depth])
                             : partition(piece.items, [&makeLevels, depth] { return makeLevels()[depth]; });
        piece.node->children.reserve(piece.node->children.size() + made.groups.size());
        for (auto& group : made.groups) {
            auto child = makeChild(*piece.node, std::move(group.specifier));
            pieces.push_back({child.get(), std::move(group.members), piece.depth + 1});
        }
        if (!made.passOn.empty()) pieces.push_back({piece.node, std::move(made.passOn), piece.depth + 1});
    }
    // No two pieces add to one node: they run in any order. The largest
    // first keeps the threads evenly busy.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.items.size() > b.items.size(); });
    HierarchyArena::PerWorker arenas;
    ParallelWork::forEach(pieces.size(), [&](size_t index, size_t worker) {
        if (cancelled(operation)) return;
        const HierarchyArena::Scope scope(arenas, worker);
        const std::vector<Level> own = makeLevels();
        Piece& piece = pieces[index];
        groupInto(*piece.node, std::move(piece.items), own, piece.depth, operation);
    });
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

namespace {
// The specifier `key` stands for in `made`, made when it is new.
template <class Key, class Make>
DetailedGroupSpecifier sharedSpecifier(std::mutex& mutex, QHash<Key, DetailedGroupSpecifier>& made, const Key& key,
                                       Make&& make)
{
    const std::lock_guard lock(mutex);
    auto it = made.constFind(key);
    if (it == made.constEnd()) it = made.insert(key, make());
    return *it;
}

// A window title's, document's or website's specifier, made anew.
DetailedGroupSpecifier textSpecifier(DetailedGroupSpecifier::Kind kind, const QString& text)
{
    using Kind = DetailedGroupSpecifier::Kind;
    switch (kind) {
    case Kind::document: return DetailedGroupSpecifier::document(text);
    case Kind::website: return DetailedGroupSpecifier::website(text);
    default: return DetailedGroupSpecifier::windowTitle(text);
    }
}

DetailedGroupSpecifier entryTitleSpecifier(const QString& title)
{
    return DetailedGroupSpecifier::taskActivityTitle(DeduplicatingCacheEntry<QString>(title));
}
}  // namespace

DetailedGroupSpecifier SharedSpecifiers::application(const std::shared_ptr<const Application>& application,
                                                     Identifier<Application> id)
{
    const std::pair<qint64, const Application*> key(id.rawValue, application.get());
    Shard& shard = m_shards[qHash(key) % shardCount];
    return sharedSpecifier(shard.mutex, shard.applications, key,
                           [&] { return DetailedGroupSpecifier::application(application, id); });
}

DetailedGroupSpecifier SharedSpecifiers::text(DetailedGroupSpecifier::Kind kind, const QString& text)
{
    const std::pair<int, QString> key(int(kind), text);
    Shard& shard = m_shards[qHash(key) % shardCount];
    return sharedSpecifier(shard.mutex, shard.texts, key, [&] { return textSpecifier(kind, text); });
}

DetailedGroupSpecifier SharedSpecifiers::entryTitle(const QString& title)
{
    const std::pair<int, QString> key(int(DetailedGroupSpecifier::Kind::taskActivityTitle), title);
    Shard& shard = m_shards[qHash(key) % shardCount];
    return sharedSpecifier(shard.mutex, shard.texts, key, [&] { return entryTitleSpecifier(title); });
}

SharedSpecifiersPointer sharedSpecifiersForMemory()
{
    // Side by side, threads holding one value would all count their
    // references to it at once: then each thread's levels keep their own.
    return ParallelWork::holdsHeavyWork() ? std::make_shared<SharedSpecifiers>() : nullptr;
}

Level applicationLevel(SharedSpecifiersPointer shared)
{
    auto made = std::make_shared<QHash<std::pair<qint64, const Application*>, DetailedGroupSpecifier>>();
    return [made, shared](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* app = a.appActivity();
        if (!app) return std::nullopt;
        const std::pair<qint64, const Application*> key(app->applicationID.rawValue, app->application.get());
        auto it = made->constFind(key);
        if (it == made->constEnd())
            it = made->insert(key, shared ? shared->application(app->application, app->applicationID)
                                          : DetailedGroupSpecifier::application(app->application, app->applicationID));
        return *it;
    };
}

// An app activity's title: the private ones have none.
Level titleLevel(SharedSpecifiersPointer shared)
{
    using Kind = DetailedGroupSpecifier::Kind;
    struct Made {
        std::optional<DetailedGroupSpecifier> privateActivities;
        QHash<QString, DetailedGroupSpecifier> windowTitles;
        // Websites by the activity's address, documents by path.
        QHash<QString, DetailedGroupSpecifier> websites, documents;
    };
    auto made = std::make_shared<Made>();
    const auto specifier = [shared](Kind kind, const QString& text) {
        return shared ? shared->text(kind, text) : textSpecifier(kind, text);
    };
    return [made, specifier](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* app = a.appActivity();
        if (!app) return std::nullopt;
        if (app->isPrivate) {
            if (!made->privateActivities) made->privateActivities = DetailedGroupSpecifier::privateActivities();
            return made->privateActivities;
        }
        if (app->url && !app->url->isEmpty() && (!app->windowTitle || app->windowTitle->isEmpty())) {
            auto it = made->websites.constFind(*app->url);
            if (it == made->websites.constEnd()) {
                const QUrl url(*app->url);
                it = made->websites.insert(*app->url, specifier(Kind::website, url.host().isEmpty() ? *app->url : url.host()));
            }
            return *it;
        }
        if (app->documentPath && !app->documentPath->isEmpty() && (!app->windowTitle || app->windowTitle->isEmpty())) {
            auto it = made->documents.constFind(*app->documentPath);
            if (it == made->documents.constEnd())
                it = made->documents.insert(*app->documentPath, specifier(Kind::document, *app->documentPath));
            return *it;
        }
        const QString& title = app->windowTitle ? *app->windowTitle : app->documentTitle ? *app->documentTitle : QString();
        auto it = made->windowTitles.constFind(title);
        if (it == made->windowTitles.constEnd()) it = made->windowTitles.insert(title, specifier(Kind::windowTitle, title));
        return *it;
    };
}

// Time entries by title, then one node per entry.
Level entryTitleLevel(SharedSpecifiersPointer shared)
{
    struct Made {
        std::optional<DetailedGroupSpecifier> untitled;
        QHash<QString, DetailedGroupSpecifier> titles;
    };
    auto made = std::make_shared<Made>();
    return [made, shared](const ActivityWrapper& a) -> std::optional<DetailedGroupSpecifier> {
        const auto* t = a.taskActivity();
        if (!t) return std::nullopt;
        if (!t->cachedTitle) {
            if (!made->untitled) made->untitled = DetailedGroupSpecifier::taskActivityTitle(std::nullopt);
            return made->untitled;
        }
        auto it = made->titles.constFind(*t->cachedTitle);
        if (it == made->titles.constEnd())
            it = made->titles.insert(*t->cachedTitle, shared ? shared->entryTitle(*t->cachedTitle)
                                                             : entryTitleSpecifier(*t->cachedTitle));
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
    const auto endOf = [now](const TaskActivity& e) { return e.endDate ? *e.endDate : std::max(now, e.startDate); };
    // Stretches of the activities side by side, each starting from the
    // entries open at its first start.
    constexpr size_t perStretch = 4096;
    ParallelWork::forEach(
        (apps.size() + perStretch - 1) / perStretch,
        [&](size_t stretch, size_t) {
            const size_t begin = stretch * perStretch, end = std::min(apps.size(), begin + perStretch);
            size_t nextEntry = 0;
            std::vector<size_t> open;  // started entries, by start
            for (size_t i = begin; i < end; ++i) {
                const double t = apps[i].startDate;
                while (nextEntry < entries.size() && entries[nextEntry].startDate <= t) open.push_back(nextEntry++);
                // Entries that ended cannot cover any later start.
                std::erase_if(open, [&](size_t index) { return t >= endOf(entries[index]); });
                if (!open.empty()) out[i] = open.back();
            }
        },
        0, ParallelWork::Weight::light);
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
    // One value per title for the whole tree, whichever entry it is under.
    const auto shared = sharedSpecifiersForMemory();
    const LevelMaker makeAppLevels = [showTitles = s.showTitles, shared] {
        std::vector<Level> levels{applicationLevel(shared)};
        if (showTitles) levels.push_back(titleLevel(shared));
        return levels;
    };

    if (!s.wrapInTaskActivityGroup) {
        // App activities only.
        std::vector<ActivityWrapper> items;
        items.reserve(input.appActivities.items().size());
        for (size_t i = 0; i < input.appActivities.items().size(); ++i) items.push_back(input.appActivity(i));
        groupInParallel(
            root, std::move(items),
            [&input, &makeAppLevels, groupByProject = s.groupByProject] {
                std::vector<Level> levels;
                if (groupByProject) levels.push_back(projectLevel(input));
                for (Level& level : makeAppLevels()) levels.push_back(std::move(level));
                return levels;
            },
            operation);
        return;
    }

    // Entries take the app activities recorded during them; the rest are
    // grouped by application beside the entries of their project.
    const auto& apps = input.appActivities.items();
    const auto& tasks = input.taskActivities.items();
    const auto covering = coveringEntries(apps, tasks, input.now);
    std::vector<ActivityWrapper> items;
    // Each list made at its size (a month's would grow step by step).
    std::vector<std::vector<ActivityWrapper>> duringEntry(tasks.size());
    {
        std::vector<size_t> counts(tasks.size(), 0);
        size_t uncovered = apps.size();
        for (const auto& entry : covering) {
            if (!entry) continue;
            ++counts[*entry];
            --uncovered;
        }
        for (size_t j = 0; j < tasks.size(); ++j) duringEntry[j].reserve(counts[j]);
        items.reserve(tasks.size() + uncovered);
    }
    for (size_t j = 0; j < tasks.size(); ++j) items.push_back(input.taskActivity(j));
    for (size_t i = 0; i < apps.size(); ++i) {
        if (covering[i]) duringEntry[*covering[i]].push_back(input.appActivity(i));
        else items.push_back(input.appActivity(i));
    }
    QHash<qint64, size_t> entryIndexByID;
    for (size_t i = 0; i < tasks.size(); ++i) entryIndexByID.insert(tasks[i].id.rawValue, i);

    groupInParallel(
        root, std::move(items),
        [&input, groupByProject = s.groupByProject, showTitles = s.showTitles, shared] {
            std::vector<Level> levels;
            if (groupByProject) levels.push_back(projectLevel(input));
            // One level for both kinds: entries by title, app activities by
            // application; then entries one by one, app activities by title.
            const Level entryTitle = entryTitleLevel(shared);
            const Level application = applicationLevel(shared);
            levels.push_back([entryTitle, application](const ActivityWrapper& a) {
                return a.isTaskActivity() ? entryTitle(a) : application(a);
            });
            const Level entry = entryLevel();
            const Level title = showTitles ? titleLevel(shared) : Level([](const ActivityWrapper&) { return std::nullopt; });
            levels.push_back([entry, title](const ActivityWrapper& a) { return a.isTaskActivity() ? entry(a) : title(a); });
            return levels;
        },
        operation);
    if (cancelled(operation)) return;

    // Below each entry node, the app activities recorded during it. Entry
    // nodes sit below projects and entry titles only.
    std::vector<std::pair<ActivityListHierarchyNode*, std::vector<ActivityWrapper>*>> entryNodes;
    std::function<void(ActivityListHierarchyNode&)> findEntries = [&](ActivityListHierarchyNode& node) {
        for (auto& child : node.children) {
            const auto& groupSpecifier = child->types.front().specifier();
            switch (groupSpecifier.kind()) {
            case DetailedGroupSpecifier::Kind::taskActivity: {
                auto it = entryIndexByID.find(groupSpecifier.taskActivityValue()->id.rawValue);
                if (it != entryIndexByID.end() && !duringEntry[*it].empty())
                    entryNodes.emplace_back(child.get(), &duringEntry[*it]);
                break;
            }
            case DetailedGroupSpecifier::Kind::project:
            case DetailedGroupSpecifier::Kind::taskActivityTitle: findEntries(*child); break;
            default: break;
            }
        }
    };
    findEntries(root);
    std::stable_sort(entryNodes.begin(), entryNodes.end(),
                     [](const auto& a, const auto& b) { return a.second->size() > b.second->size(); });
    HierarchyArena::PerWorker arenas;
    ParallelWork::forEach(entryNodes.size(), [&](size_t index, size_t worker) {
        if (cancelled(operation)) return;
        const HierarchyArena::Scope scope(arenas, worker);
        auto& [node, during] = entryNodes[index];
        groupInto(*node, std::move(*during), makeAppLevels(), 0, operation);
    });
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
    const auto shared = sharedSpecifiersForMemory();
    groupInParallel(
        root, std::move(items),
        [&input, shared] { return std::vector<Level>{projectLevel(input), applicationLevel(shared)}; }, operation);
}

// MARK: - ChronologicalGrouping

QString ChronologicalGrouping::title() const
{
    return Localization::localizedString("Chronological", "Layout: Details: Title of the grouping by day and work block.");
}

void ChronologicalGrouping::buildTree(ActivityListHierarchyNode& root, const GroupingInput& input,
                                      const Operation* operation) const
{
    const auto& apps = input.appActivities.items();
    const auto& tasks = input.taskActivities.items();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // What the blocks are cut by, read once from the rows (which are large),
    // side by side: each row's start, end, project and local day.
    struct Cut {
        double start;
        double end;
        std::optional<Identifier<Project>> project;
        QDate day;
    };
    const auto cutsOf = [&](const auto& rows) {
        // The stretches of rows of one day. Rows are by start: the zone is
        // asked once per day (and once per row in a day whose bounds do not
        // hold the instant they were found for: a zone's odd transition).
        struct Stretch {
            size_t begin;
            QDate day;
        };
        std::vector<Stretch> stretches;
        for (size_t i = 0; i < rows.size();) {
            const double start = rows[i].startDate;
            const QDate day = ReferenceDate::dateTime(start).toTimeZone(zone).date();
            const DateRangeHolder bounds = DateRangeHolder::day(day, zone);
            stretches.push_back({i, day});
            if (!(start >= bounds.startSeconds() && start < bounds.endSeconds())) {
                ++i;
                continue;
            }
            const double dayEnd = bounds.endSeconds();
            i = size_t(std::partition_point(rows.begin() + std::ptrdiff_t(i), rows.end(),
                                            [dayEnd](const auto& row) { return row.startDate < dayEnd; }) -
                       rows.begin());
        }
        std::vector<Cut> cuts(rows.size());
        constexpr size_t perPiece = 4096;
        ParallelWork::forEach(
            (rows.size() + perPiece - 1) / perPiece,
            [&](size_t piece, size_t) {
                const size_t begin = piece * perPiece, end = std::min(rows.size(), begin + perPiece);
                size_t stretch = size_t(std::partition_point(stretches.begin(), stretches.end(),
                                                             [begin](const Stretch& s) { return s.begin <= begin; }) -
                                        stretches.begin()) - 1;
                for (size_t k = begin; k < end; ++k) {
                    while (stretch + 1 < stretches.size() && stretches[stretch + 1].begin <= k) ++stretch;
                    const auto& row = rows[k];
                    double rowEnd;
                    if constexpr (std::is_same_v<std::decay_t<decltype(row)>, TaskActivity>)
                        rowEnd = row.endDate ? *row.endDate : std::max(input.now, row.startDate);
                    else
                        rowEnd = row.endDate;
                    cuts[k] = {row.startDate, rowEnd, row.projectID, stretches[stretch].day};
                }
            },
            0, ParallelWork::Weight::light);
        return cuts;
    };
    const std::vector<Cut> appCuts = cutsOf(apps);
    const std::vector<Cut> taskCuts = cutsOf(tasks);
    // Activities and entries by start (an activity first at equal starts).
    std::vector<ActivityWrapper> items;
    std::vector<const Cut*> cuts;
    items.reserve(apps.size() + tasks.size());
    cuts.reserve(apps.size() + tasks.size());
    for (size_t i = 0, j = 0; i < apps.size() || j < tasks.size();) {
        if (j >= tasks.size() || (i < apps.size() && appCuts[i].start <= taskCuts[j].start)) {
            cuts.push_back(&appCuts[i]);
            items.push_back(input.appActivity(i++));
        } else {
            cuts.push_back(&taskCuts[j]);
            items.push_back(input.taskActivity(j++));
        }
    }
    // Work blocks: a gap of more than 5 minutes, a change of project or of
    // day starts a new one; a block is known by its start.
    std::vector<double> blockStart(items.size());
    double currentStart = 0, reach = -INFINITY;
    const Cut* current = nullptr;
    for (size_t k = 0; k < items.size(); ++k) {
        const Cut& cut = *cuts[k];
        if (!current || current->project != cut.project || current->day != cut.day || cut.start - reach > workBlockGap) {
            currentStart = cut.start;
            current = &cut;
            reach = -INFINITY;
        }
        reach = std::max(reach, cut.end);
        blockStart[k] = currentStart;
    }
    const auto dayOf = [&cuts](size_t k) -> const QDate& { return cuts[k]->day; };
    // Days and blocks in order of their first item (items are by start); a
    // block is known by its day and its start to the millisecond.
    QHash<QDate, size_t> dayIndex;
    std::vector<QDate> days;
    std::vector<std::vector<uint32_t>> blocksOfDay;
    struct Block {
        double start;
        uint32_t day;
        uint32_t slot;  // among its day's blocks
        uint32_t count = 0;
        uint32_t first = 0;  // into `byBlock`
    };
    std::vector<Block> blocks;
    std::vector<uint32_t> blockOf(items.size());
    // Keys mostly grow along the items (by start): a key above every key
    // before it is a new block, and a key equal to the last is the last
    // block. Only when a key comes out of order (a zone's odd transition)
    // are the blocks looked up by key.
    using Key = std::pair<qint64, qint64>;
    QHash<Key, uint32_t> blockIndex;
    bool keysInOrder = true;
    Key lastKey;
    size_t lastDay = SIZE_MAX;
    for (size_t k = 0; k < items.size(); ++k) {
        // Items of one block mostly follow each other.
        if (k > 0 && dayOf(k) == dayOf(k - 1) && blockStart[k] == blockStart[k - 1]) {
            blockOf[k] = blockOf[k - 1];
            ++blocks[blockOf[k]].count;
            continue;
        }
        if (lastDay == SIZE_MAX || days[lastDay] != dayOf(k)) {
            auto day = dayIndex.constFind(dayOf(k));
            if (day == dayIndex.constEnd()) {
                day = dayIndex.insert(dayOf(k), days.size());
                days.push_back(dayOf(k));
                blocksOfDay.emplace_back();
            }
            lastDay = *day;
        }
        const Key key(dayOf(k).toJulianDay(), qint64(std::llround(blockStart[k] * 1000)));
        std::optional<uint32_t> known;
        if (keysInOrder && !blocks.empty() && key < lastKey) {
            keysInOrder = false;
            for (uint32_t b = 0; b < blocks.size(); ++b)
                blockIndex.insert(Key(days[blocks[b].day].toJulianDay(), qint64(std::llround(blocks[b].start * 1000))), b);
        }
        if (keysInOrder) {
            if (!blocks.empty() && key == lastKey) known = uint32_t(blocks.size() - 1);
        } else if (auto it = blockIndex.constFind(key); it != blockIndex.constEnd()) {
            known = *it;
        }
        if (!known) {
            known = uint32_t(blocks.size());
            blocks.push_back({blockStart[k], uint32_t(lastDay), uint32_t(blocksOfDay[lastDay].size())});
            blocksOfDay[lastDay].push_back(*known);
            if (!keysInOrder) blockIndex.insert(key, *known);
        }
        if (keysInOrder) lastKey = std::max(lastKey, key);
        blockOf[k] = *known;
        ++blocks[*known].count;
    }
    if (cancelled(operation)) return;
    // The items block by block, each block's in their order.
    std::vector<uint32_t> byBlock(items.size());
    {
        uint32_t offset = 0;
        for (Block& block : blocks) {
            block.first = offset;
            offset += block.count;
        }
        std::vector<uint32_t> filled(blocks.size(), 0);
        for (size_t k = 0; k < items.size(); ++k) {
            const uint32_t b = blockOf[k];
            byBlock[blocks[b].first + filled[b]++] = uint32_t(k);
        }
    }
    std::vector<HierarchyNodePointer> dayNodes;
    dayNodes.reserve(days.size());
    for (size_t d = 0; d < days.size(); ++d) {
        dayNodes.push_back(makeChild(root, DetailedGroupSpecifier::day(days[d])));
        dayNodes.back()->children.resize(blocksOfDay[d].size());
    }
    // The blocks in pieces, side by side: each piece makes its blocks'
    // nodes in its thread's arena, into their places among their day's
    // children.
    const auto timeEntries = std::make_shared<const DetailedGroupSpecifier>(DetailedGroupSpecifier::timeEntriesGroup());
    // (Each piece makes levels of its own: small pieces would make many.)
    constexpr size_t blocksPerPiece = 128;
    const size_t pieceCount =
        std::min(ParallelWork::workerCount() * 8, std::max<size_t>(1, blocks.size() / blocksPerPiece));
    const auto shared = sharedSpecifiersForMemory();
    HierarchyArena::PerWorker arenas;
    ParallelWork::forEach(pieceCount, [&](size_t piece, size_t worker) {
        if (cancelled(operation)) return;
        const HierarchyArena::Scope scope(arenas, worker);
        const Level application = applicationLevel(shared);
        const Level title = titleLevel(shared);
        const Level entry = entryLevel();
        const Level kindLevel = [application, timeEntries](const ActivityWrapper& a) {
            return a.isTaskActivity() ? std::optional(*timeEntries) : application(a);
        };
        const Level leafLevel = [title, entry](const ActivityWrapper& a) {
            return a.isTaskActivity() ? entry(a) : title(a);
        };
        const std::vector<Level> blockLevels{kindLevel, leafLevel};
        const size_t begin = blocks.size() * piece / pieceCount;
        const size_t end = blocks.size() * (piece + 1) / pieceCount;
        for (size_t b = begin; b < end; ++b) {
            if (cancelled(operation)) return;
            const Block& block = blocks[b];
            ActivityListHierarchyNode& dayNode = *dayNodes[block.day];
            auto node = HierarchyArena::makeShared<ActivityListHierarchyNode>();
            node->types.emplace_back(DetailedGroupSpecifier::workBlock(block.start));
            dayNode.children[block.slot] = node;
            std::vector<ActivityWrapper> members;
            members.reserve(block.count);
            for (uint32_t i = 0; i < block.count; ++i) members.push_back(std::move(items[byBlock[block.first + i]]));
            groupInto(*node, std::move(members), blockLevels, 0, operation);
        }
    });
    // A cancelled grouping may leave places empty. (The blocks' parents are
    // given where the tree is finished, the days far apart on its threads:
    // here every block would wait for the others to count their reference
    // to the day.)
    if (cancelled(operation))
        for (auto& dayNode : dayNodes) std::erase(dayNode->children, nullptr);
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
    // Items by the project they belong to (one unknown to the holder:
    // unassigned), entries first.
    std::vector<ActivityWrapper> items;
    items.reserve(input.taskActivities.items().size() + input.appActivities.items().size());
    for (size_t j = 0; j < input.taskActivities.items().size(); ++j) items.push_back(input.taskActivity(j));
    for (size_t i = 0; i < input.appActivities.items().size(); ++i) items.push_back(input.appActivity(i));
    Partition byProject = partition(items, [&input] { return projectLevel(input); });
    items = {};
    QHash<qint64, std::vector<ActivityWrapper>*> membersByProject;
    std::vector<ActivityWrapper>* unassigned = nullptr;
    for (Partition::Group& group : byProject.groups) {
        if (group.specifier.isUnassignedProject()) unassigned = &group.members;
        else membersByProject.insert(group.specifier.projectWrapper()->backingEntity->id.rawValue, &group.members);
    }

    // The nodes first, in their final order; then each node's activities
    // grouped, the nodes side by side.
    std::vector<std::pair<ActivityListHierarchyNode*, std::vector<ActivityWrapper>*>> filled;
    if (unassigned && !unassigned->empty()) filled.emplace_back(makeChild(root, DetailedGroupSpecifier::project(nullptr)).get(), unassigned);
    if (input.projects && input.projects->rootWrapper) {
        // Subprojects as project nodes; a project without activities
        // anywhere below it is left out.
        std::function<bool(ActivityListHierarchyNode&, const ProjectWrapper&)> addProject =
            [&](ActivityListHierarchyNode& parent, const ProjectWrapper& wrapper) {
                if (cancelled(operation)) return false;
                auto node = makeChild(parent, DetailedGroupSpecifier::project(input.projects->wrapper(wrapper.backingEntity->id)));
                const size_t filledBefore = filled.size();
                bool any = false;
                for (const ProjectWrapper* child : wrapper.children) any = addProject(*node, *child) || any;
                auto it = membersByProject.find(wrapper.backingEntity->id.rawValue);
                if (it != membersByProject.end() && !(*it)->empty()) {
                    any = true;
                    filled.emplace_back(node.get(), *it);
                }
                if (!any) {
                    filled.resize(filledBefore);
                    parent.children.pop_back();
                }
                return any;
            };
        for (const ProjectsHolder& holder : input.projects->projectsHolders)
            if (holder.rootWrapper)
                for (const ProjectWrapper* top : holder.rootWrapper->children) addProject(root, *top);
    }
    if (cancelled(operation)) return;
    const auto shared = sharedSpecifiersForMemory();
    const LevelMaker contentLevels = [shared] {
        const Level entryTitle = entryTitleLevel(shared);
        const Level application = applicationLevel(shared);
        return std::vector<Level>{
            [entryTitle, application](const ActivityWrapper& a) { return a.isTaskActivity() ? entryTitle(a) : application(a); }};
    };
    // The largest first keeps the threads evenly busy. What a project's
    // grouping allocates is its part of the tree.
    std::stable_sort(filled.begin(), filled.end(), [](const auto& a, const auto& b) { return a.second->size() > b.second->size(); });
    HierarchyArena::PerWorker arenas;
    ParallelWork::forEach(filled.size(), [&](size_t index, size_t worker) {
        if (cancelled(operation)) return;
        const HierarchyArena::Scope scope(arenas, worker);
        auto& [node, members] = filled[index];
        groupInParallel(*node, std::move(*members), contentLevels, operation);
    }, 0, ParallelWork::Weight::light);
}
