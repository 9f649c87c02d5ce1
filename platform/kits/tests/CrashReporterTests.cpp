#include "kits/CrashReporter.h"

#include "foundation/Profile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <thread>

TEST(CrashRelaunchRule, ArmsForTheHelperOrBrindleButNeverTheService)
{
    struct Case {
        const char* path;
        bool armed;
    } const cases[] = {
        {"/Applications/Halvik.app/Contents/Library/LoginItems/HalvikHelper.app/Contents/MacOS/HalvikHelper", true},
        {"/Applications/Halvik.app/Contents/Library/LoginItems/HalvikHelper.app/Contents/XPCServices/"
         "HalvikInfoExtractorService.xpc/Contents/MacOS/HalvikInfoExtractorService",
         false},
        {"/Applications/Brindle.app/Contents/MacOS/Brindle", true},
        {"/Applications/Brindle.app/Contents/XPCServices/InfoExtractor.xpc/Contents/MacOS/x", false},
        {"/Applications/Halvik.app/Contents/MacOS/Halvik", false},
        {"/usr/bin/other", false},
        {"", false},
        {nullptr, false},
        {"/opt/halvikhelper/bin/tool", false},  // the names are case-sensitive
    };
    for (const auto& c : cases) EXPECT_EQ(CrashHandler::shouldArmRelaunch(c.path), c.armed) << (c.path ? c.path : "(null)");
}

TEST(CrashRelaunchRule, KeepsThePathOnlyWhenArmed)
{
    const std::string helper = "/x/HalvikHelper.app/Contents/MacOS/HalvikHelper";
    EXPECT_TRUE(CrashHandler::armRelaunch(helper.c_str()));
    EXPECT_TRUE(CrashHandler::isRelaunchArmed());
    EXPECT_STREQ(CrashHandler::relaunchPath(), helper.c_str());

    EXPECT_FALSE(CrashHandler::armRelaunch("/x/HalvikHelper.app/Contents/XPCServices/InfoExtractor"));
    EXPECT_FALSE(CrashHandler::isRelaunchArmed());
    EXPECT_STREQ(CrashHandler::relaunchPath(), "");

    const std::string tooLong = "/HalvikHelper/" + std::string(CrashHandler::maximumPathLength, 'a');
    EXPECT_FALSE(CrashHandler::armRelaunch(tooLong.c_str()));
    EXPECT_FALSE(CrashHandler::isRelaunchArmed());

    // This test's own path names neither program.
    EXPECT_FALSE(CrashHandler::armRelaunchForOwnExecutable());
}

TEST(CrashRelaunchRule, OwnExecutablePathIsThisProcess)
{
    char path[CrashHandler::maximumPathLength + 1];
    ASSERT_TRUE(CrashHandler::ownExecutablePath(path, sizeof path));
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(path)).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    char tiny[4];
    EXPECT_FALSE(CrashHandler::ownExecutablePath(tiny, sizeof tiny));
}

TEST(CrashReporterOptionsTest, BuildOptionsAskForNothingBeyondLocalReports)
{
    const auto options = CrashReporterOptions::fromBuildConfiguration();
    EXPECT_EQ(options.environment, QStringLiteral("production"));
    EXPECT_FALSE(options.enableAppHangTracking);
    EXPECT_FALSE(options.enableNetworkBreadcrumbs);
    EXPECT_FALSE(options.enableCoreDataTracing);
    EXPECT_EQ(options.tracesSampleRate, 0.0);
    EXPECT_LE(options.tracePropagationTargets.size(), 1);
    EXPECT_EQ(options.tracePropagationTargets, options.failedRequestTargets);

    CrashReporterOptions withKey = options;
    withKey.reportingAddress = QStringLiteral("https://0123456789abcdef0123456789abcdef@reports.invalid/42");
    withKey.tags.insert(QStringLiteral("bundle_identifier"), QStringLiteral("info.example.service"));
    const QString header = withKey.reportHeader();
    EXPECT_FALSE(header.contains(QStringLiteral("0123456789abcdef")));  // the key stays out of reports
    EXPECT_TRUE(header.contains(QStringLiteral("tag bundle_identifier: info.example.service\n")));
    EXPECT_TRUE(header.contains(QStringLiteral("environment: production\n")));
}

TEST(CrashReporterTest, StartMakesThePrivateReportsFolderAndRunsTheInstallHook)
{
    int installs = 0;
    ASSERT_TRUE(CrashReporter::start(CrashReporterOptions::fromBuildConfiguration(), {.onInstall = [&] { ++installs; }}));
    EXPECT_TRUE(CrashReporter::isStarted());
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(CrashReporter::reportsDirectory(), Profile::dataDirectory() + QStringLiteral("/CrashReports"));
    const QFileInfo folder(CrashReporter::reportsDirectory());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    EXPECT_TRUE(CrashReporter::reportFiles().isEmpty());
    CrashReporter::stopForTesting();
    EXPECT_FALSE(CrashReporter::isStarted());
    EXPECT_FALSE(CrashHandler::isInstalled());
}

#ifdef CRASH_HANDLER_PROBE
namespace {

struct ProbeRun {
    QString output;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QStringList reports;
    QString marker;
};

// Copies the probe to `relativePath` inside a fresh folder (the rule reads
// the real path of the running executable), crashes it and collects what
// it left.
class CrashProbeTest : public ::testing::Test {
protected:
    ProbeRun crash(const QString& relativePath, const char* mode)
    {
        ProbeRun run;
        const QString executable = root.filePath(relativePath);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(executable).absolutePath()));
        QFile::remove(executable);
        EXPECT_TRUE(QFile::copy(QStringLiteral(CRASH_HANDLER_PROBE), executable));
        QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const QString reports = root.filePath(QStringLiteral("reports-%1").arg(++runs));
        QDir().mkpath(reports);
        markerPath = root.filePath(QStringLiteral("marker-%1").arg(runs));

        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CRASH_PROBE_MARKER"), markerPath);
        process.setProcessEnvironment(environment);
        process.start(executable, {reports, QString::fromLatin1(mode)});
        EXPECT_TRUE(process.waitForFinished(20000));
        run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.exitStatus = process.exitStatus();
        for (const QFileInfo& info : QDir(reports).entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files)) {
            QFile file(info.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly)) run.reports << QString::fromUtf8(file.readAll());
        }
        return run;
    }

    // The relaunched process runs on its own; give it a bounded while.
    QString waitForMarker()
    {
        for (int i = 0; i < 400 && !QFileInfo::exists(markerPath); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QFile file(markerPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir root;
    QString markerPath;
    int runs = 0;
};

}  // namespace

TEST_F(CrashProbeTest, TheHelperWritesItsReportAndIsStartedAgainWithTheRecoveryArgument)
{
    ASSERT_TRUE(root.isValid());
    const ProbeRun run = crash(QStringLiteral("Halvik.app/Contents/Library/LoginItems/HalvikHelper.app/Contents/MacOS/HalvikHelper"), "segv");
    EXPECT_EQ(run.output, QStringLiteral("armed=1\n"));
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    ASSERT_EQ(run.reports.size(), 1);
    EXPECT_TRUE(run.reports[0].startsWith(QStringLiteral("probe report\nsignal: %1\n").arg(SIGSEGV))) << run.reports[0].toStdString();
    EXPECT_TRUE(run.reports[0].contains(QStringLiteral("backtrace:\n")));
    EXPECT_EQ(waitForMarker(), QStringLiteral("argc=2 --fromCrashRecovery"));
}

TEST_F(CrashProbeTest, TheServiceInsideTheHelperReportsButStaysDisarmed)
{
    ASSERT_TRUE(root.isValid());
    const ProbeRun run = crash(QStringLiteral("HalvikHelper.app/Contents/XPCServices/HalvikInfoExtractorService.xpc/Contents/MacOS/"
                                              "HalvikInfoExtractorService"),
                               "abort");
    EXPECT_EQ(run.output, QStringLiteral("armed=0\n"));
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    ASSERT_EQ(run.reports.size(), 1);
    EXPECT_TRUE(run.reports[0].startsWith(QStringLiteral("probe report\nsignal: %1\n").arg(SIGABRT)));
}
#endif
