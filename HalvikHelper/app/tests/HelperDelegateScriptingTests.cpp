// The two script commands on the session bus (run under dbus-run-session;
// skipped without a bus).

#include "HelperDelegateTestSupport.h"

#include "app/HelperScriptingService.h"

#include "foundation/Profile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <cmath>
#include <limits>

namespace {

class RecordingTarget final : public HelperScriptingTarget {
public:
    QList<double> pauses;
    int resumes = 0;
    void pauseTrackingForTime(double seconds) override { pauses << seconds; }
    void resumeTracking() override { ++resumes; }
};

struct FolsCase {
    const char* name;
    QVariant fors;
    double seconds;
};

}  // namespace

class HelperScriptingArgumentTest : public ::testing::TestWithParam<FolsCase> {};

TEST_P(HelperScriptingArgumentTest, ForsIsReadAsSeconds)
{
    RecordingTarget target;
    QVariantMap arguments;
    if (GetParam().fors.isValid()) arguments.insert(HVPauseTrackingCommand::forsArgument, GetParam().fors);
    EXPECT_FALSE(HVPauseTrackingCommand(arguments).performDefaultImplementation(target).isValid());
    ASSERT_EQ(target.pauses.size(), 1);
    EXPECT_DOUBLE_EQ(target.pauses[0], GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HelperScriptingArgumentTest,
    ::testing::Values(FolsCase{"Integer", QVariant(900), 900}, FolsCase{"Real", QVariant(90.5), 90.5},
                      FolsCase{"Missing", QVariant(), 0}, FolsCase{"Text", QVariant(QStringLiteral("900")), 0},
                      FolsCase{"Negative", QVariant(-5), -5},
                      FolsCase{"NotANumber", QVariant(std::numeric_limits<double>::quiet_NaN()), 0},
                      FolsCase{"Infinite", QVariant(std::numeric_limits<double>::infinity()), 0},
                      FolsCase{"Huge", QVariant(1e300), HVPauseTrackingCommand::maximumSeconds}),
    [](const ::testing::TestParamInfo<FolsCase>& info) { return std::string(info.param.name); });

class HelperScriptingServiceTest : public HelperDelegateTest {
protected:
    void SetUp() override
    {
        HelperDelegateTest::SetUp();
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("scripting-test-client")));
        ASSERT_TRUE(client->isConnected());
    }

    void TearDown() override
    {
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("scripting-test-client"));
        HelperDelegateTest::TearDown();
    }

    // Calls a method from another connection, letting the service answer.
    QDBusMessage call(const QString& method, const QList<QVariant>& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(HelperScriptingService::serviceName(),
                                                              HelperScriptingService::objectPath,
                                                              HelperScriptingService::interfaceName, method);
        message.setArguments(arguments);
        return client->call(message, QDBus::BlockWithGui, 5000);
    }

    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<HelperScriptingService> service;
};

TEST_F(HelperScriptingServiceTest, CommandsReachTheTargetFromAnotherConnection)
{
    RecordingTarget target;
    service = std::make_unique<HelperScriptingService>(QDBusConnection::sessionBus(), [&] { return &target; });
    ASSERT_TRUE(service->start());
    EXPECT_TRUE(HelperScriptingService::serviceName().endsWith(Profile::scope()));

    EXPECT_EQ(call(QStringLiteral("PauseTracking"), {QVariant::fromValue(QDBusVariant(900))}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(QStringLiteral("PauseTracking"), {QVariant::fromValue(QDBusVariant(QStringLiteral("soon")))}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(QStringLiteral("PauseTracking")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(QStringLiteral("ResumeTracking")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(target.pauses, (QList<double>{900, 0, 0}));
    EXPECT_EQ(target.resumes, 1);
    EXPECT_EQ(service->refusedCalls(), 0);
}

TEST_F(HelperScriptingServiceTest, SecondServiceOfTheSameProfileDoesNotTakeTheName)
{
    service = std::make_unique<HelperScriptingService>();
    ASSERT_TRUE(service->start());
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("scripting-test-other"));
    {
        HelperScriptingService second(other);
        EXPECT_FALSE(second.start());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("scripting-test-other"));
    service->stop();
    EXPECT_FALSE(client->interface()->isServiceRegistered(HelperScriptingService::serviceName()).value());
}

TEST_F(HelperScriptingServiceTest, PauseCommandPausesTheApplicationDelegateAndResumeResumes)
{
    start();
    service = std::make_unique<HelperScriptingService>();
    ASSERT_TRUE(service->start());
    call(QStringLiteral("PauseTracking"), {QVariant::fromValue(QDBusVariant(600))});
    EXPECT_FALSE(InfoLogger::sharedInstance().shouldTrack());
    ASSERT_TRUE(delegate->resumeTrackingTimer);
    EXPECT_NEAR(delegate->resumeTrackingTimer->fireTime(), scheduler->clock().now() + 600, 0.01);
    call(QStringLiteral("ResumeTracking"));
    EXPECT_TRUE(InfoLogger::sharedInstance().shouldTrack());
    EXPECT_FALSE(delegate->resumeTrackingTimer);
}
