// Both sides of a connection in one process, over a socket pair: the
// listener's request handling, the client's completions, time-outs on
// virtual time, and what a misbehaving peer gets.
#include "XPCTestSupport.h"

#include "foundation/Dispatch.h"
#include "xpc/NSXPCListener.h"
#include "xpc/XPCWire.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace xpctest;

namespace {

const QString kEcho = QStringLiteral("echo:");

NSXPCInterface testInterface()
{
    return NSXPCInterface::interfaceWithProtocol(QStringLiteral("XPCTestProtocol"),
                                                 {kEcho, QStringLiteral("drop:"), QStringLiteral("twice:")});
}

// Reads one frame from a raw socket, waiting at most `seconds`.
std::optional<xpcwire::Frame> readFrame(int fd, double seconds = 10.0)
{
    xpcwire::FrameDecoder decoder;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        xpcwire::Frame frame;
        const auto status = decoder.next(frame);
        if (status == xpcwire::FrameDecoder::Status::Frame) return frame;
        if (status == xpcwire::FrameDecoder::Status::Error) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        decoder.feed(buffer, std::size_t(n));
    }
}

// Whether the peer closed its side within `seconds`.
bool peerClosed(int fd, double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

void writeAll(int fd, const xpcsamples::Bytes& bytes)
{
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

xpcsamples::Bytes replyFrame(std::uint64_t id, const xpcsamples::Bytes& payload)
{
    xpcwire::Frame frame;
    frame.kind = xpcwire::Kind::Reply;
    frame.requestId = id;
    frame.payload = payload;
    return xpcwire::encode(frame);
}

class SocketPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        clientFd = pair[0];
        peerFd = pair[1];
    }
    void TearDown() override
    {
        if (peerFd >= 0) ::close(peerFd);
    }

    // The client side over `clientFd`, replies on a serial queue.
    std::shared_ptr<NSXPCConnection> makeClient()
    {
        auto client = NSXPCConnection::connectionWithSocket(clientFd);
        clientFd = -1;
        if (!client) return nullptr;
        client->setRemoteObjectInterface(testInterface());
        client->setReplyQueue(replies);
        client->setInvalidationHandler(invalidations.handler());
        client->setInterruptionHandler(interruptions.handler());
        client->resume();
        return client;
    }

    int clientFd = -1;
    int peerFd = -1;
    DispatchQueue replies{QStringLiteral("xpc.tests.replies")};
    Results results;
    Calls invalidations;
    Calls interruptions;
};

// The service side as the service sets it up: an echo object behind a
// delegate that records what it saw of the peer.
class EchoDelegate final : public NSXPCListenerDelegate {
public:
    struct Seen {
        std::mutex mutex;
        std::vector<bool> onMainQueue;
        std::vector<QByteArray> arguments;
    };

    bool shouldAcceptNewConnection(NSXPCListener&, const std::shared_ptr<NSXPCConnection>& connection) override
    {
        peerPid = connection->processIdentifier();
        peerUid = connection->effectiveUserIdentifier();
        connection->setExportedInterface(testInterface());
        connection->setExportedObject(NSXPCExportedObject::withHandler(
            [seen = seen](const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply) {
                {
                    std::lock_guard lock(seen->mutex);
                    seen->onMainQueue.push_back(DispatchQueue::isMainQueue());
                    seen->arguments.push_back(arguments);
                }
                if (selector == kEcho) reply(arguments);
                if (selector == QLatin1String("twice:")) {
                    reply(arguments);
                    reply(stringArchive("second", "reply"));
                }
            }));
        connection->resume();
        return accept;
    }

    bool accept = true;
    pid_t peerPid = 0;
    uid_t peerUid = 0;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

}  // namespace

TEST_F(SocketPairTest, ListenerServesRequestsOnTheMainQueueInArrivalOrder)
{
    auto delegate = std::make_shared<EchoDelegate>();
    auto listener = NSXPCListener::listenerWithSocket(peerFd);
    peerFd = -1;
    listener->setDelegate(delegate);
    listener->resume();
    EXPECT_EQ(delegate->peerPid, ::getpid());
    EXPECT_EQ(delegate->peerUid, ::geteuid());

    auto client = makeClient();
    ASSERT_TRUE(client);
    const std::vector<QByteArray> sent = {stringArchive("n", "1"), stringArchive("n", "2"), stringArchive("n", "3")};
    for (const QByteArray& payload : sent) client->sendMessage(kEcho, payload, results.completion());
    ASSERT_TRUE(results.waitFor(3, 20.0, /*spinMain=*/true));

    const auto all = results.all();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(all[i].isSuccess()) << i;
        EXPECT_EQ(all[i].payload(), sent[i]) << i;
    }
    std::lock_guard lock(delegate->seen->mutex);
    EXPECT_EQ(delegate->seen->arguments, sent);
    EXPECT_EQ(delegate->seen->onMainQueue, std::vector<bool>(3, true));
    EXPECT_EQ(interruptions.count(), 0);
    EXPECT_EQ(invalidations.count(), 0);
}

TEST_F(SocketPairTest, EveryRequestGetsExactlyOneCompletion)
{
    auto delegate = std::make_shared<EchoDelegate>();
    auto listener = NSXPCListener::listenerWithSocket(peerFd);
    peerFd = -1;
    listener->setDelegate(delegate);
    listener->resume();
    auto client = makeClient();
    ASSERT_TRUE(client);

    client->sendMessage(QStringLiteral("drop:"), stringArchive("a", "b"), results.completion());
    client->sendMessage(QStringLiteral("twice:"), stringArchive("first", "reply"), results.completion());
    client->sendMessage(kEcho, stringArchive("after", "all"), results.completion());
    ASSERT_TRUE(results.waitFor(3, 20.0, true));

    const auto all = results.all();
    ASSERT_EQ(all.size(), 3u);
    ASSERT_FALSE(all[0].isSuccess());
    EXPECT_EQ(all[0].error(), NSXPCConnectionError::ReplyDropped);
    ASSERT_TRUE(all[1].isSuccess());
    EXPECT_EQ(archiveString(all[1].payload(), "first"), "reply");
    ASSERT_TRUE(all[2].isSuccess());
    EXPECT_EQ(archiveString(all[2].payload(), "after"), "all");
    EXPECT_TRUE(client->isValid());
}

TEST_F(SocketPairTest, ExportedSideClosesOnARequestOutsideItsInterface)
{
    struct Case {
        const char* name;
        QString selector;
        QByteArray arguments;
    };
    const std::vector<Case> cases = {
        {"selector not exported", QStringLiteral("rm:-rf:"), stringArchive("a", "b")},
        {"arguments not an archive", kEcho, QByteArray("plain bytes")},
        {"archive with a duplicate key",
         kEcho, qbytes(xpcsamples::ArchiveBuilder().boolean("k", true).boolean("k", true).bytes())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        LogCapture log;
        auto delegate = std::make_shared<EchoDelegate>();
        auto listener = NSXPCListener::listenerWithSocket(pair[1]);
        listener->setDelegate(delegate);
        listener->resume();

        Results local;
        Calls invalidated;
        auto client = NSXPCConnection::connectionWithSocket(pair[0]);
        ASSERT_TRUE(client);
        client->setReplyQueue(replies);
        client->setInvalidationHandler(invalidated.handler());
        client->resume();
        client->sendMessage(c.selector, c.arguments, local.completion());
        ASSERT_TRUE(local.waitFor(1, 20.0, /*spinMain=*/true));
        EXPECT_EQ(local.at(0).error(), NSXPCConnectionError::Interrupted);
        EXPECT_TRUE(invalidated.waitFor(1));
        EXPECT_TRUE(log.contains(Log::Level::error, QStringLiteral("malformed message")));
        std::lock_guard lock(delegate->seen->mutex);
        EXPECT_TRUE(delegate->seen->arguments.empty());  // the exported object never saw it
    }
}

TEST_F(SocketPairTest, TimeOutRunsOnVirtualTimeAndALateReplyIsIgnored)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    auto client = makeClient();
    ASSERT_TRUE(client);

    client->sendMessage(kEcho, stringArchive("k", "v"), results.completion(), 0.5);
    const auto request = readFrame(peerFd);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->selector, "echo:");

    scheduler->advance(0.4);
    EXPECT_EQ(results.count(), 0u);
    scheduler->advance(0.2);
    ASSERT_EQ(results.count(), 1u);
    EXPECT_EQ(results.at(0).error(), NSXPCConnectionError::TimedOut);

    // The reply arrives after all, then the answer to a second request.
    writeAll(peerFd, replyFrame(request->requestId, xpcsamples::ArchiveBuilder().string("late", "1").bytes()));
    client->sendMessage(kEcho, stringArchive("k", "2"), results.completion(), 0.5);
    const auto second = readFrame(peerFd);
    ASSERT_TRUE(second);
    writeAll(peerFd, replyFrame(second->requestId, second->payload));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (results.count() < 2 && std::chrono::steady_clock::now() < deadline) {
        scheduler->runUntilIdle();  // the reader's delivery, queued on virtual time
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(results.count(), 2u);
    ASSERT_TRUE(results.at(1).isSuccess());
    EXPECT_EQ(archiveString(results.at(1).payload(), "k"), "2");
    EXPECT_TRUE(client->isValid());
    // The answered request's time-out was cancelled.
    scheduler->advance(5.0);
    EXPECT_EQ(results.count(), 2u);
}

TEST_F(SocketPairTest, SynchronousMessageTimesOutOnVirtualTime)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    auto client = makeClient();
    ASSERT_TRUE(client);
    const double before = scheduler->clock().uptime();
    const NSXPCResult result = client->sendMessageSynchronously(kEcho, stringArchive("k", "v"), 0.5);
    EXPECT_EQ(result.error(), NSXPCConnectionError::TimedOut);
    EXPECT_NEAR(scheduler->clock().uptime() - before, 0.5, 1e-9);
    ASSERT_TRUE(readFrame(peerFd));  // it was sent
    EXPECT_TRUE(client->isValid());
    EXPECT_EQ(results.count(), 0u);
}

TEST_F(SocketPairTest, MalformedMessagesFromThePeerCloseTheConnection)
{
    struct Case {
        const char* name;
        std::function<xpcsamples::Bytes(std::uint64_t requestId)> bytes;
    };
    const std::vector<Case> cases = {
        {"length beyond the limit, no body sent",
         [](std::uint64_t) {
             const auto n = std::uint32_t(xpcwire::maximumBodyLength + 1);
             return xpcsamples::Bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
         }},
        {"unknown version",
         [](std::uint64_t id) {
             auto bytes = replyFrame(id, xpcsamples::ArchiveBuilder().bytes());
             bytes[4] = 7;
             return bytes;
         }},
        {"reply to a request never sent",
         [](std::uint64_t id) { return replyFrame(id + 100, xpcsamples::ArchiveBuilder().bytes()); }},
        {"reply that is no archive", [](std::uint64_t id) { return replyFrame(id, {'n', 'o'}); }},
        {"request for a selector the client does not export",
         [](std::uint64_t) {
             xpcwire::Frame frame;
             frame.requestId = 1;
             frame.selector = "echo:";
             frame.payload = xpcsamples::ArchiveBuilder().bytes();
             return xpcwire::encode(frame);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        LogCapture log;
        Results local;
        Calls invalidated;
        auto client = NSXPCConnection::connectionWithSocket(pair[0]);
        ASSERT_TRUE(client);
        client->setRemoteObjectInterface(testInterface());
        client->setReplyQueue(replies);
        client->setInvalidationHandler(invalidated.handler());
        client->resume();
        client->sendMessage(kEcho, stringArchive("k", "v"), local.completion());
        const auto request = readFrame(pair[1]);
        ASSERT_TRUE(request);
        writeAll(pair[1], c.bytes(request->requestId));

        ASSERT_TRUE(local.waitFor(1));
        EXPECT_EQ(local.at(0).error(), NSXPCConnectionError::Interrupted);
        EXPECT_TRUE(invalidated.waitFor(1));
        EXPECT_TRUE(peerClosed(pair[1]));
        EXPECT_TRUE(log.contains(Log::Level::error, QStringLiteral("malformed")));
        EXPECT_FALSE(client->isValid());
        ::close(pair[1]);
    }
}

TEST_F(SocketPairTest, PeerGoingAwayFailsWaitingMessagesAndInvalidates)
{
    auto client = makeClient();
    ASSERT_TRUE(client);
    client->sendMessage(kEcho, stringArchive("k", "v"), results.completion());
    ASSERT_TRUE(readFrame(peerFd));
    ::close(peerFd);
    peerFd = -1;

    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.at(0).error(), NSXPCConnectionError::Interrupted);
    ASSERT_TRUE(invalidations.waitFor(1));
    client->sendMessage(kEcho, stringArchive("k", "v"), results.completion());
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(results.at(1).error(), NSXPCConnectionError::Invalid);
    EXPECT_EQ(invalidations.count(), 1);
    EXPECT_EQ(interruptions.count(), 0);
}

TEST_F(SocketPairTest, InvalidateCompletesWaitingMessagesOnceAndReleasesHandlers)
{
    auto client = makeClient();
    ASSERT_TRUE(client);
    client->sendMessage(kEcho, stringArchive("k", "v"), results.completion());
    ASSERT_TRUE(readFrame(peerFd));
    client->invalidate();
    client->invalidate();
    client->sendMessage(kEcho, stringArchive("k", "v"), results.completion());
    ASSERT_TRUE(results.waitFor(2));
    ASSERT_TRUE(invalidations.waitFor(1));
    EXPECT_EQ(results.at(0).error(), NSXPCConnectionError::Invalid);
    EXPECT_EQ(results.at(1).error(), NSXPCConnectionError::Invalid);
    EXPECT_TRUE(peerClosed(peerFd));
    EXPECT_EQ(results.count(), 2u);
    EXPECT_EQ(invalidations.count(), 1);
}

TEST_F(SocketPairTest, ArgumentsOverTheLimitFailWithoutReachingThePeer)
{
    auto client = makeClient();
    ASSERT_TRUE(client);
    client->sendMessage(kEcho, QByteArray(qsizetype(xpcwire::maximumPayloadLength + 1), 'x'), results.completion());
    client->sendMessage(kEcho, stringArchive("small", "1"), results.completion());
    const auto first = readFrame(peerFd);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, xpcsamples::ArchiveBuilder().string("small", "1").bytes());
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(results.at(0).error(), NSXPCConnectionError::Invalid);
    EXPECT_TRUE(client->isValid());
}

TEST_F(SocketPairTest, RemoteProxyCallsTheReplyBlockOrTheErrorHandler)
{
    auto client = makeClient();
    ASSERT_TRUE(client);
    Results replied;
    Results failed;
    auto proxy = client->remoteObjectProxyWithErrorHandler([fail = failed.completion()](NSXPCConnectionError error) {
        fail(NSXPCResult::failure(error));
    });
    proxy.invoke(kEcho, stringArchive("k", "v"), [reply = replied.completion()](const QByteArray& payload) {
        reply(NSXPCResult::success(payload));
    });
    const auto request = readFrame(peerFd);
    ASSERT_TRUE(request);
    writeAll(peerFd, replyFrame(request->requestId, request->payload));
    ASSERT_TRUE(replied.waitFor(1));
    EXPECT_EQ(archiveString(replied.at(0).payload(), "k"), "v");

    proxy.invoke(kEcho, stringArchive("k", "v"), [reply = replied.completion()](const QByteArray& payload) {
        reply(NSXPCResult::success(payload));
    });
    ASSERT_TRUE(readFrame(peerFd));
    ::close(peerFd);
    peerFd = -1;
    ASSERT_TRUE(failed.waitFor(1));
    EXPECT_EQ(failed.at(0).error(), NSXPCConnectionError::Interrupted);
    EXPECT_EQ(replied.count(), 1u);
}

TEST(XPCSocketConnection, RefusesDescriptorsThatAreNoUnixStreamSocket)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    int datagram[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagram), 0);
    EXPECT_EQ(NSXPCConnection::connectionWithSocket(pipeFds[0]), nullptr);
    EXPECT_EQ(NSXPCConnection::connectionWithSocket(datagram[0]), nullptr);
    EXPECT_EQ(NSXPCConnection::connectionWithSocket(-1), nullptr);
    // The refused descriptors were closed.
    EXPECT_EQ(::fcntl(pipeFds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(datagram[0], F_GETFD), -1);
    ::close(pipeFds[1]);
    ::close(datagram[1]);
}

TEST(XPCListener, FinishesWhenItsConnectionEndsOrIsRefused)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto delegate = std::make_shared<EchoDelegate>();
        delegate->accept = accept;
        auto listener = NSXPCListener::listenerWithSocket(pair[1]);
        listener->setDelegate(delegate);
        bool finished = false;
        listener->setFinishedHandler([&] { finished = true; });
        listener->resume();
        EXPECT_EQ(listener->connection() != nullptr, accept);
        if (accept) ::close(pair[0]);
        else EXPECT_TRUE(peerClosed(pair[0]));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!finished && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(finished);
        if (!accept) ::close(pair[0]);
    }
}

TEST(XPCListener, ServiceListenerWithoutAnInheritedSocketFinishesAtOnce)
{
    qunsetenv(NSXPCConnection::serviceSocketEnvironmentVariable);
    NSXPCListener::resetServiceListenerForTesting();
    auto listener = NSXPCListener::serviceListener();
    bool finished = false;
    listener->setFinishedHandler([&] { finished = true; });
    listener->resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(finished);
    EXPECT_EQ(listener->connection(), nullptr);
    NSXPCListener::resetServiceListenerForTesting();
}
