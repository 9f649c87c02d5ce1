#pragma once

// NSXPCListener: the service's side. `serviceListener()` is the listener of
// the running service process: it takes over the socket the client handed
// down (named by NSXPCConnection::serviceSocketEnvironmentVariable), checks
// the peer (same user, a real process id), and offers the one connection to
// its delegate. When that connection ends, the process has nobody left to
// serve and its main event loop is asked to quit.
//
//   auto listener = NSXPCListener::serviceListener();
//   listener->setDelegate(delegate);   // kept weakly, as on the platform
//   listener->resume();
//   return app.exec();

#include "xpc/NSXPCConnection.h"

#include <functional>
#include <memory>

class NSXPCListener;

class NSXPCListenerDelegate {
public:
    virtual ~NSXPCListenerDelegate() = default;
    // Sets up the new connection (exported interface and object), resumes
    // it and answers whether to keep it; a refused connection is
    // invalidated.
    virtual bool shouldAcceptNewConnection(NSXPCListener& listener,
                                           const std::shared_ptr<NSXPCConnection>& newConnection) = 0;
};

class NSXPCListener : public std::enable_shared_from_this<NSXPCListener> {
public:
    // The process's service listener (made on first use from the inherited
    // descriptor; without one, `resume` finds nothing to serve).
    static std::shared_ptr<NSXPCListener> serviceListener();
    static void resetServiceListenerForTesting();
    // A listener over a connected Unix stream socket it takes over (tests).
    // It does not end the process when its connection ends.
    static std::shared_ptr<NSXPCListener> listenerWithSocket(int socketDescriptor);

    ~NSXPCListener();
    NSXPCListener(const NSXPCListener&) = delete;
    NSXPCListener& operator=(const NSXPCListener&) = delete;

    void setDelegate(const std::shared_ptr<NSXPCListenerDelegate>& delegate);
    std::shared_ptr<NSXPCListenerDelegate> delegate() const;

    // Checks the peer and offers its connection to the delegate, on the
    // calling thread. Once only.
    void resume();
    // Ends the connection (if any) and stops listening.
    void invalidate();

    // The accepted connection, if any.
    std::shared_ptr<NSXPCConnection> connection() const;

    // Runs (on the main queue) once the listener has nothing to serve: its
    // connection ended or was refused, or there was no usable socket.
    void setFinishedHandler(std::function<void()> handler);

private:
    explicit NSXPCListener(int socketDescriptor);
    void finish();

    struct Impl;
    std::unique_ptr<Impl> d;
};
