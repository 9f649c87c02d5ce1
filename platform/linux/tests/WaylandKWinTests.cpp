// The KWin route on a private, headless KWin (kwin_wayland --virtual): our
// script is loaded, reports activation and caption changes with the pid,
// takes requests, refuses nobody's reports but KWin's, and is gone after
// the source.
#include "PrivateCompositors.h"
#include "PrivateSway.h"

#include "linux/KWinWindowSource.h"
#include "linux/WindowSourceChoice.h"

#include "foundation/Profile.h"

#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

QString describe(const KWinScriptWindowSource& source)
{
    QStringList lines;
    const auto front = source.frontmost();
    for (const LinuxWindow& w : source.windows())
        lines << QStringLiteral("\"%1\" class \"%2\" pid %3").arg(w.title, w.wmClass).arg(w.pid);
    lines << QStringLiteral("front: %1").arg(front ? front->title : QStringLiteral("none"));
    return lines.join(QLatin1Char('\n'));
}

struct KWinSession {
    PrivateDesktop desktop{waylandDesktopOptions()};
    PrivateKWin kwin{desktop};
    QString scripts;

    KWinScriptWindowSource::Options options() const
    {
        KWinScriptWindowSource::Options options;
        options.busAddress = desktop.sessionBusAddress();
        options.scriptDirectory = scripts;
        options.timeout = std::chrono::seconds(10);
        return options;
    }
};

}  // namespace

TEST(KWinWindowSource, ReportsActivationAndCaptionChangesWithThePidAndIsGoneAfterwards)
{
    KWinSession session;
    ASSERT_TRUE(session.desktop.start()) << session.desktop.error().toStdString();
    ASSERT_TRUE(session.kwin.start()) << session.kwin.error().toStdString();
    session.scripts = session.desktop.runtimeDir() + QStringLiteral("/scripts");

    QString plugin;
    {
        KWinScriptWindowSource source(session.options());
        ASSERT_TRUE(source.available()) << source.connectionError().toStdString() << "\n" << session.kwin.log().toStdString();
        plugin = source.pluginName();
        EXPECT_EQ(session.kwin.isScriptLoaded(plugin), true);
        EXPECT_TRUE(source.serviceName().contains(Profile::scope()));
        EXPECT_FALSE(source.frontmostPid());  // nothing is open yet
        std::atomic<int> activations{0};
        source.setObserver([&](const DesktopEvent& event) {
            if (event.kind == DesktopEvent::Kind::applicationActivated) ++activations;
        });

        WaylandTestClient planning(session.kwin.clientEnvironment(), [&] { return session.kwin.log(); },
                                   QStringLiteral("Planning.txt"));
        ASSERT_TRUE(planning.start()) << planning.error().toStdString();
        ASSERT_TRUE(eventually([&] { return source.frontmost() && source.frontmost()->title == QLatin1String("Planning.txt"); }))
            << describe(source).toStdString() << "\n" << session.kwin.log().toStdString();
        EXPECT_EQ(source.frontmostPid(), planning.pid()) << describe(source).toStdString();
        EXPECT_EQ(source.frontmost()->windowClass, QStringLiteral("halvik-desktop-test-client")) << describe(source).toStdString();
        EXPECT_GE(activations.load(), 1);

        // A caption change of the active window.
        ASSERT_TRUE(planning.command(QStringLiteral("title Budget.ods")));
        EXPECT_TRUE(eventually([&] { return source.frontmost() && source.frontmost()->title == QLatin1String("Budget.ods"); }))
            << describe(source).toStdString();

        // A second window takes the focus; activating the first one brings it back.
        WaylandTestClient other(session.kwin.clientEnvironment(), [&] { return session.kwin.log(); },
                                QStringLiteral("Other Program"));
        ASSERT_TRUE(other.start()) << other.error().toStdString();
        ASSERT_TRUE(eventually([&] { return source.windows().size() == 2; })) << describe(source).toStdString();
        ASSERT_TRUE(eventuallyRepeating([&] { source.activate(other.pid()); },
                                        [&] { return source.frontmostPid() == other.pid(); }))
            << describe(source).toStdString();
        EXPECT_EQ(source.windows().value(0).title, QStringLiteral("Other Program"));  // front to back
        ASSERT_TRUE(source.activate(planning.pid()));
        EXPECT_TRUE(eventuallyRepeating([&] { source.activate(planning.pid()); },
                                        [&] { return source.frontmostPid() == planning.pid(); }))
            << describe(source).toStdString();
        EXPECT_EQ(source.frontmost()->title, QStringLiteral("Budget.ods"));

        // The window list on request, and a closed window leaves it.
        source.requestWindows();
        ASSERT_TRUE(other.command(QStringLiteral("quit")));
        EXPECT_TRUE(eventually([&] { return source.windows().size() == 1; })) << describe(source).toStdString();
    }
    // The source unloaded its script.
    EXPECT_EQ(session.kwin.isScriptLoaded(plugin), false);
    EXPECT_TRUE(QDir(session.scripts).entryList(QDir::Files).isEmpty());
}

TEST(KWinWindowSource, RefusesReportsFromAnyPeerButKWin)
{
    KWinSession session;
    ASSERT_TRUE(session.desktop.start()) << session.desktop.error().toStdString();
    ASSERT_TRUE(session.kwin.start()) << session.kwin.error().toStdString();
    session.scripts = session.desktop.runtimeDir() + QStringLiteral("/scripts");
    KWinScriptWindowSource source(session.options());
    ASSERT_TRUE(source.available()) << source.connectionError().toStdString();
    WaylandTestClient planning(session.kwin.clientEnvironment(), [&] { return session.kwin.log(); },
                               QStringLiteral("Planning.txt"));
    ASSERT_TRUE(planning.start()) << planning.error().toStdString();
    ASSERT_TRUE(eventually([&] { return source.frontmostPid() == planning.pid(); })) << describe(source).toStdString();

    // Another client of the bus pretends to report a window.
    const QDBusMessage reply = callOnBus(
        session.desktop.sessionBusAddress(), source.serviceName(), KWinScriptWindowSource::objectPath(),
        KWinScriptWindowSource::interfaceName(), QStringLiteral("report"),
        {QStringLiteral(R"({"active": "x", "windows": [{"id": "x", "title": "Forged", "pid": 1}]})")});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    const QDBusMessage poll = callOnBus(session.desktop.sessionBusAddress(), source.serviceName(),
                                        KWinScriptWindowSource::objectPath(), KWinScriptWindowSource::interfaceName(),
                                        QStringLiteral("nextRequest"));
    EXPECT_EQ(poll.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_EQ(source.refusedCalls(), 2);
    EXPECT_EQ(source.frontmostPid(), planning.pid());
    EXPECT_EQ(source.frontmost()->title, QStringLiteral("Planning.txt"));
}

TEST(KWinWindowSource, TheSessionsChoiceFindsKWinOnTheBus)
{
    KWinSession session;
    ASSERT_TRUE(session.desktop.start()) << session.desktop.error().toStdString();
    ASSERT_TRUE(session.kwin.start()) << session.kwin.error().toStdString();
    // This process in that session (its first use of the session bus).
    session.desktop.applyToProcess();
    qputenv("WAYLAND_DISPLAY", session.kwin.waylandSocket().toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    qunsetenv("XDG_CURRENT_DESKTOP");  // the bus decides
    qunsetenv("DISPLAY");
    const SessionFacts facts = SessionFacts::current();
    EXPECT_TRUE(facts.busNames.contains(QStringLiteral("org.kde.KWin"))) << facts.busNames.join(QLatin1Char(' ')).toStdString();
    const SourceChoice choice = chooseSources(facts);
    EXPECT_EQ(choice.windows, WindowRoute::kwinScript) << choice.reason.toStdString();
    // KWin offers its idle protocol.
    EXPECT_EQ(choice.idle, IdleRoute::waylandNotify) << facts.waylandGlobals.join(QLatin1Char(' ')).toStdString();
    const LinuxDesktop::Sources sources = makeSessionSources();
    ASSERT_TRUE(sources.windows);
    EXPECT_EQ(sources.windows->kind(), QStringLiteral("kwin-script"));
    EXPECT_TRUE(sources.windows->available());
}
