#include "HalvikDatabase/values/DateRange.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any real date; keeps conversions to milliseconds in range.
constexpr double kLargestSeconds = 1.0e13;
// Walking day by day stops after this many days (about 3000 years).
constexpr int kMaximumDays = 1'100'000;

int floorDivide(int a, int b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The day (under the hour shift) that holds a point in time.
QDate dayHolding(double seconds, const QTimeZone& timeZone, int hourShift)
{
    const QDateTime local = ReferenceDate::dateTime(seconds).toTimeZone(timeZone);
    QDate date = local.date();
    if (!date.isValid())
        return date;
    if (ReferenceDate::secondsSinceReferenceDate(DateRangeHolder::startOfDay(date, timeZone, hourShift)) > seconds)
        date = date.addDays(-1);
    else if (ReferenceDate::secondsSinceReferenceDate(DateRangeHolder::startOfDay(date.addDays(1), timeZone, hourShift)) <= seconds)
        date = date.addDays(1);
    return date;
}

}  // namespace

namespace ReferenceDate {

QDateTime referenceDate()
{
    return QDateTime::fromSecsSinceEpoch(unixSecondsOfReferenceDate, Qt::UTC);
}

double secondsSinceReferenceDate(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return std::nan("");
    return double(dateTime.toMSecsSinceEpoch() - unixSecondsOfReferenceDate * 1000) / 1000.0;
}

QDateTime dateTime(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds)
        return {};
    const auto msecs = qint64(std::llround(seconds * 1000.0)) + unixSecondsOfReferenceDate * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

double now()
{
    return secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
}

}  // namespace ReferenceDate

std::optional<CalendarUnit> calendarUnitFromRawValue(quint64 rawValue)
{
    switch (rawValue) {
    case quint64(CalendarUnit::year):
    case quint64(CalendarUnit::month):
    case quint64(CalendarUnit::day):
    case quint64(CalendarUnit::hour):
    case quint64(CalendarUnit::quarter):
    case quint64(CalendarUnit::weekOfYear):
        return CalendarUnit(rawValue);
    default:
        return std::nullopt;
    }
}

// MARK: - DateRange

QDateTime DateRange::startDate() const
{
    return ReferenceDate::dateTime(start());
}

QDateTime DateRange::endDate() const
{
    return ReferenceDate::dateTime(end());
}

double DateRange::duration() const
{
    const auto [s, e] = bounds();
    return e - s;
}

bool DateRange::isEmpty() const
{
    const auto [s, e] = bounds();
    return s == e;
}

bool DateRange::isValid() const
{
    const auto [s, e] = bounds();
    return !std::isnan(s) && !std::isnan(e) && s <= e;
}

bool DateRange::contains(double seconds) const
{
    const auto [s, e] = bounds();
    return isValid() && s <= seconds && seconds <= e;
}

bool DateRange::contains(const QDateTime& dateTime) const
{
    return dateTime.isValid() && contains(ReferenceDate::secondsSinceReferenceDate(dateTime));
}

bool DateRange::contains(const DateRange& other) const
{
    if (!isValid() || !other.isValid())
        return false;
    const auto [s, e] = bounds();
    const auto [os, oe] = other.bounds();
    return s <= os && oe <= e;
}

bool DateRange::intersects(const DateRange& other) const
{
    return intersectionWith(other).has_value();
}

std::optional<DateRangeHolder> DateRange::intersectionWith(const DateRange& other) const
{
    if (!isValid() || !other.isValid())
        return std::nullopt;
    const auto [s, e] = bounds();
    const auto [os, oe] = other.bounds();
    const double start = std::max(s, os);
    const double end = std::min(e, oe);
    if (start > end)
        return std::nullopt;
    return DateRangeHolder(start, end);
}

DateRangeHolder DateRange::unionWith(const DateRange& other) const
{
    if (!other.isValid())
        return asDateRangeHolder();
    if (!isValid())
        return other.asDateRangeHolder();
    const auto [s, e] = bounds();
    const auto [os, oe] = other.bounds();
    return DateRangeHolder(std::min(s, os), std::max(e, oe));
}

DateRangeHolder DateRange::asDateRangeHolder() const
{
    const auto [s, e] = bounds();
    return DateRangeHolder(s, e);
}

std::vector<QDate> DateRange::days(const QTimeZone& timeZone, int hourShift) const
{
    std::vector<QDate> result;
    if (!isValid() || std::fabs(start()) > kLargestSeconds || std::fabs(end()) > kLargestSeconds)
        return result;
    const auto [s, e] = bounds();
    QDate date = dayHolding(s, timeZone, hourShift);
    if (!date.isValid())
        return result;
    if (s == e)
        return {date};
    for (int count = 0; count < kMaximumDays; ++count, date = date.addDays(1)) {
        const DateRangeHolder day = DateRangeHolder::day(date, timeZone, hourShift);
        if (day.startSeconds() >= e)
            break;
        if (std::min(e, day.endSeconds()) > std::max(s, day.startSeconds()))
            result.push_back(date);
    }
    return result;
}

std::vector<DateRangeHolder> DateRange::splitIntoDays(const QTimeZone& timeZone, int hourShift) const
{
    std::vector<DateRangeHolder> pieces;
    if (isValid() && isEmpty()) {
        if (!days(timeZone, hourShift).empty())
            pieces.push_back(asDateRangeHolder());
        return pieces;
    }
    for (const QDate& date : days(timeZone, hourShift)) {
        if (auto piece = intersectionWith(DateRangeHolder::day(date, timeZone, hourShift)))
            pieces.push_back(*piece);
    }
    return pieces;
}

std::optional<qint64> DateRange::numberOfCalendarDays(const QTimeZone& timeZone) const
{
    if (!isValid())
        return std::nullopt;
    const QDate first = startDate().toTimeZone(timeZone).date();
    const QDate last = endDate().toTimeZone(timeZone).date();
    if (!first.isValid() || !last.isValid())
        return std::nullopt;
    return first.daysTo(last);
}

// MARK: - DateRangeHolder

DateRangeHolder::DateRangeHolder(const QDateTime& startDate, const QDateTime& endDate)
    : m_start(ReferenceDate::secondsSinceReferenceDate(startDate)),
      m_end(ReferenceDate::secondsSinceReferenceDate(endDate))
{
}

QDateTime DateRangeHolder::startOfDay(const QDate& date, const QTimeZone& timeZone, int hourShift)
{
    const QDate day = date.addDays(floorDivide(hourShift, 24));
    const int hour = hourShift - floorDivide(hourShift, 24) * 24;
    if (hour == 0)
        return day.startOfDay(timeZone);
    QDateTime candidate(day, QTime(hour, 0), timeZone);
    if (candidate.isValid() && candidate.date() == day && candidate.time() == QTime(hour, 0))
        return candidate;
    // The hour lies in a gap of the zone: the day starts when the clocks resume.
    const QDateTime midnight = day.startOfDay(timeZone);
    const QTimeZone::OffsetData transition = timeZone.nextTransition(midnight);
    if (transition.atUtc.isValid())
        return transition.atUtc.toTimeZone(timeZone);
    return midnight.addSecs(qint64(hour) * 3600);
}

DateRangeHolder DateRangeHolder::day(const QDate& date, const QTimeZone& timeZone, int hourShift)
{
    return DateRangeHolder(startOfDay(date, timeZone, hourShift), startOfDay(date.addDays(1), timeZone, hourShift));
}

DateRangeHolder DateRangeHolder::forCalendarUnit(CalendarUnit unit, const QDateTime& dateTime, int offset,
                                                 const QTimeZone& timeZone, int hourShift,
                                                 Qt::DayOfWeek firstDayOfWeek)
{
    if (!dateTime.isValid())
        return DateRangeHolder(std::nan(""), std::nan(""));
    if (unit == CalendarUnit::hour) {
        const QDateTime local = dateTime.toTimeZone(timeZone);
        const qint64 intoHour = qint64(local.time().minute()) * 60'000 + local.time().second() * 1000 + local.time().msec();
        const QDateTime hourStart = dateTime.addMSecs(-intoHour).addSecs(qint64(offset) * 3600);
        return DateRangeHolder(hourStart, hourStart.addSecs(3600));
    }
    const QDate date = dayHolding(ReferenceDate::secondsSinceReferenceDate(dateTime), timeZone, hourShift);
    QDate first;
    QDate next;
    switch (unit) {
    case CalendarUnit::day:
        first = date.addDays(offset);
        next = first.addDays(1);
        break;
    case CalendarUnit::weekOfYear:
        first = date.addDays(-((date.dayOfWeek() - int(firstDayOfWeek) + 7) % 7)).addDays(qint64(offset) * 7);
        next = first.addDays(7);
        break;
    case CalendarUnit::month:
        first = QDate(date.year(), date.month(), 1).addMonths(offset);
        next = first.addMonths(1);
        break;
    case CalendarUnit::quarter:
        first = QDate(date.year(), (date.month() - 1) / 3 * 3 + 1, 1).addMonths(offset * 3);
        next = first.addMonths(3);
        break;
    case CalendarUnit::year:
    default:
        first = QDate(date.year(), 1, 1).addYears(offset);
        next = first.addYears(1);
        break;
    }
    return DateRangeHolder(startOfDay(first, timeZone, hourShift), startOfDay(next, timeZone, hourShift));
}

size_t qHash(const DateRangeHolder& range, size_t seed) noexcept
{
    return qHashMulti(seed, range.startSeconds(), range.endSeconds());
}
