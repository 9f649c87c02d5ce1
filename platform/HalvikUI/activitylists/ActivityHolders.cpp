#include "HalvikUI/activitylists/ActivityHolders.h"

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "HalvikUI/reports/ReportColumns.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"
#include "foundation/ParallelWork.h"

#include "appkit/Pasteboard.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <deque>

namespace {

bool cancelled(const Operation* operation) { return operation && operation->isCancelled(); }

// Past this many items a node's runs are merged side by side.
constexpr size_t spreadMergeFrom = 16384;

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
        // The intervals of the node's whole `activityTree`, in its order:
        // the parent merges them without looking each activity up again.
        // Empty for a small node, whose parent looks its few up.
        std::vector<TimeTotalsInterval> intervals;
        // What the parent's order reads of the node, taken while the node
        // is at hand: set for the children of a parent of many.
        std::optional<ActivitySortDescriptor::Prepared> prepared;
    };
    // From this many children a node sorts them on a second thread, with
    // what its order reads of each taken when each was finished.
    static constexpr size_t sortAsideFrom = 256;
    // From this many activities a node hands its intervals up: below it
    // the list would cost more to make than the parent's look-ups.
    static constexpr size_t handUpIntervalsFrom = 64;

    // The start and end of every activity of the input, side by side: the
    // tree reads them once per level, and the rows themselves are large.
    // Made once, read by every thread.
    struct Bounds {
        const AppActivityWithStrings* apps = nullptr;
        size_t appCount = 0;
        const TaskActivity* tasks = nullptr;
        size_t taskCount = 0;
        std::vector<TimeTotalsInterval> ofApps, ofTasks;

        explicit Bounds(const GroupingInput& input)
        {
            const auto& appItems = input.appActivities.items();
            const auto& taskItems = input.taskActivities.items();
            apps = appItems.data();
            appCount = appItems.size();
            tasks = taskItems.data();
            taskCount = taskItems.size();
            // The rows are large: reading a month's of them is spread.
            ofApps.resize(appItems.size());
            constexpr size_t perPiece = 4096;
            ParallelWork::forEach(
                (appItems.size() + perPiece - 1) / perPiece,
                [&](size_t piece, size_t) {
                    const size_t end = std::min(appItems.size(), (piece + 1) * perPiece);
                    for (size_t i = piece * perPiece; i < end; ++i)
                        ofApps[i] = {appItems[i].startDate, appItems[i].endDate, false};
                },
                0, ParallelWork::Weight::light);
            ofTasks.reserve(taskItems.size());
            for (const auto& t : taskItems)
                ofTasks.push_back({t.startDate, t.endDate ? *t.endDate : std::max(input.now, t.startDate), true});
        }
    };
    const Bounds& bounds;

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
    struct Keyed {
        TimeTotalsInterval interval;
        const ActivityWrapper* activity;
    };
    std::vector<Keyed> keyed, merged;
    std::vector<size_t> runStarts, mergedRunStarts;
    std::vector<TimeTotalsInterval> intervals, smallTreeIntervals;

    // Sorts `keyed`, made of sorted runs starting at `runStarts` (and ending
    // at its end), by start, stably: equal starts keep the order of the runs.
    void mergeRuns()
    {
        // Runs that follow each other in time (a day's work blocks, the
        // days) are merged already.
        bool inOrder = true;
        for (size_t run = 1; run < runStarts.size() && inOrder; ++run)
            inOrder = !(keyed[runStarts[run]].interval.start < keyed[runStarts[run] - 1].interval.start);
        if (inOrder) return;
        if (keyed.size() >= spreadMergeFrom && !ParallelWork::holdsEverything()) {
            mergeRunsSideBySide();
            return;
        }
        merged.resize(keyed.size());
        if (mergeInPasses(keyed.data(), merged.data(), keyed.size(), runStarts, mergedRunStarts) != keyed.data())
            std::swap(keyed, merged);
    }

    // Merges the sorted runs of `from` that begin at `starts` (the last ends
    // at `end`) pair by pair, each pass from one buffer into the other, and
    // answers the buffer that holds the result. Of equal starts, the earlier
    // run's come first. `next` is scratch.
    static Keyed* mergeInPasses(Keyed* from, Keyed* to, size_t end, std::vector<size_t>& starts,
                                std::vector<size_t>& next)
    {
        const auto byStart = [](const Keyed& a, const Keyed& b) { return a.interval.start < b.interval.start; };
        while (starts.size() > 1) {
            next.clear();
            for (size_t run = 0; run < starts.size(); run += 2) {
                const size_t begin = starts[run];
                const size_t middle = run + 1 < starts.size() ? starts[run + 1] : end;
                const size_t stop = run + 2 < starts.size() ? starts[run + 2] : end;
                std::merge(from + begin, from + middle, from + middle, from + stop, to + begin, byStart);
                next.push_back(begin);
            }
            std::swap(from, to);
            std::swap(starts, next);
        }
        return from;
    }

    // The same merge for many items: the time they span cut in slabs at
    // starts sampled along the runs, each slab's parts of the runs merged on
    // a thread of its own. An item falls in the slab of the last cut at or
    // before its start in every run, so equal starts keep the runs' order.
    void mergeRunsSideBySide()
    {
        const size_t count = keyed.size();
        const size_t runs = runStarts.size();
        const auto runEnd = [&](size_t run) { return run + 1 < runs ? runStarts[run + 1] : count; };
        const size_t wanted = std::min(ParallelWork::workerCount() * 4, count / 4096);
        std::vector<double> samples;
        const size_t step = std::max<size_t>(1, count / (wanted * 32));
        for (size_t run = 0; run < runs; ++run)
            for (size_t i = runStarts[run]; i < runEnd(run); i += step) samples.push_back(keyed[i].interval.start);
        std::sort(samples.begin(), samples.end());
        std::vector<double> cuts;
        for (size_t slab = 1; slab < wanted; ++slab) {
            const double cut = samples[samples.size() * slab / wanted];
            if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
        }
        const size_t slabs = cuts.size() + 1;
        // Where each slab begins in each run (and the run's end).
        std::vector<size_t> within(runs * (slabs + 1));
        const auto before = [](const Keyed& k, double value) { return k.interval.start < value; };
        for (size_t run = 0; run < runs; ++run) {
            size_t* row = &within[run * (slabs + 1)];
            row[0] = runStarts[run];
            for (size_t slab = 0; slab < cuts.size(); ++slab)
                row[slab + 1] = size_t(std::lower_bound(keyed.begin() + std::ptrdiff_t(row[slab]),
                                                        keyed.begin() + std::ptrdiff_t(runEnd(run)), cuts[slab], before) -
                                       keyed.begin());
            row[slabs] = runEnd(run);
        }
        const auto part = [&](size_t run, size_t slab) {
            return std::pair(within[run * (slabs + 1) + slab], within[run * (slabs + 1) + slab + 1]);
        };
        std::vector<size_t> slabStart(slabs + 1, 0);
        for (size_t slab = 0; slab < slabs; ++slab) {
            size_t size = 0;
            for (size_t run = 0; run < runs; ++run) size += part(run, slab).second - part(run, slab).first;
            slabStart[slab + 1] = slabStart[slab] + size;
        }
        merged.resize(count);
        // Each slab's parts side by side in `merged` (all read before any
        // slab merges back into `keyed`).
        ParallelWork::forEach(
            slabs,
            [&](size_t slab, size_t) {
                Keyed* to = merged.data() + slabStart[slab];
                for (size_t run = 0; run < runs; ++run) {
                    const auto [begin, end] = part(run, slab);
                    to = std::copy(keyed.data() + begin, keyed.data() + end, to);
                }
            },
            0, ParallelWork::Weight::light);
        ParallelWork::forEach(
            slabs,
            [&](size_t slab, size_t) {
                std::vector<size_t> starts, next;
                size_t at = slabStart[slab];
                for (size_t run = 0; run < runs; ++run) {
                    const auto [begin, end] = part(run, slab);
                    if (end > begin) starts.push_back(at);
                    at += end - begin;
                }
                const size_t slabEnd = slabStart[slab + 1];
                const Keyed* result = mergeInPasses(merged.data(), keyed.data(), slabEnd, starts, next);
                if (result != keyed.data())
                    std::copy(result + slabStart[slab], result + slabEnd, keyed.data() + slabStart[slab]);
            },
            0, ParallelWork::Weight::light);
    }

    // The time totals rule over `activities` (sorted by start) within the range.
    template <class Activities, class Access>
    double total(const Activities& activities, Access&& access)
    {
        intervals.clear();
        intervals.reserve(activities.size());
        for (const auto& item : activities) intervals.push_back(interval(access(item)));
        return timeTotal(intervals, input.dateRange);
    }

    // What a node's finished children told it.
    struct ChildResults {
        bool hidesSomething = false;
        size_t shownChildren = 0;
        // The shown parts of children that hide something, by child index.
        std::vector<std::pair<size_t, Shown>> partlyShown;
        // Each child's intervals, by child index.
        std::vector<std::vector<TimeTotalsInterval>> childIntervals;
        // What the order reads of each child (all or none).
        std::vector<ActivitySortDescriptor::Prepared> prepared;
        bool allPrepared = true;

        void add(size_t index, const ActivityListHierarchyNode& child, Shown shown)
        {
            if (shown.prepared && allPrepared && prepared.size() == index) prepared.push_back(std::move(*shown.prepared));
            else allPrepared = false;
            if (!shown.intervals.empty()) {
                if (childIntervals.size() <= index) childIntervals.resize(index + 1);
                childIntervals[index] = std::move(shown.intervals);
            }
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
    };

    // The node's id: the chain shares the parent's, one link per own
    // specifier.
    void assignID(ActivityListHierarchyNode& node, const DetailedGroupSpecifierList& above) const
    {
        node.id.specifiers = above;
        for (const auto& type : node.types) node.id.specifiers.push_back(type);
        node.showsDateRanges = showsDateRanges;
    }

    // Gives `node` and everything below it its id, activities, durations,
    // threshold marks and order.
    Shown finish(ActivityListHierarchyNode& node, const DetailedGroupSpecifierList& above)
    {
        assignID(node, above);
        return finishBelowID(node);
    }

    // A node's place among its parent's children and, when the mode left
    // it for the finish (nodes made side by side under one parent would
    // all count their references to it at once), its parent.
    static void place(ActivityListHierarchyNode& parent, ActivityListHierarchyNode& child, size_t index)
    {
        child.groupingPosition = uint32_t(index);
        const std::weak_ptr<ActivityListHierarchyNode> none;
        if (!child.parent.owner_before(none) && !none.owner_before(child.parent)) child.parent = parent.weak_from_this();
    }

    // What the order of a parent of many reads of a finished child.
    void prepare(const ActivityListHierarchyNode& parent, const ActivityListHierarchyNode& child, Shown& shown) const
    {
        if (parent.children.size() >= sortAsideFrom) shown.prepared = sort.prepared(child);
    }

    // The same for a node that has its id.
    Shown finishBelowID(ActivityListHierarchyNode& node)
    {
        ChildResults results;
        for (size_t index = 0; index < node.children.size(); ++index) {
            if (cancelled(operation)) return {};
            ActivityListHierarchyNode& child = *node.children[index];
            place(node, child, index);
            Shown shown = finish(child, node.id.specifiers);
            prepare(node, child, shown);
            results.add(index, child, std::move(shown));
        }
        return finishOwn(node, std::move(results));
    }

    // The intervals the index-th child reported (taken), or none.
    static std::vector<TimeTotalsInterval> childIntervalsOf(ChildResults& results, size_t index)
    {
        if (index >= results.childIntervals.size()) return {};
        return std::move(results.childIntervals[index]);
    }

    // The runs of a node's activities (its own, then each child's, each by
    // start) merged by start, stably, straight into `order` and
    // `intervals`: the next of each run in a heap, so nothing the size of
    // the whole is made on the way. Slower than merging in passes; for the
    // large nodes of a tree finished on one thread for memory's sake.
    // `ownPositions`, when given, gets the places of the own activities.
    void mergeThroughHeads(const std::vector<ActivityWrapper>& mine, const std::vector<const SharedActivityList*>& parts,
                           ChildResults& results, std::vector<const ActivityWrapper*>& order,
                           std::vector<TimeTotalsInterval>& intervals, std::vector<size_t>* ownPositions) const
    {
        struct Run {
            // The node's own activities, or (none) a child's list.
            const ActivityWrapper* own = nullptr;
            SharedActivityList::const_iterator list;
            size_t next = 0, count = 0;
            std::vector<TimeTotalsInterval> known;
            const ActivityWrapper& at(size_t index) const { return own ? own[index] : list[std::ptrdiff_t(index)]; }
        };
        std::vector<Run> runs;
        runs.reserve(parts.size() + 1);
        size_t total = mine.size();
        if (!mine.empty()) runs.push_back({mine.data(), {}, 0, mine.size(), {}});
        for (size_t index = 0; index < parts.size(); ++index) {
            const SharedActivityList& list = *parts[index];
            if (list.empty()) continue;
            runs.push_back({nullptr, list.begin(), 0, list.size(), childIntervalsOf(results, index)});
            total += list.size();
        }
        const auto intervalOf = [this](const Run& run, size_t index) {
            return index < run.known.size() ? run.known[index] : interval(run.at(index));
        };
        // The heads by start, the earlier run first at equal starts.
        using Head = std::pair<double, size_t>;
        std::vector<Head> heads;
        heads.reserve(runs.size());
        const auto later = [](const Head& a, const Head& b) { return a > b; };
        for (size_t r = 0; r < runs.size(); ++r) heads.emplace_back(intervalOf(runs[r], 0).start, r);
        std::make_heap(heads.begin(), heads.end(), later);
        order.reserve(total);
        intervals.reserve(total);
        while (!heads.empty()) {
            std::pop_heap(heads.begin(), heads.end(), later);
            Run& run = runs[heads.back().second];
            const size_t index = run.next++;
            if (ownPositions && run.own) ownPositions->push_back(order.size());
            order.push_back(&run.at(index));
            intervals.push_back(intervalOf(run, index));
            if (run.next < run.count) {
                heads.back().first = intervalOf(run, run.next).start;
                std::push_heap(heads.begin(), heads.end(), later);
            } else {
                heads.pop_back();
            }
        }
    }

    // Scratch grown for a large node is given back: each thread keeps its
    // own, and a year's nodes would leave every thread holding megabytes.
    static constexpr size_t largeScratch = 1 << 16;
    void releaseLargeScratch()
    {
        if (keyed.capacity() > largeScratch) std::vector<Keyed>().swap(keyed);
        if (merged.capacity() > largeScratch) std::vector<Keyed>().swap(merged);
        if (intervals.capacity() > largeScratch) std::vector<TimeTotalsInterval>().swap(intervals);
    }

    // The node itself, once its children are finished. A node of many
    // children sorts them on a second thread while its activities are
    // merged (the order of the children changes nothing of the merge).
    Shown finishOwn(ActivityListHierarchyNode& node, ChildResults results)
    {
        if (node.children.size() < sortAsideFrom) {
            Shown shown = finishActivities(node, std::move(results));
            sort.stableSort(node.children);
            return shown;
        }
        std::vector<const ActivityListDisplayable*> plain;
        plain.reserve(node.children.size());
        for (const auto& child : node.children) plain.push_back(child.get());
        std::vector<ActivitySortDescriptor::Prepared> prepared;
        if (results.allPrepared && results.prepared.size() == plain.size()) prepared = std::move(results.prepared);
        Shown shown;
        std::vector<size_t> order;
        ParallelWork::forEach(2, [&](size_t part, size_t) {
            if (part == 0) shown = finishActivities(node, std::move(results));
            else order = sort.stableOrder(plain, prepared.empty() ? nullptr : &prepared);
        });
        std::vector<HierarchyNodePointer> sorted;
        sorted.reserve(order.size());
        for (size_t index : order) sorted.push_back(std::move(node.children[index]));
        node.children = std::move(sorted);
        return shown;
    }

    // The node's activities, durations and marks (its children finished).
    Shown finishActivities(ActivityListHierarchyNode& node, ChildResults results)
    {
        const bool hidesSomething = results.hidesSomething;
        const size_t shownChildren = results.shownChildren;
        auto& partlyShown = results.partlyShown;

        // The node's own activities (a leaf's) and its children's, by start,
        // stably (own first, then the children in order).
        const auto byStart = [this](const ActivityWrapper& a, const ActivityWrapper& b) { return start(a) < start(b); };
        // Where the own activities are in the tree (needed when something
        // below is hidden, never for a leaf).
        std::vector<size_t> ownPositions;
        size_t treeSize = node.activityTree.size();
        for (const auto& child : node.children) treeSize += child->activityTree.size();
        const bool handsUp = treeSize >= handUpIntervalsFrom;
        std::vector<TimeTotalsInterval> handedUp;
        std::vector<TimeTotalsInterval>& treeIntervals = handsUp ? handedUp : smallTreeIntervals;
        treeIntervals.clear();
        if (node.children.empty()) {
            // A leaf keeps its list when it is in order already.
            if (!std::is_sorted(node.activityTree.begin(), node.activityTree.end(), byStart)) {
                std::vector<ActivityWrapper> own = node.activityTree.take();
                std::stable_sort(own.begin(), own.end(), byStart);
                node.activityTree = std::move(own);
            }
            treeIntervals.reserve(node.activityTree.size());
            for (const ActivityWrapper& a : node.activityTree) treeIntervals.push_back(interval(a));
        } else if (node.activityTree.empty() && node.children.size() == 1) {
            // One child and nothing of its own: the child's activities are
            // the node's (one list for both).
            node.activityTree = node.children.front()->activityTree;
            if (handsUp) treeIntervals = childIntervalsOf(results, 0);
        } else {
            std::vector<ActivityWrapper> own = node.activityTree.take();
            if (!std::is_sorted(own.begin(), own.end(), byStart)) std::stable_sort(own.begin(), own.end(), byStart);
            std::vector<const SharedActivityList*> parts;
            parts.reserve(node.children.size());
            for (const auto& child : node.children) parts.push_back(&child->activityTree);
            node.activityTree = SharedActivityList::combined(
                std::move(own), parts,
                [&](const std::vector<ActivityWrapper>& mine, std::vector<const ActivityWrapper*>& order) {
                    if (treeSize >= largeScratch && ParallelWork::holdsHeavyWork()) {
                        mergeThroughHeads(mine, parts, results, order, treeIntervals, hidesSomething ? &ownPositions : nullptr);
                        return;
                    }
                    keyed.clear();
                    runStarts.clear();
                    if (!mine.empty()) {
                        runStarts.push_back(keyed.size());
                        for (const ActivityWrapper& a : mine) keyed.push_back({interval(a), &a});
                    }
                    for (size_t index = 0; index < parts.size(); ++index) {
                        const SharedActivityList& run = *parts[index];
                        if (run.empty()) continue;
                        runStarts.push_back(keyed.size());
                        const std::vector<TimeTotalsInterval> known = childIntervalsOf(results, index);
                        size_t i = 0;
                        for (const ActivityWrapper& a : run) keyed.push_back({i < known.size() ? known[i++] : interval(a), &a});
                    }
                    mergeRuns();
                    order.reserve(keyed.size());
                    treeIntervals.reserve(keyed.size());
                    const ActivityWrapper* ownBegin = mine.data();
                    const ActivityWrapper* ownEnd = mine.data() + mine.size();
                    for (const Keyed& k : keyed) {
                        if (hidesSomething && k.activity >= ownBegin && k.activity < ownEnd)
                            ownPositions.push_back(order.size());
                        order.push_back(k.activity);
                        treeIntervals.push_back(k.interval);
                    }
                });
        }

        // Durations and span in one pass over the tree (sorted by start).
        const SharedActivityList& tree = node.activityTree;
        if (treeIntervals.size() != tree.size()) {
            // (A child stopped early by a cancel reports none.)
            treeIntervals.clear();
            for (const ActivityWrapper& a : tree) treeIntervals.push_back(interval(a));
        }
        double spanStart = 0, spanEnd = 0;
        for (size_t i = 0; i < treeIntervals.size(); ++i) {
            const double start = treeIntervals[i].start;
            const double end = treeIntervals[i].end;
            if (i == 0) spanStart = start, spanEnd = end;
            spanStart = std::min(spanStart, start);
            spanEnd = std::max(spanEnd, end);
        }
        node.fullDuration = timeTotal(treeIntervals, input.dateRange);
        node.range = tree.empty() ? std::nullopt : std::optional(DateRangeHolder(spanStart, spanEnd));

        Shown result;
        if (!hidesSomething) {
            node.visibleDuration = node.fullDuration;
        } else {
            // The shown part: the node's own activities and its shown children's.
            std::vector<const ActivityWrapper*>& visible = result.activities;
            const auto first = tree.begin();
            for (size_t position : ownPositions) visible.push_back(&first[std::ptrdiff_t(position)]);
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
        if (handsUp) result.intervals = std::move(handedUp);
        releaseLargeScratch();
        node.shownChildCount = uint32_t(shownChildren);
        node.isBelowDurationThreshold = !node.types.empty() && node.visibleDuration < threshold;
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

namespace {

// Finishes the tree below `root` on several threads: the upper levels are
// opened until there are enough subtrees for the threads, the subtrees are
// finished side by side, then the opened nodes level by level from the
// bottom, side by side within a level. The same as `finish(root)` on one
// thread.
void finishTree(ActivityListHierarchyNode& root, const Finisher& prototype)
{
    using Shown = Finisher::Shown;
    if (ParallelWork::holdsHeavyWork()) {
        // On one thread, depth first: only the reports of the nodes on the
        // way down are held at once (opened first, a year's would all be).
        Finisher finisher(prototype);
        finisher.finish(root, DetailedGroupSpecifierList());
        return;
    }
    struct Opened {
        ActivityListHierarchyNode* node;
        ActivityListHierarchyNode* parent;  // none for the root
        Shown* slot;  // in its parent's `childShown` (none for the root)
        std::vector<Shown> childShown;
        Opened* above = nullptr;  // the opened parent (none for the root)
        // The children not finished yet: the thread that finishes the last
        // finishes the node.
        std::atomic<size_t> pending{0};
    };
    struct Subtree {
        ActivityListHierarchyNode* node;
        ActivityListHierarchyNode* parent;
        Shown* slot;
        size_t index;  // among the parent's children
        Opened* above;  // the parent's entry
    };
    std::deque<Opened> opened;  // parents before children; addresses stay
    std::vector<Subtree> subtrees;
    // (The children are placed where they are finished: a month's nodes
    // touched here, one after the other, would cost more than the rest of
    // the opening.)
    const auto open = [&](ActivityListHierarchyNode& node, ActivityListHierarchyNode* parent, Shown* slot, Opened* above,
                          std::vector<Subtree>& into) {
        prototype.assignID(node, parent ? parent->id.specifiers : DetailedGroupSpecifierList());
        Opened& entry = opened.emplace_back();
        entry.node = &node;
        entry.parent = parent;
        entry.slot = slot;
        entry.childShown.resize(node.children.size());
        entry.above = above;
        entry.pending.store(node.children.size(), std::memory_order_relaxed);
        for (size_t index = 0; index < node.children.size(); ++index)
            into.push_back({node.children[index].get(), &node, &entry.childShown[index], index, &entry});
    };
    open(root, nullptr, nullptr, nullptr, subtrees);
    const size_t workers = ParallelWork::workerCount();
    const size_t wanted = workers * 8;
    // A node of many children is opened whatever the count: its subtree
    // alone could keep one thread busy while the others wait.
    constexpr size_t manyChildren = 16;
    while (workers > 1) {
        const bool openAll = subtrees.size() < wanted;
        // Which subtrees open. Many are looked at side by side: one after
        // the other, each node read would be a wait for memory.
        std::vector<unsigned char> opens(subtrees.size());
        const auto decide = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const size_t children = subtrees[i].node->children.size();
                opens[i] = children > 0 && (openAll || children >= manyChildren);
            }
        };
        constexpr size_t decidedPerPiece = 2048;
        if (subtrees.size() > decidedPerPiece)
            ParallelWork::forEach(
                (subtrees.size() + decidedPerPiece - 1) / decidedPerPiece,
                [&](size_t piece, size_t) {
                    decide(piece * decidedPerPiece, std::min(subtrees.size(), (piece + 1) * decidedPerPiece));
                },
                0, ParallelWork::Weight::light);
        else
            decide(0, subtrees.size());
        if (std::find(opens.begin(), opens.end(), 1) == opens.end()) break;
        std::vector<Subtree> next;
        next.reserve(subtrees.size());
        for (size_t i = 0; i < subtrees.size(); ++i) {
            const Subtree& subtree = subtrees[i];
            if (!opens[i]) {
                next.push_back(subtree);
            } else {
                Finisher::place(*subtree.parent, *subtree.node, subtree.index);
                open(*subtree.node, subtree.parent, subtree.slot, subtree.above, next);
            }
        }
        subtrees = std::move(next);
    }

    // Each subtree's id counts a reference to its parent's part of the
    // chain: when few parents have many subtrees, threads would wait for each
    // other there, and the ids are given here on one thread instead.
    size_t parents = 0;
    for (size_t i = 0; i < subtrees.size(); ++i) parents += i == 0 || subtrees[i].parent != subtrees[i - 1].parent;
    const bool idsHere = parents < workers * 2;
    if (idsHere)
        for (const Subtree& subtree : subtrees) prototype.assignID(*subtree.node, subtree.parent->id.specifiers);
    std::vector<Finisher> finishers(workers, prototype);
    // An opened node once its children are finished, and, when it was its
    // parent's last, the parent: no level waits for the slowest of another.
    const auto finishOpened = [&](Opened* entry, size_t worker) {
        for (; entry; entry = entry->above) {
            Finisher::ChildResults results;
            for (size_t i = 0; i < entry->node->children.size(); ++i)
                results.add(i, *entry->node->children[i], std::move(entry->childShown[i]));
            Shown shown = finishers[worker].finishOwn(*entry->node, std::move(results));
            if (!entry->slot) return;
            *entry->slot = std::move(shown);
            finishers[worker].prepare(*entry->parent, *entry->node, *entry->slot);
            if (entry->above->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        }
    };
    // Subtrees in runs, the runs taken far apart: threads at work at the
    // same moment then mostly finish below different parents (whose shared
    // parts they would otherwise all touch).
    const size_t runs = std::min(subtrees.size(), workers * 16);
    const size_t lanes = std::min(runs, workers);
    const size_t perLane = lanes ? (runs + lanes - 1) / lanes : 0;
    ParallelWork::forEach(lanes * perLane, [&](size_t index, size_t worker) {
        const size_t run = (index % lanes) * perLane + index / lanes;
        if (run >= runs) return;
        const size_t begin = subtrees.size() * run / runs;
        const size_t end = subtrees.size() * (run + 1) / runs;
        for (size_t i = begin; i < end; ++i) {
            // (A cancelled tree is left unfinished.)
            if (cancelled(prototype.operation)) return;
            const Subtree& subtree = subtrees[i];
            Finisher::place(*subtree.parent, *subtree.node, subtree.index);
            *subtree.slot = idsHere ? finishers[worker].finishBelowID(*subtree.node)
                                    : finishers[worker].finish(*subtree.node, subtree.parent->id.specifiers);
            finishers[worker].prepare(*subtree.parent, *subtree.node, *subtree.slot);
            if (subtree.above->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) finishOpened(subtree.above, worker);
        }
    });
    // A root without children has nothing that finishes it.
    if (root.children.empty()) finishOpened(&opened.front(), 0);
}

// The tree as its callers get it: when they let go of it, the nodes are
// freed on a background thread (a month's tree takes tens of milliseconds).
HierarchyNodePointer releasedInBackground(HierarchyNodePointer root)
{
    if (!root) return root;
    struct Keeper {
        HierarchyNodePointer root;
    };
    ActivityListHierarchyNode* node = root.get();
    std::shared_ptr<Keeper> keeper(new Keeper{std::move(root)}, [](Keeper* k) {
        ParallelWork::releaseInBackground(std::move(k->root));
        delete k;
    });
    return HierarchyNodePointer(keeper, node);
}

}  // namespace

HierarchyNodePointer HierarchicalActivityHolder::makeTree(const GroupingMode& mode, const GroupingInput& input,
                                                          double durationThreshold,
                                                          const ActivitySortDescriptor& sortDescriptor,
                                                          const Operation* operation)
{
    // The tree's nodes, specifiers and ids in arenas (one per thread).
    const HierarchyArena::Scope scope;
    // Past a few months of activities, the work that frees much on the
    // way stays on one thread: each of the pool's threads keeps a heap of
    // its own, and a year's grouping spread over them all left some 100 MB
    // more resident than on one. The levels' groups are still found side by
    // side, and each project of the Overview grouped on a thread of its own.
    constexpr size_t spreadUpTo = 100000;
    std::optional<ParallelWork::SerialScope> serial;
    if (input.appActivities.items().size() + input.taskActivities.items().size() > spreadUpTo)
        serial.emplace(ParallelWork::SerialScope::Holds::heavyWork);
    auto root = HierarchyArena::makeShared<ActivityListHierarchyNode>();
    mode.buildTree(*root, input, operation);
    if (cancelled(operation)) return releasedInBackground(std::move(root));
    const Finisher::Bounds bounds(input);
    const Finisher prototype{durationThreshold, sortDescriptor, input, mode.showsDateRanges(), operation, bounds,
                             {}, {}, {}, {}, {}, {}};
    finishTree(*root, prototype);
    // What the pool's threads freed while grouping so many activities
    // (their levels' lookups) goes back to the system.
    if (serial) ParallelWork::returnFreedMemoryInBackground();
    return releasedInBackground(std::move(root));
}

HierarchyNodePointer HierarchicalActivityHolder::resortedTree(const ActivityListHierarchyNode& tree,
                                                              const ActivitySortDescriptor& sortDescriptor,
                                                              const Operation* operation)
{
    const HierarchyArena::Scope scope;
    return releasedInBackground(resortedNode(tree, {}, sortDescriptor, operation));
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

namespace {

// Calls `each` with every word of `text`: each longest run of letters and
// digits of any script (what "[\\p{L}\\p{N}]+" matches), characters outside
// the basic plane included.
template <class Each>
void forEachWord(const QString& text, Each&& each)
{
    const QChar* characters = text.constData();
    const qsizetype count = text.size();
    qsizetype start = -1;
    for (qsizetype i = 0; i < count;) {
        char32_t point = characters[i].unicode();
        qsizetype width = 1;
        if (characters[i].isHighSurrogate() && i + 1 < count && characters[i + 1].isLowSurrogate()) {
            point = QChar::surrogateToUcs4(characters[i], characters[i + 1]);
            width = 2;
        }
        const bool inWord = QChar::isLetterOrNumber(point);
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            each(QStringView(characters + start, i - start));
            start = -1;
        }
        i += width;
    }
    if (start >= 0) each(QStringView(characters + start, count - start));
}

}  // namespace

QStringList FlatActivityHolder::keywords(const QString& title, const QStringList& ignored)
{
    static const QSet<QString> stopWords = {
        QStringLiteral("the"),  QStringLiteral("and"),   QStringLiteral("for"),  QStringLiteral("with"),
        QStringLiteral("you"),  QStringLiteral("your"),  QStringLiteral("are"),  QStringLiteral("was"),
        QStringLiteral("this"), QStringLiteral("that"),  QStringLiteral("from"), QStringLiteral("not"),
        QStringLiteral("but"),  QStringLiteral("have"),  QStringLiteral("has"),  QStringLiteral("all"),
        QStringLiteral("can"),  QStringLiteral("our"),   QStringLiteral("out"),  QStringLiteral("its"),
        QStringLiteral("www"),  QStringLiteral("com"),   QStringLiteral("http"), QStringLiteral("https"),
        QStringLiteral("new"),  QStringLiteral("untitled")};
    QStringList out;
    forEachWord(title, [&](QStringView found) {
        const QString w = found.toString().toLower();
        int letters = 0;
        for (const QChar c : w) letters += c.isLetter() ? 1 : 0;
        if (w.size() < 3 || letters == 0 || stopWords.contains(w) || ignored.contains(w) || out.contains(w)) return;
        out << w;
    });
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
    // The group of `key`, made (with `makeType`) when it is new.
    const auto groupOf = [&](const QString& key, const auto& makeType) {
        auto it = indexByKey.constFind(key);
        if (it == indexByKey.constEnd()) {
            it = indexByKey.insert(key, groups.size());
            auto group = std::make_shared<FlatActivityGroup>();
            group->nodeType = makeType();
            groups.push_back(group);
        }
        return *it;
    };
    const auto addTo = [&](const QString& key, const AppActivityWithStrings& a, const auto& makeType) {
        groups[groupOf(key, makeType)]->items.push_back(activities.sharedItem(a));
    };
    // Each title's keyword groups, found once per title.
    QHash<QString, size_t> keywordGroupsOfTitle;
    std::vector<std::vector<size_t>> keywordGroups;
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
            auto known = keywordGroupsOfTitle.constFind(title);
            if (known == keywordGroupsOfTitle.constEnd()) {
                std::vector<size_t> indices;
                for (const QString& k : keywords(title, ignoredKeywords))
                    indices.push_back(groupOf(k, [&] { return FlatAppActivityGroupingModeNodeType{grouping, nullptr, k}; }));
                known = keywordGroupsOfTitle.insert(title, keywordGroups.size());
                keywordGroups.push_back(std::move(indices));
            }
            for (const size_t index : keywordGroups[*known]) groups[index]->items.push_back(activities.sharedItem(a));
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
    for (auto& group : groups) {
        intervals.clear();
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
