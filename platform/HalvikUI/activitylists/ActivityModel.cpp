#include "HalvikUI/activitylists/ActivityModel.h"

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikLegacy/PreferencesHolder.h"
#include "appkit/Pasteboard.h"
#include "foundation/Localization.h"
#include "foundation/ParallelWork.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// MARK: - HierarchyArena

namespace {
thread_local HierarchyArena* currentArena = nullptr;
// Below the allocator's threshold for mapping memory of its own, so blocks
// come from (and go back to) its heap.
constexpr size_t arenaBlockSize = 64 * 1024;
}  // namespace

HierarchyArena::~HierarchyArena()
{
    for (void* block : m_blocks) ::operator delete(block);
}

void* HierarchyArena::allocate(size_t size, size_t alignment)
{
    const auto misalignment = reinterpret_cast<uintptr_t>(m_next) % alignment;
    const size_t padding = misalignment ? alignment - misalignment : 0;
    if (!m_next || padding + size > m_left) {
        // Objects larger than a block get a block of their own.
        const size_t blockSize = std::max(arenaBlockSize, size + alignment);
        void* block = ::operator new(blockSize);
        m_blocks.push_back(block);
        m_next = static_cast<char*>(block);
        m_left = blockSize;
        return allocate(size, alignment);
    }
    void* result = m_next + padding;
    m_next += padding + size;
    m_left -= padding + size;
    return result;
}

void HierarchyArena::release()
{
    if (m_users.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HierarchyArena::Scope::Scope() : m_arena(new HierarchyArena), m_previous(currentArena)
{
    m_arena->retain();
    currentArena = m_arena;
}

HierarchyArena::Scope::Scope(PerWorker& arenas, size_t worker) : m_arena(arenas.arena(worker)), m_previous(currentArena)
{
    m_arena->retain();
    currentArena = m_arena;
}

HierarchyArena::PerWorker::PerWorker()
    : m_caller(currentArena), m_callerThread(std::this_thread::get_id()), m_arenas(ParallelWork::workerCount(), nullptr)
{
    if (m_caller) m_caller->retain();
}

HierarchyArena::PerWorker::~PerWorker()
{
    if (m_caller) m_caller->release();
    for (HierarchyArena* arena : m_arenas)
        if (arena) arena->release();
}

HierarchyArena* HierarchyArena::PerWorker::arena(size_t worker)
{
    if (m_caller && std::this_thread::get_id() == m_callerThread) return m_caller;
    HierarchyArena*& own = m_arenas.at(worker);
    if (!own) {
        own = new HierarchyArena;
        own->retain();
    }
    return own;
}

HierarchyArena::Scope::~Scope()
{
    currentArena = m_previous;
    m_arena->release();
}

HierarchyArena* HierarchyArena::current() { return currentArena; }

// MARK: - ActivityWrapper

BatchDeletable::Target ActivityWrapper::target() const
{
    if (const auto* a = appActivity()) return {BatchDeletable::EntityKind::appActivity, qint64(a->id.rawValue)};
    return {BatchDeletable::EntityKind::taskActivity, qint64(taskActivity()->id.rawValue)};
}

std::vector<TimeTotalsInterval> timeTotalsIntervals(std::vector<const ActivityWrapper*> activities, double now)
{
    std::stable_sort(activities.begin(), activities.end(), [](const ActivityWrapper* a, const ActivityWrapper* b) {
        return a->startDate() < b->startDate();
    });
    std::vector<TimeTotalsInterval> intervals;
    intervals.reserve(activities.size());
    for (const ActivityWrapper* a : activities)
        intervals.push_back({a->startDate(), a->endDate(now), a->isTaskActivity()});
    return intervals;
}

double ruleDuration(const std::vector<const ActivityWrapper*>& activities, const std::optional<DateRangeHolder>& range,
                    double now)
{
    return timeTotal(timeTotalsIntervals(activities, now), range);
}

// MARK: - Pasteboard values

PasteboardWritableWrappable PasteboardWritableWrappable::makeText(QString text)
{
    PasteboardWritableWrappable v;
    v.kind = Kind::text;
    v.text = std::move(text);
    return v;
}
PasteboardWritableWrappable PasteboardWritableWrappable::makeURL(QUrl url)
{
    PasteboardWritableWrappable v;
    v.kind = Kind::url;
    v.url = std::move(url);
    return v;
}
PasteboardWritableWrappable PasteboardWritableWrappable::makePredicate(Predicate predicate)
{
    PasteboardWritableWrappable v;
    v.kind = Kind::predicate;
    v.predicate = std::move(predicate);
    return v;
}
PasteboardWritableWrappable PasteboardWritableWrappable::makeIdentifiers(std::vector<BatchDeletable::Target> identifiers)
{
    PasteboardWritableWrappable v;
    v.kind = Kind::identifiers;
    v.identifiers = std::move(identifiers);
    return v;
}

std::vector<BatchDeletable::Target> ActivityListDisplayable::batchDeletionTargets() const
{
    std::vector<Target> targets;
    for (const ActivityWrapper& a : allActivities()) targets.push_back(a.target());
    return targets;
}

// MARK: - Free helpers

QString GraphEmptyMessage::noData()
{
    return Localization::localizedString("No Data", "Activity List: Text shown when a list has nothing to show.");
}

const QString IgnoredAppActivityKeywords::key = QStringLiteral("MainAppPreferences_ignoredAppActivityKeywords");

QStringList ignoredAppActivityKeywords(const PreferencesHolder& preferences)
{
    return preferences.getStringArray(IgnoredAppActivityKeywords::key).value_or(QStringList());
}

void setIgnoredAppActivityKeywords(PreferencesHolder& preferences, const QStringList& keywords)
{
    QStringList sorted;
    for (const QString& k : keywords) {
        const QString lower = k.toLower();
        if (!sorted.contains(lower)) sorted << lower;
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0; });
    preferences.set(QVariant(sorted), IgnoredAppActivityKeywords::key);
}

std::vector<DateRangeHolder> getDateRangesForDisplayables(const std::vector<DisplayablePointer>& items)
{
    std::vector<DateRangeHolder> ranges;
    for (const auto& item : items)
        if (item)
            if (auto range = item->dateRange()) ranges.push_back(*range);
    return ranges;
}

std::vector<DateRangeHolder> getDateRangesForItems(const std::vector<const ActivityListDisplayable*>& items)
{
    std::vector<DateRangeHolder> ranges;
    for (const auto* item : items)
        if (item)
            if (auto range = item->dateRange()) ranges.push_back(*range);
    return ranges;
}

std::vector<DateRangeHolder> collapseDateRanges(std::vector<DateRangeHolder> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const DateRangeHolder& a, const DateRangeHolder& b) { return a.startSeconds() < b.startSeconds(); });
    std::vector<DateRangeHolder> out;
    for (const DateRangeHolder& r : ranges) {
        if (!out.empty() && r.startSeconds() <= out.back().endSeconds())
            out.back() = DateRangeHolder(out.back().startSeconds(), std::max(out.back().endSeconds(), r.endSeconds()));
        else
            out.push_back(r);
    }
    return out;
}

// MARK: - Sort descriptors

ActivitySortDescriptor ActivitySortDescriptor::dateRangeStartDatePrototype()
{
    return {QStringLiteral("dateRange"), true, {}};
}

ActivitySortDescriptor ActivitySortDescriptor::durationPrototype()
{
    return {QStringLiteral("duration"), false, {}};
}

namespace {

enum class SortKeyKind { duration, dateRangeStart, textOnly };

SortKeyKind sortKeyKind(const QString& key)
{
    if (key == QLatin1String("duration")) return SortKeyKind::duration;
    if (key == QLatin1String("dateRange")) return SortKeyKind::dateRangeStart;
    return SortKeyKind::textOnly;
}

double sortKeyValue(SortKeyKind kind, const ActivityListDisplayable& item)
{
    switch (kind) {
    case SortKeyKind::duration: return item.duration();
    case SortKeyKind::dateRangeStart:
        return item.dateRange() ? item.dateRange()->startSeconds() : std::numeric_limits<double>::infinity();
    case SortKeyKind::textOnly: return 0;
    }
    return 0;
}

}  // namespace

bool ActivitySortDescriptor::precedes(const ActivityListDisplayable& a, const ActivityListDisplayable& b) const
{
    if (comparator) return comparator(a, b);
    const SortKeyKind kind = sortKeyKind(key);
    if (kind != SortKeyKind::textOnly) {
        const double ka = sortKeyValue(kind, a), kb = sortKeyValue(kind, b);
        if (ka != kb) return ascending ? ka < kb : ka > kb;
    }
    return QString::localeAwareCompare(a.text(), b.text()) < 0;
}

void ActivitySortDescriptor::smallStableOrder(const ActivityListDisplayable* const* items, size_t count,
                                              unsigned char* order) const
{
    const SortKeyKind kind = sortKeyKind(key);
    double keys[smallSortUpTo];
    QString texts[smallSortUpTo];
    bool made[smallSortUpTo] = {};
    for (size_t i = 0; i < count; ++i) {
        keys[i] = kind == SortKeyKind::textOnly ? 0 : sortKeyValue(kind, *items[i]);
        order[i] = static_cast<unsigned char>(i);
    }
    const auto text = [&](size_t i) -> const QString& {
        if (!made[i]) {
            texts[i] = items[i]->text();
            made[i] = true;
        }
        return texts[i];
    };
    // By key, then (equal keys) by text; texts that collate as equal keep
    // their order, as in `stableOrder`.
    const auto precedes = [&](size_t a, size_t b) {
        if (keys[a] != keys[b]) return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
        const QString& first = text(a);
        const QString& second = text(b);
        return first != second && QString::localeAwareCompare(first, second) < 0;
    };
    for (size_t i = 1; i < count; ++i) {
        const unsigned char moving = order[i];
        size_t at = i;
        for (; at > 0 && precedes(moving, order[at - 1]); --at) order[at] = order[at - 1];
        order[at] = moving;
    }
}

ActivitySortDescriptor::Prepared ActivitySortDescriptor::prepared(const ActivityListDisplayable& item) const
{
    const SortKeyKind kind = sortKeyKind(key);
    return {kind == SortKeyKind::textOnly ? 0 : sortKeyValue(kind, item), item.textKey()};
}

std::vector<size_t> ActivitySortDescriptor::stableOrder(const std::vector<const ActivityListDisplayable*>& items,
                                                        const std::vector<Prepared>* prepared) const
{
    if (prepared && prepared->size() != items.size()) prepared = nullptr;
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (comparator) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return comparator(*items[a], *items[b]); });
        return order;
    }
    const SortKeyKind kind = sortKeyKind(key);
    std::vector<double> keys(items.size());
    if (kind != SortKeyKind::textOnly)
        for (size_t i = 0; i < items.size(); ++i) keys[i] = prepared ? (*prepared)[i].key : sortKeyValue(kind, *items[i]);
    // By key first; then each run of equal keys by text. The same as one
    // stable sort by key and text, with texts made only for ties, side by
    // side when there are many.
    const auto byKey = [&](size_t a, size_t b) { return ascending ? keys[a] < keys[b] : keys[a] > keys[b]; };
    if (kind != SortKeyKind::textOnly) std::stable_sort(order.begin(), order.end(), byKey);
    std::vector<std::pair<size_t, size_t>> ties;  // [begin, end) in `order`
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin + 1;
        while (end < order.size() && (kind == SortKeyKind::textOnly || keys[order[end]] == keys[order[begin]])) ++end;
        if (end - begin > 1) ties.emplace_back(begin, end);
        begin = end;
    }
    if (ties.empty()) return order;
    std::vector<size_t> needed;
    for (const auto& [begin, end] : ties)
        for (size_t i = begin; i < end; ++i) needed.push_back(order[i]);
    // One text per text key: the first item with a key makes it for every
    // other (items without one make their own).
    std::vector<size_t> textOf(items.size());
    std::vector<size_t> making;
    {
        // The keys seen, in an open table (a month's day has thousands of
        // tied work blocks).
        using TextKey = ActivityListDisplayable::TextKey;
        int bits = 4;
        while ((size_t(1) << bits) < needed.size() * 2) ++bits;
        const size_t mask = (size_t(1) << bits) - 1;
        std::vector<TextKey> slotKeys(mask + 1);
        std::vector<size_t> slotItems(mask + 1, SIZE_MAX);
        for (size_t i : needed) {
            textOf[i] = i;
            const std::optional<TextKey> key = prepared ? (*prepared)[i].textKey : items[i]->textKey();
            if (key) {
                uint64_t h = 0;
                for (const void* part : key->parts) h = (h ^ uint64_t(reinterpret_cast<uintptr_t>(part))) * 0x9E3779B97F4A7C15ull;
                size_t slot = size_t(h >> (64 - bits));
                while (slotItems[slot] != SIZE_MAX && !(slotKeys[slot] == *key)) slot = (slot + 1) & mask;
                if (slotItems[slot] != SIZE_MAX) {
                    textOf[i] = slotItems[slot];
                    continue;
                }
                slotKeys[slot] = *key;
                slotItems[slot] = i;
            }
            making.push_back(i);
        }
    }
    std::vector<QString> texts(items.size());
    constexpr size_t textsPerPiece = 128;
    const size_t pieces = (making.size() + textsPerPiece - 1) / textsPerPiece;
    ParallelWork::forEach(pieces, [&](size_t piece, size_t) {
        const size_t end = std::min(making.size(), (piece + 1) * textsPerPiece);
        for (size_t i = piece * textsPerPiece; i < end; ++i) texts[making[i]] = items[making[i]]->text();
    });
    const auto textAt = [&](size_t i) -> const QString& { return texts[textOf[i]]; };
    if (needed.size() <= 16) {
        for (const auto& [begin, end] : ties)
            std::stable_sort(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(end),
                             [&](size_t a, size_t b) {
                                 return textAt(a) != textAt(b) && QString::localeAwareCompare(textAt(a), textAt(b)) < 0;
                             });
        return order;
    }
    // Texts repeat (blocks of one application): the distinct ones are
    // collated once, and texts that collate as equal share a rank. Copies
    // of one text share its characters, which find it without hashing them.
    QHash<QString, int> indexOf;
    QHash<std::pair<const QChar*, qsizetype>, int> indexOfCharacters;
    std::vector<QString> distinct;
    std::vector<int> distinctOf(items.size());
    for (size_t i : needed) {
        if (textOf[i] != i) {
            // (Its key's first item came before it.)
            distinctOf[i] = distinctOf[textOf[i]];
            continue;
        }
        const QString& text = texts[i];
        const std::pair<const QChar*, qsizetype> characters(text.constData(), text.size());
        if (const auto known = indexOfCharacters.constFind(characters); known != indexOfCharacters.constEnd()) {
            distinctOf[i] = *known;
            continue;
        }
        auto found = indexOf.constFind(text);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(text, int(distinct.size()));
            distinct.push_back(text);
        }
        distinctOf[i] = *found;
        indexOfCharacters.insert(characters, *found);
    }
    std::vector<int> collated(distinct.size());
    for (size_t i = 0; i < collated.size(); ++i) collated[i] = int(i);
    std::stable_sort(collated.begin(), collated.end(),
                     [&](int a, int b) { return QString::localeAwareCompare(distinct[a], distinct[b]) < 0; });
    std::vector<int> rankOfDistinct(distinct.size());
    int rank = 0;
    for (size_t i = 0; i < collated.size(); ++i) {
        if (i > 0 && QString::localeAwareCompare(distinct[collated[i - 1]], distinct[collated[i]]) < 0) ++rank;
        rankOfDistinct[collated[i]] = rank;
    }
    std::vector<int> ranks(items.size());
    for (size_t i : needed) ranks[i] = rankOfDistinct[distinctOf[i]];
    // A long run of ties is put in order by counting its ranks (few).
    const size_t rankCount = size_t(rank) + 1;
    std::vector<size_t> starts, sorted;
    for (const auto& [begin, end] : ties) {
        if (end - begin < 64 || end - begin < rankCount) {
            std::stable_sort(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(end),
                             [&](size_t a, size_t b) { return ranks[a] < ranks[b]; });
            continue;
        }
        starts.assign(rankCount + 1, 0);
        for (size_t i = begin; i < end; ++i) ++starts[size_t(ranks[order[i]]) + 1];
        for (size_t r = 1; r <= rankCount; ++r) starts[r] += starts[r - 1];
        sorted.resize(end - begin);
        for (size_t i = begin; i < end; ++i) sorted[starts[size_t(ranks[order[i]])]++] = order[i];
        std::copy(sorted.begin(), sorted.end(), order.begin() + std::ptrdiff_t(begin));
    }
    return order;
}

// MARK: - Specifiers

std::shared_ptr<DetailedGroupSpecifier::Value> DetailedGroupSpecifier::make(Kind kind, QString key)
{
    auto value = HierarchyArena::makeShared<Value>();
    value->kind = kind;
    value->key = std::move(key);
    return value;
}

DetailedGroupSpecifier DetailedGroupSpecifier::project(std::shared_ptr<const ProjectWrapper> wrapper)
{
    const auto id = wrapper && wrapper->backingEntity ? wrapper->backingEntity->id.rawValue : 0;
    auto value = make(Kind::project, QString::number(id));
    value->project = std::move(wrapper);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::taskActivityTitle(std::optional<DeduplicatingCacheEntry<QString>> title)
{
    auto value = make(Kind::taskActivityTitle, title ? QStringLiteral("t:") + title->value() : QStringLiteral("n"));
    value->title = std::move(title);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::taskActivity(TaskActivity entry)
{
    auto value = make(Kind::taskActivity, QString::number(entry.id.rawValue));
    value->task = std::make_unique<const TaskActivity>(std::move(entry));
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::optionalTaskActivity(std::optional<TaskActivity> entry)
{
    auto value = make(Kind::optionalTaskActivity, entry ? QString::number(entry->id.rawValue) : QStringLiteral("n"));
    if (entry) value->task = std::make_unique<const TaskActivity>(std::move(*entry));
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::titledObject(std::shared_ptr<const TitledObject> object, QString key)
{
    auto value = make(Kind::titledObject, std::move(key));
    value->object = std::move(object);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::application(std::shared_ptr<const Application> application,
                                                           Identifier<Application> id)
{
    auto value = make(Kind::application, QString::number(id.rawValue));
    value->application = std::move(application);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::windowTitle(QString title)
{
    auto value = make(Kind::windowTitle, title);
    value->text = std::move(title);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::document(QString path)
{
    auto value = make(Kind::document, path);
    value->text = std::move(path);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::website(QString host)
{
    auto value = make(Kind::website, host);
    value->text = std::move(host);
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::day(QDate day)
{
    auto value = make(Kind::day, day.toString(Qt::ISODate));
    value->day = day;
    value->text = value->key;
    return DetailedGroupSpecifier(std::move(value));
}
namespace {
// `seconds` with three decimals ("12.500"); a month's tree makes one per work
// block, and formatting a double is slow.
QString millisecondsText(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e12) return QString::number(seconds, 'f', 3);
    const qint64 milliseconds = std::llround(seconds * 1000);
    quint64 rest = quint64(milliseconds < 0 ? -milliseconds : milliseconds);
    char16_t digits[24];
    int first = 24;
    for (int i = 0; i < 3; ++i, rest /= 10) digits[--first] = char16_t(u'0' + rest % 10);
    digits[--first] = u'.';
    do {
        digits[--first] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (milliseconds < 0) digits[--first] = u'-';
    return QString(reinterpret_cast<const QChar*>(digits + first), 24 - first);
}
}  // namespace

DetailedGroupSpecifier DetailedGroupSpecifier::workBlock(double start)
{
    auto value = make(Kind::workBlock, millisecondsText(start));
    value->start = start;
    return DetailedGroupSpecifier(std::move(value));
}
DetailedGroupSpecifier DetailedGroupSpecifier::timeEntriesGroup()
{
    return DetailedGroupSpecifier(make(Kind::timeEntriesGroup, QString()));
}
DetailedGroupSpecifier DetailedGroupSpecifier::privateActivities()
{
    return DetailedGroupSpecifier(make(Kind::privateActivities, QString()));
}

DetailedGroupSpecifierWithHash::DetailedGroupSpecifierWithHash(DetailedGroupSpecifier specifier)
    : m_specifier(std::move(specifier)), m_hash(qHashMulti(0, int(m_specifier.kind()), m_specifier.identityKey()))
{
}

namespace {
size_t chainedHash(size_t above, size_t specifier) { return above * 1000003u ^ specifier; }
}  // namespace

DetailedGroupSpecifierList::DetailedGroupSpecifierList(const std::vector<DetailedGroupSpecifierWithHash>& specifiers)
{
    for (const auto& specifier : specifiers) push_back(specifier);
}

DetailedGroupSpecifierList::DetailedGroupSpecifierList(const DetailedGroupSpecifierTypes& specifiers)
{
    for (const auto& specifier : specifiers) push_back(specifier);
}

const DetailedGroupSpecifierWithHash& DetailedGroupSpecifierList::operator[](size_t index) const
{
    const Link* link = m_last;
    for (size_t steps = link->size - 1 - index; steps > 0; --steps) link = link->previous;
    return link->specifier;
}

void DetailedGroupSpecifierList::push_back(DetailedGroupSpecifierWithHash specifier)
{
    const size_t size = this->size() + 1;
    const size_t hash = chainedHash(this->hash(), specifier.hash());
    HierarchyArena* arena = HierarchyArena::current();
    void* memory = arena ? HierarchyArena::Allocator<Link>(arena).allocate(1) : ::operator new(sizeof(Link));
    // The new link takes over the list's hold on the one before.
    m_last = new (memory) Link{{1}, uint32_t(size), arena, m_last, std::move(specifier), hash};
}

void DetailedGroupSpecifierList::release(const Link* link)
{
    // Each link let go of lets go of the one before it.
    while (link && link->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const Link* previous = link->previous;
        HierarchyArena* arena = link->arena;
        Link* dead = const_cast<Link*>(link);
        dead->~Link();
        if (arena) HierarchyArena::Allocator<Link>(arena).deallocate(dead, 1);
        else ::operator delete(dead);
        link = previous;
    }
}

bool operator==(const DetailedGroupSpecifierList& a, const DetailedGroupSpecifierList& b)
{
    if (a.size() != b.size() || a.hash() != b.hash()) return false;
    // From the end; a shared beginning is equal as a whole.
    for (const auto *x = a.m_last, *y = b.m_last; x != y; x = x->previous, y = y->previous)
        if (!(x->specifier == y->specifier)) return false;
    return true;
}

size_t qHash(const DetailedGroupSpecifierChain& chain, size_t seed) noexcept
{
    if (seed == 0) return chain.specifiers.hash();
    size_t h = seed;
    for (const auto& s : chain.specifiers) h = chainedHash(h, s.hash());
    return h;
}

// MARK: - Nodes

std::vector<HierarchyNodePointer> ActivityListHierarchyNode::visibleChildren() const
{
    std::vector<HierarchyNodePointer> out;
    out.reserve(children.size());
    for (const auto& c : children)
        if (!c->isBelowDurationThreshold) out.push_back(c);
    return out;
}

size_t ActivityListHierarchyNode::visibleChildCount() const
{
    if (shownChildCount) return *shownChildCount;
    size_t count = 0;
    for (const auto& c : children) count += c->isBelowDurationThreshold ? 0 : 1;
    return count;
}

HierarchyNodePointer ActivityListHierarchyNode::visibleChild(size_t index) const
{
    if (shownChildCount && *shownChildCount == children.size()) return index < children.size() ? children[index] : nullptr;
    for (const auto& c : children) {
        if (c->isBelowDurationThreshold) continue;
        if (index == 0) return c;
        --index;
    }
    return nullptr;
}

size_t ActivityListHierarchyNode::visibleDescendantCount() const
{
    size_t count = 0;
    for (const auto& c : children)
        if (!c->isBelowDurationThreshold) count += 1 + c->visibleDescendantCount();
    return count;
}

std::optional<ActivityListHierarchyNode::TimerSuggestion> ActivityListHierarchyNode::ownTimerSuggestion() const
{
    TimerSuggestion s;
    for (const auto& t : types) {
        const DetailedGroupSpecifier& groupSpecifier = t.specifier();
        switch (groupSpecifier.kind()) {
        case DetailedGroupSpecifier::Kind::project:
            if (groupSpecifier.projectWrapper() && groupSpecifier.projectWrapper()->backingEntity)
                s.projectID = groupSpecifier.projectWrapper()->backingEntity->id.rawValue;
            break;
        case DetailedGroupSpecifier::Kind::taskActivityTitle:
            if (groupSpecifier.title()) s.title = groupSpecifier.title()->value();
            break;
        case DetailedGroupSpecifier::Kind::taskActivity:
        case DetailedGroupSpecifier::Kind::optionalTaskActivity:
            if (const auto& entry = groupSpecifier.taskActivityValue()) {
                if (entry->projectID) s.projectID = entry->projectID->rawValue;
                if (entry->cachedTitle) s.title = *entry->cachedTitle;
            }
            break;
        case DetailedGroupSpecifier::Kind::titledObject:
            if (groupSpecifier.titledObjectValue() && groupSpecifier.titledObjectValue()->cachedTitle)
                s.title = groupSpecifier.titledObjectValue()->cachedTitle->value();
            break;
        default:
            break;
        }
    }
    if (!s.projectID && !s.title) return std::nullopt;
    return s;
}

std::optional<ActivityListHierarchyNode::TimerSuggestion> ActivityListHierarchyNode::timerSuggestion() const
{
    if (!ownTimerSuggestion()) return std::nullopt;
    std::vector<const ActivityListHierarchyNode*> chain;
    for (const ActivityListHierarchyNode* n = this; n;) {
        chain.push_back(n);
        auto p = n->parent.lock();
        n = p.get();
    }
    TimerSuggestion merged;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (auto own = (*it)->ownTimerSuggestion()) {
            if (own->projectID) merged.projectID = own->projectID;
            if (own->title) merged.title = own->title;
        }
    }
    return merged;
}

std::optional<ActivityListHierarchyNode::ClosestItem> ActivityListHierarchyNode::closestItem(double date,
                                                                                            bool onlyEdges)
{
    std::optional<ClosestItem> best;
    const auto consider = [&](const HierarchyNodePointer& node, double at, double distance) {
        if (!best || distance < best->distance) best = ClosestItem{node, at, distance};
    };
    const double now = activityListNow();
    for (const auto& child : children) {
        if (child->isBelowDurationThreshold) continue;
        const auto visible = child->visibleChildren();
        if (!visible.empty()) {
            if (auto inner = child->closestItem(date, onlyEdges)) consider(inner->node, inner->date, inner->distance);
            continue;
        }
        for (const ActivityWrapper& a : child->activityTree) {
            const double start = a.startDate();
            const double end = a.endDate(now);
            if (date >= start && date <= end) {
                if (onlyEdges) {
                    const bool nearStart = date - start <= end - date;
                    consider(child, nearStart ? start : end, nearStart ? date - start : end - date);
                } else {
                    consider(child, date, 0);
                }
            } else if (date < start) {
                consider(child, start, start - date);
            } else {
                consider(child, end, date - end);
            }
        }
    }
    return best;
}

std::vector<ActivityWrapper> ActivityListHierarchyNode::activities() const
{
    return children.empty() ? activityTree.toVector() : std::vector<ActivityWrapper>{};
}

void SharedActivityList::assign(std::vector<ActivityWrapper> items)
{
    if (items.empty()) {
        m_storage.reset();
        return;
    }
    m_storage = HierarchyArena::makeShared<Storage>();
    m_storage->own = std::move(items);
}

SharedActivityList SharedActivityList::combined(
    std::vector<ActivityWrapper> own, const std::vector<const SharedActivityList*>& parts,
    const std::function<void(const std::vector<ActivityWrapper>&, std::vector<const ActivityWrapper*>&)>& makeOrder)
{
    SharedActivityList list;
    auto made = HierarchyArena::makeShared<CombinedStorage>();
    CombinedStorage& storage = *made;
    // Moving the vector keeps its elements where they are.
    storage.own = std::move(own);
    storage.parts.reserve(parts.size());
    for (const SharedActivityList* part : parts)
        if (part->m_storage) storage.parts.push_back(part->m_storage);
    makeOrder(storage.own, storage.orderStorage);
    if (storage.orderStorage.empty()) {
        storage.parts.clear();
    } else {
        storage.order = storage.orderStorage.data();
        storage.orderSize = storage.orderStorage.size();
    }
    if (storage.size() > 0) list.m_storage = std::move(made);
    return list;
}

std::vector<ActivityWrapper>& SharedActivityList::editableItems()
{
    if (!m_storage) {
        m_storage = HierarchyArena::makeShared<Storage>();
    } else if (m_storage.use_count() > 1 || m_storage->order) {
        auto copy = HierarchyArena::makeShared<Storage>();
        copy->own = toVector();
        m_storage = std::move(copy);
    }
    return m_storage->own;
}

std::vector<ActivityWrapper> SharedActivityList::take()
{
    if (!m_storage) return {};
    std::vector<ActivityWrapper> out =
        m_storage.use_count() > 1 || m_storage->order ? toVector() : std::move(m_storage->own);
    m_storage.reset();
    return out;
}

namespace {
const DetailedGroupSpecifier* lastSpecifier(const DetailedGroupSpecifierTypes& types)
{
    return types.empty() ? nullptr : &types.back().specifier();
}
QString specifierText(const DetailedGroupSpecifier& s)
{
    using K = DetailedGroupSpecifier::Kind;
    switch (s.kind()) {
    case K::project:
        if (s.isUnassignedProject())
            return Localization::localizedString("No Project", "Activity List: Title of the group of activities without a project.");
        return s.projectWrapper()->title();
    case K::taskActivityTitle:
        return s.title() ? s.title()->value() : QString();
    case K::taskActivity:
    case K::optionalTaskActivity:
        return s.taskActivityValue() ? s.taskActivityValue()->cachedTitle.value_or(QString()) : QString();
    case K::titledObject:
        return s.titledObjectValue() && s.titledObjectValue()->cachedTitle ? s.titledObjectValue()->cachedTitle->value()
                                                                           : QString();
    case K::application:
        return s.applicationValue() ? s.applicationValue()->displayName() : QString();
    case K::windowTitle:
    case K::document:
    case K::website:
        return s.textValue();
    case K::day:
        return QLocale().toString(s.dayValue(), QLocale::LongFormat);
    case K::workBlock:
        return QLocale().toString(ReferenceDate::dateTime(s.workBlockStart()).toLocalTime().time(), QLocale::ShortFormat);
    case K::timeEntriesGroup:
        return Localization::localizedString("Time Entries", "Activity List: Title of the group of time entries.");
    case K::privateActivities:
        return Localization::localizedString("Private Activities", "Activity List: Title of the group of private activities.");
    }
    return {};
}
}  // namespace

ActivityIconSource ActivityListHierarchyNode::iconSource() const
{
    ActivityIconSource icon;
    const auto* s = lastSpecifier(types);
    if (!s) return icon;
    using K = DetailedGroupSpecifier::Kind;
    switch (s->kind()) {
    case K::project:
        icon.kind = ActivityIconSource::Kind::project;
        if (!s->isUnassignedProject()) icon.color = s->projectWrapper()->backingEntity->color;
        break;
    case K::application:
        icon.kind = ActivityIconSource::Kind::application;
        icon.application = s->applicationValue();
        break;
    case K::taskActivity:
    case K::optionalTaskActivity:
    case K::taskActivityTitle:
        icon.kind = ActivityIconSource::Kind::taskActivity;
        break;
    case K::website:
        icon.kind = ActivityIconSource::Kind::website;
        icon.host = s->textValue();
        break;
    default:
        break;
    }
    return icon;
}

QString ActivityListHierarchyNode::text() const
{
    // A work block reads as what was done in it (its time span has a column
    // of its own): its first rows' texts.
    if (types.size() == 1 && types.front().specifier().kind() == DetailedGroupSpecifier::Kind::workBlock) {
        QString names;
        int count = 0;
        for (const auto& child : children) {
            if (child->isBelowDurationThreshold) continue;
            if (count == 3) {
                names += QStringLiteral(", …");
                break;
            }
            if (count++ == 0) names = child->text();
            else names += QStringLiteral(", ") + child->text();
        }
        if (count > 0) return names;
    }
    if (types.size() == 1) return specifierText(types.front().specifier());
    QStringList parts;
    for (const auto& t : types) parts << specifierText(t.specifier());
    return parts.join(QStringLiteral(" \u2014 "));
}

namespace {
// What alone a specifier's text is made from, when it is made from one
// thing (an application's names, a fixed title); else null.
const void* specifierTextKey(const DetailedGroupSpecifier& s)
{
    using K = DetailedGroupSpecifier::Kind;
    static const char noApplication = 0, timeEntries = 0, privateActivities = 0;
    switch (s.kind()) {
    case K::application:
        return s.applicationValue() ? static_cast<const void*>(s.applicationValue().get()) : &noApplication;
    case K::timeEntriesGroup: return &timeEntries;
    case K::privateActivities: return &privateActivities;
    default: return nullptr;
    }
}
}  // namespace

std::optional<ActivityListDisplayable::TextKey> ActivityListHierarchyNode::textKey() const
{
    using K = DetailedGroupSpecifier::Kind;
    if (types.size() != 1) return std::nullopt;
    const DetailedGroupSpecifier& own = types.front().specifier();
    TextKey key;
    if (own.kind() != K::workBlock) {
        key.parts[0] = specifierTextKey(own);
        return key.parts[0] ? std::optional(key) : std::nullopt;
    }
    // As `text()` makes a work block's: its first three shown rows, and
    // whether more follow.
    static const char more = 0;
    size_t count = 0;
    for (const auto& child : children) {
        if (child->isBelowDurationThreshold) continue;
        if (count == 3) {
            key.parts[3] = &more;
            break;
        }
        if (child->types.size() != 1 || child->types.front().specifier().kind() == K::workBlock) return std::nullopt;
        const void* part = specifierTextKey(child->types.front().specifier());
        if (!part) return std::nullopt;
        key.parts[count++] = part;
    }
    // (No shown row: the block reads as its time.)
    return count > 0 ? std::optional(key) : std::nullopt;
}

QString ActivityListHierarchyNode::detail() const
{
    const auto* s = lastSpecifier(types);
    if (s && s->kind() == DetailedGroupSpecifier::Kind::project && !s->isUnassignedProject())
        return s->projectWrapper()->joinedTitleChain;
    return {};
}

std::vector<PasteboardWritableWrappable> ActivityListHierarchyNode::pasteboardValues() const
{
    std::vector<PasteboardWritableWrappable> values;
    values.push_back(PasteboardWritableWrappable::makeText(text()));
    for (const auto& t : types) {
        const DetailedGroupSpecifier& s = t.specifier();
        using K = DetailedGroupSpecifier::Kind;
        if (s.kind() == K::application && s.applicationValue() && s.applicationValue()->bundleIdentifier)
            values.push_back(PasteboardWritableWrappable::makePredicate(Predicate::comparison(
                PredicateField::applicationBundleIdentifier, PredicateOperator::equals,
                *s.applicationValue()->bundleIdentifier)));
        else if (s.kind() == K::windowTitle && !s.textValue().isEmpty())
            values.push_back(PasteboardWritableWrappable::makePredicate(
                Predicate::comparison(PredicateField::windowTitle, PredicateOperator::equals, s.textValue())));
    }
    if (auto location = externalLocation(); location && location->kind == ExternalLocation::Kind::url)
        values.push_back(PasteboardWritableWrappable::makeURL(location->url));
    values.push_back(PasteboardWritableWrappable::makeIdentifiers(ActivityListDisplayable::batchDeletionTargets()));
    return values;
}

std::shared_ptr<const ProjectWrapper> ActivityListHierarchyNode::projectWrapper() const
{
    for (auto it = types.rbegin(); it != types.rend(); ++it)
        if (it->specifier().kind() == DetailedGroupSpecifier::Kind::project) return it->specifier().projectWrapper();
    return nullptr;
}

std::optional<ExternalLocation> ActivityListHierarchyNode::externalLocation() const
{
    const auto* s = lastSpecifier(types);
    if (!s) return std::nullopt;
    if (s->kind() == DetailedGroupSpecifier::Kind::document && !s->textValue().isEmpty())
        return ExternalLocation{ExternalLocation::Kind::filePath, s->textValue(), {}};
    if (s->kind() == DetailedGroupSpecifier::Kind::windowTitle || s->kind() == DetailedGroupSpecifier::Kind::website) {
        for (const ActivityWrapper& a : activityTree)
            if (const auto* app = a.appActivity(); app && app->url) {
                const QUrl url(*app->url);
                if (url.isValid()) return ExternalLocation{ExternalLocation::Kind::url, {}, url};
            }
    }
    return std::nullopt;
}

std::vector<BatchDeletable::Target> ActivityListHierarchyNode::batchDeletionTargets() const
{
    return ActivityListDisplayable::batchDeletionTargets();
}

// MARK: - Holder defaults

bool ActivityHolder::writeItems(
    const std::vector<const ActivityListDisplayable*>& items, Pasteboard& pasteboard,
    const std::function<void(const std::vector<const ActivityListDisplayable*>&, Pasteboard&)>& closure) const
{
    QStringList lines;
    QList<QUrl> urls;
    for (const auto* item : items) {
        if (!item) continue;
        lines << item->text();
        for (const auto& value : item->pasteboardValues())
            if (value.kind == PasteboardWritableWrappable::Kind::url) urls << value.url;
    }
    if (lines.isEmpty()) return false;
    bool wrote = pasteboard.setString(lines.join(QLatin1Char('\n')));
    if (!urls.isEmpty()) wrote = pasteboard.writeURLs(urls) || wrote;
    if (closure) closure(items, pasteboard);
    return wrote;
}
