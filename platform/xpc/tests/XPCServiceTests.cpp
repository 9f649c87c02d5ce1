// The client side against a real service process (tests/TestService.cpp),
// started by the connection itself. Waits are real and bounded.
#include "XPCTestSupport.h"

#include "foundation/Bundle.h"
#include "xpc/XPCChannel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

using namespace xpctest;

namespace {

const QString kServiceName = QStringLiteral("info.kestrova.tests.XPCTestService");

NSXPCInterface serviceInterface()
{
    return NSXPCInterface::interfaceWithProtocol(QStringLiteral("XPCTestProtocol"), {});
}

bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

class ServiceProcessTest : public ::testing::Test {
protected:
    std::shared_ptr<NSXPCConnection> makeClient(double timeout = 20.0)
    {
        auto client = NSXPCConnection::initWithServiceExecutable(kServiceName, QStringLiteral(XPC_TEST_SERVICE));
        configure(*client, timeout);
        return client;
    }

    void configure(NSXPCConnection& client, double timeout)
    {
        client.setRemoteObjectInterface(serviceInterface());
        client.setReplyQueue(replies);
        client.setRequestTimeout(timeout);
        client.setInterruptionHandler(interruptions.handler());
        client.setInvalidationHandler(invalidations.handler());
        client.resume();
    }

    // Sends one message and waits for its completion.
    NSXPCResult call(NSXPCConnection& client, const QString& selector, const QByteArray& arguments = stringArchive("k", "v"))
    {
        const std::size_t before = results.count();
        client.sendMessage(selector, arguments, results.completion());
        EXPECT_TRUE(results.waitFor(before + 1));
        return results.count() > before ? results.at(before) : NSXPCResult::failure(NSXPCConnectionError::Invalid);
    }

    DispatchQueue replies{QStringLiteral("xpc.tests.service-replies")};
    Results results;
    Calls interruptions;
    Calls invalidations;
};

}  // namespace

TEST_F(ServiceProcessTest, StartsTheServiceOnFirstUseAndEchoes)
{
    auto client = makeClient();
    EXPECT_EQ(client->processIdentifier(), 0);  // nothing started yet
    const QByteArray record = qbytes(xpcsamples::sampleDetailsArchive());
    const NSXPCResult result = call(*client, QStringLiteral("echo:"), record);
    ASSERT_TRUE(result.isSuccess()) << describeNSXPCConnectionError(result.error()).toStdString();
    EXPECT_EQ(result.payload(), record);
    const pid_t service = client->processIdentifier();
    EXPECT_GT(service, 0);
    EXPECT_NE(service, ::getpid());
    // The same process serves the next message.
    EXPECT_TRUE(call(*client, QStringLiteral("echo:")).isSuccess());
    EXPECT_EQ(client->processIdentifier(), service);
    client->invalidate();
    EXPECT_TRUE(processGone(service));
    EXPECT_EQ(interruptions.count(), 0);
}

TEST_F(ServiceProcessTest, ServiceSeesThisProcessAsPeerAndInheritsOnlyItsSocket)
{
    auto client = makeClient();
    const NSXPCResult peer = call(*client, QStringLiteral("peer:"));
    ASSERT_TRUE(peer.isSuccess());
    EXPECT_EQ(archiveInteger(peer.payload(), "pid"), ::getpid());
    EXPECT_EQ(archiveInteger(peer.payload(), "uid"), std::int64_t(::geteuid()));

    const NSXPCResult fds = call(*client, QStringLiteral("fds:"));
    ASSERT_TRUE(fds.isSuccess());
    const std::int64_t socket = archiveInteger(fds.payload(), "socket");
    EXPECT_GE(socket, 3);
    // The standard descriptors this process has, and the socket: nothing else.
    std::string expected;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) expected += std::to_string(fd) + ",";
    }
    expected += std::to_string(socket);
    EXPECT_EQ(archiveString(fds.payload(), "fds"), expected);
    EXPECT_EQ(archiveInteger(fds.payload(), "self"), client->processIdentifier());
}

TEST_F(ServiceProcessTest, AServiceThatFailsIsReplacedOnTheNextMessage)
{
    struct Case {
        const char* selector;
        NSXPCConnectionError expected;
        double timeout;
        Log::Level level;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"crash:", NSXPCConnectionError::Interrupted, 20.0, Log::Level::notice, "closed"},
        {"garbage:", NSXPCConnectionError::Interrupted, 20.0, Log::Level::error, "malformed frame"},
        {"hang:", NSXPCConnectionError::TimedOut, 0.3, Log::Level::error, "in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        LogCapture log;
        Calls interrupted;
        Calls invalidated;
        auto client = makeClient(c.timeout);
        client->setInterruptionHandler(interrupted.handler());
        client->setInvalidationHandler(invalidated.handler());
        ASSERT_TRUE(call(*client, QStringLiteral("echo:")).isSuccess());
        const pid_t first = client->processIdentifier();

        const NSXPCResult failed = call(*client, QString::fromLatin1(c.selector));
        ASSERT_FALSE(failed.isSuccess());
        EXPECT_EQ(failed.error(), c.expected) << describeNSXPCConnectionError(failed.error()).toStdString();
        EXPECT_TRUE(interrupted.waitFor(1));
        EXPECT_TRUE(log.contains(c.level, QString::fromLatin1(c.logged)));
        EXPECT_EQ(client->processIdentifier(), 0);
        EXPECT_TRUE(processGone(first));  // stopped and reaped
        EXPECT_TRUE(client->isValid());

        const NSXPCResult again = call(*client, QStringLiteral("echo:"), stringArchive("again", "yes"));
        ASSERT_TRUE(again.isSuccess());
        EXPECT_EQ(archiveString(again.payload(), "again"), "yes");
        EXPECT_NE(client->processIdentifier(), first);
        EXPECT_EQ(interrupted.count(), 1);
        EXPECT_EQ(invalidated.count(), 0);
        client.reset();  // ends the connection and its handlers here
    }
}

TEST_F(ServiceProcessTest, UnansweredRequestFailsButKeepsTheService)
{
    auto client = makeClient();
    const NSXPCResult dropped = call(*client, QStringLiteral("drop:"));
    EXPECT_EQ(dropped.error(), NSXPCConnectionError::ReplyDropped);
    const pid_t service = client->processIdentifier();
    EXPECT_GT(service, 0);
    EXPECT_TRUE(call(*client, QStringLiteral("twice:"), stringArchive("n", "1")).isSuccess());
    EXPECT_TRUE(call(*client, QStringLiteral("echo:"), stringArchive("n", "2")).isSuccess());
    EXPECT_EQ(results.count(), 3u);
    EXPECT_EQ(client->processIdentifier(), service);
    EXPECT_EQ(interruptions.count(), 0);
}

TEST_F(ServiceProcessTest, MessagesInFlightWhenTheServiceDiesAllFailOnce)
{
    auto client = makeClient();
    ASSERT_TRUE(call(*client, QStringLiteral("echo:")).isSuccess());
    // The crash is handled first; the echo behind it never gets an answer.
    client->sendMessage(QStringLiteral("crash:"), stringArchive("k", "v"), results.completion());
    client->sendMessage(QStringLiteral("echo:"), stringArchive("k", "v"), results.completion());
    ASSERT_TRUE(results.waitFor(3));
    EXPECT_EQ(results.at(1).error(), NSXPCConnectionError::Interrupted);
    EXPECT_EQ(results.at(2).error(), NSXPCConnectionError::Interrupted);
    EXPECT_TRUE(interruptions.waitFor(1));
    EXPECT_EQ(interruptions.count(), 1);
}

TEST_F(ServiceProcessTest, AServiceThatCannotStartInvalidatesTheConnection)
{
    LogCapture log;
    auto client = NSXPCConnection::initWithServiceExecutable(kServiceName, QStringLiteral("/nonexistent/service"));
    configure(*client, 20.0);
    EXPECT_EQ(call(*client, QStringLiteral("echo:")).error(), NSXPCConnectionError::Invalid);
    EXPECT_TRUE(invalidations.waitFor(1));
    EXPECT_FALSE(client->isValid());
    EXPECT_EQ(call(*client, QStringLiteral("echo:")).error(), NSXPCConnectionError::Invalid);
    EXPECT_EQ(invalidations.count(), 1);
    EXPECT_TRUE(log.contains(Log::Level::error, QStringLiteral("cannot start the service")));
}

TEST_F(ServiceProcessTest, ServiceNameIsFoundInTheMainBundlesXPCServices)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString app = root.filePath(QStringLiteral("Host.app"));
    const QString service = app + QStringLiteral("/Contents/XPCServices/Other.xpc");
    const QString decoy = app + QStringLiteral("/Contents/XPCServices/Decoy.xpc");
    for (const QString& bundle : {service, decoy}) ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
    auto writePlist = [](const QString& bundle, const QString& identifier) {
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write(QStringLiteral(
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>CFBundleIdentifier</key><string>%1</string>"
                        "<key>CFBundleExecutable</key><string>Service</string></dict></plist>\n")
                        .arg(identifier)
                        .toUtf8());
    };
    writePlist(service, kServiceName);
    writePlist(decoy, QStringLiteral("info.kestrova.tests.Decoy"));
    ASSERT_TRUE(QFile::link(QStringLiteral(XPC_TEST_SERVICE), service + QStringLiteral("/Contents/MacOS/Service")));
    Bundle::setMainBundlePathForTesting(app);

    auto client = NSXPCConnection::initWithServiceName(kServiceName);
    configure(*client, 20.0);
    EXPECT_TRUE(call(*client, QStringLiteral("echo:")).isSuccess());
    EXPECT_EQ(client->serviceName(), kServiceName);

    auto missing = NSXPCConnection::initWithServiceName(QStringLiteral("info.kestrova.tests.Missing"));
    configure(*missing, 20.0);
    EXPECT_EQ(call(*missing, QStringLiteral("echo:")).error(), NSXPCConnectionError::Invalid);
    Bundle::resetMainForTesting();
}

TEST_F(ServiceProcessTest, SynchronousMessagesAnswerOrTimeOutOnTheCallersThread)
{
    auto client = makeClient();
    const QByteArray record = qbytes(xpcsamples::sampleDetailsArchive());
    const NSXPCResult echoed = client->sendMessageSynchronously(QStringLiteral("echo:"), record);
    ASSERT_TRUE(echoed.isSuccess());
    EXPECT_EQ(echoed.payload(), record);
    const pid_t first = client->processIdentifier();

    const NSXPCResult hung = client->sendMessageSynchronously(QStringLiteral("hang:"), record, 0.3);
    EXPECT_EQ(hung.error(), NSXPCConnectionError::TimedOut);
    EXPECT_TRUE(processGone(first));
    EXPECT_TRUE(interruptions.waitFor(1));

    const NSXPCResult crashed = client->sendMessageSynchronously(QStringLiteral("crash:"), record);
    EXPECT_EQ(crashed.error(), NSXPCConnectionError::Interrupted);
    EXPECT_TRUE(client->sendMessageSynchronously(QStringLiteral("echo:"), record).isSuccess());
    EXPECT_EQ(results.count(), 0u);  // nothing went through the reply queue
}

TEST_F(ServiceProcessTest, ConcurrentSynchronousCallersEachGetTheirOwnAnswer)
{
    auto client = makeClient();
    ASSERT_TRUE(client->sendMessageSynchronously(QStringLiteral("echo:"), stringArchive("warm", "up")).isSuccess());
    constexpr int kThreads = 4;
    constexpr int kCalls = 50;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const QByteArray record = stringArchive("caller" + std::to_string(t), std::to_string(i));
                const NSXPCResult result = client->sendMessageSynchronously(QStringLiteral("echo:"), record);
                if (!result.isSuccess() || result.payload() != record) ++mismatches;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(results.count(), 0u);  // nothing went through the reply queue
}

TEST(XPCServiceLifetime, ServiceEndsCleanlyWhenItsClientGoesAway)
{
    QString error;
    const auto spawned = xpcchannel::spawnService(QStringLiteral(XPC_TEST_SERVICE), {},
                                                  NSXPCConnection::serviceSocketEnvironmentVariable, &error);
    ASSERT_TRUE(spawned) << error.toStdString();
    ::close(spawned->fd);
    int status = -1;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((done = ::waitpid(spawned->pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done == 0) {
        ::kill(spawned->pid, SIGKILL);
        ::waitpid(spawned->pid, &status, 0);
    }
    ASSERT_EQ(done, spawned->pid) << "the service kept running";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
