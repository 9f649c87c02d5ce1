#include "TrackingTestSupport.h"

#include "HalvikUI/InfoLogger.h"

#include "foundation/NotificationCenter.h"

namespace {

// What the helper would answer: the frontmost simulated application with
// the details the test sets; records every call.
class ScriptedExtractor final : public InfoLoggerExtractor {
public:
    QStringList* calls = nullptr;
    pid_t pid = 100;
    bool noActivity = false;
    std::optional<QString> windowTitle = QStringLiteral("notes.txt");
    std::optional<QString> documentPath;
    bool isPrivate = false;
    double sampleSeconds = 0;  // virtual time one sample takes
    int inFlight = 0;
    int maxInFlight = 0;
    std::vector<double> startUptimes;

    QSet<QString> noAccessibilityApplicationBundleIdentifiers() override { return {}; }
    std::shared_ptr<HVActivity> getCurrentActivity() override
    {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        startUptimes.push_back(Clock::shared().uptime());
        if (calls) *calls << QStringLiteral("get");
        if (sampleSeconds > 0) Clock::shared().sleep(sampleSeconds);
        --inFlight;
        if (noActivity) return nullptr;
        auto details = HVActivityDetails::create();
        details->setWindowTitle(windowTitle);
        details->setDocumentPath(documentPath);
        details->setIsPrivateActivity(isPrivate);
        if (isPrivate) details->setPathComponents(QStringList{QStringLiteral("Secret"), QStringLiteral("Folder")});
        return HVActivity::initWithRunningApplication(RunningApplication::runningApplicationWithProcessIdentifier(pid),
                                                      details);
    }
    void callInfoExtractorFor(const std::shared_ptr<HVActivity>& activity) override
    {
        if (calls) *calls << QStringLiteral("extract");
        EXPECT_TRUE(activity);
    }
    void relaunchWithDelay(double, const QVariantMap&) override {}
    const InfoLoggerAccessibilityStatsProvider* accessibilityStatsProvider() override { return nullptr; }
};

class RecordingCallDetector final : public InfoLoggerCallDetector {
public:
    QStringList* calls = nullptr;
    int withoutActivity = 0;
    void updateCallStatusForActivity(const std::shared_ptr<HVActivity>& activity) override
    {
        if (calls) *calls << QStringLiteral("detect");
        if (!activity) ++withoutActivity;
    }
    bool hasRunningCall() const override { return false; }
    std::optional<QString> descriptionOfRunningCalls() const override { return std::nullopt; }
};

class CountingPresenter final : public InfoLoggerPresenter {
public:
    int updates = 0;
    void updateStatusItemTransparency() override { ++updates; }
};

class InfoLoggerTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        logger = std::make_unique<InfoLogger>();
        store = std::make_shared<MemoryActivityStore>();
        writer = ActivityWriter::make(store, logger->trackingQueue());
        extractor = std::make_shared<ScriptedExtractor>();
        detector = std::make_shared<RecordingCallDetector>();
        presenter = std::make_shared<CountingPresenter>();
        editors = std::make_shared<RecordingEditorPresenter>();
        writer->ongoingTaskActivityManager().setEditorPresenter(editors);
        logger->setActivityWriter(writer);
        logger->setPresenter(presenter);
        logger->setInfoExtractor(extractor);
        logger->setCallDetector(detector);
    }
    void TearDown() override
    {
        logger.reset();
        writer.reset();
        TrackingTest::TearDown();
    }

    void track()
    {
        logger->setShouldTrack(true);
        scheduler->runUntilIdle();
    }

    std::unique_ptr<InfoLogger> logger;
    std::shared_ptr<MemoryActivityStore> store;
    std::shared_ptr<ActivityWriter> writer;
    std::shared_ptr<ScriptedExtractor> extractor;
    std::shared_ptr<RecordingCallDetector> detector;
    std::shared_ptr<CountingPresenter> presenter;
    std::shared_ptr<RecordingEditorPresenter> editors;
};

TEST_F(InfoLoggerTest, SamplesOnceASecondCallingTheHooksInOrder)
{
    QStringList calls;
    extractor->calls = &calls;
    detector->calls = &calls;
    logger->setDetailsEnricher([&](const std::shared_ptr<HVActivity>& activity) {
        calls << QStringLiteral("enrich");
        activity->details()->setDocumentTitle(QStringLiteral("from the service"));
    });
    track();
    scheduler->advance(4);
    EXPECT_EQ(logger->sampleCount(), 5);
    QStringList expected;
    for (int i = 0; i < 5; ++i) expected << "get" << "extract" << "enrich" << "detect";
    EXPECT_EQ(calls, expected);

    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 1u);
    EXPECT_EQ(store->rows[0].record.bundleIdentifier, QStringLiteral("com.example.editor"));
    EXPECT_EQ(store->rows[0].record.documentTitle, QStringLiteral("from the service"));
    EXPECT_EQ(store->rows[0].record.endDate - store->rows[0].record.startDate, 4);
}

TEST_F(InfoLoggerTest, SlowSamplesNeverOverlapAndTheNextFollowsAtOnce)
{
    extractor->sampleSeconds = 2.5;
    track();
    scheduler->advance(10);
    EXPECT_EQ(extractor->maxInFlight, 1);
    ASSERT_GE(extractor->startUptimes.size(), 3u);
    for (size_t i = 1; i < extractor->startUptimes.size(); ++i)
        EXPECT_GE(extractor->startUptimes[i] - extractor->startUptimes[i - 1], 2.5);
    // No backlog of missed ticks runs afterwards.
    extractor->sampleSeconds = 0;
    const auto before = logger->sampleCount();
    scheduler->advance(3);
    EXPECT_LE(logger->sampleCount() - before, 4);
}

TEST_F(InfoLoggerTest, PausingStopsSamplingAndTogglingNeverStartsASecondLoop)
{
    track();
    scheduler->advance(2);
    EXPECT_EQ(logger->sampleCount(), 3);
    logger->setShouldTrack(false);
    EXPECT_FALSE(logger->appearsActive());
    scheduler->advance(10);
    EXPECT_EQ(logger->sampleCount(), 3);

    logger->setShouldTrack(true);
    logger->setShouldTrack(false);
    logger->setShouldTrack(true);
    logger->setShouldTrack(true);
    scheduler->runUntilIdle();
    scheduler->advance(5);
    EXPECT_EQ(logger->sampleCount(), 3 + 6);
    scheduler->runUntilIdle();
    EXPECT_GE(presenter->updates, 2);

    // The pause ended the first activity; the second began after it.
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 2u);
    EXPECT_EQ(store->rows[0].record.endDate - store->rows[0].record.startDate, 2);
}

TEST_F(InfoLoggerTest, NoFrontmostActivityEndsTheCurrentOneAndStillAsksTheCallDetector)
{
    track();
    scheduler->advance(2);
    extractor->noActivity = true;
    scheduler->advance(3);
    extractor->noActivity = false;
    scheduler->advance(1);
    EXPECT_EQ(detector->withoutActivity, 3);
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 2u);
    EXPECT_EQ(store->rows[0].record.endDate - store->rows[0].record.startDate, 2);
}

TEST_F(InfoLoggerTest, PrivateActivitiesAreKeptWithoutTitlePathOrURL)
{
    extractor->isPrivate = true;
    extractor->windowTitle = QStringLiteral("Private Browsing — bank");
    extractor->documentPath = QStringLiteral("https://bank.example/account");
    track();
    scheduler->advance(2);
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 1u);
    const auto& row = store->rows[0].record;
    EXPECT_TRUE(row.isPrivate);
    EXPECT_EQ(row.bundleIdentifier, QStringLiteral("com.example.editor"));
    EXPECT_FALSE(row.windowTitle);
    EXPECT_FALSE(row.documentTitle);
    EXPECT_FALSE(row.documentPath);
    EXPECT_FALSE(row.url);
    EXPECT_TRUE(row.pathComponents.isEmpty());
}

TEST_F(InfoLoggerTest, AddressesInTheDocumentPathAreStoredAsURLs)
{
    struct Case {
        QString documentPath;
        std::optional<QString> path;
        std::optional<QString> url;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/Users/me/report.txt"), QStringLiteral("/Users/me/report.txt"), std::nullopt},
        {QStringLiteral("file:///Users/me/a%20b.txt"), QStringLiteral("/Users/me/a b.txt"), std::nullopt},
        {QStringLiteral("https://example.com/x?y=1"), std::nullopt, QStringLiteral("https://example.com/x?y=1")},
        {QStringLiteral("Untitled"), QStringLiteral("Untitled"), std::nullopt},
    };
    track();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.documentPath.toStdString());
        extractor->documentPath = c.documentPath;
        scheduler->advance(1);
        ASSERT_TRUE(writer->flush());
        const auto& row = store->rows.back().record;
        EXPECT_EQ(row.documentPath, c.path);
        EXPECT_EQ(row.url, c.url);
    }
}

TEST_F(InfoLoggerTest, ExcludedActivitiesAreSkippedAndAnUnreadableExclusionExcludesNothing)
{
    setPreference(InfoLogger::exclusionsPredicateKey, QStringLiteral("windowTitle CONTAINS[c] \"secret\""));
    track();
    scheduler->advance(1);  // 2 samples of notes.txt
    extractor->windowTitle = QStringLiteral("Top SECRET plans");
    scheduler->advance(3);
    extractor->windowTitle = QStringLiteral("notes.txt");
    scheduler->advance(1);
    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), 2u);  // the excluded span split the activity
    for (const auto& row : store->rows) EXPECT_EQ(row.record.windowTitle, QStringLiteral("notes.txt"));
    EXPECT_EQ(store->rows[0].record.endDate - store->rows[0].record.startDate, 1);

    setPreference(InfoLogger::exclusionsPredicateKey, QStringLiteral("windowTitle CONTAINS ("));
    EXPECT_FALSE(logger->exclusionsPredicate());
    extractor->windowTitle = QStringLiteral("Top SECRET plans");
    scheduler->advance(1);
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(store->rows.back().record.windowTitle, QStringLiteral("Top SECRET plans"));
}

struct IdleCase {
    const char* name;
    bool suspend;
    bool ask;
    size_t rows;        // activities written
    bool askedForIdle;  // the editor was offered the away time
};

void PrintTo(const IdleCase& c, std::ostream* os)
{
    *os << c.name;
}

class InfoLoggerIdleTest : public InfoLoggerTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(InfoLoggerIdleTest, IdleBeyondTheThresholdFollowsTheSettings)
{
    const auto& c = GetParam();
    setPreference(QStringLiteral("HelperPreferences_shouldSuspendTrackingUponIdle"), c.suspend);
    setPreference(QStringLiteral("HelperPreferences_shouldAskForTaskAfterIdle"), c.ask);
    setPreference(InfoLogger::idleThresholdKey, 60.0);
    track();
    const double start = now();
    scheduler->advance(10);
    desktop->setIdleSeconds(59);
    scheduler->advance(5);
    EXPECT_TRUE(logger->appearsActive());
    desktop->setIdleSeconds(60);
    scheduler->advance(1);  // 16 s: idle since 16 - 60
    EXPECT_EQ(logger->appearsActive(), !c.suspend);
    scheduler->advance(100);
    desktop->setIdleSeconds(0);
    scheduler->advance(1);  // 117 s: back
    scheduler->advance(3);
    scheduler->runUntilIdle();
    EXPECT_TRUE(logger->appearsActive());

    ASSERT_TRUE(writer->flush());
    ASSERT_EQ(store->rows.size(), c.rows);
    if (c.suspend) {
        // Stopped extending at the last sample before the threshold was hit.
        EXPECT_EQ(store->rows[0].record.endDate, start + 15);
        EXPECT_EQ(store->rows[1].record.startDate, start + 117);
    } else {
        EXPECT_EQ(store->rows[0].record.endDate, start + 120);
    }
    ASSERT_EQ(editors->requests.size(), c.askedForIdle ? 1u : 0u);
    if (c.askedForIdle) {
        const auto& request = editors->requests[0];
        EXPECT_EQ(request.kind, TaskActivityEditorRequest::Kind::idlePeriod);
        EXPECT_EQ(request.values.startDate, start + 16 - 60);
        EXPECT_EQ(request.values.endDate, start + 117);
        // Saving the offer records the away time as a time entry.
        EXPECT_TRUE(request.save(request.values));
        ASSERT_EQ(store->tasks.size(), 1u);
        EXPECT_EQ(store->tasks[0].provenance, OngoingTaskActivityManager::idleProvenance);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, InfoLoggerIdleTest,
                         ::testing::Values(IdleCase{"suspendAndAsk", true, true, 2, true},
                                           IdleCase{"suspendOnly", true, false, 2, false},
                                           IdleCase{"neverSuspend", false, true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoLoggerTest, OpeningTheStatusMenuCountsAsInput)
{
    setPreference(InfoLogger::idleThresholdKey, 60.0);
    desktop->setIdleSeconds(100);
    track();
    EXPECT_TRUE(logger->isIdle());
    logger->statusItemClicked();
    scheduler->advance(1);
    EXPECT_FALSE(logger->isIdle());
    scheduler->advance(70);  // no input since the click
    EXPECT_TRUE(logger->isIdle());
}

TEST_F(InfoLoggerTest, ShutdownWritesPendingDataAndPostsTheFinishedNotification)
{
    int finished = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(ActivityWriter::flushAndSyncFinishedNotification,
                                                                 [&](const Notification&) { ++finished; });
    track();
    scheduler->advance(5);
    EXPECT_TRUE(logger->prepareForShutdown());
    EXPECT_FALSE(logger->shouldTrack());
    scheduler->runUntilIdle();
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(store->rows.size(), 1u);
    EXPECT_EQ(store->rows[0].record.endDate - store->rows[0].record.startDate, 5);
    const auto samples = logger->sampleCount();
    scheduler->advance(10);
    EXPECT_EQ(logger->sampleCount(), samples);

    // Asked again with everything written: nothing to wait for.
    EXPECT_FALSE(logger->prepareForShutdown());
}

TEST_F(InfoLoggerTest, WithoutAWriterOrDatabaseShutdownHasNothingToWaitFor)
{
    InfoLogger bare;
    bare.setInfoExtractor(extractor);
    bare.setShouldTrack(true);
    scheduler->advance(2);
    EXPECT_EQ(bare.sampleCount(), 3);  // samples run; nothing is stored
    EXPECT_FALSE(bare.prepareForShutdown());
}

}  // namespace
