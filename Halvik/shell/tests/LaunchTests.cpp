#include "shell/Launch.h"

#include "HalvikDatabase/Database.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/Alert.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        AlertPresenter::install(alerts);
    }
    void TearDown() override
    {
        DatabaseWrapper::resetForTesting();
        DatabaseErrorPresentation::resetForTesting();
        AlertPresenter::install(nullptr);
        scheduler->runUntilIdle();
        Scheduler::reset();
    }
    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<ScriptedAlertResponder> alerts = std::make_shared<ScriptedAlertResponder>();
};

TEST_F(LaunchTest, ADatabaseThatCannotBeOpenedIsNamedInAnAlertAndKept)
{
    const QString path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("Broken.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray garbage = QByteArray("this is not a database, but someone else data ").repeated(200);
    file.write(garbage);
    file.close();

    EXPECT_EQ(Launch::openDatabaseOrAlert(path), nullptr);
    EXPECT_EQ(DatabaseWrapper::sharedInstance(), nullptr);
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].style, AlertStyle::critical);
    EXPECT_TRUE(alerts->shown()[0].informativeText.contains(path)) << alerts->shown()[0].informativeText.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(LaunchTest, AGoodDatabaseBecomesTheSharedOneAndItsErrorsBecomeAlerts)
{
    const QString path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("Good.sqlite"));
    auto wrapper = Launch::openDatabaseOrAlert(path);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(DatabaseWrapper::sharedInstance(), wrapper);
    EXPECT_TRUE(alerts->shown().isEmpty());

    Launch::presentDatabaseErrorsAsAlerts();
    EXPECT_FALSE(wrapper->db()->mutateOrPresentError(QStringLiteral("here.cpp"), 7, [](DatabaseMutator&) {
        throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("The disk is full."));
    }));
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].informativeText, QStringLiteral("The disk is full."));
}

TEST(LaunchCommandLine, OptionsAreTakenOutAndInputsKept)
{
    const auto line = Launch::parseCommandLine({QStringLiteral("Halvik"), QStringLiteral("--screenshots"), QStringLiteral("out"),
                                                QStringLiteral("halvik2://x"), QStringLiteral("--unknown"),
                                                QStringLiteral("--"), QStringLiteral("--odd-file-name")});
    EXPECT_EQ(line.screenshotsDirectory, QStringLiteral("out"));
    EXPECT_FALSE(line.installDesktopEntry);
    EXPECT_EQ(line.inputs, (QStringList{QStringLiteral("halvik2://x"), QStringLiteral("--odd-file-name")}));
    EXPECT_TRUE(Launch::parseCommandLine({QStringLiteral("Halvik"), QStringLiteral("--install-desktop-entry")}).installDesktopEntry);
    EXPECT_FALSE(Launch::parseCommandLine({QStringLiteral("Halvik"), QStringLiteral("--screenshots")}).error.isEmpty());
}

}  // namespace
