// The integrations engine's notifications, permission answers and updater.
#include "HalvikIntegrations/HalvikIntegrations.h"

#include "HalvikDatabase/tests/DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class IntegrationsEngineTest : public DatabaseTest {
protected:
    void TearDown() override
    {
        IntegrationServiceLocator::resetForTesting();
        DatabaseTest::TearDown();
    }

    Integration create(const QString& raw, const QString& title)
    {
        Integration made;
        db->mutate([&](DatabaseMutator& m) {
            made = Integration::Create{raw, raw, title}.enforcePermissionsAndApply(m);
        });
        return made;
    }
};

TEST_F(IntegrationsEngineTest, TypedNotificationsCarryTheirPayloadsToTheMainQueueOnly)
{
    const auto screenTime = *IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.ScreenTime"));
    std::vector<QString> log;
    auto completed = IntegrationNotifications::observe<IntegrationCreationCompleted>(
        [&](const IntegrationCreationCompleted& n) {
            EXPECT_TRUE(DispatchQueue::isMainQueue());
            log.push_back(n.descriptor.rawValue() + QStringLiteral(" ") + QString::number(n.mutations.size()));
        });
    auto failed = IntegrationNotifications::observe<IntegrationCreationFailed>(
        [&](const IntegrationCreationFailed& n) {
            EXPECT_TRUE(DispatchQueue::isMainQueue());
            log.push_back(QStringLiteral("failed: ") + n.error);
        });
    auto status = IntegrationNotifications::observe<IntegrationStatusChanged>(
        [&](const IntegrationStatusChanged&) { log.push_back(QStringLiteral("status")); });

    IntegrationNotifications::post(IntegrationCreationCompleted{
        screenTime, {Integration::Create{screenTime.rawValue(), screenTime.rawValue(), QStringLiteral("Screen Time")}}});
    EXPECT_TRUE(log.empty()) << "delivery waits for the main queue";
    scheduler->runUntilIdle();
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("com.apple.ScreenTime 1")}))
        << "only the observer of that type hears it";

    // From a worker thread: forwarded to the main queue.
    log.clear();
    std::thread worker([] { IntegrationNotifications::post(IntegrationCreationFailed{QStringLiteral("No access.")}); });
    worker.join();
    scheduler->runUntilIdle();
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("failed: No access.")}));

    // A released token ends the observation, also for a post still queued.
    log.clear();
    IntegrationNotifications::post(IntegrationStatusChanged{});
    status.reset();
    IntegrationNotifications::post(IntegrationStatusChanged{});
    scheduler->runUntilIdle();
    EXPECT_TRUE(log.empty());
}

TEST_F(IntegrationsEngineTest, ACreationRecordsOneIntegrationOfTheKindAndSingleInstanceKindsAreSetUpOnce)
{
    const auto reminders = *IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.Reminders"));
    const auto screenTime = *IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.ScreenTime"));
    ASSERT_TRUE(reminders.metadata().isSingleInstance);
    EXPECT_FALSE(IntegrationCreation::isAlreadySetUp(reminders, {}));

    const auto completed = IntegrationCreation::completion(reminders);
    EXPECT_EQ(completed.descriptor, reminders);
    ASSERT_EQ(completed.mutations.size(), 1u);
    write([&](DatabaseMutator& m) { m.applyAny(completed.mutations); });

    const auto stored = HalvikIntegrationsDatabaseAdapter(db).integrations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].descriptorIdentifier, reminders.rawValue());
    EXPECT_EQ(stored[0].matchingIdentifier, reminders.metadata().matchingIdentifier);
    EXPECT_EQ(stored[0].displayTitle, reminders.metadata().title);
    EXPECT_TRUE(IntegrationCreation::isAlreadySetUp(reminders, stored));
    EXPECT_FALSE(IntegrationCreation::isAlreadySetUp(screenTime, stored)) << "another kind is not set up";
}

TEST_F(IntegrationsEngineTest, PermissionsAreRefusedHereUnlessATestAnswers)
{
    auto& service = IntegrationServiceLocator::defaultLocator().permissionService();
    for (const auto& descriptor : IntegrationDescriptor::allDescriptors())
        EXPECT_FALSE(service.arePermissionsGranted(descriptor)) << descriptor.rawValue().toStdString();

    service.setAnswerForTesting(
        [](const IntegrationDescriptor& d) { return d.rawValue() == QStringLiteral("com.apple.Reminders"); });
    EXPECT_TRUE(service.arePermissionsGranted(*IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.Reminders"))));
    EXPECT_FALSE(service.arePermissionsGranted(*IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.ScreenTime"))));

    IntegrationServiceLocator::resetForTesting();
    EXPECT_FALSE(service.arePermissionsGranted(*IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.Reminders"))));
}

TEST_F(IntegrationsEngineTest, UpdaterReachesTheNamedIntegrationsOrAllOfThemAndCompletesOnce)
{
    const auto reminders = create(QStringLiteral("com.apple.Reminders"), QStringLiteral("Reminders"));
    const auto calls = create(QStringLiteral("com.apple.CallHistory"), QStringLiteral("Calls"));
    IntegrationsUpdater updater{HalvikIntegrationsDatabaseAdapter(db)};

    int completions = 0;
    IntegrationsUpdater::Result result = QStringLiteral("not called");
    const auto completion = [&](IntegrationsUpdater::Result r) {
        ++completions;
        result = r;
    };

    updater.updateIntegrations(IntegrationsUpdater::Identifiers{calls.id, Identifier<Integration>(9999)}, completion);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(updater.lastUpdatedIdentifiers(), IntegrationsUpdater::Identifiers{calls.id}) << "unknown ones are skipped";

    updater.updateIntegrations(std::nullopt, completion);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(updater.lastUpdatedIdentifiers(), (IntegrationsUpdater::Identifiers{reminders.id, calls.id}));
    EXPECT_EQ(updater.updateCount(), 2);
}

}  // namespace
