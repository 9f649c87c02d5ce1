#include "xpc/NSXPCConnection.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "xpc/XPCChannel.h"
#include "xpc/XPCWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

Log::Logger xpcLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.xpc"), QStringLiteral("NSXPCConnection"));
}

QByteArray toByteArray(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::vector<std::uint8_t> toBytes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return std::vector<std::uint8_t>(data, data + bytes.size());
}

// The service bundle in the main bundle's XPCServices folder whose
// identifier is `serviceName`.
std::optional<QString> resolveServiceExecutable(const QString& serviceName)
{
    const QDir services(Bundle::main().builtInXPCServicesPath());
    const QStringList entries = services.entryList({QStringLiteral("*.xpc")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const Bundle bundle(services.filePath(entry));
        if (bundle.bundleIdentifier() == serviceName) return bundle.executablePath();
    }
    return std::nullopt;
}

void sendFrame(const std::shared_ptr<xpcchannel::Channel>& channel, const xpcwire::Frame& frame)
{
    if (!channel || channel->isClosed()) return;
    channel->send(xpcwire::encode(frame));
}

}  // namespace

QString describeNSXPCConnectionError(NSXPCConnectionError error)
{
    switch (error) {
    case NSXPCConnectionError::Interrupted: return QStringLiteral("connection interrupted");
    case NSXPCConnectionError::Invalid: return QStringLiteral("connection invalid");
    case NSXPCConnectionError::TimedOut: return QStringLiteral("reply timed out");
    case NSXPCConnectionError::ReplyDropped: return QStringLiteral("reply dropped by the peer");
    }
    return QStringLiteral("unknown error");
}

NSXPCResult NSXPCResult::success(QByteArray payload)
{
    NSXPCResult result;
    result.m_payload = std::move(payload);
    return result;
}

NSXPCResult NSXPCResult::failure(NSXPCConnectionError error)
{
    NSXPCResult result;
    result.m_error = error;
    return result;
}

// --- reply block -----------------------------------------------------------

struct NSXPCReplyBlock::State {
    State(std::weak_ptr<xpcchannel::Channel> c, std::uint64_t id) : channel(std::move(c)), requestId(id) {}

    ~State()
    {
        if (called.exchange(true)) return;
        xpcwire::Frame frame;
        frame.kind = xpcwire::Kind::Failure;
        frame.requestId = requestId;
        sendFrame(channel.lock(), frame);
    }

    void reply(const QByteArray& payload)
    {
        if (called.exchange(true)) return;
        xpcwire::Frame frame;
        frame.kind = xpcwire::Kind::Reply;
        frame.requestId = requestId;
        frame.payload = toBytes(payload);
        if (xpcwire::validate(frame) != xpcwire::FrameError::None) {
            xpcLog().error(QStringLiteral("reply of %1 bytes exceeds the limit; the request fails").arg(payload.size()));
            frame.kind = xpcwire::Kind::Failure;
            frame.payload.clear();
        }
        sendFrame(channel.lock(), frame);
    }

    std::weak_ptr<xpcchannel::Channel> channel;
    std::uint64_t requestId;
    std::atomic<bool> called{false};
};

void NSXPCReplyBlock::operator()(const QByteArray& reply) const
{
    if (m_state) m_state->reply(reply);
}

bool NSXPCReplyBlock::wasCalled() const
{
    return m_state && m_state->called.load();
}

// --- exported object, proxy ------------------------------------------------

namespace {
class BlockExportedObject final : public NSXPCExportedObject {
public:
    explicit BlockExportedObject(Handler handler) : m_handler(std::move(handler)) {}
    void handleInvocation(const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply) override
    {
        if (m_handler) m_handler(selector, arguments, std::move(reply));
    }

private:
    Handler m_handler;
};
}  // namespace

std::shared_ptr<NSXPCExportedObject> NSXPCExportedObject::withHandler(Handler handler)
{
    return std::make_shared<BlockExportedObject>(std::move(handler));
}

void NSXPCRemoteObjectProxy::invoke(const QString& selector, const QByteArray& arguments, ReplyBlock reply) const
{
    const std::shared_ptr<NSXPCConnection> connection = m_connection.lock();
    ErrorHandler errorHandler = m_errorHandler;
    if (!connection) {
        if (errorHandler)
            DispatchQueue::global().async([errorHandler] { errorHandler(NSXPCConnectionError::Invalid); });
        return;
    }
    connection->sendMessage(selector, arguments, [reply = std::move(reply), errorHandler](const NSXPCResult& result) {
        if (result.isSuccess()) {
            if (reply) reply(result.payload());
        } else if (errorHandler) {
            errorHandler(result.error());
        }
    });
}

// --- connection ------------------------------------------------------------

struct NSXPCConnection::Impl {
    enum class Kind { Launch, Socket };

    struct Pending {
        NSXPCCompletion completion;
        ScheduledJobHandle timeoutJob;
        std::uint64_t generation = 0;
        // A synchronous caller waits for it: it is called where the outcome
        // is known instead of on the reply queue.
        bool inlineDelivery = false;
    };

    // Work to do once the mutex is released: jobs for the reply queue and
    // channels to destroy (their readers may be waiting for the mutex).
    struct Deferred {
        std::vector<std::function<void()>> replyJobs;
        std::vector<std::function<void()>> inlineJobs;
        std::vector<std::shared_ptr<xpcchannel::Channel>> channels;
        std::function<void()> closedHook;
        std::optional<DispatchQueue> queue;

        // The channels go first: by the time a caller hears of a failure,
        // the service process it came from is stopped and reaped.
        void run()
        {
            channels.clear();
            for (auto& job : inlineJobs) job();
            inlineJobs.clear();
            if (queue) {
                for (auto& job : replyJobs) queue->async(std::move(job));
            }
            replyJobs.clear();
            if (closedHook) closedHook();
        }
    };

    Impl() : replyQueue(QStringLiteral("NSXPCConnection.replies"), QualityOfService::UserInitiated),
             requestQueue(DispatchQueue::main()) {}

    Kind kind = Kind::Launch;
    QString serviceName;
    QString executablePath;
    QStringList arguments;
    bool resolveByName = false;

    mutable std::mutex mutex;
    NSXPCInterface exportedInterface;
    std::shared_ptr<NSXPCExportedObject> exportedObject;
    NSXPCInterface remoteInterface;
    std::function<void()> interruptionHandler;
    std::function<void()> invalidationHandler;
    std::function<void()> closedHook;
    DispatchQueue replyQueue;
    DispatchQueue requestQueue;
    double timeout = NSXPCConnection::defaultRequestTimeout;
    bool resumed = false;
    bool invalidated = false;

    std::shared_ptr<xpcchannel::Channel> channel;
    std::uint64_t generation = 0;
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t lastRequestId = 0;
    bool protocolViolation = false;

    // Hands a message's outcome to its caller once the mutex is released.
    static void deliver(Pending& entry, const NSXPCResult& result, Deferred& deferred)
    {
        if (entry.timeoutJob) entry.timeoutJob->cancel();
        NSXPCCompletion completion = std::move(entry.completion);
        auto job = [completion, result] {
            if (completion) completion(result);
        };
        if (entry.inlineDelivery)
            deferred.inlineJobs.push_back(std::move(job));
        else
            deferred.replyJobs.push_back(std::move(job));
    }

    // Fails every waiting message with `error` (under the mutex).
    void failPendingLocked(NSXPCConnectionError error, Deferred& deferred)
    {
        for (auto& [id, entry] : pending) deliver(entry, NSXPCResult::failure(error), deferred);
        pending.clear();
        deferred.queue = replyQueue;
    }

    // The message `id` ran out of time (under the mutex): it fails, and a
    // launched service that did not answer is stopped, to be started afresh
    // by the next message. False when it was already answered.
    bool expireLocked(std::uint64_t id, Deferred& deferred)
    {
        auto found = pending.find(id);
        if (found == pending.end()) return false;
        Pending entry = std::move(found->second);
        pending.erase(found);
        deferred.queue = replyQueue;
        deliver(entry, NSXPCResult::failure(NSXPCConnectionError::TimedOut), deferred);
        xpcLog().error(QStringLiteral("no reply from %1 in time")
                           .arg(serviceName.isEmpty() ? QStringLiteral("peer") : serviceName));
        if (kind == Kind::Launch && entry.generation == generation && channel) dropChannelLocked(deferred);
        return true;
    }

    // Ends the connection for good (under the mutex).
    void invalidateLocked(NSXPCConnectionError pendingError, Deferred& deferred)
    {
        if (invalidated) return;
        invalidated = true;
        failPendingLocked(pendingError, deferred);
        if (channel) deferred.channels.push_back(std::move(channel));
        channel.reset();
        ++generation;
        if (invalidationHandler) deferred.replyJobs.push_back(std::move(invalidationHandler));
        invalidationHandler = nullptr;
        interruptionHandler = nullptr;
        exportedObject.reset();
        deferred.closedHook = std::move(closedHook);
        closedHook = nullptr;
        deferred.queue = replyQueue;
    }

    // The current channel went away; a launched service starts again with
    // the next message (under the mutex).
    void dropChannelLocked(Deferred& deferred)
    {
        failPendingLocked(NSXPCConnectionError::Interrupted, deferred);
        deferred.queue = replyQueue;
        if (kind == Kind::Socket) {
            invalidateLocked(NSXPCConnectionError::Interrupted, deferred);
            return;
        }
        if (channel) deferred.channels.push_back(std::move(channel));
        channel.reset();
        ++generation;
        if (interruptionHandler) deferred.replyJobs.push_back(interruptionHandler);
    }
};

NSXPCConnection::NSXPCConnection() : d(std::make_unique<Impl>()) {}

std::shared_ptr<NSXPCConnection> NSXPCConnection::initWithServiceName(const QString& serviceName)
{
    std::shared_ptr<NSXPCConnection> connection(new NSXPCConnection());
    connection->d->serviceName = serviceName;
    connection->d->resolveByName = true;
    return connection;
}

std::shared_ptr<NSXPCConnection> NSXPCConnection::initWithServiceExecutable(const QString& serviceName,
                                                                            const QString& executablePath,
                                                                            const QStringList& arguments)
{
    std::shared_ptr<NSXPCConnection> connection(new NSXPCConnection());
    connection->d->serviceName = serviceName;
    connection->d->executablePath = executablePath;
    connection->d->arguments = arguments;
    return connection;
}

std::shared_ptr<NSXPCConnection> NSXPCConnection::connectionWithSocket(int socketDescriptor)
{
    if (!xpcchannel::isUnixStreamSocket(socketDescriptor)) {
        xpcLog().error(QStringLiteral("descriptor %1 is not a Unix stream socket").arg(socketDescriptor));
        if (socketDescriptor >= 0) ::close(socketDescriptor);
        return nullptr;
    }
    const auto peer = xpcchannel::peerCredentials(socketDescriptor);
    if (!peer || !xpcchannel::isAcceptablePeer(*peer)) {
        xpcLog().error(QStringLiteral("refusing a peer of another user or without a process (pid %1, uid %2)")
                           .arg(peer ? peer->pid : -1)
                           .arg(peer ? qint64(peer->uid) : -1));
        ::close(socketDescriptor);
        return nullptr;
    }
    ::fcntl(socketDescriptor, F_SETFD, FD_CLOEXEC);
    std::shared_ptr<NSXPCConnection> connection(new NSXPCConnection());
    connection->d->kind = Impl::Kind::Socket;
    auto channel = std::make_shared<xpcchannel::Channel>(socketDescriptor, 0);
    channel->setPeer(*peer);
    connection->d->channel = std::move(channel);
    connection->d->generation = 1;
    return connection;
}

NSXPCConnection::~NSXPCConnection()
{
    Impl::Deferred deferred;
    {
        std::lock_guard lock(d->mutex);
        d->invalidateLocked(NSXPCConnectionError::Invalid, deferred);
    }
    deferred.run();
}

QString NSXPCConnection::serviceName() const
{
    std::lock_guard lock(d->mutex);
    return d->serviceName;
}

void NSXPCConnection::setExportedInterface(const NSXPCInterface& interface)
{
    std::lock_guard lock(d->mutex);
    d->exportedInterface = interface;
}

NSXPCInterface NSXPCConnection::exportedInterface() const
{
    std::lock_guard lock(d->mutex);
    return d->exportedInterface;
}

void NSXPCConnection::setExportedObject(std::shared_ptr<NSXPCExportedObject> object)
{
    std::lock_guard lock(d->mutex);
    if (!d->invalidated) d->exportedObject = std::move(object);
}

std::shared_ptr<NSXPCExportedObject> NSXPCConnection::exportedObject() const
{
    std::lock_guard lock(d->mutex);
    return d->exportedObject;
}

void NSXPCConnection::setRemoteObjectInterface(const NSXPCInterface& interface)
{
    std::lock_guard lock(d->mutex);
    d->remoteInterface = interface;
}

NSXPCInterface NSXPCConnection::remoteObjectInterface() const
{
    std::lock_guard lock(d->mutex);
    return d->remoteInterface;
}

void NSXPCConnection::setInterruptionHandler(std::function<void()> handler)
{
    std::lock_guard lock(d->mutex);
    if (!d->invalidated) d->interruptionHandler = std::move(handler);
}

void NSXPCConnection::setInvalidationHandler(std::function<void()> handler)
{
    std::lock_guard lock(d->mutex);
    if (!d->invalidated) d->invalidationHandler = std::move(handler);
}

void NSXPCConnection::setClosedHookForListener(std::function<void()> hook)
{
    std::lock_guard lock(d->mutex);
    if (!d->invalidated) d->closedHook = std::move(hook);
}

void NSXPCConnection::setReplyQueue(const DispatchQueue& queue)
{
    std::lock_guard lock(d->mutex);
    d->replyQueue = queue;
}

DispatchQueue NSXPCConnection::replyQueue() const
{
    std::lock_guard lock(d->mutex);
    return d->replyQueue;
}

void NSXPCConnection::setRequestQueue(const DispatchQueue& queue)
{
    std::lock_guard lock(d->mutex);
    d->requestQueue = queue;
}

DispatchQueue NSXPCConnection::requestQueue() const
{
    std::lock_guard lock(d->mutex);
    return d->requestQueue;
}

void NSXPCConnection::setRequestTimeout(double seconds)
{
    std::lock_guard lock(d->mutex);
    d->timeout = seconds;
}

double NSXPCConnection::requestTimeout() const
{
    std::lock_guard lock(d->mutex);
    return d->timeout;
}

bool NSXPCConnection::isValid() const
{
    std::lock_guard lock(d->mutex);
    return !d->invalidated;
}

pid_t NSXPCConnection::processIdentifier() const
{
    std::lock_guard lock(d->mutex);
    if (!d->channel) return 0;
    return d->kind == Impl::Kind::Launch ? d->channel->childPid() : d->channel->peer().pid;
}

uid_t NSXPCConnection::effectiveUserIdentifier() const
{
    std::lock_guard lock(d->mutex);
    if (!d->channel) return ::geteuid();
    return d->channel->peer().uid;
}

NSXPCRemoteObjectProxy NSXPCConnection::remoteObjectProxy()
{
    return NSXPCRemoteObjectProxy(weak_from_this(), nullptr);
}

NSXPCRemoteObjectProxy NSXPCConnection::remoteObjectProxyWithErrorHandler(NSXPCRemoteObjectProxy::ErrorHandler handler)
{
    return NSXPCRemoteObjectProxy(weak_from_this(), std::move(handler));
}

// The reader's view of a connection: frames and the end of one channel,
// identified by its generation.
struct NSXPCConnectionReaderAccess {
    static void onFrame(const std::weak_ptr<NSXPCConnection>& weak, std::uint64_t generation, xpcwire::Frame&& frame);
    static void onClose(const std::weak_ptr<NSXPCConnection>& weak, std::uint64_t generation,
                        std::optional<xpcwire::FrameError> malformed);
};

// Whether the calling thread is the application's main thread on the real
// scheduler: there a service reads its socket itself and handles requests
// for the main queue without a hop.
static bool onRealMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && !Scheduler::shared().isVirtual();
}

// The reader's hold on its connection for one callback. When the reader
// holds the last reference, the connection ends on a pool thread, which can
// wait for the reader to finish; it never ends on the reader itself.
// Callers get their outcome only after `release`, so a caller that drops
// the connection on hearing it ends it on its own thread.
struct ReaderHold {
    std::shared_ptr<NSXPCConnection> self;
    void release()
    {
        if (self && self.use_count() == 1 && !onRealMainThread() && !Scheduler::shared().isVirtual())
            DispatchQueue::global().async([last = std::move(self)]() mutable { last.reset(); });
        self.reset();
    }
    ~ReaderHold() { release(); }
};

// Starts the reader of the current channel (under the mutex).
static void startReaderLocked(NSXPCConnection& connection, NSXPCConnection::Impl& d)
{
    if (!d.channel) return;
    const std::weak_ptr<NSXPCConnection> weak = connection.weak_from_this();
    const std::uint64_t generation = d.generation;
    auto onFrame = [weak, generation](xpcwire::Frame&& frame) {
        NSXPCConnectionReaderAccess::onFrame(weak, generation, std::move(frame));
    };
    auto onClose = [weak, generation](std::optional<xpcwire::FrameError> malformed) {
        NSXPCConnectionReaderAccess::onClose(weak, generation, malformed);
    };
    if (d.kind == NSXPCConnection::Impl::Kind::Socket && d.exportedObject && d.requestQueue.isMain()
        && onRealMainThread())
        d.channel->startOnMainThread(std::move(onFrame), std::move(onClose));
    else
        d.channel->start(std::move(onFrame), std::move(onClose));
}

void NSXPCConnection::resume()
{
    std::lock_guard lock(d->mutex);
    if (d->resumed || d->invalidated) return;
    d->resumed = true;
    startReaderLocked(*this, *d);
}

void NSXPCConnection::invalidate()
{
    Impl::Deferred deferred;
    {
        std::lock_guard lock(d->mutex);
        d->invalidateLocked(NSXPCConnectionError::Invalid, deferred);
    }
    deferred.run();
}

void NSXPCConnection::sendMessage(const QString& selector, const QByteArray& arguments, NSXPCCompletion completion,
                                  std::optional<double> timeoutSeconds)
{
    send(selector, arguments, std::move(completion), timeoutSeconds, false);
}

NSXPCResult NSXPCConnection::sendMessageSynchronously(const QString& selector, const QByteArray& arguments,
                                                      std::optional<double> timeoutSeconds)
{
    struct Box {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<NSXPCResult> result;
    };
    auto box = std::make_shared<Box>();
    const DispatchSemaphore arrived(0);
    const double seconds = timeoutSeconds.value_or(requestTimeout());
    const std::uint64_t id = send(
        selector, arguments,
        [box, arrived](const NSXPCResult& result) {
            {
                std::lock_guard lock(box->mutex);
                box->result = result;
            }
            box->ready.notify_all();
            arrived.signal();
        },
        seconds, true);
    if (arrived.wait(seconds > 0 ? std::optional(seconds) : std::nullopt) == DispatchTimeoutResult::TimedOut && id != 0) {
        Impl::Deferred deferred;
        {
            std::lock_guard lock(d->mutex);
            d->expireLocked(id, deferred);
        }
        deferred.run();
    }
    // Whoever took the message from the waiting list calls it at once.
    std::unique_lock lock(box->mutex);
    box->ready.wait(lock, [&] { return box->result.has_value(); });
    return *box->result;
}

std::uint64_t NSXPCConnection::send(const QString& selector, const QByteArray& arguments, NSXPCCompletion completion,
                                    std::optional<double> timeoutSeconds, bool synchronous)
{
    xpcwire::Frame frame;
    frame.kind = xpcwire::Kind::Request;
    frame.selector = selector.toStdString();
    frame.payload = toBytes(arguments);

    Impl::Deferred deferred;
    std::shared_ptr<xpcchannel::Channel> channel;
    std::vector<std::uint8_t> bytes;
    std::uint64_t generation = 0;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(d->mutex);
        deferred.queue = d->replyQueue;
        bool failed = false;
        auto failNow = [&](NSXPCConnectionError error) {
            Impl::Pending entry;
            entry.completion = completion;
            entry.inlineDelivery = synchronous;
            Impl::deliver(entry, NSXPCResult::failure(error), deferred);
            failed = true;
        };
        frame.requestId = d->lastRequestId + 1;
        if (const xpcwire::FrameError error = xpcwire::validate(frame); error != xpcwire::FrameError::None) {
            xpcLog().fault(QStringLiteral("cannot send %1: %2").arg(selector, QString::fromUtf8(xpcwire::describe(error))));
            failNow(NSXPCConnectionError::Invalid);
        } else if (d->invalidated) {
            failNow(NSXPCConnectionError::Invalid);
        } else {
            if (!d->channel && d->kind == Impl::Kind::Launch) {
                std::optional<QString> executable = d->executablePath.isEmpty() ? std::nullopt
                                                                                 : std::optional(d->executablePath);
                if (d->resolveByName && !executable) executable = resolveServiceExecutable(d->serviceName);
                QString reason;
                std::optional<xpcchannel::SpawnedService> spawned;
                if (!executable) {
                    reason = QStringLiteral("no service named %1 in %2")
                                 .arg(d->serviceName, Bundle::main().builtInXPCServicesPath());
                } else {
                    spawned = xpcchannel::spawnService(*executable, d->arguments,
                                                       serviceSocketEnvironmentVariable, &reason);
                }
                if (spawned) {
                    auto fresh = std::make_shared<xpcchannel::Channel>(spawned->fd, spawned->pid);
                    const auto peer = xpcchannel::peerCredentials(spawned->fd);
                    if (peer) fresh->setPeer(*peer);
                    if (!peer || !xpcchannel::isAcceptablePeer(*peer)) {
                        reason = QStringLiteral("the service's socket failed the peer check");
                        deferred.channels.push_back(std::move(fresh));
                    } else {
                        d->channel = std::move(fresh);
                        ++d->generation;
                        if (d->resumed) startReaderLocked(*this, *d);
                    }
                }
                if (!d->channel) {
                    xpcLog().error(QStringLiteral("cannot start the service %1: %2").arg(d->serviceName, reason));
                    failNow(NSXPCConnectionError::Invalid);
                    d->invalidateLocked(NSXPCConnectionError::Invalid, deferred);
                }
            }
            if (d->channel) {
                id = ++d->lastRequestId;
                frame.requestId = id;
                bytes = xpcwire::encode(frame);
                Impl::Pending entry;
                entry.completion = std::move(completion);
                entry.generation = d->generation;
                entry.inlineDelivery = synchronous;
                const double seconds = timeoutSeconds.value_or(d->timeout);
                // A synchronous caller keeps its own time.
                if (seconds > 0 && !synchronous) {
                    const std::weak_ptr<NSXPCConnection> weak = weak_from_this();
                    entry.timeoutJob = d->replyQueue.asyncAfter(seconds, [weak, id] {
                        const std::shared_ptr<NSXPCConnection> self = weak.lock();
                        if (!self) return;
                        Impl::Deferred later;
                        {
                            std::lock_guard lock(self->d->mutex);
                            self->d->expireLocked(id, later);
                        }
                        later.run();
                    });
                }
                d->pending.emplace(id, std::move(entry));
                channel = d->channel;
                generation = d->generation;
            } else if (!failed) {
                failNow(NSXPCConnectionError::Invalid);
            }
        }
    }
    deferred.run();
    if (channel && !channel->send(bytes)) {
        // The reader reports the close too; whichever comes first ends it.
        NSXPCConnectionReaderAccess::onClose(weak_from_this(), generation, std::nullopt);
    }
    return id;
}

void NSXPCConnectionReaderAccess::onFrame(const std::weak_ptr<NSXPCConnection>& weak, std::uint64_t generation,
                              xpcwire::Frame&& frame)
{
    ReaderHold hold{weak.lock()};
    const std::shared_ptr<NSXPCConnection>& self = hold.self;
    if (!self) return;
    NSXPCConnection::Impl& d = *self->d;
    Log::Logger log = xpcLog();

    std::unique_lock lock(d.mutex);
    if (d.invalidated || generation != d.generation || !d.channel) return;
    // Let go of the channel before anything reaches the caller: whoever
    // ends the connection next stops the service there and then.
    std::shared_ptr<xpcchannel::Channel> channel = d.channel;

    auto violation = [&](const QString& reason) {
        const pid_t peerPid = d.kind == NSXPCConnection::Impl::Kind::Launch ? channel->childPid() : channel->peer().pid;
        log.error(QStringLiteral("malformed message from %1 (pid %2): %3; closing the connection")
                      .arg(d.serviceName.isEmpty() ? QStringLiteral("peer") : d.serviceName)
                      .arg(peerPid)
                      .arg(reason));
        d.protocolViolation = true;
        channel->shutdown();
    };

    if (frame.kind == xpcwire::Kind::Request) {
        const QString selector = QString::fromStdString(frame.selector);
        const QByteArray arguments = toByteArray(frame.payload);
        if (!d.exportedObject || !d.exportedInterface.respondsToSelector(selector)) {
            violation(QStringLiteral("unexpected selector %1").arg(selector));
            return;
        }
        if (!d.exportedInterface.acceptsPayload(arguments)) {
            violation(QStringLiteral("arguments of %1 are not acceptable").arg(selector));
            return;
        }
        const std::shared_ptr<NSXPCExportedObject> object = d.exportedObject;
        const DispatchQueue queue = d.requestQueue;
        auto state = std::make_shared<NSXPCReplyBlock::State>(channel, frame.requestId);
        const std::weak_ptr<xpcchannel::Channel> weakChannel = channel;
        channel.reset();
        lock.unlock();
        if (queue.isMain() && onRealMainThread()) {
            // Read on the main thread itself: this is the main queue's turn.
            object->handleInvocation(selector, arguments, NSXPCReplyBlock(std::move(state)));
            return;
        }
        queue.async([object, selector, arguments, state, weakChannel]() mutable {
            {
                const std::shared_ptr<xpcchannel::Channel> open = weakChannel.lock();
                if (!open || open->isClosed()) return;  // nobody to answer
            }
            object->handleInvocation(selector, arguments, NSXPCReplyBlock(std::move(state)));
        });
        return;
    }

    auto found = d.pending.find(frame.requestId);
    if (found == d.pending.end()) {
        if (frame.requestId > d.lastRequestId)
            violation(QStringLiteral("reply to request %1, which was never sent").arg(frame.requestId));
        // Otherwise a reply that came after its time-out: already answered.
        return;
    }
    NSXPCResult result = NSXPCResult::failure(NSXPCConnectionError::ReplyDropped);
    if (frame.kind == xpcwire::Kind::Reply) {
        QByteArray payload = toByteArray(frame.payload);
        if (!d.remoteInterface.acceptsPayload(payload)) {
            violation(QStringLiteral("reply to request %1 is not acceptable").arg(frame.requestId));
            return;
        }
        result = NSXPCResult::success(std::move(payload));
    }
    NSXPCConnection::Impl::Pending entry = std::move(found->second);
    d.pending.erase(found);
    NSXPCConnection::Impl::Deferred deferred;
    deferred.queue = d.replyQueue;
    NSXPCConnection::Impl::deliver(entry, result, deferred);
    channel.reset();
    lock.unlock();
    hold.release();
    deferred.run();
}

void NSXPCConnectionReaderAccess::onClose(const std::weak_ptr<NSXPCConnection>& weak, std::uint64_t generation,
                              std::optional<xpcwire::FrameError> malformed)
{
    ReaderHold hold{weak.lock()};
    const std::shared_ptr<NSXPCConnection>& self = hold.self;
    if (!self) return;
    NSXPCConnection::Impl& d = *self->d;
    NSXPCConnection::Impl::Deferred deferred;
    {
        std::lock_guard lock(d.mutex);
        if (d.invalidated || generation != d.generation || !d.channel) return;
        const QString peer = d.serviceName.isEmpty() ? QStringLiteral("peer") : d.serviceName;
        if (malformed) {
            xpcLog().error(QStringLiteral("malformed frame from %1: %2; closing the connection")
                               .arg(peer, QString::fromUtf8(xpcwire::describe(*malformed))));
        } else if (!d.protocolViolation) {
            // A service's client going away is its normal end.
            xpcLog().log(d.kind == NSXPCConnection::Impl::Kind::Launch ? Log::Level::notice : Log::Level::info,
                         QStringLiteral("connection to %1 closed").arg(peer));
        }
        d.protocolViolation = false;
        d.dropChannelLocked(deferred);
    }
    // Destroying the channel stops and reaps a launched service; on the
    // channel's own reader thread it lets that thread end by itself.
    hold.release();
    deferred.run();
}

