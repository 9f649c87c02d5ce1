#include "PrivateSway.h"

#include "linux/WaylandClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test's own folders above sway's runtime folder become passable (not
// readable) for the unprivileged user sway runs as.
void letPass(const QString& folder)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    if (::stat(path.constData(), &info) == 0) ::chmod(path.constData(), (info.st_mode & 07777) | 0111);
}

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nogroupGid = 65534;

}  // namespace

PrivateDesktopOptions waylandDesktopOptions(bool systemBus)
{
    PrivateDesktopOptions options;
    options.display = false;
    options.windowManager = false;
    options.accessibility = false;
    options.systemBus = systemBus;
    return options;
}

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (holds()) return true;
        QThread::msleep(20);
    }
    return holds();
}

bool eventuallyRepeating(const std::function<void()>& again, const std::function<bool()>& holds,
                         std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (holds()) return true;
        again();
        if (eventually(holds, std::min<std::chrono::milliseconds>(std::chrono::milliseconds(500), timeout))) return true;
    }
    return holds();
}

PrivateSway::PrivateSway(PrivateDesktop& desktop) : m_desktop(desktop) {}

PrivateSway::~PrivateSway()
{
    for (const auto& [name, value] : m_saved) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
    if (m_process) m_desktop.stopProgram(m_process);
}

QString PrivateSway::log() const
{
    QFile file(m_desktop.logDir() + QStringLiteral("/sway.log"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no sway log)");
    const QByteArray all = file.readAll();
    return QString::fromLocal8Bit(all.right(6000));
}

bool PrivateSway::start(std::chrono::milliseconds timeout)
{
    // Beside the desktop's runtime folder (which stays 0700 for its clients).
    m_root = m_desktop.root() + QStringLiteral("/sway");
    m_runtime = m_root + QStringLiteral("/runtime");
    QDir().mkpath(m_runtime);
    const bool root = ::getuid() == 0;
    if (root) {
        // Every folder from the profile down to sway's own.
        QString folder = m_root;
        const QString home = QDir(qEnvironmentVariable("HALVIK_HOME")).absolutePath();
        while (folder.startsWith(home) && folder.size() >= home.size()) {
            letPass(folder);
            folder = QFileInfo(folder).absolutePath();
        }
        letPass(home);
        if (::chown(QFile::encodeName(m_runtime).constData(), nobodyUid, nogroupGid) != 0) {
            m_error = QStringLiteral("cannot give sway's runtime folder to nobody");
            return false;
        }
    }
    ::chmod(QFile::encodeName(m_runtime).constData(), 0700);
    const QString config = m_root + QStringLiteral("/config");
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write sway's configuration");
            return false;
        }
        file.write("xwayland disable\n"
                   "focus_on_window_activation focus\n"
                   "default_border normal\n");
        file.close();
        ::chmod(QFile::encodeName(config).constData(), 0644);
    }

    QStringList arguments{QStringLiteral("-i"),
                          QStringLiteral("PATH=") + qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")),
                          QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime,
                          QStringLiteral("HOME=") + m_runtime,
                          QStringLiteral("WLR_BACKENDS=headless"),
                          QStringLiteral("WLR_RENDERER=pixman"),
                          QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
                          QStringLiteral("WLR_HEADLESS_OUTPUTS=1")};
    if (root) {
        arguments << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
                  << QStringLiteral("--clear-groups");
    }
    arguments << QStringLiteral("sway") << QStringLiteral("-c") << config;
    m_process = m_desktop.startProgram(QStringLiteral("env"), arguments, QStringLiteral("sway"));
    if (!m_process) {
        m_error = QStringLiteral("sway did not start: ") + log();
        return false;
    }

    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("sway ended while starting (exit code %1):\n%2").arg(m_process->exitCode()).arg(log());
            return false;
        }
        const QStringList entries = QDir(m_runtime).entryList(QDir::System | QDir::Files);
        for (const QString& entry : entries) {
            if (entry.startsWith(QLatin1String("wayland-")) && !entry.endsWith(QLatin1String(".lock")))
                m_waylandSocket = m_runtime + QLatin1Char('/') + entry;
            if (entry.startsWith(QLatin1String("sway-ipc."))) m_ipcSocket = m_runtime + QLatin1Char('/') + entry;
        }
        if (!m_waylandSocket.isEmpty() && !m_ipcSocket.isEmpty() &&
            waylandGlobalInterfaces(m_waylandSocket).contains(QLatin1String("zwlr_foreign_toplevel_manager_v1")) &&
            swaymsg({QStringLiteral("-t"), QStringLiteral("get_version")}).ok())
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("sway did not become ready in %1 ms (socket \"%2\", IPC \"%3\"):\n%4")
                  .arg(timeout.count())
                  .arg(m_waylandSocket, m_ipcSocket, log());
    return false;
}

QProcessEnvironment PrivateSway::clientEnvironment() const
{
    QProcessEnvironment environment = m_desktop.environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandSocket);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
    return environment;
}

void PrivateSway::applyToProcess()
{
    const auto set = [this](const char* name, const std::optional<QString>& value) {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt});
        if (value) {
            qputenv(name, value->toLocal8Bit());
        } else {
            qunsetenv(name);
        }
    };
    set("WAYLAND_DISPLAY", m_waylandSocket);
    set("XDG_SESSION_TYPE", QStringLiteral("wayland"));
    set("XDG_CURRENT_DESKTOP", QStringLiteral("sway"));
    set("DISPLAY", std::nullopt);
}

PrivateDesktop::RunResult PrivateSway::swaymsg(const QStringList& arguments) const
{
    return m_desktop.runProgram(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_ipcSocket} + arguments,
                                std::chrono::seconds(10));
}

bool PrivateSway::focus(const QString& title) const
{
    QString escaped = title;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return swaymsg({QStringLiteral("[title=\"^%1$\"] focus").arg(escaped)}).ok();
}

// --- The client ---------------------------------------------------------------------

WaylandTestClient::WaylandTestClient(PrivateSway& sway, const QString& title, const QString& appId)
    : WaylandTestClient(sway.clientEnvironment(), [&sway] { return QStringLiteral("--- sway:\n") + sway.log(); }, title, appId)
{
}

WaylandTestClient::WaylandTestClient(QProcessEnvironment environment, std::function<QString()> compositorLog,
                                     const QString& title, const QString& appId)
    : m_environment(std::move(environment)), m_compositorLog(std::move(compositorLog)), m_title(title), m_appId(appId)
{
}

WaylandTestClient::~WaylandTestClient()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

pid_t WaylandTestClient::pid() const
{
    return m_process ? pid_t(m_process->processId()) : 0;
}

bool WaylandTestClient::start(std::chrono::milliseconds timeout)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    QStringList arguments{QStringLiteral("--title"), m_title};
    if (!m_appId.isEmpty()) arguments << QStringLiteral("--app-id") << m_appId;
    m_process->start(DesktopTestClient::programPath(), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("the test client did not start: ") + m_process->errorString();
        return false;
    }
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            if (line.startsWith(QLatin1String("ready"))) return true;
            continue;
        }
        if (m_process->state() == QProcess::NotRunning) break;
        m_process->waitForReadyRead(100);
    }
    m_error = QStringLiteral("the test client did not become ready: ") +
              QString::fromLocal8Bit(m_process->readAllStandardError()) + QLatin1Char('\n') +
              (m_compositorLog ? m_compositorLog() : QString());
    return false;
}

bool WaylandTestClient::command(const QString& command, std::chrono::milliseconds timeout)
{
    if (!m_process || m_process->state() != QProcess::Running) return false;
    m_process->write(command.toUtf8() + '\n');
    m_process->waitForBytesWritten(2000);
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            if (line == QLatin1String("ok") || line.startsWith(QLatin1String("ok "))) return true;
            if (line.startsWith(QLatin1String("error"))) {
                m_error = line;
                return false;
            }
            continue;
        }
        if (m_process->state() == QProcess::NotRunning) break;
        m_process->waitForReadyRead(100);
    }
    m_error = QStringLiteral("no answer to \"%1\": %2").arg(command, QString::fromLocal8Bit(m_process->readAllStandardError()));
    return false;
}
