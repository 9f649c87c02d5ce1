// A service for the connection tests, started by the client side as the real
// service would be. Its behaviour is chosen per message by the selector:
//   echo:          replies with the arguments
//   peer:          replies {"pid": client's pid, "uid": client's uid} as seen by the listener
//   fds:           replies {"fds": the descriptors open at start, "self": its pid, "socket": its socket}
//   drop:          lets the request go without a reply
//   twice:         replies twice (the second is ignored)
//   hang:          blocks the main thread for good
//   crash:         aborts
//   garbage:       writes bytes that are no frame onto the socket
#include "xpc/NSXPCListener.h"
#include "xpc/fuzz/WireSamples.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string g_openAtStart;
int g_socket = -1;

QByteArray toQByteArray(const xpcsamples::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

class TestDelegate final : public NSXPCListenerDelegate {
public:
    bool shouldAcceptNewConnection(NSXPCListener&, const std::shared_ptr<NSXPCConnection>& connection) override
    {
        connection->setExportedInterface(NSXPCInterface::interfaceWithProtocol(
            QStringLiteral("XPCTestProtocol"),
            {QStringLiteral("echo:"), QStringLiteral("peer:"), QStringLiteral("fds:"), QStringLiteral("drop:"),
             QStringLiteral("twice:"), QStringLiteral("hang:"), QStringLiteral("crash:"), QStringLiteral("garbage:")}));
        const pid_t peerPid = connection->processIdentifier();
        const uid_t peerUid = connection->effectiveUserIdentifier();
        connection->setExportedObject(NSXPCExportedObject::withHandler(
            [peerPid, peerUid](const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply) {
                if (selector == QLatin1String("echo:")) {
                    reply(arguments);
                } else if (selector == QLatin1String("peer:")) {
                    reply(toQByteArray(
                        xpcsamples::ArchiveBuilder().integer("pid", peerPid).integer("uid", peerUid).bytes()));
                } else if (selector == QLatin1String("fds:")) {
                    reply(toQByteArray(xpcsamples::ArchiveBuilder()
                                           .string("fds", g_openAtStart)
                                           .integer("self", ::getpid())
                                           .integer("socket", g_socket)
                                           .bytes()));
                } else if (selector == QLatin1String("twice:")) {
                    reply(arguments);
                    reply(arguments);
                } else if (selector == QLatin1String("hang:")) {
                    for (;;) ::pause();
                } else if (selector == QLatin1String("crash:")) {
                    std::abort();
                } else if (selector == QLatin1String("garbage:")) {
                    const char junk[] = "\xff\xff\xff\xffnot a frame";
                    (void)::send(g_socket, junk, sizeof junk - 1, MSG_NOSIGNAL);
                }
                // drop: the reply block goes out of scope unanswered
            }));
        connection->resume();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // What this process inherited, before Qt opens anything of its own.
    std::vector<int> open;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != ::dirfd(dir)) open.push_back(fd);
        }
        ::closedir(dir);
    }
    std::sort(open.begin(), open.end());
    for (int fd : open) {
        if (!g_openAtStart.empty()) g_openAtStart += ",";
        g_openAtStart += std::to_string(fd);
    }
    g_socket = qEnvironmentVariableIntValue(NSXPCConnection::serviceSocketEnvironmentVariable);

    QCoreApplication app(argc, argv);
    auto delegate = std::make_shared<TestDelegate>();
    auto listener = NSXPCListener::serviceListener();
    listener->setDelegate(delegate);
    listener->resume();
    return app.exec();
}
