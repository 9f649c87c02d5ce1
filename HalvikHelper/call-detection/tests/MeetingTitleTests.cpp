// Meeting titles read through Accessibility: Slack's and FaceTime's window
// titles, the structure of Teams' call windows (classic and new), and
// FaceTime's call banner in the notification centre.

#include "CallDetectionTestSupport.h"

#include "ActivityRecords/HVActivity.h"
#include "ActivityRecords/HVActivityDetails.h"
#include "appkit/Workspace.h"
#include "call-detection/MeetingTitles.h"
#include "extraction/ExtractionSettings.h"

namespace {

const QString kGroup = QStringLiteral("AXGroup");
const QString kToolbar = QStringLiteral("AXToolbar");
const QString kWebArea = QStringLiteral("AXWebArea");
const QString kDOMIdentifier = QStringLiteral("AXDOMIdentifier");

// --- Slack's window titles -------------------------------------------------

struct SlackCase {
    const char* name;
    const char* windowTitle;
    std::optional<QString> expected;
};

class SlackTitleTest : public ::testing::TestWithParam<SlackCase> {};

TEST_P(SlackTitleTest, TheNameSitsBetweenTheLastTwoSeparatorsBeforeARunningTime)
{
    EXPECT_EQ(MeetingTitles::slackMeetingTitle(QString::fromUtf8(GetParam().windowTitle)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, SlackTitleTest,
    ::testing::Values(SlackCase{"minutesAndSeconds", "Acme | Weekly sync | 01:23", QStringLiteral("Weekly sync")},
                      SlackCase{"hours", "Acme | Weekly sync | 1:01:23", QStringLiteral("Weekly sync")},
                      SlackCase{"oneDigitMinuteIsNoTime", "Acme | Ana Lima | 4:05", std::nullopt},
                      SlackCase{"greedyPrefix", "Huddle | a | b | 04:05", QStringLiteral("b")},
                      SlackCase{"oneSeparator", "Weekly sync | 01:23", std::nullopt},
                      SlackCase{"noRunningTime", "Acme | Weekly sync | general", std::nullopt},
                      SlackCase{"shortSeconds", "Acme | Weekly sync | 1:2", std::nullopt},
                      SlackCase{"textAfterTime", "Acme | Weekly sync | 01:23 left", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Desktop-backed paths -------------------------------------------------

class MeetingTitleTest : public CallDetectionTest {
protected:
    void SetUp() override
    {
        CallDetectionTest::SetUp();
        ExtractionSettings::resetForTesting();
        MeetingTitles::resetForTesting();
    }
    void TearDown() override
    {
        ExtractionSettings::resetForTesting();
        CallDetectionTest::TearDown();
    }

    void setRecursionLevel(int level)
    {
        setPreference(QStringLiteral("AXUIElement_maxRecursionLevel"), level);
        ExtractionSettings::resetForTesting();
    }

    static std::shared_ptr<HVActivity> activityOf(pid_t pid, const QList<AXUIElement>& windows,
                                                  const std::optional<QString>& windowTitle)
    {
        auto details = HVActivityDetails::create();
        details->setWindowTitle(windowTitle);
        auto activity =
            HVActivity::initWithRunningApplication(RunningApplication::runningApplicationWithProcessIdentifier(pid), details);
        activity->setAccessibilityWindows(windows);
        return activity;
    }

    // A classic Teams window with the call toolbar `depth` groups below the
    // window body, holding a duration element marked by `marker`.
    AXUIElement classicTeamsWindow(SimulatedTreeBuilder& b, const QString& marker, int depth = 2)
    {
        const AXUIElement window = b.window(QStringLiteral("teams-window"), QStringLiteral("Weekly sync | Microsoft Teams"));
        b.child(window, kGroup);  // not the web area: skipped by role
        const AXUIElement webArea = b.child(window, kWebArea);
        const AXUIElement body = b.child(webArea, kGroup);
        b.attribute(body, kDOMIdentifier, AXValue::fromString(QStringLiteral("child-window-body")));
        const AXUIElement deep = b.chain(body, depth, kGroup);
        const AXUIElement toolbar = b.child(deep, kToolbar);
        b.child(toolbar, QStringLiteral("AXButton"));
        const AXUIElement duration = b.child(toolbar, QStringLiteral("AXStaticText"));
        if (marker == QStringLiteral("dom")) b.attribute(duration, kDOMIdentifier, AXValue::fromString(QStringLiteral("call-duration-custom")));
        if (marker == QStringLiteral("timer"))
            b.attribute(duration, QStringLiteral("AXSubrole"), AXValue::fromString(QStringLiteral("AXApplicationTimer")));
        return window;
    }

    // A new Teams window down to the toolbar, labelled `label`.
    AXUIElement newTeamsWindow(SimulatedTreeBuilder& b, const QString& label, bool browserView = true)
    {
        const AXUIElement window = b.window(QStringLiteral("teams2-window"), QStringLiteral("Design review | Microsoft Teams"));
        const AXUIElement g3 = b.chain(window, 3, kGroup);
        b.child(g3, kGroup);  // a sibling without the class list
        const AXUIElement view = b.child(g3, kGroup);
        b.attribute(view, QStringLiteral("AXDOMClassList"),
                    AXValue::fromStrings({QStringLiteral("app"), browserView ? QStringLiteral("BrowserView") : QStringLiteral("Browser")}));
        const AXUIElement webArea = b.child(view, kWebArea);
        const AXUIElement h3 = b.chain(webArea, 3, kGroup);
        b.child(h3, kGroup);  // a d without the two groups
        const AXUIElement d = b.child(h3, kGroup);
        const AXUIElement e2 = b.chain(d, 2, kGroup);
        b.child(e2, QStringLiteral("AXButton"));
        const AXUIElement toolbar = b.child(e2, kToolbar);
        b.attribute(toolbar, QStringLiteral("AXDescription"), AXValue::fromString(label));
        return window;
    }
};

TEST_F(MeetingTitleTest, SlackTitlesComeFromTheRunningSlackWindows)
{
    desktop->addApplication({.pid = 1230, .bundleIdentifier = QStringLiteral("com.tinyspeck.slackmacgap"), .name = QStringLiteral("Slack")});
    SimulatedTreeBuilder slack(*desktop, 1230);
    slack.window(QStringLiteral("s1"), QStringLiteral("Slack | general | Acme"));
    slack.window(QStringLiteral("s2"), QStringLiteral("Acme | Standup | 04:05"));
    const MeetingTitles titles;
    EXPECT_EQ(titles.meetingTitle(QStringLiteral("com.tinyspeck.slackmacgap.helper"), nullptr), QStringLiteral("Standup"));
    EXPECT_EQ(titles.meetingTitle(QStringLiteral("us.zoom.xos"), nullptr), std::nullopt);
}

TEST_F(MeetingTitleTest, FaceTimeWindowTitlesNeedThreeWords)
{
    desktop->addApplication({.pid = 900, .bundleIdentifier = QStringLiteral("com.apple.FaceTime"), .name = QStringLiteral("FaceTime")});
    SimulatedTreeBuilder faceTime(*desktop, 900);
    faceTime.window(QStringLiteral("f1"), QStringLiteral("FaceTime"));
    faceTime.window(QStringLiteral("f2"), QStringLiteral("Ana Lima"));
    const MeetingTitles titles;
    EXPECT_EQ(titles.faceTimeWindowTitle(), std::nullopt);
    faceTime.window(QStringLiteral("f3"), QStringLiteral("Call with Ana Lima"));
    EXPECT_EQ(titles.faceTimeWindowTitle(), QStringLiteral("Call with Ana Lima"));
}

TEST_F(MeetingTitleTest, ClassicTeamsShowsACallThroughItsDurationInTheToolbar)
{
    for (const QString marker : {QStringLiteral("dom"), QStringLiteral("timer"), QStringLiteral("none")}) {
        SCOPED_TRACE(marker.toStdString());
        auto desk = std::make_shared<SimulatedDesktop>();
        desk->addApplication({.pid = 700, .bundleIdentifier = QStringLiteral("com.microsoft.teams"), .name = QStringLiteral("Microsoft Teams")});
        Desktop::install(desk);
        SimulatedTreeBuilder b(*desk, 700);
        const AXUIElement window = classicTeamsWindow(b, marker);
        const auto activity = activityOf(700, {window}, QStringLiteral("Weekly sync | Microsoft Teams"));
        const std::optional<QString> expected =
            marker == QStringLiteral("none") ? std::nullopt : std::optional(QStringLiteral("Weekly sync"));
        EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activity.get()), expected);
        EXPECT_EQ(MeetingTitles().meetingTitle(QStringLiteral("com.microsoft.teams"), activity.get()), expected);
    }
}

TEST_F(MeetingTitleTest, OnlyTheClassicTeamsScanAsksForTheWholeTree)
{
    setPreference(QStringLiteral("HelperPreferences_advancedAccessibilityTrackingEnabled"), true);
    ExtractionSettings::resetForTesting();
    const auto sideEffects = [this] {
        return desktop->log(DesktopLogEntry::Kind::writePreference).size() +
               desktop->log(DesktopLogEntry::Kind::setAttributeValue).size();
    };

    desktop->addApplication({.pid = 710, .bundleIdentifier = QStringLiteral("com.microsoft.teams2"), .name = QStringLiteral("Microsoft Teams")});
    SimulatedTreeBuilder newTeams(*desktop, 710);
    const AXUIElement newWindow = newTeamsWindow(newTeams, QStringLiteral("Meeting controls"));
    MeetingTitles::teamsMeetingTitle(activityOf(710, {newWindow}, QStringLiteral("Review | Microsoft Teams")).get());
    EXPECT_EQ(sideEffects(), 0);

    desktop->addApplication({.pid = 700, .bundleIdentifier = QStringLiteral("com.microsoft.teams"), .name = QStringLiteral("Microsoft Teams")});
    SimulatedTreeBuilder classic(*desktop, 700);
    const AXUIElement classicWindow = classicTeamsWindow(classic, QStringLiteral("none"));
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activityOf(700, {classicWindow}, QStringLiteral("Chat | Microsoft Teams")).get()),
              std::nullopt);
    EXPECT_GT(sideEffects(), 0);
}

TEST_F(MeetingTitleTest, ClassicTeamsAndTheBannerScanStopAtTheRecursionBound)
{
    desktop->addApplication({.pid = 700, .bundleIdentifier = QStringLiteral("com.microsoft.teams"), .name = QStringLiteral("Microsoft Teams")});
    SimulatedTreeBuilder b(*desktop, 700);
    const AXUIElement window = classicTeamsWindow(b, QStringLiteral("dom"), 6);
    const auto activity = activityOf(700, {window}, QStringLiteral("Weekly sync | Microsoft Teams"));

    setRecursionLevel(7);  // the toolbar lies at depth 7 below the body's child
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activity.get()), QStringLiteral("Weekly sync"));
    setRecursionLevel(6);
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activity.get()), std::nullopt);
    setRecursionLevel(-1);
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activity.get()), std::nullopt);
}

TEST_F(MeetingTitleTest, NewTeamsShowsACallThroughItsToolbarLabel)
{
    desktop->addApplication({.pid = 710, .bundleIdentifier = QStringLiteral("com.microsoft.teams2"), .name = QStringLiteral("Microsoft Teams")});
    SimulatedTreeBuilder b(*desktop, 710);
    const AXUIElement window = newTeamsWindow(b, QStringLiteral("Meeting controls"));

    struct Case {
        std::optional<QString> windowTitle;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{QStringLiteral("Design review | Microsoft Teams"), QStringLiteral("Design review")},
                          Case{QStringLiteral(" | Microsoft Teams"), std::nullopt},
                          Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.windowTitle.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activityOf(710, {window}, c.windowTitle).get()), c.expected);
    }
    // Fixed paths only: a negative recursion bound does not matter.
    setRecursionLevel(-1);
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activityOf(710, {window}, QStringLiteral("Design review | Microsoft Teams")).get()),
              QStringLiteral("Design review"));
}

TEST_F(MeetingTitleTest, NewTeamsWithoutCallControlsOrBrowserViewGivesNothing)
{
    desktop->addApplication({.pid = 710, .bundleIdentifier = QStringLiteral("com.microsoft.teams2"), .name = QStringLiteral("Microsoft Teams")});
    SimulatedTreeBuilder b(*desktop, 710);
    const AXUIElement chat = newTeamsWindow(b, QStringLiteral("Chat tools"));
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activityOf(710, {chat}, QStringLiteral("Chat | Microsoft Teams")).get()), std::nullopt);

    auto other = std::make_shared<SimulatedDesktop>();
    other->addApplication({.pid = 710, .bundleIdentifier = QStringLiteral("com.microsoft.teams2"), .name = QStringLiteral("Microsoft Teams")});
    Desktop::install(other);
    SimulatedTreeBuilder c(*other, 710);
    const AXUIElement noView = newTeamsWindow(c, QStringLiteral("Calling controls"), false);
    EXPECT_EQ(MeetingTitles::teamsMeetingTitle(activityOf(710, {noView}, QStringLiteral("Call | Microsoft Teams")).get()), std::nullopt);
}

TEST_F(MeetingTitleTest, TeamsInTheBackgroundGivesNoTitle)
{
    desktop->addApplication({.pid = 710, .bundleIdentifier = QStringLiteral("com.microsoft.teams2"), .name = QStringLiteral("Microsoft Teams")});
    addApplication(100, QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
    SimulatedTreeBuilder teams(*desktop, 710);
    newTeamsWindow(teams, QStringLiteral("Meeting controls"));
    SimulatedTreeBuilder editor(*desktop, 100);
    const AXUIElement window = editor.window(QStringLiteral("e1"), QStringLiteral("notes.txt"));
    const auto frontmost = activityOf(100, {window}, QStringLiteral("notes.txt"));
    EXPECT_EQ(MeetingTitles().meetingTitle(QStringLiteral("com.microsoft.teams2"), frontmost.get()), std::nullopt);
    EXPECT_EQ(MeetingTitles().meetingTitle(QStringLiteral("com.microsoft.teams2"), nullptr), std::nullopt);
}

class FaceTimeBannerTest : public MeetingTitleTest {
protected:
    // The notification centre with one banner window: scroll area → opaque
    // provider group → group → the given items.
    std::shared_ptr<RunningApplication> banner(const QList<std::pair<QString, QString>>& items)
    {
        desktop->addApplication(
            {.pid = 88, .bundleIdentifier = QStringLiteral("com.apple.notificationcenterui"), .name = QStringLiteral("Notification Center")});
        SimulatedTreeBuilder b(*desktop, 88);
        b.window(QStringLiteral("empty"), QStringLiteral("Notification Center"));
        const AXUIElement window = b.window(QStringLiteral("banner"), QString());
        const AXUIElement scroll = b.child(b.child(window, kGroup), QStringLiteral("AXScrollArea"));
        const AXUIElement provider = b.child(scroll, QStringLiteral("AXOpaqueProviderGroup"));
        const AXUIElement group = b.child(provider, kGroup);
        for (const auto& [role, text] : items) {
            const AXUIElement item = b.child(group, role);
            if (role == QStringLiteral("AXButton")) b.attribute(item, QStringLiteral("AXDescription"), AXValue::fromString(text));
            else b.value(item, text);
        }
        return RunningApplication::runningApplicationWithProcessIdentifier(88);
    }
};

TEST_F(FaceTimeBannerTest, TheCallerIsTheFirstTextBesideARunningTimeAndAFaceTimeButton)
{
    const auto centre = banner({{QStringLiteral("AXStaticText"), QStringLiteral("\u202A\u202C")},
                                {QStringLiteral("AXStaticText"), QStringLiteral("\u202AAna Lima\u202C")},
                                {QStringLiteral("AXStaticText"), QStringLiteral("0:42 Video")},
                                {QStringLiteral("AXButton"), QStringLiteral("Open FaceTime")}});
    EXPECT_EQ(MeetingTitles().faceTimeNotificationTitle(centre), QStringLiteral("Ana Lima"));
    setRecursionLevel(-1);
    EXPECT_EQ(MeetingTitles().faceTimeNotificationTitle(centre), std::nullopt);
}

TEST_F(FaceTimeBannerTest, ABannerWithoutTheButtonOrTheDurationGivesNothing)
{
    const auto noButton = banner({{QStringLiteral("AXStaticText"), QStringLiteral("Ana Lima")},
                                  {QStringLiteral("AXStaticText"), QStringLiteral("12:05")},
                                  {QStringLiteral("AXButton"), QStringLiteral("Close")}});
    EXPECT_EQ(MeetingTitles().faceTimeNotificationTitle(noButton), std::nullopt);

    auto other = std::make_shared<SimulatedDesktop>();
    Desktop::install(other);
    desktop = other;
    const auto noDuration = banner({{QStringLiteral("AXStaticText"), QStringLiteral("Ana Lima")},
                                    {QStringLiteral("AXStaticText"), QStringLiteral("incoming call")},
                                    {QStringLiteral("AXButton"), QStringLiteral("FaceTime")}});
    EXPECT_EQ(MeetingTitles().faceTimeNotificationTitle(noDuration), std::nullopt);
}

TEST_F(FaceTimeBannerTest, RecognitionNamesTheFaceTimeCallFromTheBanner)
{
    const auto centre = banner({{QStringLiteral("AXStaticText"), QStringLiteral("Ana Lima")},
                                {QStringLiteral("AXStaticText"), QStringLiteral("1:02:05")},
                                {QStringLiteral("AXButton"), QStringLiteral("FaceTime video")}});
    PowerManagementAssertions snapshot = PowerManagementAssertions::empty();
    PowerManagementAssertions::Assertion assertion;
    assertion.pid = 901;
    assertion.processName = QStringLiteral("FaceTime");
    snapshot.assertions = {assertion};
    const CallRecognition recognition(std::make_shared<const MeetingTitles>());
    const QList<ApplicationAndMetadata> calls = recognition.detectRunningCalls(snapshot, nullptr);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].bundleIdentifier, QStringLiteral("com.apple.FaceTime"));
    EXPECT_EQ(calls[0].metadata.meetingTitle, QStringLiteral("Ana Lima"));
}

}  // namespace
