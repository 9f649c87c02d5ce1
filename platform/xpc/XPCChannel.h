#pragma once

// Internal to platform/xpc: the socket under one connection, its reader
// thread, the start of a service process and the peer check.

#include "xpc/XPCWire.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace xpcchannel {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// SO_PEERCRED of a Unix socket. For a socket pair both ends report the
// process that made the pair.
std::optional<PeerCredentials> peerCredentials(int fd);
// Same user as this process and a real process id.
bool isAcceptablePeer(const PeerCredentials& peer);
// Whether `fd` is a Unix stream socket.
bool isUnixStreamSocket(int fd);

struct SpawnedService {
    int fd = -1;     // this side of the pair, close-on-exec
    pid_t pid = 0;   // the service process
};

// Makes a socket pair and starts `executablePath` with `arguments`, its end
// of the pair as the one inherited descriptor (named in
// `environmentVariable`). On failure answers nullopt and the reason.
std::optional<SpawnedService> spawnService(const QString& executablePath, const QStringList& arguments,
                                           const char* environmentVariable, QString* error);

// One connected socket and the thread that reads it. The reader decodes
// frames and hands them on; it stops at the end of the stream, an error or a
// malformed frame, and then calls the close handler once.
class Channel {
public:
    using FrameHandler = std::function<void(xpcwire::Frame&& frame)>;
    // `malformed` is set when a frame broke the protocol.
    using CloseHandler = std::function<void(std::optional<xpcwire::FrameError> malformed)>;

    // Takes over `fd`; `childPid` > 0 names a process to stop and reap when
    // the channel is destroyed.
    Channel(int fd, pid_t childPid);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void start(FrameHandler onFrame, CloseHandler onClose);
    // The same without a thread: the calling thread (the application's
    // main thread, whose event loop must run) reads whenever the socket is
    // readable, and the handlers run there. No new read starts while a
    // handler runs, even when it spins a nested event loop.
    void startOnMainThread(FrameHandler onFrame, CloseHandler onClose);
    // Writes one encoded frame whole; false when the socket is closed.
    bool send(const std::vector<std::uint8_t>& bytes);
    // Ends reading and writing (the reader thread wakes and stops).
    void shutdown();

    // Stops the child process (if any, and not yet done) and waits for it.
    void reapChild();
    bool isClosed() const;

    pid_t childPid() const { return m_childPidAtStart; }
    const PeerCredentials& peer() const { return m_peer; }
    void setPeer(const PeerCredentials& peer) { m_peer = peer; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::atomic<pid_t> m_childPid{0};
    pid_t m_childPidAtStart = 0;
    PeerCredentials m_peer;
    std::thread m_reader;
    bool m_started = false;
};

}  // namespace xpcchannel
