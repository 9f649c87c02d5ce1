// The relaunch script run for real by /bin/bash, with no wait: a stub
// helper bundle whose executable writes a marker file when it starts, and a
// stand-in "old helper" process.

#include "RelaunchTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

class RelaunchIntegrationTest : public RelaunchTestBase {
protected:
    void SetUp() override
    {
        RelaunchTestBase::SetUp();
        base = Profile::dataDirectory() + QStringLiteral("/relaunch");
        QDir(base).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(base));
        marker = base + QStringLiteral("/started.txt");
        ASSERT_FALSE(marker.contains(QLatin1Char('\'')));
        // Blanks, quotes and a command substitution in the bundle path: they
        // must reach the script as data.
        bundlePath = makeBundle(base + QStringLiteral("/Halvik \"Helper\" $(touch injected) 's.app"),
                                {{QStringLiteral("CFBundleExecutable"), QStringLiteral("Stub Helper")},
                                 {QStringLiteral("CFBundleVersion"), QStringLiteral("2")}});
        // A descriptor of ours that is inherited across exec: the new helper
        // must not get it.
        probeFd = ::open(QFile::encodeName(base + QStringLiteral("/probe")).constData(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(probeFd, 0);
        const QString stub = bundlePath + QStringLiteral("/Contents/MacOS/Stub Helper");
        QFile file(stub);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "printf '%s\\n' \"$#\" \"$HALVIK_HOME\" \"$(readlink /proc/$$/fd/%2 2>/dev/null)\" > '%1.tmp' && "
                                  "mv '%1.tmp' '%1'\n")
                       .arg(marker)
                       .arg(probeFd)
                       .toUtf8());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        oldHelper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(oldHelper.waitForStarted());
    }

    void TearDown() override
    {
        if (oldHelper.state() != QProcess::NotRunning) {
            oldHelper.kill();
            oldHelper.waitForFinished();
        }
        if (probeFd >= 0) ::close(probeFd);
        QDir(base).removeRecursively();
        RelaunchTestBase::TearDown();
    }

    void relaunch(const ProcessIdentity& identity)
    {
        HelperRelauncher::Environment env;
        env.processToEnd = [identity] { return std::optional<ProcessIdentity>(identity); };
        env.bundlePath = [this] { return bundlePath; };
        env.runningApplicationCount = [] { return 0; };
        env.prepareForRelaunch = [] {};
        env.requestTermination = [this] { ++terminationRequests; };
        HelperRelauncher::resetSharedForTesting(env);
        HelperRelauncher::shared().relaunchWithDelay(0, {{QStringLiteral("reason"), QStringLiteral("test")}});
    }

    // The marker's contents once the stub has written it (bounded wait for
    // another process, not for scheduled work).
    QByteArray waitForMarker()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            QFile file(marker);
            if (file.open(QIODevice::ReadOnly)) return file.readAll();
            QThread::msleep(20);
        }
        return {};
    }

    ProcessIdentity oldIdentity()
    {
        const auto identity = ProcessIdentity::ofProcess(oldHelper.processId());
        EXPECT_TRUE(identity);
        return identity.value_or(ProcessIdentity{});
    }

    bool injected() const
    {
        return QFileInfo::exists(QStringLiteral("injected")) || QFileInfo::exists(QStringLiteral("/injected")) ||
               QFileInfo::exists(base + QStringLiteral("/injected"));
    }

    QString base;
    QString marker;
    QString bundlePath;
    QProcess oldHelper;
    int terminationRequests = 0;
    int probeFd = -1;
};

TEST_F(RelaunchIntegrationTest, AReusedProcessIdentifierIsNeverSignalledAndTheNewHelperStarts)
{
    // The pid now belongs to a process that started at another time: for
    // the script it is not the helper any more.
    ProcessIdentity stale = oldIdentity();
    stale.startTime += 1;
    relaunch(stale);

    const auto events = RelaunchTestBase::events();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].attributes.value(QStringLiteral("launchResult")), QVariant(true));
    EXPECT_EQ(terminationRequests, 1);

    const QByteArray started = waitForMarker();
    ASSERT_FALSE(started.isEmpty()) << "the new helper did not start";
    // Started with no arguments, in the same profile, without our files.
    EXPECT_EQ(started, "0\n" + qgetenv("HALVIK_HOME") + "\n\n");

    // Every signal the script could send comes before it starts the helper.
    EXPECT_EQ(oldHelper.state(), QProcess::Running);
    EXPECT_FALSE(oldHelper.waitForFinished(200));
    EXPECT_EQ(::kill(pid_t(oldHelper.processId()), 0), 0);
    EXPECT_FALSE(injected());
}

TEST_F(RelaunchIntegrationTest, TheOldHelperIsEndedBeforeTheNewOneStarts)
{
    relaunch(oldIdentity());

    const QByteArray started = waitForMarker();
    ASSERT_FALSE(started.isEmpty()) << "the new helper did not start";
    ASSERT_TRUE(oldHelper.waitForFinished(10000));
    EXPECT_EQ(oldHelper.exitStatus(), QProcess::CrashExit);  // ended by a signal
    EXPECT_FALSE(injected());
}

}  // namespace
