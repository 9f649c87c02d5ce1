#include "linux/ReportedWindows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QCoreApplication>
#include <QThread>

namespace {

constexpr qsizetype maximumReportBytes = 4 * 1024 * 1024;
constexpr qsizetype maximumWindows = 4096;
constexpr qsizetype maximumText = 4096;

QString boundedText(const QJsonValue& value)
{
    const QString text = value.toString();
    return text.size() > maximumText ? text.left(maximumText) : text;
}

QString withoutDesktopSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    return id;
}

}  // namespace

std::optional<WindowReport> WindowReports::parse(const QByteArray& json)
{
    if (json.isEmpty() || json.size() > maximumReportBytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("windows")).isArray()) return std::nullopt;
    WindowReport report;
    report.activeKey = boundedText(object.value(QLatin1String("active")));
    for (const QJsonValue& item : object.value(QLatin1String("windows")).toArray()) {
        if (report.windows.size() >= maximumWindows) break;
        if (!item.isObject()) continue;
        const QJsonObject entry = item.toObject();
        ReportedWindow window;
        window.key = boundedText(entry.value(QLatin1String("id")));
        if (window.key.isEmpty()) continue;
        window.title = boundedText(entry.value(QLatin1String("title")));
        window.windowClass = boundedText(entry.value(QLatin1String("class")));
        window.instance = boundedText(entry.value(QLatin1String("instance")));
        window.desktopEntry = withoutDesktopSuffix(boundedText(entry.value(QLatin1String("desktop"))));
        // A pid is a positive whole number the kernel can hand out.
        const double pid = entry.value(QLatin1String("pid")).toDouble(0);
        if (pid >= 1 && pid < double(StandInPids::first) && pid == double(pid_t(pid))) window.pid = pid_t(pid);
        window.minimized = entry.value(QLatin1String("minimized")).toBool(false);
        bool repeated = false;
        for (const ReportedWindow& other : report.windows) repeated = repeated || other.key == window.key;
        if (!repeated) report.windows.append(window);
    }
    bool activeListed = false;
    for (const ReportedWindow& window : report.windows) activeListed = activeListed || window.key == report.activeKey;
    if (!activeListed) report.activeKey.clear();
    return report;
}

void notifyWindowChanges(const WindowSource::Observer& observer, const QList<pid_t>& ownersBefore,
                         const QList<pid_t>& ownersAfter, pid_t frontBefore, pid_t frontAfter)
{
    if (!observer) return;
    for (pid_t pid : ownersAfter) {
        if (!ownersBefore.contains(pid)) observer(DesktopEvent{DesktopEvent::Kind::applicationLaunched, pid});
    }
    if (frontBefore != frontAfter) {
        if (frontBefore > 0) observer(DesktopEvent{DesktopEvent::Kind::applicationDeactivated, frontBefore});
        if (frontAfter > 0) observer(DesktopEvent{DesktopEvent::Kind::applicationActivated, frontAfter});
    }
    for (pid_t pid : ownersBefore) {
        if (!ownersAfter.contains(pid)) observer(DesktopEvent{DesktopEvent::Kind::applicationTerminated, pid});
    }
}

// --- The model ---------------------------------------------------------------------

pid_t ReportedWindowModel::listedPidLocked(const ReportedWindow& window)
{
    if (window.pid > 0) return window.pid;
    const QString application = !window.desktopEntry.isEmpty() ? window.desktopEntry
                                : !window.windowClass.isEmpty() ? window.windowClass
                                                                : window.instance;
    if (const auto it = m_standIns.constFind(application); it != m_standIns.cend()) return *it;
    const pid_t standIn = StandInPids::first + pid_t(m_standIns.size());
    m_standIns.insert(application, standIn);
    return standIn;
}

QList<pid_t> ReportedWindowModel::ownersLocked() const
{
    QList<pid_t> pids;
    for (pid_t pid : m_listedPids) {
        if (!pids.contains(pid)) pids.append(pid);
    }
    return pids;
}

pid_t ReportedWindowModel::frontPidLocked() const
{
    for (qsizetype i = 0; i < m_report.windows.size(); ++i) {
        if (m_report.windows[i].key == m_report.activeKey) return m_listedPids[i];
    }
    return 0;
}

void ReportedWindowModel::apply(const WindowReport& report)
{
    QList<pid_t> before, after;
    pid_t frontBefore = 0, frontAfter = 0;
    WindowSource::Observer observer;
    {
        std::lock_guard lock(m_mutex);
        m_hasReport = true;
        if (report.activeKey == m_report.activeKey && report.windows == m_report.windows) return;
        before = ownersLocked();
        frontBefore = frontPidLocked();
        m_report = report;
        m_listedPids.clear();
        for (const ReportedWindow& window : m_report.windows) {
            m_listedPids.append(listedPidLocked(window));
            if (!m_ids.contains(window.key)) m_ids.insert(window.key, m_nextId++);
        }
        ++m_generation;
        after = ownersLocked();
        frontAfter = frontPidLocked();
        observer = m_observer;
    }
    notifyWindowChanges(observer, before, after, frontBefore, frontAfter);
}

void ReportedWindowModel::clear()
{
    apply(WindowReport{});
    std::lock_guard lock(m_mutex);
    m_hasReport = false;
}

void ReportedWindowModel::setObserver(WindowSource::Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

std::optional<ReportedWindow> ReportedWindowModel::frontmost() const
{
    std::lock_guard lock(m_mutex);
    for (const ReportedWindow& window : m_report.windows) {
        if (window.key == m_report.activeKey) return window;
    }
    return std::nullopt;
}

std::optional<pid_t> ReportedWindowModel::frontmostPid() const
{
    std::lock_guard lock(m_mutex);
    const pid_t pid = frontPidLocked();
    if (pid <= 0) return std::nullopt;
    return pid;
}

QList<LinuxWindow> ReportedWindowModel::windows() const
{
    std::lock_guard lock(m_mutex);
    QList<LinuxWindow> result;
    // Front to back: the active one first, the others in the reported order.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < m_report.windows.size(); ++i) {
        if (m_report.windows[i].key == m_report.activeKey) order.prepend(i);
        else order.append(i);
    }
    for (qsizetype i : order) {
        const ReportedWindow& reported = m_report.windows[i];
        LinuxWindow window;
        window.id = m_ids.value(reported.key);
        window.pid = m_listedPids[i];
        window.title = reported.title;
        window.wmInstance = reported.instance;
        window.wmClass = reported.windowClass;
        window.desktopEntry = reported.desktopEntry;
        window.hidden = reported.minimized;
        window.onScreen = !reported.minimized;
        result.append(window);
    }
    return result;
}

QList<ReportedWindow> ReportedWindowModel::reported() const
{
    std::lock_guard lock(m_mutex);
    return m_report.windows;
}

QList<QString> ReportedWindowModel::keysOf(pid_t pid) const
{
    QList<QString> keys;
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_report.windows.size(); ++i) {
        if (m_listedPids[i] != pid) continue;
        if (m_report.windows[i].key == m_report.activeKey) keys.prepend(m_report.windows[i].key);
        else keys.append(m_report.windows[i].key);
    }
    return keys;
}

std::optional<QString> ReportedWindowModel::keyOf(pid_t pid) const
{
    const QList<QString> keys = keysOf(pid);
    if (keys.isEmpty()) return std::nullopt;
    return keys.first();
}

std::uint64_t ReportedWindowModel::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool ReportedWindowModel::hasReport() const
{
    std::lock_guard lock(m_mutex);
    return m_hasReport;
}

// --- The source ---------------------------------------------------------------------

std::optional<pid_t> ReportedWindowSource::frontmostPid() const
{
    if (!available()) return std::nullopt;
    return model().frontmostPid();
}

QList<LinuxWindow> ReportedWindowSource::windows() const
{
    if (!available()) return {};
    return model().windows();
}

std::optional<std::uint64_t> ReportedWindowSource::generation() const
{
    return model().generation();
}

void ReportedWindowSource::setObserver(Observer observer)
{
    model().setObserver(std::move(observer));
}

std::optional<ReportedWindow> ReportedWindowSource::frontmost() const
{
    return model().frontmost();
}

// --- The worker thread ---------------------------------------------------------------------

namespace {
// What the workers that ended past the application object leave for the
// process's last moments (never destroyed: a plain array of pointers).
struct KeptWorkers {
    QObject* objects[16] = {};
    int count = 0;
    void append(QObject* object)
    {
        if (count < 16) objects[count++] = object;
    }
} keptWorkers;
}  // namespace

ReportWorkerThread::ReportWorkerThread(const QString& name) : m_thread(new QThread), m_worker(new QObject)
{
    m_thread->setObjectName(name);
}

ReportWorkerThread::~ReportWorkerThread()
{
    stop();
}

void ReportWorkerThread::start()
{
    if (m_started || !m_worker) return;
    m_started = true;
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

void ReportWorkerThread::stop()
{
    if (!m_thread) return;
    if (m_started && !QCoreApplication::instance()) {
        // Past the application object (a process-wide desktop ending with
        // the program): the bus machinery the worker's objects use may be
        // gone, so they are neither deleted nor asked anything; they stay,
        // still reachable, for the process's last moments.
        keptWorkers.append(m_worker);
        m_thread->quit();
        if (m_thread->wait(2000)) delete m_thread;
        else keptWorkers.append(m_thread);
        m_worker = nullptr;
        m_thread = nullptr;
        return;
    }
    if (m_started) {
        // The worker's timers and watchers go on their own thread.
        QObject* worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        // A thread that does not end keeps its object for the process's last moments.
        if (m_thread->wait(3000)) delete m_thread;
    } else {
        delete m_worker;
        delete m_thread;
    }
    m_worker = nullptr;
    m_thread = nullptr;
}
