#pragma once

// The values the dashboard's charts are built from: time groupings and
// their periods, date-component groupings (hour of day, day of week), the
// graph data holders, the large chart's chart types, productivity score
// texts and colours, and the small drawing helpers the chart overlays use.
//
// The dashboard computes the holders from activities; the chart builders
// (graphs/ChartBuilders.h) turn them into charts. Main thread only.

#include "HalvikDatabase/values/ItemDurations.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <variant>
#include <vector>

// A group of a graph holder: the short label drawn under its bar and the
// long label its hover overlay shows.
class AbstractGroupedDataHolderGroup {
public:
    virtual ~AbstractGroupedDataHolderGroup() = default;
    virtual QString shortLabel() const = 0;
    virtual QString longLabel() const = 0;
};

// ---- Time periods ----

enum class TimeGroupingMode : int { hour = 0, day = 1, week = 2, month = 3, year = 4 };

class TimeGrouper {
public:
    // One period: [start, end) in the grouper's time zone.
    class Group final : public AbstractGroupedDataHolderGroup {
    public:
        Group() = default;
        Group(QDateTime start, QDateTime end, QString shortLabel, QString longLabel)
            : start(std::move(start)), end(std::move(end)), m_short(std::move(shortLabel)), m_long(std::move(longLabel))
        {
        }
        QDateTime start;
        QDateTime end;
        QString shortLabel() const override { return m_short; }
        QString longLabel() const override { return m_long; }
        bool operator==(const Group& other) const
        {
            return start == other.start && end == other.end && m_short == other.m_short && m_long == other.m_long;
        }

    private:
        QString m_short;
        QString m_long;
    };

    // Days (and the weeks, months and years made of them) start `hourShift`
    // hours after midnight.
    explicit TimeGrouper(TimeGroupingMode mode = TimeGroupingMode::day, QTimeZone timeZone = QTimeZone::systemTimeZone(),
                         int hourShift = 0)
        : mode(mode), timeZone(std::move(timeZone)), hourShift(hourShift)
    {
    }

    TimeGroupingMode mode;
    QTimeZone timeZone;
    int hourShift = 0;

    bool operator==(const TimeGrouper& other) const
    {
        return mode == other.mode && timeZone == other.timeZone && hourShift == other.hourShift;
    }

    // The period holding `instant`.
    Group group(const QDateTime& instant) const;
    // The period [start, end) of this grouper's mode with its labels.
    Group labelledGroup(const QDateTime& start, const QDateTime& end) const;
    // The same when the caller knows the local date the period starts on
    // (periods of a day or longer are labelled by it alone).
    Group labelledGroup(const QDateTime& start, const QDateTime& end, const QDate& localStartDate) const;
    // The periods from the one holding `from` up to the one holding the
    // instant before `to`, in time order.
    std::vector<Group> groups(const QDateTime& from, const QDateTime& to) const;

private:
    QDateTime periodStart(const QDateTime& instant) const;
    QDateTime nextPeriodStart(const QDateTime& start) const;
};

// ---- Date components ----

enum class DateComponentGroupingMode : int { hourOfDay = 0, dayOfWeek = 1 };

namespace DateComponentGroupingModes {
// The label of a component: an hour of the day (0 to 23), or a weekday
// counted from the locale's first day of the week (0 to 6). Short labels go
// under the bars, long ones in the overlays; the empty text for a component
// out of range.
QString labelForComponent(DateComponentGroupingMode mode, int component, bool longLabel, bool shouldUseAMPMHourFormat);
// Whether `locale` writes times with an AM/PM marker: its short time format
// has an "AP", "ap", "A" or "a" field outside quoted text.
bool localeUsesAMPM(const QLocale& locale);
}  // namespace DateComponentGroupingModes

class DateComponentGrouper {
public:
    class Group final : public AbstractGroupedDataHolderGroup {
    public:
        Group() = default;
        Group(DateComponentGroupingMode mode, int component);
        DateComponentGroupingMode mode = DateComponentGroupingMode::hourOfDay;
        int component = 0;
        QString shortLabel() const override { return m_short; }
        QString longLabel() const override { return m_long; }
        bool operator==(const Group& other) const
        {
            return mode == other.mode && component == other.component && m_short == other.m_short &&
                   m_long == other.m_long;
        }

    private:
        QString m_short;
        QString m_long;
    };

    explicit DateComponentGrouper(DateComponentGroupingMode mode = DateComponentGroupingMode::hourOfDay) : mode(mode) {}
    DateComponentGroupingMode mode;
    bool operator==(const DateComponentGrouper&) const = default;

    // Every component of the mode in order: 24 hours or 7 weekdays.
    std::vector<Group> allGroups() const;
};

// ---- Holders ----

// One value (may be absent) per group, in x order; or a message instead.
template <class Grouper>
class GraphDataHolder {
public:
    struct Group {
        typename Grouper::Group group;
        std::optional<double> value;
        bool operator==(const Group&) const = default;
    };
    using Contents = std::variant<QString, std::vector<Group>>;

    Grouper grouper;
    Contents contents = std::vector<Group>();

    bool operator==(const GraphDataHolder&) const = default;

    const QString* message() const { return std::get_if<QString>(&contents); }
    const std::vector<Group>* groups() const { return std::get_if<std::vector<Group>>(&contents); }
};

// Seconds per item of each period, with the period's total; or a message.
class StackedGraphDataHolder {
public:
    struct Group {
        TimeGrouper::Group group;
        std::map<ItemDurations::Item, double> durations;
        double total = 0;
        bool operator==(const Group&) const = default;
    };
    using Contents = std::variant<QString, std::vector<Group>>;

    TimeGrouper grouper;
    Contents contents = std::vector<Group>();

    bool operator==(const StackedGraphDataHolder&) const = default;

    const QString* message() const { return std::get_if<QString>(&contents); }
    const std::vector<Group>* groups() const { return std::get_if<std::vector<Group>>(&contents); }
};

// What the large chart shows.
enum class LargeChartType : int { timePerProject = 0, timePerApp = 1, productivityScore = 2 };

// ---- Texts and colours ----

// "73%"; the empty text for a score that is not finite.
QString formatProductivityScore(double score);
// Red at −1, grey at 0, green at 1, blended between (clamped).
QColor colorForProductivityScore(double score);

// The title of time without a project: "(No Project)", and the same
// without parentheses.
QString unassignedProjectTitle();
QString unassignedProjectTitleWithoutParentheses();

// The colour with its saturation scaled by `factor` (0 grey, 1 unchanged).
QColor desaturated(const QColor& color, double factor);

namespace ColorDrawingHelper {
// A square image `dimensions` points wide holding a round dot of `color`,
// centred and moved up by `yOffset` (towards a label's x-height), drawn at
// `devicePixelRatio`.
QImage imageWithDotOf(const QColor& color, double dimensions, double yOffset, double devicePixelRatio = 2);
}  // namespace ColorDrawingHelper
