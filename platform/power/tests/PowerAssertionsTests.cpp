#include "power/PowerAssertions.h"

#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

PMAssertionsByProcess query(IOReturn* result = nullptr)
{
    std::optional<PMAssertionsByProcess> out;
    const IOReturn r = IOPMCopyAssertionsByProcess(&out);
    if (result) *result = r;
    return out.value_or(PMAssertionsByProcess{});
}

QVariantMap firstRecord(const PMAssertionsByProcess& all)
{
    if (all.isEmpty()) return {};
    const QVariantList records = all.first().assertions.toList();
    return records.isEmpty() ? QVariantMap{} : records.first().toMap();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

}  // namespace

// The fixture keeps each value's kind, so callers can be tested against
// values of the wrong kind.
TEST(PowerAssertionsFixture, ValuesKeepTheirKinds)
{
    auto vs = std::make_shared<VirtualScheduler>(1704067200.0);
    ScopedScheduler scheduler(vs);
    QString error;
    auto simulator = SimulatedPowerAssertions::fromFixtureJson(R"({
        "applications": [],
        "powerAssertions": {"processes": [
            {"pid": 501, "assertions": [{
                "AssertLevel": 255, "AssertLevelAsReal": {"double": 255}, "Bool": true,
                "AssertName": "Zoom call", "Count": {"string": "7"},
                "AssertStartWhen": {"secondsBeforeNow": 90},
                "Fixed": {"date": "2023-12-31T23:00:00Z"},
                "ResourcesUsed": ["audio-in", 3],
                "Nested": {"a": 1}
            }, "not a record"]},
            {"pid": "oops", "assertions": 12}
        ]}})", &error);
    ASSERT_TRUE(simulator) << error.toStdString();
    ScopedPowerAssertions scope(simulator);

    IOReturn result = kIOReturnError;
    const PMAssertionsByProcess all = query(&result);
    EXPECT_EQ(result, kIOReturnSuccess);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].processIdentifier.typeId(), QMetaType::LongLong);
    EXPECT_EQ(all[1].processIdentifier.typeId(), QMetaType::QString);
    EXPECT_EQ(all[1].assertions.typeId(), QMetaType::LongLong);
    ASSERT_EQ(all[0].assertions.toList().size(), 2);
    EXPECT_EQ(all[0].assertions.toList()[1].typeId(), QMetaType::QString);

    const QVariantMap r = firstRecord(all);
    struct Case { const char* key; int type; };
    const Case cases[] = {
        {"AssertLevel", QMetaType::LongLong}, {"AssertLevelAsReal", QMetaType::Double}, {"Bool", QMetaType::Bool},
        {"AssertName", QMetaType::QString},   {"Count", QMetaType::QString},           {"AssertStartWhen", QMetaType::QDateTime},
        {"Fixed", QMetaType::QDateTime},      {"ResourcesUsed", QMetaType::QVariantList}, {"Nested", QMetaType::QVariantMap},
    };
    for (const Case& c : cases) EXPECT_EQ(r.value(QString::fromLatin1(c.key)).typeId(), c.type) << c.key;
    // Relative dates come from the installed clock.
    EXPECT_EQ(r.value("AssertStartWhen").toDateTime().toMSecsSinceEpoch(), qint64(1704067200.0 - 90) * 1000);
    EXPECT_EQ(r.value("Fixed").toDateTime(), QDateTime::fromString("2023-12-31T23:00:00Z", Qt::ISODate));
}

TEST(PowerAssertionsFixture, ResultModesAndErrors)
{
    struct Case { const char* json; bool loads; IOReturn result; bool yields; };
    const Case cases[] = {
        {R"({"powerAssertions": {"result": "failure", "processes": [{"pid": 1, "assertions": []}]}})", true, kIOReturnError, false},
        {R"({"powerAssertions": {"result": "nothing"}})", true, kIOReturnSuccess, false},
        {R"({"powerAssertions": {"result": -7}})", true, -7, false},
        {R"({"powerAssertions": {"processes": [{"pid": 1}]}})", true, kIOReturnSuccess, true},
        {R"({"frontmost": null})", true, kIOReturnSuccess, true},  // no key: nothing held
        {R"({"powerAssertions": {"result": "sometimes"}})", false, 0, false},
        {R"({"powerAssertions": {"processes": [{"assertions": []}]}})", false, 0, false},
        {R"({"powerAssertions": {"processes": [{"pid": {"integer": 1.5}}]}})", false, 0, false},
        {R"({"powerAssertions": {"processes": [{"pid": 1, "assertions": [{"AssertStartWhen": {"date": "soon"}}]}]}})", false, 0, false},
        {R"([1, 2])", false, 0, false},
    };
    for (const Case& c : cases) {
        QString error;
        auto simulator = SimulatedPowerAssertions::fromFixtureJson(c.json, &error);
        ASSERT_EQ(bool(simulator), c.loads) << c.json;
        if (!simulator) {
            EXPECT_FALSE(error.isEmpty()) << c.json;
            continue;
        }
        std::optional<PMAssertionsByProcess> out;
        EXPECT_EQ(simulator->copyAssertionsByProcess(&out), c.result) << c.json;
        EXPECT_EQ(out.has_value(), c.yields) << c.json;
    }
}

// Scenario steps replace the power state at their time; steps without the
// key leave it alone.
TEST(PowerAssertionsScenario, StepsPlayOnVirtualTime)
{
    auto vs = std::make_shared<VirtualScheduler>();
    ScopedScheduler scheduler(vs);
    const QByteArray scenario = R"({
        "timeline": [
            {"at": 10, "state": {"powerAssertions": {"processes": [{"pid": 7, "assertions": [{"AssertLevel": 255}]}]}}},
            {"at": 20, "state": {"frontmost": null}},
            {"at": 100, "state": {"powerAssertions": null}}
        ],
        "initial": {"powerAssertions": {"processes": []}}})";
    auto simulator = SimulatedPowerAssertions::fromFixtureJson(scenario);
    ASSERT_TRUE(simulator);
    ScopedPowerAssertions scope(simulator);
    QString error;
    ASSERT_TRUE(PowerAssertions::playScenarioJson(scenario, std::nullopt, &error)) << error.toStdString();

    EXPECT_TRUE(query().isEmpty());
    vs->advance(9.9);
    EXPECT_TRUE(query().isEmpty());
    vs->advance(0.1);
    ASSERT_EQ(query().size(), 1);
    vs->advance(50);
    EXPECT_EQ(query().size(), 1);
    vs->advance(40);
    EXPECT_TRUE(query().isEmpty());
}

TEST(PowerAssertionsScenario, InstallingAnotherProviderStopsPlayback)
{
    auto vs = std::make_shared<VirtualScheduler>();
    ScopedScheduler scheduler(vs);
    const QByteArray scenario = R"({"timeline": [
        {"at": 5, "state": {"powerAssertions": {"processes": [{"pid": 7, "assertions": []}]}}}]})";
    auto simulator = std::make_shared<SimulatedPowerAssertions>();
    PowerAssertions::install(simulator);
    ASSERT_TRUE(PowerAssertions::playScenarioJson(scenario));
    PowerAssertions::install(std::make_shared<NullPowerAssertions>());
    vs->advance(10);
    std::optional<PMAssertionsByProcess> out;
    simulator->copyAssertionsByProcess(&out);
    EXPECT_TRUE(out->isEmpty());
    PowerAssertions::reset();
}

TEST(PowerAssertionsProvider, ChosenFromTheDesktopVariable)
{
    QTemporaryDir dir;
    const QString fixture = writeFile(dir, "fixture.json",
        R"({"powerAssertions": {"processes": [{"pid": 3, "assertions": [{"AssertLevel": 255}]}]}})");
    const QString broken = writeFile(dir, "broken.json", "{");
    struct Case { QString value; bool made; QString kind; int processes; };
    const Case cases[] = {
        {"null", true, "null", 0},
        {"simulator:" + fixture, true, "simulator", 1},
        {"simulator:" + broken, false, {}, 0},
        {"simulator:" + dir.filePath("missing.json"), false, {}, 0},
        {"simulator:", false, {}, 0},
        {"elsewhere", false, {}, 0},
    };
    for (const Case& c : cases) {
        QString error;
        auto provider = PowerAssertions::makeProvider(c.value, &error);
        ASSERT_EQ(bool(provider), c.made) << c.value.toStdString();
        if (!provider) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(provider->kind(), c.kind);
        std::optional<PMAssertionsByProcess> out;
        EXPECT_EQ(provider->copyAssertionsByProcess(&out), kIOReturnSuccess);
        EXPECT_EQ(out.value_or(PMAssertionsByProcess{}).size(), c.processes);
    }

    // From the environment on first use; an unreadable file gives the null
    // provider.
    qputenv("HALVIK_DESKTOP", ("simulator:" + broken).toUtf8());
    PowerAssertions::reset();
    EXPECT_EQ(PowerAssertions::current()->kind(), "null");
    qputenv("HALVIK_DESKTOP", ("simulator:" + fixture).toUtf8());
    PowerAssertions::reset();
    EXPECT_EQ(query().size(), 1);
    qunsetenv("HALVIK_DESKTOP");
    PowerAssertions::reset();
}

// Process paths and bundles: the fixture's own first, then the desktop's
// running applications and bundles on disk.
TEST(PowerAssertionsProvider, ProcessPathsAndBundles)
{
    auto desktop = SimulatedDesktop::fromFixtureJson(R"({"applications": [
        {"pid": 40, "bundleIdentifier": "com.example.Talk", "name": "Talk"}]})");
    ASSERT_TRUE(desktop);
    ScopedDesktop desktopScope(desktop);
    auto simulator = SimulatedPowerAssertions::fromFixtureJson(R"({"powerAssertions": {
        "processPaths": {"41": "/Applications/Talk.app/Contents/Frameworks/Talk Helper.app/Contents/MacOS/Talk Helper"},
        "bundles": {"/Applications/Talk.app/Contents/Frameworks/Talk Helper.app": {"bundleIdentifier": "com.example.Talk.helper"}}}})");
    ASSERT_TRUE(simulator);

    EXPECT_EQ(simulator->executablePathForProcess(41).value_or(""),
              "/Applications/Talk.app/Contents/Frameworks/Talk Helper.app/Contents/MacOS/Talk Helper");
    const auto desktopPath = simulator->executablePathForProcess(40);
    ASSERT_TRUE(desktopPath);
    EXPECT_TRUE(desktopPath->endsWith("Talk.app/Contents/MacOS/Talk")) << desktopPath->toStdString();
    EXPECT_FALSE(simulator->executablePathForProcess(42));

    const auto helper = simulator->bundleAtPath("/Applications/Talk.app/Contents/Frameworks/Talk Helper.app");
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->bundleIdentifier.value_or(""), "com.example.Talk.helper");
    EXPECT_FALSE(helper->localizedName);
    // The desktop wrote the application's bundle to disk.
    const QString onDisk = desktopPath->left(desktopPath->lastIndexOf(".app") + 4);
    const auto written = simulator->bundleAtPath(onDisk);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->bundleIdentifier.value_or(""), "com.example.Talk");
    EXPECT_FALSE(simulator->bundleAtPath(QDir::tempPath() + "/no-such-bundle.app"));
}

TEST(PowerAssertionsDescription, PropertyListStyle)
{
    PMAssertionsByProcess all;
    all.append({QVariant(qint64(12)), QVariantList{QVariantMap{
        {"AssertLevel", qint64(255)},
        {"AssertName", QString("say \"hi\"")},
        {"AssertStartWhen", QDateTime::fromString("2024-01-01T10:00:00Z", Qt::ISODate)},
        {"ResourcesUsed", QVariantList{QString("audio-in")}},
    }}});
    EXPECT_EQ(pmDescription(all),
              "{\n"
              "    12 = (\n"
              "        {\n"
              "            AssertLevel = 255;\n"
              "            AssertName = \"say \\\"hi\\\"\";\n"
              "            AssertStartWhen = 2024-01-01 10:00:00 +0000;\n"
              "            ResourcesUsed = (\n"
              "                \"audio-in\"\n"
              "            );\n"
              "        }\n"
              "    );\n"
              "}");
}
