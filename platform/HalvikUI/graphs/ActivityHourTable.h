#pragma once

// The time lists' table: the recorded time of a range per local clock hour,
// by project, by application and (through the projects' ratings) by
// productivity, and the folds that turn it into the Overview's outputs.
//
// `ActivityHourTable::build` makes one pass over the rows: the range's hours
// come from the zone's transitions, found once (no date object per row);
// rows are cut to the range and split at the hours; rows whose length is not
// a finite, positive number are skipped. Time entries and app activities
// combine by the time totals rule (docs/time-totals.md), so the table's time
// equals the project list's visible total.
//
// The folds read the table only: a new time mode, hour shift, collapsed map
// or projects holder folds again without the rows. Everything here is pure
// and immutable once built: any thread.

#include "HalvikUI/TimelineHolder.h"
#include "HalvikUI/graphs/GraphValues.h"

#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/values/ItemDurations.h"

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Operation;

// Projects shown inside a collapsed project row (at any depth) -> that
// collapsed project (identifiers' raw values).
using CollapsedProjectsMap = std::map<qint64, qint64>;

// The "Total time" tile's graph data: time per unit of the time mode, with
// the range's total and the average per begun unit (absent below two begun
// units); total and average are absent when the holder carries a message.
struct TimeUnitGraphData {
    GraphDataHolder<TimeGrouper> holder;
    std::optional<double> total;
    std::optional<double> average;

    TimeGroupingMode timeGroupingMode() const { return holder.grouper.mode; }
    const QString* message() const { return holder.message(); }
    friend bool operator==(const TimeUnitGraphData&, const TimeUnitGraphData&) = default;
};

// What the productivity score tile shows: seconds per project (time of
// projects the holder does not know counts as unassigned), the unassigned
// time (absent when there is none) and the total; time entries count only
// while the filter lets them through and they are included in the score.
// `projects` are the ratings the score was computed with: a new projects
// holder makes a new value even when the durations stay.
struct ProductivityScoreData {
    ItemDurations itemDurations;
    std::shared_ptr<const CombinedProjectsHolder> projects;
    // Σ rating × time ÷ total time; absent without time.
    std::optional<double> score;

    friend bool operator==(const ProductivityScoreData& a, const ProductivityScoreData& b)
    {
        return a.itemDurations == b.itemDurations && a.projects == b.projects && a.score == b.score;
    }
};

// The four date-component holders and the productivity score data.
struct DateComponentOutputs {
    GraphDataHolder<DateComponentGrouper> timePerHourOfDay;
    GraphDataHolder<DateComponentGrouper> timePerDayOfWeek;
    GraphDataHolder<DateComponentGrouper> productivityScorePerHourOfDay;
    GraphDataHolder<DateComponentGrouper> productivityScorePerDayOfWeek;
    ProductivityScoreData productivityScoreData;
};

// The outputs of one time mode.
struct TimeUnitOutputs {
    TimeUnitGraphData timePerTimeUnit;
    // Seconds per project (folded by the collapsed map; no project:
    // `ItemDurations::unassigned`) per period, with the period's total.
    StackedGraphDataHolder timePerProject;
    // Seconds per application (app activities only) per period.
    StackedGraphDataHolder timePerApp;
    // The productivity score per period (absent without time).
    GraphDataHolder<TimeGrouper> productivityScorePerTimeUnit;
};

class ActivityHourTable {
public:
    struct Input {
        // The range to count; rows are also cut to their holders' ranges.
        DateRangeHolder range;
        AppActivitiesHolder appActivities;
        TaskActivitiesHolder taskActivities;
        // The time-entry flag: the filter lets time entries through.
        bool filterAllowsTaskActivities = true;
        bool includeTaskActivitiesInProductivityScore = true;
        // Where running time entries end (seconds since the reference date).
        double now = 0;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    // One local clock hour of the range: [start, end) in seconds since the
    // reference date (cut to the range at both ends), its local date (Julian
    // day) and hour of the day. An hour the clocks repeat appears twice.
    struct Hour {
        double start = 0;
        double end = 0;
        qint64 julianDay = 0;
        int hourOfDay = 0;
    };

    // Seconds of one item within one hour. `item` indexes the table's
    // items of the layer (`itemID`): project identifiers (`noProject` for
    // time without one) or application identifiers.
    struct Cell {
        std::uint32_t item = 0;
        double seconds = 0;
    };
    static constexpr qint64 noProject = INT64_MIN;

    enum class Layer : int {
        // Per project: what the time charts count (entries while the filter
        // lets them through).
        time = 0,
        // Per project: what the productivity score counts (entries only when
        // both flags hold).
        productivity = 1,
        // Per application: app activities alone.
        applications = 2,
    };

    // Answers none when `operation` was cancelled meanwhile.
    static std::shared_ptr<const ActivityHourTable> build(const Input& input, const Operation* operation = nullptr);

    // The local clock hours of `range` in `zone`, in order (none for an
    // invalid or empty range). Zone transitions are looked up once.
    static std::vector<Hour> hoursOf(const DateRangeHolder& range, const QTimeZone& zone);

    const DateRangeHolder& range() const { return m_range; }
    const QTimeZone& timeZone() const { return m_timeZone; }
    double now() const { return m_now; }
    bool filterAllowsTaskActivities() const { return m_filterAllowsTaskActivities; }
    bool includeTaskActivitiesInProductivityScore() const { return m_includeTaskActivitiesInProductivityScore; }
    const std::vector<Hour>& hours() const { return m_hours; }
    // The cells of hour `index` in `layer`, as [begin, end).
    std::pair<const Cell*, const Cell*> cells(Layer layer, size_t index) const;
    // The identifier of a cell's item.
    qint64 itemID(Layer layer, std::uint32_t item) const
    {
        const std::vector<qint64>& ids = layer == Layer::applications ? m_applicationIDs : m_projectIDs;
        return item < ids.size() ? ids[item] : noProject;
    }
    size_t itemCount(Layer layer) const
    {
        return layer == Layer::applications ? m_applicationIDs.size() : m_projectIDs.size();
    }
    // All seconds of a layer.
    double totalSeconds(Layer layer) const;
    // The range is valid and not empty.
    bool hasRange() const { return !m_hours.empty(); }

    // ---- Folds ----

    // Averages per hour of day and per weekday over the begun (shifted)
    // days that hold them, productivity per hour of day and weekday, and the
    // productivity score data.
    DateComponentOutputs foldDateComponents(const std::shared_ptr<const CombinedProjectsHolder>& projects,
                                            int hourShift) const;
    // The outputs of one time mode (days start at the hour shift, weeks on
    // the locale's first weekday).
    TimeUnitOutputs foldTimeUnits(TimeGroupingMode mode, int hourShift, const CollapsedProjectsMap& collapsed,
                                  const std::shared_ptr<const CombinedProjectsHolder>& projects) const;

    // The periods of a time mode over the table's range: [start, end) with
    // labels (at most `maxPeriods + 1` are made, so that too many can be
    // told).
    std::vector<TimeGrouper::Group> periods(TimeGroupingMode mode, int hourShift, size_t maxPeriods) const;

    // The most periods a time mode may have; more give `tooManyPeriodsMessage`.
    static constexpr size_t maxPeriods = 10000;
    // "Too many bars: choose a longer time unit." (localised).
    static QString tooManyPeriodsMessage();

    // Internal layout; built by `build`.
    struct Layers {
        std::vector<std::uint32_t> offsets;  // hours + 1 per layer
        std::vector<Cell> cells;
    };

private:
    DateRangeHolder m_range;
    QTimeZone m_timeZone;
    double m_now = 0;
    bool m_filterAllowsTaskActivities = true;
    bool m_includeTaskActivitiesInProductivityScore = true;
    std::vector<Hour> m_hours;
    Layers m_layers[3];
    std::vector<qint64> m_projectIDs;
    std::vector<qint64> m_applicationIDs;
    // The productivity layer is the time layer (same attribution).
    bool m_productivityIsTime = false;
};
