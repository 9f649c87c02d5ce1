#include "HalvikUI/reports/ReportColumns.h"

#include "foundation/Localization.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <mutex>
#include <stdexcept>

// MARK: - Types

QString reportColumnTypeRawValue(ReportColumnType type)
{
    switch (type) {
    case ReportColumnType::duration: return QStringLiteral("duration");
    case ReportColumnType::project: return QStringLiteral("project");
    case ReportColumnType::title: return QStringLiteral("title");
    case ReportColumnType::notes: return QStringLiteral("notes");
    case ReportColumnType::timespan: return QStringLiteral("timespan");
    }
    return QStringLiteral("duration");
}

std::optional<ReportColumnType> reportColumnTypeFromColumnIdentifier(const QString& identifierOrRawValue)
{
    static const QString prefix = QStringLiteral("report_");
    const QString raw = identifierOrRawValue.startsWith(prefix) ? identifierOrRawValue.mid(prefix.size())
                                                                : identifierOrRawValue;
    for (ReportColumnType type : allReportColumnTypes())
        if (reportColumnTypeRawValue(type) == raw) return type;
    return std::nullopt;
}

QString reportColumnIdentifier(ReportColumnType type)
{
    return QStringLiteral("report_") + reportColumnTypeRawValue(type);
}

const std::vector<ReportColumnType>& allReportColumnTypes()
{
    static const std::vector<ReportColumnType> types{ReportColumnType::duration, ReportColumnType::project,
                                                     ReportColumnType::title, ReportColumnType::notes,
                                                     ReportColumnType::timespan};
    return types;
}

bool isReportKeyColumn(ReportColumnType type)
{
    return type == ReportColumnType::project || type == ReportColumnType::title || type == ReportColumnType::notes;
}

const ReportRowDescriptorWithHash* reportRowDescriptor(const ActivityListDisplayable* item)
{
    const auto* group = dynamic_cast<const FlatActivityGroup*>(item);
    return group ? group->reportRow.get() : nullptr;
}

// MARK: - Collation

// A collator is not safe to share between threads: one per thread.
const QCollator& reportCollator()
{
    thread_local const QCollator collator = [] {
        // The C locale compares code points and knows no numbers: the
        // neutral order of English then.
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

QString timespanText(const std::optional<DateRangeHolder>& range)
{
    if (!range) return {};
    const QLocale locale;
    const QDateTime start = ReferenceDate::dateTime(range->startSeconds()).toLocalTime();
    const QDateTime end = ReferenceDate::dateTime(range->endSeconds()).toLocalTime();
    const QString dash = QStringLiteral("\u2013");
    const QString startText =
        locale.toString(start.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(start.time(), QLocale::ShortFormat);
    if (start.date() == end.date()) return startText + dash + locale.toString(end.time(), QLocale::ShortFormat);
    return startText + dash + locale.toString(end.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(end.time(), QLocale::ShortFormat);
}

}  // namespace

// MARK: - Cells

void ReportCell::setTimespan(std::optional<DateRangeHolder> range, const QString& text)
{
    m_range.setDateRange(std::move(range));
    m_info.configure({}, QString(), text, std::nullopt);
}

QString ReportCell::text() const
{
    return m_kind == Kind::duration ? m_duration.text() : m_info.text();
}

void ReportCell::paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const
{
    if (m_kind == Kind::duration) m_duration.paint(painter, rect, style);
    else m_info.paint(painter, rect, style);
}

int ReportCell::fittingWidth(const ActivityCellStyle& style) const
{
    return m_kind == Kind::duration ? m_duration.fittingWidth(style) : m_info.fittingWidth(style);
}

// MARK: - Sorting

SortDescriptor ReportColumnSortDescriptorPrototype::asNSSortDescriptor() const
{
    return SortDescriptor{reportColumnIdentifier(type), isAscending()};
}

QJsonObject ReportColumnSortDescriptorPrototype::toJSON() const
{
    return QJsonObject{{QStringLiteral("column"), reportColumnTypeRawValue(type)},
                       {QStringLiteral("direction"), int(direction)}};
}

ReportColumnSortDescriptorPrototype ReportColumnSortDescriptorPrototype::fromJSON(const QJsonValue& value)
{
    if (!value.isObject()) throw std::invalid_argument("a sort descriptor is not an object");
    const QJsonObject object = value.toObject();
    const QJsonValue column = object.value(QStringLiteral("column"));
    const QJsonValue direction = object.value(QStringLiteral("direction"));
    if (!column.isString()) throw std::invalid_argument("a sort descriptor has no column");
    const auto type = reportColumnTypeFromColumnIdentifier(column.toString());
    // Only raw values: identifiers are not the stored form.
    if (!type || reportColumnTypeRawValue(*type) != column.toString())
        throw std::invalid_argument("a sort descriptor names an unknown column");
    if (!direction.isDouble() || (direction.toDouble() != 0 && direction.toDouble() != 1))
        throw std::invalid_argument("a sort descriptor has no valid direction");
    return {*type, direction.toDouble() == 1 ? Direction::descending : Direction::ascending};
}

ReportColumnSortDescriptorPrototypes restricted(const ReportColumnSortDescriptorPrototypes& prototypes,
                                                const std::set<ReportColumnType>& types)
{
    ReportColumnSortDescriptorPrototypes out;
    for (const auto& prototype : prototypes)
        if (types.count(prototype.type)) out.push_back(prototype);
    return out;
}

QByteArray encodeSortDescriptorPrototypes(const ReportColumnSortDescriptorPrototypes& prototypes)
{
    QJsonArray array;
    for (const auto& prototype : prototypes) array.append(prototype.toJSON());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

ReportColumnSortDescriptorPrototypes decodeSortDescriptorPrototypes(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw std::invalid_argument("the sort descriptors are not a JSON array");
    ReportColumnSortDescriptorPrototypes out;
    for (const QJsonValue& value : document.array()) out.push_back(ReportColumnSortDescriptorPrototype::fromJSON(value));
    return out;
}

ReportColumnType ReportColumnSortDescriptor::type() const
{
    return column ? column->type() : ReportColumnType::duration;
}

ReportColumnSortDescriptors instantiate(const ReportColumnSortDescriptorPrototypes& prototypes,
                                        const std::map<ReportColumnType, ReportColumnPointer>& columnsByType)
{
    ReportColumnSortDescriptors out;
    for (const auto& prototype : prototypes) {
        const auto found = columnsByType.find(prototype.type);
        if (found == columnsByType.end() || !found->second) continue;
        out.push_back({found->second, prototype.isAscending()});
    }
    return out;
}

bool reportRowPrecedes(const FlatActivityGroup& a, const FlatActivityGroup& b,
                       const ReportColumnSortDescriptors& descriptors)
{
    for (const ReportColumnSortDescriptor& descriptor : descriptors) {
        if (!descriptor.column) continue;
        const int order = descriptor.column->compare(a, b);
        if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
    }
    static const QString none;
    const QString& keyA = a.reportRow ? a.reportRow->descriptor().key : none;
    const QString& keyB = b.reportRow ? b.reportRow->descriptor().key : none;
    return QString::compare(keyA, keyB, Qt::CaseSensitive) < 0;
}

// MARK: - Columns

ReportColumn::ReportColumn(ReportColumnType type) : m_type(type) {}

QString ReportColumn::title() const
{
    switch (m_type) {
    case ReportColumnType::duration: return L("Duration", "Layout: Reports: Title of the report column of durations.");
    case ReportColumnType::project: return L("Project", "Layout: Reports: Title of the report column of projects.");
    case ReportColumnType::title: return L("Title", "Layout: Reports: Title of the report column of titles.");
    case ReportColumnType::notes: return L("Notes", "Layout: Reports: Title of the report column of time entry notes.");
    case ReportColumnType::timespan:
        return L("Time Span", "Layout: Reports: Title of the report column of start and end times.");
    }
    return {};
}

int ReportColumn::width() const
{
    switch (m_type) {
    case ReportColumnType::duration: return 80;
    case ReportColumnType::project: return 160;
    case ReportColumnType::title: return 280;
    case ReportColumnType::notes: return 200;
    case ReportColumnType::timespan: return 190;
    }
    return 100;
}

int ReportColumn::minWidth() const
{
    return m_type == ReportColumnType::duration ? 50 : 60;
}

int ReportColumn::maxWidth() const
{
    return m_type == ReportColumnType::duration ? 160 : 2000;
}

ReportColumnSortDescriptorPrototype ReportColumn::sortDescriptorPrototype() const
{
    using D = ReportColumnSortDescriptorPrototype::Direction;
    return {m_type, m_type == ReportColumnType::duration ? D::descending : D::ascending};
}

ReportCellNib ReportColumn::cellNib() const
{
    const ReportCell::Kind kind = m_type == ReportColumnType::duration   ? ReportCell::Kind::duration
                                  : m_type == ReportColumnType::timespan ? ReportCell::Kind::timespan
                                                                         : ReportCell::Kind::text;
    return [kind]() { return std::make_unique<ReportCell>(kind); };
}

std::unique_ptr<TableColumn> ReportColumn::makeTableColumn() const
{
    auto column = std::make_unique<TableColumn>(columnIdentifier(), title(), width());
    column->setMinWidth(minWidth());
    column->setMaxWidth(maxWidth());
    column->setWidth(width());
    column->setSortDescriptorPrototype(sortDescriptorPrototype().asNSSortDescriptor());
    if (m_type == ReportColumnType::duration) column->setHeaderAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return column;
}

void ReportColumn::configure(ReportCell* cell, const ActivityListDisplayable& item,
                             const ReportColumnGroupingWithContext& context) const
{
    if (!cell) return;
    const auto* row = dynamic_cast<const FlatActivityGroup*>(&item);
    if (!row || !row->reportRow) return;
    const ReportRowDescriptor& descriptor = row->reportRow->descriptor();
    switch (m_type) {
    case ReportColumnType::duration: cell->durationCell().setDuration(finiteOrZero(row->totalDuration)); return;
    case ReportColumnType::timespan: cell->setTimespan(descriptor.timespan, text(*row)); return;
    case ReportColumnType::project: {
        ActivityIconSource icon;
        if (descriptor.project && descriptor.project->backingEntity) {
            icon.kind = ActivityIconSource::Kind::project;
            icon.color = descriptor.project->backingEntity->color;
        }
        if (ActivityInfoCell* info = cell->activityInfoCell()) info->configure(icon, QString(), text(*row), std::nullopt);
        return;
    }
    case ReportColumnType::title:
    case ReportColumnType::notes:
        if (ActivityInfoCell* info = cell->activityInfoCell()) info->configure({}, QString(), text(*row), std::nullopt);
        return;
    }
    (void)context;
}

QString ReportColumn::text(const FlatActivityGroup& row) const
{
    if (!row.reportRow) return {};
    const ReportRowDescriptor& descriptor = row.reportRow->descriptor();
    switch (m_type) {
    case ReportColumnType::duration: {
        DurationCell cell;
        cell.setDuration(finiteOrZero(row.totalDuration));
        return cell.text();
    }
    case ReportColumnType::project: return descriptor.projectTitle;
    case ReportColumnType::title: return descriptor.title;
    case ReportColumnType::notes: return descriptor.notes;
    case ReportColumnType::timespan: return timespanText(descriptor.timespan);
    }
    return {};
}

int ReportColumn::compare(const FlatActivityGroup& a, const FlatActivityGroup& b) const
{
    switch (m_type) {
    case ReportColumnType::duration: {
        const double x = finiteOrZero(a.totalDuration);
        const double y = finiteOrZero(b.totalDuration);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case ReportColumnType::timespan: {
        const auto start = [](const FlatActivityGroup& g) {
            return g.reportRow && g.reportRow->descriptor().timespan
                       ? finiteOrZero(g.reportRow->descriptor().timespan->startSeconds())
                       : 0.0;
        };
        const double x = start(a);
        const double y = start(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default: {
        const int order = reportCollator().compare(text(a), text(b));
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    }
}

// MARK: - Grouping

std::set<ActivityType> ReportColumnGrouping::Settings::includedActivityTypes(IncludedEntities entities)
{
    switch (entities) {
    case IncludedEntities::appActivities: return {ActivityType::appActivities};
    case IncludedEntities::timeEntries: return {ActivityType::taskActivities};
    case IncludedEntities::both: return {ActivityType::appActivities, ActivityType::taskActivities};
    }
    return {};
}

QString ReportColumnGrouping::Settings::caseName(IncludedEntities entities)
{
    switch (entities) {
    case IncludedEntities::appActivities: return QStringLiteral("appActivities");
    case IncludedEntities::timeEntries: return QStringLiteral("timeEntries");
    case IncludedEntities::both: return QStringLiteral("both");
    }
    return QStringLiteral("both");
}

ReportColumnGrouping::ReportColumnGrouping(Settings settings) : m_settings(std::move(settings)) {}

std::vector<ReportColumnPointer> ReportColumnGrouping::visibleColumns() const
{
    std::vector<ReportColumnPointer> out;
    for (const ReportColumnPointer& column : allColumns())
        if (isVisible(column->type())) out.push_back(column);
    return out;
}

bool ReportColumnGrouping::includesAppActivities() const
{
    return m_settings.includedEntities != Settings::IncludedEntities::timeEntries;
}

bool ReportColumnGrouping::includesTimeEntries() const
{
    return m_settings.includedEntities != Settings::IncludedEntities::appActivities;
}

QVariantMap ReportColumnGrouping::attributesForAnalyticsEvents() const
{
    QVariantMap attributes;
    QStringList visible;
    for (ReportColumnType type : allReportColumnTypes()) {
        attributes.insert(QStringLiteral("column_") + reportColumnTypeRawValue(type), isVisible(type));
        if (isVisible(type)) visible << reportColumnTypeRawValue(type);
    }
    attributes.insert(QStringLiteral("visibleColumns"), visible.join(QLatin1Char(',')));
    attributes.insert(QStringLiteral("includedEntities"), Settings::caseName(m_settings.includedEntities));
    return attributes;
}

namespace {

struct ColumnTables {
    std::vector<ReportColumnPointer> all;
    std::map<ReportColumnType, ReportColumnPointer> byType;
};

const ColumnTables& columnTables()
{
    static const ColumnTables tables = [] {
        ColumnTables t;
        for (ReportColumnType type : allReportColumnTypes()) {
            auto column = std::make_shared<const ReportColumn>(type);
            t.all.push_back(column);
            t.byType.emplace(type, column);
        }
        return t;
    }();
    return tables;
}

}  // namespace

const std::vector<ReportColumnPointer>& ReportColumnGrouping::allColumns()
{
    return columnTables().all;
}

const std::map<ReportColumnType, ReportColumnPointer>& ReportColumnGrouping::allColumnsByType()
{
    return columnTables().byType;
}
