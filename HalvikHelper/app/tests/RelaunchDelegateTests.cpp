// The delegate's relaunch members: the menu action and the update watcher's
// events, on a started helper.

#include "HelperDelegateTestSupport.h"

#include "kits/PathWatcher.h"

namespace {

class RelaunchDelegateTest : public HelperDelegateTest {
protected:
    void writeBuild(const QString& build)
    {
        QFile plist(bundlePath + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
        plist.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                                   "<key>CFBundleIdentifier</key><string>info.kestrova.HalvikHelper</string>\n"
                                   "<key>CFBundleExecutable</key><string>HalvikHelper</string>\n"
                                   "<key>CFBundleVersion</key><string>%1</string>\n</dict></plist>\n")
                        .arg(build)
                        .toUtf8());
    }

    void updateEvent(const QString& name)
    {
        delegate->pathWatcher(PathWatcher::sharedWatcher(),
                              {bundlePath + QStringLiteral("/Contents/MacOS/") + name,
                               PathWatcherEventFlag::itemModified | PathWatcherEventFlag::itemIsFile});
    }
};

TEST_F(RelaunchDelegateTest, TheMenuActionRelaunchesAfterSixtySeconds)
{
    start();
    delegate->relaunch(nullptr);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_TRUE(launches[0].startsWith(QStringLiteral("/bin/bash -c ") + HelperRelauncher::relaunchScript(60)));
    const auto requested = events(HelperRelauncher::relaunchRequestedEvent);
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0].value(QStringLiteral("attributes")).toObject().toVariantMap(),
              (QVariantMap{{QStringLiteral("reason"), QStringLiteral("IBAction")}}));
    EXPECT_EQ(terminationRequests, 1);
}

TEST_F(RelaunchDelegateTest, ANewBuildRemovesTheStatusItemAtOnceAndRelaunchesOnce)
{
    start();
    ASSERT_TRUE(delegate->statusItem());
    writeBuild(QStringLiteral("43"));
    updateEvent(QStringLiteral("HalvikHelper"));
    updateEvent(QStringLiteral("HalvikHelper.new"));

    EXPECT_FALSE(delegate->statusItem());
    EXPECT_TRUE(StatusBar::systemStatusBar().statusItems().isEmpty());
    EXPECT_TRUE(launches.isEmpty());
    scheduler->runUntilIdle();
    EXPECT_EQ(launches.size(), 1);
    EXPECT_EQ(terminationRequests, 1);
    const auto update = events(HelperRelauncher::relaunchForUpdateEvent);
    ASSERT_EQ(update.size(), 1);
    const QVariantMap attributes = update[0].value(QStringLiteral("attributes")).toObject().toVariantMap();
    EXPECT_EQ(attributes.value(QStringLiteral("currentAppBuild")).toString(), QStringLiteral("42"));
    EXPECT_EQ(attributes.value(QStringLiteral("newAppBuild")).toString(), QStringLiteral("43"));
}

TEST_F(RelaunchDelegateTest, AnotherFileChangedInTheFolderKeepsTheHelperRunning)
{
    start();
    updateEvent(QStringLiteral("notes.txt"));
    scheduler->runUntilIdle();
    EXPECT_TRUE(delegate->statusItem());
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(terminationRequests, 0);
}

}  // namespace
