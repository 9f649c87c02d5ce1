// The real desktop on a private X11 desktop (Xvfb, openbox, private buses):
// the frontmost application, its identity and events, the window list,
// and idle time.
#include "PrivateDesktop.h"

#include "linux/LinuxDesktop.h"
#include "linux/X11WindowSource.h"

#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <unistd.h>


#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// Lets the event loop run until `done` holds; false after `ms`. The desktop
// is real, so waiting is how changes are seen; no test measures time.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

constexpr const char* kEntryId = "org.halvik.TestClient";

// A desktop entry for the test client in the profile's data folder.
void writeClientEntry(const QString& wmClass)
{
    const QString folder = Profile::xdgDataHome() + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/%1.desktop").arg(QLatin1String(kEntryId)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Halvik Test Client App\n"
                              "Exec=%1 --title %%u\nStartupWMClass=%2\nIcon=halvik-test-client\n")
                   .arg(DesktopTestClient::programPath(), wmClass)
                   .toUtf8());
}

class RealX11Desktop : public ::testing::Test {
protected:
    static PrivateDesktopOptions options()
    {
        PrivateDesktopOptions o;
        o.accessibility = false;  // these read windows; element trees are tested elsewhere
        return o;
    }

    void SetUp() override
    {
        ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
        desktop.applyToProcess();
    }

    std::unique_ptr<LinuxDesktop> makeProvider()
    {
        LinuxDesktop::Sources sources;
        sources.windows = std::make_unique<X11WindowSource>(desktop.display());
        std::vector<std::unique_ptr<IdleSource>> idle;
        idle.push_back(makeXScreenSaverIdleSource(desktop.display()));
        sources.idle = std::make_unique<FallbackIdleSource>(std::move(idle));
        sources.entries = std::make_shared<DesktopEntryIndex>(QStringList{Profile::xdgDataHome()});
        sources.accessibility = false;
        auto provider = std::make_unique<LinuxDesktop>(std::move(sources));
        EXPECT_TRUE(provider->hasDisplay());
        return provider;
    }

    std::unique_ptr<DesktopTestClient> startClient(const QString& title)
    {
        auto client = std::make_unique<DesktopTestClient>(desktop, QStringList{QStringLiteral("--title"), title});
        EXPECT_TRUE(client->start()) << client->error().toStdString();
        return client;
    }

    static std::optional<WindowListEntry> entryOf(const QList<WindowListEntry>& list, std::uint32_t window)
    {
        for (const auto& entry : list) {
            if (entry.windowNumber == window) return entry;
        }
        return std::nullopt;
    }

    PrivateDesktop desktop{options()};
};

// Collects the provider's events (delivered on the main thread).
struct EventLog {
    std::mutex mutex;
    QList<DesktopEvent> events;
    bool has(DesktopEvent::Kind kind, pid_t pid)
    {
        std::lock_guard lock(mutex);
        return std::any_of(events.begin(), events.end(), [&](const DesktopEvent& e) { return e.kind == kind && e.pid == pid; });
    }
    int indexOf(DesktopEvent::Kind kind, pid_t pid)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].kind == kind && events[i].pid == pid) return i;
        }
        return -1;
    }
};

}  // namespace

TEST_F(RealX11Desktop, FrontmostIdentityAndTitlesFollowActivation)
{
    auto provider = makeProvider();
    EventLog log;
    provider->addObserver([&](const DesktopEvent& event) {
        std::lock_guard lock(log.mutex);
        log.events.append(event);
    });

    auto first = startClient(QStringLiteral("First Client"));
    ASSERT_TRUE(first->pid() > 0);
    // The client's window class names its desktop entry (once the window
    // source has seen the window).
    QString wmClass;
    EXPECT_TRUE(waitUntil([&] {
        for (const LinuxWindow& window : provider->windowSource()->windows()) {
            if (window.id == first->mainWindow()) wmClass = window.wmClass;
        }
        return !wmClass.isEmpty();
    }));
    ASSERT_FALSE(wmClass.isEmpty());
    writeClientEntry(wmClass);
    auto second = startClient(QStringLiteral("Second Client"));
    EXPECT_TRUE(waitUntil([&] { return log.has(DesktopEvent::Kind::applicationLaunched, second->pid()); }));

    // Activation by the window manager's client message.
    ASSERT_TRUE(desktop.activateWindow(first->mainWindow()));
    EXPECT_TRUE(waitUntil([&] { return provider->frontmostApplication() == first->pid(); }));
    const auto info = provider->application(first->pid());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundleIdentifier, QLatin1String(kEntryId));
    EXPECT_EQ(info->localizedName, QStringLiteral("Halvik Test Client App"));
    EXPECT_EQ(info->bundlePath, Profile::xdgDataHome() + QStringLiteral("/applications/%1.desktop").arg(QLatin1String(kEntryId)));
    EXPECT_EQ(QFileInfo(info->executablePath.value_or(QString())).canonicalFilePath(),
              QFileInfo(DesktopTestClient::programPath()).canonicalFilePath());
    EXPECT_EQ(provider->bundlePathForBundleIdentifier(QLatin1String(kEntryId)), info->bundlePath);

    // Activation through the provider: the other one comes to the front, and
    // the events say who left and who came.
    ASSERT_TRUE(provider->activateApplication(second->pid()));
    EXPECT_TRUE(waitUntil([&] { return provider->frontmostApplication() == second->pid(); }));
    EXPECT_TRUE(waitUntil([&] { return log.has(DesktopEvent::Kind::applicationActivated, second->pid()); }));
    const int left = log.indexOf(DesktopEvent::Kind::applicationDeactivated, first->pid());
    const int came = log.indexOf(DesktopEvent::Kind::applicationActivated, second->pid());
    EXPECT_GE(left, 0);
    EXPECT_LT(left, came);

    // Title changes show in the window list.
    ASSERT_TRUE(second->command(QStringLiteral("title Budget – 2024.ods")));
    EXPECT_TRUE(waitUntil([&] {
        const auto entry = entryOf(provider->windowList(), second->mainWindow());
        return entry && entry->name == QStringLiteral("Budget – 2024.ods");
    }));

    // The running applications, in launch order; one asked to terminate
    // (a signal: it is this user's) goes.
    QList<pid_t> running;
    for (const auto& application : provider->runningApplications()) running.append(application.pid);
    EXPECT_EQ(running, (QList<pid_t>{first->pid(), second->pid()}));
    const pid_t gone = second->pid();
    ASSERT_TRUE(provider->terminateApplication(gone, false));
    EXPECT_TRUE(waitUntil([&] { return log.has(DesktopEvent::Kind::applicationTerminated, gone); }));
    EXPECT_TRUE(waitUntil([&] {
        const auto apps = provider->runningApplications();
        return std::none_of(apps.begin(), apps.end(), [&](const DesktopApplicationInfo& a) { return a.pid == gone; });
    }));
}

TEST_F(RealX11Desktop, TheWindowListMatchesTheClientsWindows)
{
    auto provider = makeProvider();
    auto back = startClient(QStringLiteral("Back Window"));
    auto front = startClient(QStringLiteral("Front Window"));
    ASSERT_TRUE(back->command(QStringLiteral("geometry 100 120 400 300")));
    ASSERT_TRUE(front->command(QStringLiteral("geometry 600 200 320 240")));
    ASSERT_TRUE(desktop.activateWindow(front->mainWindow()));

    QList<WindowListEntry> list;
    ASSERT_TRUE(waitUntil([&] {
        list = provider->windowList();
        const auto a = entryOf(list, front->mainWindow());
        const auto b = entryOf(list, back->mainWindow());
        return a && b && a->bounds && b->bounds && a->bounds->width() >= 320 && b->bounds->width() >= 400 &&
               list.indexOf(*a) < list.indexOf(*b);
    })) << "the window list never showed both windows in order";

    const auto a = *entryOf(list, front->mainWindow());
    const auto b = *entryOf(list, back->mainWindow());
    EXPECT_EQ(a.ownerPID, front->pid());
    EXPECT_EQ(b.ownerPID, back->pid());
    EXPECT_EQ(a.name, QStringLiteral("Front Window"));
    EXPECT_EQ(b.name, QStringLiteral("Back Window"));
    EXPECT_TRUE(a.ownerName && !a.ownerName->isEmpty());
    EXPECT_EQ(a.isOnscreen, true);
    EXPECT_EQ(a.layer, 0);
    // Root coordinates, the window manager's frame included around the
    // client area the client asked for.
    for (const auto& [entry, client] : {std::pair{a, QRectF(600, 200, 320, 240)}, std::pair{b, QRectF(100, 120, 400, 300)}}) {
        ASSERT_TRUE(entry.bounds);
        EXPECT_TRUE(entry.bounds->contains(client)) << entry.bounds->x() << "," << entry.bounds->y() << " "
                                                    << entry.bounds->width() << "x" << entry.bounds->height();
        EXPECT_LE(entry.bounds->width() - client.width(), 40);
        EXPECT_LE(entry.bounds->height() - client.height(), 80);
    }

    // The other one to the front: the order follows.
    ASSERT_TRUE(provider->activateApplication(back->pid()));
    EXPECT_TRUE(waitUntil([&] {
        const auto l = provider->windowList();
        return !l.isEmpty() && l.first().windowNumber == back->mainWindow();
    }));

    // Hidden (minimised): off screen, and the application says so.
    ASSERT_TRUE(provider->hideApplication(front->pid(), true));
    EXPECT_TRUE(waitUntil([&] {
        const auto entry = entryOf(provider->windowList(), front->mainWindow());
        return entry && entry->isOnscreen == false;
    }));
    EXPECT_TRUE(provider->application(front->pid())->hidden);

    // The display itself.
    const auto screens = provider->screens();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens[0].frame, QRectF(0, 0, 1280, 1024));
}

TEST_F(RealX11Desktop, IdleTimeGrowsWithoutInputAndDropsAfterAKeyPress)
{
    auto provider = makeProvider();
    const double start = provider->secondsSinceLastUserInput();
    EXPECT_TRUE(waitUntil([&] { return provider->secondsSinceLastUserInput() >= start + 1.0; }, 5000));
    const double before = provider->secondsSinceLastUserInput();
    ASSERT_GE(before, 1.0);
    const auto pressed = desktop.runProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift")});
    ASSERT_TRUE(pressed.ok()) << pressed.errorOutput.toStdString();
    EXPECT_LT(provider->secondsSinceLastUserInput(), before);
    EXPECT_LT(provider->secondsSinceLastUserInput(), 1.0);
}

// A window without _NET_WM_PID (a client that does not set it): its owner
// comes from the X-Resource extension, and its title from WM_NAME.
TEST_F(RealX11Desktop, OwnersWithoutNetWmPidComeFromTheXResourceExtension)
{
    auto provider = makeProvider();
    // A managed client first: the window manager then manages what maps
    // (a window mapped in its first moments may stay unmanaged).
    auto client = startClient(QStringLiteral("Managed First"));
    const QByteArray display = desktop.display().toLocal8Bit();
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char title[] = "Plain X Window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(c, window);
    xcb_flush(c);

    std::optional<WindowListEntry> entry;
    EXPECT_TRUE(waitUntil([&] { return (entry = entryOf(provider->windowList(), window)).has_value(); }))
        << desktop.runProgram(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).output.toStdString();
    if (entry) {
        EXPECT_EQ(entry->ownerPID, ::getpid());
        EXPECT_EQ(entry->name, QStringLiteral("Plain X Window"));
    }
    xcb_disconnect(c);
}

// An owner's windows are its windows of the full list, and a window that
// goes takes its owner along: a later window is attributed to its own.
TEST_F(RealX11Desktop, AnOwnersWindowsFollowTheClientList)
{
    auto provider = makeProvider();
    WindowSource* source = provider->windowSource();
    auto client = startClient(QStringLiteral("Managed First"));
    QList<LinuxWindow> listed;
    EXPECT_TRUE(waitUntil([&] {
        listed.clear();
        for (const LinuxWindow& window : source->windows()) {
            if (window.pid == client->pid()) listed.append(window);
        }
        return !listed.isEmpty() && source->windowsOf(client->pid()) == listed;
    }));

    const QByteArray display = desktop.display().toLocal8Bit();
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char pidName[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof pidName - 1, pidName), nullptr);
    ASSERT_TRUE(atom);
    const xcb_atom_t netWmPid = atom->atom;
    std::free(atom);
    const auto mapWindowOf = [&](uint32_t owner) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &owner);
        xcb_map_window(c, window);
        xcb_flush(c);
        return window;
    };
    const auto idsOf = [&](pid_t owner) {
        QList<std::uint32_t> ids;
        for (const LinuxWindow& window : source->windowsOf(owner)) ids.append(window.id);
        return ids;
    };

    // Owners that are no process here: only the window says who owns it.
    const pid_t firstOwner = 4194000, secondOwner = 4194001;
    const xcb_window_t first = mapWindowOf(uint32_t(firstOwner));
    EXPECT_TRUE(waitUntil([&] { return idsOf(firstOwner) == QList<std::uint32_t>{first}; }));
    xcb_destroy_window(c, first);
    xcb_flush(c);
    EXPECT_TRUE(waitUntil([&] { return idsOf(firstOwner).isEmpty(); }));
    const xcb_window_t second = mapWindowOf(uint32_t(secondOwner));
    EXPECT_TRUE(waitUntil([&] { return idsOf(secondOwner) == QList<std::uint32_t>{second}; }));
    EXPECT_TRUE(idsOf(firstOwner).isEmpty());
    QList<std::uint32_t> clientIds;
    for (const LinuxWindow& window : listed) clientIds.append(window.id);
    EXPECT_EQ(idsOf(client->pid()), clientIds);
    xcb_disconnect(c);
}

// Once its model is filled, the window source answers from the display's
// events: a title change, an activation, a window that closes, a moved
// window and a new monitor show in its answers without a request of the
// caller's own to the server.
TEST_F(RealX11Desktop, TheWindowModelFollowsTheDisplaysEventsWithoutRoundTrips)
{
    auto provider = makeProvider();
    auto* x11 = dynamic_cast<X11WindowSource*>(provider->windowSource());
    ASSERT_TRUE(x11);
    auto first = startClient(QStringLiteral("Model First"));
    auto second = startClient(QStringLiteral("Model Second"));
    const auto titleOf = [&](std::uint32_t window) -> std::optional<QString> {
        for (const LinuxWindow& w : x11->windows()) {
            if (w.id == window) return w.title;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] {
        return x11->modelReady() && titleOf(first->mainWindow()) && titleOf(second->mainWindow());
    }));
    const std::uint64_t before = x11->roundTripCount();

    // A title change.
    ASSERT_TRUE(first->command(QStringLiteral("title Model – Renamed")));
    EXPECT_TRUE(waitUntil([&] { return titleOf(first->mainWindow()) == QStringLiteral("Model – Renamed"); }));
    const auto own = x11->windowsOf(first->pid());
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.first().title, QStringLiteral("Model – Renamed"));

    // An activation: the frontmost application, the order of the list, and
    // the provider's answer about the application.
    ASSERT_TRUE(desktop.activateWindow(first->mainWindow()));
    EXPECT_TRUE(waitUntil([&] { return x11->frontmostPid() == first->pid(); }));
    EXPECT_EQ(x11->activeWindowId(), first->mainWindow());
    EXPECT_TRUE(waitUntil([&] {
        const auto all = x11->windows();
        return !all.isEmpty() && all.first().id == first->mainWindow();
    }));
    const auto application = provider->application(first->pid());
    ASSERT_TRUE(application);
    EXPECT_FALSE(application->hidden);
    ASSERT_TRUE(desktop.activateWindow(second->mainWindow()));
    EXPECT_TRUE(waitUntil([&] { return provider->frontmostApplication() == second->pid(); }));

    // A moved window.
    const auto placed = first->request(QStringLiteral("geometry 200 150 300 200"));
    ASSERT_TRUE(placed && placed->startsWith(QStringLiteral("ok ")));
    EXPECT_TRUE(waitUntil([&] {
        const auto windows = x11->windowsOf(first->pid());
        return !windows.isEmpty() && windows.first().bounds.contains(QRectF(200, 150, 300, 200)) &&
               windows.first().bounds.width() - 300 <= 40;
    }));

    // A second window opens and closes.
    const auto opened = second->request(QStringLiteral("window Model Dialog"));
    ASSERT_TRUE(opened && opened->startsWith(QStringLiteral("ok ")));
    const std::uint32_t dialog = opened->mid(3).toUInt();
    EXPECT_TRUE(waitUntil([&] { return titleOf(dialog) == QStringLiteral("Model Dialog"); }));
    ASSERT_TRUE(second->command(QStringLiteral("close-window")));
    EXPECT_TRUE(waitUntil([&] { return !titleOf(dialog); }));
    EXPECT_EQ(x11->windowsOf(second->pid()).size(), 1);

    // A monitor added to the screen (RandR).
    EXPECT_EQ(x11->screens().size(), 1);
    const QByteArray display = desktop.display().toLocal8Bit();
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    const char name[] = "HALVIK-RIGHT";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    xcb_randr_monitor_info_t monitor{};
    monitor.name = atom->atom;
    std::free(atom);
    monitor.x = 640;
    monitor.width = 640;
    monitor.height = 1024;
    monitor.width_in_millimeters = 170;
    monitor.height_in_millimeters = 270;
    // The request is put together here: the library's own helper for it
    // sends a padding part of undefined length.
    xcb_randr_set_monitor_request_t request{};
    request.window = screen->root;
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = &monitor;
    parts[3].iov_len = sizeof monitor;
    xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    EXPECT_FALSE(error) << "the display took no monitor";
    std::free(error);
    EXPECT_TRUE(waitUntil([&] {
        const auto screens = x11->screens();
        return std::any_of(screens.begin(), screens.end(),
                           [](const DesktopScreenInfo& s) { return s.name == QStringLiteral("HALVIK-RIGHT"); });
    })) << [&] {
        QStringList names;
        for (const DesktopScreenInfo& s : x11->screens()) names.append(s.name);
        xcb_randr_get_monitors_reply_t* monitors =
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr);
        const int count = monitors ? int(monitors->nMonitors) : -1;
        std::free(monitors);
        return QStringLiteral("the source's screens: %1; the display's monitors: %2").arg(names.join(u','), QString::number(count)).toStdString();
    }();
    xcb_disconnect(c);

    // None of these answers asked the server.
    EXPECT_EQ(x11->roundTripCount(), before);
}

// The provider answers an application read again from what it read, while
// the windows and the process stay the same; a process that ends reads as
// gone at once (before the display has said its window went) outside a
// sample and from the next sample on, and a title change shows in the next
// read.
TEST_F(RealX11Desktop, AnApplicationReadAgainFollowsItsWindowsAndItsEnd)
{
    auto provider = makeProvider();
    auto* x11 = dynamic_cast<X11WindowSource*>(provider->windowSource());
    ASSERT_TRUE(x11);
    auto client = startClient(QStringLiteral("Short Lived"));
    const pid_t pid = client->pid();
    ASSERT_TRUE(waitUntil([&] { return x11->modelReady() && !x11->windowsOf(pid).isEmpty(); }));
    const auto first = provider->application(pid);
    ASSERT_TRUE(first);
    EXPECT_EQ(provider->application(pid)->executablePath, first->executablePath);

    ASSERT_TRUE(provider->hideApplication(pid, true));
    EXPECT_TRUE(waitUntil([&] { return provider->application(pid) && provider->application(pid)->hidden; }));
    ASSERT_TRUE(provider->hideApplication(pid, false));
    EXPECT_TRUE(waitUntil([&] { return provider->application(pid) && !provider->application(pid)->hidden; }));

    ASSERT_TRUE(provider->application(pid));
    // The tracking loop asks for the frontmost application first in every
    // sample; the process found running in one is not asked again in it.
    provider->frontmostApplication();
    ASSERT_TRUE(provider->application(pid));
    ASSERT_TRUE(provider->application(pid));
    client->kill();
    provider->frontmostApplication();
    EXPECT_FALSE(provider->application(pid));
}
