#include "HalvikUI/activitylists/ActivityModel.h"

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikLegacy/PreferencesHolder.h"
#include "appkit/Pasteboard.h"
#include "foundation/Localization.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

// MARK: - ActivityWrapper

double ActivityWrapper::startDate() const
{
    if (const auto* a = appActivity()) return a->startDate;
    return taskActivity()->startDate;
}

double ActivityWrapper::endDate(double now) const
{
    if (const auto* a = appActivity()) return a->endDate;
    const TaskActivity& t = *taskActivity();
    return t.endDate ? *t.endDate : std::max(now, t.startDate);
}

std::optional<Identifier<Project>> ActivityWrapper::projectID() const
{
    if (const auto* a = appActivity()) return a->projectID;
    return taskActivity()->projectID;
}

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

std::vector<size_t> ActivitySortDescriptor::stableOrder(const std::vector<const ActivityListDisplayable*>& items) const
{
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (comparator) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return comparator(*items[a], *items[b]); });
        return order;
    }
    const SortKeyKind kind = sortKeyKind(key);
    std::vector<double> keys(items.size());
    for (size_t i = 0; i < items.size(); ++i) keys[i] = sortKeyValue(kind, *items[i]);
    std::vector<std::optional<QString>> texts(items.size());
    auto text = [&](size_t i) -> const QString& {
        if (!texts[i]) texts[i] = items[i]->text();
        return *texts[i];
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (kind != SortKeyKind::textOnly && keys[a] != keys[b]) return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
        return QString::localeAwareCompare(text(a), text(b)) < 0;
    });
    return order;
}

// MARK: - Specifiers

DetailedGroupSpecifier DetailedGroupSpecifier::project(std::shared_ptr<const ProjectWrapper> wrapper)
{
    const auto id = wrapper && wrapper->backingEntity ? wrapper->backingEntity->id.rawValue : 0;
    DetailedGroupSpecifier s(Kind::project, QString::number(id));
    s.m_project = std::move(wrapper);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::taskActivityTitle(std::optional<DeduplicatingCacheEntry<QString>> title)
{
    DetailedGroupSpecifier s(Kind::taskActivityTitle, title ? QStringLiteral("t:") + title->value() : QStringLiteral("n"));
    s.m_title = std::move(title);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::taskActivity(TaskActivity entry)
{
    DetailedGroupSpecifier s(Kind::taskActivity, QString::number(entry.id.rawValue));
    s.m_task = std::move(entry);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::optionalTaskActivity(std::optional<TaskActivity> entry)
{
    DetailedGroupSpecifier s(Kind::optionalTaskActivity, entry ? QString::number(entry->id.rawValue) : QStringLiteral("n"));
    s.m_task = std::move(entry);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::titledObject(std::shared_ptr<const TitledObject> object, QString key)
{
    DetailedGroupSpecifier s(Kind::titledObject, std::move(key));
    s.m_object = std::move(object);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::application(std::shared_ptr<const Application> application,
                                                           Identifier<Application> id)
{
    DetailedGroupSpecifier s(Kind::application, QString::number(id.rawValue));
    s.m_application = std::move(application);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::windowTitle(QString title)
{
    DetailedGroupSpecifier s(Kind::windowTitle, title);
    s.m_text = std::move(title);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::document(QString path)
{
    DetailedGroupSpecifier s(Kind::document, path);
    s.m_text = std::move(path);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::website(QString host)
{
    DetailedGroupSpecifier s(Kind::website, host);
    s.m_text = std::move(host);
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::day(QDate day)
{
    DetailedGroupSpecifier s(Kind::day, day.toString(Qt::ISODate));
    s.m_day = day;
    s.m_text = s.m_key;
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::workBlock(double start)
{
    DetailedGroupSpecifier s(Kind::workBlock, QString::number(start, 'f', 3));
    s.m_start = start;
    return s;
}
DetailedGroupSpecifier DetailedGroupSpecifier::timeEntriesGroup()
{
    return DetailedGroupSpecifier(Kind::timeEntriesGroup, QString());
}
DetailedGroupSpecifier DetailedGroupSpecifier::privateActivities()
{
    return DetailedGroupSpecifier(Kind::privateActivities, QString());
}

DetailedGroupSpecifierWithHash::DetailedGroupSpecifierWithHash(DetailedGroupSpecifier specifier)
    : m_specifier(std::move(specifier)), m_hash(qHashMulti(0, int(m_specifier.kind()), m_specifier.identityKey()))
{
}

size_t qHash(const DetailedGroupSpecifierChain& chain, size_t seed) noexcept
{
    size_t h = seed;
    for (const auto& s : chain.specifiers) h = h * 1000003u ^ s.hash();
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
    return children.empty() ? activityTree : std::vector<ActivityWrapper>{};
}

namespace {
const DetailedGroupSpecifier* lastSpecifier(const std::vector<DetailedGroupSpecifierWithHash>& types)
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
        QStringList names;
        for (const auto& child : visibleChildren()) {
            if (names.size() == 3) {
                names << QStringLiteral("…");
                break;
            }
            names << child->text();
        }
        if (!names.isEmpty()) return names.join(QStringLiteral(", "));
    }
    QStringList parts;
    for (const auto& t : types) parts << specifierText(t.specifier());
    return parts.join(QStringLiteral(" \u2014 "));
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
