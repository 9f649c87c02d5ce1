#include "shell/ApplicationInstance.h"

#include "foundation/Log.h"
#include "foundation/Profile.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("ApplicationInstance"));
    return log;
}

constexpr int kMaximumPathLength = 4096;
constexpr qint64 kMaximumFrameSize = 1 << 20;

const QString kTitleProperty = QStringLiteral("titleOfCurrentSelection");
const QString kLinkProperty = QStringLiteral("linkToCurrentSelection");

QStringList bounded(const QStringList& list)
{
    return list.size() > LaunchRequest::maximumItems ? list.mid(0, LaunchRequest::maximumItems) : list;
}

// A frame: 4 bytes of length (big-endian), then a JSON object.
QByteArray frame(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray out(4, '\0');
    const quint32 size = quint32(body.size());
    out[0] = char((size >> 24) & 0xff);
    out[1] = char((size >> 16) & 0xff);
    out[2] = char((size >> 8) & 0xff);
    out[3] = char(size & 0xff);
    return out + body;
}

// Takes one frame off the front of `buffer`: the object, none when
// incomplete; sets `bad` on a malformed or oversized frame.
std::optional<QJsonObject> takeFrame(QByteArray& buffer, bool& bad)
{
    if (buffer.size() < 4) return std::nullopt;
    const quint32 size = (quint32(quint8(buffer[0])) << 24) | (quint32(quint8(buffer[1])) << 16) |
                         (quint32(quint8(buffer[2])) << 8) | quint32(quint8(buffer[3]));
    if (size > kMaximumFrameSize) {
        bad = true;
        return std::nullopt;
    }
    if (buffer.size() < qsizetype(4 + size)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(buffer.mid(4, size), &error);
    buffer.remove(0, 4 + size);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        bad = true;
        return std::nullopt;
    }
    return document.object();
}

QStringList stringsOf(const QJsonValue& value)
{
    QStringList result;
    for (const QJsonValue& v : value.toArray()) {
        if (v.isString()) result << v.toString();
        if (result.size() >= LaunchRequest::maximumItems) break;
    }
    return result;
}

bool peerIsSameUser(QLocalSocket* socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == getuid();
}

}  // namespace

// MARK: - LaunchRequest

bool LaunchRequest::isAcceptableURL(const QString& url)
{
    if (url.isEmpty() || url.size() > maximumURLLength) return false;
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.scheme().isEmpty();
}

QString LaunchRequest::cleanFilePath(const QString& path, const QString& workingDirectory)
{
    if (path.isEmpty() || path.size() > kMaximumPathLength || path.contains(QChar(0))) return QString();
    QString absolute = path;
    if (!QDir::isAbsolutePath(path)) {
        if (workingDirectory.isEmpty() || !QDir::isAbsolutePath(workingDirectory)) return QString();
        absolute = QDir(workingDirectory).filePath(path);
    }
    return QDir::cleanPath(absolute);
}

LaunchRequest LaunchRequest::fromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    // A scheme of two letters or more: "C:" style drive names never occur
    // here, and a one-letter scheme is no URL we handle.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    LaunchRequest request;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        const bool existsAsFile = argument.size() <= kMaximumPathLength &&
                                  QFileInfo::exists(cleanFilePath(argument, workingDirectory));
        if (!existsAsFile && scheme.match(argument).hasMatch()) {
            if (argument.size() > maximumURLLength) {
                request.refused << argument.left(64) + QStringLiteral("…");
                continue;
            }
            const QUrl url(argument);
            if (url.isLocalFile()) {
                const QString file = cleanFilePath(url.toLocalFile(), workingDirectory);
                if (!file.isEmpty()) request.files << file;
                continue;
            }
            if (isAcceptableURL(argument)) request.urls << argument;
            else request.refused << argument.left(64);
            continue;
        }
        const QString file = cleanFilePath(argument, workingDirectory);
        if (file.isEmpty()) request.refused << argument.left(64);
        else request.files << file;
    }
    request.urls = bounded(request.urls);
    request.files = bounded(request.files);
    return request;
}

// MARK: - The bus object

class ApplicationInstance::BusObject final : public QDBusVirtualObject {
public:
    explicit BusObject(ApplicationInstance& owner) : m_owner(owner) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
                   "<interface name=\"%1\">"
                   "<method name=\"GetURL\"><arg name=\"url\" type=\"s\" direction=\"in\"/></method>"
                   "<method name=\"GetURLs\"><arg name=\"urls\" type=\"as\" direction=\"in\"/></method>"
                   "<method name=\"OpenFiles\"><arg name=\"paths\" type=\"as\" direction=\"in\"/></method>"
                   "<method name=\"Activate\"/>"
                   "<property name=\"titleOfCurrentSelection\" type=\"s\" access=\"read\"/>"
                   "<property name=\"linkToCurrentSelection\" type=\"s\" access=\"read\"/>"
                   "</interface>")
            .arg(interfaceName());
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        // Only the same user is answered.
        const auto uid = connection.interface()->serviceUid(message.service());
        if (!uid.isValid() || uid.value() != getuid()) {
            logger().error(QStringLiteral("Refused a call from another user (%1)").arg(message.service()));
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not the same user.")));
            return true;
        }
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) return handleProperties(message, connection);
        if (!message.interface().isEmpty() && message.interface() != interfaceName()) return false;
        if (member == QLatin1String("GetURL") && args.size() == 1 && args[0].userType() == QMetaType::QString) {
            m_owner.deliver({args[0].toString()}, {});
        } else if (member == QLatin1String("GetURLs") && args.size() == 1 && args[0].canConvert<QStringList>()) {
            m_owner.deliver(args[0].toStringList(), {});
        } else if (member == QLatin1String("OpenFiles") && args.size() == 1 && args[0].canConvert<QStringList>()) {
            m_owner.deliver({}, args[0].toStringList());
        } else if (member == QLatin1String("Activate") && args.isEmpty()) {
            if (m_owner.m_handlers.activate) m_owner.m_handlers.activate();
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method.")));
            return true;
        }
        connection.send(message.createReply());
        return true;
    }

private:
    bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection)
    {
        const QList<QVariant> args = message.arguments();
        const QString interface = args.value(0).toString();
        const bool ours = interface == interfaceName() || interface.isEmpty();
        if (message.member() == QLatin1String("Get") && args.size() == 2 && ours &&
            (args[1].toString() == kTitleProperty || args[1].toString() == kLinkProperty)) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_owner.property(args[1].toString())))));
        } else if (message.member() == QLatin1String("GetAll") && args.size() == 1 && ours) {
            QVariantMap all;
            all.insert(kTitleProperty, m_owner.property(kTitleProperty));
            all.insert(kLinkProperty, m_owner.property(kLinkProperty));
            connection.send(message.createReply(all));
        } else if (message.member() == QLatin1String("Set")) {
            connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("The properties are read-only.")));
        } else {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property.")));
        }
        return true;
    }

    ApplicationInstance& m_owner;
};

// MARK: - ApplicationInstance

ApplicationInstance::ApplicationInstance(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection))
{
}

ApplicationInstance::~ApplicationInstance()
{
    if (m_busObject) {
        m_connection.unregisterObject(objectPath());
        if (m_primary) m_connection.interface()->unregisterService(serviceName());
    }
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
}

QString ApplicationInstance::serviceName() { return QStringLiteral("info.kestrova.Halvik2.") + Profile::scope(); }
QString ApplicationInstance::objectPath() { return QStringLiteral("/info/kestrova/Halvik2"); }
QString ApplicationInstance::interfaceName() { return QStringLiteral("info.kestrova.Halvik2.Application"); }

QString ApplicationInstance::socketPath()
{
    return QDir(Profile::runtimeDirectory()).filePath(QStringLiteral("Halvik.socket"));
}

QString ApplicationInstance::lockFilePath()
{
    return QDir(Profile::runtimeDirectory()).filePath(QStringLiteral("Halvik.lock"));
}

ApplicationInstance::Outcome ApplicationInstance::claimOrForward(const LaunchRequest& request)
{
    if (m_connection.isConnected()) {
        if (claimOnBus()) return Outcome::primary;
        return forwardOnBus(request);
    }
    if (claimSocket()) return Outcome::primary;
    return forwardOnSocket(request);
}

void ApplicationInstance::deliver(const QStringList& urls, const QStringList& files)
{
    QStringList acceptedURLs, acceptedFiles;
    for (const QString& url : bounded(urls)) {
        if (LaunchRequest::isAcceptableURL(url)) acceptedURLs << url;
        else logger().error(QStringLiteral("Refused a URL of %1 characters").arg(url.size()));
    }
    for (const QString& file : bounded(files)) {
        // From outside only absolute paths count (we cannot know the
        // sender's folder).
        const QString clean = LaunchRequest::cleanFilePath(file, QString());
        if (clean.isEmpty()) logger().error(QStringLiteral("Refused a file that is no absolute path"));
        else acceptedFiles << clean;
    }
    if (!acceptedFiles.isEmpty() && m_handlers.openFiles) m_handlers.openFiles(acceptedFiles);
    if (!acceptedURLs.isEmpty() && m_handlers.openURLs) m_handlers.openURLs(acceptedURLs);
}

QString ApplicationInstance::property(const QString& name) const
{
    if (name == kTitleProperty) return m_handlers.titleOfCurrentSelection ? m_handlers.titleOfCurrentSelection() : QString();
    if (name == kLinkProperty) return m_handlers.linkToCurrentSelection ? m_handlers.linkToCurrentSelection() : QString();
    return QString();
}

// MARK: Bus

bool ApplicationInstance::claimOnBus()
{
    // The object is in place before the name can be found.
    m_busObject = std::make_unique<BusObject>(*this);
    if (!m_connection.registerVirtualObject(objectPath(), m_busObject.get(), QDBusConnection::SingleNode)) {
        logger().error(QStringLiteral("Could not register the application object"));
    }
    const auto reply = m_connection.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                                                 QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_primary = true;
        return true;
    }
    m_connection.unregisterObject(objectPath());
    m_busObject.reset();
    return false;
}

ApplicationInstance::Outcome ApplicationInstance::forwardOnBus(const LaunchRequest& request)
{
    // The owner must be the same user before anything is handed to it.
    const auto owner = m_connection.interface()->serviceOwner(serviceName());
    if (!owner.isValid()) return Outcome::failed;
    const auto uid = m_connection.interface()->serviceUid(owner.value());
    if (!uid.isValid() || uid.value() != getuid()) {
        logger().error(QStringLiteral("The profile's bus name belongs to another user"));
        return Outcome::failed;
    }
    auto call = [&](const QString& member, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(owner.value(), objectPath(), interfaceName(), member);
        message.setArguments(arguments);
        // Waits in an event loop of its own, so a running instance in this
        // very thread (tests) still answers.
        QDBusPendingCallWatcher watcher(m_connection.asyncCall(message, forwardTimeoutMilliseconds));
        if (!watcher.isFinished()) {
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (watcher.isError()) {
            logger().error(QStringLiteral("Forwarding to the running instance failed: %1").arg(watcher.error().message()));
            return false;
        }
        return true;
    };
    bool ok = true;
    if (!request.files.isEmpty()) ok = call(QStringLiteral("OpenFiles"), {request.files}) && ok;
    if (!request.urls.isEmpty()) ok = call(QStringLiteral("GetURLs"), {request.urls}) && ok;
    if (request.isEmpty()) ok = call(QStringLiteral("Activate"), {}) && ok;
    return ok ? Outcome::forwarded : Outcome::failed;
}

// MARK: Socket fallback

bool ApplicationInstance::claimSocket()
{
    const QString folder = Profile::runtimeDirectory();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // A lock left by a process that died is taken over (its pid is gone).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        logger().error(QStringLiteral("Cannot listen on %1: %2").arg(socketPath(), m_server->errorString()));
    }
    ::chmod(QFile::encodeName(socketPath()).constData(), 0700);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] { serveSocketClient(); });
    m_primary = true;
    return true;
}

void ApplicationInstance::serveSocketClient()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            logger().error(QStringLiteral("Refused a connection from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guarded(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded, buffer] {
            if (!guarded) return;
            buffer->append(guarded->readAll());
            bool bad = false;
            while (auto object = takeFrame(*buffer, bad)) {
                QJsonObject reply{{QStringLiteral("ok"), true}};
                const QString get = object->value(QStringLiteral("get")).toString();
                if (!get.isEmpty()) reply.insert(QStringLiteral("value"), property(get));
                deliver(stringsOf(object->value(QStringLiteral("urls"))), stringsOf(object->value(QStringLiteral("files"))));
                if (object->value(QStringLiteral("activate")).toBool() && m_handlers.activate) m_handlers.activate();
                if (!guarded) return;
                guarded->write(frame(reply));
                guarded->flush();
            }
            if (bad || buffer->size() > kMaximumFrameSize + 4) guarded->abort();
        });
    }
}

ApplicationInstance::Outcome ApplicationInstance::forwardOnSocket(const LaunchRequest& request)
{
    QLocalSocket socket;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::connected, &loop, &QEventLoop::quit);
    timeout.start(forwardTimeoutMilliseconds);
    socket.connectToServer(socketPath());
    if (socket.state() != QLocalSocket::ConnectedState) loop.exec();
    if (socket.state() != QLocalSocket::ConnectedState) {
        logger().error(QStringLiteral("The running instance does not answer on %1").arg(socketPath()));
        return Outcome::failed;
    }
    QJsonObject message;
    message.insert(QStringLiteral("urls"), QJsonArray::fromStringList(request.urls));
    message.insert(QStringLiteral("files"), QJsonArray::fromStringList(request.files));
    message.insert(QStringLiteral("activate"), request.isEmpty());
    socket.write(frame(message));
    QByteArray buffer;
    bool bad = false;
    std::optional<QJsonObject> reply;
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        buffer.append(socket.readAll());
        reply = takeFrame(buffer, bad);
        if (reply || bad) loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    timeout.start(forwardTimeoutMilliseconds);
    if (!reply) loop.exec();
    return reply && reply->value(QStringLiteral("ok")).toBool() ? Outcome::forwarded : Outcome::failed;
}
