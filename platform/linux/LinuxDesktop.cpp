#include "linux/LinuxDesktop.h"

#include "linux/LinuxPowerAssertions.h"
#include "linux/WaylandWindowSource.h"
#include "linux/WindowSourceChoice.h"
#include "linux/X11WindowSource.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <atomic>

// --- /proc -----------------------------------------------------------------

QString ProcFacts::executable(pid_t pid)
{
    if (pid <= 0) return {};
    return executableIn(QStringLiteral("/proc/%1").arg(pid));
}

QString ProcFacts::executableIn(const QString& folder)
{
    const QString exe = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty()) return exe;
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = cmdline.read(4096);
    return QFile::decodeName(data.left(data.indexOf('\0')));
}

quint64 ProcFacts::startTime(pid_t pid)
{
    if (pid <= 0) return 0;
    // Read on every sample: plain system calls, no QFile.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    ssize_t length = 0;
    for (;;) {
        length = ::read(fd, buffer, sizeof buffer);
        if (length >= 0 || errno != EINTR) break;
    }
    ::close(fd);
    if (length <= 0) return 0;
    return startTimeOfStat(buffer, std::size_t(length));
}

quint64 ProcFacts::startTimeOfStat(const char* buffer, std::size_t length)
{
    // "pid (comm) state ppid ...": the command may hold anything, so the
    // fields are counted after its last ')'. Field 22 of the whole line is
    // the 20th after the command.
    const char* end = buffer + length;
    const char* p = end;
    while (p > buffer && p[-1] != ')') --p;
    if (p == buffer) return 0;
    for (int field = 0; field < 19; ++field) {
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;
    }
    while (p < end && *p == ' ') ++p;
    quint64 value = 0;
    bool digits = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + quint64(*p - '0');
        digits = true;
    }
    return digits ? value : 0;
}

std::optional<uid_t> ProcFacts::owner(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    // /proc files have no size: read to the end, then look.
    return ownerOfStatus(status.read(64 * 1024));
}

std::optional<uid_t> ProcFacts::ownerOfStatus(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = fields.value(0).toUInt(&ok);
        if (ok) return uid_t(uid);
        return std::nullopt;
    }
    return std::nullopt;
}

// --- The provider ------------------------------------------------------------

namespace {

Log::Logger desktopLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"));
}

bool isSameUser(pid_t pid)
{
    const auto uid = ProcFacts::owner(pid);
    return uid && *uid == ::getuid();
}

// What the null desktop answers for an accessibility call.
AXError nullAnswer(const AXUIElement& element)
{
    return element.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}

}  // namespace

// The session decides the sources (X11, or a Wayland compositor's), and the
// log says which.
LinuxDesktop::LinuxDesktop() : LinuxDesktop(makeSessionSources())
{
    if (m_atspi && !m_atspi->available()) {
        desktopLog().error(QStringLiteral("the accessibility bus cannot be reached: element trees answer nothing"));
    }
}

LinuxDesktop::LinuxDesktop(Sources sources)
    : m_windows(std::move(sources.windows)),
      m_entries(sources.entries ? std::move(sources.entries) : std::make_shared<DesktopEntryIndex>()),
      m_identifiers(sources.identifiers ? sources.identifiers : &ApplicationIdentifiers::bundled())
{
    if (sources.idle) {
        if (auto* fallback = dynamic_cast<FallbackIdleSource*>(sources.idle.get())) {
            sources.idle.release();
            m_idle.reset(fallback);
        } else {
            std::vector<std::unique_ptr<IdleSource>> one;
            one.push_back(std::move(sources.idle));
            m_idle = std::make_unique<FallbackIdleSource>(std::move(one));
        }
    }
    if (sources.accessibility) m_atspi = std::make_unique<AtspiSource>(providerId());
    // Wayland toplevels name no process: the accessibility application of
    // their name tells it when no process of their program does. The window
    // source's reader ends (in the destructor) before the AT-SPI source goes.
    if (auto* wayland = dynamic_cast<WaylandToplevelWindowSource*>(m_windows.get()); wayland && m_atspi) {
        AtspiSource* atspi = m_atspi.get();
        wayland->setAccessibilityOwner([atspi](const QStringList& names) { return atspi->applicationPidNamed(names); });
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) m_iconTheme = QIcon::themeName();
    if (m_windows) {
        // Events reach observers on the main thread, as the workspace's
        // notifications do; a provider gone by then drops them.
        auto alive = m_alive;
        m_windows->setObserver([this, alive](const DesktopEvent& event) {
            if (event.kind == DesktopEvent::Kind::applicationTerminated) forget(event.pid);
            DispatchQueue::main().async([this, alive, event] {
                if (alive->load()) emitEvent(event);
            });
        });
    }
}

LinuxDesktop::~LinuxDesktop()
{
    m_alive->store(false);
    // The reader thread stops before anything it calls goes.
    m_windows.reset();
    std::lock_guard lock(m_cacheMutex);
    for (const CachedAnswer& answer : std::as_const(m_answers)) {
        if (answer.pidfd >= 0) ::close(answer.pidfd);
    }
    m_answers.clear();
}

bool LinuxDesktop::hasDisplay() const
{
    return m_windows && m_windows->available();
}

void LinuxDesktop::forget(pid_t pid)
{
    std::lock_guard lock(m_cacheMutex);
    m_identities.remove(pid);
    dropAnswerLocked(pid);
}

void LinuxDesktop::dropAnswerLocked(pid_t pid) const
{
    const auto it = m_answers.find(pid);
    if (it == m_answers.end()) return;
    if (it->pidfd >= 0) ::close(it->pidfd);
    m_answers.erase(it);
}

std::optional<DesktopApplicationInfo> LinuxDesktop::cachedAnswer(pid_t pid, std::uint64_t generation) const
{
    std::lock_guard lock(m_cacheMutex);
    const auto it = m_answers.find(pid);
    if (it == m_answers.end()) return std::nullopt;
    if (it->generation != generation) {
        dropAnswerLocked(pid);
        return std::nullopt;
    }
    if (it->aliveInSample != 0 && it->aliveInSample == m_sample
        && std::chrono::steady_clock::now() < m_sampleUntil)
        return it->info;
    pollfd exited{it->pidfd, POLLIN, 0};
    // Readable: the process has ended (a zombie included), so it is asked
    // again the usual way.
    if (::poll(&exited, 1, 0) != 0) {
        dropAnswerLocked(pid);
        return std::nullopt;
    }
    it->aliveInSample = m_sample;
    return it->info;
}

void LinuxDesktop::keepAnswer(pid_t pid, std::uint64_t generation, const DesktopApplicationInfo& info) const
{
    // The answers of the few applications asked about lately.
    constexpr qsizetype limit = 32;
    std::lock_guard lock(m_cacheMutex);
    dropAnswerLocked(pid);
    if (m_answers.size() >= limit) {
        for (const CachedAnswer& answer : std::as_const(m_answers)) {
            if (answer.pidfd >= 0) ::close(answer.pidfd);
        }
        m_answers.clear();
    }
    // Without pidfds (an old kernel) nothing is kept.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    m_answers.insert(pid, CachedAnswer{pidfd, generation, m_sample, info});
}

DesktopApplicationInfo LinuxDesktop::infoFor(pid_t pid, const QList<LinuxWindow>& windows, quint64 started) const
{
    CachedIdentity cached;
    bool found = false;
    {
        std::lock_guard lock(m_cacheMutex);
        if (const auto it = m_identities.constFind(pid); it != m_identities.constEnd() && it->startTime == started) {
            cached = *it;
            found = true;
        }
    }
    QList<const LinuxWindow*> own;
    for (const LinuxWindow& window : windows) {
        if (window.pid == pid) own.append(&window);
    }
    if (!found) {
        cached.startTime = started;
        cached.executable = StandInPids::contains(pid) ? QString() : ProcFacts::executable(pid);
        QString instance, windowClass, desktopEntry;
        for (const LinuxWindow* window : own) {
            if (!window->wmClass.isEmpty() || !window->wmInstance.isEmpty() || !window->desktopEntry.isEmpty()) {
                instance = window->wmInstance;
                windowClass = window->wmClass;
                desktopEntry = window->desktopEntry;
                break;
            }
        }
        cached.identity = identifyApplication(*m_entries, *m_identifiers, instance, windowClass, cached.executable,
                                              m_iconTheme, desktopEntry);
        // A process without windows yet is looked up again once it has one.
        if (!own.isEmpty()) {
            std::lock_guard lock(m_cacheMutex);
            m_identities.insert(pid, cached);
        }
    }

    DesktopApplicationInfo info;
    info.pid = pid;
    info.bundleIdentifier = cached.identity.bundleIdentifier;
    if (!cached.identity.displayName.isEmpty()) info.localizedName = cached.identity.displayName;
    if (!cached.executable.isEmpty()) info.executablePath = cached.executable;
    if (cached.identity.entry) info.bundlePath = cached.identity.entry->path;
    info.iconPath = cached.identity.iconPath;
    if (info.bundleIdentifier) info.infoDictionary.insert(QStringLiteral("CFBundleIdentifier"), *info.bundleIdentifier);
    if (info.localizedName) info.infoDictionary.insert(QStringLiteral("CFBundleName"), *info.localizedName);
    if (info.executablePath)
        info.infoDictionary.insert(QStringLiteral("CFBundleExecutable"), QFileInfo(*info.executablePath).fileName());
    info.activationPolicy = 0;
    info.hidden = !own.isEmpty() && std::all_of(own.begin(), own.end(), [](const LinuxWindow* w) { return w->hidden; });
    return info;
}

QList<DesktopApplicationInfo> LinuxDesktop::runningApplications() const
{
    if (!hasDisplay()) return {};
    const QList<LinuxWindow> windows = m_windows->windows();
    QList<pid_t> pids;
    for (const LinuxWindow& window : windows) {
        if (window.pid > 0 && !pids.contains(window.pid) && QFileInfo::exists(QStringLiteral("/proc/%1").arg(window.pid)))
            pids.append(window.pid);
    }
    // Launch order.
    QList<std::pair<quint64, pid_t>> started;
    for (pid_t pid : pids) started.append({ProcFacts::startTime(pid), pid});
    std::stable_sort(started.begin(), started.end());
    QList<DesktopApplicationInfo> result;
    for (const auto& [time, pid] : started) result.append(infoFor(pid, windows, time));
    // Windows without a known owner, after the processes.
    QList<pid_t> standIns;
    for (const LinuxWindow& window : windows) {
        if (StandInPids::contains(window.pid) && !standIns.contains(window.pid)) standIns.append(window.pid);
    }
    for (pid_t pid : standIns) result.append(infoFor(pid, windows, 0));
    return result;
}

std::optional<DesktopApplicationInfo> LinuxDesktop::application(pid_t pid) const
{
    if (pid <= 0 || !hasDisplay()) return std::nullopt;
    // The windows of an owner that could not be found: their identity and
    // titles, no process, no executable.
    if (StandInPids::contains(pid)) {
        const QList<LinuxWindow> windows = m_windows->windowsOf(pid);
        if (windows.isEmpty()) return std::nullopt;
        return infoFor(pid, windows, 0);
    }
    // A readable start time means the process is there; without one, the
    // process folder decides.
    const std::optional<std::uint64_t> generation = m_windows->generation();
    if (generation) {
        if (auto answer = cachedAnswer(pid, *generation)) return answer;
    }
    const quint64 started = ProcFacts::startTime(pid);
    if (started == 0 && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return std::nullopt;
    // Only the application's own windows are read.
    DesktopApplicationInfo info = infoFor(pid, m_windows->windowsOf(pid), started);
    // Kept only when the windows read are still the model's (it may have
    // changed meanwhile) and the process is the one whose start time was
    // read (the pidfd is opened after that read).
    if (generation && m_windows->generation() == generation && started != 0) {
        keepAnswer(pid, *generation, info);
        if (ProcFacts::startTime(pid) != started) {
            std::lock_guard lock(m_cacheMutex);
            dropAnswerLocked(pid);
        }
    }
    return info;
}

std::optional<pid_t> LinuxDesktop::frontmostApplication() const
{
    // Asking which application is in front begins a sample of the tracking
    // loop: the element tree's reads that follow share their answers.
    if (m_atspi) m_atspi->beginSample();
    {
        // Longer than a sample takes; the next sample begins anew anyway.
        constexpr auto sampleLength = std::chrono::milliseconds(500);
        std::lock_guard lock(m_cacheMutex);
        ++m_sample;
        m_sampleUntil = std::chrono::steady_clock::now() + sampleLength;
    }
    if (!m_windows) return std::nullopt;
    return m_windows->frontmostPid();
}

bool LinuxDesktop::activateApplication(pid_t pid)
{
    return m_windows && m_windows->activate(pid);
}

bool LinuxDesktop::hideApplication(pid_t pid, bool hidden)
{
    return m_windows && m_windows->hide(pid, hidden);
}

bool LinuxDesktop::terminateApplication(pid_t pid, bool force)
{
    // Only processes of this user, and never everything at once (pid 0, -1)
    // or init.
    if (pid <= 1 || !isSameUser(pid)) return false;
    return ::kill(pid, force ? SIGKILL : SIGTERM) == 0;
}

std::optional<QString> LinuxDesktop::bundlePathForBundleIdentifier(const QString& bundleIdentifier) const
{
    if (bundleIdentifier.isEmpty()) return std::nullopt;
    if (const auto entry = m_entries->entry(bundleIdentifier)) return entry->path;
    for (const QString& id : m_identifiers->linuxIdsFor(bundleIdentifier)) {
        if (const auto entry = m_entries->entry(id)) return entry->path;
    }
    return std::nullopt;
}

bool LinuxDesktop::openURL(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty()) return false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        return QDesktopServices::openUrl(url);
    // Without a GUI: the desktop's opener, with the URL as one argument.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return false;
    return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
}

void LinuxDesktop::revealInFileManager(const QList<QUrl>& urls)
{
    QStringList uris;
    for (const QUrl& url : urls) {
        if (url.isValid() && url.isLocalFile()) uris.append(url.toString(QUrl::FullyEncoded));
    }
    if (uris.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    bool reachable = false;
    if (bus.isConnected()) {
        QDBusConnectionInterface* interface = bus.interface();
        reachable = interface && (interface->isServiceRegistered(service).value() ||
                                  interface->activatableServiceNames().value().contains(service));
    }
    if (reachable) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                           QStringLiteral("ShowItems"));
        call << uris << QString();
        bus.asyncCall(call);
        return;
    }
    // No file manager service: the folders that hold the items.
    QStringList folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
        if (!folders.contains(folder)) folders.append(folder);
    }
    for (const QString& folder : folders) openURL(QUrl::fromLocalFile(folder));
}

std::optional<pid_t> LinuxDesktop::openApplication(const QString& bundlePath, const QStringList& arguments, bool)
{
    QStringList words;
    if (bundlePath.endsWith(QLatin1String(".desktop"))) {
        const auto entry = DesktopEntries::parse(bundlePath, QFileInfo(bundlePath).completeBaseName(), {});
        if (!entry || entry->exec.isEmpty()) return std::nullopt;
        words = DesktopEntries::execArguments(entry->exec, arguments);
    } else if (QFileInfo(bundlePath).isExecutable() && QFileInfo(bundlePath).isFile()) {
        words = QStringList{bundlePath} + arguments;
    }
    if (words.isEmpty()) return std::nullopt;
    const QString program = words.takeFirst();
    qint64 pid = 0;
    // No shell: the words go to the program as they are.
    if (!QProcess::startDetached(program, words, QString(), &pid) || pid <= 0) return std::nullopt;
    return pid_t(pid);
}

QList<DesktopScreenInfo> LinuxDesktop::screens() const
{
    if (!m_windows) return {};
    return m_windows->screens();
}

double LinuxDesktop::secondsSinceLastUserInput() const
{
    if (!m_idle) return 0;
    std::lock_guard lock(m_idleMutex);
    return m_idle->seconds();
}

QList<WindowListEntry> LinuxDesktop::windowList() const
{
    if (!hasDisplay()) return {};
    const QList<LinuxWindow> windows = m_windows->windows();
    QHash<pid_t, std::optional<QString>> owners;
    QList<WindowListEntry> result;
    for (const LinuxWindow& window : windows) {
        WindowListEntry entry;
        entry.windowNumber = window.id;
        if (window.pid > 0) {
            entry.ownerPID = window.pid;
            if (!owners.contains(window.pid))
                owners.insert(window.pid, infoFor(window.pid, windows, ProcFacts::startTime(window.pid)).localizedName);
            entry.ownerName = owners.value(window.pid);
        }
        entry.sharingState = kCGWindowSharingReadOnly;
        entry.layer = window.layer;
        entry.name = window.title;
        if (!window.bounds.isEmpty()) entry.bounds = window.bounds;
        entry.isOnscreen = window.onScreen;
        entry.alpha = window.alpha;
        entry.isDesktopElement = window.desktopElement;
        result.append(entry);
    }
    return result;
}

// Every X11 client may read other windows' titles.
bool LinuxDesktop::screenCaptureAccess() const
{
    return hasDisplay();
}

bool LinuxDesktop::requestScreenCaptureAccess()
{
    return hasDisplay();
}

// --- Accessibility: the AT-SPI source answers ---------------------------------

bool LinuxDesktop::isProcessTrusted(bool prompt)
{
    // The user agreed to give access: a window source that needs a part of
    // ours inside the desktop puts it in place.
    if (prompt && m_windows) m_windows->accessRequested();
    const bool trusted = m_atspi && m_atspi->isProcessTrusted(prompt);
    return trusted && !(m_windows && m_windows->needsAccess());
}

AXUIElement LinuxDesktop::applicationElement(pid_t pid)
{
    return m_atspi ? m_atspi->applicationElement(pid) : AXUIElement();
}

AXUIElement LinuxDesktop::systemWideElement()
{
    return m_atspi ? m_atspi->systemWideElement() : AXUIElement(providerId(), 0, 1);
}

AXError LinuxDesktop::copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value)
{
    return m_atspi ? m_atspi->copyAttributeValue(element, attribute, value) : nullAnswer(element);
}

AXError LinuxDesktop::copyAttributeNames(const AXUIElement& element, QStringList* names)
{
    return m_atspi ? m_atspi->copyAttributeNames(element, names) : nullAnswer(element);
}

AXError LinuxDesktop::attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count)
{
    return m_atspi ? m_atspi->attributeValueCount(element, attribute, count) : nullAnswer(element);
}

AXError LinuxDesktop::isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable)
{
    return m_atspi ? m_atspi->isAttributeSettable(element, attribute, settable) : nullAnswer(element);
}

AXError LinuxDesktop::setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value)
{
    return m_atspi ? m_atspi->setAttributeValue(element, attribute, value) : nullAnswer(element);
}

AXError LinuxDesktop::copyActionNames(const AXUIElement& element, QStringList* names)
{
    return m_atspi ? m_atspi->copyActionNames(element, names) : nullAnswer(element);
}

AXError LinuxDesktop::copyActionDescription(const AXUIElement& element, const QString& action, QString* description)
{
    return m_atspi ? m_atspi->copyActionDescription(element, action, description) : nullAnswer(element);
}

AXError LinuxDesktop::performAction(const AXUIElement& element, const QString& action)
{
    return m_atspi ? m_atspi->performAction(element, action) : nullAnswer(element);
}

AXError LinuxDesktop::elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element)
{
    return m_atspi ? m_atspi->elementAtPosition(application, x, y, element) : nullAnswer(application);
}

AXError LinuxDesktop::pidOfElement(const AXUIElement& element, pid_t* pid)
{
    if (m_atspi) return m_atspi->pidOfElement(element, pid);
    if (element.isNull() || element.providerId() != providerId()) return AXError::illegalArgument;
    *pid = element.pid();
    return AXError::success;
}

AXError LinuxDesktop::setMessagingTimeout(const AXUIElement& element, float seconds)
{
    if (m_atspi) return m_atspi->setMessagingTimeout(element, seconds);
    return element.isNull() ? AXError::illegalArgument : AXError::success;
}

// --- Selection -----------------------------------------------------------------

void registerLinuxDesktop()
{
    Desktop::registerRealDesktop(QStringLiteral("linux"), [] { return std::make_shared<LinuxDesktop>(); });
    registerLinuxPowerAssertions();
}
