// The benchmark's service process.
//   (no argument)  the real service side: a listener whose handler returns
//                  the record unchanged, on the main queue
//   --bounce       the floor: every frame read from the inherited socket is
//                  written back as it came, with no decoding
#include "xpc/NSXPCListener.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

bool readExactly(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

int bounce(int fd)
{
    std::vector<std::uint8_t> frame;
    for (;;) {
        std::uint8_t length[4];
        if (!readExactly(fd, length, 4)) return 0;
        const std::uint32_t body = (std::uint32_t(length[0]) << 24) | (std::uint32_t(length[1]) << 16)
            | (std::uint32_t(length[2]) << 8) | std::uint32_t(length[3]);
        if (body > 1u << 20) return 1;
        frame.resize(4 + body);
        std::memcpy(frame.data(), length, 4);
        if (!readExactly(fd, frame.data() + 4, body)) return 0;
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) return 0;
    }
}

class NoOpDelegate final : public NSXPCListenerDelegate {
public:
    bool shouldAcceptNewConnection(NSXPCListener&, const std::shared_ptr<NSXPCConnection>& connection) override
    {
        connection->setExportedInterface(NSXPCInterface::interfaceWithProtocol(
            QStringLiteral("InfoExtractorServiceProtocol"), {QStringLiteral("getDetails:processIdentifier:withReply:")}));
        connection->setExportedObject(NSXPCExportedObject::withHandler(
            [](const QString&, const QByteArray& arguments, NSXPCReplyBlock reply) { reply(arguments); }));
        connection->resume();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bounce") == 0) {
        const char* fd = std::getenv(NSXPCConnection::serviceSocketEnvironmentVariable);
        return fd ? bounce(std::atoi(fd)) : 2;
    }
    QCoreApplication app(argc, argv);
    auto delegate = std::make_shared<NoOpDelegate>();
    auto listener = NSXPCListener::serviceListener();
    listener->setDelegate(delegate);
    listener->resume();
    return app.exec();
}
