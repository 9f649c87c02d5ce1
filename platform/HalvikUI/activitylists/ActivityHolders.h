#pragma once

// The activity lists' holders.
//
// `HierarchicalActivityHolder` groups the visible activities of the date
// range by a grouping mode. Its inputs are combined glitch-free (one
// regrouping per change, however many inputs it reaches); the grouping runs
// on the given queue as a cancellable operation, a newer input cancels the
// older work and a stale result is dropped; results arrive on the main
// thread. While inactive it keeps its last result and does no work; on
// activation it regroups once if anything changed meanwhile.
//
// `FlatActivityHolder` groups app activities into one level (by
// application, title, keyword, website or folder), by decreasing duration.
//
// Create, prepare and destroy on the main thread; the queue must outlive the
// holder.

#include "HalvikUI/activitylists/GroupingModes.h"

#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/LatestComputation.h"
#include "HalvikUI/TimelineHolder.h"

#include <memory>
#include <optional>

class Database;
class OperationQueue;

// At most this many shown nodes make the holder recommend expanding all.
inline constexpr size_t recommendsExpandingAllItemsLimit = 40;

class HierarchicalActivityHolderProtocol {
public:
    virtual ~HierarchicalActivityHolderProtocol() = default;
    virtual HierarchyNodePointer root() const = 0;
};

class HierarchicalActivityHolder final : public ActivityHolder, public HierarchicalActivityHolderProtocol {
public:
    struct Data {
        DateRangeHolder dateRange;
        GroupingModePointer groupingMode;
        HierarchyNodePointer root;
    };

    HierarchicalActivityHolder();
    ~HierarchicalActivityHolder() override;
    HierarchicalActivityHolder(const HierarchicalActivityHolder&) = delete;
    HierarchicalActivityHolder& operator=(const HierarchicalActivityHolder&) = delete;

    void prepare(std::shared_ptr<const Database> db, rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
                 rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities,
                 rx::Observable<TaskActivitiesHolder> unfilteredTaskActivities,
                 rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                 rx::Observable<GroupingModePointer> groupingMode, rx::Observable<double> durationThreshold,
                 rx::Observable<ActivitySortDescriptor> sortDescriptor, rx::Observable<bool> active,
                 OperationQueue& queueForLongRunningTasks);

    HierarchyNodePointer root() const override { return m_data ? m_data->root : nullptr; }
    // The current contents; absent until the first grouping finished.
    const std::optional<Data>& value() const { return m_data; }
    // Every new contents (replays the latest).
    rx::Observable<std::optional<Data>> data() const { return m_dataSubject; }
    // Fires after every new contents.
    rx::Observable<rx::Unit> changeSignal() const { return m_changeSignal; }
    // True when the contents have few enough shown nodes to open them all.
    const rx::BehaviorRelay<bool>& recommendsExpandingAllItems() const { return m_recommendsExpandingAllItems; }
    // Groupings started (stale or not), for tests and diagnostics.
    std::uint64_t groupingsStarted() const { return m_groupingsStarted; }

    // The visible total of the contents: the time totals rule over every
    // shown activity (each second once).
    static std::optional<double> totalVisibleDuration(const std::optional<Data>& data);

    // ActivityHolder
    std::vector<DisplayablePointer> children(const ActivityListDisplayable* item) const override;
    bool isItemExpandable(const ActivityListDisplayable* item) const override;
    size_t numberOfChildren(const ActivityListDisplayable* item) const override;
    DisplayablePointer child(const ActivityListDisplayable* item, size_t index) const override;

    // What the lists pass along when they write this holder's rows: the
    // covered rows' identities as JSON under `activityIdentifiersType`,
    // with the identity of the prepared database (`PasteboardIDWrapper`).
    using WriteClosure = std::function<void(const std::vector<const ActivityListDisplayable*>&, Pasteboard&)>;
    static const QString activityIdentifiersType;
    const WriteClosure& writeClosure() const { return m_writeClosure; }
    // The closure for rows of the database with this identity (none: rows
    // whose database is not known).
    static WriteClosure makeWriteClosure(std::optional<QString> databaseIdentity);

    // The grouping itself, synchronous (the holder runs it on its queue):
    // the mode's tree, counted by the time totals rule, marked against the
    // threshold at every level and sorted.
    static HierarchyNodePointer makeTree(const GroupingMode& mode, const GroupingInput& input, double durationThreshold,
                                         const ActivitySortDescriptor& sortDescriptor, const Operation* operation);
    // A tree made by `makeTree` in another order: the same nodes (new ones,
    // equal in ids, activities and durations) with the children at every
    // level in `sortDescriptor`'s order, exactly as `makeTree` with it would
    // give. `tree` is left as it is. None when cancelled.
    static HierarchyNodePointer resortedTree(const ActivityListHierarchyNode& tree,
                                             const ActivitySortDescriptor& sortDescriptor, const Operation* operation);

private:
    struct Inputs;
    struct Computed;
    void inputsChanged(const Inputs& inputs);
    void setActive(bool active);
    void startGrouping();
    void publish(const Computed& computed);

    std::shared_ptr<const Database> m_db;
    std::unique_ptr<Inputs> m_inputs;
    // What the current contents were grouped from (a change of the order
    // alone re-sorts them instead of grouping again).
    std::shared_ptr<const Inputs> m_dataInputs;
    bool m_active = false;
    bool m_dirty = false;
    std::uint64_t m_groupingsStarted = 0;
    std::optional<Data> m_data;
    rx::ReplaySubject<std::optional<Data>> m_dataSubject{1};
    rx::PublishSubject<rx::Unit> m_changeSignal;
    rx::BehaviorRelay<bool> m_recommendsExpandingAllItems{false};
    std::shared_ptr<LatestComputation<Computed>> m_computation;
    // Where replaced trees are freed.
    OperationQueue* m_releaseQueue = nullptr;
    WriteClosure m_writeClosure;
    rx::DisposeBag m_disposeBag;
};

// The flat lists' modes, by declaration index.
enum class FlatAppActivityGroupingMode : int {
    application = 0,
    title = 1,
    keyword = 2,
    websiteOrFolder = 3,
};
QString flatAppActivityGroupingModeTitle(FlatAppActivityGroupingMode mode);
QString flatAppActivityGroupingModeCaseName(FlatAppActivityGroupingMode mode);

// What one flat group stands for.
struct FlatAppActivityGroupingModeNodeType {
    FlatAppActivityGroupingMode mode = FlatAppActivityGroupingMode::application;
    // The application (application mode).
    std::shared_ptr<const Application> application;
    // The title, keyword, host or folder.
    QString value;
    QString plainStringRepresentation() const;
    std::optional<QString> keyword() const
    {
        return mode == FlatAppActivityGroupingMode::keyword ? std::optional(value) : std::nullopt;
    }
};

class ReportRowDescriptorWithHash;
struct ReportColumnSortDescriptor;

class FlatActivityGroup final : public ActivityListDisplayable, public FlatActivityGroupProtocol, public ExternallyLocatable {
public:
    FlatAppActivityGroupingModeNodeType nodeType;
    // By start; each shares the snapshot it was grouped from (no copies).
    std::vector<std::shared_ptr<const AppActivityWithStrings>> items;
    // A column report's row (HalvikUI/reports/): what it stands for, and
    // its time entries by start (sharing their snapshot).
    std::shared_ptr<const ReportRowDescriptorWithHash> reportRow;
    std::vector<std::shared_ptr<const TaskActivity>> taskItems;
    double totalDuration = 0;
    std::optional<DateRangeHolder> range;

    std::vector<ActivityWrapper> activities() const override;
    std::optional<DateRangeHolder> dateRange() const override { return range; }
    double duration() const override { return totalDuration; }
    ActivityIconSource iconSource() const override;
    QString text() const override { return nodeType.plainStringRepresentation(); }
    QString detail() const override { return {}; }
    std::vector<PasteboardWritableWrappable> pasteboardValues() const override;
    std::vector<ActivityWrapper> allActivities() const override { return activities(); }
    std::vector<AppActivityWithStrings> appActivities() const override;
    std::optional<ExternalLocation> externalLocation() const override;
};
using FlatGroupPointer = std::shared_ptr<const FlatActivityGroup>;
// Whether a precedes b.
using FlatSortingBlock = std::function<bool(const FlatActivityGroup& a, const FlatActivityGroup& b)>;

class FlatActivityHolder final : public ActivityHolder {
public:
    struct List {
        std::vector<FlatGroupPointer> items;
        std::shared_ptr<const ReportColumnGroupingWithContext> context;
    };

    FlatActivityHolder();
    ~FlatActivityHolder() override;
    FlatActivityHolder(const FlatActivityHolder&) = delete;
    FlatActivityHolder& operator=(const FlatActivityHolder&) = delete;

    void prepare(std::shared_ptr<const Database> db, FlatAppActivityGroupingMode grouping,
                 rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
                 rx::Observable<double> durationThreshold, rx::Observable<bool> active,
                 std::optional<FlatSortingBlock> sortingBlock, OperationQueue& queueForLongRunningTasks);
    // A list made elsewhere (the reports' engine).
    void prepare(std::shared_ptr<const Database> db, rx::Observable<std::optional<List>> lists);

    // The column report (HalvikUI/reports/ReportEngine.h): recomputed on
    // `queueForLongRunningTasks` whenever an input changes while `active`
    // holds true (a newer run cancels an older one), delivered on the main
    // thread; nothing is computed while inactive.
    static rx::Observable<std::optional<List>> makeColumnReportObservable(
        rx::Observable<std::shared_ptr<const ReportContext>> context,
        rx::Observable<std::shared_ptr<const ReportColumnGrouping>> reportColumnGrouping,
        rx::Observable<std::vector<ReportColumnSortDescriptor>> sortDescriptors,
        rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
        rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities, rx::Observable<bool> active,
        OperationQueue& queueForLongRunningTasks);
    // The column report served by the web application: there is none here,
    // so this never emits.
    static rx::Observable<std::optional<List>> makeColumnReportWebObservable(
        std::shared_ptr<const Database> db, rx::Observable<std::shared_ptr<const ReportContext>> context,
        rx::Observable<DateRangeHolder> dateRange,
        rx::Observable<std::shared_ptr<const ReportColumnGrouping>> reportColumnGrouping,
        rx::Observable<std::vector<ReportColumnSortDescriptor>> sortDescriptors, rx::Observable<bool> active);

    rx::Observable<std::optional<List>> data() const { return m_dataSubject; }
    const std::optional<List>& activityListValue() const { return m_list; }

    // The grouping itself: groups at or above the threshold, by decreasing
    // duration (or `sortingBlock`), stably, ties by text. `ignoredKeywords`
    // are lower-case.
    static std::vector<FlatGroupPointer> makeGroups(FlatAppActivityGroupingMode grouping,
                                                    const AppActivitiesHolder& activities, double durationThreshold,
                                                    const std::optional<FlatSortingBlock>& sortingBlock,
                                                    const QStringList& ignoredKeywords, const Operation* operation);
    // A title's keywords: lower-cased words of three letters or more, minus
    // the stop words and `ignored`, each once.
    static QStringList keywords(const QString& title, const QStringList& ignored);

    // ActivityHolder
    std::vector<DisplayablePointer> children(const ActivityListDisplayable* item) const override;
    bool isItemExpandable(const ActivityListDisplayable*) const override { return false; }
    size_t numberOfChildren(const ActivityListDisplayable* item) const override;
    // A column report names the columns its grouping shows; other lists none.
    std::optional<QStringList> columnIdentifiers() const override;
    DisplayablePointer child(const ActivityListDisplayable* item, size_t index) const override;

private:
    void publish(const std::optional<List>& list);

    std::shared_ptr<const Database> m_db;
    std::optional<List> m_list;
    rx::ReplaySubject<std::optional<List>> m_dataSubject{1};
    std::shared_ptr<LatestComputation<List>> m_computation;
    bool m_active = false;
    bool m_dirty = false;
    std::function<void()> m_recompute;
    rx::DisposeBag m_disposeBag;
};
