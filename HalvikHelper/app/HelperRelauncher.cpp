#include "app/HelperRelauncher.h"

#include "HalvikUI/HelperHelper.h"
#include "appkit/Application.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const Log::Logger& relaunchLog()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikHelper"), QStringLiteral("HVHelperAppDelegate"));
    return log;
}

// The shared relauncher, made on first use.
struct SharedState {
    std::mutex mutex;
    std::shared_ptr<HelperRelauncher> instance;
};

SharedState& sharedState()
{
    static SharedState state;
    return state;
}

// The longest wait the script is given (a year); larger or invalid delays
// are clamped so the whole number stays meaningful.
constexpr double maximumScriptWait = 365.0 * 86400.0;

qint64 wholeSeconds(double delay)
{
    if (!std::isfinite(delay) || delay <= 0) return 0;
    return qint64(std::trunc(std::min(delay, maximumScriptWait)));
}

QString nilIfMissing(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("(nil)");
}

std::optional<QString> readLink(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(encoded.constData(), buffer.data(), buffer.size());
    if (length <= 0 || size_t(length) >= buffer.size()) return std::nullopt;
    return QFile::decodeName(QByteArray(buffer.data(), int(length)));
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

}  // namespace

// ---- ProcessIdentity ----

std::optional<ProcessIdentity> ProcessIdentity::ofProcess(qint64 pid)
{
    if (pid <= 0) return std::nullopt;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);

    QFile statFile(proc + QStringLiteral("/stat"));
    if (!statFile.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = statFile.readAll();
    // "<pid> (<comm>) <state> <ppid> ..." — the name may hold blanks and
    // parentheses, so the fields start after the last ") ".
    const qsizetype end = stat.lastIndexOf(") ");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(end + 2).simplified().split(' ');
    // fields[0] is field 3 (state); field 22 (start time) is fields[19].
    if (fields.size() < 20) return std::nullopt;
    if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[19].toULongLong(&ok);
    if (!ok) return std::nullopt;

    QFile statusFile(proc + QStringLiteral("/status"));
    if (!statusFile.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<uint> uid;
    for (const QByteArray& line : statusFile.readAll().split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (!ids.isEmpty()) uid = ids[0].toUInt(&ok);
        if (!ok) uid.reset();
        break;
    }
    if (!uid) return std::nullopt;

    const auto executable = readLink(proc + QStringLiteral("/exe"));
    if (!executable) return std::nullopt;

    ProcessIdentity identity;
    identity.processIdentifier = pid;
    identity.startTime = startTime;
    identity.userIdentifier = *uid;
    identity.executablePath = *executable;
    return identity;
}

std::optional<ProcessIdentity> ProcessIdentity::current()
{
    return ofProcess(qint64(::getpid()));
}

bool ProcessIdentity::isAlive() const
{
    const auto now = ofProcess(processIdentifier);
    if (!now) return false;
    return now->startTime == startTime && now->userIdentifier == userIdentifier &&
           (now->executablePath == executablePath ||
            now->executablePath == executablePath + QStringLiteral(" (deleted)"));
}

// ---- HelperRelauncher ----

HelperRelauncher& HelperRelauncher::shared()
{
    SharedState& state = sharedState();
    std::lock_guard lock(state.mutex);
    if (!state.instance) state.instance = std::make_shared<HelperRelauncher>();
    return *state.instance;
}

std::shared_ptr<HelperRelauncher> HelperRelauncher::sharedPointer()
{
    (void)shared();
    SharedState& state = sharedState();
    std::lock_guard lock(state.mutex);
    return state.instance;
}

void HelperRelauncher::resetSharedForTesting(Environment environment)
{
    SharedState& state = sharedState();
    std::lock_guard lock(state.mutex);
    state.instance = std::make_shared<HelperRelauncher>(std::move(environment));
}

HelperRelauncher::HelperRelauncher(Environment environment) : m_environment(std::move(environment))
{
    if (!m_environment.processToEnd) m_environment.processToEnd = [] { return ProcessIdentity::current(); };
    if (!m_environment.bundlePath) m_environment.bundlePath = [] { return Bundle::main().bundlePath(); };
    if (!m_environment.launch) m_environment.launch = &HelperRelauncher::launchDetached;
    if (!m_environment.runningApplicationCount) {
        m_environment.runningApplicationCount = [] {
            const auto identifier = Bundle::main().bundleIdentifier();
            if (!identifier || identifier->isEmpty()) return 0;
            return int(Workspace::sharedWorkspace().runningApplicationsWithBundleIdentifier(*identifier).size());
        };
    }
    if (!m_environment.prepareForRelaunch) m_environment.prepareForRelaunch = [] { HelperHelper::prepareForRelaunch(); };
    if (!m_environment.requestTermination) {
        m_environment.requestTermination = [] { DispatchQueue::main().async([] { NSApp().terminate(nullptr); }); };
    }
}

QString HelperRelauncher::relaunchScript(qint64 seconds)
{
    const QString n = QString::number(std::max<qint64>(seconds, 0));
    // `ours` answers whether $1 still names the old helper: the same start
    // time, user and executable, and not a zombie. A process identifier
    // that another process has taken over since is never signalled.
    return QStringLiteral(
               "old_pid=$1; bundle=$2; started=$3; owner=$4; old_exe=$5; exe_name=$6; "
               "ours() { "
               "local stat fields key value rest exe; "
               "{ read -r stat < \"/proc/$old_pid/stat\"; } 2>/dev/null || return 1; "
               "fields=${stat##*) }; "
               "set -- $fields; "
               "[ \"$1\" != Z ] && [ \"$1\" != X ] && [ \"${20}\" = \"$started\" ] || return 1; "
               "value=; "
               "{ while read -r key value rest; do [ \"$key\" = Uid: ] && break; value=; done < \"/proc/$old_pid/status\"; } 2>/dev/null; "
               "[ -n \"$value\" ] && [ \"$value\" = \"$owner\" ] || return 1; "
               "exe=$(/bin/readlink \"/proc/$old_pid/exe\" 2>/dev/null) || return 1; "
               "[ \"$exe\" = \"$old_exe\" ] || [ \"$exe\" = \"$old_exe (deleted)\" ]; "
               "}; "
               "/bin/sleep %1; ours && /bin/kill \"$old_pid\"; "
               "(for i in {1..%1}; do ours && /bin/sleep 1 || break; done; "
               "ours && /bin/kill -9 \"$old_pid\" && /bin/sleep %1; "
               "cd / && exec \"$bundle/Contents/MacOS/$exe_name\" </dev/null >/dev/null 2>&1) &")
        .arg(n);
}

QStringList HelperRelauncher::scriptArguments(const QString& script, const ProcessIdentity& oldProcess,
                                              const QString& bundlePath, const QString& executableName)
{
    return {QStringLiteral("-c"),
            script,
            QString(),
            QString::number(oldProcess.processIdentifier),
            bundlePath,
            QString::number(oldProcess.startTime),
            QString::number(oldProcess.userIdentifier),
            oldProcess.executablePath,
            executableName};
}

QString HelperRelauncher::executableNameForBundle(const QString& bundlePath)
{
    const auto name = Bundle(bundlePath).stringForInfoDictionaryKey(QStringLiteral("CFBundleExecutable"));
    if (name && isPlainFileName(*name)) return *name;
    const auto running = Bundle::main().executablePath();
    return running ? QFileInfo(*running).fileName() : QString();
}

std::optional<QString> HelperRelauncher::buildOnDisk(const QString& bundlePath)
{
    const QVariant build = Bundle(bundlePath).objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"));
    if (!build.isValid() || build.toString().isEmpty()) return std::nullopt;
    return build.toString();
}

HelperRelauncher::LaunchResult HelperRelauncher::launchDetached(const QString& program, const QStringList& arguments)
{
    LaunchResult result;
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }

    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()) + 1);
    encoded.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments) encoded.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    // Nothing else of this process (database, sockets to the service, ...)
    // lives on in the script or the helper it starts.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, encoded.front().constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);

    if (rc != 0) {
        ::close(errorPipe[0]);
        result.error = QString::fromLocal8Bit(std::strerror(rc));
        return result;
    }
    result.launched = true;
    result.processIdentifier = pid;
    // The script's own part ends after its first wait; reap it then, and
    // drop the unread end of its error pipe.
    const int unreadEnd = errorPipe[0];
    std::thread([pid, unreadEnd] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(unreadEnd);
    }).detach();
    return result;
}

void HelperRelauncher::relaunchWithDelay(double delay, const QVariantMap& attributes)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(suppressAllAppRelaunchesKey).value_or(false)) {
        relaunchLog().notice(QStringLiteral("App relaunch suppressed by preferences"));
        return;
    }
    if (m_relaunchStarted.exchange(true)) {
        relaunchLog().notice(QStringLiteral("A relaunch is already under way; this request is ignored"));
        return;
    }

    HelperHelper::logEventWithName(relaunchRequestedEvent, attributes);
    defaults.setObject(Clock::shared().nowDateTime(), lastSelfRelaunchAtKey);

    const QString script = relaunchScript(wholeSeconds(delay));
    LaunchResult launch;
    if (const auto oldProcess = m_environment.processToEnd()) {
        const QString bundlePath = m_environment.bundlePath();
        launch = m_environment.launch(QStringLiteral("/bin/bash"),
                                      scriptArguments(script, *oldProcess, bundlePath, executableNameForBundle(bundlePath)));
    } else {
        launch.error = QStringLiteral("The helper's own process could not be identified");
    }

    Clock::shared().sleep(scriptStartWait);

    QVariantMap finished = attributes;
    finished.insert(QStringLiteral("launchResult"), launch.launched);
    if (launch.error) finished.insert(QStringLiteral("error"), *launch.error);
    finished.insert(QStringLiteral("runningAppCount"), m_environment.runningApplicationCount());
    HelperHelper::logEventWithName(relaunchProcessFinishedEvent, finished);

    m_environment.prepareForRelaunch();
    m_environment.requestTermination();
}

void HelperRelauncher::updateEventOccurred(const PathWatcherEvent& event, const std::optional<QString>& currentAppBuild,
                                           const std::function<void()>& prepareShutdown)
{
    // The rest of a batch after the event that started the relaunch.
    if (m_updateRelaunchStarted.load()) return;

    relaunchLog().notice(QStringLiteral("Update detected - initiating relaunch..."));
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(suppressUpdateAppRelaunchesKey).value_or(false)) {
        relaunchLog().notice(QStringLiteral("Update relaunch suppressed by preferences"));
        return;
    }

    const std::optional<QString> newAppBuild = buildOnDisk(m_environment.bundlePath());
    if (currentAppBuild && newAppBuild && *currentAppBuild == *newAppBuild) {
        relaunchLog().notice(QStringLiteral("Old and new build are equal (%1); skipping relaunch").arg(*newAppBuild));
        return;
    }

    const QVariantMap attributes{
        {QStringLiteral("reason"), QStringLiteral("pathWatcherTriggered")},
        {QStringLiteral("eventPath"), event.path},
        {QStringLiteral("eventFlag"), QVariant::fromValue<quint64>(event.flags)},
        {QStringLiteral("currentAppBuild"), nilIfMissing(currentAppBuild)},
        {QStringLiteral("newAppBuild"), nilIfMissing(newAppBuild)},
        {QStringLiteral("oldAndNewBuildAreEqual"), false},
    };
    HelperHelper::logEventWithName(relaunchForUpdateEvent, attributes);

    // A relaunch that will not happen must not take the status item and the
    // tracking loop down first.
    if (defaults.boolForKey(suppressAllAppRelaunchesKey).value_or(false)) {
        relaunchLog().notice(QStringLiteral("App relaunch suppressed by preferences"));
        return;
    }
    m_updateRelaunchStarted.store(true);

    if (prepareShutdown) prepareShutdown();

    std::weak_ptr<HelperRelauncher> weak = weak_from_this();
    DispatchQueue::global(QualityOfService::Default).async([weak, attributes] {
        if (auto self = weak.lock()) self->relaunchWithDelay(updateRelaunchDelay, attributes);
    });
}
