#include "kits/DateRangePickerValue.h"

#include "DateRangeTestZone.h"

#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using V = DateRangePickerValue;

QDateTime berlin(const char* iso)
{
    const QDateTime naive = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return QDateTime(naive.date(), naive.time(), QTimeZone("Europe/Berlin"));
}

QString text(double seconds)
{
    return ReferenceDate::dateTime(seconds).toTimeZone(QTimeZone("Europe/Berlin")).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The local zone is Berlin's and the wall clock is virtual.
class PickerValueTest : public ::testing::Test {
protected:
    void SetUp() override { zone.emplace(); }
    void at(const char* iso) { scheduler->setWallTime(double(berlin(iso).toSecsSinceEpoch())); }

    std::optional<BerlinAsLocalZone> zone;
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scope{scheduler};
};

TEST_F(PickerValueTest, BoundsFollowTheWallClockAcrossClockChanges)
{
    struct Case { const char* now; V value; const char* start; const char* end; double duration; };
    const Case cases[] = {
        // 31 March 2024: 23 hours.
        {"2024-03-31T12:00", V::today(0), "2024-03-31 00:00:00", "2024-03-31 23:59:59", 23 * 3600 - 1},
        {"2024-03-31T12:00", V::today(4), "2024-03-31 04:00:00", "2024-04-01 03:59:59", 24 * 3600 - 1},
        {"2024-03-31T12:00", V::calendarUnit(CalendarUnit::day, -1, 4), "2024-03-30 04:00:00", "2024-03-31 03:59:59", 23 * 3600 - 1},
        {"2024-03-31T12:00", V::calendarUnit(CalendarUnit::day, -1, 0), "2024-03-30 00:00:00", "2024-03-30 23:59:59", 24 * 3600 - 1},
        {"2024-03-31T12:00", V::pastDays(2, 0), "2024-03-30 00:00:00", "2024-03-31 23:59:59", 47 * 3600 - 1},
        {"2024-03-31T12:00", V::calendarUnit(CalendarUnit::weekOfYear, 0, 0), "2024-03-25 00:00:00", "2024-03-31 23:59:59", 167 * 3600 - 1},
        {"2024-03-31T12:00", V::calendarUnit(CalendarUnit::month, 0, 4), "2024-03-01 04:00:00", "2024-04-01 03:59:59", 743 * 3600 - 1},
        // A day that would start in the gap starts when the clocks resume.
        {"2024-03-31T12:00", V::today(2), "2024-03-31 03:00:00", "2024-04-01 01:59:59", 23 * 3600 - 1},
        // Before four in the morning the shifted day is still yesterday.
        {"2024-03-31T03:30", V::today(4), "2024-03-30 04:00:00", "2024-03-31 03:59:59", 23 * 3600 - 1},
        // 27 October 2024: 25 hours.
        {"2024-10-27T12:00", V::today(0), "2024-10-27 00:00:00", "2024-10-27 23:59:59", 25 * 3600 - 1},
        {"2024-10-27T12:00", V::today(4), "2024-10-27 04:00:00", "2024-10-28 03:59:59", 24 * 3600 - 1},
        {"2024-10-27T12:00", V::calendarUnit(CalendarUnit::day, -1, 4), "2024-10-26 04:00:00", "2024-10-27 03:59:59", 25 * 3600 - 1},
        {"2024-10-27T12:00", V::pastDays(7, 4), "2024-10-21 04:00:00", "2024-10-28 03:59:59", 7 * 24 * 3600 + 3600 - 1},
        {"2024-10-28T01:00", V::today(4), "2024-10-27 04:00:00", "2024-10-28 03:59:59", 24 * 3600 - 1},
    };
    for (const Case& c : cases) {
        at(c.now);
        const auto [start, end] = c.value.bounds();
        EXPECT_EQ(text(start), QString::fromLatin1(c.start)) << c.now << " " << c.value.encoded().constData();
        EXPECT_EQ(text(end), QString::fromLatin1(c.end)) << c.now << " " << c.value.encoded().constData();
        EXPECT_EQ(c.value.duration(), c.duration) << c.now << " " << c.value.encoded().constData();
    }
}

TEST_F(PickerValueTest, TodayFollowsMidnightAndCountsDays)
{
    at("2024-10-27T23:59");
    const V today = V::today(0);
    EXPECT_EQ(text(today.start()), QStringLiteral("2024-10-27 00:00:00"));
    scheduler->advanceWallClock(120);
    EXPECT_EQ(text(today.start()), QStringLiteral("2024-10-28 00:00:00"));
    EXPECT_EQ(today.dayCount(), 1);
    EXPECT_EQ(V::pastDays(2, 4).dayCount(), 2);
    EXPECT_EQ(V::calendarUnit(CalendarUnit::weekOfYear, 0, 0).dayCount(), 7);
}

TEST_F(PickerValueTest, EqualityIsByFormFieldsAndShift)
{
    at("2024-03-31T12:00");
    struct Case { V a; V b; bool equal; };
    const Case cases[] = {
        {V::today(0), V::today(0), true},
        {V::today(0), V::today(4), false},
        {V::today(0), V::pastDays(1, 0), false},  // the same time, another form
        {V::pastDays(7, 4), V::pastDays(7, 4), true},
        {V::pastDays(7, 4), V::pastDays(30, 4), false},
        {V::calendarUnit(CalendarUnit::weekOfYear, 0), V::calendarUnit(CalendarUnit::month, 0), false},
        {V::calendarUnit(CalendarUnit::month, -1), V::calendarUnit(CalendarUnit::month, -1), true},
        {V::calendarUnit(CalendarUnit::month, -1), V::calendarUnit(CalendarUnit::month, 0), false},
        {V::custom(10, 20, 0), V::custom(10, 20, 0), true},
        {V::custom(10, 20, 0), V::custom(10, 21, 0), false},
        {V::custom(10, 20, 0), V::custom(10, 20, 4), false},
        {V::customDays(QDate(2024, 3, 31), QDate(2024, 3, 31), 0), V::today(0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.encoded().constData() << " vs " << c.b.encoded().constData();
}

TEST_F(PickerValueTest, MovesKeepUnitsAndTurnOtherFormsIntoCustomRanges)
{
    struct Case { const char* now; V value; int steps; std::optional<V> expected; const char* start; const char* end; };
    const Case cases[] = {
        {"2024-03-31T12:00", V::today(0), -1, V::calendarUnit(CalendarUnit::day, -1, 0), "2024-03-30 00:00:00", "2024-03-30 23:59:59"},
        {"2024-03-31T12:00", V::calendarUnit(CalendarUnit::weekOfYear, 0, 4), 2, V::calendarUnit(CalendarUnit::weekOfYear, 2, 4), "2024-04-08 04:00:00", "2024-04-15 03:59:59"},
        {"2024-03-31T12:00", V::pastDays(7, 0), -1, std::nullopt, "2024-03-18 00:00:00", "2024-03-24 23:59:59"},
        {"2024-03-31T12:00", V::pastDays(2, 0), 1, std::nullopt, "2024-04-01 00:00:00", "2024-04-02 23:59:59"},
        {"2024-03-31T12:00", V::pastDays(1, 4), -1, std::nullopt, "2024-03-30 04:00:00", "2024-03-31 03:59:59"},
        {"2024-03-31T12:00", V::customDays(QDate(2024, 3, 30), QDate(2024, 3, 31), 0), -1, std::nullopt, "2024-03-28 00:00:00", "2024-03-29 23:59:59"},
        {"2024-10-27T12:00", V::customDays(QDate(2024, 10, 26), QDate(2024, 10, 27), 4), 1, std::nullopt, "2024-10-28 04:00:00", "2024-10-30 03:59:59"},
        {"2024-10-27T12:00", V::customDays(QDate(2024, 10, 27), QDate(2024, 10, 27), 0), -1, std::nullopt, "2024-10-26 00:00:00", "2024-10-26 23:59:59"},
        {"2024-10-27T12:00", V::customDays(QDate(2024, 10, 26), QDate(2024, 10, 26), 0), 1, std::nullopt, "2024-10-27 00:00:00", "2024-10-27 23:59:59"},
    };
    for (const Case& c : cases) {
        at(c.now);
        const V moved = c.value.moved(c.steps);
        if (c.expected)
            EXPECT_EQ(moved, *c.expected) << c.value.encoded().constData();
        else
            EXPECT_EQ(moved.form(), V::Form::custom) << c.value.encoded().constData();
        EXPECT_EQ(moved.hourShift(), c.value.hourShift());
        EXPECT_EQ(text(moved.start()), QString::fromLatin1(c.start)) << c.value.encoded().constData();
        EXPECT_EQ(text(moved.end()), QString::fromLatin1(c.end)) << c.value.encoded().constData();
    }
    // Offsets stop at the largest one the encoding takes.
    EXPECT_EQ(V::calendarUnit(CalendarUnit::day, V::maximumCount).moved(1).offset(), V::maximumCount);
}

TEST_F(PickerValueTest, EncodingRoundTripsEveryForm)
{
    at("2024-10-27T12:00");
    const V values[] = {
        V::today(0), V::today(4), V::calendarUnit(CalendarUnit::weekOfYear, -3, 4), V::calendarUnit(CalendarUnit::quarter, 2),
        V::calendarUnit(CalendarUnit::year, -V::maximumCount), V::pastDays(1), V::pastDays(V::maximumCount, 4),
        V::custom(-1000.5, 86399.25, 4), V::customDays(QDate(2024, 10, 26), QDate(2024, 10, 27), 0),
    };
    for (const V& value : values) {
        const auto decoded = V::decoded(value.encoded());
        ASSERT_TRUE(decoded) << value.encoded().constData();
        EXPECT_EQ(*decoded, value) << value.encoded().constData();
        EXPECT_EQ(decoded->bounds(), value.bounds());
    }
}

TEST_F(PickerValueTest, MalformedDataDecodesToNothing)
{
    const char* bad[] = {
        "",
        "not json",
        "[]",
        R"({"version":2,"form":"pastDays","days":7,"hourShift":0})",
        R"({"form":"pastDays","days":7,"hourShift":0})",
        R"({"version":1,"form":"lastDays","days":7,"hourShift":0})",
        R"({"version":1,"form":"calendarUnit","unit":3,"offset":0,"hourShift":0})",
        R"({"version":1,"form":"calendarUnit","unit":16,"offset":36601,"hourShift":0})",
        R"({"version":1,"form":"calendarUnit","unit":16,"offset":-36601,"hourShift":0})",
        R"({"version":1,"form":"calendarUnit","unit":16,"offset":0.5,"hourShift":0})",
        R"({"version":1,"form":"calendarUnit","unit":16,"hourShift":0})",
        R"({"version":1,"form":"pastDays","days":0,"hourShift":0})",
        R"({"version":1,"form":"pastDays","days":36601,"hourShift":0})",
        R"({"version":1,"form":"pastDays","days":"7","hourShift":0})",
        R"({"version":1,"form":"custom","start":20,"end":10,"hourShift":0})",
        R"({"version":1,"form":"custom","start":"x","end":10,"hourShift":0})",
        R"({"version":1,"form":"custom","start":1e400,"end":1e401,"hourShift":0})",
        R"({"version":1,"form":"custom","start":10,"hourShift":0})",
        R"({"version":1,"form":"custom","start":10,"end":20,"hourShift":24})",
        R"({"version":1,"form":"custom","start":10,"end":20})",
    };
    for (const char* data : bad)
        EXPECT_FALSE(V::decoded(QByteArray(data))) << data;
    EXPECT_TRUE(V::decoded(R"({"version":1,"form":"custom","start":10,"end":10,"hourShift":23})"));
    EXPECT_TRUE(V::decoded(R"({"version":1,"form":"calendarUnit","unit":8192,"offset":-36600,"hourShift":0})"));
}

}  // namespace
