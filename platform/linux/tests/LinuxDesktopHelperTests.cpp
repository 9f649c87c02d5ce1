// End to end on a private X11 desktop: the helper, as built into the bundle,
// started with HALVIK_DESKTOP unset, records the test client's window titles
// into the time database.
#include "PrivateDesktop.h"

#include "RecordedTitles.h"
#include "foundation/Profile.h"

#include <QDateTime>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

PrivateDesktopOptions options()
{
    PrivateDesktopOptions o;
    o.pulseAudio = true;  // the helper's call detection reads the sound server too
    return o;
}

}  // namespace

// The helper, as built into the bundle, with HALVIK_DESKTOP unset on the
// private desktop: it records the client's window titles, and the activity
// ends when another window comes to the front.
TEST(RealDesktopHelper, RecordsTheClientsWindowTitles)
{
    PrivateDesktop desktop(options());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    DesktopTestClient client(desktop);
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    ASSERT_TRUE(client.command(QStringLiteral("title Planning.txt")));
    DesktopTestClient other(desktop);
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    ASSERT_TRUE(other.command(QStringLiteral("title Other Program")));
    ASSERT_TRUE(desktop.activateWindow(client.mainWindow()));

    QProcess helper;
    QProcessEnvironment environment = desktop.environment();
    environment.remove(QStringLiteral("HALVIK_DESKTOP"));
    environment.remove(QStringLiteral("HALVIK_SCENARIO_SPEED"));
    environment.insert(QStringLiteral("HALVIK_HOME"), *Profile::root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral(HALVIK_HELPER_EXECUTABLE), {});
    ASSERT_TRUE(helper.waitForStarted()) << helper.errorString().toStdString();
    const double started = ReferenceDate::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());

    // A few samples of each title (the first wait also covers the helper's
    // start), then the other program.
    QThread::msleep(5000);
    ASSERT_TRUE(client.command(QStringLiteral("title Budget.ods")));
    QThread::msleep(3500);
    const double switched = ReferenceDate::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(desktop.activateWindow(other.mainWindow()));
    QThread::msleep(5000);

    // The helper writes what it has when it is asked to quit.
    ::kill(pid_t(helper.processId()), SIGTERM);
    const bool ended = helper.waitForFinished(30000);
    const QString output = QString::fromLocal8Bit(helper.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << output.toStdString();

    const RecordedTitles recorded = readRecordedTitles(started, QStringLiteral("Budget.ods"), output);
    EXPECT_TRUE(recorded.contains(QStringLiteral("Planning.txt"))) << recorded.description;
    EXPECT_TRUE(recorded.contains(QStringLiteral("Budget.ods"))) << recorded.description;
    EXPECT_TRUE(recorded.contains(QStringLiteral("Other Program"))) << recorded.description;
    // The title's activity ended when the other window came to the front
    // (within a couple of samples), not when the helper quit.
    ASSERT_TRUE(recorded.endOfTitle) << recorded.description;
    EXPECT_LT(*recorded.endOfTitle, switched + 3.0) << recorded.description;
}
