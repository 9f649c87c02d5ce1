// End to end on a private KWin and a private GNOME Shell: the helper, as
// built into the bundle, started with HALVIK_DESKTOP unset, chooses the
// desktop's route by itself and records the test client's window titles
// into the time database. The test moves the focus through a source of its
// own.
#include "PrivateCompositors.h"
#include "PrivateSway.h"

#include "HelperRun.h"
#include "RecordedTitles.h"
#include "linux/GnomeShellWindowSource.h"
#include "linux/KWinWindowSource.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

// The steps both desktops take, `focus` moving the focus to a client.
void playTheDay(WaylandTestClient& planning, WaylandTestClient& other, const std::function<bool(pid_t)>& focus)
{
    QThread::msleep(5000);
    ASSERT_TRUE(planning.command(QStringLiteral("title Budget.ods")));
    QThread::msleep(3500);
    ASSERT_TRUE(focus(other.pid()));
    QThread::msleep(4000);
}

void expectRecorded(const HelperRun& run, const QString& windowSource)
{
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.toStdString();
    // The log names the source chosen.
    EXPECT_TRUE(run.output.contains(QStringLiteral("window source ") + windowSource)) << run.output.toStdString();
    const RecordedTitles recorded = readRecordedTitles(run.startedAt, QStringLiteral("Budget.ods"), run.output);
    for (const char* title : {"Planning.txt", "Budget.ods", "Other Program"})
        EXPECT_TRUE(recorded.contains(QLatin1String(title))) << title << "\n" << recorded.description;
}

}  // namespace

TEST(KWinHelper, RecordsTheClientsWindowTitles)
{
    PrivateDesktopOptions options = waylandDesktopOptions();
    options.accessibility = true;
    options.pulseAudio = true;  // the helper's call detection reads the sound server too
    PrivateDesktop desktop(options);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateKWin kwin(desktop);
    ASSERT_TRUE(kwin.start()) << kwin.error().toStdString();
    const auto log = [&] { return kwin.log(); };
    WaylandTestClient planning(kwin.clientEnvironment(), log, QStringLiteral("Planning.txt"));
    ASSERT_TRUE(planning.start()) << planning.error().toStdString();
    WaylandTestClient other(kwin.clientEnvironment(), log, QStringLiteral("Other Program"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();

    KWinScriptWindowSource::Options sourceOptions;
    sourceOptions.busAddress = desktop.sessionBusAddress();
    sourceOptions.scriptDirectory = desktop.runtimeDir() + QStringLiteral("/scripts");
    KWinScriptWindowSource focuser(sourceOptions);
    ASSERT_TRUE(focuser.available()) << focuser.connectionError().toStdString();
    const auto focus = [&](pid_t pid) {
        return eventuallyRepeating([&] { focuser.activate(pid); }, [&] { return focuser.frontmostPid() == pid; });
    };
    ASSERT_TRUE(focus(planning.pid()));

    const HelperRun run = runHelper(kwin.clientEnvironment(), [&] { playTheDay(planning, other, focus); });
    expectRecorded(run, QStringLiteral("kwin-script"));
    // The helper's script went as it quit; the test's own is still there.
    EXPECT_EQ(kwin.isScriptLoaded(KWinScriptWindowSource::pluginNameFor(QStringLiteral("HalvikHelper"))), false);
    EXPECT_EQ(kwin.isScriptLoaded(focuser.pluginName()), true);
}

TEST(GnomeShellHelper, RecordsTheClientsWindowTitles)
{
    PrivateDesktopOptions options = waylandDesktopOptions(true);
    options.accessibility = true;
    options.pulseAudio = true;
    PrivateDesktop desktop(options);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    QString error;
    ASSERT_TRUE(GnomeShellWindowSource::installExtension(desktop.dataHome(), 43, &error)) << error.toStdString();
    PrivateGnomeShell shell(desktop);
    ASSERT_TRUE(shell.start()) << shell.error().toStdString();
    const auto log = [&] { return shell.log(); };
    WaylandTestClient planning(shell.clientEnvironment(), log, QStringLiteral("Planning.txt"));
    ASSERT_TRUE(planning.start()) << planning.error().toStdString();
    WaylandTestClient other(shell.clientEnvironment(), log, QStringLiteral("Other Program"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();

    GnomeShellWindowSource::Options sourceOptions;
    sourceOptions.busAddress = desktop.sessionBusAddress();
    sourceOptions.dataHome = desktop.dataHome();
    GnomeShellWindowSource focuser(sourceOptions);
    ASSERT_TRUE(focuser.enableExtension());
    ASSERT_TRUE(eventually([&] { return focuser.available(); })) << focuser.connectionError().toStdString();
    const auto focus = [&](pid_t pid) {
        return eventuallyRepeating([&] { focuser.activate(pid); }, [&] { return focuser.frontmostPid() == pid; });
    };
    ASSERT_TRUE(focus(planning.pid()));

    const HelperRun run = runHelper(shell.clientEnvironment(), [&] { playTheDay(planning, other, focus); });
    expectRecorded(run, QStringLiteral("gnome-shell-extension"));
}
