#include "CallDetectionTestSupport.h"

#include "call-detection/PowerManagementDumper.h"
#include "foundation/ProcessInfo.h"

namespace {

class PowerManagementDumperTest : public CallDetectionTest {
protected:
    void SetUp() override
    {
        CallDetectionTest::SetUp();
        ProcessInfo::setOperatingSystemVersionForTesting({14, 0, 0});
        qunsetenv("HALVIK_OS_BUILD");
    }
    void TearDown() override
    {
        ProcessInfo::resetForTesting();
        CallDetectionTest::TearDown();
    }
};

const QByteArray kFixture = R"({
  "applications": [],
  "powerAssertions": {
    "processes": [{"pid": 900, "assertions": [
      {"AssertLevel": 255, "AssertType": "PreventUserIdleDisplaySleep", "AssertName": "Zoom is on a call",
       "Process Name": "zoom.us", "ResourcesUsed": ["audio-in"], "AssertStartWhen": {"date": "2023-12-31T23:59:00Z"}},
      {"AssertLevel": 0, "AssertType": "PreventUserIdleSystemSleep"}
    ]}],
    "processPaths": {"900": "/Applications/zoom.us.app/Contents/MacOS/zoom.us"},
    "bundles": {"/Applications/zoom.us.app": {"bundleIdentifier": "us.zoom.xos", "name": "zoom.us"}}
  }
})";

}  // namespace

TEST_F(PowerManagementDumperTest, ReportForASmallFixture)
{
    QString error;
    auto fixture = SimulatedPowerAssertions::fromFixtureJson(kFixture, &error);
    ASSERT_TRUE(fixture) << error.toStdString();
    PowerAssertions::install(fixture);

    QString text;
    QTextStream out(&text);
    EXPECT_EQ(PowerManagementDumper::dumpPowerManagementAssertions(out), 0);
    const QString expected = QStringLiteral(
        "Dump created at: 2024-01-01 00:00:00 +0000\n"
        "macOS Version: Version 14.0\n"
        "PowerManagementAssertions.pmAssertionsDictionary:\n"
        "{\n"
        "    900 = (\n"
        "        {\n"
        "            AssertLevel = 255;\n"
        "            AssertName = \"Zoom is on a call\";\n"
        "            AssertStartWhen = 2023-12-31 23:59:00 +0000;\n"
        "            AssertType = \"PreventUserIdleDisplaySleep\";\n"
        "            Process Name = \"zoom.us\";\n"
        "            ResourcesUsed = (\n"
        "                \"audio-in\"\n"
        "            );\n"
        "        },\n"
        "        {\n"
        "            AssertLevel = 0;\n"
        "            AssertType = \"PreventUserIdleSystemSleep\";\n"
        "        }\n"
        "    );\n"
        "}\n"
        "\n"
        "PowerManagementAssertions\n"
        "\tassertions:\n"
        "\t\tAssertion(pid: 900, processName: zoom.us, type: PreventUserIdleDisplaySleep, name: Zoom is on a call, "
        "startedAt: 2023-12-31 23:59:00 +0000, resourcesUsed: [\"audio-in\"])\n"
        "\tpidsOfAppsWithAudioOutAssertion: [900]\n"
        "\tpidsOfAppsWithAudioInAssertion: [900]\n"
        "\tpidsOfAppsWithBothAssertions: []\n"
        "\tappsWithMeetingRelatedPMAssertions:\n"
        "\t\tPIDAndRunningApplication(pid: 900, applicationName: zoom.us, bundleIdentifier: us.zoom.xos, "
        "audioInAndOutSeparate: true)\n"
        "\n"
        "Info for *all* processes found in the assertions dictionary:\n"
        "\n"
        "PID: 900\n"
        "bundleIdentifier: (nil)\n"
        "localizedName: (nil)\n"
        "executableURL: (nil)\n"
        "alternativeBundleIdentifier: us.zoom.xos\n"
        "alternativeLocalizedName: zoom.us\n"
        "\n"
        "\n"
        "Call information derived from that:\n"
        "[ApplicationAndMetadata(bundleIdentifier: \"us.zoom.xos\", metadata: CallMetadata(serviceName: \"Zoom\", "
        "appName: \"zoom.us\", meetingTitle: nil, audioInAndOutAssertionsHaveBeenRecordedSeparately: true))]\n");
    EXPECT_EQ(text, expected);
}

// When the system answers nothing usable the report still has its frame.
TEST_F(PowerManagementDumperTest, ReportWhenTheQueryFails)
{
    power->setResult(kIOReturnError);
    EXPECT_EQ(PowerManagementDumper::powerManagementAssertionsReport(),
              "Dump created at: 2024-01-01 00:00:00 +0000\n"
              "macOS Version: Version 14.0\n"
              "\n"
              "Call information derived from that:\n"
              "[]\n");
}

// The calls come from the deriver the helper hands in; the report also goes
// to standard output.
TEST_F(PowerManagementDumperTest, DeriverAndStandardOutput)
{
    addProcess(5, {Record().name("on a call")});
    int snapshotsSeen = 0;
    const auto deriver = [&snapshotsSeen](const PowerManagementAssertions& snapshot) {
        ++snapshotsSeen;
        EXPECT_EQ(snapshot.appsWithMeetingRelatedPMAssertions.size(), 1);
        return QList<ApplicationAndMetadata>{{"com.example.Talk", {}}};
    };
    int status = -1;
    const QByteArray printed = capturedStandardOutput([&] { status = PowerManagementDumper::dumpPowerManagementAssertions(deriver); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(snapshotsSeen, 1);
    EXPECT_TRUE(printed.startsWith("Dump created at: ")) << printed.toStdString();
    EXPECT_TRUE(printed.endsWith("\nCall information derived from that:\n[ApplicationAndMetadata(bundleIdentifier: "
                                 "\"com.example.Talk\", metadata: CallMetadata(serviceName: nil, appName: nil, "
                                 "meetingTitle: nil, audioInAndOutAssertionsHaveBeenRecordedSeparately: false))]\n"))
        << printed.toStdString();
}
