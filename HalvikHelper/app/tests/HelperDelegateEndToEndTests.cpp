// The helper on the bundled working-day scenario, on virtual time: what the
// scenario shows ends up in the time database.

#include "HelperDelegateTestSupport.h"

#include "simulator/Scenario.h"

#include <QMap>

TEST_F(HelperDelegateTest, ScenarioPlayedOnVirtualTimeIsRecordedInTheDatabase)
{
    const auto path = Desktop::bundledScenarioPath();
    ASSERT_TRUE(path);
    QString error;
    const auto scenario = Scenario::fromFile(*path, &error);
    ASSERT_TRUE(scenario) << qPrintable(error);
    auto played = std::make_shared<SimulatedDesktop>();
    ASSERT_TRUE(played->loadFixture(scenario->initial, &error)) << qPrintable(error);
    Desktop::install(played);
    ScenarioPlayer player(played, *scenario);
    player.start(1.0);
    openDatabase();
    const double from = ReferenceDate::secondsSinceReferenceDate(wallNow());

    start();
    // The first hour: the editor, the browser from 25 min, chat from 50 min,
    // the editor again from 55 min.
    scheduler->advance(3600);
    ASSERT_EQ(delegate->applicationShouldTerminate(NSApp()), NSTerminateLater);
    scheduler->runUntilIdle();
    const double to = ReferenceDate::secondsSinceReferenceDate(wallNow());

    QMap<QString, double> seconds;
    QSet<QString> titles;
    for (const auto& activity : database->db()->appActivities(DateRangeHolder(from, to))) {
        ASSERT_TRUE(activity.application);
        seconds[activity.application->bundleIdentifier.value_or(QString())] += activity.duration();
        if (activity.windowTitle) titles << *activity.windowTitle;
    }
    EXPECT_NEAR(seconds.value(QStringLiteral("com.apple.TextEdit")), 1800, 10);
    EXPECT_NEAR(seconds.value(QStringLiteral("company.thebrowser.dia")), 1500, 10);
    EXPECT_NEAR(seconds.value(QStringLiteral("com.tinyspeck.slackmacgap")), 300, 10);
    EXPECT_FALSE(titles.isEmpty());
    EXPECT_TRUE(player.errors().isEmpty()) << qPrintable(player.errors().join(QLatin1Char('\n')));
}
