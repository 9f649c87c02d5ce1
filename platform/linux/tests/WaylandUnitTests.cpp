// The choice of the session's sources, the idle clock of notification-based
// idle sources, and finding the owner of a Wayland toplevel from its app id.
#include "linux/QtPlatformChoice.h"
#include "linux/WaylandIdleSource.h"
#include "linux/WaylandWindowSource.h"
#include "linux/WindowSourceChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SourceChoice, FollowsTheSessionAndWhatTheCompositorOffers)
{
    const QStringList wlroots{QStringLiteral("wl_seat"), QStringLiteral("zwlr_foreign_toplevel_manager_v1"),
                              QStringLiteral("org_kde_kwin_idle")};
    const QStringList wlrootsNewer{QStringLiteral("wl_seat"), QStringLiteral("zwlr_foreign_toplevel_manager_v1"),
                                   QStringLiteral("ext_idle_notifier_v1")};
    const QStringList plain{QStringLiteral("wl_seat"), QStringLiteral("wl_compositor")};
    const QStringList kwin{QStringLiteral("wl_seat"), QStringLiteral("org_kde_kwin_idle"), QStringLiteral("org_kde_plasma_window_management")};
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
        {"other compositor with XWayland", {"wayland", "wayland-0", ":0", "Weston", plain}, WindowRoute::x11, IdleRoute::dbus},
        {"other compositor, no XWayland", {"wayland", "wayland-0", "", "Weston", plain}, WindowRoute::none, IdleRoute::dbus},
        // The compositor could not be reached: XWayland only.
        {"unreachable compositor", {"wayland", "wayland-9", ":0", "Weston", {}}, WindowRoute::x11, IdleRoute::dbus},
        // KDE Plasma and GNOME: by the desktop's name on the bus, else by XDG_CURRENT_DESKTOP.
        {"Plasma", {"wayland", "wayland-0", ":1", "KDE", kwin, {"org.kde.KWin"}}, WindowRoute::kwinScript,
         IdleRoute::waylandNotify},
        {"Plasma, bus not asked", {"wayland", "wayland-0", ":1", "KDE", kwin}, WindowRoute::kwinScript, IdleRoute::waylandNotify},
        {"KWin under another desktop name", {"wayland", "wayland-0", "", "", kwin, {"org.kde.KWin"}}, WindowRoute::kwinScript,
         IdleRoute::waylandNotify},
        {"GNOME", {"wayland", "wayland-0", ":0", "GNOME", plain, {"org.gnome.Shell"}}, WindowRoute::gnomeShellExtension,
         IdleRoute::dbus},
        {"Ubuntu's GNOME", {"wayland", "wayland-0", ":0", "ubuntu:GNOME", plain}, WindowRoute::gnomeShellExtension,
         IdleRoute::dbus},
        {"GNOME Shell under another desktop name", {"wayland", "wayland-0", "", "Unity", plain, {"org.gnome.Shell"}},
         WindowRoute::gnomeShellExtension, IdleRoute::dbus},
        // The names on the bus win over a desktop name that says otherwise.
        {"GNOME Shell on a bus, KDE named", {"wayland", "wayland-0", "", "KDE", plain, {"org.gnome.Shell"}},
         WindowRoute::gnomeShellExtension, IdleRoute::dbus},
        // A wlroots compositor's own manager comes first.
        {"sway named GNOME", {"wayland", "wayland-1", "", "GNOME", wlroots}, WindowRoute::wlrForeignToplevel,
         IdleRoute::waylandNotify},
        // An X11 session of Plasma keeps the X11 source.
        {"Plasma on X11", {"x11", "", ":0", "KDE", {}, {"org.kde.KWin"}}, WindowRoute::x11, IdleRoute::x11},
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

namespace {

// One process folder laid out as /proc shows it.
struct FakeProcess {
    const char* pid;
    const char* status;   // nullptr: unreadable
    const char* exe;      // symbolic link target; nullptr: none
    QByteArray cmdline;
    QByteArray stat;
    QByteArray environ;
};

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

QByteArray statLine(const char* pid, const char* command, quint64 start)
{
    // 19 fields between the command and the start time.
    return QByteArray(pid) + " (" + command + ") S 1 1 1 0 -1 4194304 10 0 0 0 3 1 0 0 20 0 1 0 " +
           QByteArray::number(start) + " 1000 10\n";
}

}  // namespace

TEST(WaylandOwners, ProcessesAreReadFromAProcFolder)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    const QByteArray mine = "Name:\tx\nUmask:\t0022\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\n";
    const QByteArray theirs = "Name:\tx\nUid:\t1001\t1001\t1001\t1001\n";
    const QByteArray session = QByteArray("HOME=/home/me\0WAYLAND_DISPLAY=wayland-1\0XDG_RUNTIME_DIR=/run/user/1000\0", 71);
    const FakeProcess processes[] = {
        {"100", mine.constData(), "/opt/notes/bin/notes-app", {}, statLine("100", "notes-app", 500), session},
        // A command holding ") (" and spaces: fields count from the last ')'.
        {"101", mine.constData(), "/opt/notes/bin/notes-app", {}, statLine("101", "a) (b c", 900), {}},
        // Another user's: listed, its environment never read.
        {"102", theirs.constData(), "/opt/notes/bin/notes-app", {}, statLine("102", "notes-app", 990), session},
        // No readable executable link: the command line's first word.
        {"103", mine.constData(), nullptr, QByteArray("/usr/bin/foot\0--server\0", 23), statLine("103", "foot", 20), {}},
        {"104", nullptr, "/usr/bin/gone", {}, statLine("104", "gone", 30), {}},  // no owner: left out
        {"105", mine.constData(), nullptr, {}, statLine("105", "kthread", 1), {}},  // no executable: left out
        {"self", mine.constData(), "/usr/bin/self", {}, {}, {}},                  // not a pid
    };
    for (const FakeProcess& p : processes) {
        const QString folder = proc.path() + QLatin1Char('/') + QLatin1String(p.pid);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (p.status) writeFile(folder + QStringLiteral("/status"), p.status);
        if (p.exe) ASSERT_TRUE(QFile::link(QString::fromUtf8(p.exe), folder + QStringLiteral("/exe")));
        if (!p.cmdline.isEmpty()) writeFile(folder + QStringLiteral("/cmdline"), p.cmdline);
        if (!p.stat.isEmpty()) writeFile(folder + QStringLiteral("/stat"), p.stat);
        if (!p.environ.isEmpty()) writeFile(folder + QStringLiteral("/environ"), p.environ);
    }

    QList<WaylandProcess> read = WaylandOwners::runningProcesses(1000, proc.path());
    std::sort(read.begin(), read.end(), [](const WaylandProcess& a, const WaylandProcess& b) { return a.pid < b.pid; });
    QStringList seen;
    for (const WaylandProcess& p : read)
        seen << QStringLiteral("%1 %2 %3 %4 %5").arg(p.pid).arg(p.uid).arg(p.executable).arg(p.startTime).arg(p.waylandSocket);
    EXPECT_EQ(seen, (QStringList{
                        QStringLiteral("100 1000 /opt/notes/bin/notes-app 500 /run/user/1000/wayland-1"),
                        QStringLiteral("101 1000 /opt/notes/bin/notes-app 900 "),
                        QStringLiteral("102 1001 /opt/notes/bin/notes-app 990 "),
                        QStringLiteral("103 1000 /usr/bin/foot 20 "),
                    }))
        << seen.join(QLatin1Char('\n')).toStdString();

    // What is read finds the owners: the newest of this user's, and with our
    // compositor named, the one of this session before those naming none.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    writeEntry(data.path(), QStringLiteral("org.example.Notes"), QStringLiteral("/opt/notes/bin/notes-app"));
    const DesktopEntryIndex entries(QStringList{data.path()}, QStringLiteral("en_US"));
    EXPECT_EQ(WaylandOwners::resolve(QStringLiteral("org.example.Notes"), entries, read, 1000), 101);
    EXPECT_EQ(WaylandOwners::candidates(QStringLiteral("org.example.Notes"), entries, read, 1000,
                                        QStringLiteral("/run/user/1000/wayland-1")),
              QList<pid_t>{100});
    EXPECT_EQ(WaylandOwners::resolve(QStringLiteral("foot"), entries, read, 1000), 103);
    EXPECT_TRUE(WaylandOwners::runningProcesses(1000, proc.path() + QStringLiteral("/missing")).isEmpty());
}

TEST(WaylandOwners, AProcessOfTheProgramComesBeforeTheAccessibilityApplication)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    writeEntry(data.path(), QStringLiteral("org.example.Notes"), QStringLiteral("/opt/notes/bin/notes-app"));
    writeFile(data.path() + QStringLiteral("/applications/org.example.Pad.desktop"),
              "[Desktop Entry]\nType=Application\nName=Scratch Pad\nExec=/opt/pad/pad\n");
    const DesktopEntryIndex entries(QStringList{data.path()}, QStringLiteral("en_US"));
    const QList<WaylandProcess> running = {{100, 1000, QStringLiteral("/opt/notes/bin/notes-app"), 500}};
    QList<QStringList> asked;
    const auto accessibility = [&](pid_t answer) {
        return WaylandOwners::AccessibilityOwner([&asked, answer](const QStringList& names) {
            asked.append(names);
            return answer;
        });
    };
    struct Case {
        const char* name;
        const char* appId;
        QList<WaylandProcess> processes;
        pid_t accessibilityAnswer;
        pid_t owner;
        QStringList asked;  // the names the accessibility lookup is asked for; empty: not asked
    } cases[] = {
        {"a process fits: never asked", "org.example.Notes", running, 700, 100, {}},
        {"no process: the accessibility application, by id and short id", "org.example.Notes", {}, 700, 700,
         {QStringLiteral("org.example.Notes"), QStringLiteral("Notes")}},
        {"and by the entry's name", "org.example.Pad", running, 800, 800,
         {QStringLiteral("org.example.Pad"), QStringLiteral("Pad"), QStringLiteral("Scratch Pad")}},
        {"neither finds one", "org.example.Other", running, 0, 0,
         {QStringLiteral("org.example.Other"), QStringLiteral("Other")}},
        {"a nonsense answer is none", "plain", {}, -5, 0, {QStringLiteral("plain")}},
        {"no app id: nothing to ask for", "", running, 700, 0, {}},
    };
    for (const Case& c : cases) {
        asked.clear();
        EXPECT_EQ(WaylandOwners::owner(QString::fromUtf8(c.appId), entries, c.processes, 1000, {}, 0, 0, 1,
                                       accessibility(c.accessibilityAnswer)),
                  c.owner)
            << c.name;
        EXPECT_EQ(asked, c.asked.isEmpty() ? QList<QStringList>{} : QList<QStringList>{c.asked}) << c.name;
    }
    // Without an accessibility lookup: the process, else none.
    EXPECT_EQ(WaylandOwners::owner(QStringLiteral("org.example.Notes"), entries, {}, 1000, {}, 0, 0, 1, {}), 0);
}

namespace {

// A window source that lists what the test sets.
class ListedWindows final : public WindowSource {
public:
    QList<LinuxWindow> listed;
    QString kind() const override { return QStringLiteral("listed"); }
    bool available() const override { return true; }
    std::optional<pid_t> frontmostPid() const override
    {
        if (listed.isEmpty()) return std::nullopt;
        return listed.first().pid;
    }
    QList<LinuxWindow> windows() const override { return listed; }
    QList<DesktopScreenInfo> screens() const override { return {}; }
    bool activate(pid_t) override { return false; }
    bool hide(pid_t, bool) override { return false; }
    void setObserver(Observer) override {}
    int accessRequests = 0;
    void accessRequested() override { ++accessRequests; }
};

}  // namespace

TEST(LinuxDesktop, AWindowWithoutAKnownOwnerIsAnApplicationWithItsIdentityAndNoExecutable)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    writeEntry(data.path(), QStringLiteral("org.example.Notes"), QStringLiteral("/opt/notes/bin/notes-app"));
    auto windows = std::make_unique<ListedWindows>();
    const pid_t standIn = StandInPids::first + 3;
    LinuxWindow window;
    window.id = 7;
    window.pid = standIn;
    window.title = QStringLiteral("Planning.txt");
    window.wmInstance = window.wmClass = QStringLiteral("org.example.Notes");
    windows->listed = {window};
    LinuxDesktop::Sources sources;
    sources.windows = std::move(windows);
    sources.entries = std::make_shared<DesktopEntryIndex>(QStringList{data.path()}, QStringLiteral("en_US"));
    sources.accessibility = false;
    LinuxDesktop desktop(std::move(sources));

    EXPECT_FALSE(StandInPids::contains(4194304));  // the kernel's largest pid
    ASSERT_EQ(desktop.frontmostApplication(), standIn);
    const auto info = desktop.application(standIn);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pid, standIn);
    EXPECT_EQ(info->bundleIdentifier, QStringLiteral("org.example.Notes"));
    EXPECT_EQ(info->localizedName, QStringLiteral("org.example.Notes"));
    EXPECT_FALSE(info->executablePath) << info->executablePath->toStdString();
    const QList<DesktopApplicationInfo> running = desktop.runningApplications();
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running[0].pid, standIn);
    // A stand-in is never signalled, and one without windows is no application.
    EXPECT_FALSE(desktop.terminateApplication(standIn, false));
    EXPECT_FALSE(desktop.application(standIn + 1));
}

TEST(LinuxDesktop, TheDesktopEntryTheCompositorNamesWinsAndAgreeingToAccessReachesTheWindowSource)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Both entries could fit the window's class; the compositor names the second.
    writeEntry(data.path(), QStringLiteral("notes"), QStringLiteral("/opt/notes/bin/notes"));
    writeEntry(data.path(), QStringLiteral("org.example.NotesBeta"), QStringLiteral("/opt/notes-beta/bin/notes"));
    auto windows = std::make_unique<ListedWindows>();
    ListedWindows* source = windows.get();
    LinuxWindow window;
    window.id = 1;
    window.pid = StandInPids::first;
    window.title = QStringLiteral("Ideas");
    window.wmInstance = window.wmClass = QStringLiteral("notes");
    window.desktopEntry = QStringLiteral("org.example.NotesBeta");
    windows->listed = {window};
    LinuxDesktop::Sources sources;
    sources.windows = std::move(windows);
    sources.entries = std::make_shared<DesktopEntryIndex>(QStringList{data.path()}, QStringLiteral("en_US"));
    sources.accessibility = false;
    LinuxDesktop desktop(std::move(sources));
    const auto info = desktop.application(StandInPids::first);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundleIdentifier, QStringLiteral("org.example.NotesBeta"));

    // Only the prompt (the user's agreement) reaches the source.
    (void)desktop.isProcessTrusted(false);
    EXPECT_EQ(source->accessRequests, 0);
    (void)desktop.isProcessTrusted(true);
    EXPECT_EQ(source->accessRequests, 1);
}
