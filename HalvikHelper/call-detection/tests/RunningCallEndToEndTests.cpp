// From the desktop to the time database on virtual time: a scenario plays a
// Slack call whose window names the meeting, the tracking loop samples once
// a second with the shared detector as its call detector, and the call is
// saved without asking when it ends.

#include "RunningCallTestSupport.h"

#include "ActivityRecords/HVActivity.h"
#include "ActivityRecords/HVActivityDetails.h"
#include "HalvikDatabase/values/DateRange.h"
#include "HalvikUI/InfoLogger.h"
#include "appkit/Workspace.h"
#include "extraction/AXUIElementExtensions.h"
#include "power/PowerAssertions.h"

namespace {

// The frontmost application with the title of its first window.
class FrontmostWindowExtractor final : public InfoLoggerExtractor {
public:
    QSet<QString> noAccessibilityApplicationBundleIdentifiers() override { return {}; }
    std::shared_ptr<HVActivity> getCurrentActivity() override
    {
        const std::optional<pid_t> pid = Desktop::current()->frontmostApplication();
        if (!pid) return nullptr;
        auto details = HVActivityDetails::create();
        const QList<AXUIElement> windows = AXUIElementExtensions::windows(AXUIElementCreateApplication(*pid));
        if (!windows.isEmpty()) details->setWindowTitle(AXUIElementExtensions::title(windows.first()));
        auto activity =
            HVActivity::initWithRunningApplication(RunningApplication::runningApplicationWithProcessIdentifier(*pid), details);
        activity->setAccessibilityWindows(windows);
        return activity;
    }
    void callInfoExtractorFor(const std::shared_ptr<HVActivity>&) override {}
    void relaunchWithDelay(double, const QVariantMap&) override {}
    const InfoLoggerAccessibilityStatsProvider* accessibilityStatsProvider() override { return nullptr; }
};

class RunningCallEndToEndTest : public RunningCallTest {
protected:
    void TearDown() override
    {
        qunsetenv("HALVIK_DESKTOP");
        RunningCallTest::TearDown();
    }
};

TEST_F(RunningCallEndToEndTest, ANinetySecondSlackCallIsSavedWithItsServiceAndMeetingTitle)
{
    qputenv("HALVIK_DESKTOP",
            QByteArray("simulator:") + HALVIK_TEST_SOURCE_DIR "/tests/fixtures/detector/slack-meeting-call.json");
    Desktop::reset();
    PowerAssertions::reset();
    ASSERT_EQ(Desktop::current()->kind(), QStringLiteral("simulator"));
    ASSERT_EQ(PowerAssertions::current()->kind(), QStringLiteral("simulator"));

    // Save at once, and nothing more (no editor, no notification).
    setPreference(RunningCallDetector::immediatelySaveTimeEntriesForCallsKey, true);
    HelperPreferences::sharedInstance().setCallNotificationMode(CallNotificationMode::doNothing);

    detector = RunningCallDetector::sharedInstance();
    ASSERT_TRUE(detector->callRecorder());
    auto extractor = std::make_shared<FrontmostWindowExtractor>();
    const double startedAt = ReferenceDate::secondsSinceReferenceDate(Clock::shared().nowDateTime());
    {
        InfoLogger logger;
        logger.setActivityWriter(writer);
        logger.setInfoExtractor(extractor);
        logger.setCallDetector(detector);
        logger.setShouldTrack(true);

        scheduler->advance(50);
        EXPECT_TRUE(detector->hasRunningCall());
        EXPECT_EQ(detector->descriptionOfRunningCalls().value_or(QString()).left(25), QStringLiteral("Slack call: Weekly sync ("));

        scheduler->advance(60);
        EXPECT_FALSE(detector->hasRunningCall());
        logger.setShouldTrack(false);
        scheduler->runUntilIdle();
    }

    const DateRangeHolder range(startedAt - 10, startedAt + 200);
    const std::vector<TaskActivity> entries = db->taskActivities(range);
    ASSERT_EQ(entries.size(), 1u);
    const TaskActivity& entry = entries.front();
    EXPECT_EQ(entry.cachedTitle, QStringLiteral("Slack call: Weekly sync"));
    ASSERT_TRUE(entry.endDate);
    // First to last sighting, whole seconds.
    EXPECT_GE(*entry.endDate - entry.startDate, 88);
    EXPECT_LE(*entry.endDate - entry.startDate, 90);
    EXPECT_GE(entry.startDate, startedAt + 4);
    EXPECT_LE(entry.startDate, startedAt + 6);
    EXPECT_TRUE(HelperPreferences::sharedInstance().getDate(RunningCallDetector::lastDetectedCallDateKey));
}

}  // namespace
