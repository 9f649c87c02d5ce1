#include "TrackingTestSupport.h"

#include "foundation/NotificationCenter.h"

namespace {

class ActivityWriterTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        store = std::make_shared<MemoryActivityStore>();
        writer = ActivityWriter::make(store, queue);
    }
    void TearDown() override
    {
        writer.reset();
        TrackingTest::TearDown();
    }

    // One sample a second for `seconds` samples, starting at `from`.
    void feed(const AppActivityRecord& record, double from, int seconds)
    {
        for (int i = 0; i < seconds; ++i) writer->recordSample(record, from + i);
    }

    DispatchQueue queue{QStringLiteral("writer-test")};
    std::shared_ptr<MemoryActivityStore> store;
    std::shared_ptr<ActivityWriter> writer;
};

TEST_F(ActivityWriterTest, ConsecutiveEqualSamplesBecomeOneActivityAndAChangeStartsTheNext)
{
    const auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("notes.txt"));
    const auto browser = sample(QStringLiteral("com.example.browser"), QStringLiteral("News"));
    feed(editor, 1000, 10);   // 1000 ... 1009
    feed(browser, 1010, 3);   // 1010 ... 1012
    feed(editor, 1013, 2);    // 1013, 1014
    ASSERT_TRUE(writer->flush());

    ASSERT_EQ(store->rows.size(), 3u);
    // Each activity lasts until the sample that saw something else.
    EXPECT_EQ(store->rows[0].record.startDate, 1000);
    EXPECT_EQ(store->rows[0].record.endDate, 1010);
    EXPECT_EQ(store->rows[0].record.windowTitle, QStringLiteral("notes.txt"));
    EXPECT_EQ(store->rows[1].record.startDate, 1010);
    EXPECT_EQ(store->rows[1].record.endDate, 1013);
    EXPECT_EQ(store->rows[2].record.startDate, 1013);
    EXPECT_EQ(store->rows[2].record.endDate, 1014);  // still going on
    EXPECT_EQ(store->batches.size(), 1u);
}

TEST_F(ActivityWriterTest, AnyDifferingFieldSplitsTheActivity)
{
    struct Case {
        const char* name;
        std::function<void(AppActivityRecord&)> change;
    };
    const std::vector<Case> cases = {
        {"bundle identifier", [](AppActivityRecord& r) { r.bundleIdentifier = QStringLiteral("com.example.other"); }},
        {"executable", [](AppActivityRecord& r) { r.executable = QStringLiteral("/usr/bin/other"); }},
        {"window title", [](AppActivityRecord& r) { r.windowTitle = QStringLiteral("other"); }},
        {"document title", [](AppActivityRecord& r) { r.documentTitle = QStringLiteral("doc"); }},
        {"document path", [](AppActivityRecord& r) { r.documentPath = QStringLiteral("/tmp/x"); }},
        {"url", [](AppActivityRecord& r) { r.url = QStringLiteral("https://example.com/"); }},
        {"path components", [](AppActivityRecord& r) { r.pathComponents = QStringList{QStringLiteral("a")}; }},
        {"privacy", [](AppActivityRecord& r) { r.isPrivate = true; }},
        {"nothing", [](AppActivityRecord&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<MemoryActivityStore>();
        writer = ActivityWriter::make(store, queue);
        const auto base = sample(QStringLiteral("com.example.editor"), QStringLiteral("title"));
        auto changed = base;
        c.change(changed);
        writer->recordSample(base, 10);
        writer->recordSample(changed, 11);
        writer->recordSample(changed, 12);
        ASSERT_TRUE(writer->flush());
        const bool same = std::string(c.name) == "nothing";
        ASSERT_EQ(store->rows.size(), same ? 1u : 2u);
        EXPECT_EQ(store->rows.back().record.endDate, 12);
    }
}

TEST_F(ActivityWriterTest, GapsAndEndingsAreNeverBridged)
{
    const auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("a"));
    feed(editor, 100, 3);  // 100..102
    // The samples stopped for longer than the gap allows (sleep, a stall).
    feed(editor, 102 + ActivityWriter::maximumSampleGap + 1, 2);
    writer->endCurrentActivity();
    feed(editor, 200, 2);
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 3u);
    EXPECT_EQ(store->rows[0].record.endDate, 102);  // its last sample, not the next one
    EXPECT_EQ(store->rows[1].record.startDate, 108);
    EXPECT_EQ(store->rows[1].record.endDate, 109);
    EXPECT_EQ(store->rows[2].record.startDate, 200);
}

TEST_F(ActivityWriterTest, WritesEveryThirtySecondsAndExtendsTheRowOfTheOngoingActivity)
{
    writer->start();
    const auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("a"));
    const double start = now();
    // One sample per virtual second, as the tracking loop does.
    for (int i = 0; i < 29; ++i) {
        writer->recordSample(editor, now());
        scheduler->advance(1);
    }
    EXPECT_TRUE(store->batches.empty());
    scheduler->advance(1);  // 30 s
    ASSERT_EQ(store->batches.size(), 1u);
    ASSERT_EQ(store->rows.size(), 1u);
    const auto rowID = store->rows[0].id;
    EXPECT_EQ(store->rows[0].record.startDate, start);

    for (int i = 0; i < 30; ++i) {
        writer->recordSample(editor, now());
        scheduler->advance(1);
    }
    ASSERT_EQ(store->batches.size(), 2u);
    // The second batch lengthens the same row instead of adding one.
    EXPECT_TRUE(store->batches[1].inserts.empty());
    ASSERT_EQ(store->batches[1].extensions.size(), 1u);
    EXPECT_EQ(store->batches[1].extensions[0].id, rowID);
    ASSERT_EQ(store->rows.size(), 1u);
    EXPECT_EQ(store->rows[0].record.endDate, start + 59);

    // Nothing new: the timer writes nothing.
    writer->endCurrentActivity();
    scheduler->advance(30);
    scheduler->advance(30);
    EXPECT_EQ(store->batches.size(), 2u);
    EXPECT_FALSE(writer->hasPendingData());
}

TEST_F(ActivityWriterTest, AKilledWriterLosesOnlyWhatCameAfterTheLastWrite)
{
    writer->start();
    const auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("a"));
    const auto browser = sample(QStringLiteral("com.example.browser"), QStringLiteral("b"));
    for (int i = 0; i < 45; ++i) {
        writer->recordSample(i < 20 ? editor : browser, now());
        scheduler->advance(1);
    }
    // The process dies here: no flush.
    writer.reset();
    scheduler->advance(60);
    ASSERT_EQ(store->rows.size(), 2u);
    EXPECT_EQ(store->rows[1].record.bundleIdentifier, QStringLiteral("com.example.browser"));
    const double lost = (now() - 60) - store->rows[1].record.endDate;
    EXPECT_LE(lost, ActivityWriter::flushInterval);
}

TEST_F(ActivityWriterTest, FlushRequestNotificationWritesOnTheWritersQueue)
{
    writer->start();
    writer->recordSample(sample(QStringLiteral("com.example.editor"), QStringLiteral("a")), now());
    NotificationCenter::defaultCenter().post(DatabaseWrapper::FlushRequestedNotification);
    EXPECT_TRUE(store->rows.empty());  // delivered on the queue, not inline
    scheduler->runUntilIdle();
    EXPECT_EQ(store->rows.size(), 1u);

    // After stop() requests are no longer heard.
    writer->stop();
    writer->recordSample(sample(QStringLiteral("com.example.browser"), QStringLiteral("b")), now() + 1);
    NotificationCenter::defaultCenter().post(DatabaseWrapper::FlushRequestedNotification);
    scheduler->advance(60);
    EXPECT_EQ(store->rows.size(), 1u);
}

TEST_F(ActivityWriterTest, AFailedWriteKeepsTheBatchForTheNextWithoutDuplicates)
{
    const auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("a"));
    const auto browser = sample(QStringLiteral("com.example.browser"), QStringLiteral("b"));
    feed(editor, 10, 3);
    store->failWrites = 1;
    EXPECT_FALSE(writer->flush());
    EXPECT_TRUE(writer->hasPendingData());
    feed(browser, 13, 2);
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 2u);
    EXPECT_EQ(store->rows[0].record.endDate, 13);
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(store->rows.size(), 2u);
    // Only the open activity stays pending once written.
    EXPECT_EQ(writer->pendingActivityCount(), 1);
}

TEST_F(ActivityWriterTest, FlushAndSyncWritesThenPostsTheFinishedNotificationOnTheMainQueue)
{
    bool finished = false;
    size_t rowsWhenFinished = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(ActivityWriter::flushAndSyncFinishedNotification,
                                                                 [&](const Notification&) {
                                                                     finished = true;
                                                                     rowsWhenFinished = store->rows.size();
                                                                     EXPECT_TRUE(DispatchQueue::isMainQueue());
                                                                 });
    feed(sample(QStringLiteral("com.example.editor"), QStringLiteral("a")), 10, 5);
    writer->flushAndSync();
    EXPECT_FALSE(finished);
    scheduler->runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(rowsWhenFinished, 1u);
    EXPECT_FALSE(writer->hasPendingData());
}

TEST_F(ActivityWriterTest, ThePendingListIsBoundedWhileTheStoreKeepsFailing)
{
    store->failWrites = 1000000;
    const int total = ActivityWriter::maximumPendingActivities + 10;
    for (int i = 0; i < total; ++i) {
        writer->recordSample(sample(QStringLiteral("com.example.editor"), QString::number(i)), i);
        if (i % 7000 == 0) {
            EXPECT_FALSE(writer->flush());
        }
    }
    const int pending = writer->pendingActivityCount();
    EXPECT_LE(pending, ActivityWriter::maximumPendingActivities);
    EXPECT_GT(pending, ActivityWriter::maximumPendingActivities / 2);
    store->failWrites = 0;
    ASSERT_TRUE(writer->flush());
    // The oldest went first; the newest are all there.
    ASSERT_EQ(int(store->rows.size()), pending);
    EXPECT_EQ(store->rows.front().record.windowTitle, QString::number(total - pending));
    EXPECT_EQ(store->rows.back().record.windowTitle, QString::number(total - 1));
}

TEST_F(ActivityWriterTest, AnEntryTheStoreRefusesIsDroppedOnceItHoldsBackTheOthers)
{
    store->refusedTitle = QStringLiteral("poison");
    feed(sample(QStringLiteral("com.example.editor"), QStringLiteral("a")), 10, 2);
    feed(sample(QStringLiteral("com.example.editor"), QStringLiteral("poison")), 12, 2);
    feed(sample(QStringLiteral("com.example.editor"), QStringLiteral("b")), 14, 2);
    for (int i = 0; i < ActivityWriter::failuresBeforeIsolating; ++i) EXPECT_FALSE(writer->flush());
    EXPECT_TRUE(store->rows.empty());
    EXPECT_FALSE(writer->flush());  // one by one now
    ASSERT_EQ(store->rows.size(), 2u);
    EXPECT_EQ(store->rows[0].record.windowTitle, QStringLiteral("a"));
    EXPECT_EQ(store->rows[1].record.windowTitle, QStringLiteral("b"));
    // Back to normal: the open activity goes on in its row.
    writer->recordSample(sample(QStringLiteral("com.example.editor"), QStringLiteral("b")), 16);
    EXPECT_TRUE(writer->flush());
    EXPECT_EQ(store->rows.size(), 2u);
    EXPECT_EQ(store->rows[1].record.endDate, 16);
}

TEST_F(ActivityWriterTest, AStoreThatRefusesEverythingLosesNothing)
{
    store->failWrites = 100;
    feed(sample(QStringLiteral("com.example.editor"), QStringLiteral("a")), 10, 2);
    feed(sample(QStringLiteral("com.example.browser"), QStringLiteral("b")), 12, 2);
    for (int i = 0; i < 2 * ActivityWriter::failuresBeforeIsolating; ++i) EXPECT_FALSE(writer->flush());
    store->failWrites = 0;
    EXPECT_TRUE(writer->flush());
    EXPECT_EQ(store->rows.size(), 2u);
}

TEST_F(ActivityWriterTest, AVeryLongActivityIsContinuedInANewRow)
{
    const auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("a"));
    const double start = 1000;
    for (double t = start; t <= start + ActivityWriter::maximumActivityDuration + 10; t += 5) writer->recordSample(editor, t);
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 2u);
    EXPECT_LE(store->rows[0].record.endDate - store->rows[0].record.startDate,
              ActivityWriter::maximumActivityDuration + ActivityWriter::maximumSampleGap);
    EXPECT_EQ(store->rows[1].record.startDate, store->rows[0].record.endDate);
}

}  // namespace
