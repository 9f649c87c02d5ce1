#include "HalvikLegacy/HalvikLegacy.h"

#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString kStubMain = QStringLiteral(HALVIK_STUB_MAIN_BUNDLE);
const QString kStubHelperBundle = kStubMain + QStringLiteral("/Contents/Library/LoginItems/HalvikHelper.app");
const QString kStubExecutable = kStubHelperBundle + QStringLiteral("/Contents/MacOS/HalvikHelper");

class HelperControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HVHelper::resetForTesting();
        QFile::remove(HVStartupManager::autostartEntryPath());
    }
    void TearDown() override
    {
        HVHelper::resetForTesting();
        QFile::remove(HVStartupManager::autostartEntryPath());
    }

    // Starts the stub helper with HALVIK_HOME set to `home` (unset for nothing).
    static std::unique_ptr<QProcess> startStub(const std::optional<QString>& home)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("HALVIK_HOME"));
        if (home) environment.insert(QStringLiteral("HALVIK_HOME"), *home);
        process->setProcessEnvironment(environment);
        process->start(kStubExecutable, {});
        EXPECT_TRUE(process->waitForStarted(30000)) << process->errorString().toStdString();
        return process;
    }

    static std::vector<qint64> runningPids()
    {
        std::vector<qint64> pids;
        for (const auto& helper : HVHelper::runningHelpers()) pids.push_back(helper.processIdentifier);
        return pids;
    }
};

TEST_F(HelperControlTest, RunningHelpersAreThoseOfThisProfileOnly)
{
    const QString ourHome = qEnvironmentVariable("HALVIK_HOME");
    ASSERT_FALSE(ourHome.isEmpty());
    QTemporaryDir otherHome;
    auto ours = startStub(ourHome);
    auto otherProfile = startStub(otherHome.path());
    auto realProfile = startStub(std::nullopt);

    const auto helpers = HVHelper::runningHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    const auto& helper = helpers.front();
    EXPECT_EQ(helper.processIdentifier, ours->processId());
    EXPECT_EQ(helper.executablePath, QFileInfo(kStubExecutable).canonicalFilePath());
    ASSERT_TRUE(helper.bundleURL.has_value());
    EXPECT_EQ(QFileInfo(helper.bundleURL->toLocalFile()).canonicalFilePath(), QFileInfo(kStubHelperBundle).canonicalFilePath());
    EXPECT_EQ(helper.shortVersion, QStringLiteral("2.0.0-stub"));
    EXPECT_EQ(HVHelper::getPathForProcess(ours->processId()), helper.executablePath);

    ASSERT_TRUE(helper.terminate());
    EXPECT_TRUE(ours->waitForFinished(30000));
    EXPECT_EQ(ours->exitStatus(), QProcess::CrashExit);  // ended by the signal
    // A process identifier that no longer names the helper is never signalled.
    EXPECT_FALSE(helper.terminate());
    EXPECT_TRUE(HVHelper::runningHelpers().empty());

    for (QProcess* process : {otherProfile.get(), realProfile.get()}) {
        process->kill();
        process->waitForFinished(30000);
    }
}

TEST_F(HelperControlTest, StartHelperStartsTheHelperOfTheMainBundle)
{
    HVHelper::setMainBundlePathForTesting(kStubMain);
    EXPECT_EQ(HVHelper::helperExecutablePath(), kStubExecutable);
    ASSERT_TRUE(runningPids().empty());
    ASSERT_TRUE(HVHelper::startHelper());

    // startHelper answers once the helper's executable runs.
    const auto helpers = HVHelper::runningHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(helpers.front().shortVersion, QStringLiteral("2.0.0-stub"));
    EXPECT_TRUE(helpers.front().terminate());

    HVHelper::setMainBundlePathForTesting(QStringLiteral("/nonexistent/Halvik.app"));
    EXPECT_FALSE(HVHelper::startHelper());
}

TEST_F(HelperControlTest, HelperPathFollowsTheBuildsBundleLayout)
{
    HVHelper::setMainBundlePathForTesting(QStringLiteral(HALVIK_BUILD_MAIN_BUNDLE));
    EXPECT_EQ(HVHelper::helperBundlePath(), QStringLiteral(HALVIK_BUILD_HELPER_BUNDLE));
    EXPECT_EQ(HVHelper::helperExecutablePath(), QStringLiteral(HALVIK_BUILD_HELPER_BUNDLE "/Contents/MacOS/HalvikHelper"));
}

TEST_F(HelperControlTest, AutostartEntryIsWrittenAndRemoved)
{
    QTemporaryDir dir;
    const QString bundle = dir.path() + QStringLiteral("/My Apps/Halvik.app");
    HVHelper::setMainBundlePathForTesting(bundle);
    const QString entryPath = Profile::xdgConfigHome() + QStringLiteral("/autostart/info.kestrova.HalvikHelper.desktop");
    EXPECT_EQ(HVStartupManager::autostartEntryPath(), entryPath);
    EXPECT_FALSE(HVStartupManager::shouldStartAtLogin());

    ASSERT_TRUE(HVStartupManager::setShouldStartAtLogin(true));
    EXPECT_TRUE(HVStartupManager::shouldStartAtLogin());
    EXPECT_TRUE(HVStartupManager::shouldStartHelperAtLogin());
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"%1\"\n").arg(HVHelper::helperExecutablePath()))) << text.toStdString();
    EXPECT_EQ(HVStartupManager::autostartExecutable(), HVHelper::helperExecutablePath());
    EXPECT_FALSE(HVHelper::migrateInvalidHelperLoginItems());

    // The application moved: the entry is pointed at the new place.
    HVHelper::setMainBundlePathForTesting(dir.path() + QStringLiteral("/Else $where \\ \"100%\"/Halvik.app"));
    EXPECT_TRUE(HVHelper::migrateInvalidHelperLoginItems());
    EXPECT_EQ(HVStartupManager::autostartExecutable(), HVHelper::helperExecutablePath());
    EXPECT_FALSE(HVHelper::migrateInvalidHelperLoginItems());

    ASSERT_TRUE(HVStartupManager::setShouldStartHelperAtLogin(false));
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_FALSE(HVStartupManager::shouldStartAtLogin());
    EXPECT_FALSE(HVHelper::migrateInvalidHelperLoginItems());  // no entry: nothing to migrate
}

TEST(HVStartupManager, ExecArgumentsAreQuotedForDesktopEntries)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/opt/Halvik.app/HalvikHelper"), QStringLiteral("/opt/Halvik.app/HalvikHelper")},
        {QStringLiteral("/a b/c"), QStringLiteral("\"/a b/c\"")},
        {QStringLiteral("/a$b"), QStringLiteral("\"/a\\\\$b\"")},
        {QStringLiteral("/a\"b"), QStringLiteral("\"/a\\\\\"b\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/a`b"), QStringLiteral("\"/a\\\\`b\"")},
        {QStringLiteral("/100%"), QStringLiteral("/100%%")},
        {QStringLiteral("/a\nb"), QString()},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(HVStartupManager::quotedExecArgument(argument), expected) << argument.toStdString();
}

TEST_F(HelperControlTest, PlatformQuestionsGoThroughTheirHooks)
{
    EXPECT_FALSE(HVHelper::accessibilityAvailable());
    HVHelper::setAccessibilityAvailabilityHook([] { return true; });
    EXPECT_TRUE(HVHelper::accessibilityAvailable());
    HVHelper::resetForTesting();
    EXPECT_FALSE(HVHelper::accessibilityAvailable());

    EXPECT_EQ(HVHelper::getPathForProcess(::getpid()), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_FALSE(HVHelper::getPathForProcess(0).has_value());
    EXPECT_FALSE(HVHelper::getPathForProcess(-5).has_value());
    EXPECT_EQ(HVHelper::mainAppBundleIdentifierForLaunching(), QStringLiteral("info.kestrova.Halvik2"));
}

}  // namespace
