// The helper's client against the real service executable from the build
// tree's bundle. Both processes see the same static simulated desktop (the
// service inherits HALVIK_DESKTOP and HALVIK_HOME). Waits are real and
// bounded by the client's 0.5 s time-out.
#include "extraction/InfoExtractorServiceClient.h"

#include "ActivityRecords/HVActivity.h"
#include "ActivityRecords/KeyedArchive.h"
#include "appkit/Workspace.h"
#include "applevents/AppleEvents.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

const QString kFixture = QStringLiteral(HALVIK_SERVICE_FIXTURES "/desktop.json");

class ServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDesktop = qgetenv("HALVIK_DESKTOP");
        qputenv("HALVIK_DESKTOP", QByteArray("simulator:") + kFixture.toUtf8());
        Desktop::reset();
        AppleEvents::reset();
    }
    void TearDown() override
    {
        client.reset();
        Desktop::reset();
        AppleEvents::reset();
        if (m_savedDesktop.isNull())
            qunsetenv("HALVIK_DESKTOP");
        else
            qputenv("HALVIK_DESKTOP", m_savedDesktop);
    }

    std::shared_ptr<InfoExtractorServiceClient> startClient(const QString& executable = QStringLiteral(HALVIK_SERVICE_EXECUTABLE))
    {
        client = InfoExtractorServiceClient::withConnection(
            NSXPCConnection::initWithServiceExecutable(InfoExtractorServiceClient::serviceName(), executable));
        return client;
    }

    std::shared_ptr<HVActivity> sample(pid_t pid)
    {
        auto application = RunningApplication::runningApplicationWithProcessIdentifier(pid);
        EXPECT_TRUE(application) << pid;
        auto details = HVActivityDetails::create();
        details->setWindowTitle(QStringLiteral("Window of %1").arg(pid));
        return HVActivity::initWithRunningApplication(application, details);
    }

    std::shared_ptr<InfoExtractorServiceClient> client;

private:
    QByteArray m_savedDesktop;
};

// What the service fills for the scriptable application: the get-paths
// extractor's answer, or, while the service is built without extractors,
// the mark that none applies.
void expectFilled(const HVActivityDetails& details, const QString& windowTitle)
{
    EXPECT_EQ(details.windowTitle(), windowTitle);
#ifdef HALVIK_SERVICE_HAS_EXTRACTORS
    EXPECT_EQ(details.pathComponents(), (QStringList{QStringLiteral("Notes"), QStringLiteral("Today")}));
    EXPECT_EQ(details.automationConsentState(), AutomationConsentState::granted);
    EXPECT_FALSE(details.noInfoExtractorFound());
#else
    EXPECT_TRUE(details.noInfoExtractorFound());
#endif
}

}  // namespace

TEST_F(ServiceClientTest, FillsTheRecordSurvivesAKilledServiceAndStartsItAgain)
{
    ASSERT_TRUE(startClient());

    // 1. The first request starts the service and gets the filled record,
    // in the same details object the sample holds.
    auto first = sample(601);
    const auto held = first->details();
    ASSERT_TRUE(client->enrich(first));
    EXPECT_EQ(first->details(), held);
    expectFilled(*held, QStringLiteral("Window of 601"));
    const pid_t servicePid = client->connection()->processIdentifier();
    ASSERT_GT(servicePid, 0);

    // An application without extractor comes back marked.
    auto plain = sample(602);
    ASSERT_TRUE(client->enrich(plain));
    EXPECT_TRUE(plain->details()->noInfoExtractorFound());
    EXPECT_EQ(plain->details()->automationConsentState(), AutomationConsentState::notDetermined);

    // 2. The service dies while a request waits: the record stays as it was.
    ASSERT_EQ(::kill(servicePid, SIGSTOP), 0);  // holds the request in flight
    std::thread killer([servicePid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ::kill(servicePid, SIGKILL);
    });
    auto during = sample(601);
    const HVActivityDetails before = *during->details();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client->enrich(during));
    const qint64 waited = timer.elapsed();
    killer.join();
    EXPECT_EQ(*during->details(), before);
    EXPECT_LT(waited, 2000);  // bounded by the client's time-out, with slack for slow machines

    // 3. The next request starts a new service that works.
    auto after = sample(601);
    ASSERT_TRUE(client->enrich(after));
    expectFilled(*after->details(), QStringLiteral("Window of 601"));
    EXPECT_NE(client->connection()->processIdentifier(), servicePid);
}

TEST_F(ServiceClientTest, AServiceThatHangsCostsOneTimeOutAndIsReplaced)
{
    ASSERT_TRUE(startClient());
    auto first = sample(602);
    ASSERT_TRUE(client->enrich(first));
    const pid_t servicePid = client->connection()->processIdentifier();
    ASSERT_GT(servicePid, 0);

    ASSERT_EQ(::kill(servicePid, SIGSTOP), 0);
    auto stalled = sample(601);
    const HVActivityDetails before = *stalled->details();
    EXPECT_FALSE(client->enrich(stalled));
    EXPECT_EQ(*stalled->details(), before);

    auto next = sample(601);
    ASSERT_TRUE(client->enrich(next));
    expectFilled(*next->details(), QStringLiteral("Window of 601"));
    EXPECT_NE(client->connection()->processIdentifier(), servicePid);
}

TEST_F(ServiceClientTest, NothingIsSentForNoActivityOrNoRealPid)
{
    // An executable that does not exist: any request would fail, but none
    // is even attempted here.
    ASSERT_TRUE(startClient(QStringLiteral("/nonexistent/HalvikInfoExtractorService")));
    EXPECT_FALSE(client->enrich(nullptr));
    EXPECT_EQ(client->connection()->processIdentifier(), 0);

    auto failing = sample(601);
    const HVActivityDetails before = *failing->details();
    EXPECT_FALSE(client->enrich(failing));  // the service cannot be started
    EXPECT_EQ(*failing->details(), before);
}

TEST_F(ServiceClientTest, TheServiceDropsAConnectionThatSendsNoRecord)
{
    // A peer that sends bytes that are no record's archive loses its
    // connection; the service never answers them.
    auto raw = NSXPCConnection::initWithServiceExecutable(InfoExtractorServiceClient::serviceName(),
                                                          QStringLiteral(HALVIK_SERVICE_EXECUTABLE));
    raw->setRequestTimeout(5.0);
    raw->resume();
    const NSXPCResult refused =
        raw->sendMessageSynchronously(InfoExtractorServiceClient::selector(), QByteArray("HVKA\x01\x00\x00\x00\x09"), 5.0);
    EXPECT_FALSE(refused.isSuccess());
    raw->invalidate();

    // Well-formed requests on a connection of their own are served.
    ASSERT_TRUE(startClient());
    auto activity = sample(601);
    EXPECT_TRUE(client->enrich(activity));
    expectFilled(*activity->details(), QStringLiteral("Window of 601"));
}

TEST(ServiceClientRequest, CarriesThePidBesideTheRecordKeys)
{
    auto details = HVActivityDetails::create();
    details->setDocumentPath(QStringLiteral("/tmp/a.txt"));
    const QByteArray bytes = InfoExtractorServiceClient::requestArguments(*details, 777);
    const auto archive = KeyedUnarchiver::fromData(bytes);
    ASSERT_TRUE(archive);
    const ArchiveValue* pid = archive->valueForKey(QStringLiteral("processIdentifier"));
    ASSERT_TRUE(pid);
    EXPECT_TRUE(pid->isInteger());
    EXPECT_EQ(pid->toInteger(), 777);
    EXPECT_EQ(*HVActivityDetails::fromArchivedData(bytes), *details);
}
