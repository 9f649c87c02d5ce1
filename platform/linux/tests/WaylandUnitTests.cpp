// The choice of the session's sources, the idle clock of notification-based
// idle sources, and finding the owner of a Wayland toplevel from its app id.
#include "linux/QtPlatformChoice.h"
#include "linux/WaylandIdleSource.h"
#include "linux/WaylandWindowSource.h"
#include "linux/WindowSourceChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SourceChoice, FollowsTheSessionAndWhatTheCompositorOffers)
{
    const QStringList wlroots{QStringLiteral("wl_seat"), QStringLiteral("zwlr_foreign_toplevel_manager_v1"),
                              QStringLiteral("org_kde_kwin_idle")};
    const QStringList wlrootsNewer{QStringLiteral("wl_seat"), QStringLiteral("zwlr_foreign_toplevel_manager_v1"),
                                   QStringLiteral("ext_idle_notifier_v1")};
    const QStringList plain{QStringLiteral("wl_seat"), QStringLiteral("wl_compositor")};
    struct Case {
        const char* name;
        SessionFacts facts;
        WindowRoute windows;
        IdleRoute idle;
    } cases[] = {
        {"X11 session", {"x11", "", ":0", "XFCE", {}}, WindowRoute::x11, IdleRoute::x11},
        // A stray WAYLAND_DISPLAY in an X11 session changes nothing.
        {"X11 session, stray Wayland display", {"x11", "wayland-0", ":0", "XFCE", wlroots}, WindowRoute::x11, IdleRoute::x11},
        {"no session type, X display only", {"", "", ":1", "", {}}, WindowRoute::x11, IdleRoute::x11},
        {"nothing at all", {"tty", "", "", "", {}}, WindowRoute::none, IdleRoute::dbus},
        {"sway", {"wayland", "wayland-1", ":0", "sway", wlroots}, WindowRoute::wlrForeignToplevel, IdleRoute::waylandNotify},
        {"sway without XWayland", {"wayland", "wayland-1", "", "sway", wlrootsNewer}, WindowRoute::wlrForeignToplevel,
         IdleRoute::waylandNotify},
        // WAYLAND_DISPLAY alone (a compositor started from a terminal).
        {"wlroots, no session type", {"", "wayland-1", "", "", wlroots}, WindowRoute::wlrForeignToplevel, IdleRoute::waylandNotify},
        // A compositor without the toplevel manager: XWayland's windows, or none.
        {"other compositor with XWayland", {"wayland", "wayland-0", ":0", "GNOME", plain}, WindowRoute::x11, IdleRoute::dbus},
        {"other compositor, no XWayland", {"wayland", "wayland-0", "", "GNOME", plain}, WindowRoute::none, IdleRoute::dbus},
        // The compositor could not be reached: XWayland only.
        {"unreachable compositor", {"wayland", "wayland-9", ":0", "KDE", {}}, WindowRoute::x11, IdleRoute::dbus},
    };
    for (const Case& c : cases) {
        const SourceChoice choice = chooseSources(c.facts);
        EXPECT_EQ(choice.windows, c.windows) << c.name;
        EXPECT_EQ(choice.idle, c.idle) << c.name;
        EXPECT_FALSE(choice.reason.isEmpty()) << c.name;
    }
}

TEST(IdleNotificationClock, CountsFromWhenIdleBeganAndFromTheResumption)
{
    using Clock = IdleNotificationClock::Clock;
    const Clock::time_point t0{};
    IdleNotificationClock clock(1000ms, t0);
    // Before any notification: growing, but never past the timeout.
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 400ms), 0.4);
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 5s), 1.0);
    // Idle notified at 3 s: idle began at 2 s, and it keeps growing.
    clock.idled(t0 + 3s);
    EXPECT_TRUE(clock.isIdle());
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 3s), 1.0);
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 62s), 60.0);
    // A repeated notification changes nothing.
    clock.idled(t0 + 70s);
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 72s), 70.0);
    // Input resumed: back to 0, then growing up to the timeout.
    clock.resumed(t0 + 80s);
    EXPECT_FALSE(clock.isIdle());
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 80s), 0.0);
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 80500ms), 0.5);
    EXPECT_DOUBLE_EQ(clock.secondsSinceLastInput(t0 + 90s), 1.0);
    // Idle again right after resuming: never before the resumption.
    IdleNotificationClock quick(1000ms, t0);
    quick.resumed(t0 + 10s);
    quick.idled(t0 + 10200ms);
    EXPECT_DOUBLE_EQ(quick.secondsSinceLastInput(t0 + 11s), 1.0);
    // A clock going back answers 0, not a negative time.
    EXPECT_DOUBLE_EQ(quick.secondsSinceLastInput(t0), 0.0);
}

namespace {

void writeEntry(const QString& folder, const QString& id, const QString& exec)
{
    QDir().mkpath(folder + QStringLiteral("/applications"));
    QFile file(folder + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + exec.toUtf8() + " %U\n");
}

}  // namespace

TEST(WaylandOwners, NewestProcessOfTheEntrysProgramOfThisUser)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    writeEntry(data.path(), QStringLiteral("org.example.Notes"), QStringLiteral("/opt/notes/bin/notes-app"));
    writeEntry(data.path(), QStringLiteral("org.example.Viewer"), QStringLiteral("env GDK_BACKEND=wayland viewer"));
    const DesktopEntryIndex entries(QStringList{data.path()}, QStringLiteral("en_US"));
    const uid_t me = 1000, other = 1001;
    const QList<WaylandProcess> processes = {
        {100, me, QStringLiteral("/opt/notes/bin/notes-app"), 500},
        {101, me, QStringLiteral("/opt/notes/bin/notes-app"), 900},     // newer: wins
        {102, other, QStringLiteral("/opt/notes/bin/notes-app"), 990},  // another user's: never
        {200, me, QStringLiteral("/usr/local/bin/viewer"), 10},         // Exec by file name
        {300, me, QStringLiteral("/usr/bin/foot"), 20},                 // no entry: the app id is the program
        {400, me, QStringLiteral("/usr/lib/kde/Dolphin"), 30},          // the app id's last part, case aside
        {500, other, QStringLiteral("/usr/bin/secret"), 40},
        {600, me, QStringLiteral("/opt/tool/my_tool"), 50},             // the toolkit made the app id "my-tool"
    };
    struct Case {
        const char* appId;
        pid_t pid;
    } cases[] = {
        {"org.example.Notes", 101},
        {"org.example.Viewer", 200},
        {"foot", 300},
        {"org.kde.dolphin", 400},
        {"my-tool", 600},
        {"secret", 0},       // only another user runs it
        {"unknown.App", 0},  // nothing fits
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaylandOwners::resolve(QString::fromUtf8(c.appId), entries, processes, me), c.pid) << c.appId;
    }
}

TEST(WaylandOwners, ProcessesOfAnotherCompositorNeverFit)
{
    const DesktopEntryIndex entries(QStringList{}, QStringLiteral("en_US"));
    const QString ours = WaylandOwners::socketPath(QStringLiteral("wayland-1"), QStringLiteral("/run/user/1000"));
    EXPECT_EQ(ours, QStringLiteral("/run/user/1000/wayland-1"));
    EXPECT_EQ(WaylandOwners::socketPath({}, QStringLiteral("/run/user/1000")), QStringLiteral("/run/user/1000/wayland-0"));
    EXPECT_EQ(WaylandOwners::socketPath(QStringLiteral("/tmp/x/wayland-5"), QStringLiteral("/run/user/1000")),
              QStringLiteral("/tmp/x/wayland-5"));
    QList<WaylandProcess> processes = {
        {10, 1000, QStringLiteral("/usr/bin/foot"), 1, QStringLiteral("/run/user/1000/wayland-1")},
        {20, 1000, QStringLiteral("/usr/bin/foot"), 2, QString()},                            // names none
        {30, 1000, QStringLiteral("/usr/bin/foot"), 3, QStringLiteral("/run/user/1000/wayland-2")},  // another compositor
    };
    EXPECT_EQ(WaylandOwners::candidates(QStringLiteral("foot"), entries, processes, 1000, ours), QList<pid_t>{10});
    processes.removeFirst();
    EXPECT_EQ(WaylandOwners::candidates(QStringLiteral("foot"), entries, processes, 1000, ours), QList<pid_t>{20});
    EXPECT_EQ(WaylandOwners::candidates(QStringLiteral("foot"), entries, processes, 1000), (QList<pid_t>{20, 30}));
    // A process started after the window appeared is not its owner.
    processes.append({40, 1000, QStringLiteral("/usr/bin/foot"), 900, QString()});
    EXPECT_EQ(WaylandOwners::candidates(QStringLiteral("foot"), entries, processes, 1000, {}, 100), (QList<pid_t>{20, 30}));
    EXPECT_GT(WaylandOwners::ticksSinceBoot(), 0u);
}

TEST(WaylandOwners, SeveralInstancesGetOneWindowEach)
{
    const QList<pid_t> three{10, 20, 30};  // oldest first
    struct Case {
        int rank, count;
        pid_t pid;
    } cases[] = {
        {0, 1, 30},                          // one window: the newest
        {0, 3, 10}, {1, 3, 20}, {2, 3, 30},  // as many windows as instances: in start order
        {1, 2, 20},
        {3, 4, 30},                          // more windows than instances: the newest
    };
    for (const Case& c : cases) EXPECT_EQ(WaylandOwners::pick(three, c.rank, c.count), c.pid) << c.rank << "/" << c.count;
    EXPECT_EQ(WaylandOwners::pick({}, 0, 1), 0);
}

TEST(WaylandToplevelWindowSource, WithoutACompositorAnswersNothing)
{
    WaylandToplevelWindowSource::Options options;
    options.display = QDir::tempPath() + QStringLiteral("/halvik-no-such-wayland-socket");
    WaylandToplevelWindowSource source(options);
    EXPECT_FALSE(source.available());
    EXPECT_FALSE(source.connectionError().isEmpty());
    EXPECT_FALSE(source.frontmostPid());
    EXPECT_TRUE(source.windows().isEmpty());
    EXPECT_FALSE(source.activate(1234));
    EXPECT_EQ(makeWaylandIdleSource(options.display), nullptr);
}

namespace {

// Sets (or, with nullptr, removes) variables until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt});
            if (value) {
                qputenv(name, value);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }

private:
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};

}  // namespace

TEST(QtPlatformChoice, SaysWhyNoPlatformCanStartAndNeverKeepsOneThatCannot)
{
    const QByteArray missing = QFile::encodeName(QDir::tempPath() + QStringLiteral("/halvik-no-such-wayland-socket"));
    {
        ScopedEnvironment environment{{"QT_QPA_PLATFORM", "offscreen"}, {"WAYLAND_DISPLAY", nullptr}, {"DISPLAY", nullptr}};
        const QtPlatformChoice choice = prepareQtPlatform();
        EXPECT_FALSE(choice.usable);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");  // the caller's own, kept
    }
    {
        ScopedEnvironment environment{{"QT_QPA_PLATFORM", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"DISPLAY", nullptr}};
        const QtPlatformChoice choice = prepareQtPlatform();
        EXPECT_FALSE(choice.usable);
        EXPECT_TRUE(choice.reason.contains(QStringLiteral("neither WAYLAND_DISPLAY nor DISPLAY"))) << choice.reason.toStdString();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }
    {
        // An explicit platform whose display cannot be reached is dropped
        // (Qt would stop the program).
        ScopedEnvironment environment{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", missing.constData()},
                                      {"DISPLAY", nullptr}};
        const QtPlatformChoice choice = prepareQtPlatform();
        EXPECT_FALSE(choice.usable);
        EXPECT_TRUE(choice.reason.contains(QStringLiteral("cannot be reached"))) << choice.reason.toStdString();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }
    {
        ScopedEnvironment environment{{"QT_QPA_PLATFORM", nullptr}, {"WAYLAND_DISPLAY", missing.constData()},
                                      {"DISPLAY", ":987"}};
        const QtPlatformChoice choice = prepareQtPlatform();
        EXPECT_FALSE(choice.usable);
        EXPECT_TRUE(choice.reason.contains(QString::fromLocal8Bit(missing))) << choice.reason.toStdString();
        EXPECT_TRUE(choice.reason.contains(QStringLiteral(":987"))) << choice.reason.toStdString();
    }
}
