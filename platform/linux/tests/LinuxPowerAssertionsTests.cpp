// The Linux power provider against a private sound server and a fake logind
// on a private system bus: streams become audio records of the process they
// name, inhibitors become idle/sleep records, and the call detector, fed by
// the provider, sees a call.
#include "linux/LinuxPowerAssertions.h"
#include "PrivateDesktop.h"

#include "call-detection/PowerManagementAssertions.h"
#include "call-detection/RunningCallDetector.h"
#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) for `ready`, letting this thread's events run (the fake
// logind answers on it) and waking on the provider's changes.
bool waitFor(const LinuxPowerAssertions& provider, const std::function<bool()>& ready, std::chrono::milliseconds timeout = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeout.count()) return ready();
        const auto seen = provider.changeCount();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        provider.waitForChange(seen, 20ms);
    }
    return true;
}

PMAssertionsByProcess snapshotOf(const PowerAssertionProvider& provider)
{
    std::optional<PMAssertionsByProcess> out;
    EXPECT_EQ(provider.copyAssertionsByProcess(&out), kIOReturnSuccess);
    return out.value_or(PMAssertionsByProcess{});
}

QVariantList recordsOf(const PowerAssertionProvider& provider, qint64 pid)
{
    for (const PMProcessAssertions& entry : snapshotOf(provider))
        if (entry.processIdentifier.toLongLong() == pid) return entry.assertions.toList();
    return {};
}

// The records of `pid` that use `resource`.
QList<QVariantMap> recordsUsing(const PowerAssertionProvider& provider, qint64 pid, const QString& resource)
{
    QList<QVariantMap> found;
    for (const QVariant& record : recordsOf(provider, pid)) {
        const QVariantMap map = record.toMap();
        if (map.value(PMAssertionKeys::resourcesUsed).toList().contains(resource)) found.append(map);
    }
    return found;
}

PrivateDesktopOptions soundOnly()
{
    return {.display = false, .windowManager = false, .sessionBus = false, .accessibility = false, .pulseAudio = true};
}

TEST(LinuxPowerAssertions, StreamsBecomeAudioRecordsOfTheirProcessAndGoWhenTheyEnd)
{
    PrivateDesktop desktop(soundOnly());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    desktop.applyToProcess();
    LinuxPowerAssertions provider({.inhibitors = false});
    ASSERT_TRUE(waitFor(provider, [&] { return provider.isSoundServerReady(); })) << "the provider did not reach the sound server";
    EXPECT_TRUE(snapshotOf(provider).isEmpty());

    QProcess* recorder = desktop.startProgram(QStringLiteral("parecord"),
                                              {QStringLiteral("--raw"), QStringLiteral("--stream-name=Team stand-up"), QStringLiteral("/dev/null")},
                                              QStringLiteral("parecord"));
    QProcess* player = desktop.startProgram(QStringLiteral("paplay"),
                                            {QStringLiteral("--raw"), QStringLiteral("--stream-name=Ringtone"), QStringLiteral("/dev/zero")},
                                            QStringLiteral("paplay"));
    ASSERT_TRUE(recorder && player);
    const qint64 recorderPid = recorder->processId();
    const qint64 playerPid = player->processId();
    ASSERT_TRUE(waitFor(provider, [&] {
        return recordsUsing(provider, recorderPid, QStringLiteral("audio-in")).size() == 1 &&
               recordsUsing(provider, playerPid, QStringLiteral("audio-out")).size() == 1;
    })) << desktop.serverLog(QStringLiteral("pulseaudio")).toStdString();

    const QVariantMap recording = recordsUsing(provider, recorderPid, QStringLiteral("audio-in")).constFirst();
    EXPECT_EQ(recording.value(PMAssertionKeys::level), QVariant(kIOPMAssertionLevelOn));
    EXPECT_EQ(recording.value(PMAssertionKeys::type), QVariant(QStringLiteral("PreventUserIdleSystemSleep")));
    EXPECT_EQ(recording.value(PMAssertionKeys::name), QVariant(QStringLiteral("Team stand-up")));
    // parecord is pacat under another name: the client names its binary.
    const QString binary = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(recorderPid))).fileName();
    EXPECT_EQ(recording.value(PMAssertionKeys::processName).toString().toStdString(), binary.toStdString());
    EXPECT_EQ(recording.value(PMAssertionKeys::resourcesUsed), QVariant(QVariantList{QStringLiteral("audio-in")}));
    const QDateTime started = recording.value(PMAssertionKeys::startWhen).toDateTime();
    ASSERT_TRUE(started.isValid());
    EXPECT_LE(std::abs(started.secsTo(QDateTime::currentDateTimeUtc())), 30);
    // The process's only records are its streams', and the identifier is a 32-bit integer.
    EXPECT_EQ(recordsOf(provider, recorderPid).size(), 1);
    for (const PMProcessAssertions& entry : snapshotOf(provider))
        EXPECT_EQ(entry.processIdentifier.typeId(), QMetaType::Int);

    // The playback stream's changes (volume) keep the first-seen date.
    const QVariantMap playing = recordsUsing(provider, playerPid, QStringLiteral("audio-out")).constFirst();
    EXPECT_EQ(playing.value(PMAssertionKeys::name), QVariant(QStringLiteral("Ringtone")));
    const auto seen = provider.changeCount();
    const auto volume = desktop.runProgram(QStringLiteral("sh"), {QStringLiteral("-c"),
        QStringLiteral("pactl set-sink-input-volume $(pactl list short sink-inputs | cut -f1 | head -1) 50%")});
    ASSERT_TRUE(volume.ok()) << volume.errorOutput.toStdString();
    EXPECT_TRUE(provider.waitForChange(seen, 10s));
    EXPECT_EQ(recordsUsing(provider, playerPid, QStringLiteral("audio-out")).value(0).value(PMAssertionKeys::startWhen),
              playing.value(PMAssertionKeys::startWhen));

    desktop.stopProgram(recorder);
    EXPECT_TRUE(waitFor(provider, [&] { return recordsOf(provider, recorderPid).isEmpty(); }));
    EXPECT_EQ(recordsUsing(provider, playerPid, QStringLiteral("audio-out")).size(), 1);
}

TEST(LinuxPowerAssertions, ALostSoundServerTakesItsStreamsAlongAndAReturningOneIsFollowedAgain)
{
    PrivateDesktop desktop(soundOnly());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    desktop.applyToProcess();
    LinuxPowerAssertions provider({.inhibitors = false});
    ASSERT_TRUE(waitFor(provider, [&] { return provider.isSoundServerReady(); }));
    QProcess* player = desktop.startProgram(QStringLiteral("paplay"), {QStringLiteral("--raw"), QStringLiteral("/dev/zero")},
                                            QStringLiteral("paplay-before"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitFor(provider, [&] { return !recordsOf(provider, player->processId()).isEmpty(); }));

    desktop.killPulseAudio();
    EXPECT_TRUE(waitFor(provider, [&] { return !provider.isSoundServerReady() && snapshotOf(provider).isEmpty(); }));

    ASSERT_TRUE(desktop.restartPulseAudio()) << desktop.error().toStdString();
    ASSERT_TRUE(waitFor(provider, [&] { return provider.isSoundServerReady(); }, 20s)) << "the provider did not reconnect";
    QProcess* recorder = desktop.startProgram(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")},
                                              QStringLiteral("parecord-after"));
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(waitFor(provider, [&] { return recordsUsing(provider, recorder->processId(), QStringLiteral("audio-in")).size() == 1; }));
}

// A playback stream of this process that can be corked (paplay cannot).
class CorkableStream {
public:
    ~CorkableStream()
    {
        if (!m_loop) return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    bool open(const char* name)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) return false;
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Halvik corkable stream");
        pa_context_set_state_callback(m_context, &CorkableStream::signal, this);
        bool ok = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        while (ok && pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) ok = false;
            else pa_threaded_mainloop_wait(m_loop);
        }
        if (ok) {
            const pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
            m_stream = pa_stream_new(m_context, name, &format, nullptr);
            pa_stream_set_state_callback(m_stream, &CorkableStream::streamSignal, this);
            ok = pa_stream_connect_playback(m_stream, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr) >= 0;
            while (ok && pa_stream_get_state(m_stream) != PA_STREAM_READY) {
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) ok = false;
                else pa_threaded_mainloop_wait(m_loop);
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

    bool cork(bool corked)
    {
        pa_threaded_mainloop_lock(m_loop);
        pa_operation* op = pa_stream_cork(m_stream, corked ? 1 : 0, &CorkableStream::done, this);
        while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
        const bool ok = op && pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (op) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

private:
    static void signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<CorkableStream*>(self)->m_loop, 0); }
    static void streamSignal(pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<CorkableStream*>(self)->m_loop, 0); }
    static void done(pa_stream*, int, void* self) { pa_threaded_mainloop_signal(static_cast<CorkableStream*>(self)->m_loop, 0); }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
};

TEST(LinuxPowerAssertions, ACorkedStreamIsOffAndKeepsItsStartDateWhenItPlaysAgain)
{
    PrivateDesktop desktop(soundOnly());
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    desktop.applyToProcess();
    LinuxPowerAssertions provider({.inhibitors = false});
    ASSERT_TRUE(waitFor(provider, [&] { return provider.isSoundServerReady(); }));

    CorkableStream stream;
    ASSERT_TRUE(stream.open("Paused podcast"));
    const qint64 self = ::getpid();
    auto level = [&] {
        const auto records = recordsUsing(provider, self, QStringLiteral("audio-out"));
        return records.size() == 1 ? records[0].value(PMAssertionKeys::level).toLongLong() : -1;
    };
    ASSERT_TRUE(waitFor(provider, [&] { return level() == 0; })) << "a stream started corked is off";
    const QVariant started = recordsUsing(provider, self, QStringLiteral("audio-out"))[0].value(PMAssertionKeys::startWhen);
    EXPECT_EQ(recordsUsing(provider, self, QStringLiteral("audio-out"))[0].value(PMAssertionKeys::name).toString(),
              QStringLiteral("Paused podcast"));

    ASSERT_TRUE(stream.cork(false));
    EXPECT_TRUE(waitFor(provider, [&] { return level() == kIOPMAssertionLevelOn; }));
    EXPECT_EQ(recordsUsing(provider, self, QStringLiteral("audio-out"))[0].value(PMAssertionKeys::startWhen), started);
    ASSERT_TRUE(stream.cork(true));
    EXPECT_TRUE(waitFor(provider, [&] { return level() == 0; }));
}

TEST(LinuxPowerAssertions, TheCallDetectorSeesACallOfTheTestClient)
{
    PrivateDesktop desktop({.pulseAudio = true});
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    desktop.applyToProcess();
    DesktopTestClient client(desktop);
    ASSERT_TRUE(client.start()) << client.error().toStdString();

    // The client's identity is one the call tables know.
    auto scheduler = std::make_shared<VirtualScheduler>(double(QDateTime::currentSecsSinceEpoch()));
    ScopedScheduler scopedScheduler(scheduler);
    auto simulated = std::make_shared<SimulatedDesktop>();
    SimulatedApplication application;
    application.pid = client.pid();
    application.bundleIdentifier = QStringLiteral("us.zoom.xos");
    application.name = QStringLiteral("zoom.us");
    simulated->addApplication(application);
    ScopedDesktop scopedDesktop(simulated);
    auto provider = std::make_shared<LinuxPowerAssertions>(LinuxPowerAssertions::Options{.inhibitors = false});
    ScopedPowerAssertions scopedPower(provider);
    ASSERT_TRUE(waitFor(*provider, [&] { return provider->isSoundServerReady(); }));

    // The microphone and the speaker streams of the client's call.
    const QString onBehalf = QStringLiteral("PULSE_PROP=application.process.id=%1").arg(client.pid());
    QProcess* microphone = desktop.startProgram(QStringLiteral("env"),
        {onBehalf, QStringLiteral("parecord"), QStringLiteral("--raw"), QStringLiteral("/dev/null")}, QStringLiteral("microphone"));
    QProcess* speaker = desktop.startProgram(QStringLiteral("env"),
        {onBehalf, QStringLiteral("paplay"), QStringLiteral("--raw"), QStringLiteral("/dev/zero")}, QStringLiteral("speaker"));
    ASSERT_TRUE(microphone && speaker);
    ASSERT_TRUE(waitFor(*provider, [&] { return recordsOf(*provider, client.pid()).size() == 2; }));

    RunningCallDetector detector;
    detector.updateCallStatusForActivity(nullptr);
    ASSERT_TRUE(detector.runningCallsByBundleIdentifier().contains(QStringLiteral("us.zoom.xos")));
    EXPECT_TRUE(detector.hasRunningCall());
    const CallProperties call = detector.runningCallsByBundleIdentifier().value(QStringLiteral("us.zoom.xos"));
    EXPECT_EQ(call.effectiveServiceName(), QStringLiteral("Zoom"));
    EXPECT_TRUE(call.metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately);

    // The call ends once the streams are gone.
    desktop.stopProgram(microphone);
    desktop.stopProgram(speaker);
    ASSERT_TRUE(waitFor(*provider, [&] { return recordsOf(*provider, client.pid()).isEmpty(); }));
    scheduler->advance(3);
    detector.updateCallStatusForActivity(nullptr);
    EXPECT_FALSE(detector.hasRunningCall());
    EXPECT_TRUE(detector.runningCallsByBundleIdentifier().isEmpty());
}

// --- logind ---

struct FakeInhibitor {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FakeInhibitor& inhibitor)
{
    argument.beginStructure();
    argument << inhibitor.what << inhibitor.who << inhibitor.why << inhibitor.mode << inhibitor.uid << inhibitor.pid;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FakeInhibitor& inhibitor)
{
    argument.beginStructure();
    argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> inhibitor.uid >> inhibitor.pid;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(FakeInhibitor)

namespace {

// org.freedesktop.login1's manager, as far as inhibitors go.
class FakeLogind final : public QDBusVirtualObject {
public:
    QList<FakeInhibitor> inhibitors;
    int calls = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
            message.member() != QLatin1String("ListInhibitors"))
            return false;
        ++calls;
        connection.send(message.createReply(QVariant::fromValue(inhibitors)));
        return true;
    }
};

// The private system bus is shared by the suite's tests: the bus library
// keeps the first system bus address a process used.
class LoginInhibitorsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qDBusRegisterMetaType<FakeInhibitor>();
        qDBusRegisterMetaType<QList<FakeInhibitor>>();
        s_desktop = new PrivateDesktop({.display = false, .windowManager = false, .sessionBus = false, .accessibility = false,
                                        .systemBus = true});
        if (s_desktop->start()) s_desktop->applyToProcess();
    }

    static void TearDownTestSuite()
    {
        delete s_desktop;
        s_desktop = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_desktop->systemBusAddress().isEmpty()) << s_desktop->error().toStdString();
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(s_desktop->systemBusAddress(), QStringLiteral("fake-logind")));
        ASSERT_TRUE(bus->isConnected());
        logind.inhibitors = {
            {QStringLiteral("idle"), QStringLiteral("Video Player"), QStringLiteral("Playing a film"), QStringLiteral("block"), 1000, 4101},
            {QStringLiteral("sleep:shutdown"), QStringLiteral("Updater"), QStringLiteral("Installing updates"), QStringLiteral("delay"), 1000, 4102},
            {QStringLiteral("shutdown"), QStringLiteral("Backup"), QStringLiteral("Copying files"), QStringLiteral("block"), 1000, 4103},
            {QStringLiteral("idle:sleep"), QStringLiteral("Meeting"), QStringLiteral("On a call"), QStringLiteral("block"), 1000, 4104},
        };
        ASSERT_TRUE(bus->registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));
        ASSERT_TRUE(bus->registerService(QStringLiteral("org.freedesktop.login1")));
    }

    void TearDown() override
    {
        if (bus) {
            bus->unregisterService(QStringLiteral("org.freedesktop.login1"));
            bus->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
            bus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        }
    }

    void announceChange()
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Manager") << QVariantMap{{QStringLiteral("BlockInhibited"), QStringLiteral("idle")}}
               << QStringList{};
        bus->send(signal);
    }

    static inline PrivateDesktop* s_desktop = nullptr;
    std::unique_ptr<QDBusConnection> bus;
    FakeLogind logind;
};

TEST_F(LoginInhibitorsTest, IdleAndSleepInhibitorsBecomeRecordsNamedByTheirReasonAndFollowChanges)
{
    // A long cache: only logind's change signal can bring news.
    LinuxPowerAssertions provider({.soundServer = false, .inhibitorRefreshAfter = std::chrono::hours(1)});
    ASSERT_TRUE(waitFor(provider, [&] { return provider.haveInhibitors(); }));

    const auto film = recordsOf(provider, 4101);
    ASSERT_EQ(film.size(), 1);
    EXPECT_EQ(film[0].toMap().value(PMAssertionKeys::type), QVariant(QStringLiteral("PreventUserIdleDisplaySleep")));
    EXPECT_EQ(film[0].toMap().value(PMAssertionKeys::name), QVariant(QStringLiteral("Playing a film")));
    EXPECT_EQ(film[0].toMap().value(PMAssertionKeys::processName), QVariant(QStringLiteral("Video Player")));
    EXPECT_EQ(film[0].toMap().value(PMAssertionKeys::level), QVariant(kIOPMAssertionLevelOn));
    EXPECT_FALSE(film[0].toMap().contains(PMAssertionKeys::resourcesUsed));

    // A delay inhibitor is listed but off; shutdown alone is not an idle kind.
    const auto updater = recordsOf(provider, 4102);
    ASSERT_EQ(updater.size(), 1);
    EXPECT_EQ(updater[0].toMap().value(PMAssertionKeys::type), QVariant(QStringLiteral("PreventUserIdleSystemSleep")));
    EXPECT_EQ(updater[0].toMap().value(PMAssertionKeys::level), QVariant(qint64(0)));
    EXPECT_TRUE(recordsOf(provider, 4103).isEmpty());
    EXPECT_EQ(recordsOf(provider, 4104).size(), 2);

    const int callsBefore = logind.calls;
    logind.inhibitors.removeFirst();
    announceChange();
    EXPECT_TRUE(waitFor(provider, [&] { return recordsOf(provider, 4101).isEmpty(); }));
    EXPECT_GT(logind.calls, callsBefore);
}

TEST_F(LoginInhibitorsTest, AnOnACallInhibitorMakesItsProcessAMeetingProcessOfTheSnapshot)
{
    auto provider = std::make_shared<LinuxPowerAssertions>(LinuxPowerAssertions::Options{.soundServer = false});
    ScopedPowerAssertions scoped(provider);
    ASSERT_TRUE(waitFor(*provider, [&] { return provider->haveInhibitors(); }));
    const PowerManagementAssertions snapshot;
    EXPECT_TRUE(snapshot.pidsOfAppsWithAudioInAssertion.count(4104));
    EXPECT_TRUE(snapshot.pidsOfAppsWithAudioOutAssertion.count(4104));
    // A film keeps the display awake but is no call.
    EXPECT_FALSE(snapshot.pidsOfAppsWithAudioInAssertion.count(4101));
    QList<std::int32_t> meetings;
    for (const auto& entry : snapshot.appsWithMeetingRelatedPMAssertions) meetings.append(entry.pid);
    EXPECT_EQ(meetings, QList<std::int32_t>{4104});
}

TEST_F(LoginInhibitorsTest, AReadRefreshesAStaleCopyWithoutWaitingForIt)
{
    LinuxPowerAssertions provider({.soundServer = false, .inhibitorRefreshAfter = 0ms});
    ASSERT_TRUE(waitFor(provider, [&] { return provider.haveInhibitors(); }));
    logind.inhibitors = {{QStringLiteral("sleep"), QStringLiteral("Recorder"), QStringLiteral("Recording"), QStringLiteral("block"), 0, 4200}};
    // Without a signal: the first read answers the old copy at once and asks
    // again; a later read has the news.
    EXPECT_FALSE(recordsOf(provider, 4101).isEmpty());
    EXPECT_TRUE(waitFor(provider, [&] { return recordsOf(provider, 4200).size() == 1; }));
}

// Run after the others (a suite of their own, defined last): the bus
// library keeps the first system bus address a process used.
// Points the provider at a sound server and a system bus that are not there.
class NoServers {
public:
    NoServers()
    {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvik-no-bus");
        qputenv("PULSE_SERVER", "unix:/nonexistent/halvik-no-pulse");
    }
    ~NoServers()
    {
        restore("DBUS_SYSTEM_BUS_ADDRESS", m_bus);
        restore("PULSE_SERVER", m_pulse);
    }

private:
    static void restore(const char* name, const std::optional<QByteArray>& value)
    {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    static std::optional<QByteArray> saved(const char* name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    std::optional<QByteArray> m_bus = saved("DBUS_SYSTEM_BUS_ADDRESS");
    std::optional<QByteArray> m_pulse = saved("PULSE_SERVER");
};

TEST(LinuxPowerAssertionsWithoutServers, NothingIsHeld)
{
    NoServers none;
    LinuxPowerAssertions provider;
    waitFor(provider, [&] { return provider.changeCount() > 0; }, 5s);
    EXPECT_FALSE(provider.haveInhibitors());
    EXPECT_FALSE(provider.isSoundServerReady());
    std::optional<PMAssertionsByProcess> out;
    EXPECT_EQ(provider.copyAssertionsByProcess(&out), kIOReturnSuccess);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->isEmpty());
    EXPECT_EQ(provider.executablePathForProcess(::getpid()), QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

TEST(LinuxPowerAssertionsWithoutServers, LinuxOrAnUnsetChoiceMakesTheRegisteredProvider)
{
    NoServers none;
    registerLinuxPowerAssertions();
    for (const QString& value : {QStringLiteral("linux"), QString()}) {
        auto provider = PowerAssertions::makeProvider(value);
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->kind(), QStringLiteral("linux"));
    }
    EXPECT_EQ(PowerAssertions::makeProvider(QStringLiteral("null"))->kind(), QStringLiteral("null"));
    PowerAssertions::registerRealProvider(QStringLiteral("linux"), nullptr);
    EXPECT_EQ(PowerAssertions::makeProvider(QStringLiteral("linux")), nullptr);
}

}  // namespace
