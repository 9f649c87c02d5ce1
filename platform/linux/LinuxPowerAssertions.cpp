#include "linux/LinuxPowerAssertions.h"

#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QThread>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace {

Log::Logger powerLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("LinuxPowerAssertions"));
}

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSystemSleep = QStringLiteral("PreventUserIdleSystemSleep");
const QString kDisplaySleep = QStringLiteral("PreventUserIdleDisplaySleep");

// One client stream of the sound server.
struct Stream {
    bool input = false;  // a recording (source output); else playback (sink input)
    qint64 pid = 0;
    QString name;
    QString processName;
    bool corked = false;
    QDateTime firstSeen;
    quint64 order = 0;  // when first seen, for a stable process order
};

// One logind inhibitor, as ListInhibitors answers it (a(ssssuu)).
struct Inhibitor {
    QString what;
    QString who;
    QString why;
    QString mode;
    uint uid = 0;
    uint pid = 0;
};

QString proplistValue(const pa_proplist* properties, const char* key)
{
    if (!properties) return {};
    const char* value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

QDateTime clockNow() { return Clock::shared().nowDateTime(); }

}  // namespace

struct LinuxPowerAssertions::State : std::enable_shared_from_this<LinuxPowerAssertions::State> {
    Options options;

    // Everything below the mutex is read by callers and written by the
    // sound server's loop thread and the bus thread.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::uint64_t changes = 0;
    std::map<std::uint64_t, Stream> streams;  // key: input bit << 32 | index
    quint64 nextOrder = 1;
    bool soundReady = false;
    bool sinkInputsListed = false;
    bool sourceOutputsListed = false;
    QList<Inhibitor> inhibitors;
    bool inhibitorsRead = false;
    bool inhibitorRefreshPending = false;
    std::chrono::steady_clock::time_point inhibitorsReadAt{};
    bool loggedNoSound = false;
    bool loggedNoBus = false;

    // --- the sound server (only touched on its loop thread, or before the
    // loop starts / after it stopped) ---
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* reconnectTimer = nullptr;
    pa_time_event* readinessCheck = nullptr;

    // --- logind ---
    QThread* busThread = nullptr;
    QObject* busWorker = nullptr;  // lives on busThread
    QString busName;

    void noteChangeLocked()
    {
        ++changes;
        changed.notify_all();
    }

    // ---- sound server ----

    void startSound()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop) {
            powerLog().error(QStringLiteral("the sound server's client loop cannot be made; audio streams are not seen"));
            return;
        }
        pa_threaded_mainloop_set_name(loop, "halvik-pulse");
        pa_threaded_mainloop_lock(loop);
        connectContext();
        pa_threaded_mainloop_unlock(loop);
        if (pa_threaded_mainloop_start(loop) < 0) {
            powerLog().error(QStringLiteral("the sound server's client loop cannot start; audio streams are not seen"));
            pa_threaded_mainloop_lock(loop);
            dropContext();
            pa_threaded_mainloop_unlock(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    void stopSound()
    {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (reconnectTimer) {
            pa_threaded_mainloop_get_api(loop)->time_free(reconnectTimer);
            reconnectTimer = nullptr;
        }
        if (readinessCheck) {
            pa_threaded_mainloop_get_api(loop)->time_free(readinessCheck);
            readinessCheck = nullptr;
        }
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // Loop thread (or loop locked).
    void connectContext()
    {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Halvik");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "info.kestrova.Halvik");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Halvik", properties);
        pa_proplist_free(properties);
        if (!context) return;
        pa_context_set_state_callback(context, &State::onContextState, this);
        pa_context_set_subscribe_callback(context, &State::onSubscription, this);
        // A server that is not there (yet, or any more) fails the context;
        // the reconnect timer then tries again.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            logNoSoundOnce(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
            dropContext();
            scheduleReconnect();
            return;
        }
        // A server that never answers is said once too.
        if (!readinessCheck) {
            timeval when{};
            pa_gettimeofday(&when);
            pa_timeval_add(&when, 10 * PA_USEC_PER_SEC);
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
            readinessCheck = api->time_new(api, &when, &State::onReadinessCheck, this);
        }
    }

    static void onReadinessCheck(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
    {
        auto* self = static_cast<State*>(userdata);
        api->time_free(event);
        self->readinessCheck = nullptr;
        bool ready = false;
        {
            std::lock_guard lock(self->mutex);
            ready = self->soundReady;
        }
        if (!ready) self->logNoSoundOnce(QStringLiteral("it does not answer"));
    }

    void dropContext()
    {
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void scheduleReconnect()
    {
        if (reconnectTimer || !loop) return;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, 3 * PA_USEC_PER_SEC);
        reconnectTimer = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), &when, &State::onReconnect, this);
    }

    void logNoSoundOnce(const QString& why)
    {
        std::lock_guard lock(mutex);
        if (loggedNoSound) return;
        loggedNoSound = true;
        powerLog().notice(QStringLiteral("no sound server (%1): audio streams are not seen until one answers").arg(why));
    }

    static void onReconnect(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
    {
        auto* self = static_cast<State*>(userdata);
        api->time_free(event);
        self->reconnectTimer = nullptr;
        self->connectContext();
    }

    static void onContextState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<State*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
            {
                std::lock_guard lock(self->mutex);
                self->sinkInputsListed = self->sourceOutputsListed = false;
                self->loggedNoSound = false;
            }
            if (pa_operation* op = pa_context_get_sink_input_info_list(context, &State::onSinkInput, self)) pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_source_output_info_list(context, &State::onSourceOutput, self)) pa_operation_unref(op);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            self->logNoSoundOnce(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
            {
                std::lock_guard lock(self->mutex);
                self->streams.clear();
                self->soundReady = false;
                self->noteChangeLocked();
            }
            // The context keeps a reference of its own while it calls back.
            self->dropContext();
            self->scheduleReconnect();
            break;
        }
        default: break;
        }
    }

    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* self = static_cast<State*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool input = facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT;
        if (!input && facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            std::lock_guard lock(self->mutex);
            if (self->streams.erase(key(input, index))) self->noteChangeLocked();
            return;
        }
        pa_operation* op = input ? pa_context_get_source_output_info(context, index, &State::onSourceOutput, self)
                                 : pa_context_get_sink_input_info(context, index, &State::onSinkInput, self);
        if (op) pa_operation_unref(op);
    }

    static std::uint64_t key(bool input, uint32_t index) { return (std::uint64_t(input) << 32) | index; }

    void noteStream(bool input, uint32_t index, const pa_proplist* properties, bool corked)
    {
        bool ok = false;
        const qint64 pid = proplistValue(properties, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
        std::lock_guard lock(mutex);
        const std::uint64_t k = key(input, index);
        if (!ok || pid <= 0 || pid > std::numeric_limits<std::int32_t>::max()) {
            // A stream no process claims cannot be attributed.
            if (streams.erase(k)) noteChangeLocked();
            return;
        }
        Stream stream;
        stream.input = input;
        stream.pid = pid;
        stream.name = proplistValue(properties, PA_PROP_MEDIA_NAME);
        if (stream.name.isEmpty()) stream.name = proplistValue(properties, PA_PROP_APPLICATION_NAME);
        stream.processName = proplistValue(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
        if (stream.processName.isEmpty()) stream.processName = proplistValue(properties, PA_PROP_APPLICATION_NAME);
        stream.corked = corked;
        auto it = streams.find(k);
        if (it != streams.end() && it->second.pid == pid) {
            stream.firstSeen = it->second.firstSeen;
            stream.order = it->second.order;
        } else {
            stream.firstSeen = clockNow();
            stream.order = nextOrder++;
        }
        streams[k] = stream;
        noteChangeLocked();
    }

    void listEnded(bool input)
    {
        std::lock_guard lock(mutex);
        (input ? sourceOutputsListed : sinkInputsListed) = true;
        if (sinkInputsListed && sourceOutputsListed && !soundReady) {
            soundReady = true;
            noteChangeLocked();
        }
    }

    static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<State*>(userdata);
        if (eol) {
            // eol < 0: the stream went away before it could be read.
            if (eol > 0) self->listEnded(false);
            return;
        }
        if (info) self->noteStream(false, info->index, info->proplist, info->corked != 0);
    }

    static void onSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<State*>(userdata);
        if (eol) {
            if (eol > 0) self->listEnded(true);
            return;
        }
        if (info) self->noteStream(true, info->index, info->proplist, info->corked != 0);
    }

    // ---- logind ----

    void startBus();
    void stopBus();
    void requestInhibitorRefresh();
    void applyInhibitors(const QList<Inhibitor>& list, bool fromBus, const QString& failure);

    // The records, in process order: streams first (by when first seen),
    // then inhibitors (in logind's order).
    PMAssertionsByProcess snapshot() const
    {
        QList<qint64> order;
        QHash<qint64, QVariantList> records;
        std::vector<const Stream*> byOrder;
        for (const auto& [k, stream] : streams) byOrder.push_back(&stream);
        std::sort(byOrder.begin(), byOrder.end(), [](const Stream* a, const Stream* b) { return a->order < b->order; });
        auto add = [&](qint64 pid, const QVariantMap& record) {
            if (!records.contains(pid)) order.append(pid);
            records[pid].append(record);
        };
        for (const Stream* stream : byOrder) {
            QVariantMap record;
            record.insert(PMAssertionKeys::level, stream->corked ? qint64(0) : kIOPMAssertionLevelOn);
            record.insert(PMAssertionKeys::type, kSystemSleep);
            if (!stream->name.isEmpty()) record.insert(PMAssertionKeys::name, stream->name);
            if (!stream->processName.isEmpty()) record.insert(PMAssertionKeys::processName, stream->processName);
            record.insert(PMAssertionKeys::startWhen, stream->firstSeen);
            record.insert(PMAssertionKeys::resourcesUsed,
                          QVariantList{stream->input ? QStringLiteral("audio-in") : QStringLiteral("audio-out")});
            add(stream->pid, record);
        }
        for (const Inhibitor& inhibitor : inhibitors) {
            if (inhibitor.pid == 0 || inhibitor.pid > uint(std::numeric_limits<std::int32_t>::max())) continue;
            const QStringList what = inhibitor.what.split(QLatin1Char(':'), Qt::SkipEmptyParts);
            for (const QString& kind : what) {
                QString type;
                if (kind == QLatin1String("idle")) type = kDisplaySleep;
                else if (kind == QLatin1String("sleep")) type = kSystemSleep;
                else continue;
                QVariantMap record;
                // A delay inhibitor only postpones sleep: it does not keep the machine awake.
                record.insert(PMAssertionKeys::level, inhibitor.mode == QLatin1String("block") ? kIOPMAssertionLevelOn : qint64(0));
                record.insert(PMAssertionKeys::type, type);
                if (!inhibitor.why.isEmpty()) record.insert(PMAssertionKeys::name, inhibitor.why);
                if (!inhibitor.who.isEmpty()) record.insert(PMAssertionKeys::processName, inhibitor.who);
                add(qint64(inhibitor.pid), record);
            }
        }
        PMAssertionsByProcess result;
        for (qint64 pid : order) result.append(PMProcessAssertions{QVariant(std::int32_t(pid)), records.value(pid)});
        return result;
    }
};

// The bus side lives on a thread of its own with an event loop, so that
// logind's signals and replies arrive whatever the callers' threads do. Its
// connection is closed by its owner once the worker is gone.
class LoginInhibitorWorker final : public QObject {
    Q_OBJECT
public:
    explicit LoginInhibitorWorker(std::weak_ptr<LinuxPowerAssertions::State> state, QString connectionName)
        : m_state(std::move(state)), m_connectionName(std::move(connectionName))
    {
    }

    void start()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName);
        if (!bus.isConnected()) {
            finish({}, false, QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
            return;
        }
        bus.connect(kLoginService, kLoginPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(onLoginChanged()));
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("NameOwnerChanged"), QStringList{kLoginService}, QString(), this, SLOT(onLoginChanged()));
        refresh();
    }

    void refresh()
    {
        if (m_inFlight) {
            m_again = true;
            return;
        }
        QDBusConnection bus(m_connectionName);
        if (!bus.isConnected()) {
            finish({}, false, QStringLiteral("no system bus"));
            return;
        }
        m_inFlight = true;
        QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, QStringLiteral("ListInhibitors"));
        call.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            m_inFlight = false;
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                finish({}, false, QStringLiteral("logind does not list its inhibitors (%1)").arg(reply.errorMessage()));
            } else {
                finish(parse(reply.arguments().constFirst()), true, {});
            }
            if (std::exchange(m_again, false)) refresh();
        });
    }

private slots:
    void onLoginChanged() { refresh(); }

private:
    static QList<Inhibitor> parse(const QVariant& value)
    {
        QList<Inhibitor> list;
        if (!value.canConvert<QDBusArgument>()) return list;
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a(ssssuu)")) return list;
        argument.beginArray();
        while (!argument.atEnd() && list.size() < 10000) {
            Inhibitor inhibitor;
            argument.beginStructure();
            argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> inhibitor.uid >> inhibitor.pid;
            argument.endStructure();
            list.append(inhibitor);
        }
        argument.endArray();
        return list;
    }

    void finish(const QList<Inhibitor>& list, bool fromBus, const QString& failure)
    {
        if (auto state = m_state.lock()) state->applyInhibitors(list, fromBus, failure);
    }

    std::weak_ptr<LinuxPowerAssertions::State> m_state;
    QString m_connectionName;
    bool m_inFlight = false;
    bool m_again = false;
};

void LinuxPowerAssertions::State::startBus()
{
    static std::atomic<int> counter{0};
    busName = QStringLiteral("halvik-login-inhibitors-%1").arg(++counter);
    busThread = new QThread;
    busThread->setObjectName(QStringLiteral("halvik-login-inhibitors"));
    auto* worker = new LoginInhibitorWorker(weak_from_this(), busName);
    worker->moveToThread(busThread);
    busWorker = worker;
    busThread->start();
    {
        std::lock_guard lock(mutex);
        inhibitorRefreshPending = true;
    }
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

void LinuxPowerAssertions::State::stopBus()
{
    if (!busThread) return;
    QObject* worker = busWorker;
    if (!QCoreApplication::instance()) {
        // Past the application object (a process-wide provider ending with
        // the program): the bus machinery may be gone already, so the
        // connection is not closed. Once its thread has ended, the worker
        // goes from here (nothing runs on that thread any more); a thread
        // that does not end keeps its worker for the process's last moments.
        busWorker = nullptr;
        busThread->quit();
        if (busThread->wait(2000)) {
            delete static_cast<LoginInhibitorWorker*>(worker);
            delete busThread;
        }
        busThread = nullptr;
        return;
    }
    // The worker first, while its connection is open: destroyed after the
    // connection, it would tell one that is being deleted on the bus's thread.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    busWorker = nullptr;
    busThread->quit();
    busThread->wait();
    delete busThread;
    busThread = nullptr;
    QDBusConnection::disconnectFromBus(busName);
}

void LinuxPowerAssertions::State::requestInhibitorRefresh()
{
    auto* worker = static_cast<LoginInhibitorWorker*>(busWorker);
    if (!worker) return;
    QMetaObject::invokeMethod(worker, [worker] { worker->refresh(); }, Qt::QueuedConnection);
}

void LinuxPowerAssertions::State::applyInhibitors(const QList<Inhibitor>& list, bool fromBus, const QString& failure)
{
    std::lock_guard lock(mutex);
    inhibitors = list;
    inhibitorRefreshPending = false;
    inhibitorsReadAt = std::chrono::steady_clock::now();
    if (fromBus) {
        inhibitorsRead = true;
        loggedNoBus = false;
    } else if (!loggedNoBus) {
        loggedNoBus = true;
        powerLog().notice(QStringLiteral("%1: no idle or sleep inhibitors are seen").arg(failure));
    }
    noteChangeLocked();
}

LinuxPowerAssertions::LinuxPowerAssertions() : LinuxPowerAssertions(Options{}) {}

LinuxPowerAssertions::LinuxPowerAssertions(Options options) : d(std::make_shared<State>())
{
    d->options = options;
    if (options.soundServer) d->startSound();
    if (options.inhibitors) d->startBus();
}

LinuxPowerAssertions::~LinuxPowerAssertions()
{
    d->stopSound();
    d->stopBus();
}

IOReturn LinuxPowerAssertions::copyAssertionsByProcess(std::optional<PMAssertionsByProcess>* out) const
{
    bool refresh = false;
    PMAssertionsByProcess result;
    {
        std::lock_guard lock(d->mutex);
        if (d->options.inhibitors && !d->inhibitorRefreshPending &&
            std::chrono::steady_clock::now() - d->inhibitorsReadAt >= d->options.inhibitorRefreshAfter) {
            d->inhibitorRefreshPending = true;
            refresh = true;
        }
        result = d->snapshot();
    }
    if (refresh) d->requestInhibitorRefresh();
    if (out) *out = std::move(result);
    return kIOReturnSuccess;
}

std::optional<QString> LinuxPowerAssertions::executablePathForProcess(pid_t pid) const
{
    if (pid <= 0) return std::nullopt;
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.isEmpty()) return std::nullopt;
    return target;
}

std::optional<PMBundleInfo> LinuxPowerAssertions::bundleAtPath(const QString& bundlePath) const
{
    return pmBundleInfoOnDisk(bundlePath);
}

bool LinuxPowerAssertions::isSoundServerReady() const
{
    std::lock_guard lock(d->mutex);
    return d->soundReady;
}

bool LinuxPowerAssertions::haveInhibitors() const
{
    std::lock_guard lock(d->mutex);
    return d->inhibitorsRead;
}

std::uint64_t LinuxPowerAssertions::changeCount() const
{
    std::lock_guard lock(d->mutex);
    return d->changes;
}

bool LinuxPowerAssertions::waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->changes > seen; });
}

void registerLinuxPowerAssertions()
{
    PowerAssertions::registerRealProvider(QStringLiteral("linux"), [] { return std::make_shared<LinuxPowerAssertions>(); });
}

#include "LinuxPowerAssertions.moc"
