#include "linux/KWinWindowSource.h"

#include "foundation/Log.h"
#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

Log::Logger kwinLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"));
}

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString scriptInterface = QStringLiteral("org.kde.kwin.Script");

// A request the script waits for is answered with none after this long, so
// that its call never times out.
constexpr auto requestHoldLimit = std::chrono::seconds(20);
constexpr int callTimeoutMs = 2000;
constexpr qsizetype maximumQueuedRequests = 64;

QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

const char* const scriptTemplate = R"JS((function () {
    "use strict";
    var service = @SERVICE@;
    var path = @PATH@;
    var iface = @INTERFACE@;
    var plasma6 = workspace.windowActivated !== undefined;
    var polling = false;
    var pollStarted = 0;

    function text(value) { return value === undefined || value === null ? "" : String(value); }
    function activeWindow() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
    function allWindows() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
    function listed(w) { return w && (w.normalWindow || w.dialog) && !w.deleted; }

    function describe(w) {
        return {
            id: text(w.internalId),
            title: text(w.caption),
            "class": text(w.resourceClass),
            instance: text(w.resourceName),
            desktop: text(w.desktopFileName),
            pid: Number(w.pid) || 0,
            minimized: !!w.minimized
        };
    }

    // The windows front to back (the stacking order is bottom to top),
    // without `gone` (a window being removed).
    function report(gone) {
        var stack = workspace.stackingOrder;
        var all = stack && stack.length !== undefined ? stack : allWindows();
        var windows = [], seen = {};
        for (var i = all.length - 1; i >= 0; --i) {
            var w = all[i];
            if (!listed(w) || w === gone) continue;
            var d = describe(w);
            if (seen[d.id]) continue;
            seen[d.id] = true;
            windows.push(d);
        }
        var active = activeWindow();
        var activeId = active && active !== gone && listed(active) ? text(active.internalId) : "";
        callDBus(service, path, iface, "report", JSON.stringify({active: activeId, windows: windows}));
        if (!polling || Date.now() - pollStarted > 60000) poll();
    }

    function find(key) {
        var all = allWindows();
        for (var i = 0; i < all.length; ++i) {
            if (text(all[i].internalId) === key) return all[i];
        }
        return null;
    }

    function handle(request) {
        var space = request.indexOf(" ");
        var command = space < 0 ? request : request.substring(0, space);
        if (command === "windows") {
            report(null);
            return;
        }
        var w = find(space < 0 ? "" : request.substring(space + 1));
        if (!w) return;
        if (command === "activate") {
            if (w.minimized) w.minimized = false;
            if (plasma6) workspace.activeWindow = w; else workspace.activeClient = w;
        } else if (command === "minimize") {
            w.minimized = true;
        } else if (command === "unminimize") {
            w.minimized = false;
        }
    }

    // One call to us stays open; its answer is the next request.
    function poll() {
        polling = true;
        pollStarted = Date.now();
        callDBus(service, path, iface, "nextRequest", function (request) {
            polling = false;
            if (request) handle(String(request));
            if (!polling) poll();
        });
    }

    function watch(w) {
        if (!w) return;
        w.captionChanged.connect(function () { report(null); });
        if (w.minimizedChanged) w.minimizedChanged.connect(function () { report(null); });
    }

    var existing = allWindows();
    for (var i = 0; i < existing.length; ++i) watch(existing[i]);
    if (plasma6) {
        workspace.windowActivated.connect(function () { report(null); });
        workspace.windowAdded.connect(function (w) { watch(w); report(null); });
        workspace.windowRemoved.connect(function (w) { report(w); });
    } else {
        workspace.clientActivated.connect(function () { report(null); });
        workspace.clientAdded.connect(function (w) { watch(w); report(null); });
        workspace.clientRemoved.connect(function (w) { report(w); });
        if (workspace.clientMinimized) workspace.clientMinimized.connect(function () { report(null); });
        if (workspace.clientUnminimized) workspace.clientUnminimized.connect(function () { report(null); });
    }
    report(null);
})();
)JS";

std::atomic<int> instanceCounter{0};

// The program and instance as a part of a bus name.
QString ownerName(QString program, int instance)
{
    program.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return QStringLiteral("%1_%2").arg(program.isEmpty() ? QStringLiteral("program") : program).arg(instance);
}

}  // namespace

struct KWinScriptWindowSource::State {
    Options options;
    QString connectionName;
    QString service;
    QString plugin;
    QString scriptPath;
    std::unique_ptr<ReportWorkerThread> thread;  // the receiver, the watcher, the timer
    std::unique_ptr<QObject> quitWatch;          // unloads the script as the application quits

    ReportedWindowModel model;

    mutable std::mutex mutex;
    std::condition_variable reported;
    QString error;             // under the lock
    bool loaded = false;       // under the lock
    QString kwinOwner;         // the unique name of org.kde.KWin; under the lock
    std::optional<QDBusMessage> held;  // the script's open call for a request; under the lock
    std::chrono::steady_clock::time_point heldSince;
    QStringList requests;      // waiting for the script's next call; under the lock
    int refused = 0;           // under the lock
    bool warnedRefused = false;

    QDBusConnection connection() const { return QDBusConnection(connectionName); }

    bool fromKWin(const QString& sender) const
    {
        std::lock_guard lock(mutex);
        return !kwinOwner.isEmpty() && sender == kwinOwner;
    }

    // A call to our object (on the bus's delivery thread).
    bool handle(const QDBusMessage& message, const QDBusConnection& bus)
    {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        if (!message.interface().isEmpty() && message.interface() != KWinScriptWindowSource::interfaceName()) return false;
        const QString member = message.member();
        if (member != QLatin1String("report") && member != QLatin1String("nextRequest")) return false;
        if (!fromKWin(message.service())) {
            bool warn = false;
            {
                std::lock_guard lock(mutex);
                ++refused;
                warn = !std::exchange(warnedRefused, true);
            }
            if (warn) {
                kwinLog().error(QStringLiteral("refused a window report from %1, which is not KWin (further ones are "
                                               "refused silently)")
                                    .arg(message.service()));
            }
            bus.send(message.createErrorReply(QDBusError::AccessDenied,
                                              QStringLiteral("Only KWin may report windows here.")));
            return true;
        }
        if (member == QLatin1String("report")) {
            const QVariantList arguments = message.arguments();
            if (arguments.size() == 1 && arguments.constFirst().typeId() == QMetaType::QString) {
                if (const auto report = WindowReports::parse(arguments.constFirst().toString().toUtf8())) {
                    model.apply(*report);
                    { std::lock_guard lock(mutex); }
                    reported.notify_all();
                }
            }
            bus.send(message.createReply());
            return true;
        }
        // nextRequest: answered now when a request waits, else held open.
        std::optional<QDBusMessage> displaced;
        {
            std::lock_guard lock(mutex);
            if (!requests.isEmpty()) {
                bus.send(message.createReply(requests.takeFirst()));
                return true;
            }
            displaced = std::exchange(held, message);
            message.setDelayedReply(true);
            heldSince = std::chrono::steady_clock::now();
        }
        if (displaced) bus.send(displaced->createReply(QString()));
        return true;
    }

    void deliver(const QString& request)
    {
        std::optional<QDBusMessage> call;
        {
            std::lock_guard lock(mutex);
            if (!held) {
                if (requests.size() < maximumQueuedRequests) requests.append(request);
                return;
            }
            call = std::exchange(held, std::nullopt);
        }
        connection().send(call->createReply(request));
    }

    // Answers a call held too long with no request (the worker's timer).
    void keepAlive()
    {
        std::optional<QDBusMessage> call;
        {
            std::lock_guard lock(mutex);
            if (!held || std::chrono::steady_clock::now() - heldSince < requestHoldLimit) return;
            call = std::exchange(held, std::nullopt);
        }
        connection().send(call->createReply(QString()));
    }

    void ownerChanged(const QString& newOwner)
    {
        bool wasLoaded = false;
        {
            std::lock_guard lock(mutex);
            kwinOwner = newOwner;
            wasLoaded = loaded;
            if (newOwner.isEmpty()) loaded = false;
            held.reset();
            requests.clear();
        }
        if (newOwner.isEmpty()) {
            model.clear();
            if (wasLoaded) kwinLog().error(QStringLiteral("KWin left the session bus: no window is seen"));
            return;
        }
        // A new KWin: our script goes into it again.
        model.clear();
        load();
    }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kwinService, path, interface, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        return connection().call(message, QDBus::Block, callTimeoutMs);
    }

    static QString describe(const QDBusMessage& reply)
    {
        return reply.errorName().isEmpty() ? QStringLiteral("no answer")
                                           : QStringLiteral("%1: %2").arg(reply.errorName(), reply.errorMessage());
    }

    void fail(const QString& why)
    {
        std::lock_guard lock(mutex);
        error = why;
        loaded = false;
    }

    // Loads and runs our script in the KWin that owns the name now.
    bool load()
    {
        QDBusConnection bus = connection();
        QDBusConnectionInterface* daemon = bus.interface();
        if (!daemon) {
            fail(QStringLiteral("no session bus"));
            return false;
        }
        const QDBusReply<QString> owner = daemon->serviceOwner(kwinService);
        if (!owner.isValid() || owner.value().isEmpty()) {
            fail(QStringLiteral("KWin is not on the session bus (org.kde.KWin has no owner)"));
            return false;
        }
        const QDBusReply<uint> uid = daemon->serviceUid(owner.value());
        if (!uid.isValid() || uid.value() != uint(::getuid())) {
            fail(QStringLiteral("org.kde.KWin belongs to another user"));
            return false;
        }
        {
            std::lock_guard lock(mutex);
            kwinOwner = owner.value();
        }
        // A script of ours left by an earlier run of this program goes first.
        const QDBusMessage already = call(QStringLiteral("/Scripting"), scriptingInterface, QStringLiteral("isScriptLoaded"), {plugin});
        if (already.type() == QDBusMessage::ReplyMessage && !already.arguments().isEmpty() && already.arguments().constFirst().toBool())
            call(QStringLiteral("/Scripting"), scriptingInterface, QStringLiteral("unloadScript"), {plugin});

        const QDBusMessage loadedReply =
            call(QStringLiteral("/Scripting"), scriptingInterface, QStringLiteral("loadScript"), {scriptPath, plugin});
        if (loadedReply.type() != QDBusMessage::ReplyMessage || loadedReply.arguments().isEmpty()) {
            fail(QStringLiteral("KWin does not load scripts (%1)").arg(describe(loadedReply)));
            return false;
        }
        bool ok = false;
        const int id = loadedReply.arguments().constFirst().toInt(&ok);
        if (!ok || id < 0) {
            fail(QStringLiteral("KWin refused to load the script %1").arg(scriptPath));
            return false;
        }
        // Plasma 6 names a script's object /Scripting/Script<id>, Plasma 5 /<id>;
        // where neither answers, start() runs every script loaded.
        bool running = false;
        for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
            if (call(path, scriptInterface, QStringLiteral("run"), {}).type() == QDBusMessage::ReplyMessage) {
                running = true;
                break;
            }
        }
        if (!running) {
            const QDBusMessage started = call(QStringLiteral("/Scripting"), scriptingInterface, QStringLiteral("start"), {});
            if (started.type() != QDBusMessage::ReplyMessage) {
                fail(QStringLiteral("KWin loaded the script but does not run it (%1)").arg(describe(started)));
                return false;
            }
        }
        {
            std::lock_guard lock(mutex);
            loaded = true;
            error.clear();
        }
        return true;
    }

    void unload()
    {
        bool wasLoaded = false;
        {
            std::lock_guard lock(mutex);
            wasLoaded = std::exchange(loaded, false);
        }
        if (wasLoaded) {
            const QDBusMessage reply =
                call(QStringLiteral("/Scripting"), scriptingInterface, QStringLiteral("unloadScript"), {plugin});
            if (reply.type() != QDBusMessage::ReplyMessage)
                kwinLog().notice(QStringLiteral("KWin did not unload our script (%1)").arg(describe(reply)));
        }
    }
};

namespace {

using State = KWinScriptWindowSource::State;

// Our object on the bus: every call goes to the source's state.
class ReportReceiver final : public QDBusVirtualObject {
public:
    explicit ReportReceiver(std::weak_ptr<State> state) : m_state(std::move(state)) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"report\"><arg name=\"report\" type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"nextRequest\"><arg name=\"request\" type=\"s\" direction=\"out\"/></method>"
                              "</interface>")
            .arg(KWinScriptWindowSource::interfaceName());
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const auto state = m_state.lock();
        return state && state->handle(message, connection);
    }

private:
    std::weak_ptr<State> m_state;
};

}  // namespace

QString KWinScriptWindowSource::pluginNameFor(const QString& program, int instance)
{
    return QStringLiteral("halvik-window-reports-%1-%2").arg(Profile::scope(), ownerName(program, instance));
}

QString KWinScriptWindowSource::objectPath()
{
    return QStringLiteral("/info/kestrova/Halvik/WindowReports");
}

QString KWinScriptWindowSource::interfaceName()
{
    return QStringLiteral("info.kestrova.Halvik.WindowReports");
}

QString KWinScriptWindowSource::scriptText(const QString& service)
{
    QString script = QString::fromUtf8(scriptTemplate);
    script.replace(QLatin1String("@SERVICE@"), jsonString(service));
    script.replace(QLatin1String("@PATH@"), jsonString(objectPath()));
    script.replace(QLatin1String("@INTERFACE@"), jsonString(interfaceName()));
    return script;
}

KWinScriptWindowSource::KWinScriptWindowSource(Options options) : d(std::make_shared<State>())
{
    d->options = std::move(options);
    // Named by the profile and the program (one of each runs per profile),
    // so that a program started again after a crash unloads the script its
    // predecessor left in KWin.
    const int instance = ++instanceCounter;
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
    d->connectionName = QStringLiteral("halvik-kwin-windows-%1").arg(instance);
    d->service = QStringLiteral("info.kestrova.Halvik.WindowReports.%1.%2").arg(Profile::scope(), ownerName(program, instance));
    d->plugin = pluginNameFor(program, instance);

    QDBusConnection bus = d->options.busAddress.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, d->connectionName)
                              : QDBusConnection::connectToBus(d->options.busAddress, d->connectionName);
    if (!bus.isConnected()) {
        d->fail(QStringLiteral("no session bus (%1)").arg(bus.lastError().message()));
        return;
    }

    // The worker thread: our object, the watch on KWin's name, the timer.
    d->thread = std::make_unique<ReportWorkerThread>(QStringLiteral("halvik-kwin-windows"));
    QObject* worker = d->thread->worker();
    auto* receiver = new ReportReceiver(d);
    receiver->setParent(worker);
    auto* watcher = new QDBusServiceWatcher(kwinService, bus, QDBusServiceWatcher::WatchForOwnerChange, worker);
    std::weak_ptr<State> weak = d;
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, watcher,
                     [weak](const QString&, const QString&, const QString& newOwner) {
                         if (const auto state = weak.lock()) state->ownerChanged(newOwner);
                     });
    auto* timer = new QTimer(worker);
    timer->setInterval(std::chrono::seconds(5));
    QObject::connect(timer, &QTimer::timeout, timer, [weak] {
        if (const auto state = weak.lock()) state->keepAlive();
    });
    d->thread->start();
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);

    if (!bus.registerVirtualObject(objectPath(), receiver)) {
        d->fail(QStringLiteral("our object cannot be put on the session bus"));
        return;
    }
    if (!bus.registerService(d->service)) {
        d->fail(QStringLiteral("the bus name %1 is taken").arg(d->service));
        return;
    }

    // The script, in a folder only we write to.
    const QString folder = d->options.scriptDirectory.isEmpty() ? Profile::runtimeDirectory() : d->options.scriptDirectory;
    QDir().mkpath(folder);
    d->scriptPath = QDir(folder).absoluteFilePath(d->plugin + QStringLiteral(".js"));
    QSaveFile file(d->scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(scriptText(d->service).toUtf8()) < 0 || !file.commit()) {
        d->fail(QStringLiteral("the script cannot be written to %1").arg(d->scriptPath));
        return;
    }
    QFile::setPermissions(d->scriptPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    if (!d->load()) return;
    // A process-wide desktop outlives the application object (and the bus
    // machinery): the script goes as the application quits.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        d->quitWatch = std::make_unique<QObject>();
        QObject::connect(application, &QCoreApplication::aboutToQuit, d->quitWatch.get(), [weak] {
            if (const auto state = weak.lock()) state->unload();
        }, Qt::DirectConnection);
    }
    // The script reports the windows as it starts.
    std::unique_lock lock(d->mutex);
    if (!d->reported.wait_for(lock, d->options.timeout, [this] { return d->model.hasReport(); })) {
        kwinLog().notice(QStringLiteral("KWin runs our script, but it has not reported yet"));
    }
}

KWinScriptWindowSource::~KWinScriptWindowSource()
{
    d->quitWatch.reset();
    // Past the application object the script went as it quit, and the bus
    // is not asked anything any more.
    const bool bus = QCoreApplication::instance() != nullptr;
    if (d->thread && bus) {
        // The script goes before our name does: nothing calls us afterwards.
        d->unload();
        QDBusConnection connection = d->connection();
        connection.unregisterService(d->service);
        connection.unregisterObject(objectPath());
    }
    d->thread.reset();
    if (!d->scriptPath.isEmpty()) QFile::remove(d->scriptPath);
    if (bus) QDBusConnection::disconnectFromBus(d->connectionName);
}

bool KWinScriptWindowSource::available() const
{
    std::lock_guard lock(d->mutex);
    return d->loaded;
}

QString KWinScriptWindowSource::connectionError() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

ReportedWindowModel& KWinScriptWindowSource::model() const
{
    return d->model;
}

bool KWinScriptWindowSource::activate(pid_t pid)
{
    if (!available()) return false;
    const auto key = d->model.keyOf(pid);
    if (!key) return false;
    d->deliver(QStringLiteral("activate ") + *key);
    return true;
}

bool KWinScriptWindowSource::hide(pid_t pid, bool hidden)
{
    if (!available()) return false;
    const QList<QString> keys = d->model.keysOf(pid);
    for (const QString& key : keys) d->deliver((hidden ? QStringLiteral("minimize ") : QStringLiteral("unminimize ")) + key);
    return !keys.isEmpty();
}

void KWinScriptWindowSource::requestWindows()
{
    if (available()) d->deliver(QStringLiteral("windows"));
}

QString KWinScriptWindowSource::pluginName() const
{
    return d->plugin;
}

QString KWinScriptWindowSource::serviceName() const
{
    return d->service;
}

int KWinScriptWindowSource::refusedCalls() const
{
    std::lock_guard lock(d->mutex);
    return d->refused;
}
