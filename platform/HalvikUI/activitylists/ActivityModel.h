#pragma once

// The activity lists' model: what a row shows and covers, the group
// specifiers a tree is keyed by, and the holder interface the lists ask.
//
// Rows are immutable once a holder publishes them; a new grouping makes new
// rows. A row's identity across groupings is its specifier chain (`id`).

#include "HalvikUI/activitylists/TimeTotals.h"
#include "HalvikUI/reports/writers/ReportFormats.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/values/DateRange.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

class Pasteboard;
class PreferencesHolder;

// Memory for the nodes, specifiers and chain links of one grouping: taken
// in large blocks and given back as a whole once nothing made in it is left
// (every object made in it holds it). A tree of a month has some 100 000
// nodes; one by one, making and freeing them costs more than the grouping.
//
// `HierarchyArena::Scope` makes an arena current on its thread for its
// lifetime: `makeShared` allocates there while one is current, else as
// std::make_shared does. Allocation is for the thread of the scope only.
class HierarchyArena {
public:
    HierarchyArena(const HierarchyArena&) = delete;
    HierarchyArena& operator=(const HierarchyArena&) = delete;

    template <class T>
    class Allocator {
    public:
        using value_type = T;
        explicit Allocator(HierarchyArena* arena) : m_arena(arena) {}
        template <class U>
        Allocator(const Allocator<U>& other) : m_arena(other.m_arena)
        {
        }
        // Each allocation holds the arena until it is given back.
        T* allocate(size_t n)
        {
            void* memory = m_arena->allocate(n * sizeof(T), alignof(T));
            m_arena->retain();
            return static_cast<T*>(memory);
        }
        void deallocate(T*, size_t) { m_arena->release(); }
        template <class U>
        friend bool operator==(const Allocator& a, const Allocator<U>& b)
        {
            return a.m_arena == b.m_arena;
        }

    private:
        template <class U>
        friend class Allocator;
        HierarchyArena* m_arena;
    };

    class Scope;
    // Arenas for the bodies of one `ParallelWork::forEach`, one per worker:
    // the bodies one thread runs share an arena (those on the calling
    // thread the one current there), so a call of many small bodies does
    // not leave a block partly used by each. Made where the call is made,
    // kept until it returns.
    class PerWorker {
    public:
        PerWorker();
        ~PerWorker();
        PerWorker(const PerWorker&) = delete;
        PerWorker& operator=(const PerWorker&) = delete;

    private:
        friend class Scope;
        // Only the worker's own thread asks for its arena.
        HierarchyArena* arena(size_t worker);
        HierarchyArena* m_caller;
        std::thread::id m_callerThread;
        std::vector<HierarchyArena*> m_arenas;
    };

    // A new arena, current on this thread for the scope's lifetime.
    class Scope {
    public:
        Scope();
        // The arena of `worker` among `arenas` (in a body of their call).
        Scope(PerWorker& arenas, size_t worker);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HierarchyArena* m_arena;
        HierarchyArena* m_previous;
    };
    // The arena of the innermost scope on this thread (none outside scopes).
    static HierarchyArena* current();

    template <class T, class... Arguments>
    static std::shared_ptr<T> makeShared(Arguments&&... arguments)
    {
        if (HierarchyArena* arena = current())
            return std::allocate_shared<T>(Allocator<T>(arena), std::forward<Arguments>(arguments)...);
        return std::make_shared<T>(std::forward<Arguments>(arguments)...);
    }

private:
    HierarchyArena() = default;
    ~HierarchyArena();
    void* allocate(size_t size, size_t alignment);
    void retain() { m_users.fetch_add(1, std::memory_order_relaxed); }
    // The last user deletes the arena.
    void release();

    std::atomic<size_t> m_users{0};
    std::vector<void*> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
};

// A shared value (one per distinct text): equal when the values are equal.
template <class T>
class DeduplicatingCacheEntry {
public:
    explicit DeduplicatingCacheEntry(T value) : m_value(std::make_shared<const T>(std::move(value))) {}
    const T& value() const { return *m_value; }
    friend bool operator==(const DeduplicatingCacheEntry& a, const DeduplicatingCacheEntry& b)
    {
        return a.m_value == b.m_value || *a.m_value == *b.m_value;
    }

private:
    std::shared_ptr<const T> m_value;
};

// An app activity or a time entry.
class ActivityWrapper {
public:
    ActivityWrapper(AppActivityWithStrings appActivity)
        : m_value(std::make_shared<const AppActivityWithStrings>(std::move(appActivity)))
    {
    }
    ActivityWrapper(TaskActivity taskActivity) : m_value(std::make_shared<const TaskActivity>(std::move(taskActivity))) {}
    // An activity shared with its holder's snapshot (no copy of it).
    explicit ActivityWrapper(std::shared_ptr<const AppActivityWithStrings> appActivity) : m_value(std::move(appActivity)) {}
    explicit ActivityWrapper(std::shared_ptr<const TaskActivity> taskActivity) : m_value(std::move(taskActivity)) {}

    bool isAppActivity() const { return m_value.index() == 0; }
    bool isTaskActivity() const { return m_value.index() == 1; }
    const AppActivityWithStrings* appActivity() const
    {
        const auto* p = std::get_if<0>(&m_value);
        return p ? p->get() : nullptr;
    }
    const TaskActivity* taskActivity() const
    {
        const auto* p = std::get_if<1>(&m_value);
        return p ? p->get() : nullptr;
    }

    double startDate() const
    {
        if (const auto* a = appActivity()) return a->startDate;
        return taskActivity()->startDate;
    }
    // A running time entry lasts until `now` (seconds since the reference date).
    double endDate(double now) const
    {
        if (const auto* a = appActivity()) return a->endDate;
        const TaskActivity& t = *taskActivity();
        return t.endDate ? *t.endDate : std::max(now, t.startDate);
    }
    std::optional<Identifier<Project>> projectID() const
    {
        if (const auto* a = appActivity()) return a->projectID;
        return taskActivity()->projectID;
    }
    // The database's identity of the row.
    BatchDeletable::Target target() const;

private:
    // Shared: copies of a wrapper (a tree holds each activity at every
    // level) cost no copy of the activity.
    std::variant<std::shared_ptr<const AppActivityWithStrings>, std::shared_ptr<const TaskActivity>> m_value;
};

// A node's activities: the wrappers themselves where the tree keeps them
// (the node's own, a leaf's), and for a node with children, the order of
// its own and its children's as references into theirs, which it keeps
// alive. A tree holds each activity once whatever its depth, and finishing
// a level copies no wrapper. Lists are shared by the nodes that stand for
// the same activities (a tree in another order keeps its nodes' lists).
// Reads like a vector of wrappers.
class SharedActivityList {
    struct Storage {
        // The wrappers the list holds itself.
        std::vector<ActivityWrapper> own;
        // None: `own` in its order. Else every activity, pointing into
        // `own` and into the lists of a combined list's parts.
        const ActivityWrapper* const* order = nullptr;
        size_t orderSize = 0;

        size_t size() const { return order ? orderSize : own.size(); }
    };
    // A list of its own and others' activities: what its order is kept in,
    // and the lists it points into. (Most lists, a tree's leaves, are of
    // their own activities only.)
    struct CombinedStorage : Storage {
        std::vector<const ActivityWrapper*> orderStorage;
        std::vector<std::shared_ptr<Storage>> parts;
    };

public:
    using value_type = ActivityWrapper;
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ActivityWrapper;
        using difference_type = std::ptrdiff_t;
        using pointer = const ActivityWrapper*;
        using reference = const ActivityWrapper&;
        const_iterator() = default;
        reference operator*() const { return m_order ? *m_order[m_index] : m_own[m_index]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return ++m_index, *this; }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        const_iterator& operator--() { return --m_index, *this; }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --m_index;
            return before;
        }
        const_iterator& operator+=(difference_type n) { return m_index += n, *this; }
        const_iterator& operator-=(difference_type n) { return m_index -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        friend class SharedActivityList;
        const_iterator(const ActivityWrapper* own, const ActivityWrapper* const* order, difference_type index)
            : m_own(own), m_order(order), m_index(index)
        {
        }
        const ActivityWrapper* m_own = nullptr;
        const ActivityWrapper* const* m_order = nullptr;
        difference_type m_index = 0;
    };

    SharedActivityList() = default;
    // A list of its own wrappers, in this order.
    SharedActivityList(std::vector<ActivityWrapper> items) { assign(std::move(items)); }
    SharedActivityList& operator=(std::vector<ActivityWrapper> items)
    {
        assign(std::move(items));
        return *this;
    }
    // A list of `own` and the activities of `parts`, in the order of
    // `order` (pointers into `own`, which the list takes, and into the
    // parts' lists, which it keeps).
    static SharedActivityList combined(std::vector<ActivityWrapper> own, const std::vector<const SharedActivityList*>& parts,
                                       const std::function<void(const std::vector<ActivityWrapper>& own,
                                                                std::vector<const ActivityWrapper*>& order)>& makeOrder);

    size_t size() const { return m_storage ? m_storage->size() : 0; }
    bool empty() const { return size() == 0; }
    const ActivityWrapper& operator[](size_t index) const { return begin()[std::ptrdiff_t(index)]; }
    const ActivityWrapper& front() const { return (*this)[0]; }
    const ActivityWrapper& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const
    {
        if (!m_storage) return {};
        return const_iterator(m_storage->own.data(), m_storage->order, 0);
    }
    const_iterator end() const { return begin() + std::ptrdiff_t(size()); }
    // The wrappers, copied.
    std::vector<ActivityWrapper> toVector() const { return std::vector<ActivityWrapper>(begin(), end()); }

    // The node's own wrappers to change while the tree is made (a list of
    // its own, copied first if shared or combined).
    std::vector<ActivityWrapper>& editableItems();
    // The wrappers, leaving the list empty (copied if shared or combined).
    std::vector<ActivityWrapper> take();

private:
    void assign(std::vector<ActivityWrapper> items);
    std::shared_ptr<Storage> m_storage;
};

// The intervals of `activities` (sorted by start here) for the time totals.
std::vector<TimeTotalsInterval> timeTotalsIntervals(std::vector<const ActivityWrapper*> activities, double now);
// The time totals rule over `activities` within `range` (absent: no limit).
double ruleDuration(const std::vector<const ActivityWrapper*>& activities, const std::optional<DateRangeHolder>& range,
                    double now);

// What a row can put on a pasteboard.
struct PasteboardWritableWrappable {
    enum class Kind { text, url, predicate, identifiers };
    Kind kind = Kind::text;
    QString text;
    QUrl url;
    std::optional<Predicate> predicate;
    std::vector<BatchDeletable::Target> identifiers;

    static PasteboardWritableWrappable makeText(QString text);
    static PasteboardWritableWrappable makeURL(QUrl url);
    static PasteboardWritableWrappable makePredicate(Predicate predicate);
    static PasteboardWritableWrappable makeIdentifiers(std::vector<BatchDeletable::Target> identifiers);
};

// Where a row's icon comes from.
struct ActivityIconSource {
    enum class Kind { none, application, project, taskActivity, website };
    Kind kind = Kind::none;
    std::shared_ptr<const Application> application;
    std::optional<QColor> color;
    QString host;
};

// One row of an activity list.
class ActivityListDisplayable : public BatchDeletable {
public:
    // The activities the row itself stands for (a leaf's; none for a group
    // of groups).
    virtual std::vector<ActivityWrapper> activities() const = 0;
    virtual std::optional<DateRangeHolder> dateRange() const = 0;
    virtual double duration() const = 0;
    // The details cell's values: icon source, text, detail.
    virtual ActivityIconSource iconSource() const = 0;
    virtual QString text() const = 0;
    virtual QString detail() const = 0;
    virtual std::vector<PasteboardWritableWrappable> pasteboardValues() const = 0;
    // Every activity the row covers (its own and those below it).
    virtual std::vector<ActivityWrapper> allActivities() const = 0;

    // What `text()` is made of, told without making it: rows with equal
    // keys have equal texts (rows with different keys may too). Sorts by
    // text make one text per key. None: the text must be made.
    struct TextKey {
        std::array<const void*, 4> parts{};
        friend bool operator==(const TextKey&, const TextKey&) = default;
    };
    virtual std::optional<TextKey> textKey() const { return std::nullopt; }

    // BatchDeletable: the covered rows' identities.
    std::vector<Target> batchDeletionTargets() const override;
};
using DisplayablePointer = std::shared_ptr<const ActivityListDisplayable>;

// A row that stands for a project (when the wrapper has a backing entity).
class ProjectRepresentable {
public:
    virtual ~ProjectRepresentable() = default;
    virtual std::shared_ptr<const ProjectWrapper> projectWrapper() const = 0;
};

// A file path or a URL a row can be opened at.
struct ExternalLocation {
    enum class Kind { filePath, url };
    Kind kind = Kind::url;
    QString path;
    QUrl url;
};
class ExternallyLocatable {
public:
    virtual ~ExternallyLocatable() = default;
    virtual std::optional<ExternalLocation> externalLocation() const = 0;
};

// A flat group's app activities.
class FlatActivityGroupProtocol {
public:
    virtual ~FlatActivityGroupProtocol() = default;
    virtual std::vector<AppActivityWithStrings> appActivities() const = 0;
};

// The list's empty-state text.
namespace GraphEmptyMessage {
QString noData();
}

// The keywords whose app activities the keyword list hides (lower-cased,
// sorted), stored in the main application's preferences.
namespace IgnoredAppActivityKeywords {
extern const QString key;
}
QStringList ignoredAppActivityKeywords(const PreferencesHolder& preferences);
void setIgnoredAppActivityKeywords(PreferencesHolder& preferences, const QStringList& keywords);

// The date ranges of rows: one per row that has one, in row order.
std::vector<DateRangeHolder> getDateRangesForDisplayables(const std::vector<DisplayablePointer>& items);
// The same for items of any kind: items that are no row add nothing.
std::vector<DateRangeHolder> getDateRangesForItems(const std::vector<const ActivityListDisplayable*>& items);
// Sorted by start, overlapping or touching ranges merged.
std::vector<DateRangeHolder> collapseDateRanges(std::vector<DateRangeHolder> ranges);

// A sort order of rows: the column key it was made from and its direction.
struct ActivitySortDescriptor {
    QString key;
    bool ascending = true;
    // Set for orders no column names (the reports' own order); answers
    // whether a precedes b.
    std::function<bool(const ActivityListDisplayable&, const ActivityListDisplayable&)> comparator;

    // Start date ascending (the time-span column) and duration descending.
    static ActivitySortDescriptor dateRangeStartDatePrototype();
    static ActivitySortDescriptor durationPrototype();
    // Whether a precedes b; ties by text, then keep the order.
    bool precedes(const ActivityListDisplayable& a, const ActivityListDisplayable& b) const;
    // What this order reads of an item, taken while the item is at hand:
    // its key and its text key.
    struct Prepared {
        double key = 0;
        std::optional<ActivityListDisplayable::TextKey> textKey;
    };
    Prepared prepared(const ActivityListDisplayable& item) const;
    // The positions of `items` in this order, stably (what sorting with
    // `precedes` gives); each item's key is read once and its text only
    // when a tie needs it. `prepared`, when given, holds each item's (in
    // the items' order) and the items' own are not read again.
    std::vector<size_t> stableOrder(const std::vector<const ActivityListDisplayable*>& items,
                                    const std::vector<Prepared>* prepared = nullptr) const;
    // Up to this many items are put in order in place, with nothing
    // allocated but the texts that ties need.
    static constexpr size_t smallSortUpTo = 16;
    // `stableOrder` for at most `smallSortUpTo` items, into `order`.
    void smallStableOrder(const ActivityListDisplayable* const* items, size_t count, unsigned char* order) const;
    // Sorts `items` (pointers to displayables) stably in this order.
    template <class Pointer>
    void stableSort(std::vector<Pointer>& items) const
    {
        if (items.size() < 2) return;
        if (items.size() <= smallSortUpTo && !comparator) {
            const ActivityListDisplayable* plain[smallSortUpTo];
            for (size_t i = 0; i < items.size(); ++i) plain[i] = &*items[i];
            unsigned char order[smallSortUpTo];
            smallStableOrder(plain, items.size(), order);
            size_t firstMoved = 0;
            while (firstMoved < items.size() && order[firstMoved] == firstMoved) ++firstMoved;
            if (firstMoved == items.size()) return;
            Pointer sorted[smallSortUpTo];
            for (size_t i = firstMoved; i < items.size(); ++i) sorted[i] = std::move(items[order[i]]);
            for (size_t i = firstMoved; i < items.size(); ++i) items[i] = std::move(sorted[i]);
            return;
        }
        std::vector<const ActivityListDisplayable*> plain;
        plain.reserve(items.size());
        for (const auto& item : items) plain.push_back(&*item);
        const std::vector<size_t> order = stableOrder(plain);
        std::vector<Pointer> sorted;
        sorted.reserve(items.size());
        for (size_t index : order) sorted.push_back(std::move(items[index]));
        items = std::move(sorted);
    }
    friend bool operator==(const ActivitySortDescriptor& a, const ActivitySortDescriptor& b)
    {
        return a.key == b.key && a.ascending == b.ascending && !a.comparator && !b.comparator;
    }
};

// An object with an optional cached title (a grouped value with a title).
struct TitledObject {
    std::optional<DeduplicatingCacheEntry<QString>> cachedTitle;
};

// What a tree node groups by. Immutable and shared: copies of a specifier
// (a tree holds each one in a node's `types` and in the ids below it) share
// one value.
class DetailedGroupSpecifier {
public:
    enum class Kind {
        project,               // an optional project wrapper (none: unassigned)
        taskActivityTitle,     // an optional shared title
        taskActivity,          // one time entry
        optionalTaskActivity,  // one time entry, or none
        titledObject,
        application,
        windowTitle,
        document,
        website,
        day,
        workBlock,
        timeEntriesGroup,      // no value
        privateActivities,     // no value
    };

    static DetailedGroupSpecifier project(std::shared_ptr<const ProjectWrapper> wrapper);
    static DetailedGroupSpecifier taskActivityTitle(std::optional<DeduplicatingCacheEntry<QString>> title);
    static DetailedGroupSpecifier taskActivity(TaskActivity entry);
    static DetailedGroupSpecifier optionalTaskActivity(std::optional<TaskActivity> entry);
    static DetailedGroupSpecifier titledObject(std::shared_ptr<const TitledObject> object, QString key);
    static DetailedGroupSpecifier application(std::shared_ptr<const Application> application,
                                              Identifier<Application> id);
    static DetailedGroupSpecifier windowTitle(QString title);
    static DetailedGroupSpecifier document(QString path);
    static DetailedGroupSpecifier website(QString host);
    static DetailedGroupSpecifier day(QDate day);
    static DetailedGroupSpecifier workBlock(double start);
    static DetailedGroupSpecifier timeEntriesGroup();
    static DetailedGroupSpecifier privateActivities();

    Kind kind() const { return m_value->kind; }
    bool carriesNoValue() const { return kind() == Kind::timeEntriesGroup || kind() == Kind::privateActivities; }
    // project: the wrapper (none for unassigned).
    const std::shared_ptr<const ProjectWrapper>& projectWrapper() const { return m_value->project; }
    bool isUnassignedProject() const
    {
        return kind() == Kind::project && (!m_value->project || !m_value->project->backingEntity);
    }
    const std::optional<DeduplicatingCacheEntry<QString>>& title() const { return m_value->title; }
    // taskActivity, optionalTaskActivity: the entry (none for an optional one without).
    const TaskActivity* taskActivityValue() const { return m_value->task.get(); }
    const std::shared_ptr<const TitledObject>& titledObjectValue() const { return m_value->object; }
    const std::shared_ptr<const Application>& applicationValue() const { return m_value->application; }
    // windowTitle, document, website: the text; day: ISO date; workBlock: start.
    const QString& textValue() const { return m_value->text; }
    QDate dayValue() const { return m_value->day; }
    double workBlockStart() const { return m_value->start; }

    // Identity: kind and value key (a project by id, an entry by id, a text
    // by itself).
    const QString& identityKey() const { return m_value->key; }
    // Copies of one specifier share it: the same value for both answers
    // equal specifiers without comparing them (distinct values may be equal
    // too).
    const void* sharedValue() const { return m_value.get(); }
    friend bool operator==(const DetailedGroupSpecifier& a, const DetailedGroupSpecifier& b)
    {
        return a.m_value == b.m_value || (a.kind() == b.kind() && a.identityKey() == b.identityKey());
    }

private:
    struct Value {
        Kind kind;
        QString key;
        std::shared_ptr<const ProjectWrapper> project;
        std::optional<DeduplicatingCacheEntry<QString>> title;
        std::unique_ptr<const TaskActivity> task;
        std::shared_ptr<const TitledObject> object;
        std::shared_ptr<const Application> application;
        QString text;
        QDate day;
        double start = 0;
    };
    explicit DetailedGroupSpecifier(std::shared_ptr<const Value> value) : m_value(std::move(value)) {}
    static std::shared_ptr<Value> make(Kind kind, QString key);
    std::shared_ptr<const Value> m_value;
};

// A specifier with its hash, computed once.
class DetailedGroupSpecifierWithHash {
public:
    explicit DetailedGroupSpecifierWithHash(DetailedGroupSpecifier specifier);
    const DetailedGroupSpecifier& specifier() const { return m_specifier; }
    size_t hash() const { return m_hash; }
    friend bool operator==(const DetailedGroupSpecifierWithHash& a, const DetailedGroupSpecifierWithHash& b)
    {
        return a.m_hash == b.m_hash && a.m_specifier == b.m_specifier;
    }

private:
    DetailedGroupSpecifier m_specifier;
    size_t m_hash;
};

// An iterator by position over a container of specifiers that answers
// `operator[]` with references that stay valid.
template <class Container>
class IndexedConstIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = DetailedGroupSpecifierWithHash;
    using difference_type = std::ptrdiff_t;
    using pointer = const DetailedGroupSpecifierWithHash*;
    using reference = const DetailedGroupSpecifierWithHash&;
    IndexedConstIterator() = default;
    IndexedConstIterator(const Container* container, size_t index) : m_container(container), m_index(index) {}
    reference operator*() const { return (*m_container)[m_index]; }
    pointer operator->() const { return &(*m_container)[m_index]; }
    IndexedConstIterator& operator++()
    {
        ++m_index;
        return *this;
    }
    IndexedConstIterator operator++(int)
    {
        IndexedConstIterator before = *this;
        ++m_index;
        return before;
    }
    IndexedConstIterator& operator--()
    {
        --m_index;
        return *this;
    }
    IndexedConstIterator operator--(int)
    {
        IndexedConstIterator before = *this;
        --m_index;
        return before;
    }
    friend bool operator==(const IndexedConstIterator& a, const IndexedConstIterator& b) { return a.m_index == b.m_index; }

private:
    const Container* m_container = nullptr;
    size_t m_index = 0;
};

// A node's own specifiers: mostly one, kept inside the node (a tree makes
// no allocation for it). Reads like a vector.
class DetailedGroupSpecifierTypes {
public:
    using const_iterator = IndexedConstIterator<DetailedGroupSpecifierTypes>;
    using value_type = DetailedGroupSpecifierWithHash;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    size_t size() const { return m_first ? 1 + moreCount() : 0; }
    bool empty() const { return !m_first; }
    const DetailedGroupSpecifierWithHash& operator[](size_t index) const
    {
        return index == 0 ? *m_first : (*m_more)[index - 1];
    }
    const DetailedGroupSpecifierWithHash& front() const { return *m_first; }
    const DetailedGroupSpecifierWithHash& back() const { return moreCount() == 0 ? *m_first : m_more->back(); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    template <class... Arguments>
    const DetailedGroupSpecifierWithHash& emplace_back(Arguments&&... arguments)
    {
        if (!m_first) return m_first.emplace(std::forward<Arguments>(arguments)...);
        if (!m_more) m_more = std::make_unique<std::vector<DetailedGroupSpecifierWithHash>>();
        return m_more->emplace_back(std::forward<Arguments>(arguments)...);
    }
    void push_back(DetailedGroupSpecifierWithHash specifier) { emplace_back(std::move(specifier)); }
    void clear()
    {
        m_first.reset();
        m_more.reset();
    }

    DetailedGroupSpecifierTypes() = default;
    DetailedGroupSpecifierTypes(const DetailedGroupSpecifierTypes& other)
        : m_first(other.m_first),
          m_more(other.m_more ? std::make_unique<std::vector<DetailedGroupSpecifierWithHash>>(*other.m_more) : nullptr)
    {
    }
    DetailedGroupSpecifierTypes(DetailedGroupSpecifierTypes&&) noexcept = default;
    DetailedGroupSpecifierTypes& operator=(const DetailedGroupSpecifierTypes& other)
    {
        if (this != &other) *this = DetailedGroupSpecifierTypes(other);
        return *this;
    }
    DetailedGroupSpecifierTypes& operator=(DetailedGroupSpecifierTypes&&) noexcept = default;

private:
    size_t moreCount() const { return m_more ? m_more->size() : 0; }
    std::optional<DetailedGroupSpecifierWithHash> m_first;
    // The rest, rare: kept out of the node until there are any.
    std::unique_ptr<std::vector<DetailedGroupSpecifierWithHash>> m_more;
};

// The specifiers of a chain, root first, as an immutable list that shares
// its beginning: a node's chain is its parent's with the node's own
// specifiers appended, and appending copies nothing of the parent's. Reads
// like a vector (size, index, iteration); indexing walks from the end, so
// it suits the short chains of a tree.
class DetailedGroupSpecifierList {
public:
    using const_iterator = IndexedConstIterator<DetailedGroupSpecifierList>;
    using value_type = DetailedGroupSpecifierWithHash;

    DetailedGroupSpecifierList() = default;
    DetailedGroupSpecifierList(const std::vector<DetailedGroupSpecifierWithHash>& specifiers);
    DetailedGroupSpecifierList(const DetailedGroupSpecifierTypes& specifiers);
    DetailedGroupSpecifierList(const DetailedGroupSpecifierList& other) : m_last(other.m_last) { retain(m_last); }
    DetailedGroupSpecifierList(DetailedGroupSpecifierList&& other) noexcept : m_last(std::exchange(other.m_last, nullptr)) {}
    DetailedGroupSpecifierList& operator=(const DetailedGroupSpecifierList& other)
    {
        retain(other.m_last);
        release(std::exchange(m_last, other.m_last));
        return *this;
    }
    DetailedGroupSpecifierList& operator=(DetailedGroupSpecifierList&& other) noexcept
    {
        if (this != &other) release(std::exchange(m_last, std::exchange(other.m_last, nullptr)));
        return *this;
    }
    ~DetailedGroupSpecifierList() { release(m_last); }

    size_t size() const { return m_last ? m_last->size : 0; }
    bool empty() const { return !m_last; }
    const DetailedGroupSpecifierWithHash& operator[](size_t index) const;
    const DetailedGroupSpecifierWithHash& front() const { return (*this)[0]; }
    const DetailedGroupSpecifierWithHash& back() const { return m_last->specifier; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    void push_back(DetailedGroupSpecifierWithHash specifier);
    // The chain's hash (seed 0), kept as the chain grows.
    size_t hash() const { return m_last ? m_last->hash : 0; }

    friend bool operator==(const DetailedGroupSpecifierList& a, const DetailedGroupSpecifierList& b);

private:
    // One specifier of the chain, counted by the lists that end in it and
    // the links after it (a tree has one per node: kept small).
    struct Link {
        mutable std::atomic<uint32_t> references{1};
        uint32_t size;
        HierarchyArena* arena;  // where it was made; none: the heap
        const Link* previous;   // held by this link
        DetailedGroupSpecifierWithHash specifier;
        size_t hash;
    };
    static void retain(const Link* link)
    {
        if (link) link->references.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(const Link* link);
    const Link* m_last = nullptr;
};

// The specifiers from the root to a node: a node's identity across groupings.
struct DetailedGroupSpecifierChain {
    DetailedGroupSpecifierList specifiers;
    friend bool operator==(const DetailedGroupSpecifierChain&, const DetailedGroupSpecifierChain&) = default;
};
size_t qHash(const DetailedGroupSpecifierChain& chain, size_t seed = 0) noexcept;
template <>
struct std::hash<DetailedGroupSpecifierChain> {
    size_t operator()(const DetailedGroupSpecifierChain& chain) const noexcept { return qHash(chain); }
};

class ReportColumnGrouping;
class ReportContext;
class FlatActivityGroup;
struct ReportWriteControl;
class QIODevice;

// The flat list's report context: the column grouping a column report was
// made with and the context of its moment (HalvikUI/reports/). Immutable;
// its writers may run on any thread.
class ReportColumnGroupingWithContext {
public:
    ReportColumnGroupingWithContext(std::shared_ptr<const ReportColumnGrouping> grouping,
                                    std::shared_ptr<const ReportContext> context);
    virtual ~ReportColumnGroupingWithContext();

    const ReportColumnGrouping& reportColumnGrouping() const { return *m_grouping; }
    const std::shared_ptr<const ReportColumnGrouping>& reportColumnGroupingPointer() const { return m_grouping; }
    const std::shared_ptr<const ReportContext>& context() const { return m_context; }

    // Writes the rows `items` (the column report's rows, in order) with the
    // visible columns and a total row; XLSX, HTML and JSON are headed by
    // `reportTitle` and `dateRange` (local time). Throws ReportWriteError or
    // ReportWriteCancelled (HalvikUI/reports/writers/ReportWriter.h).
    void writeExport(ReportExportType type, ReportDurationFormat durationFormat, const QString& path,
                     const std::vector<std::shared_ptr<const FlatActivityGroup>>& items,
                     const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle,
                     const ReportWriteControl* control = nullptr) const;
    void writeExport(ReportExportType type, ReportDurationFormat durationFormat, QIODevice& device,
                     const std::vector<std::shared_ptr<const FlatActivityGroup>>& items,
                     const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle,
                     const ReportWriteControl* control = nullptr) const;

private:
    std::shared_ptr<const ReportColumnGrouping> m_grouping;
    std::shared_ptr<const ReportContext> m_context;
};

// One node of a grouped tree.
class ActivityListHierarchyNode final : public ActivityListDisplayable,
                                        public ProjectRepresentable,
                                        public ExternallyLocatable,
                                        public std::enable_shared_from_this<ActivityListHierarchyNode> {
public:
    struct TimerSuggestion {
        std::optional<qint64> projectID;
        std::optional<QString> title;
        friend bool operator==(const TimerSuggestion&, const TimerSuggestion&) = default;
    };

    // Every child, those below the duration threshold included (marked).
    std::vector<std::shared_ptr<ActivityListHierarchyNode>> children;
    std::weak_ptr<ActivityListHierarchyNode> parent;
    DetailedGroupSpecifierTypes types;
    DetailedGroupSpecifierChain id;
    // Every activity the node covers, by start.
    SharedActivityList activityTree;
    // The time totals rule over the activities of the node's shown part
    // (its own activities for a leaf); `fullDuration` counts all of them.
    double visibleDuration = 0;
    double fullDuration = 0;
    std::optional<DateRangeHolder> range;
    // (The small fields together: a year's tree has some 300 000 nodes.)
    // The node and its time stay out of rows, durations and totals.
    bool isBelowDurationThreshold = false;
    // Whether the grouping shows time spans.
    bool showsDateRanges = false;
    // The node's position among its siblings as the grouping made them,
    // before sorting (what ties of an order keep).
    uint32_t groupingPosition = 0;

    // The children that are shown (not below the threshold), in order.
    std::vector<std::shared_ptr<ActivityListHierarchyNode>> visibleChildren() const;
    // How many children are shown; set when the tree is finished (the
    // holder's trees), else counted at each call.
    std::optional<uint32_t> shownChildCount;
    size_t visibleChildCount() const;
    // The index-th shown child (none past the end); constant time when the
    // count is known and no child is hidden.
    std::shared_ptr<ActivityListHierarchyNode> visibleChild(size_t index) const;
    bool isRoot() const { return parent.expired() && types.empty(); }

    // Merged root to node, field by field; none when the node itself
    // suggests nothing.
    std::optional<TimerSuggestion> timerSuggestion() const;
    std::optional<TimerSuggestion> ownTimerSuggestion() const;

    // The shown node whose activities lie closest to `date`, the date within
    // it and the distance in seconds (0 inside an activity). With
    // `onlyCalculateDistanceToEdges`, the distance to the nearest start or
    // end even inside. Nodes below the threshold are never answered.
    struct ClosestItem {
        std::shared_ptr<ActivityListHierarchyNode> node;
        double date;
        double distance;
    };
    std::optional<ClosestItem> closestItem(double date, bool onlyCalculateDistanceToEdges);

    // ActivityListDisplayable
    std::vector<ActivityWrapper> activities() const override;
    std::optional<DateRangeHolder> dateRange() const override { return range; }
    double duration() const override { return visibleDuration; }
    ActivityIconSource iconSource() const override;
    QString text() const override;
    std::optional<TextKey> textKey() const override;
    QString detail() const override;
    std::vector<PasteboardWritableWrappable> pasteboardValues() const override;
    std::vector<ActivityWrapper> allActivities() const override { return activityTree.toVector(); }
    // ProjectRepresentable: the deepest project specifier's wrapper.
    std::shared_ptr<const ProjectWrapper> projectWrapper() const override;
    // ExternallyLocatable: a document's path or a website's address.
    std::optional<ExternalLocation> externalLocation() const override;
    std::vector<Target> batchDeletionTargets() const override;

    // Number of shown nodes below this one (for the expand-all advice).
    size_t visibleDescendantCount() const;
};
using HierarchyNodePointer = std::shared_ptr<ActivityListHierarchyNode>;

// What every list asks of its holder.
class ActivityHolder {
public:
    virtual ~ActivityHolder() = default;
    // The shown children of `item` (none: the root).
    virtual std::vector<DisplayablePointer> children(const ActivityListDisplayable* item) const = 0;
    virtual bool isItemExpandable(const ActivityListDisplayable* item) const = 0;
    virtual size_t numberOfChildren(const ActivityListDisplayable* item) const = 0;
    // The shown child at `index` of `item` (none past the end). The lists
    // ask for each row this way: holders answer without listing every
    // child.
    virtual DisplayablePointer child(const ActivityListDisplayable* item, size_t index) const
    {
        std::vector<DisplayablePointer> all = children(item);
        return index < all.size() ? all[index] : nullptr;
    }
    // Writes the items' text (one line each) and addresses; `closure` may
    // add to what is written. Answers whether anything was written.
    virtual bool writeItems(const std::vector<const ActivityListDisplayable*>& items, Pasteboard& pasteboard,
                            const std::function<void(const std::vector<const ActivityListDisplayable*>&, Pasteboard&)>&
                                closure) const;
    // The column identifiers the list should show; none: the list decides.
    virtual std::optional<QStringList> columnIdentifiers() const { return std::nullopt; }
};
