// End to end on a private sway: the helper, as built into the bundle,
// started with HALVIK_DESKTOP unset in a Wayland session, records the test
// client's window titles into the time database.
#include "PrivateSway.h"

#include "HelperRun.h"
#include "RecordedTitles.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

TEST(SwayHelper, RecordsTheClientsWindowTitles)
{
    PrivateDesktopOptions options;
    options.display = false;
    options.windowManager = false;
    options.pulseAudio = true;  // the helper's call detection reads the sound server too
    PrivateDesktop desktop(options);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateSway sway(desktop);
    ASSERT_TRUE(sway.start()) << sway.error().toStdString();
    WaylandTestClient client(sway, QStringLiteral("Planning.txt"));
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    WaylandTestClient other(sway, QStringLiteral("Other Program"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    // A program no desktop entry, process or accessibility name leads to.
    WaylandTestClient unowned(sway, QStringLiteral("Unowned Notes"), QStringLiteral("org.example.Unfindable"));
    ASSERT_TRUE(unowned.start()) << unowned.error().toStdString();
    ASSERT_TRUE(sway.focus(QStringLiteral("Planning.txt")));
    double switched = 0;

    const HelperRun run = runHelper(sway.clientEnvironment(), [&] {
        QThread::msleep(5000);
        ASSERT_TRUE(client.command(QStringLiteral("title Budget.ods")));
        QThread::msleep(3500);
        switched = ReferenceDate::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(sway.focus(QStringLiteral("Other Program")));
        QThread::msleep(5000);
        ASSERT_TRUE(sway.focus(QStringLiteral("Unowned Notes")));
        QThread::msleep(4000);
    });
    const QString& output = run.output;
    ASSERT_TRUE(run.started) << output.toStdString();
    ASSERT_TRUE(run.ended) << output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << output.toStdString();
    // The log names the source chosen.
    EXPECT_TRUE(output.contains(QStringLiteral("window source wlr-foreign-toplevel"))) << output.toStdString();

    const RecordedTitles recorded = readRecordedTitles(run.startedAt, QStringLiteral("Budget.ods"), output);
    EXPECT_TRUE(recorded.contains(QStringLiteral("Planning.txt"))) << recorded.description;
    EXPECT_TRUE(recorded.contains(QStringLiteral("Budget.ods"))) << recorded.description;
    EXPECT_TRUE(recorded.contains(QStringLiteral("Other Program"))) << recorded.description;
    // Recorded without a process, and said once (by the helper; its
    // extraction service says so in its own log line).
    EXPECT_TRUE(recorded.contains(QStringLiteral("Unowned Notes"))) << recorded.description;
    const QStringList said = output.split(QLatin1Char('\n')).filter(
        QStringLiteral("no process found for the Wayland application \"org.example.Unfindable\""));
    EXPECT_EQ(said.filter(QStringLiteral("HalvikHelper[")).size(), 1) << output.toStdString();
    ASSERT_TRUE(recorded.endOfTitle) << recorded.description;
    EXPECT_LT(*recorded.endOfTitle, switched + 3.0) << recorded.description;
}
