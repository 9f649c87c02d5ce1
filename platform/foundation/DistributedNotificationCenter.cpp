#include "foundation/DistributedNotificationCenter.h"

#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QtDebug>

#include <mutex>

namespace {

constexpr auto kBasePath = "/info/kestrova/Halvik/Distributed/";
// Keys of the wrapper notification used inside the process.
constexpr auto kObjectKey = "object";
constexpr auto kUserInfoKey = "userInfo";
// Bounds on what we accept from the bus.
constexpr int kMaxNameLength = 1024;
constexpr int kMaxEntries = 256;

bool isAllowedValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QStringList:
        return true;
    default:
        return false;
    }
}

// Keeps the entries whose values we carry (see the header).
QVariantMap sanitized(const QVariantMap& payload, const QString& name, bool outgoing)
{
    QVariantMap result;
    for (auto it = payload.constBegin(); it != payload.constEnd(); ++it) {
        QVariant value = it.value();
        // Lists of strings arrive from the bus as D-Bus arguments.
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentSignature() == QLatin1String("as")) value = qdbus_cast<QStringList>(argument);
        }
        if (!isAllowedValue(value)) {
            if (outgoing)
                qWarning("DistributedNotificationCenter: dropped key \"%s\" of %s: unsupported value type %s",
                         qPrintable(it.key()), qPrintable(name), value.typeName() ? value.typeName() : "(none)");
            continue;
        }
        if (result.size() >= kMaxEntries) break;
        result.insert(it.key(), value);
    }
    return result;
}

bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    // The systemd user bus, which libdbus finds without the variable.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

// Receives our scope's signals from the bus, on the main thread.
class DistributedNotificationReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> handler;

public Q_SLOTS:
    void handleSignal(const QDBusMessage& message)
    {
        if (handler) handler(message);
    }
};

struct DistributedNotificationCenter::State {
    QString path;
    bool connected = false;
    QString ownService;
    NotificationCenter local;
    std::unique_ptr<DistributedNotificationReceiver> receiver;

    void deliverLocally(const QString& name, const QString& object, const QVariantMap& userInfo)
    {
        local.post(name, nullptr,
                   QVariantMap{{QString::fromLatin1(kObjectKey), object}, {QString::fromLatin1(kUserInfoKey), userInfo}});
    }

    void handle(const QDBusMessage& message)
    {
        // Our own posts were delivered directly.
        if (message.service() == ownService) return;
        if (message.path() != path) return;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || arguments[0].typeId() != QMetaType::QString ||
            arguments[1].typeId() != QMetaType::QString)
            return;
        const QString name = arguments[0].toString();
        if (name.isEmpty() || name.size() > kMaxNameLength) return;
        QVariantMap userInfo;
        if (arguments[2].userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = arguments[2].value<QDBusArgument>();
            if (argument.currentSignature() != QLatin1String("a{sv}")) return;
            userInfo = qdbus_cast<QVariantMap>(argument);
        } else if (arguments[2].typeId() == QMetaType::QVariantMap) {
            userInfo = arguments[2].toMap();
        } else {
            return;
        }
        deliverLocally(name, arguments[1].toString().left(kMaxNameLength), sanitized(userInfo, name, false));
    }
};

DistributedNotificationCenter::DistributedNotificationCenter() : state_(std::make_shared<State>())
{
    state_->path = QString::fromLatin1(kBasePath) + Profile::scope();
    if (!sessionBusConfigured()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;

    state_->receiver = std::make_unique<DistributedNotificationReceiver>();
    if (QCoreApplication* app = QCoreApplication::instance(); app && state_->receiver->thread() != app->thread())
        state_->receiver->moveToThread(app->thread());
    std::weak_ptr<State> weak = state_;
    state_->receiver->handler = [weak](const QDBusMessage& message) {
        if (auto state = weak.lock()) state->handle(message);
    };
    const bool hooked = bus.connect(QString(), state_->path, QString::fromLatin1(Interface),
                                    QString::fromLatin1(SignalName), state_->receiver.get(),
                                    SLOT(handleSignal(QDBusMessage)));
    if (!hooked) {
        qWarning("DistributedNotificationCenter: could not listen on the session bus; delivering in-process only");
        state_->receiver.reset();
        return;
    }
    state_->connected = true;
    state_->ownService = bus.baseService();
    // One round trip, so the bus has our match rule before anyone posts.
    flush();
}

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    if (state_->receiver) {
        // Without the application object the bus connection is going away anyway.
        if (QCoreApplication::instance())
            QDBusConnection::sessionBus().disconnect(QString(), state_->path, QString::fromLatin1(Interface),
                                                     QString::fromLatin1(SignalName), state_->receiver.get(),
                                                     SLOT(handleSignal(QDBusMessage)));
        state_->receiver->handler = nullptr;
        // The receiver lives on the main thread, which may not be this one.
        if (state_->receiver->thread() == QThread::currentThread())
            state_->receiver.reset();
        else
            state_->receiver.release()->deleteLater();
    }
}

namespace {

// The process-wide centre, made on first use, with a reset for tests.
struct SharedDistributedCenter {
    std::mutex mutex;
    std::unique_ptr<DistributedNotificationCenter> center;
    bool cleanupRegistered = false;
};

SharedDistributedCenter& sharedDistributedCenter()
{
    static SharedDistributedCenter instance;
    return instance;
}

}  // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    auto& shared = sharedDistributedCenter();
    std::lock_guard lock(shared.mutex);
    if (!shared.center) {
        shared.center = std::make_unique<DistributedNotificationCenter>();
        // Leave the bus while the application object (and its bus) still exist.
        if (QCoreApplication::instance() && !shared.cleanupRegistered) {
            qAddPostRoutine(&DistributedNotificationCenter::resetForTesting);
            shared.cleanupRegistered = true;
        }
    }
    return *shared.center;
}

void DistributedNotificationCenter::resetForTesting()
{
    std::unique_ptr<DistributedNotificationCenter> previous;
    auto& shared = sharedDistributedCenter();
    std::lock_guard lock(shared.mutex);
    previous = std::move(shared.center);
}

void DistributedNotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    post(name, QString(), userInfo);
}

void DistributedNotificationCenter::post(const QString& name, const QString& object, const QVariantMap& userInfo)
{
    if (name.isEmpty()) {
        qWarning("DistributedNotificationCenter: a notification without a name was not posted");
        return;
    }
    const QVariantMap payload = sanitized(userInfo, name, true);
    if (state_->connected) {
        QDBusMessage message =
            QDBusMessage::createSignal(state_->path, QString::fromLatin1(Interface), QString::fromLatin1(SignalName));
        message << name << object << QVariant::fromValue(payload);
        if (!QDBusConnection::sessionBus().send(message))
            qWarning("DistributedNotificationCenter: could not send %s on the session bus", qPrintable(name));
    }
    state_->deliverLocally(name, object, payload);
}

NotificationToken DistributedNotificationCenter::addObserver(const QString& name, Block block)
{
    return state_->local.addObserver(name, nullptr, DispatchQueue::main(),
                                     [block = std::move(block)](const Notification& n) {
                                         block(DistributedNotification{
                                             n.name, n.userInfo.value(QString::fromLatin1(kObjectKey)).toString(),
                                             n.userInfo.value(QString::fromLatin1(kUserInfoKey)).toMap()});
                                     });
}

bool DistributedNotificationCenter::isConnectedToBus() const { return state_->connected; }

QString DistributedNotificationCenter::objectPath() const { return state_->path; }

bool DistributedNotificationCenter::flush()
{
    if (!state_->connected) return false;
    // Messages on one connection are handled by the bus in order, so a reply
    // to this call means every earlier post has been routed.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ping, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

#include "DistributedNotificationCenter.moc"
