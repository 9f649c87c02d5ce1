#include "PrivateDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

#ifndef HALVIK_DESKTOP_TEST_CLIENT_PATH
#error "HALVIK_DESKTOP_TEST_CLIENT_PATH must name the test client"
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct PrivateDesktop::Server {
    QString name;
    QString logPath;
    std::unique_ptr<QProcess> process;
    pid_t pid = 0;
};

namespace {

std::atomic<int> g_desktopCounter{0};

// In the child, between fork and exec: a process group of its own (so the
// whole group can be ended), and death with the test process.
void enterOwnProcessGroup()
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

QByteArray readFileTail(const QString& path, qint64 maxBytes = 6000)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("(no log)");
    if (file.size() > maxBytes) file.seek(file.size() - maxBytes);
    QByteArray text = file.readAll();
    return text.isEmpty() ? QByteArrayLiteral("(empty log)") : text;
}

bool writeFile(const QString& path, const QByteArray& contents, QFileDevice::Permissions permissions = {})
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(contents);
    if (!file.commit()) return false;
    if (permissions) QFile::setPermissions(path, permissions);
    return true;
}

bool makePrivateDir(const QString& path)
{
    if (!QDir().mkpath(path)) return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// The parent pid of a process from /proc, or -1.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields.at(1).toInt()) : -1;
}

bool isGone(pid_t pid) { return PrivateDesktop::isProcessGone(pid); }

// Every descendant of `root` now alive.
QList<pid_t> descendantsOf(pid_t root)
{
    QMap<pid_t, pid_t> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (ok) parents.insert(pid, parentOf(pid));
    }
    QList<pid_t> found;
    std::set<pid_t> inTree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (!inTree.count(it.key()) && inTree.count(it.value())) {
                inTree.insert(it.key());
                found.append(it.key());
                grew = true;
            }
        }
    }
    return found;
}

// Ends a process, its process group and its descendants: SIGTERM, then
// SIGKILL for what is still there after a short grace.
void endProcessTree(QProcess* process, pid_t pid)
{
    if (pid <= 0) return;
    const QList<pid_t> descendants = descendantsOf(pid);
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    for (pid_t child : descendants) ::kill(child, SIGTERM);
    bool finished = process ? (process->state() == QProcess::NotRunning || process->waitForFinished(2000)) : true;
    QElapsedTimer timer;
    timer.start();
    auto allGone = [&] {
        for (pid_t child : descendants)
            if (!isGone(child)) return false;
        return true;
    };
    while (!allGone() && timer.elapsed() < 2000) QThread::msleep(10);
    ::kill(-pid, SIGKILL);
    for (pid_t child : descendants)
        if (!isGone(child)) ::kill(child, SIGKILL);
    if (!finished && process) {
        ::kill(pid, SIGKILL);
        process->waitForFinished(2000);
    }
}

// A wait loop: `ready` is checked until it holds, the deadline passes, or
// `server` dies. The process's own finished-wait paces the loop.
enum class WaitResult { ready, timedOut, died };
WaitResult waitUntil(const std::function<bool()>& ready, QProcess* server, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (ready()) return WaitResult::ready;
        if (server && (server->state() == QProcess::NotRunning || server->waitForFinished(15))) {
            return ready() ? WaitResult::ready : WaitResult::died;
        }
        if (!server) QThread::msleep(15);
        if (Clock::now() >= deadline) return ready() ? WaitResult::ready : WaitResult::timedOut;
    }
}

// A line of the server's stdout (display number, bus address).
std::optional<QByteArray> readFirstLine(QProcess* process, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!process->canReadLine()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return std::nullopt;
        if (!process->waitForReadyRead(int(std::min<qint64>(left.count(), 200)))) {
            if (process->state() == QProcess::NotRunning) return std::nullopt;
        }
    }
    return process->readLine().trimmed();
}

bool canConnectUnixSocket(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.size() >= qsizetype(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// A short-lived private connection to a bus by address.
class BusConnection {
public:
    explicit BusConnection(const QString& address)
        : m_name(QStringLiteral("halvik-private-desktop-%1").arg(QRandomGenerator::global()->generate64())),
          m_connection(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~BusConnection() { QDBusConnection::disconnectFromBus(m_name); }
    QDBusConnection& get() { return m_connection; }
    bool hasOwner(const QString& name)
    {
        if (!m_connection.isConnected()) return false;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        call << name;
        QDBusReply<bool> reply = m_connection.call(call, QDBus::Block, 2000);
        return reply.isValid() && reply.value();
    }

private:
    QString m_name;
    QDBusConnection m_connection;
};

// --- xcb ---

class XConnection {
public:
    XConnection(const QString& display, const QByteArray& cookie)
    {
        QByteArray name("MIT-MAGIC-COOKIE-1");
        QByteArray data = cookie;
        xcb_auth_info_t auth{int(name.size()), name.data(), int(data.size()), data.data()};
        int screenNumber = 0;
        m_connection = xcb_connect_to_display_with_auth_info(display.toLocal8Bit().constData(), &auth, &screenNumber);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (it.rem) m_root = it.data->root;
    }
    ~XConnection()
    {
        if (m_connection) xcb_disconnect(m_connection);
    }
    bool ok() const { return m_connection && !xcb_connection_has_error(m_connection) && m_root; }
    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name)
    {
        auto it = m_atoms.find(name);
        if (it != m_atoms.end()) return it->second;
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        m_atoms.emplace(name, value);
        return value;
    }

    // The property's raw value (format 8/32) or nothing.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int* format = nullptr)
    {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1 << 16), nullptr);
        if (!reply) return std::nullopt;
        std::optional<QByteArray> value;
        if (reply->type != XCB_ATOM_NONE) {
            const int length = xcb_get_property_value_length(reply);
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
            if (format) *format = reply->format;
        }
        free(reply);
        return value;
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        const auto value = property(window, atom(name), type);
        if (!value || value->size() < 4) return std::nullopt;
        std::uint32_t result = 0;
        std::memcpy(&result, value->constData(), 4);
        return result;
    }

    QList<std::uint32_t> windowList(xcb_window_t window, const char* name)
    {
        QList<std::uint32_t> result;
        const auto value = property(window, atom(name), XCB_ATOM_WINDOW);
        if (!value) return result;
        for (qsizetype offset = 0; offset + 4 <= value->size(); offset += 4) {
            std::uint32_t id = 0;
            std::memcpy(&id, value->constData() + offset, 4);
            result.append(id);
        }
        return result;
    }

    void watchRoot()
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    // Waits for the next events (at most `cap`), draining what came.
    void waitForEvents(std::chrono::milliseconds cap)
    {
        bool any = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            free(event);
            any = true;
        }
        if (any) return;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&fd, 1, int(cap.count()));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) free(event);
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::map<std::string, xcb_atom_t> m_atoms;
};

}  // namespace

// A cookie per desktop, kept beside the Xauthority file for our own
// connections.
static QByteArray readCookie(const QString& xauthority)
{
    QFile file(xauthority + QStringLiteral(".cookie"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool PrivateDesktop::isProcessGone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && (text.at(close + 2) == 'Z' || text.at(close + 2) == 'X');
}

PrivateDesktop::PrivateDesktop(PrivateDesktopOptions options) : m_options(std::move(options)) {}

PrivateDesktop::~PrivateDesktop() { stop(); }

QProcessEnvironment PrivateDesktop::serverEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                             "PULSE_SERVER", "PULSE_COOKIE", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CLIENTCONFIG",
                             "PULSE_SINK", "PULSE_SOURCE", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_SESSION_ID",
                             "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER", "GNOME_DESKTOP_SESSION_ID"})
        environment.remove(QString::fromLatin1(name));
    if (m_options.systemBus) environment.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_root + QStringLiteral("/state"));
    // Settings stay in memory: nothing is written to a dconf database.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    if (!m_display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("XAUTHORITY"), m_xauthority);
    }
    if (!m_sessionBus.isEmpty()) environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    else environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    if (!m_systemBus.isEmpty()) environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus);
    return environment;
}

QProcessEnvironment PrivateDesktop::environment() const
{
    QProcessEnvironment environment = serverEnvironment();
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    if (!m_pulseServer.isEmpty()) {
        environment.insert(QStringLiteral("PULSE_SERVER"), m_pulseServer);
        environment.insert(QStringLiteral("PULSE_COOKIE"), m_pulseCookie);
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtimeDir + QStringLiteral("/pulse"));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_root + QStringLiteral("/pulse-state"));
    }
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_root + QStringLiteral("/pulse-client.conf"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    // libxkbcommon (under Qt's xcb platform) hands strndup a bounded, not
    // terminated buffer, which strict string checks report falsely; our
    // sanitised clients keep every other check.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (asan.contains(QLatin1String("strict_string_checks")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral(":strict_string_checks=0"));
    return environment;
}

void PrivateDesktop::applyToProcess()
{
    if (m_applied) return;
    m_applied = true;
    const QProcessEnvironment ours = environment();
    const QProcessEnvironment outside = QProcessEnvironment::systemEnvironment();
    QStringList names = ours.keys();
    for (const QString& name : outside.keys())
        if (!ours.contains(name)) names.append(name);
    for (const QString& name : names) {
        if (name == QLatin1String("HOME") || name == QLatin1String("QT_QPA_PLATFORM")) continue;
        const bool inOurs = ours.contains(name);
        const bool inOutside = outside.contains(name);
        if (inOurs && inOutside && ours.value(name) == outside.value(name)) continue;
        const QByteArray key = name.toLocal8Bit();
        m_savedEnvironment.append({key, inOutside ? std::optional<QByteArray>(qgetenv(key.constData())) : std::nullopt});
        if (inOurs) qputenv(key.constData(), ours.value(name).toLocal8Bit());
        else qunsetenv(key.constData());
    }
}

bool PrivateDesktop::start()
{
    if (m_started) {
        m_error = QStringLiteral("the private desktop was already started");
        return false;
    }
    m_started = true;
    const QString home = qEnvironmentVariable("HALVIK_HOME");
    if (home.isEmpty()) {
        m_error = QStringLiteral("HALVIK_HOME is not set: the private desktop lives inside a test profile");
        return false;
    }
    m_root = QDir(home).absoluteFilePath(QStringLiteral("desktop-%1").arg(++g_desktopCounter));
    m_runtimeDir = m_root + QStringLiteral("/runtime");
    for (const QString& dir : {m_root, m_runtimeDir, m_runtimeDir + QStringLiteral("/pulse"), m_root + QStringLiteral("/home"),
                               dataHome() + QStringLiteral("/applications"), configHome(), logDir(), m_root + QStringLiteral("/cache"),
                               m_root + QStringLiteral("/state"), m_root + QStringLiteral("/pulse-state"), sessionServiceDir(),
                               systemServiceDir()}) {
        if (!makePrivateDir(dir)) {
            m_error = QStringLiteral("cannot make the private folder %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    writeFile(m_root + QStringLiteral("/pulse-client.conf"), QByteArrayLiteral("autospawn = no\n"));

    if (m_options.display && !startDisplay()) return false;
    if (m_options.windowManager && m_options.display && !startWindowManager()) return false;
    if (m_options.sessionBus && !startBus(QStringLiteral("session-bus"), sessionServiceDir(), &m_sessionBus)) return false;
    if (m_options.systemBus && !startBus(QStringLiteral("system-bus"), systemServiceDir(), &m_systemBus)) return false;
    if (m_options.accessibility) {
        if (m_sessionBus.isEmpty()) {
            m_error = QStringLiteral("the accessibility bus needs the session bus (PrivateDesktopOptions::sessionBus)");
            return false;
        }
        if (!startAccessibility()) return false;
    }
    if (m_options.pulseAudio && !startPulseAudio()) return false;
    return true;
}

PrivateDesktop::Server* PrivateDesktop::launch(const QString& name, const QString& program, const QStringList& arguments,
                                               const QProcessEnvironment& environment, bool readStdout)
{
    auto server = std::make_unique<Server>();
    server->name = name;
    server->logPath = logDir() + QLatin1Char('/') + name + QStringLiteral(".log");
    server->process = std::make_unique<QProcess>();
    QProcess* process = server->process.get();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_root);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(server->logPath, QIODevice::Append);
    if (readStdout) process->setReadChannel(QProcess::StandardOutput);
    else process->setStandardOutputFile(server->logPath, QIODevice::Append);
    process->setChildProcessModifier(enterOwnProcessGroup);
    {
        QFile log(server->logPath);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(QStringLiteral("$ %1 %2\n").arg(program, arguments.join(QLatin1Char(' '))).toLocal8Bit());
    }
    process->start();
    Server* raw = server.get();
    m_servers.push_back(std::move(server));
    if (!process->waitForStarted(10000)) {
        fail(raw, QStringLiteral("could not be started: %1").arg(process->errorString()));
        return nullptr;
    }
    raw->pid = pid_t(process->processId());
    return raw;
}

bool PrivateDesktop::fail(const Server* server, const QString& what)
{
    if (!server) {
        m_error = what;
        return false;
    }
    QString state;
    if (server->process && server->process->state() == QProcess::NotRunning && server->process->error() != QProcess::FailedToStart)
        state = QStringLiteral(" (exited with status %1)").arg(server->process->exitCode());
    m_error = QStringLiteral("the private desktop's %1 %2%3\n--- %4 ---\n%5")
                  .arg(server->name, what, state, server->logPath, QString::fromLocal8Bit(readFileTail(server->logPath)));
    return false;
}

bool PrivateDesktop::startDisplay()
{
    // An authorisation cookie of our own: only holders of it reach the display.
    QByteArray cookie(16, Qt::Uninitialized);
    for (char& byte : cookie) byte = char(QRandomGenerator::system()->bounded(256));
    m_xauthority = m_runtimeDir + QStringLiteral("/Xauthority");
    auto counted = [](const QByteArray& bytes) {
        QByteArray out;
        out.append(char((bytes.size() >> 8) & 0xff));
        out.append(char(bytes.size() & 0xff));
        out.append(bytes);
        return out;
    };
    QByteArray entry;
    entry.append(char(0xff));  // FamilyWild: any display of this machine
    entry.append(char(0xff));
    entry += counted({}) + counted({}) + counted("MIT-MAGIC-COOKIE-1") + counted(cookie);
    if (!writeFile(m_xauthority, entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !writeFile(m_xauthority + QStringLiteral(".cookie"), cookie, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(nullptr, QStringLiteral("cannot write the display's authorisation file %1").arg(m_xauthority));

    Server* server = launch(QStringLiteral("xvfb"), m_options.xvfbProgram,
                            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("%1x%2x24").arg(m_options.screenWidth).arg(m_options.screenHeight),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-auth"), m_xauthority,
                             QStringLiteral("-noreset"), QStringLiteral("+extension"), QStringLiteral("XTEST")},
                            serverEnvironment(), true);
    if (!server) return false;
    const auto line = readFirstLine(server->process.get(), m_options.startTimeout);
    bool ok = false;
    const int number = line ? line->toInt(&ok) : -1;
    if (!ok || number < 0) return fail(server, QStringLiteral("did not report its display number"));
    m_displayNumber = number;
    m_display = QStringLiteral(":%1").arg(number);
    XConnection connection(m_display, cookie);
    if (!connection.ok()) {
        m_display.clear();
        return fail(server, QStringLiteral("does not accept connections on display :%1").arg(number));
    }
    return true;
}

bool PrivateDesktop::startWindowManager()
{
    const QString rc = m_root + QStringLiteral("/openbox-rc.xml");
    const QByteArray config = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
        "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><focusLast>yes</focusLast></focus>\n"
        "  <placement><policy>Smart</policy><center>yes</center></placement>\n"
        "  <desktops><number>1</number><firstdesk>1</firstdesk></desktops>\n"
        "  <applications/>\n"
        "</openbox_config>\n");
    if (!writeFile(rc, config)) return fail(nullptr, QStringLiteral("cannot write the window manager's configuration %1").arg(rc));
    Server* server = launch(QStringLiteral("openbox"), m_options.openboxProgram,
                            {QStringLiteral("--config-file"), rc, QStringLiteral("--sm-disable")}, serverEnvironment(), false);
    if (!server) return false;
    XConnection connection(m_display, readCookie(m_xauthority));
    if (!connection.ok()) return fail(server, QStringLiteral("cannot be checked: the display does not answer"));
    connection.watchRoot();
    // Ready when the EWMH check window is there and names itself.
    auto ready = [&] {
        const auto check = connection.cardinal(connection.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        if (!check || !*check) return false;
        const auto self = connection.cardinal(*check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        return self && *self == *check;
    };
    const auto deadline = Clock::now() + m_options.startTimeout;
    while (!ready()) {
        if (server->process->state() == QProcess::NotRunning || server->process->waitForFinished(0))
            return fail(server, QStringLiteral("exited before managing the display"));
        if (Clock::now() >= deadline) return fail(server, QStringLiteral("did not announce itself on the display in time"));
        connection.waitForEvents(100ms);
    }
    return true;
}

bool PrivateDesktop::startBus(const QString& name, const QString& serviceDir, QString* address)
{
    const QString socket = m_runtimeDir + QLatin1Char('/') + name;
    const QString configPath = m_root + QStringLiteral("/dbus/") + name + QStringLiteral(".conf");
    const QString config = QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>%2</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n").arg(socket.toHtmlEscaped(), serviceDir.toHtmlEscaped());
    if (!writeFile(configPath, config.toUtf8())) return fail(nullptr, QStringLiteral("cannot write the bus configuration %1").arg(configPath));
    Server* server = launch(name, m_options.dbusDaemonProgram,
                            {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1")},
                            serverEnvironment(), true);
    if (!server) return false;
    const auto line = readFirstLine(server->process.get(), m_options.startTimeout);
    if (!line || line->isEmpty()) return fail(server, QStringLiteral("did not print its address"));
    *address = QString::fromUtf8(*line);
    BusConnection connection(*address);
    if (!connection.get().isConnected())
        return fail(server, QStringLiteral("does not accept connections at %1: %2").arg(*address, connection.get().lastError().message()));
    return true;
}

bool PrivateDesktop::startAccessibility()
{
    Server* launcher = launch(QStringLiteral("a11y-launcher"), m_options.busLauncherProgram,
                              {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")}, serverEnvironment(), false);
    if (!launcher) return false;
    const QString busName = QStringLiteral("org.a11y.Bus");
    const QString busPath = QStringLiteral("/org/a11y/bus");
    BusConnection session(m_sessionBus);
    switch (waitUntil([&] { return session.hasOwner(busName); }, launcher->process.get(), m_options.startTimeout)) {
    case WaitResult::ready: break;
    case WaitResult::died: return fail(launcher, QStringLiteral("exited before owning org.a11y.Bus"));
    case WaitResult::timedOut: return fail(launcher, QStringLiteral("did not own org.a11y.Bus in time"));
    }
    // Assistive technology on, as a desktop's accessibility switch does.
    QDBusMessage set = QDBusMessage::createMethodCall(busName, busPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage setReply = session.get().call(set, QDBus::Block, 5000);
    if (setReply.type() == QDBusMessage::ErrorMessage)
        return fail(launcher, QStringLiteral("refused org.a11y.Status.IsEnabled: %1").arg(setReply.errorMessage()));
    QDBusMessage get = QDBusMessage::createMethodCall(busName, busPath, busName, QStringLiteral("GetAddress"));
    QDBusReply<QString> address = session.get().call(get, QDBus::Block, 10000);
    if (!address.isValid() || address.value().isEmpty())
        return fail(launcher, QStringLiteral("did not tell the accessibility bus's address: %1").arg(address.error().message()));
    m_a11yBus = address.value();

    QProcessEnvironment registryEnvironment = serverEnvironment();
    registryEnvironment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), m_a11yBus);
    Server* registry = launch(QStringLiteral("a11y-registry"), m_options.registryProgram, {}, registryEnvironment, false);
    if (!registry) return false;
    BusConnection a11y(m_a11yBus);
    if (!a11y.get().isConnected())
        return fail(launcher, QStringLiteral("runs an accessibility bus that refuses connections at %1").arg(m_a11yBus));
    switch (waitUntil([&] { return a11y.hasOwner(QStringLiteral("org.a11y.atspi.Registry")); }, registry->process.get(),
                      m_options.startTimeout)) {
    case WaitResult::ready: break;
    case WaitResult::died: return fail(registry, QStringLiteral("exited before owning org.a11y.atspi.Registry"));
    case WaitResult::timedOut: return fail(registry, QStringLiteral("did not own org.a11y.atspi.Registry in time"));
    }
    return true;
}

bool PrivateDesktop::startPulseAudio()
{
    const QString socket = m_runtimeDir + QStringLiteral("/pulse/native");
    m_pulseCookie = m_runtimeDir + QStringLiteral("/pulse/cookie");
    QByteArray cookie(256, Qt::Uninitialized);
    for (char& byte : cookie) byte = char(QRandomGenerator::system()->bounded(256));
    if (!writeFile(m_pulseCookie, cookie, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(nullptr, QStringLiteral("cannot write the sound server's cookie %1").arg(m_pulseCookie));
    const QString script = m_root + QStringLiteral("/pulse.pa");
    // The sink before the socket: once a client can connect, streams have
    // somewhere to go.
    const QString config = QStringLiteral(
        "load-module module-null-sink sink_name=%1 sink_properties=device.description=Halvik-null\n"
        "set-default-sink %1\n"
        "set-default-source %1.monitor\n"
        "load-module module-native-protocol-unix socket=%2 auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=%3\n")
                               .arg(nullSinkName(), socket, m_pulseCookie);
    if (!writeFile(script, config.toUtf8())) return fail(nullptr, QStringLiteral("cannot write the sound server's script %1").arg(script));
    QProcessEnvironment environment = serverEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtimeDir + QStringLiteral("/pulse"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_root + QStringLiteral("/pulse-state"));
    Server* server = launch(QStringLiteral("pulseaudio"), m_options.pulseAudioProgram,
                            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--realtime=no"),
                             QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
                             QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), script},
                            environment, false);
    if (!server) return false;
    switch (waitUntil([&] { return canConnectUnixSocket(socket); }, server->process.get(), m_options.startTimeout)) {
    case WaitResult::ready: break;
    case WaitResult::died: return fail(server, QStringLiteral("exited before listening at %1").arg(socket));
    case WaitResult::timedOut: return fail(server, QStringLiteral("did not listen at %1 in time").arg(socket));
    }
    m_pulseServer = QStringLiteral("unix:") + socket;
    return true;
}

void PrivateDesktop::stop()
{
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it) {
        if ((*it)->state() != QProcess::NotRunning) endProcessTree(it->get(), pid_t((*it)->processId()));
    }
    m_programs.clear();
    for (auto it = m_servers.rbegin(); it != m_servers.rend(); ++it) {
        Server& server = **it;
        if (server.pid > 0) endProcessTree(server.process.get(), server.pid);
    }
    m_servers.clear();
    for (auto it = m_savedEnvironment.rbegin(); it != m_savedEnvironment.rend(); ++it) {
        if (it->second) qputenv(it->first.constData(), *it->second);
        else qunsetenv(it->first.constData());
    }
    m_savedEnvironment.clear();
    m_applied = false;
}

QList<pid_t> PrivateDesktop::serverPids() const
{
    QList<pid_t> pids;
    for (const auto& server : m_servers) {
        if (server->pid <= 0) continue;
        pids.append(server->pid);
        pids.append(descendantsOf(server->pid));
    }
    return pids;
}

pid_t PrivateDesktop::serverPid(const QString& name) const
{
    for (const auto& server : m_servers)
        if (server->name == name && server->process && server->process->state() == QProcess::Running) return server->pid;
    return 0;
}

void PrivateDesktop::killPulseAudio()
{
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        Server& server = **it;
        if (server.name != QLatin1String("pulseaudio")) continue;
        if (server.pid > 0) {
            ::kill(-server.pid, SIGKILL);
            ::kill(server.pid, SIGKILL);
            server.process->waitForFinished(5000);
        }
        m_servers.erase(it);
        break;
    }
    QFile::remove(m_runtimeDir + QStringLiteral("/pulse/native"));
}

bool PrivateDesktop::restartPulseAudio()
{
    killPulseAudio();
    return startPulseAudio();
}

QString PrivateDesktop::serverLog(const QString& name) const
{
    QFile file(logDir() + QLatin1Char('/') + name + QStringLiteral(".log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll());
}

// --- the display ---

QList<PrivateDesktopWindow> PrivateDesktop::windows() const
{
    QList<PrivateDesktopWindow> result;
    if (m_display.isEmpty()) return result;
    XConnection connection(m_display, readCookie(m_xauthority));
    if (!connection.ok()) return result;
    const xcb_atom_t utf8 = connection.atom("UTF8_STRING");
    for (std::uint32_t id : connection.windowList(connection.root(), "_NET_CLIENT_LIST")) {
        PrivateDesktopWindow window;
        window.id = id;
        if (const auto name = connection.property(id, connection.atom("_NET_WM_NAME"), utf8)) window.title = QString::fromUtf8(*name);
        else if (const auto legacy = connection.property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) window.title = QString::fromLatin1(*legacy);
        if (const auto pid = connection.cardinal(id, "_NET_WM_PID", XCB_ATOM_CARDINAL)) window.pid = pid_t(*pid);
        result.append(window);
    }
    return result;
}

std::optional<PrivateDesktopWindow> PrivateDesktop::waitForWindow(const std::function<bool(const PrivateDesktopWindow&)>& match,
                                                                  std::chrono::milliseconds timeout) const
{
    if (m_display.isEmpty()) return std::nullopt;
    XConnection connection(m_display, readCookie(m_xauthority));
    if (!connection.ok()) return std::nullopt;
    connection.watchRoot();
    const auto deadline = Clock::now() + timeout;
    while (true) {
        for (const PrivateDesktopWindow& window : windows())
            if (match(window)) return window;
        if (Clock::now() >= deadline) return std::nullopt;
        // Title changes are properties of the clients' windows, not of the
        // root: the cap bounds how late such a change is seen.
        connection.waitForEvents(50ms);
    }
}

std::optional<PrivateDesktopWindow> PrivateDesktop::waitForWindow(const QString& title, std::chrono::milliseconds timeout) const
{
    return waitForWindow([&](const PrivateDesktopWindow& window) { return window.title == title; }, timeout);
}

std::uint32_t PrivateDesktop::activeWindow() const
{
    if (m_display.isEmpty()) return 0;
    XConnection connection(m_display, readCookie(m_xauthority));
    if (!connection.ok()) return 0;
    return connection.cardinal(connection.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(0);
}

bool PrivateDesktop::activateWindow(std::uint32_t window, std::chrono::milliseconds timeout) const
{
    if (m_display.isEmpty()) return false;
    XConnection connection(m_display, readCookie(m_xauthority));
    if (!connection.ok()) return false;
    connection.watchRoot();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = connection.atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // from a pager: the window manager obeys
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection.get(), 0, connection.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    xcb_flush(connection.get());
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (connection.cardinal(connection.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(0) == window) return true;
        if (Clock::now() >= deadline) return false;
        connection.waitForEvents(100ms);
    }
}

// --- tools ---

PrivateDesktop::RunResult PrivateDesktop::runProgram(const QString& program, const QStringList& arguments,
                                                     std::chrono::milliseconds timeout) const
{
    RunResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_root);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(enterOwnProcessGroup);
    process.start();
    if (!process.waitForStarted(10000)) {
        result.errorOutput = process.errorString().toLocal8Bit();
        return result;
    }
    if (!process.waitForFinished(int(timeout.count()))) {
        endProcessTree(&process, pid_t(process.processId()));
        result.output = process.readAllStandardOutput();
        result.errorOutput = process.readAllStandardError() + "\n(timed out)";
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QProcess* PrivateDesktop::startProgram(const QString& program, const QStringList& arguments, const QString& logName)
{
    auto process = std::make_unique<QProcess>();
    const QString log = logDir() + QLatin1Char('/') + logName + QStringLiteral(".log");
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment());
    process->setWorkingDirectory(m_root);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(log, QIODevice::Append);
    process->setStandardErrorFile(log, QIODevice::Append);
    process->setChildProcessModifier(enterOwnProcessGroup);
    process->start();
    if (!process->waitForStarted(10000)) return nullptr;
    m_programs.push_back(std::move(process));
    return m_programs.back().get();
}

void PrivateDesktop::stopProgram(QProcess* process)
{
    for (auto it = m_programs.begin(); it != m_programs.end(); ++it) {
        if (it->get() != process) continue;
        if (process->state() != QProcess::NotRunning) endProcessTree(process, pid_t(process->processId()));
        m_programs.erase(it);
        return;
    }
}

// --- the test client ---

DesktopTestClient::DesktopTestClient(PrivateDesktop& desktop, QStringList arguments)
    : m_desktop(desktop), m_arguments(std::move(arguments))
{
}

DesktopTestClient::~DesktopTestClient()
{
    if (m_process && m_process->state() != QProcess::NotRunning) endProcessTree(m_process.get(), pid_t(m_process->processId()));
}

QString DesktopTestClient::programPath() { return QStringLiteral(HALVIK_DESKTOP_TEST_CLIENT_PATH); }

pid_t DesktopTestClient::pid() const { return m_process ? pid_t(m_process->processId()) : 0; }

bool DesktopTestClient::start(std::chrono::milliseconds timeout)
{
    static std::atomic<int> counter{0};
    m_process = std::make_unique<QProcess>();
    const QString log = m_desktop.logDir() + QStringLiteral("/test-client-%1.log").arg(++counter);
    m_process->setProgram(programPath());
    m_process->setArguments(m_arguments);
    m_process->setProcessEnvironment(m_desktop.environment());
    m_process->setWorkingDirectory(m_desktop.root());
    m_process->setStandardErrorFile(log, QIODevice::Append);
    m_process->setChildProcessModifier(enterOwnProcessGroup);
    m_process->start();
    auto failed = [&](const QString& what) {
        m_error = QStringLiteral("the test client %1\n--- %2 ---\n%3").arg(what, log, QString::fromLocal8Bit(readFileTail(log)));
        return false;
    };
    if (!m_process->waitForStarted(10000)) return failed(QStringLiteral("could not be started: ") + m_process->errorString());
    const auto line = readFirstLine(m_process.get(), timeout);
    if (!line || !line->startsWith("ready ")) return failed(QStringLiteral("did not say it was ready"));
    bool ok = false;
    m_mainWindow = std::uint32_t(line->mid(6).toULongLong(&ok, 0));
    if (!ok || !m_mainWindow) return failed(QStringLiteral("did not tell its window: ") + QString::fromUtf8(*line));
    const std::uint32_t id = m_mainWindow;
    if (!m_desktop.waitForWindow([id](const PrivateDesktopWindow& window) { return window.id == id; }, timeout))
        return failed(QStringLiteral("window 0x%1 was not managed in time").arg(id, 0, 16));
    return true;
}

std::optional<QString> DesktopTestClient::request(const QString& command, std::chrono::milliseconds timeout)
{
    if (!m_process || m_process->state() != QProcess::Running) {
        m_error = QStringLiteral("the test client is not running");
        return std::nullopt;
    }
    m_process->write(command.toUtf8() + '\n');
    m_process->waitForBytesWritten(int(timeout.count()));
    const auto line = readFirstLine(m_process.get(), timeout);
    if (!line) {
        m_error = m_process->state() == QProcess::Running
                      ? QStringLiteral("the test client did not answer \"%1\" in time").arg(command)
                      : QStringLiteral("the test client exited while answering \"%1\"").arg(command);
        return std::nullopt;
    }
    return QString::fromUtf8(*line);
}

bool DesktopTestClient::command(const QString& command, std::chrono::milliseconds timeout)
{
    const auto answer = request(command, timeout);
    if (!answer) return false;
    if (*answer == QLatin1String("ok") || answer->startsWith(QLatin1String("ok "))) return true;
    m_error = QStringLiteral("the test client answered \"%1\" to \"%2\"").arg(*answer, command);
    return false;
}

void DesktopTestClient::kill()
{
    if (!m_process || m_process->state() == QProcess::NotRunning) return;
    ::kill(-pid_t(m_process->processId()), SIGKILL);
    ::kill(pid_t(m_process->processId()), SIGKILL);
    m_process->waitForFinished(5000);
}
