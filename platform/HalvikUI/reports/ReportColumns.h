#pragma once

// The column report's columns: their kinds, the table columns and cells
// that show them, the user's column settings, the rows' descriptors and
// the sort order of rows.
//
// Everything here is an immutable value or a constant table, safe to read
// from any thread; cells and table columns are main-thread objects.

#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/activitylists/ActivityListCells.h"
#include "HalvikUI/ActivityListViewModel.h"

#include "appkit/OutlineView.h"

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QVariantMap>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCollator;
class QPainter;
class QRect;
class CombinedProjectsHolder;

// The kinds of column, in the order the columns appear (raw values are
// the case names).
enum class ReportColumnType : int { duration = 0, project = 1, title = 2, notes = 3, timespan = 4 };

// "duration", "project", "title", "notes", "timespan".
QString reportColumnTypeRawValue(ReportColumnType type);
// The type of a raw value or of a column identifier ("report_" + raw);
// none for anything else. (The factory `ReportColumnType(columnIdentifier:)`.)
std::optional<ReportColumnType> reportColumnTypeFromColumnIdentifier(const QString& identifierOrRawValue);
// "report_" + the raw value.
QString reportColumnIdentifier(ReportColumnType type);
// Every type in case order.
const std::vector<ReportColumnType>& allReportColumnTypes();
// The columns whose equal values merge rows (project, title, notes).
bool isReportKeyColumn(ReportColumnType type);

// The reports' order of texts: case-insensitive, numbers by value ("Task
// 2" before "Task 10"). One collator per thread.
const QCollator& reportCollator();

// MARK: - Rows

// What one report row stands for: the values of the visible key columns
// (a row per distinct combination), or, while the time span shows, one
// activity or entry. Only the visible columns' members are set.
struct ReportRowDescriptor {
    // project: the wrapper (none: no project); the title is read from it.
    std::shared_ptr<const ProjectWrapper> project;
    QString projectTitle;
    QString title;
    QString notes;
    // timespan rows: the activity's or entry's bounds.
    std::optional<DateRangeHolder> timespan;
    // The row's identity among the rows of one report (unique).
    QString key;
};

// A descriptor with its key's hash, computed once.
class ReportRowDescriptorWithHash {
public:
    explicit ReportRowDescriptorWithHash(ReportRowDescriptor descriptor)
        : m_descriptor(std::move(descriptor)), m_hash(qHash(m_descriptor.key))
    {
    }
    const ReportRowDescriptor& descriptor() const { return m_descriptor; }
    size_t hash() const { return m_hash; }
    friend bool operator==(const ReportRowDescriptorWithHash& a, const ReportRowDescriptorWithHash& b)
    {
        return a.m_hash == b.m_hash && a.m_descriptor.key == b.m_descriptor.key;
    }

private:
    ReportRowDescriptor m_descriptor;
    size_t m_hash;
};

// The descriptor of a report row (a `FlatActivityGroup` the engine made);
// none for any other item.
const ReportRowDescriptorWithHash* reportRowDescriptor(const ActivityListDisplayable* item);

// MARK: - Context

// What cells and writers read besides the rows: the projects of the
// report's moment. Immutable.
class ReportContext {
public:
    explicit ReportContext(std::shared_ptr<const CombinedProjectsHolder> projects) : m_projects(std::move(projects)) {}
    const std::shared_ptr<const CombinedProjectsHolder>& combinedProjectsHolder() const { return m_projects; }

private:
    std::shared_ptr<const CombinedProjectsHolder> m_projects;
};

// MARK: - Cells

// A report cell: a painted value its column fills for a row (the cell of
// one column kind, made by the column's `cellNib`). Duration cells paint a
// `DurationCell`; text cells an `ActivityInfoCell` (whose line-break mode
// the list sets); time-span cells keep the range in a `DateRangeCell` and
// paint it with its dates, as the exported files write it (a report spans
// many days).
class ReportCell {
public:
    enum class Kind { text, duration, timespan };
    explicit ReportCell(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    // The text cell's info cell; none for the other kinds.
    ActivityInfoCell* activityInfoCell() { return m_kind == Kind::text ? &m_info : nullptr; }
    DurationCell& durationCell() { return m_duration; }
    DateRangeCell& dateRangeCell() { return m_range; }
    // A time-span cell's range and the text it shows.
    void setTimespan(std::optional<DateRangeHolder> range, const QString& text);

    // What the cell shows as text (copying, tool tips, tests).
    QString text() const;
    void paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const;
    // The width the content needs (its fitting size).
    int fittingWidth(const ActivityCellStyle& style) const;

private:
    Kind m_kind;
    ActivityInfoCell m_info;
    DurationCell m_duration;
    DateRangeCell m_range;
};
// Makes a new cell of a column (the column's "nib").
using ReportCellNib = std::function<std::unique_ptr<ReportCell>()>;

// MARK: - Sorting

// One sort key: a column and a direction. JSON: {"column": raw value,
// "direction": 1 descending / 0 ascending}.
struct ReportColumnSortDescriptorPrototype {
    enum class Direction : int { ascending = 0, descending = 1 };
    ReportColumnType type = ReportColumnType::duration;
    Direction direction = Direction::descending;

    bool isAscending() const { return direction == Direction::ascending; }
    // The outline view's descriptor: key "report_<raw>", ascending unless
    // descending.
    SortDescriptor asNSSortDescriptor() const;
    QJsonObject toJSON() const;
    // Throws std::invalid_argument for anything but an object with a known
    // column and a direction of 0 or 1.
    static ReportColumnSortDescriptorPrototype fromJSON(const QJsonValue& value);
    friend bool operator==(const ReportColumnSortDescriptorPrototype&, const ReportColumnSortDescriptorPrototype&) = default;
};
using ReportColumnSortDescriptorPrototypes = std::vector<ReportColumnSortDescriptorPrototype>;

// The prototypes of the given types, in order (`restricted(to:)`).
ReportColumnSortDescriptorPrototypes restricted(const ReportColumnSortDescriptorPrototypes& prototypes,
                                                const std::set<ReportColumnType>& types);
// The JSON array of a list, and back (throws std::invalid_argument for
// anything but an array of valid prototypes).
QByteArray encodeSortDescriptorPrototypes(const ReportColumnSortDescriptorPrototypes& prototypes);
ReportColumnSortDescriptorPrototypes decodeSortDescriptorPrototypes(const QByteArray& json);

class ReportColumn;

// A prototype bound to its column: what the engine sorts by.
struct ReportColumnSortDescriptor {
    std::shared_ptr<const ReportColumn> column;
    bool ascending = false;
    ReportColumnType type() const;
    friend bool operator==(const ReportColumnSortDescriptor& a, const ReportColumnSortDescriptor& b)
    {
        return a.column == b.column && a.ascending == b.ascending;
    }
};
using ReportColumnSortDescriptors = std::vector<ReportColumnSortDescriptor>;

// MARK: - Columns

// One column kind of the report.
class ReportColumn {
public:
    explicit ReportColumn(ReportColumnType type);

    ReportColumnType type() const { return m_type; }
    // "report_<raw>": the table column's and the cell's identifier.
    QString columnIdentifier() const { return reportColumnIdentifier(m_type); }
    // The localised header title.
    QString title() const;
    int width() const;
    int minWidth() const;
    int maxWidth() const;
    // Duration descending, every other column ascending.
    ReportColumnSortDescriptorPrototype sortDescriptorPrototype() const;
    // Makes this column's cells.
    ReportCellNib cellNib() const;
    // A new table column with the identifier, title, widths and sort
    // prototype (the duration's header right aligned).
    std::unique_ptr<TableColumn> makeTableColumn() const;
    // Fills `cell` (none: nothing happens) for a report row in a context;
    // items that are no report row leave it empty.
    void configure(ReportCell* cell, const ActivityListDisplayable& item,
                   const ReportColumnGroupingWithContext& context) const;

    // The row's value as text (empty for items that are no report row).
    QString text(const FlatActivityGroup& row) const;
    // Strict weak order of two rows by this column, ascending: durations
    // (non-finite as 0), texts by a case-insensitive numeric collation,
    // time spans by start. 0 when equal, <0 when a comes first.
    int compare(const FlatActivityGroup& a, const FlatActivityGroup& b) const;

private:
    ReportColumnType m_type;
};
using ReportColumnPointer = std::shared_ptr<const ReportColumn>;

// MARK: - Grouping

// The column settings and the grouping the engine builds from them.
class ReportColumnGrouping {
public:
    struct Settings {
        enum class IncludedEntities : int { appActivities = 0, timeEntries = 1, both = 2 };

        // The visible columns (the first member).
        std::set<ReportColumnType> visibleColumnTypes{ReportColumnType::duration, ReportColumnType::project,
                                                      ReportColumnType::title};
        IncludedEntities includedEntities = IncludedEntities::both;

        // app activities → {appActivities}, time entries → {taskActivities},
        // both → both.
        static std::set<ActivityType> includedActivityTypes(IncludedEntities entities);
        std::set<ActivityType> includedActivityTypes() const { return includedActivityTypes(includedEntities); }
        static QString caseName(IncludedEntities entities);  // "appActivities", "timeEntries", "both"
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    explicit ReportColumnGrouping(Settings settings);

    const Settings& settings() const { return m_settings; }
    // The visible columns, in type order.
    std::vector<ReportColumnPointer> visibleColumns() const;
    bool isVisible(ReportColumnType type) const { return m_settings.visibleColumnTypes.count(type) > 0; }
    // While the time span shows, nothing merges (a row per activity).
    bool mergesRows() const { return !isVisible(ReportColumnType::timespan); }
    bool includesAppActivities() const;
    bool includesTimeEntries() const;

    // "visibleColumns" (raw values joined by ","), "includedEntities" and
    // one "column_<raw>" Bool per type.
    QVariantMap attributesForAnalyticsEvents() const;

    // Every column kind in type order, and by type (one instance each for
    // the process).
    static const std::vector<ReportColumnPointer>& allColumns();
    static const std::map<ReportColumnType, ReportColumnPointer>& allColumnsByType();

    friend bool operator==(const ReportColumnGrouping& a, const ReportColumnGrouping& b)
    {
        return a.m_settings == b.m_settings;
    }

private:
    Settings m_settings;
};

// Bound prototypes (`instantiate(using:)`): those whose column exists.
ReportColumnSortDescriptors instantiate(const ReportColumnSortDescriptorPrototypes& prototypes,
                                        const std::map<ReportColumnType, ReportColumnPointer>& columnsByType);

// Whether row a precedes row b: the descriptors in order, then the row key.
// A strict total order over rows with distinct keys.
bool reportRowPrecedes(const FlatActivityGroup& a, const FlatActivityGroup& b,
                       const ReportColumnSortDescriptors& descriptors);
