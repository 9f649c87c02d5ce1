#include "TrackingTestSupport.h"

#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/StatusItemInfoProvider.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"
#include "HalvikUI/URLHandler.h"
#include "HalvikUI/UpdateHandler.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Profile.h"

#include <QDir>
#include <QTimeZone>

namespace {

using ServicesTest = TrackingTest;

TEST_F(ServicesTest, URLHandlerTakesOnlyHalvikURLsWithARegisteredRoute)
{
    QList<QUrl> seen;
    URLHandler::registerRoute(QStringLiteral("Timer"), [&](const QUrl& url, URLHandler::Environment environment) {
        EXPECT_EQ(environment, URLHandler::Environment::helper);
        seen << url;
        return true;
    });
    struct Case {
        QString url;
        bool taken;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("halvik2://timer/start?title=Report"), true},
        {QStringLiteral("HALVIK2://TIMER/stop"), true},
        {QStringLiteral("halvik2://unknown/route"), false},
        {QStringLiteral("halvik2:"), false},
        {QStringLiteral("https://timer/start"), false},
        {QStringLiteral("halvik2://timer/") + QString(URLHandler::maximumURLLength, QLatin1Char('a')), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.left(60).toStdString());
        EXPECT_EQ(URLHandler::handle(c.url, URLHandler::Environment::helper), c.taken);
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].path(), QStringLiteral("/start"));

    // The helper's 'GURL' handler goes through the same table.
    URLHandler::handleGetURLWithEvent(AppleEvent::getURL(QStringLiteral("halvik2://timer/x")), nullptr);
    URLHandler::handleGetURLWithEvent(AppleEvent::getURL(QStringLiteral("halvik2://none/x")), nullptr);
    EXPECT_EQ(seen.size(), 3);

    URLHandler::removeRoute(QStringLiteral("timer"));
    EXPECT_FALSE(URLHandler::handle(QStringLiteral("halvik2://timer/start"), URLHandler::Environment::helper));
}

TEST_F(ServicesTest, ThereIsNoUpdaterInThisBuild)
{
    EXPECT_EQ(UpdateHandler::sharedInstance().updater(), nullptr);
    EXPECT_EQ(UpdateHandler::sharedInstance().userDriver(), nullptr);
}

TEST_F(ServicesTest, SecondsUntilTomorrowCountsToTheNextLocalMidnight)
{
    const QDate day(2024, 3, 14);
    const QDateTime lateEvening(day, QTime(23, 0), QTimeZone::systemTimeZone());
    scheduler->setWallTime(double(lateEvening.toSecsSinceEpoch()));
    const QDateTime midnight(day.addDays(1), QTime(0, 0), QTimeZone::systemTimeZone());
    EXPECT_EQ(HelperHelper::sharedInstance().secondsUntilTomorrow(), double(lateEvening.secsTo(midnight)));
}

class Stats final : public InfoLoggerAccessibilityStatsProvider {
public:
    bool entered = false;
    bool used = false;
    qint64 numberOfTimesWeHaveSeenAlwaysIgnoredApplications() const override { return 0; }
    std::optional<QString> lastAlwaysIgnoredApplication() const override { return std::nullopt; }
    bool hasEnteredAccessibilityBranchAtAll() const override { return entered; }
    bool hasSuccessfullyFetchedAccessibilityApplication() const override { return entered; }
    bool hasSuccessfullyFetchedAccessibilityWindow() const override { return false; }
    std::optional<QDateTime> lastSuccessfulAccessibilityWindowFetch() const override { return std::nullopt; }
    qint64 unsuccessfulWindowFetchesSinceLastSuccessful() const override { return 3; }
    std::optional<QString> lastApplicationWithoutWindow() const override { return std::nullopt; }
    qint64 lastWindowFetchError() const override { return -25204; }
    bool hasSuccessfullyUsedAccessibility() const override { return used; }
};

TEST_F(ServicesTest, AccessibilityCountsAsWorkingUnlessItWasReachedButNeverGaveAnything)
{
    struct Case {
        bool entered, used, working;
    };
    for (const auto& c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
        Stats stats;
        stats.entered = c.entered;
        stats.used = c.used;
        EXPECT_EQ(HelperHelper::sharedInstance().checkForAccessibilitySuccessWithAccessibilityStatsProvider(&stats),
                  c.working);
    }
    EXPECT_TRUE(HelperHelper::sharedInstance().checkForAccessibilitySuccessWithAccessibilityStatsProvider(nullptr));
}

struct TitledItem {
    QString title;
    QString toolTip;
    void setTitle(const QString& t) { title = t; }
    void setToolTip(const QString& t) { toolTip = t; }
};

class CountingStatusPresenter final : public StatusItemPresenter {
public:
    int updates = 0;
    std::vector<std::optional<QString>> syncTitles;
    void updateStatusItemProperties() override { ++updates; }
    void updateSyncStatusItemWithTitle(const std::optional<QString>& title) override { syncTitles.push_back(title); }
};

class StatusAndQuickStartTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        store = std::make_shared<MemoryActivityStore>();
        manager = OngoingTaskActivityManager::make(store);
        manager->start();
        StatusItemInfoProvider::sharedInstance().setOngoingTaskActivityManager(manager);
        StatusItemInfoProvider::sharedInstance().setPresenter(presenter);
        TaskActivityQuickStartProvider::sharedInstance().setOngoingTaskActivityManager(manager);
    }
    void TearDown() override
    {
        manager.reset();
        TrackingTest::TearDown();
    }

    void addEntry(double startAgo, std::optional<QString> title, std::optional<qint64> project)
    {
        TaskActivityValues values;
        values.startDate = now() - startAgo;
        values.endDate = values.startDate + 60;
        values.title = std::move(title);
        if (project) values.projectID = Identifier<Project>(*project);
        store->insertTaskActivity(values, QStringLiteral("manual"));
    }

    std::shared_ptr<MemoryActivityStore> store;
    std::shared_ptr<OngoingTaskActivityManager> manager;
    std::shared_ptr<CountingStatusPresenter> presenter = std::make_shared<CountingStatusPresenter>();
};

TEST_F(StatusAndQuickStartTest, TheStatusItemShowsTheRunningTimerAndRefreshesWhenItChanges)
{
    auto& provider = StatusItemInfoProvider::sharedInstance();
    TitledItem item, score, task;
    provider.updateStatusItem(&item, &score, &task);
    EXPECT_EQ(item.title, QString());
    EXPECT_EQ(task.title, QStringLiteral("No timer running"));
    EXPECT_FALSE(score.title.isEmpty());

    manager->startTaskActivity(QStringLiteral("Design"), std::nullopt);
    scheduler->runUntilIdle();
    EXPECT_EQ(presenter->updates, 1);  // the timer change asked for a refresh
    scheduler->advance(5 * 60 + 20);
    provider.updateStatusItem(&item, &score, &task);
    EXPECT_EQ(item.title, QStringLiteral("0:05"));
    EXPECT_EQ(task.title, QStringLiteral("Design (0:05)"));

    // An item with an image shows the timer's image, then the tracking one.
    struct ImagedItem : TitledItem {
        QIcon image;
        void setImage(const QIcon& i) { image = i; }
    } imaged;
    provider.updateStatusItem<ImagedItem, TitledItem>(&imaged, nullptr, nullptr);
    EXPECT_EQ(imaged.image.name(), QStringLiteral("statusItem.timerRunning"));
    StatusItemInfo idle;
    EXPECT_EQ(StatusItemInfoProvider::statusItemImageName(idle), QStringLiteral("statusItem.tracking"));
    idle.active = false;
    EXPECT_EQ(StatusItemInfoProvider::statusItemImageName(idle), QStringLiteral("statusItem.paused"));

    // While the timer runs, the title is refreshed once a minute.
    const int before = presenter->updates;
    scheduler->advance(61);
    EXPECT_EQ(presenter->updates, before + 1);
    provider.updateStatusItem<TitledItem, TitledItem>(nullptr, nullptr, nullptr);
    scheduler->advance(61);
    EXPECT_EQ(presenter->updates, before + 2);
}

TEST_F(StatusAndQuickStartTest, StatusRequestsMadeWhileOneIsPendingAreMerged)
{
    auto& provider = StatusItemInfoProvider::sharedInstance();
    provider.dispatchStatusUpdateRequest(false);
    provider.dispatchStatusUpdateRequest(false);
    provider.dispatchStatusUpdateRequest(true);
    scheduler->advance(1);
    EXPECT_EQ(presenter->updates, 1);
    provider.dispatchStatusUpdateRequest(true);
    scheduler->runUntilIdle();
    EXPECT_EQ(presenter->updates, 2);

    provider.prepareSyncStatusMenuItem();
    scheduler->runUntilIdle();
    ASSERT_EQ(presenter->syncTitles.size(), 1u);
    EXPECT_TRUE(presenter->syncTitles[0]);
}

TEST_F(StatusAndQuickStartTest, QuickStartOffersRecentDistinctEntriesAndStartsThem)
{
    addEntry(20 * 86400, QStringLiteral("Too old"), 1);
    addEntry(5000, QStringLiteral("Review"), 2);
    addEntry(4000, QStringLiteral("Write"), std::nullopt);
    addEntry(3000, QStringLiteral("Review"), 2);  // the same again
    addEntry(2000, std::nullopt, std::nullopt);   // nothing to repeat
    addEntry(1000, QStringLiteral("Review"), 3);  // another project

    auto items = TaskActivityQuickStartProvider::sharedInstance().quickStartItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].projectID, Identifier<Project>(3));
    EXPECT_EQ(items[1].title, QStringLiteral("Review"));
    EXPECT_EQ(items[1].projectID, Identifier<Project>(2));
    EXPECT_EQ(items[2].title, QStringLiteral("Write"));
    EXPECT_EQ(items[0].menuTitle, QStringLiteral("Start \"Review\""));

    ASSERT_TRUE(TaskActivityQuickStartProvider::sharedInstance().startQuickStartItem(items[2]));
    EXPECT_EQ(manager->runningActivity()->cachedTitle, QStringLiteral("Write"));
    // The running one is not offered again.
    items = TaskActivityQuickStartProvider::sharedInstance().quickStartItems();
    for (const auto& item : items) EXPECT_NE(item.title, QStringLiteral("Write"));
}

// The shape of appkit's menu, enough for the insertion.
struct FakeItem {
    QString title;
    std::int64_t itemTag = 0;
    int indentation = 0;
    std::function<void(FakeItem&)> handler;
    static std::shared_ptr<FakeItem> make(const QString& title)
    {
        auto item = std::make_shared<FakeItem>();
        item->title = title;
        return item;
    }
    std::int64_t tag() const { return itemTag; }
    void setTag(std::int64_t t) { itemTag = t; }
    void setIndentationLevel(int level) { indentation = level; }
    void setHandler(std::function<void(FakeItem&)> h) { handler = std::move(h); }
};

struct FakeMenu {
    std::vector<std::shared_ptr<FakeItem>> items;
    int numberOfItems() const { return int(items.size()); }
    std::shared_ptr<FakeItem> itemAtIndex(int i) const { return items.at(size_t(i)); }
    void removeItemAtIndex(int i) { items.erase(items.begin() + i); }
    void insertItem(std::shared_ptr<FakeItem> item, int i) { items.insert(items.begin() + std::clamp(i, 0, numberOfItems()), item); }
    int indexOfItemWithTag(std::int64_t tag) const
    {
        for (int i = 0; i < numberOfItems(); ++i)
            if (items[size_t(i)]->tag() == tag) return i;
        return -1;
    }
};

TEST_F(StatusAndQuickStartTest, QuickStartItemsGoAfterTheStartItemAndAreReplacedEachTime)
{
    addEntry(3000, QStringLiteral("Review"), 2);
    addEntry(2000, QStringLiteral("Write"), std::nullopt);
    FakeMenu menu;
    menu.items = {FakeItem::make(QStringLiteral("Pause")), FakeItem::make(QStringLiteral("Start Timer…")),
                  FakeItem::make(QStringLiteral("Quit"))};
    menu.items[1]->setTag(TaskActivityQuickStartProvider::anchorTag);

    TaskActivityQuickStartProvider::sharedInstance().insertQuickStartMenuItemsInto(menu);
    TaskActivityQuickStartProvider::sharedInstance().insertQuickStartMenuItemsInto(menu);
    ASSERT_EQ(menu.numberOfItems(), 5);
    EXPECT_EQ(menu.items[2]->title, QStringLiteral("Start \"Write\""));
    EXPECT_EQ(menu.items[3]->title, QStringLiteral("Start \"Review\""));
    EXPECT_EQ(menu.items[4]->title, QStringLiteral("Quit"));

    menu.items[3]->handler(*menu.items[3]);
    EXPECT_EQ(manager->runningActivity()->cachedTitle, QStringLiteral("Review"));
}

// The store over the real database: batches, extensions and timers.
class DatabaseStoreTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path =
            QDir(Profile::dataDirectory()).filePath(QStringLiteral("tracking-store-%1.sqlite").arg(++counter));
        db = PotentiallyMutableDatabase::open(configuration);
        store = std::make_shared<DatabaseActivityStore>(db);
    }
    void TearDown() override
    {
        store.reset();
        db.reset();
        TrackingTest::TearDown();
    }
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::shared_ptr<DatabaseActivityStore> store;
};

TEST_F(DatabaseStoreTest, WriterBatchesLandInTheDatabaseAndExtendTheSameRow)
{
    auto writer = ActivityWriter::make(store);
    const double t = now();
    auto editor = sample(QStringLiteral("com.example.editor"), QStringLiteral("notes.txt"));
    editor.applicationTitle = QStringLiteral("Editor");
    for (int i = 0; i <= 10; ++i) writer->recordSample(editor, t + i);
    ASSERT_TRUE(writer->flush());
    for (int i = 11; i <= 40; ++i) writer->recordSample(editor, t + i);
    ASSERT_TRUE(writer->flush());

    const DateRangeHolder range(t - 10, t + 100);
    const auto rows = db->appActivities(range);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].startDate, t);
    EXPECT_EQ(rows[0].endDate, t + 40);
    EXPECT_EQ(rows[0].windowTitle, QStringLiteral("notes.txt"));
    // The stored totals follow the extension.
    EXPECT_DOUBLE_EQ(db->durationsByApplication(range).totalTime(), 40);
    EXPECT_TRUE(writer->flush());
    EXPECT_EQ(db->appActivities(range).size(), 1u);
}

TEST_F(DatabaseStoreTest, TimersStartStopAndEditInTheDatabase)
{
    const double t = now();
    TaskActivityValues values;
    values.startDate = t - 600;
    values.title = QStringLiteral("Plan");
    const auto started = store->startTaskActivity(values, OngoingTaskActivityManager::timerProvenance);
    ASSERT_TRUE(store->runningTaskActivity());
    EXPECT_EQ(store->runningTaskActivity()->id, started.id);

    values.startDate = t - 1200;
    values.title = QStringLiteral("Plan the week");
    const auto edited = store->updateTaskActivity(started.id, values);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->startDate, t - 1200);
    EXPECT_EQ(edited->cachedTitle, QStringLiteral("Plan the week"));
    EXPECT_TRUE(edited->isRunning());

    const auto stopped = store->stopRunningTaskActivity(t);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->endDate, t);
    EXPECT_FALSE(store->runningTaskActivity());
    EXPECT_EQ(store->latestTaskActivity(t)->id, started.id);
    EXPECT_EQ(store->recentTaskActivities(t - 3600, t).size(), 1u);

    values.endDate = values.startDate - 1;
    EXPECT_FALSE(store->updateTaskActivity(started.id, values));
    EXPECT_FALSE(store->updateTaskActivity(Identifier<TaskActivity>(9999), TaskActivityValues{t, t, {}, {}}));
}

class FrontmostEditor final : public InfoLoggerExtractor {
public:
    QSet<QString> noAccessibilityApplicationBundleIdentifiers() override { return {}; }
    std::shared_ptr<HVActivity> getCurrentActivity() override
    {
        auto details = HVActivityDetails::create();
        details->setWindowTitle(QStringLiteral("report.md"));
        return HVActivity::initWithRunningApplication(RunningApplication::runningApplicationWithProcessIdentifier(100),
                                                      details);
    }
    void callInfoExtractorFor(const std::shared_ptr<HVActivity>&) override {}
    void relaunchWithDelay(double, const QVariantMap&) override {}
    const InfoLoggerAccessibilityStatsProvider* accessibilityStatsProvider() override { return nullptr; }
};

TEST_F(DatabaseStoreTest, TrackingWithTheSharedDatabaseMakesTheWriterAndRecordsIntoIt)
{
    DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
    auto extractor = std::make_shared<FrontmostEditor>();
    InfoLogger logger;
    logger.setInfoExtractor(extractor);
    logger.setShouldTrack(true);
    // The writer exists before the first sample, installed on the wrapper.
    auto writer = DatabaseWrapper::sharedInstance()->activityWriter();
    ASSERT_TRUE(writer);
    EXPECT_EQ(logger.activityWriter(), writer);
    const double start = now();
    scheduler->advance(12);
    NotificationCenter::defaultCenter().post(DatabaseWrapper::FlushRequestedNotification);
    scheduler->runUntilIdle();
    const DateRangeHolder range(start - 10, start + 100);
    auto rows = db->appActivities(range);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].windowTitle, QStringLiteral("report.md"));
    EXPECT_EQ(rows[0].endDate - rows[0].startDate, 12);
    ASSERT_TRUE(rows[0].application);
    EXPECT_EQ(rows[0].application->bundleIdentifier, QStringLiteral("com.example.editor"));

    // A relaunch writes what the loop still holds.
    scheduler->advance(5);
    HelperHelper::prepareForRelaunch();
    rows = db->appActivities(range);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].endDate - rows[0].startDate, 17);
    logger.setShouldTrack(false);
    writer->stop();
}

TEST_F(DatabaseStoreTest, TheProductivityScoreWeighsTodaysProjectsByTheirTime)
{
    const QDateTime noon(QDate(2024, 3, 14), QTime(12, 0), QTimeZone::systemTimeZone());
    scheduler->setWallTime(double(noon.toSecsSinceEpoch()));
    EXPECT_FALSE(StatusItemInfoProvider::productivityScoreToday());  // no database yet
    DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
    db->mutate([](DatabaseMutator& m) {
        Project::Create deep;
        deep.title = QStringLiteral("Deep work");
        deep.productivityScore = 1;
        deep.predicate = Predicate::parse(QStringLiteral("windowTitle CONTAINS \"deep\""));
        deep.enforcePermissionsAndApply(m);
        Project::Create mail;
        mail.title = QStringLiteral("Email");
        mail.productivityScore = 0;
        mail.predicate = Predicate::parse(QStringLiteral("windowTitle CONTAINS \"mail\""));
        mail.enforcePermissionsAndApply(m);
    });
    EXPECT_FALSE(StatusItemInfoProvider::productivityScoreToday());  // nothing recorded today

    const double t = now();
    AppActivityBatch batch;
    auto record = [&](const QString& title, double from, double to) {
        auto r = sample(QStringLiteral("com.example.editor"), title);
        r.startDate = t + from;
        r.endDate = t + to;
        batch.inserts.push_back(r);
    };
    record(QStringLiteral("deep focus"), -3600, -900);
    record(QStringLiteral("mail inbox"), -900, 0);
    record(QStringLiteral("unassigned"), -7200, -3600);  // no project: not counted
    store->writeAppActivities(batch);
    scheduler->runUntilIdle();
    EXPECT_EQ(StatusItemInfoProvider::productivityScoreToday(), 88);  // (0.75 + 1) * 50
    EXPECT_EQ(StatusItemInfoProvider::sharedInstance().currentInfo().productivityScoreText,
              QStringLiteral("Productivity score today: 88%"));
}

}  // namespace
