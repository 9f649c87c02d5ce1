// The private desktop itself: its servers start and answer, the test client
// shows up on the display and on the accessibility registry, a server that
// cannot start fails with its log, and nothing outlives the desktop.
#include "PrivateDesktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The pids of the applications on the accessibility registry.
QList<pid_t> registeredApplicationPids(const QString& a11yAddress)
{
    const QString name = QStringLiteral("halvik-harness-registry-check");
    QList<pid_t> pids;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(a11yAddress, name);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                           QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                           QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QDBusArgument children = reply.arguments().constFirst().value<QDBusArgument>();
            QStringList busNames;
            children.beginArray();
            while (!children.atEnd()) {
                QString busName;
                QDBusObjectPath path;
                children.beginStructure();
                children >> busName >> path;
                children.endStructure();
                busNames.append(busName);
            }
            children.endArray();
            for (const QString& busName : busNames) {
                QDBusMessage pidCall = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                                      QStringLiteral("org.freedesktop.DBus"),
                                                                      QStringLiteral("GetConnectionUnixProcessID"));
                pidCall << busName;
                QDBusReply<uint> pid = bus.call(pidCall, QDBus::Block, 5000);
                if (pid.isValid()) pids.append(pid_t(pid.value()));
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return pids;
}

TEST(PrivateDesktop, StartsItsServersAndShowsTheClientOnTheDisplayAndTheRegistry)
{
    PrivateDesktop desktop({.pulseAudio = true});
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();

    // Everything lives in the test's profile, and nothing of an outside
    // session reaches the children.
    const QString home = qEnvironmentVariable("HALVIK_HOME");
    EXPECT_TRUE(desktop.root().startsWith(home));
    const QProcessEnvironment environment = desktop.environment();
    EXPECT_EQ(environment.value(QStringLiteral("DISPLAY")), desktop.display());
    EXPECT_EQ(environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), desktop.sessionBusAddress());
    EXPECT_EQ(environment.value(QStringLiteral("XDG_RUNTIME_DIR")), desktop.runtimeDir());
    EXPECT_EQ(environment.value(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("xcb"));
    EXPECT_EQ(QFileInfo(desktop.runtimeDir()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());

    // Assistive technology is switched on.
    {
        QDBusConnection session = QDBusConnection::connectToBus(desktop.sessionBusAddress(), QStringLiteral("halvik-harness-status"));
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
        const QDBusMessage reply = session.call(get, QDBus::Block, 5000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(reply.arguments().value(0).value<QDBusVariant>().variant().toBool());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("halvik-harness-status"));

    // The window manager answers EWMH.
    const auto wm = desktop.runProgram(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    EXPECT_TRUE(wm.ok()) << wm.errorOutput.toStdString();
    EXPECT_TRUE(wm.output.contains("window id")) << wm.output.toStdString();

    // The sound server plays into the null sink.
    const auto info = desktop.runProgram(QStringLiteral("pactl"), {QStringLiteral("info")});
    ASSERT_TRUE(info.ok()) << info.errorOutput.toStdString();
    EXPECT_TRUE(info.output.contains("Default Sink: " + PrivateDesktop::nullSinkName().toUtf8())) << info.output.toStdString();

    DesktopTestClient client(desktop);
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    const auto window = desktop.waitForWindow(DesktopTestClient::defaultTitle());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->id, client.mainWindow());
    EXPECT_EQ(window->pid, client.pid());

    ASSERT_TRUE(client.command(QStringLiteral("title Quarterly report — Draft"))) << client.error().toStdString();
    EXPECT_TRUE(desktop.waitForWindow(QStringLiteral("Quarterly report — Draft")).has_value());

    const auto second = client.request(QStringLiteral("window Second window"));
    ASSERT_TRUE(second && second->startsWith(QLatin1String("ok "))) << client.error().toStdString();
    const auto secondWindow = desktop.waitForWindow(QStringLiteral("Second window"));
    ASSERT_TRUE(secondWindow.has_value());
    EXPECT_TRUE(desktop.activateWindow(secondWindow->id));
    EXPECT_TRUE(desktop.activateWindow(client.mainWindow()));
    EXPECT_EQ(desktop.activeWindow(), client.mainWindow());

    // xdotool finds it by its title too.
    const auto search = desktop.runProgram(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Quarterly report")});
    EXPECT_TRUE(search.output.contains(QByteArray::number(client.mainWindow()))) << search.output.toStdString();

    // The client registers on the accessibility registry.
    QElapsedTimer timer;
    timer.start();
    QList<pid_t> registered;
    while (!(registered = registeredApplicationPids(desktop.accessibilityBusAddress())).contains(client.pid()) && timer.elapsed() < 15000)
        QThread::msleep(50);
    EXPECT_TRUE(registered.contains(client.pid())) << "registry children: " << registered.size();

    ASSERT_TRUE(client.command(QStringLiteral("focus field"))) << client.error().toStdString();
    const auto pid = client.request(QStringLiteral("pid"));
    EXPECT_EQ(pid, QStringLiteral("ok %1").arg(client.pid()));
    EXPECT_TRUE(client.command(QStringLiteral("quit")));
}

TEST(PrivateDesktop, AServerThatCannotStartFailsWithItsLog)
{
    struct Case {
        const char* what;
        PrivateDesktopOptions options;
        const char* expected;
    };
    const Case cases[] = {
        {"display exits", {.windowManager = false, .sessionBus = false, .accessibility = false, .xvfbProgram = QStringLiteral("false")},
         "xvfb did not report its display number"},
        {"no such window manager",
         {.sessionBus = false, .accessibility = false, .openboxProgram = QStringLiteral("/nonexistent/openbox")},
         "openbox could not be started"},
        {"bus exits", {.display = false, .accessibility = false, .dbusDaemonProgram = QStringLiteral("false")},
         "session-bus did not print its address"},
        {"sound server exits",
         {.display = false, .sessionBus = false, .accessibility = false, .pulseAudio = true, .pulseAudioProgram = QStringLiteral("false")},
         "pulseaudio exited before listening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateDesktop desktop(c.options);
        EXPECT_FALSE(desktop.start());
        EXPECT_TRUE(desktop.error().contains(QLatin1String(c.expected))) << desktop.error().toStdString();
        // The failing server's log is part of the message.
        EXPECT_TRUE(desktop.error().contains(QLatin1String("$ "))) << desktop.error().toStdString();
    }
}

TEST(PrivateDesktop, NothingOutlivesTheDesktopAndTheProcessEnvironmentComesBack)
{
    const QByteArray displayBefore = qgetenv("DISPLAY");
    QList<pid_t> pids;
    pid_t clientPid = 0;
    {
        PrivateDesktop desktop({.pulseAudio = true});
        ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
        desktop.applyToProcess();
        EXPECT_EQ(qEnvironmentVariable("DISPLAY"), desktop.display());
        EXPECT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), desktop.sessionBusAddress());
        DesktopTestClient client(desktop);
        ASSERT_TRUE(client.start()) << client.error().toStdString();
        clientPid = client.pid();
        QProcess* recorder = desktop.startProgram(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")},
                                                  QStringLiteral("parecord"));
        ASSERT_NE(recorder, nullptr);
        pids = desktop.serverPids();
        pids.append(pid_t(recorder->processId()));
        // The launcher's own accessibility bus daemon is among them.
        EXPECT_GE(pids.size(), 8);
    }
    EXPECT_EQ(qgetenv("DISPLAY"), displayBefore);
    EXPECT_TRUE(PrivateDesktop::isProcessGone(clientPid));
    for (pid_t pid : pids) EXPECT_TRUE(PrivateDesktop::isProcessGone(pid)) << "pid " << pid << " outlived the desktop";
}

}  // namespace
