// The Wayland sources on a private, headless sway: the toplevel manager's
// frontmost window follows focus and title changes, and the idle
// notifications' idle time grows and resets.
#include "PrivateSway.h"

#include "linux/QtPlatformChoice.h"
#include "linux/WaylandIdleSource.h"
#include "linux/WaylandWindowSource.h"
#include "linux/WindowSourceChoice.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString describe(const WaylandToplevelWindowSource& source)
{
    QStringList lines;
    for (const auto& t : source.toplevels())
        lines << QStringLiteral("%1 \"%2\" pid %3%4").arg(t.appId, t.title).arg(t.pid).arg(t.activated ? " (activated)" : "");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TEST(SwayWindowSource, FrontmostIdentityAndTitleFollowFocusAndTitleChanges)
{
    PrivateDesktop desktop(waylandDesktopOptions());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateSway sway(desktop);
    ASSERT_TRUE(sway.start()) << sway.error().toStdString();

    WaylandToplevelWindowSource::Options options;
    options.display = sway.waylandSocket();
    WaylandToplevelWindowSource source(options);
    ASSERT_TRUE(source.available()) << source.connectionError().toStdString();
    std::atomic<int> activations{0};
    source.setObserver([&](const DesktopEvent& event) {
        if (event.kind == DesktopEvent::Kind::applicationActivated) ++activations;
    });

    // Both clients run the same program: each window's owner is the newest
    // process of it when the window appeared, so the second one starts only
    // once the first one's window is there.
    WaylandTestClient planning(sway, QStringLiteral("Planning.txt"));
    ASSERT_TRUE(planning.start()) << planning.error().toStdString();
    ASSERT_TRUE(eventually([&] { return source.toplevels().size() == 1; })) << describe(source).toStdString();
    WaylandTestClient other(sway, QStringLiteral("Other Program"));
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    ASSERT_TRUE(eventually([&] { return source.toplevels().size() == 2; })) << describe(source).toStdString();

    const auto all = source.toplevels();
    ASSERT_EQ(all.size(), 2);
    for (const auto& toplevel : all)
        EXPECT_EQ(toplevel.appId, QStringLiteral("halvik-desktop-test-client")) << describe(source).toStdString();
    EXPECT_EQ(all[0].pid, planning.pid()) << describe(source).toStdString();
    EXPECT_EQ(all[1].pid, other.pid()) << describe(source).toStdString();

    ASSERT_TRUE(sway.focus(QStringLiteral("Planning.txt")));
    ASSERT_TRUE(eventually([&] { return source.frontmost() && source.frontmost()->title == QLatin1String("Planning.txt"); }))
        << describe(source).toStdString();
    EXPECT_EQ(source.frontmostPid(), planning.pid());
    EXPECT_GE(activations.load(), 1);
    EXPECT_EQ(source.windows().value(0).title, QStringLiteral("Planning.txt"));  // front to back
    EXPECT_EQ(source.windows().size(), 2);

    ASSERT_TRUE(planning.command(QStringLiteral("title Budget.ods")));
    EXPECT_TRUE(eventually([&] { return source.frontmost() && source.frontmost()->title == QLatin1String("Budget.ods"); }))
        << describe(source).toStdString();

    ASSERT_TRUE(sway.focus(QStringLiteral("Other Program")));
    EXPECT_TRUE(eventually([&] { return source.frontmost() && source.frontmost()->title == QLatin1String("Other Program"); }))
        << describe(source).toStdString();
    EXPECT_EQ(source.windows().value(0).title, QStringLiteral("Other Program"));
    EXPECT_EQ(source.frontmostPid(), other.pid());

    {
        // No process of the program is found: the windows are still listed
        // with their app id and title, under one stand-in pid, until the
        // accessibility lookup names their owner.
        WaylandToplevelWindowSource::Options blindOptions;
        blindOptions.display = sway.waylandSocket();
        blindOptions.processes = [] { return QList<WaylandProcess>{}; };
        WaylandToplevelWindowSource blind(blindOptions);
        ASSERT_TRUE(blind.available()) << blind.connectionError().toStdString();
        ASSERT_TRUE(eventually([&] { return blind.frontmost() && blind.frontmost()->title == QLatin1String("Other Program"); }))
            << describe(blind).toStdString();
        EXPECT_EQ(blind.frontmost()->pid, 0);
        const auto standIn = blind.frontmostPid();
        ASSERT_TRUE(standIn);
        EXPECT_TRUE(StandInPids::contains(*standIn));
        const QList<LinuxWindow> listed = blind.windows();
        ASSERT_EQ(listed.size(), 2);
        for (const LinuxWindow& window : listed) EXPECT_EQ(window.pid, *standIn) << window.title.toStdString();
        EXPECT_EQ(listed[0].title, QStringLiteral("Other Program"));
        EXPECT_EQ(listed[0].wmClass, QStringLiteral("halvik-desktop-test-client"));

        QStringList askedFor;
        blind.setAccessibilityOwner([&](const QStringList& names) {
            askedFor = names;
            return pid_t(other.pid());
        });
        EXPECT_EQ(askedFor.value(0), QStringLiteral("halvik-desktop-test-client"));
        EXPECT_EQ(blind.frontmostPid(), other.pid()) << describe(blind).toStdString();
    }

    // A window that closes leaves the list.
    ASSERT_TRUE(other.command(QStringLiteral("quit")));
    EXPECT_TRUE(eventually([&] { return source.toplevels().size() == 1; })) << describe(source).toStdString();
}

TEST(SwayWindowSource, ChoiceFindsTheToplevelManager)
{
    PrivateDesktop desktop(waylandDesktopOptions());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateSway sway(desktop);
    ASSERT_TRUE(sway.start()) << sway.error().toStdString();
    sway.applyToProcess();
    const SessionFacts facts = SessionFacts::current();
    EXPECT_TRUE(facts.waylandGlobals.contains(QStringLiteral("zwlr_foreign_toplevel_manager_v1")));
    const SourceChoice choice = chooseSources(facts);
    EXPECT_EQ(choice.windows, WindowRoute::wlrForeignToplevel) << choice.reason.toStdString();
    EXPECT_EQ(choice.idle, IdleRoute::waylandNotify) << choice.reason.toStdString();
    // Qt's platform for our own windows: the Wayland plugin.
    qunsetenv("QT_QPA_PLATFORM");
    const QtPlatformChoice platform = prepareQtPlatform();
    EXPECT_TRUE(platform.usable) << platform.reason.toStdString();
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");
    const LinuxDesktop::Sources sources = makeSessionSources();
    ASSERT_TRUE(sources.windows);
    EXPECT_EQ(sources.windows->kind(), QStringLiteral("wlr-foreign-toplevel"));
    EXPECT_TRUE(sources.windows->available());
}

namespace {

// Input as the compositor counts it (the private sway has no input
// devices): its seat's cursor moved and clicked over IPC.
bool giveInput(const PrivateSway& sway)
{
    for (const char* step : {"cursor move 5 5", "cursor press button1", "cursor release button1"}) {
        if (!sway.swaymsg({QStringLiteral("seat seat0 ") + QLatin1String(step)}).ok()) return false;
    }
    return true;
}

}  // namespace

TEST(SwayIdleSource, IdleTimeGrowsAndResetsOnInput)
{
    PrivateDesktop desktop(waylandDesktopOptions());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    PrivateSway sway(desktop);
    ASSERT_TRUE(sway.start()) << sway.error().toStdString();

    auto idle = makeWaylandIdleSource(sway.waylandSocket());
    ASSERT_TRUE(idle) << sway.log().toStdString();
    EXPECT_FALSE(idle->kind().isEmpty());

    // No input: past the notification's timeout it keeps growing.
    ASSERT_TRUE(eventually([&] { return idle->secondsSinceLastInput().value_or(0) >= 2.5; }, std::chrono::seconds(8)))
        << idle->secondsSinceLastInput().value_or(-1);
    const double before = *idle->secondsSinceLastInput();
    QThread::msleep(500);
    EXPECT_GT(*idle->secondsSinceLastInput(), before);

    // Input: back under a second, then growing again.
    ASSERT_TRUE(giveInput(sway));
    EXPECT_TRUE(eventually([&] { return idle->secondsSinceLastInput().value_or(99) < 1.0; }, std::chrono::seconds(5)))
        << idle->secondsSinceLastInput().value_or(-1);
    EXPECT_TRUE(eventually([&] { return idle->secondsSinceLastInput().value_or(0) >= 2.0; }, std::chrono::seconds(8)));
}
