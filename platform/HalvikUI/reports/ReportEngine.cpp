#include "HalvikUI/reports/ReportEngine.h"

#include "HalvikUI/LatestComputation.h"

#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QStringBuilder>

#include <algorithm>
#include <mutex>
#include <cmath>

// MARK: - The context

ReportColumnGroupingWithContext::ReportColumnGroupingWithContext(std::shared_ptr<const ReportColumnGrouping> grouping,
                                                                 std::shared_ptr<const ReportContext> context)
    : m_grouping(grouping ? std::move(grouping)
                          : std::make_shared<const ReportColumnGrouping>(ReportColumnGrouping::Settings{})),
      m_context(std::move(context))
{
}

ReportColumnGroupingWithContext::~ReportColumnGroupingWithContext() = default;

void ReportColumnGroupingWithContext::writeExport(ReportExportType type, ReportDurationFormat durationFormat,
                                                  const QString& path,
                                                  const std::vector<std::shared_ptr<const FlatActivityGroup>>& items,
                                                  const std::optional<DateRangeHolder>& dateRange,
                                                  const QString& reportTitle, const ReportWriteControl* control) const
{
    const ReportDocument document = makeColumnReportDocument(*m_grouping, items, dateRange, reportTitle, durationFormat);
    ReportWriters::write(type, document, path, control ? *control : ReportWriteControl{});
}

void ReportColumnGroupingWithContext::writeExport(ReportExportType type, ReportDurationFormat durationFormat,
                                                  QIODevice& device,
                                                  const std::vector<std::shared_ptr<const FlatActivityGroup>>& items,
                                                  const std::optional<DateRangeHolder>& dateRange,
                                                  const QString& reportTitle, const ReportWriteControl* control) const
{
    const ReportDocument document = makeColumnReportDocument(*m_grouping, items, dateRange, reportTitle, durationFormat);
    ReportWriters::write(type, document, device, control ? *control : ReportWriteControl{});
}

// MARK: - Computing the rows

namespace {

QString noProjectTitle()
{
    return L("No Project", "Layout: Reports: Project column of report rows without a project.");
}

QString appActivityTitle(const AppActivityWithStrings& activity)
{
    if (activity.windowTitle && !activity.windowTitle->isEmpty()) return *activity.windowTitle;
    if (activity.documentTitle && !activity.documentTitle->isEmpty()) return *activity.documentTitle;
    return activity.application ? activity.application->displayName() : QString();
}

struct Interval {
    double start;
    double end;
    bool isEntry;
    size_t index;
};

struct RowBuilder {
    ReportRowDescriptor descriptor;
    std::vector<std::shared_ptr<const AppActivityWithStrings>> apps;
    std::vector<std::shared_ptr<const TaskActivity>> entries;
    double duration = 0;
    double start = 0;
    double end = 0;
    bool hasRange = false;
};

constexpr size_t cancellationStride = 4096;

}  // namespace

std::optional<std::vector<FlatGroupPointer>> computeColumnReport(const ColumnReportInput& input,
                                                                 const Operation* operation)
{
    const auto cancelled = [operation]() { return operation && operation->isCancelled(); };
    const auto grouping =
        input.grouping ? input.grouping : std::make_shared<const ReportColumnGrouping>(ReportColumnGrouping::Settings{});
    const bool apps = grouping->includesAppActivities();
    const bool entries = grouping->includesTimeEntries();
    const bool merges = grouping->mergesRows();
    const bool showProject = grouping->isVisible(ReportColumnType::project);
    const bool showTitle = grouping->isVisible(ReportColumnType::title);
    const bool showNotes = grouping->isVisible(ReportColumnType::notes);
    const bool showTimespan = grouping->isVisible(ReportColumnType::timespan);
    const std::optional<DateRangeHolder> range = input.range ? input.range : std::optional(input.appActivities.range());
    const auto* projects = input.context ? input.context->combinedProjectsHolder().get() : nullptr;

    // Both holders are sorted by start: merged into one list by start for
    // the time totals rule (entries after app activities on equal starts,
    // so that an entry counts as started last).
    const auto& appItems = input.appActivities.items();
    const auto& entryItems = input.taskActivities.items();
    std::vector<Interval> intervals;
    intervals.reserve((apps ? appItems.size() : 0) + (entries ? entryItems.size() : 0));
    {
        size_t a = 0;
        size_t e = 0;
        const size_t appCount = apps ? appItems.size() : 0;
        const size_t entryCount = entries ? entryItems.size() : 0;
        while (a < appCount || e < entryCount) {
            if ((intervals.size() % cancellationStride) == 0 && cancelled()) return std::nullopt;
            const bool takeApp = a < appCount && (e >= entryCount || appItems[a].startDate <= entryItems[e].startDate);
            if (takeApp) {
                const auto& item = appItems[a];
                intervals.push_back({item.startDate, item.endDate, false, a});
                ++a;
            } else {
                const auto& item = entryItems[e];
                intervals.push_back({item.startDate, timeline_detail::endOf(item, input.now), true, e});
                ++e;
            }
        }
    }
    std::vector<TimeTotalsInterval> totalsInput;
    totalsInput.reserve(intervals.size());
    for (const Interval& interval : intervals) totalsInput.push_back({interval.start, interval.end, interval.isEntry});
    const TimeTotals totals = attributeTimeTotals(totalsInput, range);
    totalsInput = {};
    if (cancelled()) return std::nullopt;

    std::vector<RowBuilder> rows;
    rows.reserve(merges ? 0 : intervals.size());
    QHash<QString, size_t> rowByKey;
    const QChar separator(0x1f);
    for (size_t i = 0; i < intervals.size(); ++i) {
        if ((i % cancellationStride) == 0 && cancelled()) return std::nullopt;
        const Interval& interval = intervals[i];
        const AppActivityWithStrings* app = interval.isEntry ? nullptr : &appItems[interval.index];
        const TaskActivity* entry = interval.isEntry ? &entryItems[interval.index] : nullptr;
        const std::optional<Identifier<Project>> projectID = app ? app->projectID : entry->projectID;
        std::shared_ptr<const ProjectWrapper> wrapper;
        if (showProject && projectID && projects) wrapper = projects->wrapper(*projectID);

        QString key;
        if (merges) {
            if (showProject)
                key += QStringLiteral("p") + (wrapper ? QString::number(projectID->rawValue) : QString()) + separator;
            if (showTitle) key += QStringLiteral("t") + (app ? appActivityTitle(*app) : entry->cachedTitle.value_or(QString())) + separator;
            if (showNotes) key += QStringLiteral("n") + (entry ? entry->notes : QString()) + separator;
        } else {
            key = (app ? QStringLiteral("a") + QString::number(app->id.rawValue)
                       : QStringLiteral("e") + QString::number(entry->id.rawValue));
        }
        // Without merging every activity is a row of its own: no lookup.
        auto found = merges ? rowByKey.constFind(key) : rowByKey.constEnd();
        size_t rowIndex;
        if (found == rowByKey.constEnd()) {
            rowIndex = rows.size();
            if (merges) rowByKey.insert(key, rowIndex);
            RowBuilder row;
            ReportRowDescriptor& d = row.descriptor;
            d.key = key;
            if (showProject) {
                d.project = wrapper;
                d.projectTitle = wrapper && wrapper->backingEntity
                                     ? (wrapper->joinedTitleChain.isEmpty() ? wrapper->title() : wrapper->joinedTitleChain)
                                     : noProjectTitle();
            }
            if (showTitle) d.title = app ? appActivityTitle(*app) : entry->cachedTitle.value_or(QString());
            if (showNotes) d.notes = entry ? entry->notes : QString();
            if (showTimespan) d.timespan = DateRangeHolder(interval.start, std::max(interval.start, interval.end));
            rows.push_back(std::move(row));
        } else {
            rowIndex = *found;
        }
        RowBuilder& row = rows[rowIndex];
        const double credited = i < totals.credited.size() ? totals.credited[i] : 0;
        row.duration += std::isfinite(credited) ? credited : 0;
        if (app) row.apps.push_back(input.appActivities.sharedItem(interval.index));
        else row.entries.push_back(input.taskActivities.sharedItem(interval.index));
        if (!row.hasRange) {
            row.start = interval.start;
            row.end = interval.end;
            row.hasRange = true;
        } else {
            row.start = std::min(row.start, interval.start);
            row.end = std::max(row.end, interval.end);
        }
    }
    rowByKey.clear();
    if (cancelled()) return std::nullopt;

    std::vector<std::shared_ptr<FlatActivityGroup>> groups;
    groups.reserve(rows.size());
    for (RowBuilder& row : rows) {
        auto group = std::make_shared<FlatActivityGroup>();
        QStringList texts;
        if (showProject) texts << row.descriptor.projectTitle;
        if (showTitle && !row.descriptor.title.isEmpty()) texts << row.descriptor.title;
        if (showNotes && !row.descriptor.notes.isEmpty()) texts << row.descriptor.notes;
        group->nodeType.mode = FlatAppActivityGroupingMode::title;
        group->nodeType.value = texts.join(QStringLiteral(" \u2013 "));
        group->items = std::move(row.apps);
        group->taskItems = std::move(row.entries);
        group->totalDuration = row.duration;
        if (row.hasRange) group->range = DateRangeHolder(row.start, std::max(row.start, row.end));
        group->reportRow = std::make_shared<const ReportRowDescriptorWithHash>(std::move(row.descriptor));
        groups.push_back(std::move(group));
    }
    rows = {};
    if (cancelled()) return std::nullopt;
    // The order of `reportRowPrecedes`, with each row's collation keys made
    // once (comparing keys is much cheaper than collating texts again and
    // again).
    struct SortRecord {
        size_t index;
        const FlatActivityGroup* group;
        std::vector<std::optional<QCollatorSortKey>> keys;  // per descriptor: text columns only
    };
    const ReportColumnSortDescriptors& descriptors = input.sortDescriptors;
    std::vector<SortRecord> records;
    records.reserve(groups.size());
    const QCollator& collator = reportCollator();
    for (size_t i = 0; i < groups.size(); ++i) {
        if ((i % cancellationStride) == 0 && cancelled()) return std::nullopt;
        SortRecord record{i, groups[i].get(), {}};
        record.keys.reserve(descriptors.size());
        for (const ReportColumnSortDescriptor& descriptor : descriptors) {
            const ReportColumnType type = descriptor.type();
            if (descriptor.column && (type == ReportColumnType::project || type == ReportColumnType::title ||
                                      type == ReportColumnType::notes))
                record.keys.emplace_back(collator.sortKey(descriptor.column->text(*groups[i])));
            else
                record.keys.emplace_back(std::nullopt);
        }
        records.push_back(std::move(record));
    }
    std::sort(records.begin(), records.end(), [&descriptors](const SortRecord& a, const SortRecord& b) {
        for (size_t d = 0; d < descriptors.size(); ++d) {
            const ReportColumnSortDescriptor& descriptor = descriptors[d];
            if (!descriptor.column) continue;
            int order = 0;
            if (a.keys[d] && b.keys[d]) {
                const int c = a.keys[d]->compare(*b.keys[d]);
                order = c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else {
                order = descriptor.column->compare(*a.group, *b.group);
            }
            if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
        }
        return QString::compare(a.group->reportRow->descriptor().key, b.group->reportRow->descriptor().key,
                                Qt::CaseSensitive) < 0;
    });
    if (cancelled()) return std::nullopt;
    std::vector<FlatGroupPointer> sorted;
    sorted.reserve(records.size());
    for (const SortRecord& record : records) sorted.push_back(std::move(groups[record.index]));
    return sorted;
}

double columnReportTotal(const std::vector<FlatGroupPointer>& rows)
{
    double total = 0;
    for (const FlatGroupPointer& row : rows)
        if (row && std::isfinite(row->totalDuration)) total += row->totalDuration;
    return total;
}

// MARK: - Documents

namespace {

// Local times and their texts for many rows: the zone's offset per quarter
// of an hour (transitions fall on quarter hours), the days' and the
// minutes' texts, each made once per document (so a document follows the
// zone and locale of its moment). Guarded: a document may be read by
// several threads.
class LocalTimeTexts {
public:
    struct Moment {
        QDateTime dateTime;  // with its offset from UTC
        qint64 julianDay = 0;
        int secondOfDay = 0;
    };

    Moment moment(double secondsSinceReferenceDate)
    {
        const double value = std::isfinite(secondsSinceReferenceDate) ? secondsSinceReferenceDate : 0;
        const qint64 unixSeconds = qint64(std::floor(value)) + ReferenceDate::unixSecondsOfReferenceDate;
        const qint64 quarter = floorDivide(unixSeconds, 900);
        auto found = m_offsets.constFind(quarter);
        if (found == m_offsets.constEnd())
            found = m_offsets.insert(quarter, QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::UTC).toLocalTime().offsetFromUtc());
        const int offset = *found;
        const qint64 local = unixSeconds + offset;
        Moment m;
        m.dateTime = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value * 1000)) +
                                                        ReferenceDate::unixSecondsOfReferenceDate * 1000,
                                                    Qt::OffsetFromUTC, offset);
        m.julianDay = floorDivide(local, 86400) + 2440588;
        m.secondOfDay = int(local - floorDivide(local, 86400) * 86400);
        return m;
    }
    QString dateText(qint64 julianDay)
    {
        auto found = m_dates.constFind(julianDay);
        if (found == m_dates.constEnd())
            found = m_dates.insert(julianDay, m_locale.toString(QDate::fromJulianDay(julianDay), QLocale::ShortFormat));
        return *found;
    }
    QString timeText(int secondOfDay)
    {
        auto found = m_times.constFind(secondOfDay);
        if (found == m_times.constEnd())
            found = m_times.insert(secondOfDay, m_locale.toString(QTime(0, 0).addSecs(secondOfDay), QLocale::ShortFormat));
        return *found;
    }

private:
    static qint64 floorDivide(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    QLocale m_locale;
    QHash<qint64, int> m_offsets;
    QHash<qint64, QString> m_dates;
    QHash<int, QString> m_times;
};

class ColumnReportRows final : public ReportRowSource {
public:
    ColumnReportRows(std::vector<ReportColumnPointer> columns, std::vector<FlatGroupPointer> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    size_t rowCount() const override { return m_rows.size(); }
    void row(size_t index, ReportRowValues& out) const override
    {
        out.level = 0;
        out.cells.resize(m_columns.size());
        const FlatActivityGroup& row = *m_rows[index];
        for (size_t i = 0; i < m_columns.size(); ++i) {
            ReportCellValue& cell = out.cells[i];
            const ReportColumnType type = m_columns[i]->type();
            cell.seconds = 0;
            cell.start = QDateTime();
            cell.end = QDateTime();
            if (type == ReportColumnType::duration) {
                cell.text.clear();
                cell.seconds = std::isfinite(row.totalDuration) ? row.totalDuration : 0;
            } else if (type == ReportColumnType::timespan) {
                cell.text.clear();
                if (row.reportRow && row.reportRow->descriptor().timespan) {
                    // The same text as the column's, from the texts kept.
                    const DateRangeHolder& span = *row.reportRow->descriptor().timespan;
                    std::lock_guard lock(m_mutex);
                    const auto start = m_times.moment(span.startSeconds());
                    const auto end = m_times.moment(span.endSeconds());
                    cell.start = start.dateTime;
                    cell.end = end.dateTime;
                    const QString startDate = m_times.dateText(start.julianDay);
                    const QString startTime = m_times.timeText(start.secondOfDay);
                    const QString endTime = m_times.timeText(end.secondOfDay);
                    if (start.julianDay == end.julianDay)
                        cell.text = startDate % QLatin1Char(' ') % startTime % QChar(0x2013) % endTime;
                    else
                        cell.text = startDate % QLatin1Char(' ') % startTime % QChar(0x2013) %
                                    m_times.dateText(end.julianDay) % QLatin1Char(' ') % endTime;
                }
            } else {
                cell.text = m_columns[i]->text(row);
            }
        }
    }

private:
    mutable std::mutex m_mutex;
    mutable LocalTimeTexts m_times;
    std::vector<ReportColumnPointer> m_columns;
    std::vector<FlatGroupPointer> m_rows;
};

ReportCellKind cellKind(ReportColumnType type)
{
    switch (type) {
    case ReportColumnType::duration: return ReportCellKind::duration;
    case ReportColumnType::timespan: return ReportCellKind::timespan;
    default: return ReportCellKind::text;
    }
}

}  // namespace

std::optional<std::pair<QDateTime, QDateTime>> reportDateRange(const std::optional<DateRangeHolder>& range)
{
    if (!range) return std::nullopt;
    return std::pair(ReferenceDate::dateTime(range->startSeconds()).toLocalTime(),
                     ReferenceDate::dateTime(range->endSeconds()).toLocalTime());
}

ReportDocument makeColumnReportDocument(const ReportColumnGrouping& grouping, const std::vector<FlatGroupPointer>& rows,
                                        const std::optional<DateRangeHolder>& dateRange, const QString& reportTitle,
                                        ReportDurationFormat durationFormat)
{
    ReportDocument document;
    document.title = reportTitle;
    document.dateRange = reportDateRange(dateRange);
    document.durationFormat = durationFormat;
    std::vector<ReportColumnPointer> columns = grouping.visibleColumns();
    for (const ReportColumnPointer& column : columns)
        document.columns.push_back({reportColumnTypeRawValue(column->type()), column->title(), cellKind(column->type())});
    std::vector<FlatGroupPointer> shown;
    shown.reserve(rows.size());
    for (const FlatGroupPointer& row : rows)
        if (row) shown.push_back(row);
    document.totalSeconds = columnReportTotal(shown);
    document.rows = std::make_shared<const ColumnReportRows>(std::move(columns), std::move(shown));
    return document;
}

// MARK: - The holder's streams

namespace {

struct ColumnReportState : std::enable_shared_from_this<ColumnReportState> {
    std::optional<std::tuple<std::shared_ptr<const ReportContext>, std::shared_ptr<const ReportColumnGrouping>,
                             ReportColumnSortDescriptors, FilteredTimelineHolder<AppActivityWithStrings>,
                             FilteredTimelineHolder<TaskActivity>>>
        inputs;
    bool active = false;
    bool dirty = false;
    std::shared_ptr<LatestComputation<FlatActivityHolder::List>> computation;

    void recompute()
    {
        if (!inputs || !active || !dirty) return;
        dirty = false;
        const auto& [context, grouping, sort, apps, tasks] = *inputs;
        ColumnReportInput input;
        input.appActivities = apps.effective();
        input.taskActivities = tasks.effective();
        input.range = apps.effective().range();
        input.grouping = grouping;
        input.context = context;
        input.sortDescriptors = sort;
        input.now = activityListNow();
        computation->request([input](const Operation& operation) -> std::optional<FlatActivityHolder::List> {
            auto rows = computeColumnReport(input, &operation);
            if (!rows) return std::nullopt;
            FlatActivityHolder::List list;
            list.items = std::move(*rows);
            list.context = std::make_shared<const ReportColumnGroupingWithContext>(input.grouping, input.context);
            return list;
        });
    }
};

}  // namespace

rx::Observable<std::optional<FlatActivityHolder::List>> FlatActivityHolder::makeColumnReportObservable(
    rx::Observable<std::shared_ptr<const ReportContext>> context,
    rx::Observable<std::shared_ptr<const ReportColumnGrouping>> reportColumnGrouping,
    rx::Observable<std::vector<ReportColumnSortDescriptor>> sortDescriptors,
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
    rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities, rx::Observable<bool> active,
    OperationQueue& queueForLongRunningTasks)
{
    OperationQueue* queue = &queueForLongRunningTasks;
    return rx::Observable<std::optional<List>>::create([=](const rx::Observer<std::optional<List>>& observer) {
        auto state = std::make_shared<ColumnReportState>();
        state->computation = std::make_shared<LatestComputation<List>>(
            *queue, [observer](const List& list) { observer.onNext(std::optional<List>(list)); });
        std::weak_ptr<ColumnReportState> weak = state;
        auto inputs = rx::combineLatest(rx::debounceDependentUpdates, context, reportColumnGrouping, sortDescriptors,
                                        filteredAppActivities, filteredTaskActivities)
                          .subscribe([weak](const auto& values) {
                              auto s = weak.lock();
                              if (!s) return;
                              s->inputs = values;
                              s->dirty = true;
                              s->recompute();
                          });
        auto activity = active.distinctUntilChanged().subscribe([weak](bool isActive) {
            auto s = weak.lock();
            if (!s) return;
            s->active = isActive;
            s->recompute();
        });
        // The state lives as long as the subscription; dropping it cancels
        // a run in progress.
        return rx::Disposable::create([state, inputs, activity]() mutable {
            inputs.dispose();
            activity.dispose();
            state->computation.reset();
        });
    });
}

rx::Observable<std::optional<FlatActivityHolder::List>> FlatActivityHolder::makeColumnReportWebObservable(
    std::shared_ptr<const Database>, rx::Observable<std::shared_ptr<const ReportContext>>, rx::Observable<DateRangeHolder>,
    rx::Observable<std::shared_ptr<const ReportColumnGrouping>>, rx::Observable<std::vector<ReportColumnSortDescriptor>>,
    rx::Observable<bool>)
{
    return rx::Observable<std::optional<List>>::empty();
}
