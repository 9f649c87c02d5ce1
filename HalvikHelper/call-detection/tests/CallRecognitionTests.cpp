#include "CallDetectionTestSupport.h"

#include "ActivityRecords/HVActivity.h"
#include "call-detection/CallRecognition.h"

// Readable failures.
void PrintTo(const ApplicationAndMetadata& call, std::ostream* os) { *os << call.description().toStdString(); }
void PrintTo(const CallMetadata& metadata, std::ostream* os) { *os << metadata.description().toStdString(); }

namespace {

using Entry = PowerManagementAssertions::PIDAndRunningApplication;

Entry entry(const std::optional<QString>& bundleIdentifier, const std::optional<QString>& name, bool separate = true)
{
    Entry e;
    e.pid = 10;
    e.bundleIdentifier = bundleIdentifier;
    e.applicationName = name;
    e.audioInAndOutAssertionsHaveBeenRecordedSeparately = separate;
    return e;
}

std::shared_ptr<HVActivity> activity(const std::optional<QString>& windowTitle, const std::optional<QString>& address)
{
    auto details = std::make_shared<HVActivityDetails>();
    details->setWindowTitle(windowTitle);
    details->setDocumentPath(address);
    return HVActivity::initWithRunningApplication(nullptr, details);
}

// Titles as a test wants them, recording what was asked.
class FakeMeetingTitles final : public MeetingTitleProvider {
public:
    std::optional<QString> meetingTitle(const QString& bundleIdentifier, const HVActivity* activity) const override
    {
        asked << bundleIdentifier;
        askedWithActivity = activity != nullptr;
        return title;
    }
    std::optional<QString> faceTimeWindowTitle() const override { return faceTimeWindow; }
    std::optional<QString> faceTimeNotificationTitle(const std::shared_ptr<RunningApplication>& application) const override
    {
        notificationsAsked << application->processIdentifier();
        const auto it = notificationTitles.constFind(application->processIdentifier());
        if (it == notificationTitles.constEnd()) return std::nullopt;
        return *it;
    }

    std::optional<QString> title;
    std::optional<QString> faceTimeWindow;
    QMap<pid_t, QString> notificationTitles;
    mutable QStringList asked;
    mutable bool askedWithActivity = false;
    mutable QList<pid_t> notificationsAsked;
};

}  // namespace

using CallRecognitionTest = CallDetectionTest;

// The per-application rule: exclusions first, then the table of call
// applications, then unknown applications with a name.
TEST_F(CallRecognitionTest, ByBundleIdentifier)
{
    struct Case {
        std::optional<QString> bundleIdentifier;
        std::optional<QString> name;
        bool call;
        std::optional<QString> service;
        bool unknownAppsEnabled = true;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {QString("us.zoom.xos"), QString("zoom.us"), true, QString("Zoom")},
        {QString("us.zoom.xos"), none, true, QString("Zoom")},  // a known service needs no name
        {QString("com.microsoft.teams2"), QString("Microsoft Teams"), true, QString("Teams")},
        {QString("com.microsoft.teams.helper"), none, true, QString("Teams")},
        {QString("org.jabber.client"), none, true, QString("Jabber")},
        {QString("com.cisco.Jabber"), none, true, QString("Jabber")},
        {QString("com.cisco.JABBER"), QString("X"), true, none},  // fragments are case-sensitive
        {QString("Cisco-Systems.Spark"), none, true, QString("Webex")},
        {QString("Cisco-Systems.SparkHelper"), QString("Webex"), false, none},  // excluded before the table
        {QString("com.amazon.Amazon-Chime.helper"), none, true, QString("Amazon Chime")},
        {QString("net.whatsapp.WhatsApp"), none, true, QString("WhatsApp")},
        {QString("com.spotify.client"), QString("Spotify"), false, none},
        {QString("Project Zomboid"), QString("Zomboid"), false, none},
        {QString("com.native-instruments.Maschine 2"), QString("Maschine"), false, none},
        {QString("COM.Steinberg.Cubase12"), QString("Cubase"), false, none},
        {QString("net.steinberg.dorico"), QString("Dorico"), false, none},
        {QString("com.adobe.PremierePro.30"), QString("Premiere"), false, none},
        {QString("com.adobe.PremierePro.31"), QString("Premiere"), true, none},
        {QString("com.adobe.PremierePro.9"), QString("Premiere"), true, none},
        {QString("com.techsmith.camtasia2018"), QString("Camtasia"), false, none},
        {QString("com.makemusic.Finale31"), QString("Finale"), true, none},
        {QString("com.ikmultimedia.AmpliTube8"), QString("AmpliTube"), false, none},
        {QString("com.example.Talk"), QString("Talk"), true, none},
        {QString("com.example.Talk"), QString("Talk"), false, none, false},
        {QString("com.example.Talk"), none, false, none},
        {none, QString("Talk"), false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleIdentifier.value_or("(none)").toStdString() + (c.unknownAppsEnabled ? "" : " unknown off"));
        setPreference(CallDetectionKeys::callDetectionEnabledForUnknownApps, c.unknownAppsEnabled);
        const auto result = CallRecognition().runningCall(entry(c.bundleIdentifier, c.name, false), nullptr);
        ASSERT_EQ(result.has_value(), c.call);
        if (!result) continue;
        EXPECT_EQ(result->bundleIdentifier, *c.bundleIdentifier);
        EXPECT_EQ(result->metadata, (CallMetadata{c.service, c.name, std::nullopt, false}));
    }
}

TEST_F(CallRecognitionTest, MeetingTitleComesFromTheProvider)
{
    auto titles = std::make_shared<FakeMeetingTitles>();
    titles->title = "Weekly sync";
    const auto sample = activity(QString("x"), std::nullopt);
    const auto result = CallRecognition(titles).runningCall(entry(QString("com.tinyspeck.slackmacgap"), QString("Slack")), sample.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->metadata, (CallMetadata{QString("Slack"), QString("Slack"), QString("Weekly sync"), true}));
    EXPECT_EQ(titles->asked, QStringList{"com.tinyspeck.slackmacgap"});
    EXPECT_TRUE(titles->askedWithActivity);
}

// User-added fragments: the longest matching fragment names the service,
// whatever order the preference lists them in; malformed entries are
// ignored; a user fragment replaces a built-in one.
TEST_F(CallRecognitionTest, UserAddedFragments)
{
    setPreference(CallDetectionKeys::extraAppsForCallTracking,
                  QStringList{"com.example:Example", "bad entry", "a:b:c", ":Nothing", "com.example.talk:Talk",
                              "us.zoom.xos:Zoom Workplace", "com.tinyspeck:Chat"});
    struct Case {
        const char* bundleIdentifier;
        std::optional<QString> service;
    };
    const Case cases[] = {
        {"com.example.talk.desktop", QString("Talk")},
        {"com.example.other", QString("Example")},
        {"us.zoom.xos", QString("Zoom Workplace")},
        {"com.tinyspeck.slackmacgap", QString("Slack")},  // the built-in fragment is longer
        {"a", std::nullopt},
        {"bad entry", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleIdentifier);
        EXPECT_EQ(CallRecognitionTables::serviceForBundleIdentifier(c.bundleIdentifier), c.service);
    }
    // Longest first, and equal lengths in a fixed order.
    const auto& table = CallRecognitionTables::appsForCallTracking();
    for (qsizetype i = 1; i < table.size(); ++i) {
        ASSERT_GE(table[i - 1].first.size(), table[i].first.size());
        if (table[i - 1].first.size() == table[i].first.size()) {
            EXPECT_LT(table[i - 1].first, table[i].first);
        }
    }
}

TEST_F(CallRecognitionTest, DisabledAndEnabledPreferences)
{
    setPreference(CallDetectionKeys::appsWithCallTrackingDisabled, QStringList{"com.example.Talk", "us.zoom.xos"});
    setPreference(CallDetectionKeys::appsWithCallTrackingEnabled, QStringList{"com.spotify.client", "us.zoom.xos"});
    const CallRecognition recognition;
    EXPECT_FALSE(recognition.runningCall(entry(QString("com.example.Talk"), QString("Talk")), nullptr));
    // Enabling wins over disabling, and re-enables a built-in identifier.
    EXPECT_TRUE(recognition.runningCall(entry(QString("us.zoom.xos"), QString("zoom.us")), nullptr));
    EXPECT_TRUE(recognition.runningCall(entry(QString("com.spotify.client"), QString("Spotify")), nullptr));
}

TEST_F(CallRecognitionTest, BuiltInExclusionData)
{
    const QStringList literal = CallRecognitionTables::builtInDisabledIdentifiers();
    EXPECT_EQ(literal.size(), 119);
    EXPECT_EQ(QSet<QString>(literal.begin(), literal.end()).size(), 118);
    const QStringList versioned = CallRecognitionTables::builtInVersionedDisabledIdentifiers();
    EXPECT_EQ(versioned.size(), 112);
    const QSet<QString>& disabled = CallRecognitionTables::appsWithCallTrackingDisabled();
    EXPECT_EQ(disabled.size(), 230);
    for (const char* in : {"com.ikmultimedia.AmpliTube4", "net.telestream.screenflow15", "com.adobe.ame.application.10",
                           "com.techsmith.snagit.capturehelper2030", "com.makemusic.Finale20"})
        EXPECT_TRUE(disabled.contains(in)) << in;
    for (const char* out : {"com.ikmultimedia.AmpliTube3", "com.adobe.PremiereProBeta.09", "com.techsmith.camtasia2031",
                            "TeamViewer", "FaceTime"})
        EXPECT_FALSE(disabled.contains(out)) << out;
}

TEST_F(CallRecognitionTest, TeamViewerAndFaceTime)
{
    auto titles = std::make_shared<FakeMeetingTitles>();
    const CallRecognition recognition(titles);
    const QVariantList teamViewer{Record().process("TeamViewer_Desktop"), Record().process("TeamViewer")};
    const QVariantList faceTime{Record().process("FaceTime"), Record().process("FaceTime"), Record().process("avconferenced FaceTime")};

    addProcess(30, teamViewer);
    PowerManagementAssertions snapshot;
    const ApplicationAndMetadata teamViewerCall{"TeamViewer", {QString("TeamViewer"), QString("TeamViewer"), std::nullopt, true}};
    EXPECT_EQ(recognition.detectRunningCalls(snapshot, nullptr), (QList<ApplicationAndMetadata>{teamViewerCall, teamViewerCall}));

    power->clear();
    addProcess(31, faceTime);
    snapshot = PowerManagementAssertions();
    // No window title: the notification centre's applications, in order.
    addApplication(60, "com.apple.notificationcenterui", "Notification Centre");
    addApplication(61, "com.apple.notificationcenterui", "Notification Centre");
    titles->notificationTitles = {{61, "Alex"}};
    QList<ApplicationAndMetadata> calls = recognition.detectRunningCalls(snapshot, nullptr);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (ApplicationAndMetadata{"com.apple.FaceTime", {QString("FaceTime"), QString("FaceTime"), QString("Alex"), true}}));
    EXPECT_EQ(titles->notificationsAsked, (QList<pid_t>{60, 61}));

    titles->faceTimeWindow = "Sam";
    calls = recognition.detectRunningCalls(snapshot, nullptr);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].metadata.meetingTitle, QString("Sam"));

    setPreference(CallDetectionKeys::appsWithCallTrackingDisabled, QStringList{"FaceTime", "TeamViewer"});
    power->clear();
    addProcess(30, teamViewer);
    addProcess(31, faceTime);
    snapshot = PowerManagementAssertions();
    EXPECT_TRUE(recognition.detectRunningCalls(snapshot, nullptr).isEmpty());
}

// The order of the list: per-application calls, TeamViewer, FaceTime.
TEST_F(CallRecognitionTest, DetectRunningCallsOrder)
{
    addApplication(20, "us.zoom.xos", "zoom.us");
    addApplication(21, "com.spotify.client", "Spotify");
    addProcess(20, {Record().name("on a call")});
    addProcess(21, {Record().resources({"audio-in", "audio-out"})});
    addProcess(22, {Record().process("FaceTime")});
    addProcess(23, {Record().process("TeamViewer")});
    const PowerManagementAssertions snapshot;
    QStringList identifiers;
    for (const auto& call : CallRecognition().detectRunningCalls(snapshot, nullptr)) identifiers << call.bundleIdentifier;
    EXPECT_EQ(identifiers, (QStringList{"us.zoom.xos", "TeamViewer", "com.apple.FaceTime"}));
}

// Browser calls: the sampled page names the service and the meeting.
TEST_F(CallRecognitionTest, BrowserBasedCalls)
{
    struct Case {
        const char* what;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> appName;
        bool withActivity;
        std::optional<QString> windowTitle;
        std::optional<QString> address;
        bool call;
        std::optional<QString> service;
        std::optional<QString> meetingTitle;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {"Meet in Chrome", QString("com.google.Chrome"), QString("Google Chrome"), true,
         QString("Meet - Weekly sync \U0001F50A \u2013 Google Chrome"), QString("https://meet.google.com/abc-defg-hij"), true,
         QString("Google Meet"), QString("Weekly sync")},
        {"Meet, title cut at the first hyphen", QString("com.google.Chrome.helper"), none, true,
         QString("Meet - Planning - Q3 \u2013 Profile 1"), QString("https://meet.google.com/x"), true,
         QString("Google Meet"), QString("Planning")},
        {"Meet without a title", QString("com.google.Chrome"), QString("Google Chrome"), true, none,
         QString("https://meet.google.com/x"), true, QString("Google Meet"), none},
        {"Meet whose title is only the word", QString("com.google.Chrome"), none, true, QString("Meet"),
         QString("https://meet.google.com/x"), true, QString("Google Meet"), none},
        {"Whereby room in Safari", QString("com.apple.Safari"), QString("Safari"), true,
         QString("Whereby \u2013 /daily-standup Whereby"), QString("https://example.com/"), true, QString("Whereby"),
         QString("daily-standup")},
        {"Whereby by address in Firefox", QString("org.mozilla.firefox"), QString("Firefox"), true,
         QString("team-room | Whereby"), QString("https://whereby.com/team-room"), true, QString("Whereby"),
         QString("team-room")},
        {"WebKit GPU process", QString("com.apple.WebKit.GPU"), none, true, QString("Call \u2013 /room Whereby"),
         none, true, QString("Whereby"), QString("room")},
        {"another application's page", QString("com.google.Chrome"), QString("Google Chrome"), true,
         QString("notes.txt"), QString("file:///Users/me/notes.txt"), true, none, none},
        {"no activity", QString("com.apple.Safari"), QString("Safari"), false, none, none, true, none, none},
        {"not a browser", QString("us.zoom.xos"), QString("zoom.us"), true, QString("Meet - x"),
         QString("https://meet.google.com/x"), false, none, none},
        {"empty bundle identifier", QString(""), none, true, none, QString("https://meet.google.com/x"), false, none, none},
        {"no bundle identifier", none, none, true, none, QString("https://meet.google.com/x"), false, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sample = activity(c.windowTitle, c.address);
        const auto result =
            CallRecognition().browserBasedCall(entry(c.bundleIdentifier, c.appName), c.withActivity ? sample.get() : nullptr);
        ASSERT_EQ(result.has_value(), c.call);
        if (!result) continue;
        EXPECT_EQ(result->bundleIdentifier, *c.bundleIdentifier);
        EXPECT_EQ(result->metadata.serviceName, c.service);
        EXPECT_EQ(result->metadata.meetingTitle, c.meetingTitle);
        EXPECT_EQ(result->metadata.appName, c.appName);
        EXPECT_TRUE(result->metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately);
    }

    // The list form keeps the order and drops what is not a browser call.
    const auto sample = activity(none, QString("https://meet.google.com/x"));
    const auto calls = CallRecognition().browserBasedCalls(
        {entry(QString("org.mozilla.firefox"), none), entry(QString("us.zoom.xos"), none), entry(QString("com.apple.Safari"), none)},
        sample.get());
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].bundleIdentifier, "org.mozilla.firefox");
    EXPECT_EQ(calls[1].bundleIdentifier, "com.apple.Safari");
}

TEST_F(CallRecognitionTest, CallDescriptions)
{
    const QList<ApplicationAndMetadata> calls{
        {"us.zoom.xos", {QString("Zoom"), QString("zoom.us"), std::nullopt, true}},
        {"TeamViewer", {std::nullopt, std::nullopt, QString("Sync"), false}},
    };
    EXPECT_EQ(describeCalls({}), "[]");
    EXPECT_EQ(describeCalls(calls),
              "[ApplicationAndMetadata(bundleIdentifier: \"us.zoom.xos\", metadata: CallMetadata(serviceName: \"Zoom\", "
              "appName: \"zoom.us\", meetingTitle: nil, audioInAndOutAssertionsHaveBeenRecordedSeparately: true)), "
              "ApplicationAndMetadata(bundleIdentifier: \"TeamViewer\", metadata: CallMetadata(serviceName: nil, "
              "appName: nil, meetingTitle: \"Sync\", audioInAndOutAssertionsHaveBeenRecordedSeparately: false))]");
}

// The desktop and the power assertions come from one scenario file chosen
// by HALVIK_DESKTOP, and play on the same virtual timeline.
TEST_F(CallRecognitionTest, ScenarioFileDrivesDesktopAndAssertions)
{
    qputenv("HALVIK_DESKTOP", QByteArray("simulator:") + HALVIK_TEST_SOURCE_DIR "/tests/fixtures/slack-call-scenario.json");
    Desktop::reset();
    PowerAssertions::reset();
    ASSERT_EQ(Desktop::current()->kind(), "simulator");
    ASSERT_EQ(PowerAssertions::current()->kind(), "simulator");

    const auto callsNow = [] {
        const PowerManagementAssertions snapshot;
        return CallRecognition().detectRunningCalls(snapshot, nullptr);
    };
    EXPECT_TRUE(callsNow().isEmpty());
    scheduler->advance(10);
    EXPECT_EQ(Desktop::current()->frontmostApplication(), std::optional<pid_t>(1230));
    EXPECT_EQ(callsNow(), (QList<ApplicationAndMetadata>{
                              {"com.tinyspeck.slackmacgap", {QString("Slack"), QString("Slack"), std::nullopt, true}}}));
    scheduler->advance(89);
    EXPECT_EQ(callsNow().size(), 1);
    scheduler->advance(1);
    EXPECT_TRUE(callsNow().isEmpty());
    qunsetenv("HALVIK_DESKTOP");
}
