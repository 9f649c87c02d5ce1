#pragma once

// NSXPCConnection: one side of the connection between a program and the
// service it embeds.
//
// Transport. A client connection starts the service executable itself on
// the first message (and again on the first message after the service
// exited, crashed, broke the protocol or timed out), over a Unix socket pair
// made for that one process: the service inherits its end, the only
// descriptor without close-on-exec, and finds its number in the environment
// variable named by `serviceSocketEnvironmentVariable`. No named socket
// exists, so no other process can connect. Both sides check the peer's
// credentials (same user, a real process id).
//
// Messages. A message is a selector and one archived payload (XPCWire.h
// gives the byte form). Every message sent completes exactly once, on the
// reply queue: with the peer's reply, or with an error when the reply does
// not come within the time-out, the connection drops, the peer's handler lets
// the request go unanswered, or the connection is invalidated. A frame that
// breaks the protocol ends the connection and is logged; it never crashes
// either side.
//
// Handlers. The interruption handler runs when the service went away and a
// later message will start it again; the invalidation handler runs once,
// when the connection can no longer be used (`invalidate`, a service that
// cannot be started, a socket connection whose peer went away). Both run on
// the reply queue. After invalidation the handlers are released.
//
// Requests that arrive (the exported side) are handed to the exported object
// on the request queue (the main queue unless set), one at a time in arrival
// order. A socket connection that has its exported object when it is
// resumed on the main thread, with the main queue as its request queue (a
// service's connection), reads its socket on the main thread itself and
// hands each request over there, without a hop through another thread.
//
// Time-outs run on the installed Scheduler, so tests drive them on virtual
// time.

#include "foundation/Dispatch.h"
#include "xpc/NSXPCInterface.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

enum class NSXPCConnectionError {
    // The peer went away (exited, crashed, closed the connection, or sent a
    // malformed message) before it replied.
    Interrupted,
    // The connection was invalidated, or the service could not be started.
    Invalid,
    // No reply within the message's time-out. A client connection stops the
    // service; the next message starts it again.
    TimedOut,
    // The peer's handler let the request go without replying.
    ReplyDropped,
};

QString describeNSXPCConnectionError(NSXPCConnectionError error);

// The outcome of one message.
class NSXPCResult {
public:
    static NSXPCResult success(QByteArray payload);
    static NSXPCResult failure(NSXPCConnectionError error);

    bool isSuccess() const { return !m_error.has_value(); }
    // The reply's payload (empty on failure).
    const QByteArray& payload() const { return m_payload; }
    // The error (meaningful on failure only).
    NSXPCConnectionError error() const { return m_error.value_or(NSXPCConnectionError::Invalid); }

private:
    QByteArray m_payload;
    std::optional<NSXPCConnectionError> m_error;
};

using NSXPCCompletion = std::function<void(const NSXPCResult&)>;

// The reply block handed to the exported object with each request. Copies
// share one reply: the first call sends it, later calls are ignored. When
// every copy is gone without a call, the peer gets `ReplyDropped`.
// Callable from any thread.
class NSXPCReplyBlock {
public:
    void operator()(const QByteArray& reply) const;
    bool wasCalled() const;

    struct State;
    explicit NSXPCReplyBlock(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// The object a connection exports: it answers the selectors of the exported
// interface.
class NSXPCExportedObject {
public:
    virtual ~NSXPCExportedObject() = default;
    // Runs on the connection's request queue. `arguments` passed the exported
    // interface's payload check.
    virtual void handleInvocation(const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply) = 0;

    using Handler = std::function<void(const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply)>;
    static std::shared_ptr<NSXPCExportedObject> withHandler(Handler handler);
};

class NSXPCConnection;

// The remote object proxy: sends messages of the remote interface. Each
// message calls either its reply block or the proxy's error handler (when
// one was given), exactly once, on the connection's reply queue. The proxy
// does not keep the connection alive.
class NSXPCRemoteObjectProxy {
public:
    using ReplyBlock = std::function<void(const QByteArray& reply)>;
    using ErrorHandler = std::function<void(NSXPCConnectionError error)>;

    void invoke(const QString& selector, const QByteArray& arguments, ReplyBlock reply) const;

private:
    friend class NSXPCConnection;
    NSXPCRemoteObjectProxy(std::weak_ptr<NSXPCConnection> connection, ErrorHandler errorHandler)
        : m_connection(std::move(connection)), m_errorHandler(std::move(errorHandler)) {}

    std::weak_ptr<NSXPCConnection> m_connection;
    ErrorHandler m_errorHandler;
};

class NSXPCConnection : public std::enable_shared_from_this<NSXPCConnection> {
public:
    // The variable that tells a service the number of its inherited socket.
    static constexpr const char* serviceSocketEnvironmentVariable = "HALVIK_XPC_SERVICE_FD";
    static constexpr double defaultRequestTimeout = 10.0;

    // A client of the service whose bundle identifier is `serviceName`,
    // found in the main bundle's XPCServices folder when first needed.
    static std::shared_ptr<NSXPCConnection> initWithServiceName(const QString& serviceName);
    // A client of the service at `executablePath` (started with `arguments`).
    static std::shared_ptr<NSXPCConnection> initWithServiceExecutable(const QString& serviceName,
                                                                      const QString& executablePath,
                                                                      const QStringList& arguments = {});
    // A connection over a connected Unix stream socket, which it takes over
    // (the service's side; tests). It cannot be restarted: when the peer
    // goes away it is invalidated. Answers null for a descriptor that is not
    // a Unix stream socket or whose peer fails the credentials check (the
    // descriptor is then closed).
    static std::shared_ptr<NSXPCConnection> connectionWithSocket(int socketDescriptor);

    ~NSXPCConnection();
    NSXPCConnection(const NSXPCConnection&) = delete;
    NSXPCConnection& operator=(const NSXPCConnection&) = delete;

    QString serviceName() const;

    void setExportedInterface(const NSXPCInterface& interface);
    NSXPCInterface exportedInterface() const;
    void setExportedObject(std::shared_ptr<NSXPCExportedObject> object);
    std::shared_ptr<NSXPCExportedObject> exportedObject() const;
    void setRemoteObjectInterface(const NSXPCInterface& interface);
    NSXPCInterface remoteObjectInterface() const;

    void setInterruptionHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);

    // Where completions, reply blocks, error handlers and the interruption
    // and invalidation handlers run (default: a private serial queue).
    void setReplyQueue(const DispatchQueue& queue);
    DispatchQueue replyQueue() const;
    // Where incoming requests are handed to the exported object (default:
    // the main queue).
    void setRequestQueue(const DispatchQueue& queue);
    DispatchQueue requestQueue() const;

    // How long a message waits for its reply (default 10 s); <= 0: no limit.
    void setRequestTimeout(double seconds);
    double requestTimeout() const;

    // Starts reading from the peer. Messages sent before go out at once;
    // their replies are read after this.
    void resume();
    // Ends the connection for good: the service stops, messages still
    // waiting complete with `Invalid`, the invalidation handler runs.
    void invalidate();
    bool isValid() const;

    // The peer process: for a client, the running service (0 when none);
    // for the service's side, the client that connected.
    pid_t processIdentifier() const;
    uid_t effectiveUserIdentifier() const;

    NSXPCRemoteObjectProxy remoteObjectProxy();
    NSXPCRemoteObjectProxy remoteObjectProxyWithErrorHandler(NSXPCRemoteObjectProxy::ErrorHandler handler);

    // Sends `selector` with `arguments`; `completion` runs exactly once on
    // the reply queue. `timeoutSeconds` overrides the connection's time-out.
    void sendMessage(const QString& selector, const QByteArray& arguments, NSXPCCompletion completion,
                     std::optional<double> timeoutSeconds = std::nullopt);

    // Sends `selector` and blocks the calling thread until the outcome is
    // known, at most `timeoutSeconds` (default: the connection's time-out);
    // a time-out stops a launched service as above. Not to be called from
    // the reply queue of a connection whose replies it would wait for.
    // Virtual scheduler: the wait moves virtual time instead of blocking.
    NSXPCResult sendMessageSynchronously(const QString& selector, const QByteArray& arguments,
                                         std::optional<double> timeoutSeconds = std::nullopt);

    struct Impl;  // internal

private:
    friend class NSXPCListener;
    friend struct NSXPCConnectionReaderAccess;
    NSXPCConnection();
    // Runs (on the calling thread of the close) when a socket connection
    // ends, before its invalidation handler is scheduled.
    void setClosedHookForListener(std::function<void()> hook);
    // Queues one message; answers its request id (0 when it failed at once).
    std::uint64_t send(const QString& selector, const QByteArray& arguments, NSXPCCompletion completion,
                       std::optional<double> timeoutSeconds, bool synchronous);

    std::unique_ptr<Impl> d;
};
