#include "appkit/Workspace.h"

#include "simulator/Desktop.h"

#include "appkit/SystemSymbols.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMainIdentifier = QStringLiteral("info.kestrova.Halvik2");
const QString kHelperIdentifier = QStringLiteral("info.kestrova.HalvikHelper");
const QString kServiceIdentifier = QStringLiteral("info.kestrova.HalvikHelper.InfoExtractorService");

// The module's process-wide settings, in one place.
struct WorkspaceSettings {
    std::mutex mutex;
    Workspace::Launcher launcher;
    QStringList searchPaths;
    bool searchAroundExecutable = true;
};

WorkspaceSettings& settings()
{
    static WorkspaceSettings instance;
    return instance;
}

pid_t defaultLauncher(const QString& executable, const QStringList& arguments)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(executable, arguments, QString(), &pid)) return 0;
    return static_cast<pid_t>(pid);
}

std::optional<QString> bundleIdentifierAt(const QString& path)
{
    if (!QFileInfo(path + QStringLiteral("/Contents/Info.plist")).isFile()) return std::nullopt;
    return Bundle(path).bundleIdentifier();
}

// Candidate folders holding our own bundles: the test folders, the bundles
// around the running executable, and Halvik.app beside any folder above it
// (a test binary inside the build tree).
QStringList ownBundleCandidates()
{
    QStringList candidates;
    {
        auto& s = settings();
        std::lock_guard lock(s.mutex);
        for (const auto& folder : s.searchPaths) {
            const QDir dir(folder);
            for (const auto& entry : dir.entryInfoList({QStringLiteral("*.app"), QStringLiteral("*.xpc")}, QDir::Dirs))
                candidates << entry.absoluteFilePath();
        }
        if (!s.searchAroundExecutable) return candidates;
    }
    QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    if (QCoreApplication::instance() == nullptr) folder = Bundle::main().bundlePath();
    QString outermostApp;
    for (int level = 0; level < 8 && !folder.isEmpty(); ++level) {
        if (folder.endsWith(QLatin1String(".app"))) outermostApp = folder;
        const QString sibling = folder + QStringLiteral("/Halvik.app");
        if (outermostApp.isEmpty() && QFileInfo(sibling).isDir()) outermostApp = sibling;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) break;
        folder = parent;
    }
    if (!outermostApp.isEmpty()) {
        const QString helper = outermostApp + QStringLiteral("/Contents/Library/LoginItems/HalvikHelper.app");
        candidates << outermostApp << helper << helper + QStringLiteral("/Contents/XPCServices/HalvikInfoExtractorService.xpc");
    }
    return candidates;
}

bool isOwnIdentifier(const QString& bundleIdentifier)
{
    return bundleIdentifier == kMainIdentifier || bundleIdentifier == kHelperIdentifier || bundleIdentifier == kServiceIdentifier;
}

// The executables of our own bundles, with the facts of each bundle.
struct OwnExecutable {
    QString canonicalPath;
    DesktopApplicationInfo info;
};

QList<OwnExecutable> ownExecutables()
{
    QList<OwnExecutable> result;
    for (const auto& id : Workspace::ownBundleIdentifiers()) {
        const auto bundlePath = Workspace::ownBundlePath(id);
        if (!bundlePath) continue;
        const Bundle bundle(*bundlePath);
        const auto executable = bundle.executablePath();
        if (!executable) continue;
        const QString canonical = QFileInfo(*executable).canonicalFilePath();
        if (canonical.isEmpty()) continue;
        OwnExecutable own;
        own.canonicalPath = canonical;
        own.info.bundleIdentifier = bundle.bundleIdentifier();
        own.info.localizedName = bundle.localizedName();
        own.info.executablePath = *executable;
        own.info.bundlePath = bundle.bundlePath();
        own.info.infoDictionary = bundle.infoDictionary();
        own.info.activationPolicy = id == kMainIdentifier ? 0 : 1;
        result.append(own);
    }
    return result;
}

// A process of ours (started from one of our bundles, by this user, in
// this profile) with its facts.
std::optional<DesktopApplicationInfo> ownProcess(pid_t pid, const QList<OwnExecutable>& executables)
{
    if (pid <= 0 || executables.isEmpty()) return std::nullopt;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    struct stat st {};
    if (::stat(QFile::encodeName(proc).constData(), &st) != 0 || st.st_uid != ::getuid()) return std::nullopt;
    const QString executable = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
    if (executable.isEmpty()) return std::nullopt;
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    for (const auto& own : executables) {
        if (own.canonicalPath != canonical) continue;
        // Another profile's process is not ours to see.
        if (pid != static_cast<pid_t>(QCoreApplication::applicationPid())) {
            QFile environ(proc + QStringLiteral("/environ"));
            if (!environ.open(QIODevice::ReadOnly)) return std::nullopt;
            QByteArray home;
            for (const auto& entry : environ.readAll().split('\0')) {
                if (entry.startsWith("HALVIK_HOME=")) home = entry.mid(12);
            }
            if (home != qgetenv("HALVIK_HOME")) return std::nullopt;
        }
        DesktopApplicationInfo info = own.info;
        info.pid = pid;
        return info;
    }
    return std::nullopt;
}

std::optional<DesktopApplicationInfo> ownProcess(pid_t pid)
{
    return ownProcess(pid, ownExecutables());
}

// Our own running processes with their facts.
QList<DesktopApplicationInfo> ownProcesses()
{
    QList<DesktopApplicationInfo> result;
    const auto executables = ownExecutables();
    if (executables.isEmpty()) return result;
    const QDir proc(QStringLiteral("/proc"));
    for (const auto& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        if (!ok) continue;
        if (auto info = ownProcess(pid, executables)) result.append(*info);
    }
    return result;
}

}  // namespace

// --- RunningApplication ----------------------------------------------------

struct RunningApplication::State {
    std::mutex mutex;
    DesktopApplicationInfo last;
    bool terminated = false;
    bool own = false;
};

RunningApplication::RunningApplication(pid_t pid) : m_pid(pid), d(std::make_unique<State>())
{
    d->last.pid = pid;
}

RunningApplication::~RunningApplication() = default;

namespace {

// The facts of `pid` now: the provider's, or ours for our own processes.
std::optional<DesktopApplicationInfo> liveFacts(pid_t pid, bool* own)
{
    if (auto info = Desktop::current()->application(pid)) {
        *own = false;
        return info;
    }
    if (auto info = ownProcess(pid)) {
        *own = true;
        return info;
    }
    if (pid == static_cast<pid_t>(QCoreApplication::applicationPid())) {
        // This process, also when it does not run from a bundle.
        const Bundle& bundle = Bundle::main();
        DesktopApplicationInfo info;
        info.pid = pid;
        info.bundleIdentifier = bundle.bundleIdentifier();
        info.localizedName = bundle.localizedName();
        info.executablePath = QCoreApplication::applicationFilePath();
        info.bundlePath = bundle.bundlePath();
        info.infoDictionary = bundle.infoDictionary();
        *own = true;
        return info;
    }
    return std::nullopt;
}

std::shared_ptr<RunningApplication> makeIfRunning(pid_t pid)
{
    bool own = false;
    if (!liveFacts(pid, &own)) return nullptr;
    return std::make_shared<RunningApplication>(pid);
}

}  // namespace

struct RunningApplication::Snapshot {
    DesktopApplicationInfo facts;
    bool terminated = false;
    bool own = false;
};

// Reads the live facts, remembering them for when the process has gone.
RunningApplication::Snapshot RunningApplication::snapshot() const
{
    bool isOwn = false;
    const auto live = liveFacts(m_pid, &isOwn);
    std::lock_guard lock(d->mutex);
    if (live) {
        d->last = *live;
        d->own = isOwn;
    }
    d->terminated = !live;
    return Snapshot{d->last, d->terminated, d->own};
}

std::shared_ptr<RunningApplication> RunningApplication::runningApplicationWithProcessIdentifier(pid_t pid)
{
    return makeIfRunning(pid);
}

QList<std::shared_ptr<RunningApplication>> RunningApplication::runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier)
{
    return Workspace::sharedWorkspace().runningApplicationsWithBundleIdentifier(bundleIdentifier);
}

std::shared_ptr<RunningApplication> RunningApplication::currentApplication()
{
    return std::make_shared<RunningApplication>(static_cast<pid_t>(QCoreApplication::applicationPid()));
}

std::optional<QString> RunningApplication::bundleIdentifier() const
{
    const auto [facts, terminated, own] = snapshot();
    return facts.bundleIdentifier;
}

std::optional<QString> RunningApplication::localizedName() const
{
    const auto [facts, terminated, own] = snapshot();
    return facts.localizedName;
}

std::optional<QUrl> RunningApplication::bundleURL() const
{
    const auto [facts, terminated, own] = snapshot();
    if (!facts.bundlePath) return std::nullopt;
    return QUrl::fromLocalFile(*facts.bundlePath);
}

std::optional<QUrl> RunningApplication::executableURL() const
{
    const auto [facts, terminated, own] = snapshot();
    if (!facts.executablePath) return std::nullopt;
    return QUrl::fromLocalFile(*facts.executablePath);
}

std::optional<QString> RunningApplication::iconPath() const
{
    const auto [facts, terminated, own] = snapshot();
    return facts.iconPath;
}

ApplicationActivationPolicy RunningApplication::activationPolicy() const
{
    const auto [facts, terminated, own] = snapshot();
    return static_cast<ApplicationActivationPolicy>(std::clamp(facts.activationPolicy, 0, 2));
}

bool RunningApplication::isActive() const
{
    const auto front = Desktop::current()->frontmostApplication();
    return front && *front == m_pid;
}

bool RunningApplication::isHidden() const
{
    const auto [facts, terminated, own] = snapshot();
    return facts.hidden;
}

bool RunningApplication::isTerminated() const
{
    return snapshot().terminated;
}

bool RunningApplication::isFinishedLaunching() const
{
    const auto [facts, terminated, own] = snapshot();
    return !terminated && facts.finishedLaunching;
}

bool RunningApplication::activate()
{
    const auto [facts, terminated, own] = snapshot();
    if (terminated) return false;
    if (own) return true;  // our own windows come forward by themselves
    return Desktop::current()->activateApplication(m_pid);
}

bool RunningApplication::hide()
{
    const auto [facts, terminated, own] = snapshot();
    if (terminated || own) return false;
    return Desktop::current()->hideApplication(m_pid, true);
}

bool RunningApplication::unhide()
{
    const auto [facts, terminated, own] = snapshot();
    if (terminated || own) return false;
    return Desktop::current()->hideApplication(m_pid, false);
}

bool RunningApplication::terminate()
{
    const auto [facts, terminated, own] = snapshot();
    if (terminated) return false;
    if (own) return m_pid != static_cast<pid_t>(QCoreApplication::applicationPid()) && ::kill(m_pid, SIGTERM) == 0;
    return Desktop::current()->terminateApplication(m_pid, false);
}

bool RunningApplication::forceTerminate()
{
    const auto [facts, terminated, own] = snapshot();
    if (terminated) return false;
    if (own) return m_pid != static_cast<pid_t>(QCoreApplication::applicationPid()) && ::kill(m_pid, SIGKILL) == 0;
    return Desktop::current()->terminateApplication(m_pid, true);
}

QString RunningApplication::description() const
{
    const auto [facts, terminated, own] = snapshot();
    auto text = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("(nil)"); };
    return QStringLiteral("<RunningApplication: 0x%1> {bundleIdentifier = %2, processIdentifier = %3, localizedName = %4}")
        .arg(reinterpret_cast<quintptr>(this), 0, 16)
        .arg(text(facts.bundleIdentifier))
        .arg(m_pid)
        .arg(text(facts.localizedName));
}

// --- Workspace -------------------------------------------------------------

Workspace& Workspace::sharedWorkspace()
{
    static Workspace instance;
    return instance;
}

std::shared_ptr<RunningApplication> Workspace::frontmostApplication() const
{
    const auto front = Desktop::current()->frontmostApplication();
    if (!front) return nullptr;
    return makeIfRunning(*front);
}

QList<std::shared_ptr<RunningApplication>> Workspace::runningApplications() const
{
    QList<std::shared_ptr<RunningApplication>> result;
    QList<pid_t> seen;
    for (const auto& info : Desktop::current()->runningApplications()) {
        result.append(std::make_shared<RunningApplication>(info.pid));
        seen.append(info.pid);
    }
    for (const auto& info : ownProcesses()) {
        if (!seen.contains(info.pid)) result.append(std::make_shared<RunningApplication>(info.pid));
    }
    return result;
}

QList<std::shared_ptr<RunningApplication>> Workspace::runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    QList<std::shared_ptr<RunningApplication>> result;
    if (bundleIdentifier.isEmpty()) return result;
    if (isOwnIdentifier(bundleIdentifier)) {
        for (const auto& info : ownProcesses()) {
            if (info.bundleIdentifier == bundleIdentifier) result.append(std::make_shared<RunningApplication>(info.pid));
        }
        return result;
    }
    for (const auto& info : Desktop::current()->runningApplications()) {
        if (info.bundleIdentifier == bundleIdentifier) result.append(std::make_shared<RunningApplication>(info.pid));
    }
    return result;
}

std::shared_ptr<RunningApplication> Workspace::runningApplicationWithProcessIdentifier(pid_t pid) const
{
    return makeIfRunning(pid);
}

QStringList Workspace::ownBundleIdentifiers()
{
    return {kMainIdentifier, kHelperIdentifier, kServiceIdentifier};
}

std::optional<QString> Workspace::ownBundlePath(const QString& bundleIdentifier)
{
    if (!isOwnIdentifier(bundleIdentifier)) return std::nullopt;
    for (const auto& candidate : ownBundleCandidates()) {
        if (bundleIdentifierAt(candidate) == bundleIdentifier) return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return std::nullopt;
}

std::optional<QUrl> Workspace::URLForApplicationWithBundleIdentifier(const QString& bundleIdentifier) const
{
    if (bundleIdentifier.isEmpty()) return std::nullopt;
    if (isOwnIdentifier(bundleIdentifier)) {
        const auto path = ownBundlePath(bundleIdentifier);
        if (!path) return std::nullopt;
        return QUrl::fromLocalFile(*path);
    }
    const auto path = Desktop::current()->bundlePathForBundleIdentifier(bundleIdentifier);
    if (!path) return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

namespace {

const Log::Logger& workspaceLogger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.appkit"), QStringLiteral("Workspace"));
    return log;
}

}  // namespace

bool Workspace::isOpenableURL(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return scheme == QLatin1String("file") && url.isLocalFile();
}

bool Workspace::openURL(const QUrl& url)
{
    if (!isOpenableURL(url)) {
        if (url.isValid() && !url.isEmpty())
            workspaceLogger().error(QStringLiteral("Not opening a URL of scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    return Desktop::current()->openURL(url);
}

QIcon Workspace::iconForFile(const QString& path) const
{
    const QFileInfo info(path);
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    for (const QString& identifier : ownBundleIdentifiers()) {
        if (ownBundlePath(identifier) == clean) return SystemSymbols::applicationIcon();
    }
    static const QMimeDatabase mimeDatabase;
    const QMimeType type = info.isDir() ? mimeDatabase.mimeTypeForName(QStringLiteral("inode/directory"))
                                        : mimeDatabase.mimeTypeForFile(info);
    if (type.isValid()) {
        for (const QString& name : {type.iconName(), type.genericIconName()}) {
            if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
        }
    }
    return SystemSymbols::image(info.isDir() ? QStringLiteral("folder") : QStringLiteral("doc"));
}

void Workspace::activateFileViewerSelectingURLs(const QList<QUrl>& urls)
{
    Desktop::current()->revealInFileManager(urls);
}

void Workspace::openApplicationAtURL(const QUrl& bundleURL, const WorkspaceOpenConfiguration& configuration, OpenCompletion completion)
{
    auto finish = [&](std::shared_ptr<RunningApplication> application, std::optional<QString> error) {
        if (completion) completion(std::move(application), std::move(error));
    };
    if (!bundleURL.isLocalFile()) {
        finish(nullptr, QStringLiteral("not a file URL: %1").arg(bundleURL.toString()));
        return;
    }
    const QString path = QDir::cleanPath(bundleURL.toLocalFile());
    const auto identifier = bundleIdentifierAt(path);
    // Only a genuine bundle of ours starts a real executable.
    if (identifier && isOwnIdentifier(*identifier) && ownBundlePath(*identifier) == QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {
        if (!configuration.createsNewApplicationInstance) {
            const auto running = Workspace::runningApplicationsWithBundleIdentifier(*identifier);
            if (!running.isEmpty()) {
                finish(running.first(), std::nullopt);
                return;
            }
        }
        const auto executable = Bundle(path).executablePath();
        if (!executable) {
            finish(nullptr, QStringLiteral("the bundle at %1 names no executable").arg(path));
            return;
        }
        Launcher launcher;
        {
            auto& s = settings();
            std::lock_guard lock(s.mutex);
            launcher = s.launcher;
        }
        if (!launcher) launcher = defaultLauncher;
        const pid_t pid = launcher(*executable, configuration.arguments);
        if (pid <= 0) {
            finish(nullptr, QStringLiteral("could not start %1").arg(*executable));
            return;
        }
        finish(std::make_shared<RunningApplication>(pid), std::nullopt);
        return;
    }
    const auto pid = Desktop::current()->openApplication(path, configuration.arguments, configuration.activates);
    if (!pid) {
        finish(nullptr, QStringLiteral("no application at %1").arg(path));
        return;
    }
    finish(std::make_shared<RunningApplication>(*pid), std::nullopt);
}

NotificationCenter& Workspace::notificationCenter() const
{
    // The desktop provider posts its events there (simulator/Desktop.cpp).
    Desktop::current();
    return NotificationCenter::workspaceCenter();
}

void Workspace::setLauncherForTesting(Launcher launcher)
{
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.launcher = std::move(launcher);
}

void Workspace::setOwnBundleSearchPathsForTesting(const QStringList& folders, bool alsoAroundExecutable)
{
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.searchPaths = folders;
    s.searchAroundExecutable = alsoAroundExecutable;
}

void Workspace::runTool(const QString& executablePath, const QStringList& arguments, ToolCompletion completion)
{
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(executablePath);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto done = std::make_shared<bool>(false);
    auto finish = [process, done, completion](int status) {
        if (*done) return;
        *done = true;
        if (completion) completion(status);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int exitCode, QProcess::ExitStatus exitStatus) {
        finish(exitStatus == QProcess::NormalExit ? exitCode : -1);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(-1);
    });
    process->start();
}
