#include "HalvikUI/GroupingListViewModel.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/Rows.h"
#include "HalvikDatabase/values/DurationFormatter.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/activitylists/TimeTotals.h"
#include "appkit/Application.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <set>
#include <unordered_set>

using RepresentedGroup = VirtualGroupingListElement::RepresentedGroup;

namespace {

const std::vector<GroupingListElement>& noElements()
{
    static const std::vector<GroupingListElement> none;
    return none;
}

// The most identifiers a drop reads.
constexpr int maximumDroppedIDs = PasteboardIDWrapper::maximumCount;

// The type under which a rule travels (its text form), from our lists only.
const QString& predicateDragType()
{
    static const QString type = QStringLiteral("application/x-halvik-predicate");
    return type;
}

QString formatBadge(double seconds)
{
    if (!(seconds >= 1)) return QString();
    return DurationFormatter(DurationFormatter::Style::abbreviated).format(seconds);
}

void appendSubtree(const GroupingListElement& element, bool includingArchived, std::vector<GroupingListElement>& out)
{
    out.push_back(element);
    for (const auto& child : element.fullChildren()) {
        if (!includingArchived && child.isArchived) continue;
        appendSubtree(child, includingArchived, out);
    }
}

GroupingListElement projectElement(const std::shared_ptr<const CombinedProjectsHolder>& combined, const ProjectWrapper* w)
{
    GroupingListElement e;
    e.kind = GroupingListElement::Kind::project;
    e.identifier = w->backingEntity->id.rawValue;
    e.title = w->title();
    e.projectWrapper = std::shared_ptr<const ProjectWrapper>(combined, w);
    e.isArchived = w->backingEntity->isArchived;
    e.isTitleEditable = true;
    e.color = w->backingEntity->color;
    auto children = std::make_shared<std::vector<GroupingListElement>>();
    children->reserve(w->children.size());
    for (const ProjectWrapper* child : w->children)
        if (child && child->backingEntity) children->push_back(projectElement(combined, child));
    e.children = std::move(children);
    return e;
}

double subtreeSeconds(const GroupingListElement& element, const ItemDurations& durations)
{
    double total = 0;
    if (element.kind == GroupingListElement::Kind::project && element.identifier) {
        const auto& times = durations.concreteTimes();
        if (auto it = times.find(*element.identifier); it != times.end()) total += it->second;
    }
    for (const auto& child : element.fullChildren()) total += subtreeSeconds(child, durations);
    return total;
}

std::optional<qint64> jsonID(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok);
        return ok && id > 0 ? std::optional(id) : std::nullopt;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d >= 1 && d <= 9007199254740992.0 && d == std::floor(d)) return qint64(d);
    }
    return std::nullopt;
}

// The activities of a drop: ours only; an identity that names another
// database refuses the payload; at most maximumDroppedIDs ids in all.
struct DroppedActivities {
    std::vector<Identifier<AppActivity>> appActivityIDs;
    std::vector<Identifier<TaskActivity>> taskActivityIDs;
    bool isEmpty() const { return appActivityIDs.empty() && taskActivityIDs.empty(); }
};

std::optional<DroppedActivities> readActivities(const Pasteboard& pasteboard, const Database& db)
{
    if (!pasteboard.isOurs()) return std::nullopt;
    const auto data = pasteboard.dataForType(HierarchicalActivityHolder::activityIdentifiersType);
    if (!data || data->size() > 4 * 1024 * 1024) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.contains(QStringLiteral("database")) &&
        object.value(QStringLiteral("database")).toString() != PasteboardIDWrapper::databaseIdentity(db))
        return std::nullopt;
    const QJsonArray apps = object.value(QStringLiteral("appActivities")).toArray();
    const QJsonArray tasks = object.value(QStringLiteral("taskActivities")).toArray();
    if (apps.size() + tasks.size() > maximumDroppedIDs) return std::nullopt;
    DroppedActivities result;
    for (const QJsonValue& v : apps) {
        const auto id = jsonID(v);
        if (!id) return std::nullopt;
        result.appActivityIDs.emplace_back(*id);
    }
    for (const QJsonValue& v : tasks) {
        const auto id = jsonID(v);
        if (!id) return std::nullopt;
        result.taskActivityIDs.emplace_back(*id);
    }
    if (result.isEmpty()) return std::nullopt;
    return result;
}

// A rule on the pasteboard: ours only, parsed strictly. `refused` tells a
// rule that is there but does not parse.
std::optional<Predicate> readPredicate(const Pasteboard& pasteboard, bool* refused)
{
    *refused = false;
    if (!pasteboard.isOurs()) return std::nullopt;
    const auto text = pasteboard.stringForType(predicateDragType());
    if (!text) return std::nullopt;
    auto parsed = Predicate::parse(*text);
    if (!parsed) *refused = true;
    return parsed;
}

// The hosts of the dropped web addresses as rules.
std::vector<Predicate> urlPredicates(const Pasteboard& pasteboard)
{
    std::vector<Predicate> result;
    std::set<QString> hosts;
    for (const QUrl& url : pasteboard.readURLs(100)) {
        if (url.isLocalFile()) continue;
        const QString host = url.host(QUrl::FullyDecoded).toLower();
        if (host.isEmpty() || host.size() > 253 || !hosts.insert(host).second) continue;
        result.push_back(Predicate::comparison(PredicateField::url, PredicateOperator::contains, host,
                                               ComparisonOptions{true, false}));
    }
    return result;
}

// The rule that covers one recorded activity: its web address's host, else
// its document, else its application and window title.
std::optional<Predicate> ruleForActivity(sql::Connection& connection, Identifier<AppActivity> id)
{
    auto st = connection.prepare("SELECT app_activity.window_title, app_activity.document_path, app_activity.url, "
                                 "application.bundle_identifier, application.executable FROM app_activity "
                                 "JOIN application ON application.id = app_activity.application_id "
                                 "WHERE app_activity.id = ?1 AND app_activity.is_deleted = 0");
    st.bind(1, id.rawValue);
    if (!st.step()) return std::nullopt;
    const auto title = st.optionalText(0);
    const auto path = st.optionalText(1);
    const auto url = st.optionalText(2);
    const auto bundle = st.optionalText(3);
    const auto executable = st.optionalText(4);
    if (url) {
        const QString host = QUrl(*url).host().toLower();
        if (!host.isEmpty())
            return Predicate::comparison(PredicateField::url, PredicateOperator::contains, host, ComparisonOptions{true, false});
    }
    if (path && !path->isEmpty())
        return Predicate::comparison(PredicateField::documentPath, PredicateOperator::beginsWith, *path);
    std::vector<Predicate> parts;
    if (bundle && !bundle->isEmpty())
        parts.push_back(Predicate::comparison(PredicateField::applicationBundleIdentifier, PredicateOperator::equals, *bundle));
    else if (executable && !executable->isEmpty())
        parts.push_back(Predicate::comparison(PredicateField::applicationExecutable, PredicateOperator::equals, *executable));
    if (title && !title->isEmpty())
        parts.push_back(Predicate::comparison(PredicateField::windowTitle, PredicateOperator::equals, *title));
    if (parts.empty()) return std::nullopt;
    return Predicate::andPredicate(std::move(parts));
}

// Time entries (not deleted, not among `excluded`) overlapping any of the
// app activities, each once, by start date.
std::vector<TaskActivity> coveringTaskActivities(sql::Connection& connection,
                                                 const std::vector<Identifier<AppActivity>>& ids,
                                                 const std::vector<Identifier<TaskActivity>>& excluded)
{
    std::vector<std::pair<double, double>> spans;
    auto st = connection.prepare("SELECT start_date, end_date FROM app_activity WHERE id = ?1 AND is_deleted = 0");
    for (const auto& id : ids) {
        st.bind(1, id.rawValue);
        if (st.step()) spans.emplace_back(st.real(0), st.real(1));
        st.reset();
    }
    std::vector<TaskActivity> result;
    if (spans.empty()) return result;
    double lo = spans.front().first, hi = spans.front().second;
    for (const auto& [s, e] : spans) {
        lo = std::min(lo, s);
        hi = std::max(hi, e);
    }
    std::unordered_set<qint64> skip;
    for (const auto& id : excluded) skip.insert(id.rawValue);
    auto tasks = connection.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity WHERE deleted_at IS NULL "
                                    "AND start_date < ?2 AND (end_date IS NULL OR end_date > ?1) ORDER BY start_date, id");
    tasks.bind(1, lo).bind(2, hi);
    while (tasks.step()) {
        TaskActivity t = rows::taskActivity(tasks);
        if (skip.count(t.id.rawValue)) continue;
        const double end = t.endDate ? *t.endDate : hi;
        const bool overlaps = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
            return t.startDate < span.second && end > span.first;
        });
        if (overlaps) result.push_back(std::move(t));
    }
    return result;
}

}  // namespace

// MARK: - Elements

QString GroupingListElement::key() const
{
    switch (kind) {
    case Kind::allActivities:
        return QStringLiteral("all");
    case Kind::project:
        return QStringLiteral("project:%1").arg(identifier.value_or(0));
    case Kind::filter:
        return QStringLiteral("filter:%1").arg(identifier.value_or(0));
    case Kind::noProject:
        return QStringLiteral("noProject");
    case Kind::groupHeader:
        if (representedGroup == RepresentedGroup::filterGroupHeader) return QStringLiteral("filters");
        return identifier ? QStringLiteral("projects:team:%1").arg(*identifier) : QStringLiteral("projects:personal");
    case Kind::virtualGroup:
        return QStringLiteral("group:%1:%2").arg(identifier.value_or(0)).arg(title);
    }
    return QString();
}

const std::vector<GroupingListElement>& GroupingListElement::fullChildren() const
{
    return children ? *children : noElements();
}

std::vector<GroupingListElement> GroupingListElement::childrenWithoutArchived() const
{
    std::vector<GroupingListElement> result;
    for (const auto& child : fullChildren())
        if (!child.isArchived) result.push_back(child);
    return result;
}

std::vector<GroupingListElement> GroupingListElement::displayableChildrenSubtree(bool includingArchived) const
{
    std::vector<GroupingListElement> result;
    appendSubtree(*this, includingArchived, result);
    return result;
}

std::shared_ptr<const Project> GroupingListElement::project() const
{
    return projectWrapper ? projectWrapper->backingEntity : nullptr;
}

std::shared_ptr<const Filter> GroupingListElement::filter() const
{
    return filterWrapper ? filterWrapper->backingEntity : nullptr;
}

std::optional<BatchDeletable::Target> GroupingListElement::batchDeletionTarget() const
{
    if (!identifier) return std::nullopt;
    if (kind == Kind::project) return BatchDeletable::Target{BatchDeletable::EntityKind::project, *identifier};
    if (kind == Kind::filter) return BatchDeletable::Target{BatchDeletable::EntityKind::filter, *identifier};
    return std::nullopt;
}

bool GroupingListDropResult::contains(GroupingListDropType::Kind kind) const
{
    return std::any_of(dropTypes.begin(), dropTypes.end(), [kind](const GroupingListDropType& t) { return t.kind == kind; });
}

// MARK: - Durations

ItemDurations totalDurationsByElement(const AppActivitiesHolder& apps, const TaskActivitiesHolder& tasks, double now)
{
    // The one rule for time totals: time entries win over the activities
    // recorded during them, each second counts once.
    std::vector<TimeTotalsInterval> intervals;
    std::vector<std::optional<qint64>> owners;
    intervals.reserve(apps.items().size() + tasks.items().size());
    owners.reserve(intervals.capacity());
    size_t i = 0, j = 0;
    const auto& a = apps.items();
    const auto& t = tasks.items();
    while (i < a.size() || j < t.size()) {
        const bool takeApp = j >= t.size() || (i < a.size() && a[i].startDate < t[j].startDate);
        if (takeApp) {
            intervals.push_back({a[i].startDate, a[i].endDate, false});
            owners.push_back(a[i].projectID ? std::optional<qint64>(a[i].projectID->rawValue) : std::nullopt);
            ++i;
        } else {
            const double end = t[j].endDate ? *t[j].endDate : std::max(now, t[j].startDate);
            intervals.push_back({t[j].startDate, end, true});
            owners.push_back(t[j].projectID ? std::optional<qint64>(t[j].projectID->rawValue) : std::nullopt);
            ++j;
        }
    }
    const TimeTotals totals = attributeTimeTotals(intervals, apps.range());
    std::map<qint64, double> times;
    double unassigned = 0;
    for (size_t k = 0; k < intervals.size(); ++k) {
        const double credited = totals.credited[k];
        if (!(credited > 0)) continue;
        if (owners[k]) times[*owners[k]] += credited;
        else unassigned += credited;
    }
    return ItemDurations(std::move(times), totals.total, unassigned);
}

rx::Observable<ItemDurations> totalDurationsByElementObservable(rx::Observable<AppActivitiesHolder> normalAppActivities,
                                                               rx::Observable<TaskActivitiesHolder> normalTaskActivities,
                                                               OperationQueue& queue)
{
    OperationQueue* q = &queue;
    return rx::Observable<ItemDurations>::create([apps = std::move(normalAppActivities), tasks = std::move(normalTaskActivities),
                                                  q](const rx::Observer<ItemDurations>& observer) {
        auto computation = std::make_shared<LatestComputation<ItemDurations>>(
            *q, [observer](const ItemDurations& durations) { observer.onNext(durations); });
        auto bag = std::make_shared<rx::DisposeBag>();
        rx::combineLatest(apps, tasks)
            .subscribe([computation](const std::tuple<AppActivitiesHolder, TaskActivitiesHolder>& value) {
                const auto [a, t] = value;
                computation->request([a, t](const Operation&) -> std::optional<ItemDurations> {
                    return totalDurationsByElement(a, t, Clock::shared().now() - double(ReferenceDate::unixSecondsOfReferenceDate));
                });
            })
            .disposed(*bag);
        return rx::Disposable::create([bag, computation]() mutable { bag.reset(); });
    });
}

// MARK: - Sections

std::optional<QString> GroupingListViewModel::badgeValue(const GroupingListElement&, bool) const
{
    return std::nullopt;
}

bool GroupingListViewModel::permissionAvailable(TeamPermission, const GroupingListElement&) const
{
    return true;
}

QStringList ProjectGroupingListViewModel::supportedDragTypes()
{
    return {PasteboardIDWrapper::projectIDsType(), PasteboardIDWrapper::filterIDsType(),
            HierarchicalActivityHolder::activityIdentifiersType, predicateDragType(), PasteboardTypes::URL};
}

QStringList FilterGroupingListViewModel::supportedDragTypes()
{
    return ProjectGroupingListViewModel::supportedDragTypes();
}

QString ProjectGroupingListViewModel::headerTitle(const std::optional<TeamMembership>& membership, bool userHasTeams)
{
    if (membership) return membership->teamName;
    if (!userHasTeams) return L("Projects", "Grouping List: Title of the project list's header when the user has no teams.");
    return L("Personal Projects", "Grouping List: Title of the header of the user's own projects.");
}

QString FilterGroupingListViewModel::headerTitle()
{
    return L("Filters", "Grouping List: Title of the filter list's header.");
}

ProjectGroupingListViewModel::ProjectGroupingListViewModel(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                           std::shared_ptr<const CombinedProjectsHolder> combined,
                                                           const ProjectsHolder* projects,
                                                           std::optional<TeamMembership> membership, bool userHasTeams,
                                                           rx::Observable<ItemDurations> totalDurationsByElement,
                                                           rx::Observable<TaskActivitiesHolder>)
    : m_db(std::move(db)), m_membership(std::move(membership))
{
    m_header.kind = GroupingListElement::Kind::groupHeader;
    m_header.representedGroup = RepresentedGroup::projectGroupHeader;
    m_header.membership = m_membership;
    if (m_membership) m_header.identifier = m_membership->id.rawValue;
    m_header.title = headerTitle(m_membership, userHasTeams);
    auto children = std::make_shared<std::vector<GroupingListElement>>();
    if (combined && projects && projects->rootWrapper) {
        for (const ProjectWrapper* w : projects->rootWrapper->children)
            if (w && w->backingEntity) children->push_back(projectElement(combined, w));
    }
    if (!m_membership) {
        GroupingListElement none;
        none.kind = GroupingListElement::Kind::noProject;
        none.representedGroup = RepresentedGroup::noProject;
        none.title = L("No Project", "Grouping List: Title of the element that stands for activities without a project.");
        none.predicate = ActivityPredicate::noProject();
        children->push_back(std::move(none));
    }
    m_header.children = std::move(children);

    totalDurationsByElement
        .subscribe([this](const ItemDurations& durations) {
            m_durations = durations;
            m_badgesDidChange.accept(rx::unit);
        })
        .disposed(m_disposeBag);
}

ProjectGroupingListViewModel::~ProjectGroupingListViewModel() = default;

std::optional<QString> ProjectGroupingListViewModel::badgeValue(const GroupingListElement& element,
                                                                bool includeSubelements) const
{
    double seconds = 0;
    switch (element.kind) {
    case GroupingListElement::Kind::project:
        seconds = includeSubelements ? subtreeSeconds(element, m_durations) : [&] {
            const auto& times = m_durations.concreteTimes();
            auto it = element.identifier ? times.find(*element.identifier) : times.end();
            return it == times.end() ? 0.0 : it->second;
        }();
        break;
    case GroupingListElement::Kind::noProject:
        seconds = m_durations.unassignedTime().value_or(0);
        break;
    case GroupingListElement::Kind::allActivities:
        seconds = m_durations.totalTime();
        break;
    default:
        return std::nullopt;
    }
    const QString text = formatBadge(seconds);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

bool ProjectGroupingListViewModel::permissionAvailable(TeamPermission permission, const GroupingListElement& element) const
{
    if (element.kind == GroupingListElement::Kind::noProject || element.kind == GroupingListElement::Kind::allActivities)
        return false;
    if (!m_membership) return true;
    return m_membership->hasPermission(permission);
}

struct FilterGroupingListViewModel::State {
    std::shared_ptr<const FiltersHolder> filters;
    std::shared_ptr<LatestComputation<std::map<qint64, double>>> computation;
};

FilterGroupingListViewModel::FilterGroupingListViewModel(std::shared_ptr<PotentiallyMutableDatabase>,
                                                         std::shared_ptr<const FiltersHolder> filters,
                                                         rx::Observable<AppActivitiesHolder> normalAppActivities,
                                                         rx::Observable<bool> filterListVisible,
                                                         OperationQueue& queueForLongRunningTasks)
    : m_state(std::make_shared<State>()), m_durations(std::make_shared<std::map<qint64, double>>())
{
    m_state->filters = filters;
    m_header.kind = GroupingListElement::Kind::groupHeader;
    m_header.representedGroup = RepresentedGroup::filterGroupHeader;
    m_header.title = headerTitle();
    auto children = std::make_shared<std::vector<GroupingListElement>>();
    if (filters && filters->rootWrapper) {
        for (const FilterWrapper* w : filters->rootWrapper->children) {
            if (!w || !w->backingEntity) continue;
            GroupingListElement e;
            e.kind = GroupingListElement::Kind::filter;
            e.identifier = w->backingEntity->id.rawValue;
            e.title = w->title();
            e.filterWrapper = std::shared_ptr<const FilterWrapper>(filters, w);
            e.isTitleEditable = true;
            // A filter without a rule lets nothing through.
            e.predicate = w->backingEntity->predicate ? ActivityPredicate::rule(*w->backingEntity->predicate)
                                                      : ActivityPredicate();
            e.children = std::make_shared<std::vector<GroupingListElement>>();
            children->push_back(std::move(e));
        }
    }
    m_header.children = std::move(children);

    auto durations = m_durations;
    rx::PublishRelay<rx::Unit> changed = m_badgesDidChange;
    m_state->computation = std::make_shared<LatestComputation<std::map<qint64, double>>>(
        queueForLongRunningTasks, [durations, changed](const std::map<qint64, double>& result) {
            if (*durations == result) return;
            *durations = result;
            changed.accept(rx::unit);
        });
    std::weak_ptr<State> weakState = m_state;
    // Only while the list is visible: a hidden list computes nothing.
    rx::combineLatest(normalAppActivities, filterListVisible.distinctUntilChanged())
        .subscribe([weakState](const std::tuple<AppActivitiesHolder, bool>& value) {
            auto state = weakState.lock();
            if (!state || !std::get<1>(value) || !state->filters) return;
            const auto filters = state->filters;
            const AppActivitiesHolder apps = std::get<0>(value);
            state->computation->request([filters, apps](const Operation&) -> std::optional<std::map<qint64, double>> {
                return durationsByFilter(*filters, apps);
            });
        })
        .disposed(m_disposeBag);
}

FilterGroupingListViewModel::~FilterGroupingListViewModel() = default;

namespace {

// Evaluates several rules against many activities. A comparison's answer
// depends only on its field's value, and the values of a range repeat (the
// same window titles and pages all day): each comparison is evaluated once
// per distinct value of its field, and the rules' AND, OR and NOT combine
// the remembered answers.
class RuleBatchEvaluator {
public:
    explicit RuleBatchEvaluator(const std::vector<const Predicate*>& rules)
    {
        for (const Predicate* rule : rules) m_roots.push_back(add(*rule));
        m_answers.resize(m_comparisons.size());
        m_valueIndexes.resize(m_fields.size());
    }

    // Answers, for each rule in order, whether the activity matches it.
    void evaluate(const AppActivityWithStrings& activity, std::vector<char>& matches)
    {
        const AppActivityPredicateSubject subject(activity);
        for (size_t f = 0; f < m_fields.size(); ++f) m_valueIndexes[f] = valueIndex(f, subject);
        std::optional<PredicateEvaluationCache> cache;
        for (size_t c = 0; c < m_comparisons.size(); ++c) {
            const int value = m_valueIndexes[size_t(m_comparisons[c].fieldSlot)];
            std::vector<signed char>& known = m_answers[c];
            if (size_t(value) >= known.size()) known.resize(size_t(value) + 1, -1);
            if (known[size_t(value)] < 0) {
                if (!cache) cache.emplace(subject);
                known[size_t(value)] = m_comparisons[c].predicate->evaluate(*cache) ? 1 : 0;
            }
            m_comparisonResults[c] = known[size_t(value)] != 0;
        }
        matches.resize(m_roots.size());
        for (size_t r = 0; r < m_roots.size(); ++r) matches[r] = combine(m_roots[r]) ? 1 : 0;
    }

private:
    struct Node {
        Predicate::Kind kind = Predicate::Kind::constant;
        bool constant = false;
        int comparison = -1;            // comparison: its index
        std::vector<int> subnodes;      // conjunction, disjunction, negation
    };
    struct Comparison {
        const Predicate* predicate = nullptr;
        int fieldSlot = 0;
    };

    int add(const Predicate& predicate)
    {
        Node node;
        node.kind = predicate.kind();
        switch (node.kind) {
        case Predicate::Kind::constant: node.constant = predicate.constantValue(); break;
        case Predicate::Kind::comparison: {
            const PredicateField field = predicate.field();
            auto slot = std::find(m_fields.begin(), m_fields.end(), field);
            if (slot == m_fields.end()) slot = m_fields.insert(m_fields.end(), field);
            node.comparison = int(m_comparisons.size());
            m_comparisons.push_back({&predicate, int(slot - m_fields.begin())});
            m_comparisonResults.push_back(false);
            break;
        }
        default:
            for (const Predicate& sub : predicate.subpredicates()) node.subnodes.push_back(add(sub));
        }
        m_nodes.push_back(std::move(node));
        return int(m_nodes.size()) - 1;
    }

    bool combine(int index) const
    {
        const Node& node = m_nodes[size_t(index)];
        switch (node.kind) {
        case Predicate::Kind::constant: return node.constant;
        case Predicate::Kind::comparison: return m_comparisonResults[size_t(node.comparison)];
        case Predicate::Kind::conjunction:
            for (int sub : node.subnodes)
                if (!combine(sub)) return false;
            return true;
        case Predicate::Kind::disjunction:
            for (int sub : node.subnodes)
                if (combine(sub)) return true;
            return false;
        case Predicate::Kind::negation: return node.subnodes.empty() || !combine(node.subnodes.front());
        }
        return false;
    }

    // The index of the subject's value of the slot's field among the values
    // seen so far (0: absent).
    int valueIndex(size_t slot, const PredicateSubject& subject)
    {
        QHash<QString, int>& seen = m_values[m_fields[slot]];
        QString key;
        if (predicateFieldIsList(m_fields[slot])) {
            const std::optional<QStringList> list = subject.stringListValue(m_fields[slot]);
            if (!list) return 0;
            // The elements, each closed, so that no two lists share a key.
            for (const QString& element : *list) key += element + QChar(0);
        } else {
            std::optional<QString> value = subject.stringValue(m_fields[slot]);
            if (!value) return 0;
            key = std::move(*value);
        }
        auto it = seen.constFind(key);
        if (it != seen.constEnd()) return *it;
        const int index = int(seen.size()) + 1;
        seen.insert(key, index);
        return index;
    }

    std::vector<Node> m_nodes;
    std::vector<int> m_roots;
    std::vector<Comparison> m_comparisons;
    std::vector<char> m_comparisonResults;
    // Per comparison and value index: -1 not evaluated yet, else the answer.
    std::vector<std::vector<signed char>> m_answers;
    std::vector<PredicateField> m_fields;
    std::map<PredicateField, QHash<QString, int>> m_values;
    std::vector<int> m_valueIndexes;
};

}  // namespace

std::map<qint64, double> FilterGroupingListViewModel::durationsByFilter(const FiltersHolder& filters,
                                                                       const AppActivitiesHolder& apps)
{
    std::map<qint64, double> result;
    if (!filters.rootWrapper) return result;
    std::vector<qint64> ids;
    std::vector<const Predicate*> rules;
    for (const FilterWrapper* w : filters.rootWrapper->children)
        if (w && w->backingEntity && w->backingEntity->predicate) {
            ids.push_back(w->backingEntity->id.rawValue);
            rules.push_back(&*w->backingEntity->predicate);
        }
    if (rules.empty()) return result;
    RuleBatchEvaluator evaluator(rules);
    std::vector<double> totals(rules.size(), 0);
    std::vector<char> matched(rules.size(), 0);
    std::vector<char> matches;
    const double lo = apps.range().startSeconds(), hi = apps.range().endSeconds();
    for (const auto& a : apps.items()) {
        const double d = std::min(a.endDate, hi) - std::max(a.startDate, lo);
        if (!(d > 0)) continue;
        evaluator.evaluate(a, matches);
        for (size_t r = 0; r < rules.size(); ++r)
            if (matches[r]) {
                totals[r] += d;
                matched[r] = 1;
            }
    }
    for (size_t r = 0; r < rules.size(); ++r)
        if (matched[r]) result[ids[r]] += totals[r];
    return result;
}

std::optional<QString> FilterGroupingListViewModel::badgeValue(const GroupingListElement& element, bool) const
{
    if (element.kind != GroupingListElement::Kind::filter || !element.identifier) return std::nullopt;
    auto it = m_durations->find(*element.identifier);
    if (it == m_durations->end()) return std::nullopt;
    const QString text = formatBadge(it->second);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// MARK: - The combined model

CombinedGroupingListViewModel::CombinedGroupingListViewModel(GroupingListContentType contentType)
    : m_contentType(contentType)
{
    m_allActivities.kind = GroupingListElement::Kind::allActivities;
    m_allActivities.representedGroup = RepresentedGroup::allActivities;
    m_allActivities.title = contentType == GroupingListContentType::projects
                                ? L("All Activities", "Grouping List: Title of the element that stands for all activities.")
                                : L("No Filter", "Grouping List: Title of the element that applies no filter.");
    optionKeyIsHeld = [] { return (NSApplication::currentModifierFlags() & EventModifierFlags::option) != 0; };
}

CombinedGroupingListViewModel::~CombinedGroupingListViewModel() = default;

void CombinedGroupingListViewModel::prepare(
    rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>> groupingLists)
{
    groupingLists
        .subscribe([this](const std::vector<std::shared_ptr<GroupingListViewModel>>& lists) {
            m_groupingLists = lists;
            rebuild();
            m_didChange.accept(rx::unit);
        })
        .disposed(m_disposeBag);
}

void CombinedGroupingListViewModel::index(const GroupingListElement& element, const std::optional<QString>& parentKey)
{
    const QString key = element.key();
    m_byKey.insert(key, element);
    if (parentKey) m_parentKey.insert(key, *parentKey);
    for (const auto& child : element.fullChildren()) index(child, key);
}

void CombinedGroupingListViewModel::rebuild()
{
    m_elements.clear();
    m_byKey.clear();
    m_parentKey.clear();
    m_sectionOfKey.clear();
    m_sectionBag = rx::DisposeBag();
    if (m_contentType == GroupingListContentType::projects) {
        m_elements.push_back(m_allActivities);
        index(m_allActivities, std::nullopt);
    }
    for (const auto& list : m_groupingLists) {
        if (!list) continue;
        for (auto& element : list->elements()) {
            const int before = int(m_byKey.size());
            index(element, std::nullopt);
            (void)before;
            for (const auto& e : element.displayableChildrenSubtree(true)) m_sectionOfKey.insert(e.key(), list.get());
            m_elements.push_back(std::move(element));
        }
        list->badgesDidChange()
            .subscribe([this](const rx::Unit&) { m_didChange.accept(rx::unit); })
            .disposed(m_sectionBag);
    }
    // All Activities' badge comes from the first section that has one.
    if (!m_groupingLists.empty() && m_groupingLists.front())
        m_sectionOfKey.insert(m_allActivities.key(), m_groupingLists.front().get());
}

rx::Observable<std::vector<GroupingListElement>> CombinedGroupingListViewModel::selectedElements() const
{
    return m_selectedElements.asObservable();
}

void CombinedGroupingListViewModel::selectionDidChange(const std::vector<GroupingListElement>& elements)
{
    const auto current = m_selectedElements.value();
    // Elements compare by kind and identifier; a renamed element is news too.
    const bool same = current.size() == elements.size() &&
                      std::equal(current.begin(), current.end(), elements.begin(),
                                 [](const GroupingListElement& a, const GroupingListElement& b) {
                                     return a == b && a.title == b.title && a.predicate == b.predicate;
                                 });
    if (same) return;
    m_selectedElements.accept(elements);
}

std::optional<ActivityPredicate> CombinedGroupingListViewModel::predicateFor(
    const std::vector<GroupingListElement>& elements)
{
    if (elements.empty()) return std::nullopt;
    std::vector<ActivityPredicate> parts;
    std::set<qint64> projectIDs;
    for (const auto& element : elements) {
        switch (element.kind) {
        case GroupingListElement::Kind::allActivities:
            return std::nullopt;
        case GroupingListElement::Kind::project:
            if (element.predicate) parts.push_back(*element.predicate);
            else if (element.identifier) projectIDs.insert(*element.identifier);
            break;
        case GroupingListElement::Kind::noProject:
            parts.push_back(ActivityPredicate::noProject());
            break;
        case GroupingListElement::Kind::filter:
            if (element.predicate) parts.push_back(*element.predicate);
            else if (auto filter = element.filter(); filter && filter->predicate)
                parts.push_back(ActivityPredicate::rule(*filter->predicate));
            break;
        case GroupingListElement::Kind::groupHeader:
        case GroupingListElement::Kind::virtualGroup:
            break;
        }
    }
    if (!projectIDs.empty()) parts.push_back(ActivityPredicate::projects(std::move(projectIDs)));
    return ActivityPredicate::orCombined(parts);
}

rx::Observable<std::optional<ActivityPredicate>> CombinedGroupingListViewModel::predicateForSelectedElements() const
{
    return m_selectedElements.map([](const std::vector<GroupingListElement>& elements) { return predicateFor(elements); })
        .distinctUntilChanged();
}

std::vector<GroupingListElement> CombinedGroupingListViewModel::selectedItems(
    const std::vector<GroupingListElement>& proposed, bool alsoIncludeChildren) const
{
    std::vector<GroupingListElement> result;
    QSet<QString> keys;
    QSet<QString> before;
    for (const auto& e : m_selectedElements.value()) before.insert(e.key());
    const auto add = [&](const GroupingListElement& e) {
        if (e.isGroupHeader()) return;
        if (!keys.contains(e.key())) {
            keys.insert(e.key());
            result.push_back(e);
        }
    };
    for (const auto& e : proposed) {
        add(e);
        if (alsoIncludeChildren && !before.contains(e.key())) {
            const auto full = element(e.key()).value_or(e);
            for (const auto& child : m_displaysArchivedElements ? full.fullChildren() : full.childrenWithoutArchived())
                add(child);
        }
    }
    // "All Activities" with other rows: the row that was just added wins.
    const bool hasAll = keys.contains(m_allActivities.key());
    if (hasAll && result.size() > 1) {
        if (before.contains(m_allActivities.key()))
            result.erase(std::remove(result.begin(), result.end(), m_allActivities), result.end());
        else
            result = {m_allActivities};
    }
    if (result.empty() && m_contentType == GroupingListContentType::projects && !m_elements.empty())
        result.push_back(m_allActivities);
    return result;
}

std::optional<QString> CombinedGroupingListViewModel::badgeValue(const GroupingListElement& element,
                                                                 bool includeSubelements) const
{
    return badgeValue(element, includeSubelements, element.key());
}

std::optional<QString> CombinedGroupingListViewModel::badgeValue(const GroupingListElement& element,
                                                                 bool includeSubelements, const QString& key) const
{
    auto it = m_sectionOfKey.constFind(key);
    if (it == m_sectionOfKey.constEnd() || !it.value()) return std::nullopt;
    const GroupingListElement* full = findElement(key);
    return it.value()->badgeValue(full ? *full : element, includeSubelements);
}

QVariant CombinedGroupingListViewModel::persistentObject(const GroupingListElement& element) const
{
    return element.key();
}

std::optional<GroupingListElement> CombinedGroupingListViewModel::item(const QVariant& persistentObject) const
{
    if (persistentObject.typeId() != QMetaType::QString) return std::nullopt;
    return element(persistentObject.toString());
}

const GroupingListElement* CombinedGroupingListViewModel::findElement(const QString& key) const
{
    auto it = m_byKey.constFind(key);
    return it == m_byKey.constEnd() ? nullptr : &it.value();
}

std::optional<GroupingListElement> CombinedGroupingListViewModel::element(const QString& key) const
{
    auto it = m_byKey.find(key);
    if (it == m_byKey.end()) return std::nullopt;
    return it.value();
}

std::optional<GroupingListElement> CombinedGroupingListViewModel::parent(const GroupingListElement& element) const
{
    auto it = m_parentKey.find(element.key());
    if (it == m_parentKey.end()) return std::nullopt;
    return this->element(it.value());
}

bool CombinedGroupingListViewModel::permissionAvailable(TeamPermission permission, const GroupingListElement& element) const
{
    if (element.kind == GroupingListElement::Kind::groupHeader) {
        if (element.representedGroup == RepresentedGroup::filterGroupHeader) return true;
        return !element.membership || element.membership->hasPermission(permission);
    }
    auto it = m_sectionOfKey.find(element.key());
    if (it == m_sectionOfKey.end() || !it.value()) return false;
    return it.value()->permissionAvailable(permission, element);
}

void CombinedGroupingListViewModel::setDisplaysArchivedElements(bool displays)
{
    if (displays == m_displaysArchivedElements) return;
    m_displaysArchivedElements = displays;
    m_didChange.accept(rx::unit);
}

// MARK: - Drag and drop

struct CombinedGroupingListViewModel::DropPlan {
    enum class Action { activities, rules, moveProjects, moveFilters };
    Action action = Action::activities;
    GroupingListElement target;
    std::optional<DroppedActivities> activities;
    std::vector<Predicate> rules;
    bool rulesFromActivities = false;
    std::vector<qint64> movedIDs;
    std::optional<Identifier<Project>> parentID;
    int index = 0;
    bool expandTarget = false;
    std::vector<GroupingListDropType> types;
    DragOperation operation = DragOperations::none;
};

bool CombinedGroupingListViewModel::writeItems(const std::vector<GroupingListElement>& items, Pasteboard& pasteboard) const
{
    if (!m_db) return false;
    std::vector<qint64> projects, filters;
    for (const auto& e : items) {
        if (!e.identifier) continue;
        if (e.kind == GroupingListElement::Kind::project) projects.push_back(*e.identifier);
        else if (e.kind == GroupingListElement::Kind::filter) filters.push_back(*e.identifier);
    }
    bool wrote = false;
    if (!projects.empty()) wrote |= PasteboardIDWrapper::write(pasteboard, PasteboardIDWrapper::projectIDsType(), *m_db, projects);
    if (!filters.empty()) wrote |= PasteboardIDWrapper::write(pasteboard, PasteboardIDWrapper::filterIDsType(), *m_db, filters);
    return wrote;
}

std::optional<CombinedGroupingListViewModel::DropPlan> CombinedGroupingListViewModel::planDrop(
    const Pasteboard& pasteboard, DragOperation operation, const std::optional<GroupingListElement>& proposedItem,
    int childIndex) const
{
    if (!m_db) return std::nullopt;
    using Kind = GroupingListElement::Kind;
    const std::optional<GroupingListElement> item =
        proposedItem ? element(proposedItem->key()) : std::optional<GroupingListElement>();
    if (proposedItem && !item) return std::nullopt;
    DropPlan plan;

    // Projects and filters of this list move within it.
    const auto projectIDs = PasteboardIDWrapper::read(pasteboard, PasteboardIDWrapper::projectIDsType(), *m_db);
    const auto filterIDs = PasteboardIDWrapper::read(pasteboard, PasteboardIDWrapper::filterIDsType(), *m_db);
    if (!projectIDs.empty() || !filterIDs.empty()) {
        if (!item || !(operation & (DragOperations::move | DragOperations::generic))) return std::nullopt;
        plan.types.push_back(GroupingListDropType::of(GroupingListDropType::Kind::otherGroupingListElement));
        plan.operation = DragOperations::move;
        if (!projectIDs.empty() && m_contentType == GroupingListContentType::projects && filterIDs.empty()) {
            // The new parent: a project (on it: at its end) or a header.
            std::optional<TeamMembership> list;
            if (item->kind == Kind::project) {
                const auto project = item->project();
                if (!project) return std::nullopt;
                plan.parentID = project->id;
                if (project->membershipID) {
                    auto header = element(QStringLiteral("projects:team:%1").arg(project->membershipID->rawValue));
                    if (!header) return std::nullopt;
                }
            } else if (item->kind != Kind::groupHeader || item->representedGroup != RepresentedGroup::projectGroupHeader) {
                return std::nullopt;
            }
            std::optional<qint64> listID = item->identifier;
            if (item->kind == Kind::project) {
                const auto m = item->project()->membershipID;
                listID = m ? std::optional<qint64>(m->rawValue) : std::nullopt;
            }
            const auto& siblings = item->fullChildren();
            std::set<qint64> moved(projectIDs.begin(), projectIDs.end());
            for (qint64 id : projectIDs) {
                const auto e = element(QStringLiteral("project:%1").arg(id));
                if (!e || !e->project()) return std::nullopt;
                const auto m = e->project()->membershipID;
                if ((m ? std::optional<qint64>(m->rawValue) : std::nullopt) != listID) return std::nullopt;
                // Never into its own subtree.
                if (item->kind == Kind::project) {
                    for (const auto& d : e->displayableChildrenSubtree(true))
                        if (d == *item) return std::nullopt;
                }
            }
            int index = childIndex < 0 ? int(siblings.size()) : childIndex;
            // Rows of moved projects above the drop row leave their place.
            int above = 0;
            for (int i = 0; i < std::min(index, int(siblings.size())); ++i)
                if (siblings[size_t(i)].identifier && siblings[size_t(i)].kind == Kind::project &&
                    moved.count(*siblings[size_t(i)].identifier))
                    ++above;
            plan.index = std::max(0, index - above);
            plan.action = DropPlan::Action::moveProjects;
            plan.movedIDs = projectIDs;
            plan.target = *item;
            plan.expandTarget = item->kind == Kind::project && childIndex < 0;
            return plan;
        }
        if (!filterIDs.empty() && m_contentType == GroupingListContentType::filters && projectIDs.empty()) {
            if (item->representedGroup != RepresentedGroup::filterGroupHeader || childIndex < 0) return std::nullopt;
            std::set<qint64> moved(filterIDs.begin(), filterIDs.end());
            const auto& siblings = item->fullChildren();
            for (qint64 id : filterIDs)
                if (!element(QStringLiteral("filter:%1").arg(id))) return std::nullopt;
            int above = 0;
            for (int i = 0; i < std::min(childIndex, int(siblings.size())); ++i)
                if (siblings[size_t(i)].identifier && moved.count(*siblings[size_t(i)].identifier)) ++above;
            plan.index = std::max(0, childIndex - above);
            plan.action = DropPlan::Action::moveFilters;
            plan.movedIDs = filterIDs;
            plan.target = *item;
            return plan;
        }
        return std::nullopt;
    }

    // Everything else lands on a project, a filter or "No Project".
    if (!item || childIndex >= 0) return std::nullopt;
    const bool onProject = item->kind == Kind::project && item->project();
    const bool onFilter = item->kind == Kind::filter && item->filter();
    const bool onNoProject = item->kind == Kind::noProject;
    if (!onProject && !onFilter && !onNoProject) return std::nullopt;
    plan.target = *item;

    bool refusedRule = false;
    const auto rule = readPredicate(pasteboard, &refusedRule);
    if (refusedRule) return std::nullopt;
    if (auto activities = readActivities(pasteboard, *m_db)) {
        plan.action = DropPlan::Action::activities;
        plan.activities = std::move(activities);
        plan.types.push_back(GroupingListDropType::of(GroupingListDropType::Kind::activities));
        if (rule) {
            if (onNoProject) return std::nullopt;
            plan.rules.push_back(*rule);
            plan.types.push_back(GroupingListDropType::of(GroupingListDropType::Kind::predicate));
        } else if (onFilter || (onProject && optionKeyIsHeld && optionKeyIsHeld())) {
            plan.rulesFromActivities = true;
        }
        if (onProject && !permissionAvailable(TeamPermission::assignActivities, *item)) return std::nullopt;
        plan.operation = onFilter ? DragOperations::link : DragOperations::copy;
        return plan;
    }
    if (onNoProject) return std::nullopt;
    if (rule) {
        plan.action = DropPlan::Action::rules;
        plan.rules.push_back(*rule);
        plan.types.push_back(GroupingListDropType::of(GroupingListDropType::Kind::predicate));
        plan.operation = DragOperations::link;
        return plan;
    }
    auto hosts = urlPredicates(pasteboard);
    if (!hosts.empty()) {
        plan.action = DropPlan::Action::rules;
        plan.rules = std::move(hosts);
        plan.types.push_back(GroupingListDropType::of(GroupingListDropType::Kind::url));
        plan.operation = DragOperations::link;
        return plan;
    }
    return std::nullopt;
}

DragOperation CombinedGroupingListViewModel::validateDrop(const Pasteboard& pasteboard, DragOperation operation,
                                                          const std::optional<GroupingListElement>& proposedItem,
                                                          int proposedChildIndex) const
{
    const auto plan = planDrop(pasteboard, operation, proposedItem, proposedChildIndex);
    return plan ? plan->operation : DragOperations::none;
}

GroupingListDropResult CombinedGroupingListViewModel::acceptDrop(const Pasteboard& pasteboard, DragOperation operation,
                                                                 const std::optional<GroupingListElement>& item,
                                                                 int childIndex)
{
    GroupingListDropResult result;
    auto plan = planDrop(pasteboard, operation, item, childIndex);
    if (!plan) return result;
    std::vector<TaskActivity> covering;
    const DropPlan& p = *plan;
    const bool ok = m_db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [&](DatabaseMutator& m) {
        const auto target = p.target;
        const std::optional<Identifier<Project>> projectID =
            target.kind == GroupingListElement::Kind::project ? std::optional(target.project()->id) : std::nullopt;
        switch (p.action) {
        case DropPlan::Action::moveProjects:
            for (size_t i = 0; i < p.movedIDs.size(); ++i)
                Project::Move(Identifier<Project>(p.movedIDs[i]), p.parentID, p.index + int(i)).enforcePermissionsAndApply(m);
            return;
        case DropPlan::Action::moveFilters:
            for (size_t i = 0; i < p.movedIDs.size(); ++i)
                Filter::Move(Identifier<Filter>(p.movedIDs[i]), p.index + int(i)).enforcePermissionsAndApply(m);
            return;
        case DropPlan::Action::activities:
        case DropPlan::Action::rules:
            break;
        }
        std::vector<Predicate> added = p.rules;
        if (p.activities) {
            if (target.kind != GroupingListElement::Kind::filter) {
                covering = coveringTaskActivities(m.connection(), p.activities->appActivityIDs, p.activities->taskActivityIDs);
                AppActivity::SetProjectID(projectID, p.activities->appActivityIDs).enforcePermissionsAndApply(m);
                TaskActivity::SetProjectID(projectID, p.activities->taskActivityIDs).enforcePermissionsAndApply(m);
            }
            if (p.rulesFromActivities) {
                std::unordered_set<size_t> seen;
                for (const auto& id : p.activities->appActivityIDs) {
                    if (added.size() >= 500) break;
                    if (auto rule = ruleForActivity(m.connection(), id); rule && seen.insert(rule->hash()).second)
                        added.push_back(*rule);
                }
            }
        }
        if (added.empty()) return;
        std::vector<Predicate> all;
        if (target.kind == GroupingListElement::Kind::project) {
            const Project current = m.requireProject(*projectID);
            if (current.predicate) all.push_back(*current.predicate);
            all.insert(all.end(), added.begin(), added.end());
            Project::setPredicate(mergeAsOrPredicate(all, 1), *projectID).enforcePermissionsAndApply(m);
        } else if (target.kind == GroupingListElement::Kind::filter) {
            const auto filter = target.filter();
            auto st = m.connection().prepare("SELECT predicate FROM filter WHERE id = ?1 AND deleted_at IS NULL");
            st.bind(1, filter->id.rawValue);
            if (!st.step()) throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The filter no longer exists."));
            if (auto current = rows::predicate(st.optionalText(0))) all.push_back(*current);
            all.insert(all.end(), added.begin(), added.end());
            Filter::SetPredicate(mergeAsOrPredicate(all, 1), filter->id).enforcePermissionsAndApply(m);
        }
    });
    if (!ok) return result;
    result.dropResult = true;
    result.shouldExpandElement = p.expandTarget;
    result.dropTypes = p.types;
    if (!covering.empty()) {
        GroupingListDropType inside = GroupingListDropType::of(GroupingListDropType::Kind::activitiesInsideTaskActivities);
        inside.taskActivities = std::move(covering);
        result.dropTypes.push_back(std::move(inside));
    }
    return result;
}

std::optional<Project> soleProject(const std::vector<GroupingListElement>& elements,
                                   const std::shared_ptr<const CombinedProjectsHolder>& holder)
{
    if (elements.size() != 1 || !holder) return std::nullopt;
    const GroupingListElement& element = elements.front();
    if (element.kind != GroupingListElement::Kind::project || !element.identifier) return std::nullopt;
    const auto wrapper = holder->wrapper(Identifier<Project>(*element.identifier));
    if (!wrapper || !wrapper->backingEntity) return std::nullopt;
    return *wrapper->backingEntity;
}
