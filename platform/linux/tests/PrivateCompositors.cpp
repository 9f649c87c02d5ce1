#include "PrivateCompositors.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

#include <atomic>

QDBusMessage callOnBus(const QString& address, const QString& service, const QString& path, const QString& interface,
                       const QString& method, const QVariantList& arguments)
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("halvik-test-bus-call-%1").arg(++counter);
    QDBusMessage reply;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        call.setAutoStartService(false);
        reply = bus.isConnected() ? bus.call(call, QDBus::Block, 3000)
                                  : QDBusMessage::createError(bus.lastError());
    }
    QDBusConnection::disconnectFromBus(name);
    return reply;
}

PrivateCompositor::PrivateCompositor(PrivateDesktop& desktop, QString name, QString desktopName)
    : m_desktop(desktop), m_name(std::move(name)), m_desktopName(std::move(desktopName))
{
}

PrivateCompositor::~PrivateCompositor()
{
    if (m_process) m_desktop.stopProgram(m_process);
}

QString PrivateCompositor::log() const
{
    QFile file(m_desktop.logDir() + QLatin1Char('/') + m_name + QStringLiteral(".log"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no %1 log)").arg(m_name);
    return QString::fromLocal8Bit(file.readAll().right(8000));
}

pid_t PrivateCompositor::pid() const
{
    return m_process ? pid_t(m_process->processId()) : 0;
}

QProcessEnvironment PrivateCompositor::clientEnvironment() const
{
    QProcessEnvironment environment = m_desktop.environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), m_desktopName);
    return environment;
}

bool PrivateCompositor::launch(const QString& program, const QStringList& arguments, const QStringList& variables,
                               const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    m_root = m_desktop.root() + QLatin1Char('/') + m_name;
    m_runtime = m_root + QStringLiteral("/runtime");
    QDir().mkpath(m_runtime);
    QDir().mkpath(m_root + QStringLiteral("/home"));
    ::chmod(QFile::encodeName(m_runtime).constData(), 0700);
    m_waylandSocket = m_runtime + QLatin1Char('/') + m_socketName;

    // The desktop's environment (its buses, data folders), without any
    // outside display, and the compositor's own folders.
    QStringList envArguments{QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
                             QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"),
                             QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime, QStringLiteral("HOME=") + m_root + QStringLiteral("/home")};
    envArguments << variables << program << arguments;
    m_process = m_desktop.startProgram(QStringLiteral("env"), envArguments, m_name);
    if (!m_process) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, log());
        return false;
    }
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("%1 ended while starting (exit code %2):\n%3").arg(program).arg(m_process->exitCode()).arg(log());
            return false;
        }
        if (QFileInfo::exists(m_waylandSocket) && ready()) return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("%1 did not become ready in %2 ms (socket \"%3\"):\n%4")
                  .arg(program)
                  .arg(timeout.count())
                  .arg(m_waylandSocket, log());
    return false;
}

// --- KWin ---------------------------------------------------------------------

PrivateKWin::PrivateKWin(PrivateDesktop& desktop) : PrivateCompositor(desktop, QStringLiteral("kwin"), QStringLiteral("KDE"))
{
    m_socketName = QStringLiteral("halvik-kwin");
}

bool PrivateKWin::start(std::chrono::milliseconds timeout)
{
    // kwin_wayland carries a file capability (CAP_SYS_RESOURCE) that a
    // container's bounding set may lack, and then it cannot be executed at
    // all: a copy of it carries none.
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (installed.isEmpty()) {
        m_error = QStringLiteral("kwin_wayland is not installed (Debian package kwin-wayland)");
        return false;
    }
    QDir().mkpath(m_desktop.root() + QStringLiteral("/kwin"));
    const QString copy = m_desktop.root() + QStringLiteral("/kwin/kwin_wayland");
    QFile::remove(copy);
    if (!QFile::copy(installed, copy)) {
        m_error = QStringLiteral("cannot copy %1 to %2").arg(installed, copy);
        return false;
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const QString bus = m_desktop.sessionBusAddress();
    return launch(copy,
                  {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"), QStringLiteral("--no-global-shortcuts"),
                   QStringLiteral("--no-kactivities"), QStringLiteral("--socket"), m_socketName, QStringLiteral("--width"),
                   QStringLiteral("1024"), QStringLiteral("--height"), QStringLiteral("768")},
                  {QStringLiteral("KWIN_COMPOSE=Q"), QStringLiteral("XDG_CONFIG_HOME=") + m_desktop.root() + QStringLiteral("/kwin/config")},
                  [bus] {
                      // Its scripting object is there (a ping would be answered before).
                      return callOnBus(bus, QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                       QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"),
                                       {QStringLiteral("halvik-readiness")})
                                 .type() == QDBusMessage::ReplyMessage;
                  },
                  timeout);
}

std::optional<bool> PrivateKWin::isScriptLoaded(const QString& pluginName) const
{
    const QDBusMessage reply = callOnBus(m_desktop.sessionBusAddress(), QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                         QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"), {pluginName});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst().toBool();
}

// --- GNOME Shell ---------------------------------------------------------------------

PrivateGnomeShell::PrivateGnomeShell(PrivateDesktop& desktop)
    : PrivateCompositor(desktop, QStringLiteral("gnome-shell"), QStringLiteral("GNOME"))
{
    m_socketName = QStringLiteral("halvik-gnome");
}

bool PrivateGnomeShell::start(std::chrono::milliseconds timeout)
{
    if (m_desktop.systemBusAddress().isEmpty()) {
        m_error = QStringLiteral("GNOME Shell needs a system bus: start the desktop with .systemBus = true");
        return false;
    }
    const QString bus = m_desktop.sessionBusAddress();
    const auto overviewActive = [bus]() -> std::optional<bool> {
        const QDBusMessage reply = callOnBus(bus, QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                             {QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    };
    const bool started = launch(
        QStringLiteral("gnome-shell"),
        {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
         QStringLiteral("--virtual-monitor"), QStringLiteral("1024x768"), QStringLiteral("--wayland-display"), m_socketName},
        {QStringLiteral("GSETTINGS_BACKEND=memory"), QStringLiteral("XDG_SESSION_TYPE=wayland"),
         QStringLiteral("XDG_CURRENT_DESKTOP=GNOME")},
        [bus] {
            // The shell's own D-Bus interfaces come up once its UI has started.
            return callOnBus(bus, QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                             QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("ListExtensions"))
                       .type() == QDBusMessage::ReplyMessage;
        },
        timeout);
    if (!started) return false;
    // The shell starts in its overview, where new windows take no focus.
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        const auto active = overviewActive();
        if (active && !*active) return true;
        callOnBus(bus, QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                  {QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"), QVariant::fromValue(QDBusVariant(false))});
        QThread::msleep(100);
    }
    m_error = QStringLiteral("GNOME Shell stays in its overview:\n") + log();
    return false;
}
