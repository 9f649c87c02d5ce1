#include "DatabaseTestSupport.h"

#include "foundation/NotificationCenter.h"

namespace {

class SupportTest : public DatabaseTest {};

TEST_F(SupportTest, ObserveNotificationsEmitsAtSubscriptionAndOncePerPostOnTheMainQueue)
{
    int count = 0;
    auto subscription = observeNotifications({SyncAccount::didLogInNotification, SyncSettings::didChangeNotification})
                            .subscribe([&](const std::monostate&) { ++count; });
    EXPECT_EQ(count, 1);
    NotificationCenter::defaultCenter().post(SyncAccount::didLogInNotification);
    NotificationCenter::defaultCenter().post(QStringLiteral("SomethingElse"));
    scheduler->runUntilIdle();
    EXPECT_EQ(count, 2);
    NotificationCenter::defaultCenter().post(SyncSettings::didChangeNotification);
    scheduler->runUntilIdle();
    EXPECT_EQ(count, 3);
    subscription.dispose();
    NotificationCenter::defaultCenter().post(SyncSettings::didChangeNotification);
    scheduler->runUntilIdle();
    EXPECT_EQ(count, 3);
}

TEST_F(SupportTest, SyncIsNeverSignedInAndSignInReportsTheServiceUnreachable)
{
    SyncCoordinator coordinator;
    EXPECT_EQ(int(coordinator.getAvailability()), 0);
    std::optional<DatabaseError> reported;
    coordinator.signIn(QStringLiteral("a@b.c"), QStringLiteral("secret"), [&](const std::optional<DatabaseError>& e) { reported = e; });
    ASSERT_TRUE(reported);
    EXPECT_TRUE(reported->message().contains(QStringLiteral("cannot be reached")));
    // Only the web app's own addresses are opened.
    EXPECT_EQ(coordinator.account().openWebAppURL(QUrl(QStringLiteral("https://evil.example/x"))),
              SyncCoordinator::defaultWebAppURL());
}

TEST_F(SupportTest, PerformanceLoggerTimesWorkAndDropsBounces)
{
    PerformanceLogger::resetForTesting();
    const int answer = PerformanceLogger::logEvent(QStringLiteral("Work.compute"), [] { return 42; });
    EXPECT_EQ(answer, 42);
    PerformanceLogger::logEvent(QStringLiteral("Chart.data"), std::nullopt, {}, nullptr, true);
    PerformanceLogger::logEvent(QStringLiteral("Chart.data"), std::nullopt, {}, nullptr, true);
    scheduler->advance(1);
    PerformanceLogger::logEvent(QStringLiteral("Chart.data"), std::nullopt, {}, nullptr, true);
    EXPECT_EQ(PerformanceLogger::loggedEventNamesForTesting(),
              QStringList({QStringLiteral("Work.compute"), QStringLiteral("Chart.data"), QStringLiteral("Chart.data")}));
}

TEST_F(SupportTest, PerformanceLoggerClosureFormRunsEveryWorkButLogsBouncesOnce)
{
    PerformanceLogger::resetForTesting();
    const QString name = QStringLiteral("Provider.chartData");
    int runs = 0;
    const auto work = [&] { return ++runs; };
    EXPECT_EQ(PerformanceLogger::logEvent(name, {}, nullptr, true, false, false, work), 1);
    EXPECT_EQ(PerformanceLogger::logEvent(name, {}, nullptr, true, false, false, work), 2) << "a bounce still runs";
    EXPECT_EQ(PerformanceLogger::logEvent(name, {}, nullptr, false, true, false, work), 3) << "no bounce detection";
    scheduler->advance(1);
    bool sawFlag = false;
    PerformanceLogger::logEvent(name, {{QStringLiteral("rows"), 3}}, nullptr, true, true, true, [&](bool& cancelled) {
        sawFlag = !cancelled;
        cancelled = true;
    });
    EXPECT_TRUE(sawFlag);
    EXPECT_EQ(PerformanceLogger::loggedEventNamesForTesting(), QStringList({name, name, name}));
}

TEST_F(SupportTest, IntegrationDescriptorsKnowOnlyTheBuiltInKinds)
{
    for (const char* raw : {"com.apple.Reminders", "com.apple.ScreenTime", "com.apple.CallHistory"})
        EXPECT_TRUE(IntegrationDescriptor::fromRawValue(QString::fromLatin1(raw))) << raw;
    EXPECT_FALSE(IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.reminders")));
    EXPECT_FALSE(IntegrationDescriptor::fromRawValue(QString()));
}

}  // namespace

namespace {

TEST(ApplicationListTest, ChromiumBrowsersAreAmongTheWebBrowsers)
{
    EXPECT_TRUE(ApplicationList::chromeBasedBrowserBundleIDs().contains(QStringLiteral("com.google.Chrome")));
    for (const auto& id : ApplicationList::chromeBasedBrowserBundleIDs()) EXPECT_TRUE(ApplicationList::webBrowsing().contains(id));
    EXPECT_TRUE(ApplicationList::webBrowsing().contains(QStringLiteral("com.apple.Safari")));
    EXPECT_EQ(removingInvisibleControlCharacters(QStringLiteral("\u200EChat\u0007")), QStringLiteral("Chat"));
    EXPECT_DOUBLE_EQ(withoutFractionalSeconds(12.75), 12.0);
}

}  // namespace
