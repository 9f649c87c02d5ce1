#include "xpc/XPCChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xpcchannel {

std::optional<PeerCredentials> peerCredentials(int fd)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool isAcceptablePeer(const PeerCredentials& peer)
{
    return peer.pid > 0 && peer.uid == ::geteuid();
}

bool isUnixStreamSocket(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage address {};
    socklen_t addressLength = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) return false;
    return address.ss_family == AF_UNIX;
}

std::optional<SpawnedService> spawnService(const QString& executablePath, const QStringList& arguments,
                                           const char* environmentVariable, QString* error)
{
    auto fail = [&](const QString& reason) -> std::optional<SpawnedService> {
        if (error) *error = reason;
        return std::nullopt;
    };
    if (executablePath.isEmpty()) return fail(QStringLiteral("no service executable"));

    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const int ours = pair[0];
    const int theirs = pair[1];
    // The child's end moves to a fixed number there; dup2 leaves the copy
    // without close-on-exec, while every other descriptor keeps it.
    const int target = theirs == 3 ? 4 : 3;

    // Everything the child needs is built before the spawn.
    const std::string path = QFile::encodeName(executablePath).toStdString();
    std::vector<std::string> argStrings;
    argStrings.push_back(path);
    for (const QString& argument : arguments) argStrings.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string prefix = std::string(environmentVariable) + "=";
    std::vector<std::string> envStrings;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0) continue;
        envStrings.emplace_back(*entry);
    }
    envStrings.push_back(prefix + std::to_string(target));
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs, target);
#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 34)
    // Nothing else crosses, even a descriptor someone opened without
    // close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, target + 1);
#endif
#endif
    // A clean signal state in the child, whatever this thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (result != 0) {
        ::close(ours);
        return fail(QStringLiteral("cannot start %1: %2")
                        .arg(executablePath, QString::fromLocal8Bit(std::strerror(result))));
    }
    return SpawnedService{ours, pid};
}

struct Channel::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    ~Shared()
    {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
    std::mutex writeMutex;
    std::atomic<bool> closed{false};
    // Main-thread reading: the notifier (deleted on its thread) and whether
    // its handler is running.
    QPointer<QSocketNotifier> notifier;
    bool inNotifierHandler = false;
};

Channel::Channel(int fd, pid_t childPid) : m_shared(std::make_shared<Shared>(fd)), m_childPid(childPid), m_childPidAtStart(childPid) {}

Channel::~Channel()
{
    shutdown();
    if (QSocketNotifier* notifier = m_shared->notifier.data()) {
        notifier->setEnabled(false);
        // Its handler keeps the descriptor open until the notifier goes.
        if (QThread::currentThread() == notifier->thread() && !m_shared->inNotifierHandler)
            delete notifier;
        else
            notifier->deleteLater();
    }
    if (m_reader.joinable()) {
        // Destroyed from its own reader (the last owner let go there): the
        // thread ends by itself once this returns.
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    reapChild();
}

void Channel::startOnMainThread(FrameHandler onFrame, CloseHandler onClose)
{
    if (m_started) return;
    m_started = true;
    std::shared_ptr<Shared> shared = m_shared;
    auto* notifier = new QSocketNotifier(shared->fd, QSocketNotifier::Read);
    shared->notifier = notifier;
    auto decoder = std::make_shared<xpcwire::FrameDecoder>();
    auto ended = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [shared, decoder, ended, onFrame = std::move(onFrame), onClose = std::move(onClose)] {
        QSocketNotifier* self = shared->notifier.data();
        if (*ended || !self) return;
        self->setEnabled(false);
        shared->inNotifierHandler = true;
        std::optional<xpcwire::FrameError> malformed;
        bool finished = false;
        std::uint8_t buffer[64 * 1024];
        for (;;) {
            const ssize_t received = ::recv(shared->fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (received < 0 && errno == EINTR) continue;
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (received <= 0) {
                finished = true;
                break;
            }
            decoder->feed(buffer, std::size_t(received));
            xpcwire::Frame frame;
            xpcwire::FrameDecoder::Status status;
            while (!shared->closed.load() && (status = decoder->next(frame)) == xpcwire::FrameDecoder::Status::Frame) {
                onFrame(std::move(frame));
                frame = {};
            }
            if (decoder->failed()) {
                malformed = decoder->error();
                finished = true;
                break;
            }
            if (shared->closed.load()) {
                finished = true;
                break;
            }
        }
        if (!finished) {
            shared->inNotifierHandler = false;
            if (QSocketNotifier* again = shared->notifier.data()) again->setEnabled(true);
            return;
        }
        *ended = true;
        shared->closed.store(true);
        ::shutdown(shared->fd, SHUT_RDWR);
        // The channel may be destroyed in here: its notifier then goes later.
        onClose(malformed);
        shared->inNotifierHandler = false;
    });
}

void Channel::start(FrameHandler onFrame, CloseHandler onClose)
{
    if (m_started) return;
    m_started = true;
    std::shared_ptr<Shared> shared = m_shared;
    m_reader = std::thread([shared, onFrame = std::move(onFrame), onClose = std::move(onClose)] {
        xpcwire::FrameDecoder decoder;
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::optional<xpcwire::FrameError> malformed;
        for (;;) {
            const ssize_t received = ::recv(shared->fd, buffer.data(), buffer.size(), 0);
            if (received < 0 && errno == EINTR) continue;
            if (received <= 0) break;
            decoder.feed(buffer.data(), std::size_t(received));
            xpcwire::Frame frame;
            xpcwire::FrameDecoder::Status status;
            while ((status = decoder.next(frame)) == xpcwire::FrameDecoder::Status::Frame) {
                if (shared->closed.load()) break;
                onFrame(std::move(frame));
                frame = {};
            }
            if (status == xpcwire::FrameDecoder::Status::Error) {
                malformed = decoder.error();
                break;
            }
            if (shared->closed.load()) break;
        }
        shared->closed.store(true);
        ::shutdown(shared->fd, SHUT_RDWR);
        onClose(malformed);
    });
}

bool Channel::send(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(m_shared->writeMutex);
    if (m_shared->closed.load()) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_shared->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

void Channel::reapChild()
{
    const pid_t pid = m_childPid.exchange(0);
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

bool Channel::isClosed() const
{
    return m_shared->closed.load();
}

void Channel::shutdown()
{
    m_shared->closed.store(true);
    ::shutdown(m_shared->fd, SHUT_RDWR);
}

}  // namespace xpcchannel
