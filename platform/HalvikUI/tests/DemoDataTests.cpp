#include "HalvikUI/DemoData.h"

#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

namespace {

class DemoDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>(DemoData::fixedClockStart());
        Scheduler::install(scheduler);
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("demo-%1.sqlite").arg(++counter));
        db = PotentiallyMutableDatabase::open(configuration);
    }
    void TearDown() override
    {
        db.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }
    qint64 count(const char* sql) const
    {
        return db->read([&](sql::Connection& c) {
            auto st = c.prepare(sql);
            return st.step() ? st.int64(0) : qint64(-1);
        });
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
};

TEST_F(DemoDataTest, FillsAnEmptyDatabaseOnceWithAFortnightOfWork)
{
    ASSERT_TRUE(DemoData::generateIfEmpty(*db));
    EXPECT_FALSE(DemoData::generateIfEmpty(*db)) << "a database with data is left alone";
    EXPECT_FALSE(db->undoManager()->canUndo());

    EXPECT_GE(count("SELECT COUNT(*) FROM project"), 10);
    EXPECT_GE(count("SELECT COUNT(*) FROM project WHERE parent_id IS NOT NULL"), 4) << "sub-projects";
    EXPECT_GE(count("SELECT COUNT(*) FROM project WHERE predicate IS NOT NULL"), 6) << "rules";
    EXPECT_EQ(count("SELECT COUNT(*) FROM filter"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM project WHERE membership_id IS NOT NULL"), 3) << "a team's projects";
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_activity WHERE end_date IS NULL"), 1) << "one running timer";
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration WHERE web_app_url LIKE 'https://%'"), 1) << "one the web app manages";
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration"), 3) << "Screen Time, a web-managed and an unknown one";
    EXPECT_EQ(count("SELECT COUNT(*) FROM integration_project WHERE is_hidden = 1"), 1) << "one hidden project";
    EXPECT_GE(count("SELECT COUNT(*) FROM task_activity WHERE end_date IS NOT NULL"), 20);
    EXPECT_GE(count("SELECT COUNT(*) FROM app_activity WHERE project_id IS NOT NULL"), 50) << "the rules assigned work";

    // Ten working days out of the fortnight, plus today's morning; nothing
    // after the clock's now.
    const qint64 days = db->read([](sql::Connection& c) {
        auto st = c.prepare("SELECT start_date FROM app_activity");
        QSet<QDate> seen;
        while (st.step()) seen.insert(ReferenceDate::dateTime(st.real(0)).toLocalTime().date());
        return qint64(seen.size());
    });
    EXPECT_EQ(days, 11);
    const double now = ReferenceDate::secondsSinceReferenceDate(QDateTime::fromMSecsSinceEpoch(qint64(DemoData::fixedClockStart() * 1000)));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_activity WHERE end_date > %1").arg(now + 1).toUtf8().constData()), 0);
}

TEST_F(DemoDataTest, TheSameSeedAndClockGiveTheSameProfile)
{
    ASSERT_TRUE(DemoData::generateIfEmpty(*db));
    const auto signature = [](PotentiallyMutableDatabase& d) {
        return d.read([](sql::Connection& c) {
            auto st = c.prepare("SELECT COUNT(*), SUM(end_date - start_date) FROM app_activity");
            st.step();
            return QStringLiteral("%1/%2").arg(st.int64(0)).arg(st.real(1), 0, 'f', 0);
        });
    };
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("demo-again.sqlite"));
    auto again = PotentiallyMutableDatabase::open(configuration);
    ASSERT_TRUE(DemoData::generateIfEmpty(*again));
    EXPECT_EQ(signature(*db), signature(*again));
}

}  // namespace
