// Distributed notifications: in-process delivery, and across processes on
// the session bus (the test run provides a private one).
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

constexpr int kBoundMs = 20000;  // only reached when something is broken

TEST(DistributedNotifications, PathCarriesTheProfileScope)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    EXPECT_EQ(center.objectPath(), QStringLiteral("/info/kestrova/Halvik/Distributed/") + Profile::scope());
}

TEST(DistributedNotifications, PostingProcessHearsItselfOnTheMainQueue)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler installed(scheduler);
    auto& center = DistributedNotificationCenter::defaultCenter();
    std::vector<DistributedNotification> heard;
    bool onMain = false;
    auto token = center.addObserver(QStringLiteral("info.kestrova.test.Local"), [&](const DistributedNotification& n) {
        onMain = DispatchQueue::isMainQueue();
        heard.push_back(n);
    });
    auto all = center.addObserver(QString(), [&](const DistributedNotification&) {});

    center.post(QStringLiteral("info.kestrova.test.Local"), QStringLiteral("sender"),
                {{QStringLiteral("text"), QStringLiteral("hello")},
                 {QStringLiteral("number"), 42},
                 {QStringLiteral("flag"), true},
                 {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                 {QStringLiteral("nested"), QVariantMap{{QStringLiteral("x"), 1}}}});
    center.post(QStringLiteral("info.kestrova.test.Unrelated"));
    EXPECT_TRUE(heard.empty()) << "delivery goes through the main queue";
    scheduler->runUntilIdle();

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(heard[0].object, QStringLiteral("sender"));
    const QVariantMap& info = heard[0].userInfo;
    EXPECT_EQ(info.value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
    EXPECT_EQ(info.value(QStringLiteral("number")).toInt(), 42);
    EXPECT_TRUE(info.value(QStringLiteral("flag")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("list")).toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(info.contains(QStringLiteral("nested"))) << "only flat values travel";
}

TEST(DistributedNotifications, WithoutASessionBusDeliversInProcess)
{
    // Hide the bus from a new centre (the shared connection, if any, stays).
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    auto center = std::make_unique<DistributedNotificationCenter>();
    if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_FALSE(center->isConnectedToBus());
    EXPECT_FALSE(center->flush());

    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler installed(scheduler);
    QStringList heard;
    auto token = center->addObserver(QStringLiteral("info.kestrova.test.Offline"),
                                     [&](const DistributedNotification& n) { heard << n.userInfo.value(QStringLiteral("k")).toString(); });
    center->post(QStringLiteral("info.kestrova.test.Offline"), {{QStringLiteral("k"), QStringLiteral("v")}});
    scheduler->runUntilIdle();
    EXPECT_EQ(heard, QStringList{QStringLiteral("v")});
}

class CrossProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (DistributedNotificationCenter::defaultCenter().isConnectedToBus()) return;
        // A configured bus that cannot be reached is a failure, not a skip.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "the session bus is configured but unreachable";
        GTEST_SKIP() << "no session bus (run the tests under dbus-run-session)";
    }

    // Runs the poster with `home` as its profile and waits for it to exit.
    static int post(const QString& home, const QString& name, const QStringList& pairs)
    {
        QProcess poster;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVIK_HOME"), home);
        poster.setProcessEnvironment(environment);
        poster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        poster.start(QStringLiteral(HALVIK_DISTRIBUTED_POSTER), QStringList{name} + pairs);
        if (!poster.waitForFinished(kBoundMs)) {
            poster.kill();
            poster.waitForFinished(kBoundMs);
            return -1;
        }
        return poster.exitStatus() == QProcess::NormalExit ? poster.exitCode() : -1;
    }

    static QString ownHome() { return qEnvironmentVariable("HALVIK_HOME"); }
};

TEST_F(CrossProcess, SameProfileHearsAnotherProcessAndOtherProfilesDoNot)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    std::vector<DistributedNotification> heard;
    auto token = center.addObserver(QString(), [&](const DistributedNotification& n) { heard.push_back(n); });

    // First a post from another profile, then one from ours: once ours has
    // arrived, the other one would have arrived before it.
    QTemporaryDir otherHome(QDir::tempPath() + QStringLiteral("/halvik-test-other-XXXXXX"));
    ASSERT_TRUE(otherHome.isValid());
    ASSERT_EQ(post(otherHome.path(), QStringLiteral("info.kestrova.test.Foreign"), {}), 0);
    ASSERT_EQ(post(ownHome(), QStringLiteral("info.kestrova.test.Ping"),
                   {QStringLiteral("state=busy"), QStringLiteral("path=/tmp/a b")}),
              0);

    QDeadlineTimer deadline(kBoundMs);
    while (heard.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, QStringLiteral("info.kestrova.test.Ping"));
    EXPECT_EQ(heard[0].userInfo.value(QStringLiteral("state")).toString(), QStringLiteral("busy"));
    EXPECT_EQ(heard[0].userInfo.value(QStringLiteral("path")).toString(), QStringLiteral("/tmp/a b"));
    EXPECT_NE(heard[0].userInfo.value(QStringLiteral("pid")).toLongLong(), QCoreApplication::applicationPid());
}

}  // namespace
