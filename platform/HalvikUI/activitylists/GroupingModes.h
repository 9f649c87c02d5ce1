#pragma once

// The ways the hierarchical lists group activities. A mode turns the
// visible activities and time entries of a range into a tree of
// `ActivityListHierarchyNode`s; the holder then counts, marks and sorts it.
// Modes are compared by identity; identifiers are "HalvikUI." and the
// class name.

#include "HalvikUI/activitylists/ActivityModel.h"
#include "HalvikUI/TimelineHolder.h"

// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Operation;
class PreferencesHolder;

// What a grouping works on: the holders' snapshots themselves, shared (a
// tree's wrappers point into them; nothing is copied).
struct GroupingInput {
    AppActivitiesHolder appActivities;             // by start
    TaskActivitiesHolder taskActivities;           // by start
    TaskActivitiesHolder unfilteredTaskActivities;  // by start
    std::shared_ptr<const CombinedProjectsHolder> projects;
    DateRangeHolder dateRange;
    double now = 0;

    // The index-th activity or entry, wrapped without a copy.
    ActivityWrapper appActivity(size_t index) const { return ActivityWrapper(appActivities.sharedItem(index)); }
    ActivityWrapper taskActivity(size_t index) const { return ActivityWrapper(taskActivities.sharedItem(index)); }
};

// The levels the groupings are built from (the reports' settings use them
// too). A level answers the group an item belongs to at that depth, or
// none to pass the item on to the next level under the same parent.
namespace GroupingLevels {
using Level = std::function<std::optional<DetailedGroupSpecifier>(const ActivityWrapper&)>;
bool cancelled(const Operation* operation);
// Groups `items` under `parent` by the levels from `depth` on, in order of
// first appearance; past the last level the items are the parent's own.
void groupInto(ActivityListHierarchyNode& parent, std::vector<ActivityWrapper> items, const std::vector<Level>& levels,
               size_t depth, const Operation* operation);
// Makes a new set of levels (with nothing made yet).
using LevelMaker = std::function<std::vector<Level>()>;
// What `groupInto` from depth 0 gives, with the groups spread over several
// threads. Call it with a `HierarchyArena::Scope` current: each thread
// makes its nodes in an arena of its own.
void groupInParallel(ActivityListHierarchyNode& parent, std::vector<ActivityWrapper> items, const LevelMaker& makeLevels,
                     const Operation* operation);
// The specifiers the levels of one grouping made, for all its threads: a
// value met under many parents (a window title under many entries) is made
// once. A level asks only for what it has not met itself.
class SharedSpecifiers {
public:
    DetailedGroupSpecifier application(const std::shared_ptr<const Application>& application, Identifier<Application> id);
    // A window title, document or website.
    DetailedGroupSpecifier text(DetailedGroupSpecifier::Kind kind, const QString& text);
    DetailedGroupSpecifier entryTitle(const QString& title);

private:
    struct Shard {
        std::mutex mutex;
        QHash<std::pair<qint64, const Application*>, DetailedGroupSpecifier> applications;
        QHash<std::pair<int, QString>, DetailedGroupSpecifier> texts;
    };
    static constexpr size_t shardCount = 16;
    std::array<Shard, shardCount> m_shards;
};
using SharedSpecifiersPointer = std::shared_ptr<SharedSpecifiers>;
// Shared specifiers for a grouping where memory counts more than time (one
// held on one thread for memory's sake: a year's); none otherwise.
SharedSpecifiersPointer sharedSpecifiersForMemory();

// `input` must outlive the level. Levels given shared specifiers take
// theirs from them.
Level projectLevel(const GroupingInput& input);
Level applicationLevel(SharedSpecifiersPointer shared = nullptr);
// An app activity's title, website or document (private ones: one group).
Level titleLevel(SharedSpecifiersPointer shared = nullptr);
// Time entries by title; one node per entry.
Level entryTitleLevel(SharedSpecifiersPointer shared = nullptr);
Level entryLevel();
// For each app activity (by start), the entry it was recorded during.
std::vector<std::optional<size_t>> coveringEntries(const std::vector<AppActivityWithStrings>& apps,
                                                   const std::vector<TaskActivity>& entries, double now);
}  // namespace GroupingLevels

// A way of grouping; the reports' settings adopt it too.
class GroupingMode {
public:
    virtual ~GroupingMode() = default;
    virtual QString identifier() const = 0;
    virtual bool showsDateRanges() const { return false; }
    // The tree's children below a new root; runs on the holder's queue and
    // may stop early (answering anything) once `operation` is cancelled.
    virtual void buildTree(ActivityListHierarchyNode& root, const GroupingInput& input,
                           const Operation* operation) const = 0;
};
using GroupingModePointer = std::shared_ptr<const GroupingMode>;

// A mode the Details layout offers as a segment.
class HierarchicalGroupingMode : public GroupingMode {
public:
    virtual QString title() const = 0;
    virtual ActivitySortDescriptor defaultSortDescriptor() const { return ActivitySortDescriptor::durationPrototype(); }
};

// Project → application → title; with `wrapInTaskActivityGroup`, time
// entries by title (each entry over the app activities recorded during it)
// beside the applications of each project.
class UnifiedGrouping final : public HierarchicalGroupingMode, public std::enable_shared_from_this<UnifiedGrouping> {
public:
    struct Settings {
        bool wrapInTaskActivityGroup = true;
        bool groupByProject = true;
        bool showTitles = true;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    static const QString wrapInTaskActivityGroupKey;  // "UnifiedGrouping_wrapInTaskActivityGroup"
    static const QString groupByProjectKey;           // "UnifiedGrouping_groupByProject"
    static const QString showTitlesKey;               // "UnifiedGrouping_showTitles"

    UnifiedGrouping() = default;
    explicit UnifiedGrouping(Settings settings) : m_settings(settings) {}
    // Settings read from and written to `preferences` (which must outlive
    // the mode).
    explicit UnifiedGrouping(PreferencesHolder& preferences);
    // The one instance bound to the main application's preferences.
    static std::shared_ptr<UnifiedGrouping> boundToSharedPreferences();
    static void resetSharedInstanceForTesting();

    QString identifier() const override { return QStringLiteral("HalvikUI.UnifiedGrouping"); }
    QString title() const override;
    void buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const override;

    Settings settings() const;
    bool wrapInTaskActivityGroup() const { return settings().wrapInTaskActivityGroup; }
    // Stores (when bound) and signals `updateSubject` when anything changed.
    void setSettings(const Settings& settings);
    // Fires after every change of the settings.
    rx::PublishSubject<rx::Unit>& updateSubject() { return m_updateSubject; }

private:
    PreferencesHolder* m_preferences = nullptr;
    mutable std::mutex m_mutex;
    Settings m_settings;
    rx::PublishSubject<rx::Unit> m_updateSubject;
};

// The review mode: project → application (its lists are the flat cards).
class SplitGrouping final : public HierarchicalGroupingMode {
public:
    QString identifier() const override { return QStringLiteral("HalvikUI.SplitGrouping"); }
    QString title() const override;
    void buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const override;
};

// Days → work blocks (a new block after a gap of 5 minutes or a change of
// project) → application → title, time entries in their block.
class ChronologicalGrouping final : public HierarchicalGroupingMode {
public:
    static constexpr double workBlockGap = 300;
    QString identifier() const override { return QStringLiteral("HalvikUI.ChronologicalGrouping"); }
    QString title() const override;
    bool showsDateRanges() const override { return true; }
    ActivitySortDescriptor defaultSortDescriptor() const override
    {
        return ActivitySortDescriptor::dateRangeStartDatePrototype();
    }
    void buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const override;
};

// The project tree: subprojects as project nodes, "No Project" at the top
// level; under each project its time entries by title and its applications.
class OverviewActivityGroupingByProject final : public GroupingMode {
public:
    static std::shared_ptr<const OverviewActivityGroupingByProject> sharedInstance();
    QString identifier() const override { return QStringLiteral("HalvikUI.OverviewActivityGroupingByProject"); }
    void buildTree(ActivityListHierarchyNode& root, const GroupingInput& input, const Operation* operation) const override;
};
