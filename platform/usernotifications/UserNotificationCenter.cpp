#include "usernotifications/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QtDebug>

#include <deque>

// MARK: Response

QString UserNotificationActionResponse::description() const
{
    switch (m_kind) {
    case Kind::customAction:
        return QStringLiteral("customAction(%1)").arg(m_identifier);
    case Kind::defaultAction:
        return QStringLiteral("defaultAction");
    case Kind::dismiss:
        return QStringLiteral("dismiss");
    }
    return {};
}

// MARK: Centre

namespace {

struct SharedCenter {
    std::mutex mutex;
    std::shared_ptr<UserNotificationCenter> center;
    bool cleanupRegistered = false;
};

SharedCenter& sharedCenter()
{
    static SharedCenter instance;
    return instance;
}

}  // namespace

UserNotificationCenter::~UserNotificationCenter() = default;

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::sharedInstance()
{
    auto& shared = sharedCenter();
    std::lock_guard lock(shared.mutex);
    if (!shared.center) {
        shared.center = std::make_shared<FreedesktopUserNotificationCenter>();
        // Leave the bus while the application object (and its bus) still exist.
        if (QCoreApplication::instance() && !shared.cleanupRegistered) {
            qAddPostRoutine(&UserNotificationCenter::resetForTesting);
            shared.cleanupRegistered = true;
        }
    }
    return shared.center;
}

void UserNotificationCenter::setSharedInstance(std::shared_ptr<UserNotificationCenter> center)
{
    std::shared_ptr<UserNotificationCenter> previous;
    auto& shared = sharedCenter();
    std::lock_guard lock(shared.mutex);
    previous = std::exchange(shared.center, std::move(center));
}

void UserNotificationCenter::resetForTesting() { setSharedInstance(nullptr); }

void UserNotificationCenter::registerMetadata(const UserNotificationCategoryMetadata& metadata,
                                              const QString& categoryIdentifier)
{
    std::lock_guard lock(m_mutex);
    m_categories[categoryIdentifier] = metadata;
}

std::optional<UserNotificationCategoryMetadata> UserNotificationCenter::metadata(const QString& categoryIdentifier) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_categories.find(categoryIdentifier);
    if (it == m_categories.end()) return std::nullopt;
    return it->second;
}

void UserNotificationCenter::route(const QString& categoryIdentifier, const UserNotificationActionResponse& response,
                                   const QVariantMap& userInfo) const
{
    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_categories.find(categoryIdentifier);
        if (it == m_categories.end()) return;
        delegate = it->second.delegate.lock();
    }
    if (delegate) delegate->userNotificationCenterDidReceive(categoryIdentifier, response, userInfo);
}

// MARK: Bus centre

namespace {

bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// The notification daemon's close reason for "dismissed by the user".
constexpr quint32 kClosedByUser = 2;
constexpr auto kDefaultActionKey = "default";

}  // namespace

// Lives on the main thread; hears the daemon's signals there.
class FreedesktopNotificationReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> onActionInvoked;
    std::function<void(const QDBusMessage&)> onClosed;

public Q_SLOTS:
    void actionInvoked(const QDBusMessage& message)
    {
        if (onActionInvoked) onActionInvoked(message);
    }
    void notificationClosed(const QDBusMessage& message)
    {
        if (onClosed) onClosed(message);
    }
};

struct FreedesktopUserNotificationCenter::State {
    struct Entry {
        QString categoryIdentifier;
        QVariantMap userInfo;
        bool answered = false;
    };

    std::mutex mutex;
    // The centre while it lives (routing goes through it).
    FreedesktopUserNotificationCenter* owner = nullptr;
    bool connected = false;
    std::unique_ptr<FreedesktopNotificationReceiver> receiver;
    std::map<quint32, Entry> entries;
    std::deque<quint32> order;

    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    // The unique name that owns the daemon's name now; empty when none.
    static QString currentOwner()
    {
        QDBusConnectionInterface* interface = bus().interface();
        if (!interface) return {};
        const QDBusReply<QString> reply = interface->serviceOwner(QString::fromLatin1(serviceName));
        return reply.isValid() ? reply.value() : QString();
    }

    bool fromCurrentOwner(const QDBusMessage& message) const
    {
        const QString sender = message.service();
        return !sender.isEmpty() && sender == currentOwner();
    }

    void remember(quint32 id, Entry entry)
    {
        std::lock_guard lock(mutex);
        if (entries.count(id) == 0) order.push_back(id);
        entries[id] = std::move(entry);
        while (order.size() > size_t(maximumRememberedNotifications)) {
            entries.erase(order.front());
            order.pop_front();
        }
    }

    void forget(quint32 id)
    {
        entries.erase(id);
        for (auto it = order.begin(); it != order.end(); ++it)
            if (*it == id) {
                order.erase(it);
                break;
            }
    }

    void routeOnOwner(const QString& category, const UserNotificationActionResponse& response, const QVariantMap& info)
    {
        FreedesktopUserNotificationCenter* center = nullptr;
        {
            std::lock_guard lock(mutex);
            center = owner;
        }
        if (center) center->route(category, response, info);
    }

    void handleActionInvoked(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 2 || arguments[0].typeId() != QMetaType::UInt ||
            arguments[1].typeId() != QMetaType::QString)
            return;
        const quint32 id = arguments[0].toUInt();
        const QString key = arguments[1].toString();
        Entry entry;
        {
            std::lock_guard lock(mutex);
            const auto it = entries.find(id);
            if (it == entries.end()) return;
            entry = it->second;
        }
        if (!fromCurrentOwner(message)) return;
        std::optional<UserNotificationActionResponse> response;
        if (key == QLatin1String(kDefaultActionKey)) {
            response = UserNotificationActionResponse::defaultAction();
        } else {
            FreedesktopUserNotificationCenter* center = nullptr;
            {
                std::lock_guard lock(mutex);
                center = owner;
            }
            // Only the actions we offered.
            if (const auto metadata = center ? center->metadata(entry.categoryIdentifier) : std::nullopt)
                for (const UserNotificationAction& action : metadata->actions)
                    if (action.identifier == key) response = UserNotificationActionResponse::customAction(key);
        }
        if (!response) return;
        {
            std::lock_guard lock(mutex);
            const auto it = entries.find(id);
            if (it == entries.end() || it->second.answered) return;
            it->second.answered = true;
        }
        routeOnOwner(entry.categoryIdentifier, *response, entry.userInfo);
    }

    void handleClosed(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 2 || arguments[0].typeId() != QMetaType::UInt ||
            arguments[1].typeId() != QMetaType::UInt)
            return;
        const quint32 id = arguments[0].toUInt();
        {
            std::lock_guard lock(mutex);
            if (entries.count(id) == 0) return;
        }
        if (!fromCurrentOwner(message)) return;
        Entry entry;
        {
            std::lock_guard lock(mutex);
            const auto it = entries.find(id);
            if (it == entries.end()) return;
            entry = it->second;
            forget(id);
        }
        if (arguments[1].toUInt() == kClosedByUser && !entry.answered)
            routeOnOwner(entry.categoryIdentifier, UserNotificationActionResponse::dismiss(), entry.userInfo);
    }
};

FreedesktopUserNotificationCenter::FreedesktopUserNotificationCenter() : m_state(std::make_shared<State>())
{
    m_state->owner = this;
    if (!sessionBusConfigured() || !QCoreApplication::instance()) return;
    QDBusConnection bus = State::bus();
    if (!bus.isConnected()) return;
    m_state->receiver = std::make_unique<FreedesktopNotificationReceiver>();
    if (m_state->receiver->thread() != QCoreApplication::instance()->thread())
        m_state->receiver->moveToThread(QCoreApplication::instance()->thread());
    std::weak_ptr<State> weak = m_state;
    m_state->receiver->onActionInvoked = [weak](const QDBusMessage& message) {
        if (auto state = weak.lock()) state->handleActionInvoked(message);
    };
    m_state->receiver->onClosed = [weak](const QDBusMessage& message) {
        if (auto state = weak.lock()) state->handleClosed(message);
    };
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    const bool actions = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), m_state->receiver.get(),
                                     SLOT(actionInvoked(QDBusMessage)));
    const bool closes = bus.connect(service, path, interface, QStringLiteral("NotificationClosed"),
                                    m_state->receiver.get(), SLOT(notificationClosed(QDBusMessage)));
    if (!actions || !closes) qWarning("UserNotificationCenter: could not listen to the notification daemon");
    m_state->connected = true;
}

FreedesktopUserNotificationCenter::~FreedesktopUserNotificationCenter()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->owner = nullptr;
    }
    if (!m_state->receiver) return;
    if (QCoreApplication::instance()) {
        QDBusConnection bus = State::bus();
        const QString service = QString::fromLatin1(serviceName);
        const QString path = QString::fromLatin1(objectPath);
        const QString interface = QString::fromLatin1(interfaceName);
        bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), m_state->receiver.get(),
                       SLOT(actionInvoked(QDBusMessage)));
        bus.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), m_state->receiver.get(),
                       SLOT(notificationClosed(QDBusMessage)));
    }
    m_state->receiver->onActionInvoked = nullptr;
    m_state->receiver->onClosed = nullptr;
    if (m_state->receiver->thread() == QThread::currentThread()) m_state->receiver.reset();
    else m_state->receiver.release()->deleteLater();
}

void FreedesktopUserNotificationCenter::withNotificationPermission(std::function<void(bool granted)> callback)
{
    if (!callback) return;
    const bool granted = m_state->connected && !State::currentOwner().isEmpty();
    callback(granted);
}

void FreedesktopUserNotificationCenter::deliver(const UserNotification& notification, bool removeExisting,
                                                CompletionHandler completionHandler)
{
    if (!m_state->connected || !m_state->receiver) {
        if (completionHandler) completionHandler(QStringLiteral("no session bus"));
        return;
    }
    QStringList actions{QString::fromLatin1(kDefaultActionKey), QString()};
    if (const auto category = metadata(notification.categoryIdentifier))
        for (const UserNotificationAction& action : category->actions) actions << action.identifier << action.title;
    QVariantMap hints;
    if (notification.sound == UserNotification::Sound::defaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    std::weak_ptr<State> weak = m_state;
    auto send = [weak, notification, removeExisting, actions, hints, completionHandler] {
        auto state = weak.lock();
        if (!state || !state->receiver) {
            if (completionHandler) completionHandler(QStringLiteral("notification centre gone"));
            return;
        }
        QDBusConnection bus = State::bus();
        if (removeExisting) {
            std::vector<quint32> withdrawn;
            {
                std::lock_guard lock(state->mutex);
                for (const auto& [id, entry] : state->entries)
                    if (entry.categoryIdentifier == notification.categoryIdentifier) withdrawn.push_back(id);
                for (quint32 id : withdrawn) state->forget(id);
            }
            for (quint32 id : withdrawn) {
                QDBusMessage close = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                                    QString::fromLatin1(objectPath),
                                                                    QString::fromLatin1(interfaceName),
                                                                    QStringLiteral("CloseNotification"));
                close << id;
                bus.asyncCall(close);
            }
        }
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
                                                              QString::fromLatin1(objectPath),
                                                              QString::fromLatin1(interfaceName), QStringLiteral("Notify"));
        message << QStringLiteral("Halvik") << quint32(0) << QString() << notification.title << notification.body
                << actions << hints << qint32(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), state->receiver.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [weak, notification, completionHandler](QDBusPendingCallWatcher* call) {
                             call->deleteLater();
                             const QDBusPendingReply<quint32> reply = *call;
                             if (reply.isError()) {
                                 if (completionHandler) completionHandler(reply.error().message());
                                 return;
                             }
                             if (auto state = weak.lock())
                                 state->remember(reply.value(), State::Entry{notification.categoryIdentifier,
                                                                             notification.userInfo, false});
                             if (completionHandler) completionHandler(std::nullopt);
                         });
    };
    // Replies and signals are handled on the receiver's (main) thread.
    if (QThread::currentThread() == m_state->receiver->thread()) send();
    else QMetaObject::invokeMethod(m_state->receiver.get(), send, Qt::QueuedConnection);
}

std::vector<quint32> FreedesktopUserNotificationCenter::rememberedNotificationIDs() const
{
    std::lock_guard lock(m_state->mutex);
    return std::vector<quint32>(m_state->order.begin(), m_state->order.end());
}

// MARK: Recording centre

void RecordingUserNotificationCenter::setPermissionGranted(bool granted)
{
    std::lock_guard lock(m_recordMutex);
    m_granted = granted;
}

void RecordingUserNotificationCenter::setAnswersPermissionLater(bool later)
{
    std::lock_guard lock(m_recordMutex);
    m_later = later;
}

void RecordingUserNotificationCenter::answerPendingPermissionRequests()
{
    std::vector<std::function<void(bool)>> pending;
    bool granted = false;
    {
        std::lock_guard lock(m_recordMutex);
        pending.swap(m_pending);
        granted = m_granted;
    }
    for (auto& callback : pending) callback(granted);
}

int RecordingUserNotificationCenter::permissionRequestCount() const
{
    std::lock_guard lock(m_recordMutex);
    return m_permissionRequests;
}

void RecordingUserNotificationCenter::withNotificationPermission(std::function<void(bool granted)> callback)
{
    bool granted = false;
    {
        std::lock_guard lock(m_recordMutex);
        ++m_permissionRequests;
        if (m_later) {
            m_pending.push_back(std::move(callback));
            return;
        }
        granted = m_granted;
    }
    if (callback) callback(granted);
}

void RecordingUserNotificationCenter::deliver(const UserNotification& notification, bool removeExisting,
                                              CompletionHandler completionHandler)
{
    {
        std::lock_guard lock(m_recordMutex);
        m_deliveries.push_back(Delivery{notification, removeExisting});
    }
    if (completionHandler) completionHandler(std::nullopt);
}

std::vector<RecordingUserNotificationCenter::Delivery> RecordingUserNotificationCenter::deliveries() const
{
    std::lock_guard lock(m_recordMutex);
    return m_deliveries;
}

void RecordingUserNotificationCenter::respond(size_t index, const UserNotificationActionResponse& response)
{
    UserNotification notification;
    {
        std::lock_guard lock(m_recordMutex);
        if (index >= m_deliveries.size()) return;
        notification = m_deliveries[index].notification;
    }
    route(notification.categoryIdentifier, response, notification.userInfo);
}

void RecordingUserNotificationCenter::respond(const QString& categoryIdentifier,
                                              const UserNotificationActionResponse& response, const QVariantMap& userInfo)
{
    route(categoryIdentifier, response, userInfo);
}

#include "UserNotificationCenter.moc"
