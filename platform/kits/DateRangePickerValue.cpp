#include "kits/DateRangePickerValue.h"

#include "foundation/Scheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEncodingVersion = 1;
// Dates further than this from the reference date (about ±3000 years) are
// not dates the picker can form.
constexpr double kLargestSeconds = 1e11;

const QString kVersionKey = QStringLiteral("version");
const QString kFormKey = QStringLiteral("form");
const QString kStartKey = QStringLiteral("start");
const QString kEndKey = QStringLiteral("end");
const QString kDaysKey = QStringLiteral("days");
const QString kUnitKey = QStringLiteral("unit");
const QString kOffsetKey = QStringLiteral("offset");
const QString kHourShiftKey = QStringLiteral("hourShift");

const QString kCustom = QStringLiteral("custom");
const QString kPastDays = QStringLiteral("pastDays");
const QString kCalendarUnit = QStringLiteral("calendarUnit");

int clampCount(qint64 value)
{
    return int(std::clamp<qint64>(value, -DateRangePickerValue::maximumCount, DateRangePickerValue::maximumCount));
}

double nan() { return std::nan(""); }

// The shifted day holding the instant.
std::optional<QDate> dayHolding(double seconds, const QTimeZone& timeZone, int hourShift)
{
    const auto days = DateRangeHolder(seconds, seconds).days(timeZone, hourShift);
    if (days.empty())
        return std::nullopt;
    return days.front();
}

double startSeconds(const QDate& date, const QTimeZone& timeZone, int hourShift)
{
    return ReferenceDate::secondsSinceReferenceDate(DateRangeHolder::startOfDay(date, timeZone, hourShift));
}

// An integer field of a JSON object, absent when missing or not a whole number.
std::optional<qint64> integerField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 1e15)
        return std::nullopt;
    return qint64(number);
}

}  // namespace

DateRangePickerValue DateRangePickerValue::custom(double start, double end, int hourShift)
{
    DateRangePickerValue value;
    value.m_form = Form::custom;
    value.m_start = start;
    value.m_end = end;
    value.m_hourShift = hourShift;
    return value;
}

DateRangePickerValue DateRangePickerValue::custom(const QDateTime& start, const QDateTime& end, int hourShift)
{
    return custom(ReferenceDate::secondsSinceReferenceDate(start), ReferenceDate::secondsSinceReferenceDate(end),
                  hourShift);
}

DateRangePickerValue DateRangePickerValue::customDays(const QDate& first, const QDate& last, int hourShift)
{
    const QTimeZone zone = localTimeZone();
    if (!first.isValid() || !last.isValid())
        return custom(nan(), nan(), hourShift);
    return custom(startSeconds(first, zone, hourShift), startSeconds(last.addDays(1), zone, hourShift) - 1, hourShift);
}

DateRangePickerValue DateRangePickerValue::pastDays(int days, int hourShift)
{
    DateRangePickerValue value;
    value.m_form = Form::pastDays;
    value.m_count = std::clamp(days, 1, maximumCount);
    value.m_hourShift = hourShift;
    return value;
}

DateRangePickerValue DateRangePickerValue::calendarUnit(CalendarUnit unit, int offset, int hourShift)
{
    DateRangePickerValue value;
    value.m_form = Form::calendarUnit;
    value.m_unit = unit;
    value.m_count = clampCount(offset);
    value.m_hourShift = hourShift;
    return value;
}

DateRangePickerValue DateRangePickerValue::withHourShift(int hourShift) const
{
    DateRangePickerValue value = *this;
    value.m_hourShift = hourShift;
    return value;
}

QTimeZone DateRangePickerValue::localTimeZone()
{
    return QTimeZone::systemTimeZone();
}

QDateTime DateRangePickerValue::currentDate()
{
    return Clock::shared().nowDateTime();
}

std::pair<double, double> DateRangePickerValue::bounds() const
{
    return bounds(currentDate(), localTimeZone());
}

std::pair<double, double> DateRangePickerValue::bounds(const QDateTime& now, const QTimeZone& timeZone) const
{
    switch (m_form) {
    case Form::custom:
        return {m_start, m_end};
    case Form::pastDays: {
        const DateRangeHolder first =
            DateRangeHolder::forCalendarUnit(CalendarUnit::day, now, -(m_count - 1), timeZone, m_hourShift);
        const DateRangeHolder today = DateRangeHolder::forCalendarUnit(CalendarUnit::day, now, 0, timeZone, m_hourShift);
        return {first.startSeconds(), today.endSeconds() - 1};
    }
    case Form::calendarUnit: {
        const DateRangeHolder range = DateRangeHolder::forCalendarUnit(m_unit, now, m_count, timeZone, m_hourShift);
        return {range.startSeconds(), range.endSeconds() - 1};
    }
    }
    return {nan(), nan()};
}

int DateRangePickerValue::dayCount() const
{
    const auto [start, end] = bounds();
    return int(DateRangeHolder(start, end).days(localTimeZone(), m_hourShift).size());
}

DateRangePickerValue DateRangePickerValue::moved(int steps) const
{
    return moved(steps, currentDate(), localTimeZone());
}

DateRangePickerValue DateRangePickerValue::moved(int steps, const QDateTime& now, const QTimeZone& timeZone) const
{
    if (m_form == Form::calendarUnit)
        return calendarUnit(m_unit, clampCount(qint64(m_count) + steps), m_hourShift);
    const auto [start, end] = bounds(now, timeZone);
    const auto firstDay = dayHolding(start, timeZone, m_hourShift);
    const auto lastDay = dayHolding(end, timeZone, m_hourShift);
    if (!firstDay || !lastDay || start > end)
        return custom(nan(), nan(), m_hourShift);
    const qint64 length = firstDay->daysTo(*lastDay) + 1;
    const qint64 days = std::clamp<qint64>(qint64(steps) * length, -qint64(maximumCount) * 100, qint64(maximumCount) * 100);
    // The start keeps its distance from its day's start, the end its
    // distance to the next day's start, so whole days stay whole days
    // across 23- and 25-hour days.
    const double intoFirst = start - startSeconds(*firstDay, timeZone, m_hourShift);
    const double beforeNext = startSeconds(lastDay->addDays(1), timeZone, m_hourShift) - end;
    const double newStart = startSeconds(firstDay->addDays(days), timeZone, m_hourShift) + intoFirst;
    const double newEnd = startSeconds(lastDay->addDays(days + 1), timeZone, m_hourShift) - beforeNext;
    return custom(newStart, newEnd, m_hourShift);
}

QByteArray DateRangePickerValue::encoded() const
{
    QJsonObject object{{kVersionKey, kEncodingVersion}, {kHourShiftKey, m_hourShift}};
    switch (m_form) {
    case Form::custom:
        object.insert(kFormKey, kCustom);
        object.insert(kStartKey, m_start);
        object.insert(kEndKey, m_end);
        break;
    case Form::pastDays:
        object.insert(kFormKey, kPastDays);
        object.insert(kDaysKey, m_count);
        break;
    case Form::calendarUnit:
        object.insert(kFormKey, kCalendarUnit);
        object.insert(kUnitKey, qint64(m_unit));
        object.insert(kOffsetKey, m_count);
        break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DateRangePickerValue> DateRangePickerValue::decoded(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (integerField(object, kVersionKey) != kEncodingVersion)
        return std::nullopt;
    const auto hourShift = integerField(object, kHourShiftKey);
    if (!hourShift || *hourShift < 0 || *hourShift > 23)
        return std::nullopt;
    const QString form = object.value(kFormKey).toString();
    if (form == kCustom) {
        const QJsonValue start = object.value(kStartKey);
        const QJsonValue end = object.value(kEndKey);
        if (!start.isDouble() || !end.isDouble())
            return std::nullopt;
        const double s = start.toDouble();
        const double e = end.toDouble();
        if (!std::isfinite(s) || !std::isfinite(e) || std::fabs(s) > kLargestSeconds || std::fabs(e) > kLargestSeconds
            || s > e)
            return std::nullopt;
        return custom(s, e, int(*hourShift));
    }
    if (form == kPastDays) {
        const auto days = integerField(object, kDaysKey);
        if (!days || *days < 1 || *days > maximumCount)
            return std::nullopt;
        return pastDays(int(*days), int(*hourShift));
    }
    if (form == kCalendarUnit) {
        const auto raw = integerField(object, kUnitKey);
        const auto offset = integerField(object, kOffsetKey);
        if (!raw || *raw < 0 || !offset || std::llabs(*offset) > maximumCount)
            return std::nullopt;
        const auto unit = calendarUnitFromRawValue(quint64(*raw));
        if (!unit)
            return std::nullopt;
        return calendarUnit(*unit, int(*offset), int(*hourShift));
    }
    return std::nullopt;
}

bool operator==(const DateRangePickerValue& a, const DateRangePickerValue& b)
{
    if (a.m_form != b.m_form || a.m_hourShift != b.m_hourShift)
        return false;
    switch (a.m_form) {
    case DateRangePickerValue::Form::custom:
        return a.m_start == b.m_start && a.m_end == b.m_end;
    case DateRangePickerValue::Form::pastDays:
        return a.m_count == b.m_count;
    case DateRangePickerValue::Form::calendarUnit:
        return a.m_unit == b.m_unit && a.m_count == b.m_count;
    }
    return false;
}
