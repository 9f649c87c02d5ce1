// The window list, screens, other applications' preference domains, the
// workspace and running applications, scenarios on virtual time, the null
// desktop and the choice of provider.

#include "appkit/Screen.h"
#include "appkit/Workspace.h"
#include "simulator/Desktop.h"
#include "simulator/Scenario.h"
#include "windowserver/WindowList.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Profile.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

QString fixturePath(const char* name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + QLatin1String(name);
}

std::shared_ptr<SimulatedDesktop> editorDesktop()
{
    QString error;
    auto desktop = SimulatedDesktop::fromFixtureFile(fixturePath("editor.json"), &error);
    EXPECT_TRUE(desktop) << error.toStdString();
    return desktop;
}

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QStringList names(const QList<WindowListEntry>& entries)
{
    QStringList result;
    for (const auto& e : entries) result << e.name.value_or(QStringLiteral("(none)"));
    return result;
}

// --- Window list -----------------------------------------------------------

TEST(WindowList, OptionsFilterTheFrontToBackList)
{
    auto desktop = editorDesktop();
    ScopedDesktop scope(desktop);
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID)),
              (QStringList{"Inspector", "Main", "General", "Desktop"}));
    // 17: on screen only, without desktop elements.
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(17, kCGNullWindowID)), (QStringList{"Inspector", "Main"}));
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenBelowWindow, 11)), (QStringList{"Main", "Desktop"}));
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, 12)), (QStringList{"Main"}));
    EXPECT_TRUE(CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, 999).isEmpty());

    const QVariantMap first = CGWindowListCopyWindowInfoDictionaries(17, kCGNullWindowID).first();
    EXPECT_EQ(first.value(kCGWindowOwnerPID).toLongLong(), 301);
    EXPECT_EQ(first.value(kCGWindowLayer).toLongLong(), 3);
    EXPECT_EQ(first.value(kCGWindowSharingState).toLongLong(), 1);
    EXPECT_EQ(first.value(kCGWindowBounds).toMap().value(QStringLiteral("Height")).toDouble(), 300.0);
    // The Chat entry has no bounds: the key is absent, not zero.
    const auto all = CGWindowListCopyWindowInfoDictionaries(kCGWindowListOptionAll, kCGNullWindowID);
    EXPECT_FALSE(all[2].contains(kCGWindowBounds));
}

TEST(WindowList, NamesNeedTheScreenRecordingPermission)
{
    auto desktop = editorDesktop();
    ScopedDesktop scope(desktop);
    desktop->setScreenCaptureAccess(false);
    EXPECT_FALSE(CGPreflightScreenCaptureAccess());
    const auto entries = CGWindowListCopyWindowInfo(17, kCGNullWindowID);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].name.has_value());
    EXPECT_EQ(entries[0].ownerName, QStringLiteral("Editor"));

    // A request is recorded; it grants only when the desktop says so.
    EXPECT_FALSE(CGRequestScreenCaptureAccess());
    desktop->setScreenCaptureRequestGrants(true);
    EXPECT_TRUE(CGRequestScreenCaptureAccess());
    EXPECT_TRUE(CGPreflightScreenCaptureAccess());
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::screenCaptureRequest).size(), 2);
}

TEST(WindowList, IsDerivedFromTheTreesWhenNotGiven)
{
    auto desktop = SimulatedDesktop::fromFixtureJson(R"({
        "frontmost": 2,
        "applications": [
          {"pid": 1, "name": "One", "windows": [{"title": "A", "attributes": {"AXSize": {"size": [300, 200]}}}]},
          {"pid": 2, "name": "Two", "windows": [{"title": "B"}, {"title": "C", "attributes": {"AXMinimized": true}}]}
        ]})");
    ASSERT_TRUE(desktop);
    ScopedDesktop scope(desktop);
    const auto all = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    EXPECT_EQ(names(all), (QStringList{"B", "C", "A"}));  // the frontmost application first
    EXPECT_EQ(all[2].bounds->size(), QSizeF(300, 200));
    EXPECT_EQ(all[2].ownerPID, 1);
    EXPECT_EQ(all[2].layer, 0);
    EXPECT_EQ(names(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, kCGNullWindowID)), (QStringList{"B", "A"}));
}

TEST(Screens, ComeFromTheDesktopPrimaryFirst)
{
    auto desktop = editorDesktop();
    ScopedDesktop scope(desktop);
    const auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0].frame(), QRectF(0, 0, 1440, 900));
    EXPECT_EQ(screens[0].visibleFrame(), QRectF(0, 0, 1440, 875));
    EXPECT_EQ(screens[0].backingScaleFactor(), 2.0);
    EXPECT_EQ(screens[1].visibleFrame(), QRectF(1440, 0, 1920, 1080));  // defaults to the frame
    EXPECT_EQ(Screen::mainScreen()->frame(), screens[0].frame());
}

// --- Preference domains ----------------------------------------------------

TEST(PreferenceDomains, WritesAreRecordedAndBadNamesRefused)
{
    auto desktop = editorDesktop();
    EXPECT_EQ(desktop->preferenceValue("com.example.Editor", "voiceOverOnOffKey"), QVariant(false));
    ASSERT_TRUE(desktop->setPreferenceValue("com.example.Editor", "voiceOverOnOffKey", true));
    ASSERT_TRUE(desktop->synchronizePreferenceDomain("com.example.Editor"));
    EXPECT_EQ(desktop->preferenceValue("com.example.Editor", "voiceOverOnOffKey"), QVariant(true));
    EXPECT_EQ(desktop->preferenceDomain("com.example.Other").value("setting").toLongLong(), 1);

    const auto writes = desktop->log(DesktopLogEntry::Kind::writePreference);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].target, QStringLiteral("com.example.Editor"));
    EXPECT_EQ(writes[0].name, QStringLiteral("voiceOverOnOffKey"));
    EXPECT_EQ(writes[0].preferenceValue, QVariant(true));
    desktop->clearLog();

    for (const char* bad : {"-g", "-globalDomain", "../info.kestrova.Halvik2", "com/example", "a\\b", "", "com.example\nx", "com..x"}) {
        EXPECT_FALSE(isAcceptablePreferenceDomainName(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(desktop->canOpenPreferenceDomain(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(desktop->setPreferenceValue(QString::fromUtf8(bad), "voiceOverOnOffKey", true)) << bad;
        EXPECT_FALSE(desktop->preferenceValue(QString::fromUtf8(bad), "voiceOverOnOffKey").has_value()) << bad;
    }
    EXPECT_TRUE(desktop->log().isEmpty());

    desktop->setPreferenceDomainUnopenable("com.example.Editor", true);
    EXPECT_FALSE(desktop->preferenceValue("com.example.Editor", "voiceOverOnOffKey").has_value());
    EXPECT_FALSE(desktop->setPreferenceValue("com.example.Editor", "voiceOverOnOffKey", true));

    // Nothing of another application lands in our own preferences folder.
    EXPECT_TRUE(QDir(Profile::preferencesDirectory()).entryList({"com.example.*"}, QDir::Files).isEmpty());
}

// --- Workspace and running applications -------------------------------------

TEST(Workspace, AnswersTheSimulatedApplications)
{
    auto desktop = editorDesktop();
    ScopedDesktop scope(desktop);
    Workspace& workspace = Workspace::sharedWorkspace();

    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), 301);
    EXPECT_EQ(front->bundleIdentifier(), QStringLiteral("com.example.Editor"));
    EXPECT_EQ(front->localizedName(), QStringLiteral("Editor"));
    EXPECT_TRUE(front->isActive());
    EXPECT_TRUE(front->executableURL()->path().endsWith(QLatin1String("/Applications/Editor.app/Contents/MacOS/Editor")));

    // The bundle exists on disk with its Info.plist and icon file.
    const QString bundle = front->bundleURL()->toLocalFile();
    const auto info = PropertyList::dictionaryFromXml([&] {
        QFile f(bundle + "/Contents/Info.plist");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("CFBundleIdentifier").toString(), QStringLiteral("com.example.Editor"));
    EXPECT_EQ(info->value("HLVKSupportsAppleEventsBasedTracking"), QVariant(true));
    EXPECT_TRUE(QFileInfo::exists(bundle + "/Contents/Resources/Editor.icns"));
    EXPECT_EQ(front->iconPath(), bundle + "/Contents/Resources/Editor.icns");

    EXPECT_EQ(workspace.runningApplications().size(), 2);  // "Installed" is not running
    EXPECT_EQ(workspace.runningApplicationsWithBundleIdentifier("com.example.Chat").size(), 1);
    EXPECT_FALSE(workspace.runningApplicationWithProcessIdentifier(303));
    EXPECT_EQ(workspace.URLForApplicationWithBundleIdentifier("com.example.Installed")->toLocalFile().endsWith("Installed.app"), true);
    EXPECT_FALSE(workspace.URLForApplicationWithBundleIdentifier("com.example.Missing"));

    // Opening an installed application launches it in the simulation.
    std::shared_ptr<RunningApplication> opened;
    workspace.openApplicationAtURL(*workspace.URLForApplicationWithBundleIdentifier("com.example.Installed"), {},
                                   [&](auto app, auto error) { opened = app; EXPECT_FALSE(error); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->processIdentifier(), 303);
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), 303);

    EXPECT_TRUE(workspace.openURL(QUrl("https://example.com/")));
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::openURL).first().target, QStringLiteral("https://example.com/"));
}

TEST(Workspace, RunningApplicationsReadLiveValuesAndKeepTheLastOnes)
{
    auto desktop = editorDesktop();
    ScopedDesktop scope(desktop);
    const auto chat = RunningApplication::runningApplicationWithProcessIdentifier(302);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->description().endsWith("{bundleIdentifier = com.example.Chat, processIdentifier = 302, localizedName = Chat}"));

    // The same process reports another identity: the description follows.
    SimulatedApplication renamed;
    renamed.pid = 302;
    renamed.bundleIdentifier = "com.example.Chat2";
    renamed.name = "Chat 2";
    desktop->addApplication(renamed);
    EXPECT_TRUE(chat->description().endsWith("{bundleIdentifier = com.example.Chat2, processIdentifier = 302, localizedName = Chat 2}"));

    // terminate goes through the provider; afterwards the last facts stay.
    EXPECT_TRUE(chat->terminate());
    EXPECT_TRUE(chat->isTerminated());
    EXPECT_EQ(chat->bundleIdentifier(), QStringLiteral("com.example.Chat2"));
    EXPECT_FALSE(chat->terminate());
    const auto log = desktop->log(DesktopLogEntry::Kind::terminateApplication);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].pid, 302);
}

TEST(Workspace, NotificationsFollowTheDesktop)
{
    auto desktop = editorDesktop();
    ScopedDesktop scope(desktop);
    QStringList seen;
    auto token = Workspace::sharedWorkspace().notificationCenter().addObserver(QString(), [&](const Notification& n) {
        seen << n.name + QLatin1Char(':') + QString::number(n.userInfo.value(NSWorkspaceApplicationKey).toLongLong());
    });
    desktop->setFrontmostApplication(302);
    desktop->postActiveSpaceChanged();
    ASSERT_TRUE(desktop->applyState(json(R"({"terminate": [302]})")));
    ASSERT_TRUE(desktop->applyState(json(R"({"launch": [303], "frontmost": 303, "activeSpaceChanged": true})")));
    EXPECT_EQ(seen, (QStringList{"NSWorkspaceDidDeactivateApplicationNotification:301",
                                 "NSWorkspaceDidActivateApplicationNotification:302",
                                 "NSWorkspaceActiveSpaceDidChangeNotification:0",
                                 "NSWorkspaceDidDeactivateApplicationNotification:302",
                                 "NSWorkspaceDidTerminateApplicationNotification:302",
                                 "NSWorkspaceDidLaunchApplicationNotification:303",
                                 "NSWorkspaceDidActivateApplicationNotification:303",
                                 "NSWorkspaceActiveSpaceDidChangeNotification:0"}));
}

// A fake bundle of ours, as the build lays them out.
QString makeOwnBundle(const QString& folder, const QString& name, const QString& identifier)
{
    const QString bundle = folder + "/" + name + ".app";
    QDir().mkpath(bundle + "/Contents/MacOS");
    QVariantMap info{{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", name}};
    QFile plist(bundle + "/Contents/Info.plist");
    plist.open(QIODevice::WriteOnly);
    plist.write(PropertyList::toXml(info));
    return bundle;
}

TEST(Workspace, OurOwnBundlesAreRealEvenOnASimulatedDesktop)
{
    auto desktop = editorDesktop();
    // A simulated application claiming our identifier must not win.
    SimulatedApplication impostor;
    impostor.pid = 400;
    impostor.bundleIdentifier = "info.kestrova.Halvik2";
    impostor.name = "Impostor";
    desktop->addApplication(impostor);
    ScopedDesktop scope(desktop);

    QTemporaryDir folder;
    const QString main = makeOwnBundle(folder.path(), "Halvik", "info.kestrova.Halvik2");
    Workspace::setOwnBundleSearchPathsForTesting({folder.path()});
    QStringList launched;
    Workspace::setLauncherForTesting([&](const QString& executable, const QStringList& arguments) {
        launched << executable + " " + arguments.join(" ");
        return pid_t(4242);
    });

    Workspace& workspace = Workspace::sharedWorkspace();
    const auto url = workspace.URLForApplicationWithBundleIdentifier("info.kestrova.Halvik2");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), main);

    std::shared_ptr<RunningApplication> opened;
    WorkspaceOpenConfiguration configuration;
    configuration.arguments = {"--fromHelper"};
    workspace.openApplicationAtURL(*url, configuration, [&](auto app, auto) { opened = app; });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->processIdentifier(), 4242);
    EXPECT_EQ(launched, QStringList{main + "/Contents/MacOS/Halvik --fromHelper"});
    EXPECT_TRUE(desktop->log(DesktopLogEntry::Kind::openApplication).isEmpty());

    // The simulated impostor's bundle is opened in the simulation, never run.
    const auto impostorBundle = desktop->application(400)->bundlePath;
    workspace.openApplicationAtURL(QUrl::fromLocalFile(*impostorBundle), {}, {});
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(desktop->log(DesktopLogEntry::Kind::openApplication).size(), 1);

    Workspace::setLauncherForTesting({});
    Workspace::setOwnBundleSearchPathsForTesting({});
}

// --- Null desktop ----------------------------------------------------------

TEST(NullDesktop, NothingRunsAndNothingAnswers)
{
    ScopedDesktop scope(std::make_shared<NullDesktop>());
    EXPECT_FALSE(Workspace::sharedWorkspace().frontmostApplication());
    EXPECT_TRUE(RunningApplication::runningApplicationsWithBundleIdentifier("com.example.Editor").isEmpty());
    EXPECT_TRUE(AXUIElementCreateApplication(301).isNull());
    EXPECT_FALSE(AXIsProcessTrusted());
    AXValue value;
    EXPECT_EQ(AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), NSAccessibilityFocusedApplicationAttribute, &value),
              AXError::cannotComplete);
    EXPECT_TRUE(CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID).isEmpty());
    EXPECT_TRUE(Screen::screens().isEmpty());
    EXPECT_FALSE(Desktop::current()->setPreferenceValue("com.example.Editor", "k", true));
    EXPECT_FALSE(Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier("com.example.Editor"));
}

// --- Scenarios -------------------------------------------------------------

const char* kScenario = R"({
  "name": "short",
  "initial": {"applications": [{"pid": 1, "bundleIdentifier": "a", "name": "A", "windows": [{"id": "aw", "title": "A1"}]},
                               {"pid": 2, "bundleIdentifier": "b", "name": "B", "windows": [{"title": "B1"}]}],
              "frontmost": 1},
  "timeline": [
    {"at": 60, "state": {"frontmost": "b"}},
    {"at": 30, "state": {"set": [{"element": "aw", "attribute": "AXTitle", "value": "A2"}]}},
    {"at": 120, "state": {"idleSeconds": 300}},
    {"at": 150, "state": {"frontmost": "nobody"}}
  ]
})";

TEST(Scenario, PlaysOnTheVirtualClock)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler schedulerScope(scheduler);
    const auto scenario = Scenario::fromJson(json(kScenario));
    ASSERT_TRUE(scenario);
    EXPECT_EQ(scenario->steps.first().at, 30);  // ordered by offset
    auto desktop = std::make_shared<SimulatedDesktop>();
    ASSERT_TRUE(desktop->loadFixture(scenario->initial));
    ScenarioPlayer player(desktop, *scenario);
    player.start(0.5);  // twice as fast

    auto title = [&] { return desktop->storedAttribute(desktop->element("aw"), NSAccessibilityTitleAttribute).toString(); };
    EXPECT_EQ(desktop->frontmostApplication(), 1);
    scheduler->advance(14);
    EXPECT_EQ(title(), QStringLiteral("A1"));
    scheduler->advance(1);
    EXPECT_EQ(title(), QStringLiteral("A2"));
    scheduler->advance(15);
    EXPECT_EQ(desktop->frontmostApplication(), 2);
    EXPECT_EQ(desktop->secondsSinceLastUserInput(), 0);
    scheduler->advance(30);
    EXPECT_EQ(desktop->secondsSinceLastUserInput(), 300);
    scheduler->advance(100);
    EXPECT_EQ(player.stepsApplied(), 3);
    ASSERT_EQ(player.errors().size(), 1);  // the bad step is reported, the rest played
    EXPECT_TRUE(player.errors().first().contains("nobody"));
    EXPECT_EQ(desktop->frontmostApplication(), 2);
}

TEST(Scenario, LoopsAndStops)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler schedulerScope(scheduler);
    auto scenario = Scenario::fromJson(json(R"({"loop": true, "duration": 100,
        "initial": {"applications": [{"pid": 1}, {"pid": 2}]},
        "timeline": [{"at": 10, "state": {"frontmost": 2}}, {"at": 60, "state": {"frontmost": 1}}]})"));
    ASSERT_TRUE(scenario);
    auto desktop = std::make_shared<SimulatedDesktop>();
    ASSERT_TRUE(desktop->loadFixture(scenario->initial));
    auto player = std::make_unique<ScenarioPlayer>(desktop, *scenario);
    player->start();
    scheduler->advance(250);  // passes at 0 and 100 complete, the one at 200 half way
    EXPECT_EQ(player->stepsApplied(), 5);
    EXPECT_EQ(desktop->frontmostApplication(), 2);
    player->stop();
    scheduler->advance(1000);
    EXPECT_EQ(player->stepsApplied(), 5);
    player.reset();
    EXPECT_EQ(scheduler->advance(1000), 0);
}

TEST(Scenario, BundledWorkingDayPlaysWithoutErrors)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler schedulerScope(scheduler);
    const auto path = Desktop::bundledScenarioPath();
    ASSERT_TRUE(path);
    QString error;
    const auto scenario = Scenario::fromFile(*path, &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    auto desktop = std::make_shared<SimulatedDesktop>();
    ASSERT_TRUE(desktop->loadFixture(scenario->initial, &error)) << error.toStdString();
    ScenarioPlayer player(desktop, *scenario);
    player.start(1.0);

    // Over the day the frontmost application changes, idle gaps happen, and
    // a browser, an editor with a document and a chat come to the front.
    QSet<QString> frontmost;
    double maxIdle = 0;
    bool sawDocument = false;
    for (double t = 60; t < scenario->duration; t += 60) {
        scheduler->advance(60);
        if (const auto pid = desktop->frontmostApplication()) {
            frontmost.insert(desktop->application(*pid)->bundleIdentifier.value_or(QString()));
            ScopedDesktop scope(desktop);
            AXValue window, document;
            if (AXUIElementCopyAttributeValue(AXUIElementCreateApplication(*pid), NSAccessibilityMainWindowAttribute, &window) == AXError::success &&
                AXUIElementCopyAttributeValue(*window.toElement(), NSAccessibilityDocumentAttribute, &document) == AXError::success)
                sawDocument = true;
        }
        maxIdle = std::max(maxIdle, desktop->secondsSinceLastUserInput());
    }
    EXPECT_TRUE(player.errors().isEmpty()) << player.errors().join("\n").toStdString();
    EXPECT_EQ(player.stepsApplied(), scenario->steps.size());
    EXPECT_GE(frontmost.size(), 3);
    EXPECT_TRUE(sawDocument);
    EXPECT_GE(maxIdle, 300);
}

// --- Choosing the provider --------------------------------------------------

class ProviderChoice : public ::testing::Test {
protected:
    void TearDown() override
    {
        qunsetenv("HALVIK_DESKTOP");
        Desktop::reset();
    }
};

TEST_F(ProviderChoice, FollowsHalvikDesktop)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler schedulerScope(scheduler);
    struct Case {
        QString value;
        QString kind;
        std::optional<pid_t> frontmost;
    } cases[] = {
        {"null", "null", std::nullopt},
        {"simulator:" + fixturePath("editor.json"), "simulator", 301},
        {"simulator:/no/such/file.json", "null", std::nullopt},  // cannot load: nothing answers
        {"xwindows", "null", std::nullopt},                       // not understood
    };
    for (const auto& c : cases) {
        qputenv("HALVIK_DESKTOP", c.value.toUtf8());
        Desktop::reset();
        EXPECT_EQ(Desktop::current()->kind(), c.kind) << c.value.toStdString();
        EXPECT_EQ(Desktop::current()->frontmostApplication(), c.frontmost) << c.value.toStdString();
    }

    QString error;
    EXPECT_FALSE(Desktop::makeProvider("simulator:", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProviderChoice, UnsetPlaysTheBundledScenario)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler schedulerScope(scheduler);
    qunsetenv("HALVIK_DESKTOP");
    Desktop::reset();
    auto simulator = Desktop::simulator();
    ASSERT_TRUE(simulator);
    const auto first = simulator->frontmostApplication();
    ASSERT_TRUE(first);
    // Playback started by itself: something changes within the first hours.
    bool changed = false;
    for (int i = 0; i < 240 && !changed; ++i) {
        scheduler->advance(60);
        changed = simulator->frontmostApplication() != first;
    }
    EXPECT_TRUE(changed);
    Desktop::stopPlayback();
}

TEST(ThreadSafety, ReadsWhileAScenarioChangesTheDesktop)
{
    auto desktop = SimulatedDesktop::fromFixtureJson(R"({"applications": [{"pid": 1, "windows": [{"id": "w", "title": "0"}]}]})");
    ASSERT_TRUE(desktop);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i)
            desktop->applyState(QJsonObject{{"applications", QJsonArray{QJsonObject{{"pid", 1}, {"windows", QJsonArray{QJsonObject{{"title", QString::number(i)}}}}}}}});
        done = true;
    });
    int reads = 0;
    while (!done) {
        AXValue v;
        const AXUIElement app = desktop->applicationElement(1);
        if (desktop->copyAttributeValue(app, NSAccessibilityMainWindowAttribute, &v) == AXError::success)
            desktop->copyAttributeValue(*v.toElement(), NSAccessibilityTitleAttribute, &v);
        desktop->windowList();
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
}

}  // namespace
