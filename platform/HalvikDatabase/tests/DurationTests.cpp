#include "DatabaseTestSupport.h"

namespace {

class DurationTest : public DatabaseTest {};

TEST_F(DurationTest, RangesClipActivitiesWhetherTheyCoverWholeHoursOrNot)
{
    const Project p = makeProject(QStringLiteral("P"), QStringLiteral("application.bundleIdentifier == \"com.example.a\""));
    record(3000, 4200, QStringLiteral("com.example.a"));   // 50 min .. 70 min
    record(7000, 7300, QStringLiteral("com.example.b"));   // crosses 2 h
    struct Case {
        double from, to, project, unassigned;
    };
    const Case cases[] = {
        {0, 3600, 600, 0},        // one whole hour
        {0, 7200, 1200, 200},     // two whole hours
        {3500, 3700, 200, 0},     // inside one hour
        {3600, 10800, 600, 300},  // whole hours only
        {3300, 7100, 900, 100},   // partial at both ends
    };
    for (const auto& c : cases) {
        const ItemDurations d = db->durationsByProject(DateRangeHolder(c.from, c.to));
        EXPECT_DOUBLE_EQ(d.duration(ItemDurations::Item::concrete(p.id.rawValue)).value_or(0), c.project) << c.from << "-" << c.to;
        EXPECT_DOUBLE_EQ(d.unassignedTime().value_or(0), c.unassigned) << c.from << "-" << c.to;
        EXPECT_DOUBLE_EQ(d.totalTime(), c.project + c.unassigned);
    }
}

TEST_F(DurationTest, DayTotalsHourTotalsAndRowsAddUpAcrossMidnight)
{
    const double day = 86400;
    record(day - 600, day + 900, QStringLiteral("com.example.a"));          // crosses midnight
    record(2 * day + 1800, 2 * day + 5400, QStringLiteral("com.example.a"));  // 0:30 to 1:30
    struct Case {
        double from, to, expected;
    };
    const Case cases[] = {
        {0, 3 * day, 1500 + 3600},                // whole days only
        {day - 300, 3 * day, 1200 + 3600},        // partial hour, then days
        {day + 600, 2 * day + 3600, 300 + 1800},  // partial, hours, a day edge, an hour
        {day - 3600, day + 3600, 1500},           // hours on both sides of midnight
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(db->durationsByApplication(DateRangeHolder(c.from, c.to)).totalTime(), c.expected)
            << c.from << "-" << c.to;
}

TEST_F(DurationTest, AnswersFollowEveryKindOfChange)
{
    const auto a = record(0, 3600, QStringLiteral("com.example.a"));
    const DateRangeHolder day(0, 86400);
    EXPECT_DOUBLE_EQ(db->durationsByApplication(day).totalTime(), 3600);  // cached now
    const auto b = record(3600, 5400, QStringLiteral("com.example.b"));
    EXPECT_DOUBLE_EQ(db->durationsByApplication(day).totalTime(), 5400);
    write([&](DatabaseMutator& m) { AppActivity::Delete{{a.id}}.enforcePermissionsAndApply(m); });
    const ItemDurations after = db->durationsByApplication(day);
    EXPECT_DOUBLE_EQ(after.totalTime(), 1800);
    EXPECT_EQ(after.concreteTimes().size(), 1u);
    EXPECT_EQ(after.concreteTimes().begin()->first, b.applicationID.rawValue);

    // A write from another connection is seen as well.
    {
        PotentiallyMutableDatabase::Configuration other;
        other.path = path;
        other.withUndoManager = false;
        auto helper = PotentiallyMutableDatabase::open(other);
        helper->mutate([](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = 10000;
            r.endDate = 10060;
            r.bundleIdentifier = QStringLiteral("com.example.c");
            m.insertAppActivity(r);
        });
    }
    EXPECT_DOUBLE_EQ(db->durationsByApplication(day).totalTime(), 1860);
}

TEST_F(DurationTest, ImplausibleActivitiesAreRefused)
{
    struct Case {
        double start, end;
    };
    for (const auto& c : {Case{100, 50}, Case{0, 8 * 86400.0}, Case{0, std::nan("")}}) {
        EXPECT_FALSE(db->mutateOrPresentError(QStringLiteral("T.cpp"), 1, [&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = c.start;
            r.endDate = c.end;
            r.bundleIdentifier = QStringLiteral("com.example.a");
            m.insertAppActivity(r);
        }));
    }
    EXPECT_EQ(presented.size(), 3u);
    EXPECT_TRUE(db->appActivities(DateRangeHolder(-1e9, 1e9)).empty());
}

}  // namespace
