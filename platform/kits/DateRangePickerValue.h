#pragma once

// The date-range picker's value: a custom range of two dates, the past N
// days, or a calendar unit with an offset from the current one; each form
// carries an hour shift (the hour at which a day starts).
//
// The relative forms have no fixed bounds: they are computed at each call
// from the installed Scheduler's wall clock in the local time zone, so
// "today" follows midnight. A range's end date lies in its last day, one
// second before the next (shifted) day starts; days where the clocks
// change are 23 or 25 hours long.
//
// Values compare by form, fields and hour shift (two values that happen to
// cover the same time today are still different when their forms differ).

#include "HalvikDatabase/values/DateRange.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

class DateRangePickerValue final : public DateRange {
public:
    enum class Form : int { custom = 0, pastDays = 1, calendarUnit = 2 };

    // The largest number of days and the largest offset a value may carry.
    static constexpr int maximumCount = 36600;

    // Bounds in seconds since the reference date.
    static DateRangePickerValue custom(double start, double end, int hourShift = 0);
    static DateRangePickerValue custom(const QDateTime& start, const QDateTime& end, int hourShift = 0);
    // The days `first` to `last` (inclusive) of the local zone, as a custom range.
    static DateRangePickerValue customDays(const QDate& first, const QDate& last, int hourShift = 0);
    // The last `days` days, today included (days is at least 1).
    static DateRangePickerValue pastDays(int days, int hourShift = 0);
    static DateRangePickerValue calendarUnit(CalendarUnit unit, int offset, int hourShift = 0);
    // Today: the day unit with offset 0.
    static DateRangePickerValue today(int hourShift = 0) { return calendarUnit(CalendarUnit::day, 0, hourShift); }

    Form form() const { return m_form; }
    int hourShift() const { return m_hourShift; }
    // The form's fields (meaningless for the other forms).
    double customStart() const { return m_start; }
    double customEnd() const { return m_end; }
    int numberOfPastDays() const { return m_count; }
    CalendarUnit unit() const { return m_unit; }
    int offset() const { return m_count; }

    // The same value with another hour shift.
    DateRangePickerValue withHourShift(int hourShift) const;

    // (start, end) now, in the local zone.
    std::pair<double, double> bounds() const override;
    std::pair<double, double> bounds(const QDateTime& now, const QTimeZone& timeZone) const;
    // The shifted days the range touches now (0 when it cannot be formed).
    int dayCount() const;

    // Moved by `steps` steps: a calendar unit moves its offset; the other
    // forms move by their length in days and become custom.
    DateRangePickerValue moved(int steps) const;
    DateRangePickerValue moved(int steps, const QDateTime& now, const QTimeZone& timeZone) const;

    // Versioned JSON; `decoded` answers nothing for data it cannot read or
    // that describes no valid value.
    QByteArray encoded() const;
    static std::optional<DateRangePickerValue> decoded(const QByteArray& data);

    // The local zone and the wall clock the relative forms use.
    static QTimeZone localTimeZone();
    static QDateTime currentDate();

    friend bool operator==(const DateRangePickerValue& a, const DateRangePickerValue& b);
    friend bool operator!=(const DateRangePickerValue& a, const DateRangePickerValue& b) { return !(a == b); }

private:
    DateRangePickerValue() = default;

    Form m_form = Form::calendarUnit;
    int m_hourShift = 0;
    double m_start = 0;
    double m_end = 0;
    int m_count = 0;  // past days, or the offset
    CalendarUnit m_unit = CalendarUnit::day;
};
