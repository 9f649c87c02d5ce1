#include "HalvikDatabase/values/DateRange.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

QTimeZone zone(const char* name)
{
    const QTimeZone timeZone{QByteArray(name)};
    EXPECT_TRUE(timeZone.isValid()) << name;
    return timeZone;
}

QDateTime local(const char* iso, const QTimeZone& timeZone)
{
    const QDateTime naive = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return QDateTime(naive.date(), naive.time(), timeZone);
}

QString localText(const QDateTime& dateTime, const QTimeZone& timeZone)
{
    return dateTime.toTimeZone(timeZone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

TEST(ReferenceDateTest, ConvertsAroundTheFirstOfJanuary2001)
{
    EXPECT_EQ(ReferenceDate::secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())), 0.0);
    EXPECT_EQ(ReferenceDate::dateTime(86400.25).toString(Qt::ISODateWithMs), QStringLiteral("2001-01-02T00:00:00.250Z"));
    EXPECT_EQ(ReferenceDate::secondsSinceReferenceDate(ReferenceDate::dateTime(-12.5)), -12.5);
    EXPECT_FALSE(ReferenceDate::dateTime(std::nan("")).isValid());
    EXPECT_FALSE(ReferenceDate::dateTime(INFINITY).isValid());
    EXPECT_TRUE(std::isnan(ReferenceDate::secondsSinceReferenceDate(QDateTime())));
}

TEST(DateRangeTest, ContainmentIsInclusiveAndInvalidRangesContainNothing)
{
    const DateRangeHolder range(10, 20);
    struct Case { DateRangeHolder other; bool contained; };
    const Case cases[] = {
        {{10, 20}, true}, {{10, 10}, true}, {{20, 20}, true}, {{12, 18}, true},
        {{9, 15}, false}, {{15, 21}, false}, {{25, 30}, false}, {{18, 12}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range.contains(c.other), c.contained) << c.other.startSeconds() << "-" << c.other.endSeconds();
    EXPECT_TRUE(range.contains(20.0));
    EXPECT_TRUE(range.contains(ReferenceDate::dateTime(10)));
    EXPECT_FALSE(range.contains(20.001));
    EXPECT_FALSE(DateRangeHolder(20, 10).contains(15.0));
    EXPECT_FALSE(DateRangeHolder(std::nan(""), 10).contains(5.0));
    EXPECT_TRUE(DateRangeHolder(5, 5).isEmpty());
    EXPECT_FALSE(DateRangeHolder(20, 10).isValid());
}

TEST(DateRangeTest, IntersectionTouchingDisjointAndEmpty)
{
    struct Case { DateRangeHolder a, b; std::optional<DateRangeHolder> expected; };
    const Case cases[] = {
        {{10, 20}, {15, 25}, DateRangeHolder(15, 20)},
        {{10, 20}, {20, 30}, DateRangeHolder(20, 20)},  // touching: an empty range
        {{10, 20}, {21, 30}, std::nullopt},
        {{15, 15}, {10, 20}, DateRangeHolder(15, 15)},
        {{10, 20}, {12, 14}, DateRangeHolder(12, 14)},
        {{10, 20}, {30, 5}, std::nullopt},              // invalid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersectionWith(c.b), c.expected);
        EXPECT_EQ(c.b.intersectionWith(c.a), c.expected);
    }
    EXPECT_EQ(DateRangeHolder(10, 20).unionWith(DateRangeHolder(30, 40)), DateRangeHolder(10, 40));
}

TEST(DateRangeTest, DaysFollowTheZoneIncludingClockChanges)
{
    struct Case { const char* zone; QDate date; int hourShift; double hours; const char* start; };
    const Case cases[] = {
        {"Europe/Berlin", {2026, 6, 1}, 0, 24, "2026-06-01 00:00"},
        {"Europe/Berlin", {2026, 3, 29}, 0, 23, "2026-03-29 00:00"},
        {"Europe/Berlin", {2026, 10, 25}, 0, 25, "2026-10-25 00:00"},
        {"America/New_York", {2026, 3, 8}, 0, 23, "2026-03-08 00:00"},
        {"America/New_York", {2026, 11, 1}, 0, 25, "2026-11-01 00:00"},
        // 02:00 does not exist on that day: the shifted day starts when the clocks resume.
        {"Europe/Berlin", {2026, 3, 29}, 2, 23, "2026-03-29 03:00"},
        {"Europe/Berlin", {2026, 6, 1}, 4, 24, "2026-06-01 04:00"},
        // Midnight itself was skipped there in 2018.
        {"America/Sao_Paulo", {2018, 11, 4}, 0, 23, "2018-11-04 01:00"},
    };
    for (const auto& c : cases) {
        const QTimeZone timeZone = zone(c.zone);
        const DateRangeHolder day = DateRangeHolder::day(c.date, timeZone, c.hourShift);
        EXPECT_EQ(day.duration(), c.hours * 3600) << c.zone << " " << c.date.toString().toStdString();
        EXPECT_EQ(localText(day.startDate(), timeZone), QString::fromLatin1(c.start)) << c.zone;
    }
}

TEST(DateRangeTest, DaysAndPiecesOfARangeAcrossAClockChange)
{
    const QTimeZone berlin = zone("Europe/Berlin");
    const DateRangeHolder range(local("2026-03-28T22:00:00", berlin), local("2026-03-30T00:00:00", berlin));
    const std::vector<QDate> expectedDays = {QDate(2026, 3, 28), QDate(2026, 3, 29)};
    EXPECT_EQ(range.days(berlin), expectedDays);  // ends at midnight: the 30th is not touched
    const auto pieces = range.splitIntoDays(berlin);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].duration(), 2 * 3600);
    EXPECT_EQ(pieces[1].duration(), 23 * 3600);
    EXPECT_EQ(pieces[0].endSeconds(), pieces[1].startSeconds());
    EXPECT_EQ(range.numberOfCalendarDays(berlin), 2);

    const DateRangeHolder point(local("2026-03-30T00:00:00", berlin), local("2026-03-30T00:00:00", berlin));
    EXPECT_EQ(point.days(berlin), std::vector<QDate>{QDate(2026, 3, 30)});
    EXPECT_EQ(point.splitIntoDays(berlin), std::vector<DateRangeHolder>{point});
    EXPECT_EQ(point.numberOfCalendarDays(berlin), 0);

    // Under an hour shift of 4, 03:00 still belongs to the previous day.
    const DateRangeHolder early(local("2026-06-02T03:00:00", berlin), local("2026-06-02T03:30:00", berlin));
    EXPECT_EQ(early.days(berlin, 4), std::vector<QDate>{QDate(2026, 6, 1)});

    EXPECT_TRUE(DateRangeHolder(20, 10).days(berlin).empty());
    EXPECT_TRUE(DateRangeHolder(20, 10).splitIntoDays(berlin).empty());
    EXPECT_FALSE(DateRangeHolder(20, 10).numberOfCalendarDays(berlin).has_value());
}

TEST(DateRangeTest, CalendarUnits)
{
    const QTimeZone berlin = zone("Europe/Berlin");
    const QDateTime sundayNoon = local("2026-03-29T12:00:00", berlin);
    struct Case { CalendarUnit unit; QDateTime at; int offset; int hourShift; Qt::DayOfWeek firstDay; const char* start; const char* end; };
    const Case cases[] = {
        {CalendarUnit::day, sundayNoon, 0, 0, Qt::Monday, "2026-03-29 00:00", "2026-03-30 00:00"},
        {CalendarUnit::day, sundayNoon, -1, 0, Qt::Monday, "2026-03-28 00:00", "2026-03-29 00:00"},
        {CalendarUnit::weekOfYear, sundayNoon, 0, 0, Qt::Monday, "2026-03-23 00:00", "2026-03-30 00:00"},
        {CalendarUnit::weekOfYear, sundayNoon, -1, 0, Qt::Monday, "2026-03-16 00:00", "2026-03-23 00:00"},
        {CalendarUnit::weekOfYear, sundayNoon, 0, 0, Qt::Sunday, "2026-03-29 00:00", "2026-04-05 00:00"},
        {CalendarUnit::month, sundayNoon, 0, 0, Qt::Monday, "2026-03-01 00:00", "2026-04-01 00:00"},
        {CalendarUnit::month, sundayNoon, 10, 0, Qt::Monday, "2027-01-01 00:00", "2027-02-01 00:00"},
        {CalendarUnit::quarter, sundayNoon, 1, 0, Qt::Monday, "2026-04-01 00:00", "2026-07-01 00:00"},
        {CalendarUnit::year, sundayNoon, -1, 0, Qt::Monday, "2025-01-01 00:00", "2026-01-01 00:00"},
        {CalendarUnit::hour, sundayNoon.addSecs(1234), 1, 0, Qt::Monday, "2026-03-29 13:00", "2026-03-29 14:00"},
        {CalendarUnit::day, local("2026-03-31T03:00:00", berlin), 0, 4, Qt::Monday, "2026-03-30 04:00", "2026-03-31 04:00"},
    };
    for (const auto& c : cases) {
        const DateRangeHolder range = DateRangeHolder::forCalendarUnit(c.unit, c.at, c.offset, berlin, c.hourShift, c.firstDay);
        EXPECT_EQ(localText(range.startDate(), berlin), QString::fromLatin1(c.start)) << int(c.unit) << " " << c.offset;
        EXPECT_EQ(localText(range.endDate(), berlin), QString::fromLatin1(c.end)) << int(c.unit) << " " << c.offset;
    }
    EXPECT_EQ(calendarUnitFromRawValue(16), CalendarUnit::day);
    EXPECT_EQ(calendarUnitFromRawValue(3), std::nullopt);
}

}  // namespace
