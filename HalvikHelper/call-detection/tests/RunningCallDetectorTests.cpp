// The running-call detector on virtual time: when calls start, merge and
// end, which ended calls are recorded, what the tracking loop is told, and
// the usage events on the way.

#include "RunningCallTestSupport.h"

#include <QJsonArray>

namespace {

const QString kZoom = QStringLiteral("us.zoom.xos");
const QString kRecorderApp = QStringLiteral("com.example.Recorder");

PowerManagementAssertions::PIDAndRunningApplication meetingProcess(const QString& bundleIdentifier,
                                                                   const std::optional<QString>& name,
                                                                   bool separateAudio = true)
{
    PowerManagementAssertions::PIDAndRunningApplication entry;
    entry.pid = 4242;
    entry.bundleIdentifier = bundleIdentifier;
    entry.applicationName = name;
    entry.audioInAndOutAssertionsHaveBeenRecordedSeparately = separateAudio;
    return entry;
}

class RunningCallDetectorTest : public RunningCallTest {
protected:
    void SetUp() override
    {
        RunningCallTest::SetUp();
        start = Clock::shared().now();
        recorder = std::make_shared<NotingCallRecorder>();
        makeDetector();
    }

    void makeDetector()
    {
        detector = std::make_shared<RunningCallDetector>();
        detector->setCallRecorder(recorder);
        detector->setSnapshotProvider([this] {
            PowerManagementAssertions snapshot = PowerManagementAssertions::empty();
            snapshot.appsWithMeetingRelatedPMAssertions = meetingProcesses;
            return snapshot;
        });
    }

    // One sample at `at` seconds after the start of the test.
    void sampleAt(double at)
    {
        const double wait = start + at - Clock::shared().now();
        if (wait > 0) scheduler->advance(wait);
        detector->updateCallStatusForActivity(nullptr);
    }

    // Samples once a second from `from` to `to` (both included) while the
    // given processes hold meeting assertions, then none hold any.
    void callBetween(double from, double to, QList<PowerManagementAssertions::PIDAndRunningApplication> processes)
    {
        meetingProcesses = std::move(processes);
        for (double t = from; t < to; t += 1) sampleAt(t);
        sampleAt(to);
        meetingProcesses.clear();
    }

    double start = 0;
    std::shared_ptr<NotingCallRecorder> recorder;
    QList<PowerManagementAssertions::PIDAndRunningApplication> meetingProcesses;
};

TEST_F(RunningCallDetectorTest, ACallEndsOnlyWhenUnseenForLongerThanTheThreshold)
{
    callBetween(0, 2, {meetingProcess(kRecorderApp, QStringLiteral("Recorder"))});
    ASSERT_TRUE(detector->runningCallsByBundleIdentifier().contains(kRecorderApp));

    sampleAt(4);  // 2 s unseen: kept
    ASSERT_TRUE(detector->runningCallsByBundleIdentifier().contains(kRecorderApp));
    const CallProperties call = detector->runningCallsByBundleIdentifier().value(kRecorderApp);
    EXPECT_EQ(call.duration(), 2.0);

    sampleAt(5);  // 3 s unseen: ended, 2 s long, too short to record
    EXPECT_TRUE(detector->runningCallsByBundleIdentifier().isEmpty());
    EXPECT_TRUE(recorder->recorded.empty());

    const QList<QJsonObject> ends = events(QStringLiteral("RunningCallDetector.callEndDetected"));
    ASSERT_EQ(ends.size(), 1);
    const QJsonObject attributes = ends[0].value(QStringLiteral("attributes")).toObject();
    EXPECT_EQ(attributes.value(QStringLiteral("duration")).toDouble(), 2.0);
    EXPECT_TRUE(attributes.value(QStringLiteral("appNamePresent")).toBool());
    EXPECT_FALSE(attributes.value(QStringLiteral("serviceNamePresent")).toBool());
    EXPECT_FALSE(attributes.contains(QStringLiteral("bundleIdentifier_serviceNamePresent")));

    const QList<QJsonObject> unknown = events(QStringLiteral("RunningCallDetector.callEndDetected.forUnknownApplication"));
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("actionTaken")).toString(),
              sensitiveText(QStringLiteral("tooShort")));
    EXPECT_FALSE(HelperPreferences::sharedInstance().getDate(RunningCallDetector::lastDetectedCallDateKey));
}

TEST_F(RunningCallDetectorTest, AnElapsedTimeEqualToTheThresholdKeepsTheCall)
{
    setDetectorPreference(RunningCallDetector::thresholdForConsideringACallToBeOverKey, 3.0);
    callBetween(0, 0, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    sampleAt(3);
    EXPECT_TRUE(detector->runningCallsByBundleIdentifier().contains(kZoom));
    sampleAt(3.5);
    EXPECT_FALSE(detector->runningCallsByBundleIdentifier().contains(kZoom));
}

TEST_F(RunningCallDetectorTest, AReturningCallAfterItEndedStartsANewCall)
{
    callBetween(0, 10, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    sampleAt(13.5);
    callBetween(14, 20, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    const CallProperties call = detector->runningCallsByBundleIdentifier().value(kZoom);
    EXPECT_EQ(call.duration(), 6.0);
    EXPECT_EQ(events(QStringLiteral("RunningCallDetector.callStartDetected")).size(), 2);
    EXPECT_EQ(events(QStringLiteral("RunningCallDetector.callEndDetected")).size(), 1);
}

struct MinimumDurationCase {
    const char* name;
    double lastSighting;
    bool recorded;
};

class MinimumDurationTest : public RunningCallDetectorTest,
                            public ::testing::WithParamInterface<MinimumDurationCase> {};

TEST_P(MinimumDurationTest, OnlyCallsOfTheMinimumDurationAreRecorded)
{
    const MinimumDurationCase& c = GetParam();
    callBetween(0, c.lastSighting, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    sampleAt(c.lastSighting + 3);
    ASSERT_EQ(recorder->recorded.size(), c.recorded ? 1u : 0u);
    EXPECT_EQ(HelperPreferences::sharedInstance().getDate(RunningCallDetector::lastDetectedCallDateKey).has_value(),
              c.recorded);
    if (!c.recorded) return;
    const auto& [bundleIdentifier, properties] = recorder->recorded.front();
    EXPECT_EQ(bundleIdentifier, kZoom);
    EXPECT_EQ(properties.duration(), c.lastSighting);  // the threshold wait is not included
    EXPECT_EQ(properties.metadata.serviceName, QStringLiteral("Zoom"));
    EXPECT_EQ(properties.timeEntryTitle(), QStringLiteral("Zoom call"));
    // The date of the end processing, after the threshold wait.
    EXPECT_EQ(HelperPreferences::sharedInstance().getDate(RunningCallDetector::lastDetectedCallDateKey)->toMSecsSinceEpoch(),
              Clock::shared().nowDateTime().toMSecsSinceEpoch());
}

INSTANTIATE_TEST_SUITE_P(Durations, MinimumDurationTest,
                         ::testing::Values(MinimumDurationCase{"exactlyTheMinimum", 60, true},
                                           MinimumDurationCase{"justBelow", 59.9, false},
                                           MinimumDurationCase{"ninetySeconds", 90, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunningCallDetectorTest, ARunningTimerOrAMissingDatabaseSuppressesTheRecord)
{
    ASSERT_TRUE(writer->ongoingTaskActivityManager().startTaskActivity(QStringLiteral("Focus"), std::nullopt));
    ASSERT_TRUE(writer->ongoingTaskActivityManager().hasRunningActivity());
    callBetween(0, 300, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    sampleAt(305);
    EXPECT_TRUE(detector->runningCallsByBundleIdentifier().isEmpty());
    EXPECT_TRUE(recorder->recorded.empty());
    EXPECT_FALSE(HelperPreferences::sharedInstance().getDate(RunningCallDetector::lastDetectedCallDateKey));
    writer->ongoingTaskActivityManager().stopRunningActivityWithShowNotification(false, false);

    DatabaseWrapper::setSharedInstance(nullptr);
    callBetween(310, 400, {meetingProcess(kRecorderApp, QStringLiteral("Recorder"))});
    sampleAt(405);
    EXPECT_TRUE(recorder->recorded.empty());
    // Without a service name, the unknown-application event tells why.
    const QList<QJsonObject> unknown = events(QStringLiteral("RunningCallDetector.callEndDetected.forUnknownApplication"));
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("actionTaken")).toString(),
              sensitiveText(QStringLiteral("tooShort")));
}

TEST_F(RunningCallDetectorTest, TheRecordersActionIsReportedForUnknownApplications)
{
    recorder->answer = QStringLiteral("popover");
    callBetween(0, 61, {meetingProcess(kRecorderApp, QStringLiteral("Recorder"))});
    sampleAt(64);
    ASSERT_EQ(recorder->recorded.size(), 1u);
    const QList<QJsonObject> unknown = events(QStringLiteral("RunningCallDetector.callEndDetected.forUnknownApplication"));
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("actionTaken")).toString(),
              sensitiveText(QStringLiteral("popover")));
}

TEST_F(RunningCallDetectorTest, MetadataMergesAndTheSameApplicationTwiceGivesOneCall)
{
    // Recognition answers through a provider of titles; here the snapshot
    // carries the process twice (as an application call and as a browser
    // call would) and titles come from a scripted provider.
    struct ScriptedTitles final : MeetingTitleProvider {
        std::optional<QString> title;
        std::optional<QString> meetingTitle(const QString&, const HVActivity*) const override { return title; }
        std::optional<QString> faceTimeWindowTitle() const override { return std::nullopt; }
        std::optional<QString> faceTimeNotificationTitle(const std::shared_ptr<RunningApplication>&) const override
        {
            return std::nullopt;
        }
    };
    auto titles = std::make_shared<ScriptedTitles>();
    detector->setCallRecognition(CallRecognition(titles));

    titles->title = QStringLiteral("Standup");
    callBetween(0, 0, {meetingProcess(kZoom, QStringLiteral("zoom.us"), false), meetingProcess(kZoom, QStringLiteral("zoom.us"), true)});
    ASSERT_EQ(detector->runningCallsByBundleIdentifier().size(), 1);
    CallProperties call = detector->runningCallsByBundleIdentifier().value(kZoom);
    EXPECT_EQ(call.metadata.meetingTitle, QStringLiteral("Standup"));
    EXPECT_TRUE(call.metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately);  // either sighting's flag counts

    titles->title.reset();
    callBetween(1, 1, {meetingProcess(kZoom, QStringLiteral("zoom.us"), false)});
    call = detector->runningCallsByBundleIdentifier().value(kZoom);
    EXPECT_EQ(call.metadata.meetingTitle, QStringLiteral("Standup"));  // a title once seen is kept
    EXPECT_TRUE(call.metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately);

    titles->title = QStringLiteral("Planning");
    callBetween(2, 2, {meetingProcess(kZoom, QStringLiteral("zoom.us"), false)});
    call = detector->runningCallsByBundleIdentifier().value(kZoom);
    EXPECT_EQ(call.metadata.meetingTitle, QStringLiteral("Planning"));  // a newer one replaces it
    EXPECT_EQ(call.startedAt.toMSecsSinceEpoch(), qint64(start * 1000));

    // Two elements in one sample: one start event, one parallel event
    // counting both, sent once per process.
    EXPECT_EQ(events(QStringLiteral("RunningCallDetector.callStartDetected")).size(), 1);
    const QList<QJsonObject> parallel = events(QStringLiteral("RunningCallDetector.multipleParallelPMAssertionsDetected"));
    ASSERT_EQ(parallel.size(), 1);
    EXPECT_EQ(parallel[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("numberOfParallelPMAssertions")).toInt(), 2);
    EXPECT_EQ(parallel[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("bundleIdentifiers")).toString(),
              sensitiveText(kZoom + QLatin1Char(',') + kZoom));
    EXPECT_TRUE(detector->hasSentAnalyticsEventForMultipleParallelPMAssertions());
}

TEST_F(RunningCallDetectorTest, TheTrackingLoopSeesOnlyCallsWithAnEffectiveName)
{
    // An unknown application without separate audio assertions is tracked
    // but not counted.
    callBetween(0, 0, {meetingProcess(kRecorderApp, QStringLiteral("Recorder"), false)});
    ASSERT_EQ(detector->runningCallsByBundleIdentifier().size(), 1);
    EXPECT_FALSE(detector->hasRunningCall());
    EXPECT_FALSE(detector->descriptionOfRunningCalls());

    callBetween(1, 66, {meetingProcess(kRecorderApp, QStringLiteral("Recorder"), false),
                        meetingProcess(kZoom, QStringLiteral("zoom.us"), false),
                        meetingProcess(QStringLiteral("com.example.Talk"), QStringLiteral("Talk"), true)});
    EXPECT_TRUE(detector->hasRunningCall());
    // Earliest first: the recorder started at 0 but has no name; Zoom and
    // Talk both started at 1 (ties in identifier order).
    EXPECT_EQ(detector->descriptionOfRunningCalls(), QStringLiteral("Talk call (1m 5s), Zoom call (1m 5s)"));
}

struct EffectiveNameCase {
    const char* name;
    std::optional<QString> serviceName;
    std::optional<QString> appName;
    bool separateAudio;
    bool alwaysRequiresSeparate;
    bool requiresSeparateIfUnknown;
    std::optional<QString> expected;
};

class EffectiveNameTest : public RunningCallTest, public ::testing::WithParamInterface<EffectiveNameCase> {};

TEST_P(EffectiveNameTest, TheNameFollowsTheServiceTheAppAndTheAudioRules)
{
    const EffectiveNameCase& c = GetParam();
    setDetectorPreference(RunningCallDetector::callDetectionAlwaysRequiresSeparateAudioAssertionsKey, c.alwaysRequiresSeparate);
    setDetectorPreference(RunningCallDetector::callDetectionRequiresSeparateAudioAssertionsIfServiceNameUnknownKey,
                          c.requiresSeparateIfUnknown);
    CallMetadata metadata{c.serviceName, c.appName, std::nullopt, c.separateAudio};
    EXPECT_EQ(effectiveServiceName(metadata), c.expected);
    EXPECT_EQ(timeEntryTitle(metadata), c.expected ? std::optional(*c.expected + QStringLiteral(" call")) : std::nullopt);
    metadata.meetingTitle = QStringLiteral("Retro");
    EXPECT_EQ(timeEntryTitle(metadata),
              c.expected ? std::optional(*c.expected + QStringLiteral(" call: Retro")) : std::nullopt);
}

const QString kZoomName = QStringLiteral("Zoom");
const QString kAppName = QStringLiteral("Recorder");

INSTANTIATE_TEST_SUITE_P(
    Rules, EffectiveNameTest,
    ::testing::Values(EffectiveNameCase{"serviceWins", kZoomName, kAppName, false, false, true, kZoomName},
                      EffectiveNameCase{"alwaysSeparateHidesService", kZoomName, kAppName, false, true, true, std::nullopt},
                      EffectiveNameCase{"alwaysSeparateSatisfied", kZoomName, kAppName, true, true, true, kZoomName},
                      EffectiveNameCase{"noNames", std::nullopt, std::nullopt, true, false, false, std::nullopt},
                      EffectiveNameCase{"unknownNeedsSeparateAudio", std::nullopt, kAppName, false, false, true, std::nullopt},
                      EffectiveNameCase{"unknownWithSeparateAudio", std::nullopt, kAppName, true, false, true, kAppName},
                      EffectiveNameCase{"unknownRuleOff", std::nullopt, kAppName, false, false, false, kAppName}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunningCallDetectorTest, AKnownServiceWithoutEffectiveNameIsStillTrackedAndRecorded)
{
    setDetectorPreference(RunningCallDetector::callDetectionAlwaysRequiresSeparateAudioAssertionsKey, true);
    callBetween(0, 70, {meetingProcess(kZoom, QStringLiteral("zoom.us"), false)});
    EXPECT_FALSE(detector->hasRunningCall());
    EXPECT_FALSE(detector->descriptionOfRunningCalls());
    sampleAt(73);
    // The recording side decides what a nameless call gets (an immediate
    // save still stores it, without a title).
    ASSERT_EQ(recorder->recorded.size(), 1u);
    EXPECT_FALSE(recorder->recorded.front().second.timeEntryTitle());
}

TEST_F(RunningCallDetectorTest, TurningDetectionOffTakesEffectAtTheNextStartAndKeepsCalls)
{
    callBetween(0, 5, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    setPreference(RunningCallDetector::pmAssertionBasedCallDetectionEnabledKey, false);
    sampleAt(20);  // the setting read once still says on
    EXPECT_TRUE(detector->runningCallsByBundleIdentifier().isEmpty());

    RunningCallDetector::resetSettingsForTesting();  // as after a restart
    makeDetector();
    callBetween(30, 40, {meetingProcess(kZoom, QStringLiteral("zoom.us"))});
    EXPECT_TRUE(detector->runningCallsByBundleIdentifier().isEmpty());
    EXPECT_TRUE(events(QStringLiteral("RunningCallDetector.callStartDetected")).size() == 1);
}

TEST_F(RunningCallDetectorTest, BrowserCallsAreAddedOnlyWhileBrowserDetectionIsOn)
{
    // Unknown applications off: a browser can hold a call only as a
    // browser call.
    setPreference(CallDetectionKeys::callDetectionEnabledForUnknownApps, false);
    const auto chrome = meetingProcess(QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"));
    callBetween(0, 0, {chrome});
    ASSERT_TRUE(detector->runningCallsByBundleIdentifier().contains(QStringLiteral("com.google.Chrome")));
    EXPECT_EQ(detector->runningCallsByBundleIdentifier().value(QStringLiteral("com.google.Chrome")).metadata.appName,
              QStringLiteral("Google Chrome"));
    sampleAt(10);

    setDetectorPreference(RunningCallDetector::browserBasedCallDetectionEnabledKey, false);
    callBetween(20, 20, {chrome});
    EXPECT_TRUE(detector->runningCallsByBundleIdentifier().isEmpty());
}

TEST_F(RunningCallDetectorTest, MeetingAssertionEventsAreSentOncePerApplication)
{
    addApplication(4242, kZoom, QStringLiteral("zoom.us"));
    auto process = meetingProcess(kZoom, QStringLiteral("zoom.us"));
    process.application = RunningApplication::runningApplicationWithProcessIdentifier(4242);
    auto shared = meetingProcess(kRecorderApp, QStringLiteral("Recorder"), false);
    shared.application = process.application;
    callBetween(0, 3, {shared, process});
    const QList<QJsonObject> detected = events(QStringLiteral("RunningCallDetector.meetingPMAssertionDetected"));
    ASSERT_EQ(detected.size(), 1);
    EXPECT_EQ(detected[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("bundleIdentifier")).toString(),
              sensitiveText(kZoom));
    EXPECT_TRUE(detector->analyticsEventsSentForMeetingPMAssertionsWithBundleIdentifiers().contains(kZoom));
}

TEST_F(RunningCallDetectorTest, UnknownApplicationEventsLeaveBrowsersOut)
{
    callBetween(0, 0, {meetingProcess(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")),
                       meetingProcess(QStringLiteral("com.Example.STACK.IO.app"), QStringLiteral("Stack")),
                       meetingProcess(kRecorderApp, QStringLiteral("Recorder"))});
    const QList<QJsonObject> unknown = events(QStringLiteral("RunningCallDetector.callStartDetected.forUnknownApplication"));
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown[0].value(QStringLiteral("attributes")).toObject().value(QStringLiteral("bundleIdentifier")).toString(),
              sensitiveText(kRecorderApp));
}

TEST_F(RunningCallDetectorTest, TheSharedDetectorIsOneObjectAndServesTheTrackingLoop)
{
    const std::shared_ptr<RunningCallDetector> first = RunningCallDetector::sharedInstance();
    EXPECT_EQ(first, RunningCallDetector::sharedInstance());
    const std::shared_ptr<InfoLoggerCallDetector> asLoopDetector = first;
    EXPECT_FALSE(asLoopDetector->hasRunningCall());
    RunningCallDetector::resetSharedInstanceForTesting();
    EXPECT_NE(first, RunningCallDetector::sharedInstance());
}

}  // namespace
