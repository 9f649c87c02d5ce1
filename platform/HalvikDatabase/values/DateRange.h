#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

class DateRangeHolder;

// Times of the database are seconds since the reference date,
// 1 January 2001 00:00:00 UTC, as doubles.
namespace ReferenceDate {
inline constexpr qint64 unixSecondsOfReferenceDate = 978307200;
QDateTime referenceDate();                     // 2001-01-01T00:00:00Z
double secondsSinceReferenceDate(const QDateTime& dateTime);  // NaN for an invalid date
QDateTime dateTime(double secondsSinceReferenceDate);         // UTC, rounded to milliseconds
double now();                                  // the current time (system clock)
}  // namespace ReferenceDate

// Calendar units by their raw values (as the date-range picker and URLs carry them).
enum class CalendarUnit : quint64 {
    year = 4,
    month = 8,
    day = 16,
    hour = 32,
    quarter = 2048,
    weekOfYear = 8192,
};
// The unit for a raw value, absent for values that are not one of the above.
std::optional<CalendarUnit> calendarUnitFromRawValue(quint64 rawValue);

// A span of time. Anything that has two bounds can be a date range (the
// date-range picker's value adopts it); the bounds are the primitive, the
// dates and the duration follow from them.
//
// Containment is inclusive at both ends (a range contains its end date); an
// empty range (start == end) is a point. A range whose end lies before its
// start is invalid: it contains nothing and intersects nothing.
class DateRange {
public:
    virtual ~DateRange() = default;

    // (start, end), each in seconds since the reference date.
    virtual std::pair<double, double> bounds() const = 0;

    virtual QDateTime startDate() const;
    virtual QDateTime endDate() const;
    // End minus start, in seconds.
    virtual double duration() const;

    double start() const { return bounds().first; }
    double end() const { return bounds().second; }
    bool isEmpty() const;   // start == end
    bool isValid() const;   // both bounds are numbers and start <= end

    bool contains(double secondsSinceReferenceDate) const;
    bool contains(const QDateTime& dateTime) const;
    bool contains(const DateRange& other) const;
    bool intersects(const DateRange& other) const;
    // The common part; touching ranges give an empty range at the touching
    // point; disjoint (or invalid) ranges give nothing.
    std::optional<DateRangeHolder> intersectionWith(const DateRange& other) const;
    // The smallest range covering both.
    DateRangeHolder unionWith(const DateRange& other) const;

    DateRangeHolder asDateRangeHolder() const;

    // The calendar days (in the given zone) that the range touches, in order:
    // a day counts when the range overlaps it for a positive time, or, for an
    // empty range, when it holds the range's point. A range that ends exactly
    // at midnight does not touch the following day.
    std::vector<QDate> days(const QTimeZone& timeZone, int hourShift = 0) const;
    // The range cut at every day boundary of the zone; pieces keep their order.
    std::vector<DateRangeHolder> splitIntoDays(const QTimeZone& timeZone, int hourShift = 0) const;
    // The number of calendar days from the start's day to the end's day
    // (0 for a range inside one day), absent for an invalid range.
    std::optional<qint64> numberOfCalendarDays(const QTimeZone& timeZone) const;
};

// The plain value: two bounds in seconds since the reference date.
class DateRangeHolder final : public DateRange {
public:
    constexpr DateRangeHolder() = default;
    constexpr DateRangeHolder(double start, double end) : m_start(start), m_end(end) {}
    DateRangeHolder(const QDateTime& startDate, const QDateTime& endDate);

    std::pair<double, double> bounds() const override { return {m_start, m_end}; }
    double duration() const override { return m_end - m_start; }

    double startSeconds() const { return m_start; }
    double endSeconds() const { return m_end; }

    // The day that holds `date` in the zone: from its start (shifted by
    // `hourShift` hours) to the start of the next day. Days where the clocks
    // change are 23 or 25 hours long; a day that starts inside a gap starts
    // when the clocks resume.
    static DateRangeHolder day(const QDate& date, const QTimeZone& timeZone, int hourShift = 0);
    // The calendar unit (day, week, month, quarter, year; hour) holding
    // `dateTime`, moved by `offset` units. Weeks start on `firstDayOfWeek`.
    static DateRangeHolder forCalendarUnit(CalendarUnit unit, const QDateTime& dateTime, int offset,
                                           const QTimeZone& timeZone, int hourShift = 0,
                                           Qt::DayOfWeek firstDayOfWeek = Qt::Monday);
    // The start of a day in the zone, shifted by whole hours.
    static QDateTime startOfDay(const QDate& date, const QTimeZone& timeZone, int hourShift = 0);

    friend bool operator==(const DateRangeHolder& a, const DateRangeHolder& b)
    {
        return a.m_start == b.m_start && a.m_end == b.m_end;
    }

private:
    double m_start = 0;
    double m_end = 0;
};

size_t qHash(const DateRangeHolder& range, size_t seed = 0) noexcept;
