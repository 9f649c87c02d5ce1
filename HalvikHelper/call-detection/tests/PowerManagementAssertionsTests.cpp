#include "CallDetectionTestSupport.h"

#include "call-detection/PowerManagementAssertions.h"

#include <set>

namespace {

using PMA = PowerManagementAssertions;

std::set<std::int32_t> pids(std::initializer_list<std::int32_t> list) { return std::set<std::int32_t>(list); }

std::set<std::int32_t> meetingPids(const PMA& snapshot)
{
    std::set<std::int32_t> result;
    for (const auto& entry : snapshot.appsWithMeetingRelatedPMAssertions) result.insert(entry.pid);
    return result;
}

}  // namespace

using PowerManagementAssertionsTest = CallDetectionTest;

// Which records are kept: level, type, age, name filter; values of the wrong
// kind count as missing.
TEST_F(PowerManagementAssertionsTest, RecordFilters)
{
    const double fourHours = 14400;
    struct Case {
        const char* what;
        Record record;
        bool kept;
        bool suppressUSB = false;
    };
    const Case cases[] = {
        {"on, relevant type", Record(), true},
        {"level 0", Record().set("AssertLevel", qint64(0)).resources({"audio-in", "audio-out"}), false},
        {"level as a real", Record().set("AssertLevel", 255.0), false},
        {"level as a string", Record().set("AssertLevel", QString("255")), false},
        {"level as a Boolean", Record().set("AssertLevel", true), false},
        {"level missing", Record().set("AssertLevel", QVariant()), false},
        {"display sleep type", Record().set("AssertType", QString("PreventUserIdleDisplaySleep")), true},
        {"irrelevant type", Record().set("AssertType", QString("NoIdleSleepAssertion")), false},
        {"irrelevant type, relevant true type",
         Record().set("AssertType", QString("NoIdleSleepAssertion")).set("AssertionTrueType", QString("PreventUserIdleSystemSleep")), true},
        {"type of another kind, relevant true type",
         Record().set("AssertType", qint64(1)).set("AssertionTrueType", QString("PreventUserIdleDisplaySleep")), true},
        {"no type at all", Record().set("AssertType", QVariant()), false},
        {"started exactly four hours ago", Record().startedSecondsAgo(fourHours), false},
        {"started more than four hours ago", Record().startedSecondsAgo(fourHours + 60), false},
        {"started just under four hours ago", Record().startedSecondsAgo(fourHours - 0.001), true},
        {"start date of another kind", Record().set("AssertStartWhen", QString("yesterday")), true},
        {"USB audio, not suppressed", Record().name("USBAudio device"), true},
        {"USB audio, suppressed", Record().name("com.apple.USBAudio.xyz"), false, true},
        {"usbaudio in lower case, suppressed", Record().name("usbaudio"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power->clear();
        setPreference(CallDetectionKeys::suppressUSBAudioDevices, c.suppressUSB);
        addProcess(100, {c.record});
        const PMA snapshot;
        EXPECT_EQ(snapshot.assertions.size(), c.kept ? 1 : 0);
    }
}

TEST_F(PowerManagementAssertionsTest, MaximumAgeIsASetting)
{
    setPreference(CallDetectionKeys::maximumPMAssertionAge, 60.0);
    addProcess(100, {Record().startedSecondsAgo(59), Record().startedSecondsAgo(60)});
    EXPECT_EQ(PMA().assertions.size(), 1);
}

TEST_F(PowerManagementAssertionsTest, OnBehalfOfProcess)
{
    struct Case {
        const char* what;
        QVariant onBehalfOf;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"an integer", QVariant(qint64(200)), 200},
        {"an int", QVariant(int(201)), 201},
        {"a string", QVariant(QString("200")), 100},
        {"beyond 32 bits", QVariant(qint64(1) << 33), 100},
        {"a real", QVariant(200.0), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power->clear();
        addProcess(100, {Record().onBehalfOf(c.onBehalfOf).resources({"audio-in", "audio-out"})});
        const PMA snapshot;
        ASSERT_EQ(snapshot.assertions.size(), 1);
        EXPECT_EQ(snapshot.assertions[0].pid, c.expected);
        EXPECT_EQ(snapshot.pidsOfAppsWithBothAssertions, pids({c.expected}));
    }
}

// How a process's assertions sort it into the audio sets, and whether it is
// a meeting process with separately recorded input and output.
TEST_F(PowerManagementAssertionsTest, AudioSetsAndMeetingProcesses)
{
    struct Case {
        const char* what;
        QVariantList records;
        std::set<std::int32_t> in, out, both;
        bool meeting;
        bool separate;
        bool webRTC = false;
        bool onACall = true;
    };
    const std::int32_t P = 100;
    const Case cases[] = {
        {"input and output in two assertions", {Record().resources({"audio-in"}), Record().resources({"audio-out"})},
         {P}, {P}, {}, true, true},
        {"built-in microphone and speaker in one", {Record().resources({"BuiltInMicrophoneDevice", "BuiltInSpeakerDevice"})},
         {}, {}, {P}, true, false},
        {"input only", {Record().resources({"audio-in"}), Record().resources({"BuiltInMicrophoneDevice"})},
         {P}, {}, {}, false, false},
        {"output only", {Record().resources({"audio-out"})}, {}, {P}, {}, false, false},
        {"input only and both", {Record().resources({"audio-in"}), Record().resources({"audio-in", "audio-out"})},
         {P}, {}, {P}, true, true},
        {"output only and both", {Record().resources({"audio-out"}), Record().resources({"audio-in", "audio-out"})},
         {}, {P}, {P}, true, false},
        {"other resources", {Record().resources({"camera"})}, {}, {}, {}, false, false},
        {"resources with a non-string", {Record().set("ResourcesUsed", QVariantList{QString("audio-in"), qint64(1)})},
         {}, {}, {}, false, false},
        {"on a call, any case, any resources", {Record().name("Zoom: ON A Call").resources({"audio-out"})},
         {P}, {P}, {}, true, true},
        {"call in progress", {Record().name("Call in progress")}, {P}, {P}, {}, true, true},
        {"on a call with the setting off", {Record().name("on a call").resources({"audio-out"})},
         {}, {P}, {}, false, false, false, false},
        {"webrtc with the setting off", {Record().name("WebRTC has active PeerConnections")}, {}, {}, {}, false, false},
        {"webrtc with the setting on", {Record().name("WebRTC has active PeerConnections")},
         {P}, {P}, {}, true, true, true},
        {"name of another kind", {Record().set("AssertName", qint64(5)).resources({"audio-in", "audio-out"})},
         {}, {}, {P}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power->clear();
        setPreference(CallDetectionKeys::treatWebRTCLikeAudioInAndOutAssertions, c.webRTC);
        setPreference(CallDetectionKeys::treatOnACallLikeAudioInAndOutAssertions, c.onACall);
        addProcess(P, c.records);
        const PMA snapshot;
        EXPECT_EQ(snapshot.assertions.size(), c.records.size());
        EXPECT_EQ(snapshot.pidsOfAppsWithAudioInAssertion, c.in);
        EXPECT_EQ(snapshot.pidsOfAppsWithAudioOutAssertion, c.out);
        EXPECT_EQ(snapshot.pidsOfAppsWithBothAssertions, c.both);
        ASSERT_EQ(snapshot.appsWithMeetingRelatedPMAssertions.size(), c.meeting ? 1 : 0);
        if (c.meeting) {
            EXPECT_EQ(snapshot.appsWithMeetingRelatedPMAssertions[0].audioInAndOutAssertionsHaveBeenRecordedSeparately,
                      c.separate);
        }
    }
}

// Input from one process and output from another make no meeting.
TEST_F(PowerManagementAssertionsTest, InputAndOutputOfDifferentProcesses)
{
    addProcess(100, {Record().resources({"audio-in"})});
    addProcess(101, {Record().resources({"audio-out"})});
    addProcess(102, {Record().onBehalfOf(qint64(100)).resources({"audio-out"})});
    const PMA snapshot;
    EXPECT_EQ(meetingPids(snapshot), pids({100}));
}

// Who is behind a meeting process: the running application, else the
// bundle around its executable; names lose the helper endings.
TEST_F(PowerManagementAssertionsTest, ApplicationIdentity)
{
    const QString nested = "/Applications/Talk.app/Contents/Frameworks/Talk Helper.app/Contents/MacOS/Talk Helper";
    power->setBundle("/Applications/Talk.app/Contents/Frameworks/Talk Helper.app",
                     {QString("com.example.Talk.helper"), QString("Talk Helper\u200E")});
    power->setBundle("/Applications/Talk.app", {QString("com.example.Talk"), QString("Talk")});
    power->setBundle("/Applications/Nameless.app", {QString("com.example.Nameless"), std::nullopt});

    struct Case {
        const char* what;
        std::optional<QString> bundleIdentifier;  // running application; nullopt: none
        QString name;                             // its name; empty: none
        std::optional<QString> path;              // executable path the provider knows
        std::optional<QString> expectedBundle;
        std::optional<QString> expectedName;
    };
    const Case cases[] = {
        {"application with both", QString("com.tinyspeck.slackmacgap"), "Slack Helper (Renderer)", std::nullopt,
         QString("com.tinyspeck.slackmacgap"), QString("Slack")},
        {"endings the other way round", QString("com.example.a"), "Foo (Renderer) Helper", std::nullopt,
         QString("com.example.a"), QString("Foo (Renderer)")},
        {"invisible characters in the name", QString("us.zoom.xos"), "\u200Ezoom.us\u200F", std::nullopt,
         QString("us.zoom.xos"), QString("zoom.us")},
        {"no application: innermost bundle of the path", std::nullopt, "", nested,
         QString("com.example.Talk.helper"), QString("Talk")},
        {"application without a bundle identifier", QString(), "Talk Window", nested,
         QString("com.example.Talk.helper"), QString("Talk Window")},
        {"no application, bundle without a name", std::nullopt, "", QString("/Applications/Nameless.app/Contents/MacOS/n"),
         QString("com.example.Nameless"), std::nullopt},
        {"no application, path outside any bundle", std::nullopt, "", QString("/usr/bin/talkd"), std::nullopt, std::nullopt},
        {"no application, case of .app differs", std::nullopt, "", QString("/Applications/Talk.APP/Contents/MacOS/Talk"),
         std::nullopt, std::nullopt},
        {"no application, no path", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
    };
    pid_t pid = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++pid;
        power->setAssertionsByProcess({});
        if (c.bundleIdentifier) {
            SimulatedApplication app;
            app.pid = pid;
            app.bundleIdentifier = *c.bundleIdentifier;
            app.name = c.name;
            app.bundlePath = QStringLiteral("/Applications/App%1.app").arg(pid);
            desktop->addApplication(app);
        }
        if (c.path) power->setExecutablePath(pid, *c.path);
        addProcess(pid, {Record().name("on a call")});
        const PMA snapshot;
        ASSERT_EQ(snapshot.appsWithMeetingRelatedPMAssertions.size(), 1);
        const auto& entry = snapshot.appsWithMeetingRelatedPMAssertions[0];
        EXPECT_EQ(entry.pid, pid);
        EXPECT_EQ(bool(entry.application), c.bundleIdentifier.has_value());
        EXPECT_EQ(entry.bundleIdentifier, c.expectedBundle);
        EXPECT_EQ(entry.applicationName, c.expectedName);
    }
}

// A result the snapshot cannot use gives an empty snapshot and no account.
TEST_F(PowerManagementAssertionsTest, UnusableResults)
{
    struct Case {
        const char* what;
        std::function<void(SimulatedPowerAssertions&)> arrange;
    };
    const QVariantList good{Record().resources({"audio-in", "audio-out"})};
    const Case cases[] = {
        {"the query fails", [&](auto& p) { p.addProcess(qint64(1), good); p.setResult(kIOReturnError); }},
        {"the query yields nothing", [&](auto& p) { p.addProcess(qint64(1), good); p.setYieldsNothing(true); }},
        {"a key that is not a pid", [&](auto& p) { p.addProcess(qint64(1), good); p.addProcess(QString("2"), good); }},
        {"a key beyond 32 bits", [&](auto& p) { p.addProcess(qint64(1) << 40, good); }},
        {"records that are not a list", [&](auto& p) { p.addProcess(qint64(1), good); p.setAssertionsByProcess({{qint64(2), QVariant(QString("x"))}}); }},
        {"a record that is not a dictionary", [&](auto& p) { p.addProcess(qint64(1), QVariantList{good[0], qint64(3)}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power->clear();
        c.arrange(*power);
        QStringList lines;
        const PMA snapshot([&lines](const QString& line) { lines << line; });
        EXPECT_TRUE(snapshot.assertions.isEmpty());
        EXPECT_TRUE(snapshot.appsWithMeetingRelatedPMAssertions.isEmpty());
        EXPECT_TRUE(snapshot.pidsOfAppsWithBothAssertions.empty());
        EXPECT_TRUE(lines.isEmpty());
    }
}

TEST_F(PowerManagementAssertionsTest, Descriptions)
{
    PMA::Assertion bare;
    bare.pid = 7;
    EXPECT_EQ(bare.description(), "Assertion(pid: 7)");

    PMA::Assertion full;
    full.pid = 8;
    full.processName = "zoom.us";
    full.type = "PreventUserIdleDisplaySleep";
    full.name = "Zoom call";
    full.startedAt = QDateTime::fromString("2024-01-01T09:30:00Z", Qt::ISODate);
    full.resourcesUsed = QSet<QString>{"audio-out", "audio-in"};
    EXPECT_EQ(full.description(),
              "Assertion(pid: 8, processName: zoom.us, type: PreventUserIdleDisplaySleep, name: Zoom call, "
              "startedAt: 2024-01-01 09:30:00 +0000, resourcesUsed: [\"audio-in\", \"audio-out\"])");

    PMA::PIDAndRunningApplication entry;
    entry.pid = 9;
    EXPECT_EQ(entry.description(), "PIDAndRunningApplication(pid: 9, audioInAndOutSeparate: false)");
    entry.applicationName = "Talk";
    entry.bundleIdentifier = "com.example.Talk";
    entry.audioInAndOutAssertionsHaveBeenRecordedSeparately = true;
    EXPECT_EQ(entry.description(),
              "PIDAndRunningApplication(pid: 9, applicationName: Talk, bundleIdentifier: com.example.Talk, "
              "audioInAndOutSeparate: true)");
    addApplication(9, "com.example.Talk", "Talk");
    entry.application = RunningApplication::runningApplicationWithProcessIdentifier(9);
    ASSERT_TRUE(entry.application);
    EXPECT_EQ(entry.description(),
              "PIDAndRunningApplication(pid: 9, applicationName: Talk, bundleIdentifier: com.example.Talk, application: " +
                  entry.application->description() + ", audioInAndOutSeparate: true)");

    auto snapshot = PMA::empty();
    EXPECT_EQ(snapshot.description(),
              "PowerManagementAssertions\n\tassertions:\n\n\tpidsOfAppsWithAudioOutAssertion: []\n"
              "\tpidsOfAppsWithAudioInAssertion: []\n\tpidsOfAppsWithBothAssertions: []\n"
              "\tappsWithMeetingRelatedPMAssertions:\n");
    snapshot.assertions = {bare, bare};
    snapshot.pidsOfAppsWithAudioOutAssertion = {12, 3};
    snapshot.pidsOfAppsWithBothAssertions = {5};
    PMA::PIDAndRunningApplication plain;
    plain.pid = 5;
    snapshot.appsWithMeetingRelatedPMAssertions = {plain};
    EXPECT_EQ(snapshot.description(),
              "PowerManagementAssertions\n\tassertions:\n\t\tAssertion(pid: 7)\n\t\tAssertion(pid: 7)\n"
              "\tpidsOfAppsWithAudioOutAssertion: [3, 12]\n\tpidsOfAppsWithAudioInAssertion: []\n"
              "\tpidsOfAppsWithBothAssertions: [5]\n"
              "\tappsWithMeetingRelatedPMAssertions:\n\t\tPIDAndRunningApplication(pid: 5, audioInAndOutSeparate: false)");
}

// The account a logger receives: the raw dictionary, the snapshot, then
// every process of the dictionary (owners and on-behalf-of pids, ascending,
// also those whose records were dropped).
TEST_F(PowerManagementAssertionsTest, LoggedAccount)
{
    addApplication(40, "com.example.Talk", "Talk");
    addProcess(50, {Record().set("AssertLevel", qint64(0)).onBehalfOf(qint64(40))});
    addProcess(20, {});
    QStringList lines;
    const PMA snapshot([&lines](const QString& line) { lines << line; });
    EXPECT_TRUE(snapshot.assertions.isEmpty());

    ASSERT_EQ(lines.size(), 4 + 3 * 7);
    EXPECT_EQ(lines[0], "PowerManagementAssertions.pmAssertionsDictionary:");
    EXPECT_TRUE(lines[1].startsWith("{\n    50 = (")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "\n" + snapshot.description());
    EXPECT_EQ(lines[3], "\nInfo for *all* processes found in the assertions dictionary:\n");
    EXPECT_EQ(lines.mid(4, 7), QStringList({"PID: 20", "bundleIdentifier: (nil)", "localizedName: (nil)",
                                            "executableURL: (nil)", "alternativeBundleIdentifier: (nil)",
                                            "alternativeLocalizedName: (nil)", ""}));
    EXPECT_EQ(lines[11], "PID: 40");
    EXPECT_EQ(lines[12], "bundleIdentifier: com.example.Talk");
    EXPECT_EQ(lines[13], "localizedName: Talk");
    EXPECT_TRUE(lines[14].startsWith("executableURL: /") && lines[14].endsWith("Talk.app/Contents/MacOS/Talk"))
        << lines[14].toStdString();
    // The desktop wrote the bundle to disk, so the path rule finds it too.
    EXPECT_EQ(lines[15], "alternativeBundleIdentifier: com.example.Talk");
    EXPECT_EQ(lines[16], "alternativeLocalizedName: Talk");
    EXPECT_EQ(lines[18], "PID: 50");
}

// Without a logger the account goes to standard output only when the
// standard defaults ask for it.
TEST_F(PowerManagementAssertionsTest, AccountOnStandardOutput)
{
    addProcess(20, {Record().resources({"audio-in", "audio-out"})});
    EXPECT_EQ(capturedStandardOutput([] { PMA snapshot; }), QByteArray());

    UserDefaults::standard().setBool(true, CallDetectionKeys::dumpRecordedAssertions);
    resetSettings();
    const QByteArray printed = capturedStandardOutput([] { PMA snapshot; });
    EXPECT_TRUE(printed.startsWith("PowerManagementAssertions.pmAssertionsDictionary:\n{\n")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("\nPID: 20\n"));
}

// Copies are independent values.
TEST_F(PowerManagementAssertionsTest, CopiesAreIndependent)
{
    addProcess(20, {Record().resources({"audio-in", "audio-out"})});
    const PMA snapshot;
    PMA copy = snapshot;
    copy.assertions.clear();
    copy.pidsOfAppsWithBothAssertions.clear();
    EXPECT_EQ(snapshot.assertions.size(), 1);
    EXPECT_EQ(snapshot.pidsOfAppsWithBothAssertions, pids({20}));
}
