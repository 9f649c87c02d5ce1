#include "RelaunchTestSupport.h"

#include "appkit/Application.h"

#include <QProcess>

#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

class RelaunchTest : public RelaunchTestBase {
protected:
    void SetUp() override
    {
        RelaunchTestBase::SetUp();
        bundlePath = makeBundle(Profile::dataDirectory() + QStringLiteral("/Install/Halvik Helper.app"),
                                {{QStringLiteral("CFBundleExecutable"), QStringLiteral("HalvikHelper")},
                                 {QStringLiteral("CFBundleVersion"), QStringLiteral("101")}});
        start = Clock::shared().now();
        oldProcess.processIdentifier = 4242;
        oldProcess.startTime = 777;
        oldProcess.userIdentifier = 1000;
        oldProcess.executablePath = QStringLiteral("/opt/Halvik.app/Contents/MacOS/HalvikHelper");
        install();
    }

    HelperRelauncher::Environment environment()
    {
        HelperRelauncher::Environment env;
        env.processToEnd = [this] { return std::optional<ProcessIdentity>(oldProcess); };
        env.bundlePath = [this] { return bundlePath; };
        env.launch = [this](const QString& program, const QStringList& arguments) {
            launches.append({program, arguments});
            steps << QStringLiteral("launch");
            return launchResult;
        };
        env.runningApplicationCount = [] { return 2; };
        env.prepareForRelaunch = [this] { steps << QStringLiteral("prepare@%1").arg(Clock::shared().now() - start, 0, 'f', 1); };
        env.requestTermination = [this] { steps << QStringLiteral("terminate"); };
        return env;
    }

    void install() { HelperRelauncher::resetSharedForTesting(environment()); }
    HelperRelauncher& relauncher() { return HelperRelauncher::shared(); }

    struct Launch {
        QString program;
        QStringList arguments;
    };

    QString bundlePath;
    ProcessIdentity oldProcess;
    HelperRelauncher::LaunchResult launchResult{true, std::nullopt, 99};
    QList<Launch> launches;
    QStringList steps;
    double start = 0;
};

const QVariantMap kMenuReason{{QStringLiteral("reason"), QStringLiteral("IBAction")}};

TEST_F(RelaunchTest, RequestLogsRecordsStartsTheScriptWaitsAndAsksToTerminate)
{
    relauncher().relaunchWithDelay(60, kMenuReason);

    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].program, QStringLiteral("/bin/bash"));
    const QStringList expectedArguments{QStringLiteral("-c"),
                                        HelperRelauncher::relaunchScript(60),
                                        QString(),
                                        QStringLiteral("4242"),
                                        bundlePath,
                                        QStringLiteral("777"),
                                        QStringLiteral("1000"),
                                        oldProcess.executablePath,
                                        QStringLiteral("HalvikHelper")};
    EXPECT_EQ(launches[0].arguments, expectedArguments);
    // The values only travel as positional parameters.
    const QString script = launches[0].arguments[1];
    EXPECT_FALSE(script.contains(QStringLiteral("4242")));
    EXPECT_FALSE(script.contains(QStringLiteral("Halvik Helper.app")));
    EXPECT_FALSE(script.contains(QStringLiteral("/usr/bin/open")));

    // The 1 s wait happens on the calling thread, on the Clock, between the
    // start and the shutdown steps.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("launch"), QStringLiteral("prepare@1.0"), QStringLiteral("terminate")}));
    EXPECT_DOUBLE_EQ(Clock::shared().now() - start, 1.0);

    const auto stored = UserDefaults::standard().objectForKey(HelperRelauncher::lastSelfRelaunchAtKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toDateTime().toMSecsSinceEpoch(), qint64(std::llround(start * 1000)));

    const auto logged = events();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0].name, HelperRelauncher::relaunchRequestedEvent);
    EXPECT_EQ(logged[0].attributes, kMenuReason);
    EXPECT_EQ(logged[1].name, HelperRelauncher::relaunchProcessFinishedEvent);
    EXPECT_EQ(logged[1].attributes.value(QStringLiteral("reason")).toString(), QStringLiteral("IBAction"));
    EXPECT_EQ(logged[1].attributes.value(QStringLiteral("launchResult")), QVariant(true));
    EXPECT_EQ(logged[1].attributes.value(QStringLiteral("runningAppCount")).toInt(), 2);
    EXPECT_FALSE(logged[1].attributes.contains(QStringLiteral("error")));
}

TEST_F(RelaunchTest, TheDelayIsTruncatedToWholeSecondsForAllThreeWaits)
{
    struct Case {
        double delay;
        qint64 seconds;
    };
    const Case cases[] = {{60, 60}, {0.9, 0}, {2.99, 2}, {0, 0}, {-5, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        launches.clear();
        install();
        relauncher().relaunchWithDelay(c.delay, kMenuReason);
        ASSERT_EQ(launches.size(), 1) << c.delay;
        const QString script = launches[0].arguments[1];
        EXPECT_EQ(script, HelperRelauncher::relaunchScript(c.seconds)) << c.delay;
        const QString n = QString::number(c.seconds);
        EXPECT_TRUE(script.contains(QStringLiteral("/bin/sleep %1; ours && /bin/kill").arg(n))) << c.delay;
        EXPECT_TRUE(script.contains(QStringLiteral("for i in {1..%1}; do").arg(n))) << c.delay;
        EXPECT_TRUE(script.contains(QStringLiteral("/bin/kill -9 \"$old_pid\" && /bin/sleep %1;").arg(n))) << c.delay;
    }
}

TEST_F(RelaunchTest, SuppressedRelaunchesDoNothingAtAll)
{
    setDefault(HelperRelauncher::suppressAllAppRelaunchesKey, true);
    relauncher().relaunchWithDelay(60, kMenuReason);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_TRUE(events().isEmpty());
    EXPECT_FALSE(UserDefaults::standard().containsKey(HelperRelauncher::lastSelfRelaunchAtKey));
    EXPECT_DOUBLE_EQ(Clock::shared().now(), start);
    EXPECT_EQ(loggedLines(), QStringList{QStringLiteral("App relaunch suppressed by preferences")});
}

TEST_F(RelaunchTest, AScriptThatCannotStartIsRecordedAndTheHelperStillQuits)
{
    launchResult = {false, QStringLiteral("No such file or directory"), 0};
    relauncher().relaunchWithDelay(60, kMenuReason);
    const auto logged = events();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1].attributes.value(QStringLiteral("launchResult")), QVariant(false));
    EXPECT_EQ(logged[1].attributes.value(QStringLiteral("error")).toString(), QStringLiteral("No such file or directory"));
    EXPECT_EQ(steps.last(), QStringLiteral("terminate"));
}

TEST_F(RelaunchTest, ASecondRequestWhileOneIsUnderWayStartsNoSecondScript)
{
    relauncher().relaunchWithDelay(60, kMenuReason);
    relauncher().relaunchWithDelay(60, {{QStringLiteral("reason"), QStringLiteral("HVHelperAppDelegate_relaunchInterval")}});
    EXPECT_EQ(launches.size(), 1);
    EXPECT_EQ(eventNames().count(HelperRelauncher::relaunchRequestedEvent), 1);
}

TEST_F(RelaunchTest, TheExecutableToStartComesFromTheBundle)
{
    EXPECT_EQ(HelperRelauncher::executableNameForBundle(bundlePath), QStringLiteral("HalvikHelper"));
    // A name that would leave Contents/MacOS is not used.
    const QString odd = makeBundle(Profile::dataDirectory() + QStringLiteral("/Install/Odd.app"),
                                   {{QStringLiteral("CFBundleExecutable"), QStringLiteral("../../../bin/evil")}});
    EXPECT_NE(HelperRelauncher::executableNameForBundle(odd), QStringLiteral("../../../bin/evil"));
    EXPECT_FALSE(HelperRelauncher::executableNameForBundle(odd).contains(QLatin1Char('/')));
}

// The default termination request: NSApp's terminate at the next pass of
// the main queue, not inside the request.
class DelegateProbe final : public NSApplicationDelegate {
public:
    int asked = 0;
    ApplicationTerminateReply applicationShouldTerminate(NSApplication&) override
    {
        ++asked;
        return NSTerminateNow;
    }
};

TEST_F(RelaunchTest, TheDefaultTerminationIsSentToTheApplicationOnTheMainQueue)
{
    NSApplication::resetForTesting();
    auto probe = std::make_shared<DelegateProbe>();
    std::optional<int> exitCode;
    NSApp().setDelegate(probe.get());
    NSApp().setQuitHandler([&](int code) { exitCode = code; });

    HelperRelauncher::Environment env = environment();
    env.requestTermination = nullptr;
    HelperRelauncher::resetSharedForTesting(env);
    relauncher().relaunchWithDelay(0, kMenuReason);
    EXPECT_EQ(probe->asked, 0);
    scheduler->runUntilIdle();
    EXPECT_EQ(probe->asked, 1);
    EXPECT_EQ(exitCode, 0);
    NSApplication::resetForTesting();
}

// ---- Update watching ----

class UpdateRelaunchTest : public RelaunchTest {
protected:
    void event(const QString& name, quint64 flags = PathWatcherEventFlag::itemModified | PathWatcherEventFlag::itemIsFile)
    {
        HelperRelauncher::sharedPointer()->updateEventOccurred(
            {bundlePath + QStringLiteral("/Contents/MacOS/") + name, flags}, currentAppBuild, [this] { ++shutdowns; });
    }

    std::optional<QString> currentAppBuild = QStringLiteral("100");
    int shutdowns = 0;
};

TEST_F(UpdateRelaunchTest, AnUnchangedBuildKeepsTheHelperRunning)
{
    currentAppBuild = QStringLiteral("101");
    event(QStringLiteral("notes.txt"));
    scheduler->runUntilIdle();
    EXPECT_EQ(loggedLines(), (QStringList{QStringLiteral("Update detected - initiating relaunch..."),
                                         QStringLiteral("Old and new build are equal (101); skipping relaunch")}));
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(UpdateRelaunchTest, ANewBuildShutsDownAtOnceAndRelaunchesOncePerBatch)
{
    const quint64 flags = PathWatcherEventFlag::itemRenamed | PathWatcherEventFlag::itemIsFile;
    event(QStringLiteral("HalvikHelper"), flags);
    event(QStringLiteral("HalvikHelper.sig"));
    event(QStringLiteral("Other"));
    EXPECT_EQ(shutdowns, 1);
    // The relaunch itself waits for a global queue.
    EXPECT_TRUE(launches.isEmpty());
    scheduler->runUntilIdle();
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].arguments[1], HelperRelauncher::relaunchScript(60));

    const QVariantMap expected{
        {QStringLiteral("reason"), QStringLiteral("pathWatcherTriggered")},
        {QStringLiteral("eventPath"), bundlePath + QStringLiteral("/Contents/MacOS/HalvikHelper")},
        {QStringLiteral("eventFlag"), double(flags)},
        {QStringLiteral("currentAppBuild"), QStringLiteral("100")},
        {QStringLiteral("newAppBuild"), QStringLiteral("101")},
        {QStringLiteral("oldAndNewBuildAreEqual"), false},
    };
    const auto logged = events();
    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(logged[0].name, HelperRelauncher::relaunchForUpdateEvent);
    EXPECT_EQ(logged[0].attributes, expected);
    EXPECT_EQ(logged[1].name, HelperRelauncher::relaunchRequestedEvent);
    EXPECT_EQ(logged[1].attributes, expected);
    EXPECT_EQ(logged[2].name, HelperRelauncher::relaunchProcessFinishedEvent);
    EXPECT_EQ(loggedLines().count(QStringLiteral("Update detected - initiating relaunch...")), 1);
}

TEST_F(UpdateRelaunchTest, MissingBuildsAreSentAsNilAndDoNotCountAsEqual)
{
    struct Case {
        std::optional<QString> current;
        bool bundleHasBuild;
        QString currentText;
        QString newText;
    };
    const Case cases[] = {
        {std::nullopt, true, QStringLiteral("(nil)"), QStringLiteral("101")},
        {QStringLiteral("101"), false, QStringLiteral("101"), QStringLiteral("(nil)")},
        {std::nullopt, false, QStringLiteral("(nil)"), QStringLiteral("(nil)")},
    };
    for (const Case& c : cases) {
        QFile::remove(AnalyticsWrapper::logFilePath());
        launches.clear();
        shutdowns = 0;
        install();
        QVariantMap info{{QStringLiteral("CFBundleExecutable"), QStringLiteral("HalvikHelper")}};
        if (c.bundleHasBuild) info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral("101"));
        makeBundle(bundlePath, info);
        currentAppBuild = c.current;
        event(QStringLiteral("HalvikHelper"));
        scheduler->runUntilIdle();
        EXPECT_EQ(shutdowns, 1) << qPrintable(c.currentText + c.newText);
        EXPECT_EQ(launches.size(), 1);
        const auto logged = events();
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_EQ(logged[0].attributes.value(QStringLiteral("currentAppBuild")).toString(), c.currentText);
        EXPECT_EQ(logged[0].attributes.value(QStringLiteral("newAppBuild")).toString(), c.newText);
    }
}

TEST_F(UpdateRelaunchTest, SuppressedUpdateRelaunchesLeaveTheHelperRunning)
{
    setDefault(HelperRelauncher::suppressUpdateAppRelaunchesKey, true);
    event(QStringLiteral("HalvikHelper"));
    scheduler->runUntilIdle();
    EXPECT_EQ(loggedLines(), (QStringList{QStringLiteral("Update detected - initiating relaunch..."),
                                         QStringLiteral("Update relaunch suppressed by preferences")}));
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(UpdateRelaunchTest, SuppressingAllRelaunchesStopsBeforeAnyShutdownStep)
{
    setDefault(HelperRelauncher::suppressAllAppRelaunchesKey, true);
    event(QStringLiteral("HalvikHelper"));
    scheduler->runUntilIdle();
    EXPECT_EQ(loggedLines(), (QStringList{QStringLiteral("Update detected - initiating relaunch..."),
                                         QStringLiteral("App relaunch suppressed by preferences")}));
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(eventNames(), QStringList{HelperRelauncher::relaunchForUpdateEvent});
    EXPECT_FALSE(UserDefaults::standard().containsKey(HelperRelauncher::lastSelfRelaunchAtKey));

    // Turned off again, the next update relaunches.
    setDefault(HelperRelauncher::suppressAllAppRelaunchesKey, false);
    event(QStringLiteral("HalvikHelper"));
    scheduler->runUntilIdle();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(launches.size(), 1);
}

// ---- Process identity ----

TEST(ProcessIdentityTest, NamesThisProcessAndTellsAReusedIdentifierApart)
{
    const auto self = ProcessIdentity::current();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->processIdentifier, qint64(::getpid()));
    EXPECT_EQ(self->userIdentifier, uint(::getuid()));
    EXPECT_EQ(self->executablePath, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_GT(self->startTime, 0u);
    EXPECT_TRUE(self->isAlive());

    struct Case {
        const char* what;
        std::function<void(ProcessIdentity&)> change;
    };
    const Case cases[] = {
        {"other start time", [](ProcessIdentity& p) { p.startTime += 1; }},
        {"other user", [](ProcessIdentity& p) { p.userIdentifier += 1; }},
        {"other executable", [](ProcessIdentity& p) { p.executablePath = QStringLiteral("/usr/bin/other"); }},
    };
    for (const Case& c : cases) {
        ProcessIdentity other = *self;
        c.change(other);
        EXPECT_FALSE(other.isAlive()) << c.what;
    }
    // A process that has ended (and been reaped) has no identity.
    QProcess done;
    done.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(done.waitForStarted());
    const qint64 pid = done.processId();
    ASSERT_TRUE(done.waitForFinished());
    EXPECT_FALSE(ProcessIdentity::ofProcess(pid) && ProcessIdentity::ofProcess(pid)->executablePath.endsWith(QStringLiteral("/true")));
    EXPECT_FALSE(ProcessIdentity::ofProcess(0));
    EXPECT_FALSE(ProcessIdentity::ofProcess(-1));
}

}  // namespace
