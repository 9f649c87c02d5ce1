#include "xpc/NSXPCListener.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

Log::Logger listenerLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.xpc"), QStringLiteral("NSXPCListener"));
}

// The inherited descriptor, taken once: its number leaves the environment
// and the descriptor is closed on any further exec.
int takeInheritedSocket()
{
    const char* variable = NSXPCConnection::serviceSocketEnvironmentVariable;
    const QByteArray value = qgetenv(variable);
    qunsetenv(variable);
    if (value.isEmpty()) return -1;
    bool ok = false;
    const int fd = value.toInt(&ok);
    if (!ok || fd < 3) {
        listenerLog().error(QStringLiteral("unusable service socket number \"%1\"").arg(QString::fromLatin1(value)));
        return -1;
    }
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        listenerLog().error(QStringLiteral("service socket %1 is not open").arg(fd));
        return -1;
    }
    return fd;
}

struct ServiceListenerSlot {
    std::mutex mutex;
    std::shared_ptr<NSXPCListener> listener;
};

ServiceListenerSlot& serviceListenerSlot()
{
    static ServiceListenerSlot slot;
    return slot;
}

}  // namespace

struct NSXPCListener::Impl {
    mutable std::mutex mutex;
    int fd = -1;
    bool resumed = false;
    bool finished = false;
    std::weak_ptr<NSXPCListenerDelegate> delegate;
    std::shared_ptr<NSXPCConnection> connection;
    std::function<void()> finishedHandler;
};

NSXPCListener::NSXPCListener(int socketDescriptor) : d(std::make_unique<Impl>())
{
    d->fd = socketDescriptor;
}

NSXPCListener::~NSXPCListener()
{
    if (d->fd >= 0) ::close(d->fd);
    if (d->connection) d->connection->invalidate();
}

std::shared_ptr<NSXPCListener> NSXPCListener::serviceListener()
{
    ServiceListenerSlot& slot = serviceListenerSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.listener) {
        slot.listener.reset(new NSXPCListener(takeInheritedSocket()));
        slot.listener->setFinishedHandler([] {
            if (QCoreApplication::instance()) QCoreApplication::exit(0);
        });
    }
    return slot.listener;
}

void NSXPCListener::resetServiceListenerForTesting()
{
    std::shared_ptr<NSXPCListener> old;
    {
        ServiceListenerSlot& slot = serviceListenerSlot();
        std::lock_guard lock(slot.mutex);
        old = std::move(slot.listener);
    }
    if (old) {
        old->setFinishedHandler(nullptr);
        old->invalidate();
    }
}

std::shared_ptr<NSXPCListener> NSXPCListener::listenerWithSocket(int socketDescriptor)
{
    return std::shared_ptr<NSXPCListener>(new NSXPCListener(socketDescriptor));
}

void NSXPCListener::setDelegate(const std::shared_ptr<NSXPCListenerDelegate>& delegate)
{
    std::lock_guard lock(d->mutex);
    d->delegate = delegate;
}

std::shared_ptr<NSXPCListenerDelegate> NSXPCListener::delegate() const
{
    std::lock_guard lock(d->mutex);
    return d->delegate.lock();
}

std::shared_ptr<NSXPCConnection> NSXPCListener::connection() const
{
    std::lock_guard lock(d->mutex);
    return d->connection;
}

void NSXPCListener::setFinishedHandler(std::function<void()> handler)
{
    std::lock_guard lock(d->mutex);
    d->finishedHandler = std::move(handler);
}

void NSXPCListener::finish()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(d->mutex);
        if (d->finished) return;
        d->finished = true;
        handler = std::move(d->finishedHandler);
    }
    if (handler) DispatchQueue::main().async(std::move(handler));
}

void NSXPCListener::resume()
{
    int fd = -1;
    {
        std::lock_guard lock(d->mutex);
        if (d->resumed) return;
        d->resumed = true;
        fd = d->fd;
        d->fd = -1;
    }
    if (fd < 0) {
        listenerLog().error(QStringLiteral("no client socket to serve"));
        finish();
        return;
    }
    // Checks the socket and its peer; closes it when either fails.
    std::shared_ptr<NSXPCConnection> connection = NSXPCConnection::connectionWithSocket(fd);
    if (!connection) {
        finish();
        return;
    }
    const std::weak_ptr<NSXPCListener> weak = weak_from_this();
    connection->setClosedHookForListener([weak] {
        if (const auto self = weak.lock()) self->finish();
    });
    const std::shared_ptr<NSXPCListenerDelegate> delegate = this->delegate();
    const bool accepted = delegate && delegate->shouldAcceptNewConnection(*this, connection);
    if (!accepted) {
        listenerLog().notice(QStringLiteral("connection from pid %1 refused").arg(connection->processIdentifier()));
        connection->invalidate();
        finish();
        return;
    }
    std::lock_guard lock(d->mutex);
    d->connection = std::move(connection);
}

void NSXPCListener::invalidate()
{
    std::shared_ptr<NSXPCConnection> connection;
    int fd = -1;
    {
        std::lock_guard lock(d->mutex);
        connection = std::move(d->connection);
        fd = d->fd;
        d->fd = -1;
        d->resumed = true;
    }
    if (fd >= 0) ::close(fd);
    if (connection) connection->invalidate();
}
