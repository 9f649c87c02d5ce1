#pragma once

// A private, real desktop for the tests of the Linux providers.
//
// `PrivateDesktop` starts real servers inside the test's profile
// (HALVIK_HOME/desktop-N, runtime folder 0700), never touching the user's
// session, and kills them all (each server's process group and every
// descendant) when it is destroyed:
//   - Xvfb on a free display number (-displayfd), with an auth cookie of
//     its own (XAUTHORITY);
//   - openbox as the EWMH window manager, with a minimal configuration;
//   - a private session bus (dbus-daemon, our configuration; its service
//     folder `sessionServiceDir()` starts empty);
//   - optionally a second private bus posing as the system bus
//     (DBUS_SYSTEM_BUS_ADDRESS), for fake system services such as logind;
//   - the accessibility bus (at-spi-bus-launcher, org.a11y.Status.IsEnabled
//     true) and the registry (at-spi2-registryd);
//   - a PulseAudio daemon with a null sink "halvik_null" (its monitor is the
//     default source), its own runtime folder and cookie, no system or user
//     configuration.
// Each server is waited for by a real readiness check (the display number,
// the window manager's check window, the bus address, a name on the bus,
// a connection to the sound server). A server that cannot start makes
// start() answer false with `error()` holding its log: tests assert on it,
// they never skip.
//
// Usage in a GoogleTest case (register the executable with
// halvik_desktop_test() from desktop-harness.cmake; ctest label "desktop"):
//
//     PrivateDesktop desktop;                      // or PrivateDesktop desktop({.pulseAudio = true});
//     ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
//     desktop.applyToProcess();                    // DISPLAY etc. for code in this process
//     DesktopTestClient client(desktop);           // the Qt test program, on the xcb platform
//     ASSERT_TRUE(client.start()) << client.error().toStdString();
//     ASSERT_TRUE(client.command("title Budget.ods"));
//     auto window = desktop.waitForWindow(QStringLiteral("Budget.ods"));  // from _NET_CLIENT_LIST
//
// Children started by anyone else get `environment()` (QProcess) or
// `environmentList()`; `runProgram()` runs a tool such as xdotool, pactl,
// parecord there. The test client's commands are listed above
// DesktopTestClient.
//
// In the test process itself: the bus library keeps the first session and
// system bus addresses a process used, so QDBusConnection::sessionBus() /
// SystemBus connections made before applyToProcess() stay on the outside
// bus, and a process reaches one private system bus only (share one desktop
// across a suite, SetUpTestSuite, when several tests need it). Connect by
// address (QDBusConnection::connectToBus(desktop.sessionBusAddress(), name))
// where that matters. One test process per test case (ctest) avoids both.
// Start servers and programs from the test's own thread: children die with
// the thread that started them (so that nothing outlives a crashed test).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct PrivateDesktopOptions {
    bool display = true;         // Xvfb
    bool windowManager = true;   // openbox (needs the display)
    bool sessionBus = true;      // a private session bus
    bool accessibility = true;   // the accessibility bus and registry (needs the session bus)
    bool pulseAudio = false;     // a PulseAudio daemon with a null sink
    bool systemBus = false;      // a second private bus as DBUS_SYSTEM_BUS_ADDRESS
    int screenWidth = 1280;
    int screenHeight = 1024;
    // How long each server may take to become ready.
    std::chrono::milliseconds startTimeout{20000};
    // Programs (tests of the harness replace one to see a failure).
    QString xvfbProgram = QStringLiteral("Xvfb");
    QString openboxProgram = QStringLiteral("openbox");
    QString dbusDaemonProgram = QStringLiteral("dbus-daemon");
    QString busLauncherProgram = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    QString registryProgram = QStringLiteral("/usr/libexec/at-spi2-registryd");
    QString pulseAudioProgram = QStringLiteral("pulseaudio");
};

// One window of the private display, as the window manager lists it.
struct PrivateDesktopWindow {
    std::uint32_t id = 0;
    QString title;  // _NET_WM_NAME, else WM_NAME
    pid_t pid = 0;  // _NET_WM_PID
};

class PrivateDesktop {
public:
    explicit PrivateDesktop(PrivateDesktopOptions options = {});
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Starts the chosen servers in order; false (with error()) when one
    // cannot start or does not become ready in time. Call once.
    bool start();
    // Which server failed, what was expected, and the tail of its log.
    QString error() const { return m_error; }
    // Stops every server now (the destructor does it too); restores what
    // applyToProcess() changed.
    void stop();

    // The environment for children: the test process's own, without the
    // outside session (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, the session
    // bus, PULSE_*, AT_SPI_BUS_ADDRESS, QT_QPA_PLATFORM), plus this
    // desktop's: DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS,
    // [DBUS_SYSTEM_BUS_ADDRESS], XDG_RUNTIME_DIR, XDG_DATA_HOME,
    // XDG_CONFIG_HOME, XDG_CACHE_HOME, HOME, PULSE_SERVER, PULSE_COOKIE,
    // PULSE_RUNTIME_PATH, PULSE_CLIENTCONFIG (no autospawn),
    // QT_QPA_PLATFORM=xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
    QProcessEnvironment environment() const;
    QStringList environmentList() const { return environment().toStringList(); }
    // Sets the desktop's variables in the test process itself (except HOME
    // and QT_QPA_PLATFORM), so that providers under test reach it; the old
    // values come back at stop().
    void applyToProcess();

    QString root() const { return m_root; }             // HALVIK_HOME/desktop-N
    QString runtimeDir() const { return m_runtimeDir; } // XDG_RUNTIME_DIR (0700)
    QString dataHome() const { return m_root + QStringLiteral("/data"); }  // XDG_DATA_HOME (applications/ for test desktop entries)
    QString configHome() const { return m_root + QStringLiteral("/config"); }
    QString logDir() const { return m_root + QStringLiteral("/logs"); }
    QString display() const { return m_display; }       // ":N"
    int displayNumber() const { return m_displayNumber; }
    QString xauthority() const { return m_xauthority; }
    QString sessionBusAddress() const { return m_sessionBus; }
    QString systemBusAddress() const { return m_systemBus; }
    // Files here are the session bus's activatable services.
    QString sessionServiceDir() const { return m_root + QStringLiteral("/dbus/session-services"); }
    QString systemServiceDir() const { return m_root + QStringLiteral("/dbus/system-services"); }
    QString accessibilityBusAddress() const { return m_a11yBus; }
    QString pulseServer() const { return m_pulseServer; }  // "unix:/…/pulse/native"
    QString pulseCookie() const { return m_pulseCookie; }
    // The null sink every stream plays into; its monitor is the default source.
    static QString nullSinkName() { return QStringLiteral("halvik_null"); }

    // The pids of the servers started and of their descendants (for leak
    // checks).
    QList<pid_t> serverPids() const;
    // The process has ended (gone, or a zombie nobody reaped yet).
    static bool isProcessGone(pid_t pid);
    // The pid of a server by the name its log has (0: not running).
    pid_t serverPid(const QString& name) const;
    // Kills the sound server at once (SIGKILL, as a crash would), and starts
    // a new one at the same address; false (error()) when it cannot start.
    void killPulseAudio();
    bool restartPulseAudio();
    // The server's log so far ("xvfb", "openbox", "session-bus", "system-bus",
    // "a11y-launcher", "a11y-registry", "pulseaudio").
    QString serverLog(const QString& name) const;

    // --- Working with the display (xcb; answer promptly on a dead display) ---
    // The managed windows (_NET_CLIENT_LIST), in mapping order.
    QList<PrivateDesktopWindow> windows() const;
    // Waits (on property-change events, bounded) until a managed window
    // matches; nothing on time-out.
    std::optional<PrivateDesktopWindow> waitForWindow(const std::function<bool(const PrivateDesktopWindow&)>& match,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::optional<PrivateDesktopWindow> waitForWindow(const QString& title,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The window of _NET_ACTIVE_WINDOW (0: none).
    std::uint32_t activeWindow() const;
    // Asks the window manager to activate a window (EWMH client message, as
    // a pager would) and waits until _NET_ACTIVE_WINDOW names it.
    bool activateWindow(std::uint32_t window, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // --- Running tools inside the desktop ---
    struct RunResult {
        int exitCode = -1;      // -1: did not start or did not finish
        QByteArray output;      // stdout
        QByteArray errorOutput; // stderr
        bool ok() const { return exitCode == 0; }
    };
    // Runs a program to its end in environment() (bounded by `timeout`).
    RunResult runProgram(const QString& program, const QStringList& arguments,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Starts a long-running program (parecord, paplay, …) in its own process
    // group in environment(), its output to logDir()/<logName>.log; it is
    // killed with the servers. Null when it cannot start.
    QProcess* startProgram(const QString& program, const QStringList& arguments, const QString& logName);
    // Ends one program started by startProgram (its whole process group).
    void stopProgram(QProcess* process);

    struct Server;  // private to the implementation

private:
    bool startDisplay();
    bool startWindowManager();
    bool startBus(const QString& name, const QString& serviceDir, QString* address);
    bool startAccessibility();
    bool startPulseAudio();
    Server* launch(const QString& name, const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment, bool readStdout);
    bool fail(const Server* server, const QString& what);
    QProcessEnvironment serverEnvironment() const;

    PrivateDesktopOptions m_options;
    QString m_error;
    QString m_root;
    QString m_runtimeDir;
    QString m_display;
    int m_displayNumber = -1;
    QString m_xauthority;
    QString m_sessionBus;
    QString m_systemBus;
    QString m_a11yBus;
    QString m_pulseServer;
    QString m_pulseCookie;
    std::vector<std::unique_ptr<Server>> m_servers;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
    bool m_started = false;
    bool m_applied = false;
};

// The test client (halvik_desktop_test_client), a Qt Widgets program on the
// desktop's display with its widgets exposed over AT-SPI. Main window title
// "Halvik Test Client" unless `--title` says otherwise; its widgets:
//   text field  objectName "nameField",   accessible name "Name",   accessible description "The name field"
//   button      objectName "submitButton", accessible name "Submit" (text "Submit")
//   list        objectName "itemList",     accessible name "Items"  (three items "Alpha", "Beta", "Gamma")
// Commands, one per line on standard input, each answered by one line on
// standard output ("ok", "ok <value>" or "error <why>"); on start it prints
// "ready <X window id of the main window>":
//   title <text>            sets the main window's title
//   text <text>             sets the text field's contents
//   focus field|button|list activates the main window and focuses the widget
//   activate                activates the main window (the window manager decides)
//   window <title>          opens a second window ("ok <its X window id>"); `close-window` closes it
//   geometry x y w h        moves and resizes the main window (top-left origin); "ok" once applied
//   items <n>               replaces the list's items by n items "Item 1" … "Item n"
//   stall <ms>              answers "ok", then blocks its event loop that long (an unresponsive peer)
//   pid                     "ok <pid>"
//   quit                    "ok", then exits
class DesktopTestClient {
public:
    explicit DesktopTestClient(PrivateDesktop& desktop, QStringList arguments = {});
    ~DesktopTestClient();
    DesktopTestClient(const DesktopTestClient&) = delete;
    DesktopTestClient& operator=(const DesktopTestClient&) = delete;

    static QString programPath();
    static QString defaultTitle() { return QStringLiteral("Halvik Test Client"); }

    // Starts the client and waits for "ready" and for its main window to be
    // managed by the window manager.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    QString error() const { return m_error; }
    pid_t pid() const;
    std::uint32_t mainWindow() const { return m_mainWindow; }

    // Sends a command and waits for its answer line; nothing on time-out or
    // when the client died (error() says which, with the client's stderr).
    std::optional<QString> request(const QString& command, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // request() answered "ok" or "ok …".
    bool command(const QString& command, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Kills the client at once (SIGKILL), as a crash would.
    void kill();
    QProcess* process() const { return m_process.get(); }

private:
    PrivateDesktop& m_desktop;
    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    std::uint32_t m_mainWindow = 0;
};
