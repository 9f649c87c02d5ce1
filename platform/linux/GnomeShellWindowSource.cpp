#include "linux/GnomeShellWindowSource.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace {

Log::Logger gnomeLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"));
}

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
constexpr int callTimeoutMs = 1500;
// While the extension does not answer, it is asked again this often.
constexpr auto retryInterval = std::chrono::seconds(30);

// The part of the extension both of the shell's extension forms share.
const char* const extensionBody = R"JS(
const OBJECT_PATH = '/info/kestrova/Halvik/FocusedWindow';
const INTERFACE = `<node><interface name="info.kestrova.Halvik.FocusedWindow">
  <method name="Windows"><arg type="s" direction="out" name="report"/></method>
  <method name="Activate"><arg type="s" direction="in" name="id"/><arg type="b" direction="out" name="done"/></method>
  <method name="SetMinimized"><arg type="s" direction="in" name="id"/><arg type="b" direction="in" name="minimized"/><arg type="b" direction="out" name="done"/></method>
  <signal name="Changed"><arg type="s" name="report"/></signal>
</interface></node>`;

class WindowReports {
    enable() {
        this._tracker = Shell.WindowTracker.get_default();
        this._watched = new Map();
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._displaySignals = [
            global.display.connect('notify::focus-window', () => this._changed()),
            global.display.connect('window-created', (display, window) => {
                this._watch(window);
                this._changed();
            }),
        ];
        for (const actor of global.get_window_actors())
            this._watch(actor.meta_window);
        this._changed();
    }

    disable() {
        for (const id of this._displaySignals)
            global.display.disconnect(id);
        for (const [window, ids] of this._watched)
            ids.forEach(id => window.disconnect(id));
        this._watched.clear();
        this._object.unexport();
        this._object = null;
        this._tracker = null;
    }

    _watch(window) {
        if (!window || this._watched.has(window))
            return;
        this._watched.set(window, [
            window.connect('notify::title', () => this._changed()),
            window.connect('notify::minimized', () => this._changed()),
            window.connect('notify::wm-class', () => this._changed()),
            window.connect('notify::gtk-application-id', () => this._changed()),
            window.connect('unmanaged', () => {
                const ids = this._watched.get(window) || [];
                this._watched.delete(window);
                ids.forEach(id => window.disconnect(id));
                this._changed();
            }),
        ]);
    }

    _windows() {
        return global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null);
    }

    _find(id) {
        return this._windows().find(window => String(window.get_id()) === id) || null;
    }

    _report() {
        const focus = global.display.focus_window;
        const windows = this._windows().map(window => {
            const app = this._tracker.get_window_app(window);
            return {
                id: String(window.get_id()),
                title: window.get_title() || '',
                class: window.get_wm_class() || '',
                instance: window.get_wm_class_instance() || '',
                desktop: app && !app.is_window_backed() ? app.get_id() || '' : '',
                pid: window.get_pid(),
                minimized: window.minimized,
            };
        });
        return JSON.stringify({active: focus ? String(focus.get_id()) : '', windows});
    }

    _changed() {
        if (this._object)
            this._object.emit_signal('Changed', new GLib.Variant('(s)', [this._report()]));
    }

    Windows() {
        return this._report();
    }

    Activate(id) {
        const window = this._find(id);
        if (!window)
            return false;
        window.activate(global.get_current_time());
        return true;
    }

    SetMinimized(id, minimized) {
        const window = this._find(id);
        if (!window)
            return false;
        if (minimized)
            window.minimize();
        else
            window.unminimize();
        return true;
    }
}
)JS";

const char* const legacyHeader = "'use strict';\nconst { Gio, GLib, Meta, Shell } = imports.gi;\n";
const char* const legacyFooter = "\nfunction init() {\n    return new WindowReports();\n}\n";
const char* const moduleHeader =
    "import Gio from 'gi://Gio';\nimport GLib from 'gi://GLib';\nimport Meta from 'gi://Meta';\nimport Shell from 'gi://Shell';\n"
    "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n";
const char* const moduleFooter = R"JS(
export default class WindowReportsExtension extends Extension {
    enable() {
        this._reports = new WindowReports();
        this._reports.enable();
    }

    disable() {
        this._reports.disable();
        this._reports = null;
    }
}
)JS";

QString defaultDataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

}  // namespace

struct GnomeShellWindowSource::State {
    Options options;
    QString connectionName;
    std::unique_ptr<ReportWorkerThread> thread;  // the receiver, the watcher, the timer
    ReportedWindowModel model;

    mutable std::mutex mutex;
    bool running = false;     // the extension answered or reported; under the lock
    bool warnedAbsent = false;
    QString error;            // under the lock

    QDBusConnection connection() const { return QDBusConnection(connectionName); }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(shellService, path, interface, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        return connection().call(message, QDBus::Block, callTimeoutMs);
    }

    void markRunning()
    {
        bool was = false;
        {
            std::lock_guard lock(mutex);
            was = std::exchange(running, true);
            error.clear();
        }
        if (!was) gnomeLog().notice(QStringLiteral("the GNOME Shell extension %1 reports the windows").arg(extensionUuid()));
    }

    void markAbsent(const QString& why)
    {
        bool warn = false;
        {
            std::lock_guard lock(mutex);
            running = false;
            error = why;
            warn = !std::exchange(warnedAbsent, true);
        }
        model.clear();
        if (warn) {
            gnomeLog().error(QStringLiteral("%1: no window is seen and nothing is recorded for applications (the "
                                            "extension %2 is installed and enabled when access is given in the "
                                            "accessibility prompt; a running shell starts it with the next login)")
                                 .arg(why, extensionUuid()));
        }
    }

    void applyReport(const QString& json)
    {
        if (const auto report = WindowReports::parse(json.toUtf8())) {
            markRunning();
            model.apply(*report);
        }
    }

    // Asks the extension for the windows now.
    void refresh()
    {
        const QDBusMessage reply = call(GnomeShellWindowSource::objectPath(), GnomeShellWindowSource::interfaceName(),
                                        QStringLiteral("Windows"), {});
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
            reply.arguments().constFirst().typeId() == QMetaType::QString) {
            applyReport(reply.arguments().constFirst().toString());
            return;
        }
        const QString name = reply.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            markAbsent(QStringLiteral("GNOME Shell is not on the session bus"));
        } else {
            markAbsent(QStringLiteral("the GNOME Shell extension %1 is not running (%2)")
                           .arg(extensionUuid(), name.isEmpty() ? QStringLiteral("no answer") : name));
        }
    }

    bool isRunning() const
    {
        std::lock_guard lock(mutex);
        return running;
    }
};

// Receives the extension's signal on the worker thread. The bus hands us
// only signals from the owner of org.gnome.Shell (the sender is checked
// against the name's owner).
class GnomeShellReportReceiver final : public QObject {
    Q_OBJECT
public:
    explicit GnomeShellReportReceiver(std::weak_ptr<GnomeShellWindowSource::State> state) : m_state(std::move(state)) {}

public slots:
    void changed(const QString& report)
    {
        if (const auto state = m_state.lock()) state->applyReport(report);
    }

private:
    std::weak_ptr<GnomeShellWindowSource::State> m_state;
};

GnomeShellWindowSource::GnomeShellWindowSource(Options options) : d(std::make_shared<State>())
{
    d->options = std::move(options);
    if (d->options.dataHome.isEmpty()) d->options.dataHome = defaultDataHome();
    static std::atomic<int> counter{0};
    d->connectionName = QStringLiteral("halvik-gnome-shell-windows-%1").arg(++counter);
    QDBusConnection bus = d->options.busAddress.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, d->connectionName)
                              : QDBusConnection::connectToBus(d->options.busAddress, d->connectionName);
    if (!bus.isConnected()) {
        d->markAbsent(QStringLiteral("no session bus (%1)").arg(bus.lastError().message()));
        return;
    }

    d->thread = std::make_unique<ReportWorkerThread>(QStringLiteral("halvik-gnome-shell-windows"));
    QObject* worker = d->thread->worker();
    auto* receiver = new GnomeShellReportReceiver(d);
    receiver->setParent(worker);
    std::weak_ptr<State> weak = d;
    auto* watcher = new QDBusServiceWatcher(shellService, bus, QDBusServiceWatcher::WatchForOwnerChange, worker);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, watcher,
                     [weak](const QString&, const QString&, const QString& newOwner) {
                         const auto state = weak.lock();
                         if (!state) return;
                         if (newOwner.isEmpty()) {
                             state->markAbsent(QStringLiteral("GNOME Shell left the session bus"));
                         } else {
                             state->refresh();
                         }
                     });
    auto* timer = new QTimer(worker);
    timer->setInterval(retryInterval);
    QObject::connect(timer, &QTimer::timeout, timer, [weak] {
        if (const auto state = weak.lock(); state && !state->isRunning()) state->refresh();
    });
    d->thread->start();
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);

    // Signals first, then the state now: no change falls between.
    bus.connect(shellService, objectPath(), interfaceName(), QStringLiteral("Changed"), receiver, SLOT(changed(QString)));
    d->refresh();
}

GnomeShellWindowSource::~GnomeShellWindowSource()
{
    d->thread.reset();
    // Past the application object the bus machinery may be gone.
    if (QCoreApplication::instance()) QDBusConnection::disconnectFromBus(d->connectionName);
}

bool GnomeShellWindowSource::available() const
{
    return d->isRunning();
}

QString GnomeShellWindowSource::connectionError() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

ReportedWindowModel& GnomeShellWindowSource::model() const
{
    return d->model;
}

bool GnomeShellWindowSource::activate(pid_t pid)
{
    if (!available()) return false;
    const auto key = d->model.keyOf(pid);
    if (!key) return false;
    const QDBusMessage reply = d->call(objectPath(), interfaceName(), QStringLiteral("Activate"), {*key});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
}

bool GnomeShellWindowSource::hide(pid_t pid, bool hidden)
{
    if (!available()) return false;
    bool any = false;
    for (const QString& key : d->model.keysOf(pid)) {
        const QDBusMessage reply = d->call(objectPath(), interfaceName(), QStringLiteral("SetMinimized"), {key, hidden});
        any = any || (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      reply.arguments().constFirst().toBool());
    }
    return any;
}

bool GnomeShellWindowSource::installExtension(const QString& dataHome, int shellMajorVersion, QString* error)
{
    const bool modules = shellMajorVersion >= 45;
    const QString folder = QDir(dataHome).absoluteFilePath(QStringLiteral("gnome-shell/extensions/") + extensionUuid());
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    QJsonArray versions;
    if (modules) {
        for (int version = 45; version <= 48; ++version) versions.append(QString::number(version));
    } else {
        for (int version = 40; version <= 44; ++version) versions.append(QString::number(version));
    }
    const QJsonObject metadata{
        {QStringLiteral("uuid"), extensionUuid()},
        {QStringLiteral("name"), QStringLiteral("Halvik window reports")},
        {QStringLiteral("description"), QStringLiteral("Tells Halvik which window is focused, so that it can record your time.")},
        {QStringLiteral("shell-version"), versions},
        {QStringLiteral("version"), 1},
    };
    const QByteArray script = QByteArray(modules ? moduleHeader : legacyHeader) + extensionBody +
                              (modules ? moduleFooter : legacyFooter);
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("metadata.json"), QJsonDocument(metadata).toJson()},
        {QStringLiteral("extension.js"), script},
    };
    for (const auto& [name, contents] : files) {
        QSaveFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
            if (error) *error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
    }
    return true;
}

bool GnomeShellWindowSource::enableExtension()
{
    const QDBusMessage reply = d->call(shellPath, extensionsInterface, QStringLiteral("EnableExtension"), {extensionUuid()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() || !reply.arguments().constFirst().toBool()) {
        gnomeLog().notice(QStringLiteral("GNOME Shell did not enable the extension %1 (%2)")
                              .arg(extensionUuid(), reply.errorName().isEmpty() ? QStringLiteral("refused") : reply.errorName()));
        return false;
    }
    return true;
}

bool GnomeShellWindowSource::needsAccess() const
{
    if (available()) return false;
    const QString metadata = QDir(d->options.dataHome)
                                 .absoluteFilePath(QStringLiteral("gnome-shell/extensions/") + extensionUuid() +
                                                   QStringLiteral("/metadata.json"));
    return !QFileInfo::exists(metadata);
}

void GnomeShellWindowSource::accessRequested()
{
    if (available()) return;
    // The shell's version chooses the extension's form.
    int major = 0;
    const QDBusMessage version = d->call(shellPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                         {QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
    if (version.type() == QDBusMessage::ReplyMessage && !version.arguments().isEmpty())
        major = version.arguments().constFirst().value<QDBusVariant>().variant().toString().section(QLatin1Char('.'), 0, 0).toInt();
    QString error;
    if (!installExtension(d->options.dataHome, major, &error)) {
        gnomeLog().error(QStringLiteral("the GNOME Shell extension cannot be installed: %1").arg(error));
        return;
    }
    gnomeLog().notice(QStringLiteral("the GNOME Shell extension %1 is installed in %2").arg(extensionUuid(), d->options.dataHome));
    if (enableExtension()) d->refresh();
}

#include "GnomeShellWindowSource.moc"
