#include "HalvikUI/graphs/ActivityHourTable.h"

#include "HalvikUI/activitylists/ActivityModel.h"
#include "HalvikUI/activitylists/TimeTotals.h"

#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

constexpr double secondsPerHour = 3600;
constexpr qint64 julianDayOfUnixEpoch = 2440588;
// A range longer than this (about 57 years) has no hours: nothing to show.
constexpr double maxHoursInRange = 500000;

bool cancelled(const Operation* operation) { return operation && operation->isCancelled(); }

// Seconds since 1970 of seconds since the reference date.
double unixSeconds(double referenceSeconds) { return referenceSeconds + double(ReferenceDate::unixSecondsOfReferenceDate); }

// The offset from UTC in force at `referenceSeconds`.
int offsetAt(const QTimeZone& zone, double referenceSeconds)
{
    const qint64 ms = qint64(std::floor(unixSeconds(referenceSeconds))) * 1000;
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
}

// Dense indices of identifiers, in order of first sight: a flat table for
// the small identifiers databases hand out, a hash for the rest.
class ItemIndex {
public:
    std::uint32_t operator()(qint64 id)
    {
        if (id >= 0 && id < flatSize) {
            if (m_flat.empty()) m_flat.assign(size_t(flatSize), 0);
            std::uint32_t& slot = m_flat[size_t(id)];
            if (slot == 0) {
                m_ids.push_back(id);
                slot = std::uint32_t(m_ids.size());
            }
            return slot - 1;
        }
        const auto [it, inserted] = m_other.try_emplace(id, std::uint32_t(m_ids.size()));
        if (inserted) m_ids.push_back(id);
        return it->second;
    }
    size_t size() const { return m_ids.size(); }
    std::vector<qint64> takeIDs() { return std::move(m_ids); }

private:
    static constexpr qint64 flatSize = 1 << 16;
    std::vector<std::uint32_t> m_flat;
    std::unordered_map<qint64, std::uint32_t> m_other;
    std::vector<qint64> m_ids;
};

// Collects the cells of one layer hour by hour; hours arrive in order.
class LayerBuilder {
public:
    LayerBuilder(ActivityHourTable::Layers& out, size_t hourCount) : m_out(out), m_hourCount(hourCount)
    {
        m_out.offsets.assign(hourCount + 1, 0);
        m_out.cells.clear();
    }

    void add(size_t hour, std::uint32_t item, double seconds)
    {
        if (hour != m_current) flushUntil(hour);
        if (item >= m_sums.size()) m_sums.resize(size_t(item) + 1, -1);
        double& sum = m_sums[item];
        if (sum < 0) {
            sum = 0;
            m_touched.push_back(item);
        }
        sum += seconds;
    }

    void finish() { flushUntil(m_hourCount); }

private:
    // Closes every hour before `hour`.
    void flushUntil(size_t hour)
    {
        if (m_current >= m_hourCount) return;
        for (std::uint32_t item : m_touched) {
            m_out.cells.push_back({item, m_sums[item]});
            m_sums[item] = -1;
        }
        m_touched.clear();
        const auto size = std::uint32_t(m_out.cells.size());
        for (size_t h = m_current; h < hour && h < m_hourCount; ++h) m_out.offsets[h + 1] = size;
        m_current = hour;
    }

    ActivityHourTable::Layers& m_out;
    size_t m_hourCount;
    size_t m_current = 0;
    std::vector<double> m_sums;  // -1: not in this hour
    std::vector<std::uint32_t> m_touched;
};

// Splits stretches (arriving in time order) at the table's hours.
class HourSplitter {
public:
    explicit HourSplitter(const std::vector<ActivityHourTable::Hour>& hours) : m_hours(hours) {}

    template <class Add>
    void split(double from, double to, Add&& add)
    {
        while (m_hour < m_hours.size() && m_hours[m_hour].end <= from) ++m_hour;
        size_t hour = m_hour;
        while (from < to && hour < m_hours.size()) {
            const double end = std::min(to, m_hours[hour].end);
            if (end > from) add(hour, end - from);
            from = end;
            if (from >= m_hours[hour].end) ++hour;
        }
    }

private:
    const std::vector<ActivityHourTable::Hour>& m_hours;
    size_t m_hour = 0;
};

struct Row {
    double start;
    double end;
    std::uint32_t project;      // dense index of the project (or of none)
    std::int32_t application;  // dense index; -1 for a time entry
};

// A stretch of time credited to one row.
struct Stretch {
    double from;
    double to;
    std::uint32_t row;
};

// The app activities or the time entries with a finite, positive length
// overlapping [lower, upper), by start.
std::vector<Row> appRowsOf(const AppActivitiesHolder& apps, double lower, double upper, ItemIndex& projects,
                           ItemIndex& applications)
{
    std::vector<Row> rows;
    rows.reserve(apps.items().size());
    for (const AppActivityWithStrings& a : apps.items()) {
        if (!(std::isfinite(a.startDate) && std::isfinite(a.endDate) && a.endDate > a.startDate)) continue;
        if (a.endDate <= lower || a.startDate >= upper) continue;
        rows.push_back({a.startDate, a.endDate, projects(a.projectID ? a.projectID->rawValue : ActivityHourTable::noProject),
                        std::int32_t(applications(qint64(a.applicationID.rawValue)))});
    }
    return rows;
}

std::vector<Row> entryRowsOf(const TaskActivitiesHolder& tasks, double lower, double upper, double now,
                             ItemIndex& projects)
{
    std::vector<Row> rows;
    for (const TaskActivity& t : tasks.items()) {
        const double end = timeline_detail::endOf(t, now);
        if (!(std::isfinite(t.startDate) && std::isfinite(end) && end > t.startDate)) continue;
        if (end <= lower || t.startDate >= upper) continue;
        rows.push_back({t.startDate, end, projects(t.projectID ? t.projectID->rawValue : ActivityHourTable::noProject), -1});
    }
    return rows;
}

// The rows' seconds inside [lower, upper), each credited to the row that
// started last among those covering it (rows of one kind), in time order.
std::vector<Stretch> stretchesOf(const std::vector<Row>& rows, double lower, double upper)
{
    std::vector<Stretch> stretches;
    stretches.reserve(rows.size());
    // Rows that never overlap (what the tracker records) need no ranking.
    bool disjoint = true;
    for (size_t i = 1; i < rows.size() && disjoint; ++i) disjoint = rows[i].start >= rows[i - 1].end;
    if (disjoint) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const double from = std::max(rows[i].start, lower);
            const double to = std::min(rows[i].end, upper);
            if (to > from) stretches.push_back({from, to, std::uint32_t(i)});
        }
        return stretches;
    }
    std::vector<TimeTotalsInterval> intervals;
    intervals.reserve(rows.size());
    for (const Row& row : rows) intervals.push_back({row.start, row.end, row.application < 0});
    forEachCreditedStretch(intervals, DateRangeHolder(lower, upper), [&](double from, double to, size_t index) {
        if (!stretches.empty() && stretches.back().row == index && stretches.back().to == from) stretches.back().to = to;
        else stretches.push_back({from, to, std::uint32_t(index)});
    });
    return stretches;
}

// The time totals rule over app activities and time entries together: the
// entries' stretches win, the app stretches keep what no entry covers.
// Calls `credit(from, to, isEntry, row)` in time order.
template <class Credit>
void combine(const std::vector<Stretch>& apps, const std::vector<Stretch>& entries, Credit&& credit)
{
    size_t e = 0;  // the first entry stretch not yet passed
    size_t emitted = 0;  // entry stretches credited so far
    const auto emitEntriesBefore = [&](double until) {
        while (emitted < entries.size() && entries[emitted].from < until) {
            credit(entries[emitted].from, entries[emitted].to, true, entries[emitted].row);
            ++emitted;
        }
    };
    for (const Stretch& a : apps) {
        while (e < entries.size() && entries[e].to <= a.from) ++e;
        double cur = a.from;
        for (size_t k = e; k < entries.size() && entries[k].from < a.to; ++k) {
            if (entries[k].from > cur) {
                emitEntriesBefore(cur);
                credit(cur, entries[k].from, false, a.row);
            }
            cur = std::max(cur, entries[k].to);
        }
        if (cur < a.to) {
            emitEntriesBefore(cur);
            credit(cur, a.to, false, a.row);
        }
    }
    emitEntriesBefore(INFINITY);
}

// What a fold needs of each project of the table (by dense index): whether
// the projects holder knows it (time of unknown projects is unassigned), its
// rating, and the stacked chart's item it counts for.
struct ProjectInfo {
    bool known = false;
    double rating = 0;
    std::uint32_t stackSlot = 0;
};

std::vector<ProjectInfo> projectInfos(const ActivityHourTable& table, const CombinedProjectsHolder* projects,
                                      const CollapsedProjectsMap* collapsed, std::vector<ItemDurations::Item>* stackItems)
{
    std::vector<ProjectInfo> infos(table.itemCount(ActivityHourTable::Layer::time));
    std::map<ItemDurations::Item, std::uint32_t> slotOf;
    for (std::uint32_t i = 0; i < infos.size(); ++i) {
        const qint64 id = table.itemID(ActivityHourTable::Layer::time, i);
        ProjectInfo& info = infos[i];
        if (id != ActivityHourTable::noProject && projects) {
            const auto it = projects->projectWrappersByID.find(Identifier<Project>(id));
            if (it != projects->projectWrappersByID.end()) {
                info.known = true;
                if (it->second && it->second->backingEntity) {
                    const double score = it->second->backingEntity->productivityScore;
                    info.rating = std::isfinite(score) ? score : 0;
                }
            }
        }
        if (!stackItems) continue;
        ItemDurations::Item item = ItemDurations::unassigned;
        if (info.known) {
            qint64 folded = id;
            if (collapsed) {
                const auto it = collapsed->find(id);
                if (it != collapsed->end()) folded = it->second;
            }
            item = ItemDurations::Item::concrete(folded);
        }
        const auto [slot, inserted] = slotOf.try_emplace(item, std::uint32_t(stackItems->size()));
        if (inserted) stackItems->push_back(item);
        info.stackSlot = slot->second;
    }
    return infos;
}

// Seconds per item of one period in dense slots, taken as a map.
class SlotSums {
public:
    explicit SlotSums(std::vector<ItemDurations::Item> items) : m_items(std::move(items)), m_sums(m_items.size(), -1) {}

    void add(std::uint32_t slot, double seconds)
    {
        double& sum = m_sums[slot];
        if (sum < 0) {
            sum = 0;
            m_touched.push_back(slot);
        }
        sum += seconds;
    }
    std::map<ItemDurations::Item, double> take()
    {
        std::sort(m_touched.begin(), m_touched.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return m_items[a] < m_items[b]; });
        std::map<ItemDurations::Item, double> result;
        for (std::uint32_t slot : m_touched) {
            result.emplace_hint(result.end(), m_items[slot], m_sums[slot]);
            m_sums[slot] = -1;
        }
        m_touched.clear();
        return result;
    }

private:
    std::vector<ItemDurations::Item> m_items;
    std::vector<double> m_sums;  // -1: not in this period
    std::vector<std::uint32_t> m_touched;
};

// The weekday of a Julian day counted from the locale's first day (0 to 6).
int weekdayIndex(qint64 julianDay, int firstDayOfWeek)
{
    const int dayOfWeek = int(((julianDay % 7) + 7) % 7) + 1;  // Monday = 1
    return (dayOfWeek - firstDayOfWeek + 7) % 7;
}

// The shifted day an hour belongs to.
qint64 shiftedDay(const ActivityHourTable::Hour& hour, int hourShift)
{
    return hour.hourOfDay < hourShift ? hour.julianDay - 1 : hour.julianDay;
}

QDateTime utcDateTime(double referenceSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixSeconds(referenceSeconds) * 1000)), QTimeZone::utc());
}

template <class Grouper>
GraphDataHolder<Grouper> messageHolder(Grouper grouper, const QString& message)
{
    GraphDataHolder<Grouper> holder;
    holder.grouper = std::move(grouper);
    holder.contents = message;
    return holder;
}

StackedGraphDataHolder stackedMessageHolder(TimeGrouper grouper, const QString& message)
{
    StackedGraphDataHolder holder;
    holder.grouper = std::move(grouper);
    holder.contents = message;
    return holder;
}

// One period of a time mode: its table hours [firstHour, endHour) and the
// local dates it spans (for labels).
struct Period {
    size_t firstHour = 0;
    size_t endHour = 0;
    QDate startDate;
    QDate endDate;
};

// The periods of a non-hour mode as runs of the hours' period keys.
std::vector<Period> periodsOf(const std::vector<ActivityHourTable::Hour>& hours, TimeGroupingMode mode, int hourShift,
                              size_t limit)
{
    std::vector<Period> periods;
    const int firstDay = int(QLocale().firstDayOfWeek());
    qint64 lastKey = std::numeric_limits<qint64>::min();
    qint64 lastDay = std::numeric_limits<qint64>::min();
    QDate lastDate;
    for (size_t h = 0; h < hours.size(); ++h) {
        const qint64 day = shiftedDay(hours[h], hourShift);
        qint64 key = day;
        QDate start;
        if (day != lastDay || mode == TimeGroupingMode::hour) {
            lastDay = day;
            lastDate = QDate::fromJulianDay(day);
        }
        switch (mode) {
        case TimeGroupingMode::hour:
            key = qint64(h);
            break;
        case TimeGroupingMode::day:
            break;
        case TimeGroupingMode::week:
            key = day - weekdayIndex(day, firstDay);
            break;
        case TimeGroupingMode::month:
            key = qint64(lastDate.year()) * 12 + lastDate.month() - 1;
            break;
        case TimeGroupingMode::year:
            key = lastDate.year();
            break;
        }
        if (key == lastKey && !periods.empty()) {
            periods.back().endHour = h + 1;
            continue;
        }
        lastKey = key;
        if (periods.size() > limit) return periods;  // too many: the caller says so
        switch (mode) {
        case TimeGroupingMode::hour:
        case TimeGroupingMode::day:
            start = lastDate;
            break;
        case TimeGroupingMode::week:
            start = QDate::fromJulianDay(key);
            break;
        case TimeGroupingMode::month:
            start = QDate(lastDate.year(), lastDate.month(), 1);
            break;
        case TimeGroupingMode::year:
            start = QDate(lastDate.year(), 1, 1);
            break;
        }
        Period period;
        period.firstHour = h;
        period.endHour = h + 1;
        period.startDate = start;
        switch (mode) {
        case TimeGroupingMode::hour:
        case TimeGroupingMode::day:
            period.endDate = start.addDays(1);
            break;
        case TimeGroupingMode::week:
            period.endDate = start.addDays(7);
            break;
        case TimeGroupingMode::month:
            period.endDate = start.addMonths(1);
            break;
        case TimeGroupingMode::year:
            period.endDate = start.addYears(1);
            break;
        }
        periods.push_back(period);
    }
    return periods;
}

// Labels of hours, each text made once per fold.
class HourLabeller {
public:
    explicit HourLabeller(const QTimeZone& zone) : m_zone(zone)
    {
        for (int h = 0; h < 24; ++h) m_times[h] = m_locale.toString(QTime(h, 0), QLocale::ShortFormat);
    }

    TimeGrouper::Group group(const ActivityHourTable::Hour& hour, const ActivityHourTable::Hour* next, double end)
    {
        const QString& date = dateText(hour.julianDay);
        const int endHour = next && next->start == end ? next->hourOfDay : (hour.hourOfDay + 1) % 24;
        const QString& shortLabel = m_times[hour.hourOfDay];
        return TimeGrouper::Group(utcDateTime(hour.start), utcDateTime(end), shortLabel,
                                  QStringLiteral("%1, %2 – %3").arg(date, shortLabel, m_times[endHour]));
    }

private:
    const QString& dateText(qint64 julianDay)
    {
        if (julianDay != m_day) {
            m_day = julianDay;
            m_date = m_locale.toString(QDate::fromJulianDay(julianDay), QLocale::ShortFormat);
        }
        return m_date;
    }

    QTimeZone m_zone;
    QLocale m_locale;
    QString m_times[24];
    qint64 m_day = std::numeric_limits<qint64>::min();
    QString m_date;
};

}  // namespace

// ---- Building ----

std::vector<ActivityHourTable::Hour> ActivityHourTable::hoursOf(const DateRangeHolder& range, const QTimeZone& zone)
{
    std::vector<Hour> hours;
    const double lower = range.startSeconds();
    const double upper = range.endSeconds();
    if (!(std::isfinite(lower) && std::isfinite(upper)) || upper <= lower) return hours;
    if ((upper - lower) / secondsPerHour > maxHoursInRange) return hours;
    if (!zone.isValid()) return hoursOf(range, QTimeZone::utc());

    // The zone's offset changes inside the range: (from, offset).
    std::vector<std::pair<double, int>> changes;
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetDataList transitions =
            zone.transitions(utcDateTime(lower), utcDateTime(upper));
        for (const QTimeZone::OffsetData& t : transitions) {
            const double at = double(t.atUtc.toMSecsSinceEpoch()) / 1000.0 - double(ReferenceDate::unixSecondsOfReferenceDate);
            if (at > lower && at < upper) changes.emplace_back(at, t.offsetFromUtc);
        }
    }
    hours.reserve(size_t((upper - lower) / secondsPerHour) + 2 + changes.size());
    int offset = offsetAt(zone, lower);
    size_t nextChange = 0;
    double t = lower;
    while (t < upper) {
        const double changeAt = nextChange < changes.size() ? changes[nextChange].first : INFINITY;
        const double local = unixSeconds(t) + offset;
        const double localHourStart = std::floor(local / secondsPerHour) * secondsPerHour;
        const double end = std::min({localHourStart + secondsPerHour - offset - double(ReferenceDate::unixSecondsOfReferenceDate),
                                     changeAt, upper});
        Hour hour;
        hour.start = t;
        hour.end = end;
        const auto localDays = qint64(std::floor(localHourStart / 86400.0));
        hour.julianDay = localDays + julianDayOfUnixEpoch;
        hour.hourOfDay = int((qint64(localHourStart) - localDays * 86400) / 3600);
        hours.push_back(hour);
        if (!(end > t)) break;  // no progress: rounding at the range's end
        t = end;
        if (t >= changeAt) {
            offset = changes[nextChange].second;
            ++nextChange;
        }
    }
    return hours;
}

std::shared_ptr<const ActivityHourTable> ActivityHourTable::build(const Input& input, const Operation* operation)
{
    auto table = std::make_shared<ActivityHourTable>();
    table->m_range = input.range;
    table->m_timeZone = input.timeZone;
    table->m_now = input.now;
    table->m_filterAllowsTaskActivities = input.filterAllowsTaskActivities;
    table->m_includeTaskActivitiesInProductivityScore = input.includeTaskActivitiesInProductivityScore;
    table->m_hours = hoursOf(input.range, input.timeZone);
    const size_t hourCount = table->m_hours.size();
    for (Layers& layers : table->m_layers) layers.offsets.assign(hourCount + 1, 0);
    if (hourCount == 0 || cancelled(operation)) return cancelled(operation) ? nullptr : table;

    // Rows count within the range and within the range their holder was
    // read for (as the project list counts them).
    double lower = input.range.startSeconds();
    double upper = input.range.endSeconds();
    const DateRangeHolder& rowsRange = input.appActivities.range().duration() > 0 || !input.appActivities.isEmpty()
                                           ? input.appActivities.range()
                                           : input.taskActivities.range();
    if (rowsRange.duration() > 0) {
        lower = std::max(lower, rowsRange.startSeconds());
        upper = std::min(upper, rowsRange.endSeconds());
    }
    if (!(upper > lower)) {
        for (Layers& layers : table->m_layers) layers.offsets.assign(hourCount + 1, 0);
        return table;
    }

    const bool withEntries = input.filterAllowsTaskActivities && !input.taskActivities.isEmpty();
    const bool productivityWithEntries = withEntries && input.includeTaskActivitiesInProductivityScore;
    ItemIndex projectIndex;
    ItemIndex applicationIndex;
    const std::vector<Row> appRows = appRowsOf(input.appActivities, lower, upper, projectIndex, applicationIndex);
    const std::vector<Stretch> appStretches = stretchesOf(appRows, lower, upper);
    if (cancelled(operation)) return nullptr;

    // App activities alone: time per application, and per project for
    // whatever counts without time entries.
    Layers appsOnlyProjects;
    const bool needAppsOnlyProjects = !withEntries || !productivityWithEntries;
    {
        std::optional<LayerBuilder> projects;
        if (needAppsOnlyProjects) projects.emplace(appsOnlyProjects, hourCount);
        LayerBuilder applications(table->m_layers[int(Layer::applications)], hourCount);
        HourSplitter splitter(table->m_hours);
        for (const Stretch& stretch : appStretches) {
            const Row& row = appRows[stretch.row];
            splitter.split(stretch.from, stretch.to, [&](size_t hour, double seconds) {
                if (projects) projects->add(hour, row.project, seconds);
                applications.add(hour, std::uint32_t(row.application), seconds);
            });
        }
        if (projects) projects->finish();
        applications.finish();
    }
    if (cancelled(operation)) return nullptr;

    if (withEntries) {
        const std::vector<Row> entryRows = entryRowsOf(input.taskActivities, lower, upper, input.now, projectIndex);
        const std::vector<Stretch> entryStretches = stretchesOf(entryRows, lower, upper);
        LayerBuilder projects(table->m_layers[int(Layer::time)], hourCount);
        HourSplitter splitter(table->m_hours);
        combine(appStretches, entryStretches, [&](double from, double to, bool isEntry, std::uint32_t index) {
            const std::uint32_t project = isEntry ? entryRows[index].project : appRows[index].project;
            splitter.split(from, to, [&](size_t hour, double seconds) { projects.add(hour, project, seconds); });
        });
        projects.finish();
        if (productivityWithEntries) table->m_productivityIsTime = true;
        else table->m_layers[int(Layer::productivity)] = std::move(appsOnlyProjects);
    } else {
        table->m_layers[int(Layer::time)] = std::move(appsOnlyProjects);
        table->m_productivityIsTime = true;
    }
    table->m_projectIDs = projectIndex.takeIDs();
    table->m_applicationIDs = applicationIndex.takeIDs();
    if (cancelled(operation)) return nullptr;
    return table;
}

std::pair<const ActivityHourTable::Cell*, const ActivityHourTable::Cell*> ActivityHourTable::cells(Layer layer,
                                                                                                  size_t index) const
{
    const Layers& layers =
        m_layers[layer == Layer::productivity && m_productivityIsTime ? int(Layer::time) : int(layer)];
    if (index >= m_hours.size() || layers.offsets.size() != m_hours.size() + 1) return {nullptr, nullptr};
    const Cell* base = layers.cells.data();
    return {base + layers.offsets[index], base + layers.offsets[index + 1]};
}

double ActivityHourTable::totalSeconds(Layer layer) const
{
    const Layers& layers =
        m_layers[layer == Layer::productivity && m_productivityIsTime ? int(Layer::time) : int(layer)];
    double total = 0;
    for (const Cell& cell : layers.cells) total += cell.seconds;
    return total;
}

QString ActivityHourTable::tooManyPeriodsMessage()
{
    return L("Too many bars to show.\nPlease choose a longer time unit.",
             "Charts: Message shown instead of a chart that would have more bars than it can draw.");
}

// ---- Folds ----

DateComponentOutputs ActivityHourTable::foldDateComponents(const std::shared_ptr<const CombinedProjectsHolder>& projects,
                                                           int hourShift) const
{
    DateComponentOutputs out;
    const DateComponentGrouper hourGrouper(DateComponentGroupingMode::hourOfDay);
    const DateComponentGrouper dayGrouper(DateComponentGroupingMode::dayOfWeek);
    const QString noData = GraphEmptyMessage::noData();
    const std::vector<ProjectInfo> infos = projectInfos(*this, projects.get(), nullptr, nullptr);
    std::vector<double> perProjectSeconds(infos.size(), 0);

    double timeByHour[24] = {};
    double timeByWeekday[7] = {};
    double productiveByHour[24] = {};  // Σ rating × seconds
    double productiveByWeekday[7] = {};
    double secondsByHour[24] = {};  // Σ seconds of the productivity layer
    double secondsByWeekday[7] = {};
    double unassigned = 0;
    double total = 0;
    double time = 0;
    // Begun days holding each hour of the day and each weekday.
    std::vector<std::pair<qint64, int>> dayHours;  // (day, hour of day) seen
    std::map<qint64, double> dayStarts;            // shifted day -> its first hour's start
    const int firstDay = int(QLocale().firstDayOfWeek());

    for (size_t h = 0; h < m_hours.size(); ++h) {
        const Hour& hour = m_hours[h];
        const qint64 day = shiftedDay(hour, hourShift);
        dayStarts.emplace(day, hour.start);
        const int weekday = weekdayIndex(day, firstDay);
        auto [timeBegin, timeEnd] = cells(Layer::time, h);
        double hourTime = 0;
        for (const Cell* c = timeBegin; c != timeEnd; ++c) hourTime += c->seconds;
        time += hourTime;
        timeByHour[hour.hourOfDay] += hourTime;
        timeByWeekday[weekday] += hourTime;
        auto [begin, end] = cells(Layer::productivity, h);
        for (const Cell* c = begin; c != end; ++c) {
            const ProjectInfo& info = infos[c->item];
            const double productive = info.rating * c->seconds;
            productiveByHour[hour.hourOfDay] += productive;
            productiveByWeekday[weekday] += productive;
            secondsByHour[hour.hourOfDay] += c->seconds;
            secondsByWeekday[weekday] += c->seconds;
            total += c->seconds;
            if (info.known) perProjectSeconds[c->item] += c->seconds;
            else unassigned += c->seconds;
        }
        if (dayHours.empty() || dayHours.back() != std::pair(day, hour.hourOfDay)) dayHours.emplace_back(day, hour.hourOfDay);
    }

    // Distinct begun days per hour of day and per weekday.
    int daysByHour[24] = {};
    int daysByWeekday[7] = {};
    {
        std::vector<std::pair<qint64, int>> sorted = dayHours;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (const auto& [day, hourOfDay] : sorted)
            if (dayStarts[day] <= m_now) ++daysByHour[hourOfDay];
        for (const auto& [day, start] : dayStarts)
            if (start <= m_now) ++daysByWeekday[weekdayIndex(day, firstDay)];
    }

    const auto averages = [&](const DateComponentGrouper& grouper, const double* seconds, const int* days) {
        if (!(time > 0)) return messageHolder(grouper, noData);
        GraphDataHolder<DateComponentGrouper> result;
        result.grouper = grouper;
        std::vector<GraphDataHolder<DateComponentGrouper>::Group> groups;
        for (const DateComponentGrouper::Group& group : grouper.allGroups()) {
            const int c = group.component;
            groups.push_back({group, days[c] > 0 ? std::optional(seconds[c] / days[c]) : std::nullopt});
        }
        result.contents = std::move(groups);
        return result;
    };
    const auto scores = [&](const DateComponentGrouper& grouper, const double* productive, const double* seconds) {
        if (!(total > 0)) return messageHolder(grouper, noData);
        GraphDataHolder<DateComponentGrouper> result;
        result.grouper = grouper;
        std::vector<GraphDataHolder<DateComponentGrouper>::Group> groups;
        for (const DateComponentGrouper::Group& group : grouper.allGroups()) {
            const int c = group.component;
            groups.push_back({group, seconds[c] > 0 ? std::optional(productive[c] / seconds[c]) : std::nullopt});
        }
        result.contents = std::move(groups);
        return result;
    };
    out.timePerHourOfDay = averages(hourGrouper, timeByHour, daysByHour);
    out.timePerDayOfWeek = averages(dayGrouper, timeByWeekday, daysByWeekday);
    out.productivityScorePerHourOfDay = scores(hourGrouper, productiveByHour, secondsByHour);
    out.productivityScorePerDayOfWeek = scores(dayGrouper, productiveByWeekday, secondsByWeekday);

    double productive = 0;
    std::map<qint64, double> perProject;
    for (std::uint32_t i = 0; i < infos.size(); ++i) {
        if (!infos[i].known || perProjectSeconds[i] <= 0) continue;
        productive += infos[i].rating * perProjectSeconds[i];
        perProject[itemID(Layer::time, i)] += perProjectSeconds[i];
    }
    out.productivityScoreData.itemDurations =
        ItemDurations(std::move(perProject), total, unassigned > 0 ? std::optional(unassigned) : std::nullopt);
    out.productivityScoreData.projects = projects;
    if (total > 0) out.productivityScoreData.score = productive / total;
    return out;
}

std::vector<TimeGrouper::Group> ActivityHourTable::periods(TimeGroupingMode mode, int hourShift, size_t limit) const
{
    std::vector<TimeGrouper::Group> groups;
    const TimeGrouper grouper(mode, m_timeZone, hourShift);
    if (mode == TimeGroupingMode::hour) {
        HourLabeller labeller(m_timeZone);
        for (size_t h = 0; h < m_hours.size() && groups.size() <= limit; ++h)
            groups.push_back(labeller.group(m_hours[h], h + 1 < m_hours.size() ? &m_hours[h + 1] : nullptr, m_hours[h].end));
        return groups;
    }
    const QTime dayStart(std::clamp(hourShift, 0, 23), 0);
    const std::vector<Period> spans = periodsOf(m_hours, mode, hourShift, limit);
    groups.reserve(spans.size());
    // Inside the range a period starts with its first hour; only the first
    // and the last period may reach beyond it.
    const auto boundary = [&](const QDate& date, double fallback) {
        const QDateTime made(date, dayStart, m_timeZone);
        return made.isValid() ? made : utcDateTime(fallback);
    };
    for (size_t p = 0; p < spans.size(); ++p) {
        const Period& period = spans[p];
        const QDateTime start =
            p == 0 ? boundary(period.startDate, m_hours[period.firstHour].start) : utcDateTime(m_hours[period.firstHour].start);
        const QDateTime end = p + 1 < spans.size() ? utcDateTime(m_hours[spans[p + 1].firstHour].start)
                                                   : boundary(period.endDate, m_hours[period.endHour - 1].end);
        groups.push_back(grouper.labelledGroup(start, end, period.startDate));
    }
    return groups;
}

TimeUnitOutputs ActivityHourTable::foldTimeUnits(TimeGroupingMode mode, int hourShift,
                                                 const CollapsedProjectsMap& collapsed,
                                                 const std::shared_ptr<const CombinedProjectsHolder>& projects) const
{
    TimeUnitOutputs out;
    const TimeGrouper grouper(mode, m_timeZone, hourShift);
    const QString noData = GraphEmptyMessage::noData();
    const auto allMessages = [&](const QString& message) {
        out.timePerTimeUnit.holder = messageHolder(grouper, message);
        out.timePerProject = stackedMessageHolder(grouper, message);
        out.timePerApp = stackedMessageHolder(grouper, message);
        out.productivityScorePerTimeUnit = messageHolder(grouper, message);
        return out;
    };
    const double time = totalSeconds(Layer::time);
    if (m_hours.empty() || !(time > 0)) return allMessages(noData);

    std::vector<Period> spans;
    if (mode == TimeGroupingMode::hour) {
        if (m_hours.size() > maxPeriods) return allMessages(tooManyPeriodsMessage());
        spans.resize(m_hours.size());
        for (size_t h = 0; h < m_hours.size(); ++h) spans[h] = Period{h, h + 1, {}, {}};
    } else {
        spans = periodsOf(m_hours, mode, hourShift, maxPeriods);
        if (spans.size() > maxPeriods) return allMessages(tooManyPeriodsMessage());
    }
    const std::vector<TimeGrouper::Group> labels = periods(mode, hourShift, maxPeriods);

    std::vector<ItemDurations::Item> stackItems;
    const std::vector<ProjectInfo> infos = projectInfos(*this, projects.get(), &collapsed, &stackItems);
    std::vector<ItemDurations::Item> applicationItems;
    for (const qint64 id : m_applicationIDs) applicationItems.push_back(ItemDurations::Item::concrete(id));
    const double productivityTotal = totalSeconds(Layer::productivity);

    std::vector<GraphDataHolder<TimeGrouper>::Group> timeGroups;
    std::vector<StackedGraphDataHolder::Group> projectGroups;
    std::vector<StackedGraphDataHolder::Group> appGroups;
    std::vector<GraphDataHolder<TimeGrouper>::Group> scoreGroups;
    timeGroups.reserve(spans.size());
    projectGroups.reserve(spans.size());
    appGroups.reserve(spans.size());
    scoreGroups.reserve(spans.size());
    SlotSums projectSums(std::move(stackItems));
    SlotSums appSums(std::move(applicationItems));
    double total = 0;
    int begunUnits = 0;
    for (size_t p = 0; p < spans.size() && p < labels.size(); ++p) {
        const Period& span = spans[p];
        double periodTime = 0;
        double appTime = 0;
        double productive = 0;
        double productivitySeconds = 0;
        for (size_t h = span.firstHour; h < span.endHour; ++h) {
            auto [begin, end] = cells(Layer::time, h);
            for (const Cell* c = begin; c != end; ++c) {
                projectSums.add(infos[c->item].stackSlot, c->seconds);
                periodTime += c->seconds;
            }
            auto [appBegin, appEnd] = cells(Layer::applications, h);
            for (const Cell* c = appBegin; c != appEnd; ++c) {
                appSums.add(c->item, c->seconds);
                appTime += c->seconds;
            }
            auto [prodBegin, prodEnd] = cells(Layer::productivity, h);
            for (const Cell* c = prodBegin; c != prodEnd; ++c) {
                productive += infos[c->item].rating * c->seconds;
                productivitySeconds += c->seconds;
            }
        }
        const TimeGrouper::Group& group = labels[p];
        total += periodTime;
        if (m_hours[span.firstHour].start <= m_now) ++begunUnits;
        timeGroups.push_back({group, periodTime});
        projectGroups.push_back({group, projectSums.take(), periodTime});
        appGroups.push_back({group, appSums.take(), appTime});
        scoreGroups.push_back(
            {group, productivitySeconds > 0 ? std::optional(productive / productivitySeconds) : std::nullopt});
    }

    out.timePerTimeUnit.holder.grouper = grouper;
    out.timePerTimeUnit.holder.contents = std::move(timeGroups);
    out.timePerTimeUnit.total = total;
    if (begunUnits >= 2) out.timePerTimeUnit.average = total / begunUnits;
    out.timePerProject.grouper = grouper;
    out.timePerProject.contents = std::move(projectGroups);
    out.timePerApp.grouper = grouper;
    out.timePerApp.contents = std::move(appGroups);
    if (productivityTotal > 0) {
        out.productivityScorePerTimeUnit.grouper = grouper;
        out.productivityScorePerTimeUnit.contents = std::move(scoreGroups);
    } else {
        out.productivityScorePerTimeUnit = messageHolder(grouper, noData);
    }
    return out;
}
