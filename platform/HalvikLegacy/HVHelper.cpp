#include "HalvikLegacy/HVHelper.h"

#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/LegacyState.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void logMessage(Log::Level level, const QString& message)
{
    Log::write(level, QStringLiteral("info.kestrova.HalvikLegacy"), QStringLiteral("HVHelper"), message);
}

// Reads at most `limit` bytes of a /proc file.
std::optional<QByteArray> readProcFile(const QString& path, qint64 limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray data;
    char buffer[4096];
    while (data.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

std::optional<QString> readLink(const QString& path)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0 || n >= buffer.size()) return std::nullopt;
    buffer.truncate(n);
    return QFile::decodeName(buffer);
}

// The process's start time (field 22 of /proc/<pid>/stat), 0 when unknown.
quint64 startTimeOf(qint64 pid)
{
    const auto stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096);
    if (!stat) return 0;
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    // After the command come the fields from 3 (state) on: 22 is index 19.
    if (fields.size() < 20) return 0;
    return fields[19].toULongLong();
}

std::optional<uid_t> ownerOf(qint64 pid)
{
    struct stat st;
    if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(pid)).constData(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

// HALVIK_HOME of a process: nothing when unset; an empty optional inside
// when the environment cannot be read.
std::optional<std::optional<QByteArray>> profileRootOf(qint64 pid)
{
    const auto environ = readProcFile(QStringLiteral("/proc/%1/environ").arg(pid), 1024 * 1024);
    if (!environ) return std::nullopt;
    static constexpr char kPrefix[] = "HALVIK_HOME=";
    for (const QByteArray& entry : environ->split('\0'))
        if (entry.startsWith(kPrefix)) return std::optional<QByteArray>(entry.mid(int(sizeof kPrefix) - 1));
    return std::optional<std::optional<QByteArray>>(std::optional<QByteArray>());
}

std::optional<QByteArray> ownProfileRoot()
{
    if (!qEnvironmentVariableIsSet("HALVIK_HOME")) return std::nullopt;
    return qgetenv("HALVIK_HOME");
}

// The ".app" folder of an executable in <bundle>/Contents/MacOS.
std::optional<QString> bundleOfExecutable(const QString& executable)
{
    QDir dir = QFileInfo(executable).dir();
    if (dir.dirName() != QLatin1String("MacOS") || !dir.cdUp() || dir.dirName() != QLatin1String("Contents") || !dir.cdUp())
        return std::nullopt;
    if (!dir.dirName().endsWith(QLatin1String(".app"))) return std::nullopt;
    return dir.absolutePath();
}

}  // namespace

bool HVHelper::RunningApplication::terminate() const
{
    if (processIdentifier <= 0 || processIdentifier == qint64(::getpid())) return false;
    // Still the same process of this user?
    if (ownerOf(processIdentifier) != ::getuid() || startTimeOf(processIdentifier) != startTime) return false;
    return ::kill(pid_t(processIdentifier), SIGTERM) == 0;
}

QString HVHelper::mainBundlePath()
{
    {
        std::lock_guard lock(LegacyState::state().mutex);
        if (!LegacyState::state().mainBundlePathOverride.isEmpty()) return LegacyState::state().mainBundlePathOverride;
    }
    // The outermost ".app" folder around the running executable: the main
    // application itself, or the one that holds the helper (and its service).
    QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty()) executable = readLink(QStringLiteral("/proc/self/exe")).value_or(QString());
    QString outermost;
    for (QString dir = QFileInfo(executable).absolutePath(); !dir.isEmpty();) {
        if (QFileInfo(dir).fileName().endsWith(QLatin1String(".app"))) outermost = dir;
        const QString parent = QFileInfo(dir).path();
        if (parent == dir) break;
        dir = parent;
    }
    if (outermost.isEmpty()) outermost = Bundle::main().bundlePath();
    return outermost;
}

void HVHelper::setMainBundlePathForTesting(const QString& path)
{
    std::lock_guard lock(LegacyState::state().mutex);
    LegacyState::state().mainBundlePathOverride = path;
}

QString HVHelper::helperBundlePath()
{
    return mainBundlePath() + QStringLiteral("/Contents/Library/LoginItems/HalvikHelper.app");
}

QString HVHelper::helperExecutablePath() { return helperBundlePath() + QStringLiteral("/Contents/MacOS/") + helperExecutableName(); }

void HVHelper::registerHelper()
{
    const QFileInfo helper(helperExecutablePath());
    if (!helper.isFile() || !helper.isExecutable())
        logMessage(Log::Level::error, QStringLiteral("No helper executable at %1").arg(helper.filePath()));
}

bool HVHelper::migrateInvalidHelperLoginItems()
{
    if (!HVStartupManager::shouldStartAtLogin()) return false;
    if (HVStartupManager::autostartExecutable() == helperExecutablePath()) return false;
    logMessage(Log::Level::notice, QStringLiteral("The launch-at-login entry starts %1; pointing it at %2")
                                       .arg(HVStartupManager::autostartExecutable(), helperExecutablePath()));
    return HVStartupManager::setShouldStartAtLogin(true);
}

void HVHelper::setRunningHelpersProviderForTesting(std::function<std::vector<RunningApplication>()> provider)
{
    std::lock_guard lock(LegacyState::state().mutex);
    LegacyState::state().runningHelpersProvider = std::move(provider);
}

std::vector<HVHelper::RunningApplication> HVHelper::runningHelpers()
{
    std::function<std::vector<RunningApplication>()> provider;
    {
        std::lock_guard lock(LegacyState::state().mutex);
        provider = LegacyState::state().runningHelpersProvider;
    }
    if (provider) return provider();
    std::vector<RunningApplication> helpers;
    const uid_t me = ::getuid();
    const qint64 self = ::getpid();
    const auto ownRoot = ownProfileRoot();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0 || pid == self) continue;
        if (ownerOf(pid) != me) continue;  // never another user's process
        auto executable = readLink(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!executable) continue;
        if (executable->endsWith(QLatin1String(" (deleted)"))) executable->chop(10);  // replaced by an update
        if (QFileInfo(*executable).fileName() != helperExecutableName()) continue;
        const auto root = profileRootOf(pid);
        if (!root || *root != ownRoot) continue;  // another profile's helper, or unknown

        RunningApplication helper;
        helper.processIdentifier = pid;
        helper.executablePath = *executable;
        helper.startTime = startTimeOf(pid);
        if (const auto bundle = bundleOfExecutable(*executable)) {
            helper.bundleURL = QUrl::fromLocalFile(*bundle);
            helper.shortVersion = Bundle(*bundle).shortVersionString();
        }
        helpers.push_back(helper);
    }
    return helpers;
}

bool HVHelper::startHelper()
{
    const QString executable = helperExecutablePath();
    const QFileInfo info(executable);
    if (!info.isFile() || !info.isExecutable()) {
        logMessage(Log::Level::error, QStringLiteral("Cannot start the helper: no executable at %1").arg(executable));
        return false;
    }
    if (!QProcess::startDetached(executable, {}, info.absolutePath())) {
        logMessage(Log::Level::error, QStringLiteral("Cannot start the helper at %1").arg(executable));
        return false;
    }
    return true;
}

bool HVHelper::accessibilityAvailable()
{
    std::function<bool()> hook;
    {
        std::lock_guard lock(LegacyState::state().mutex);
        hook = LegacyState::state().accessibilityHook;
    }
    return hook ? hook() : false;
}

void HVHelper::setAccessibilityAvailabilityHook(std::function<bool()> hook)
{
    std::lock_guard lock(LegacyState::state().mutex);
    LegacyState::state().accessibilityHook = std::move(hook);
}

void HVHelper::openAccessibilityPreferencePane()
{
    const std::pair<QString, QStringList> candidates[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}},
        {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_access")}},
    };
    for (const auto& [program, arguments] : candidates) {
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty() && QProcess::startDetached(path, arguments)) return;
    }
    logMessage(Log::Level::notice, QStringLiteral("No accessibility settings of this desktop are known; open them by hand"));
}

std::optional<QString> HVHelper::getPathForProcess(qint64 processIdentifier)
{
    if (processIdentifier <= 0) return std::nullopt;
    return readLink(QStringLiteral("/proc/%1/exe").arg(processIdentifier));
}

HVHelper::Control HVHelper::control()
{
    std::optional<Control> replaced;
    {
        std::lock_guard lock(LegacyState::state().mutex);
        replaced = LegacyState::state().helperControl;
    }
    Control control = replaced.value_or(Control{});
    if (!control.registerHelper) control.registerHelper = &HVHelper::registerHelper;
    if (!control.migrateInvalidHelperLoginItems) control.migrateInvalidHelperLoginItems = &HVHelper::migrateInvalidHelperLoginItems;
    if (!control.runningHelpers) control.runningHelpers = &HVHelper::runningHelpers;
    if (!control.startHelper) control.startHelper = &HVHelper::startHelper;
    if (!control.terminate) control.terminate = [](const RunningApplication& application) { return application.terminate(); };
    return control;
}

void HVHelper::setControlForTesting(std::optional<Control> control)
{
    std::lock_guard lock(LegacyState::state().mutex);
    LegacyState::state().helperControl = std::move(control);
}

void HVHelper::resetForTesting()
{
    std::lock_guard lock(LegacyState::state().mutex);
    LegacyState::state().mainBundlePathOverride.clear();
    LegacyState::state().accessibilityHook = {};
    LegacyState::state().helperControl.reset();
    LegacyState::state().runningHelpersProvider = {};
}
