#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/SampleData.h"

#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

class DatabaseWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("wrapper-%1.sqlite").arg(++counter));
        configuration.errorPresenter = [this](const DatabaseError& e, const QString&, int) { presented << e.message(); };
        wrapper = std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open(configuration));
    }
    void TearDown() override
    {
        DatabaseWrapper::resetForTesting();
        wrapper.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<DatabaseWrapper> wrapper;
    QStringList presented;
};

TEST_F(DatabaseWrapperTest, SharedInstanceIsAbsentUntilSetAndReleasedByNone)
{
    EXPECT_FALSE(DatabaseWrapper::sharedInstance());
    DatabaseWrapper::setSharedInstance(wrapper);
    EXPECT_EQ(DatabaseWrapper::sharedInstance(), wrapper);
    std::weak_ptr<PotentiallyMutableDatabase> db = wrapper->db();
    wrapper.reset();
    DatabaseWrapper::setSharedInstance(nullptr);
    EXPECT_FALSE(DatabaseWrapper::sharedInstance());
    EXPECT_TRUE(db.expired());
}

TEST_F(DatabaseWrapperTest, SampleDataFillsAnEmptyDatabaseOnceAndIsMarked)
{
    DatabaseWrapper::setSharedInstance(wrapper);
    EXPECT_FALSE(DatabaseWrapper::usingSampleData());
    wrapper->generateSampleDataIfNeeded(SampleDataGenerator::defaultSampleDataSources());
    EXPECT_TRUE(DatabaseWrapper::usingSampleData());
    auto holder = wrapper->db()->combinedProjectsHolder().value();
    ASSERT_FALSE(holder->projectWrappersByID.empty());
    for (const auto& [id, w] : holder->projectWrappersByID) EXPECT_TRUE(w->backingEntity->isSample);
    EXPECT_FALSE(wrapper->db()->undoManager()->canUndo());

    const DateRangeHolder everything(-1e10, 1e10);
    const auto activities = wrapper->db()->appActivities(everything);
    ASSERT_GT(activities.size(), 20u);
    const Device sampleDevice = wrapper->db()->devicesHolder().value()->devicesByGlobalID.at(SampleDataGenerator::sampleDeviceGlobalID);
    int assigned = 0;
    for (const auto& a : activities) {
        EXPECT_EQ(a.deviceID, sampleDevice.id);
        assigned += a.projectID.has_value();
    }
    EXPECT_GT(assigned, 0);  // the sample rules took part
    EXPECT_FALSE(wrapper->db()->taskActivities(everything).empty());

    wrapper->generateSampleDataIfNeeded(SampleDataGenerator::defaultSampleDataSources());
    EXPECT_EQ(wrapper->db()->appActivities(everything).size(), activities.size());
}

TEST_F(DatabaseWrapperTest, DatabaseWithUserDataGetsNoSampleData)
{
    wrapper->db()->mutate([](DatabaseMutator& m) {
        m.insertProject(std::nullopt, QStringLiteral("Mine"), std::nullopt, std::nullopt, QColor(), 0, false, std::nullopt, {});
    });
    wrapper->generateSampleDataIfNeeded(SampleDataGenerator::defaultSampleDataSources());
    EXPECT_EQ(wrapper->db()->combinedProjectsHolder().value()->projectWrappersByID.size(), 1u);
    EXPECT_TRUE(wrapper->db()->appActivities(DateRangeHolder(-1e10, 1e10)).empty());
}

TEST_F(DatabaseWrapperTest, BackupThenImportThroughTheImporterIsIdempotent)
{
    wrapper->generateSampleDataIfNeeded(SampleDataGenerator::defaultSampleDataSources());
    wrapper->createAutomaticBackup();
    const QStringList packages = QDir(BackupPackage::automaticBackupsFolder())
                                     .entryList({QStringLiteral("*.halviksbackup")}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(packages.size(), 1);
    const QString package = QDir(BackupPackage::automaticBackupsFolder()).filePath(packages.first());

    PotentiallyMutableDatabase::Configuration other;
    other.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("restored.sqlite"));
    auto restored = PotentiallyMutableDatabase::open(other);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(restored->mutateOrPresentError(QStringLiteral("AppDelegate.cpp"), 1, [&](DatabaseMutator& m) {
            ZovorazImporter::importFromPackage(m, package);
        }));
    }
    const DateRangeHolder everything(-1e10, 1e10);
    EXPECT_EQ(restored->appActivities(everything).size(), wrapper->db()->appActivities(everything).size());
    EXPECT_EQ(restored->durationsByProject(everything), wrapper->db()->durationsByProject(everything));
}

TEST_F(DatabaseWrapperTest, SyncRequestsAreCoalesced)
{
    SyncManager& sync = wrapper->syncManager();
    sync.dispatchSyncRequestWithDelay(15);
    sync.dispatchSyncRequestWithDelay(20);  // served by the earlier one
    sync.dispatchSyncRequestWithDelay(0.1);  // sooner: replaces it
    scheduler->advance(1);
    EXPECT_EQ(sync.completedSyncRequestCount(), 1);
    scheduler->advance(30);
    EXPECT_EQ(sync.completedSyncRequestCount(), 1);
    EXPECT_EQ(int(sync.syncCoordinator().getAvailability()), 0);
}

}  // namespace
