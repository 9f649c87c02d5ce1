#include "ShellTestSupport.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikIntegrations/ScreenTimeIntegrationNotificationHandler.h"
#include "HalvikUI/EditTimeEntryFromURLCommand.h"
#include "preferences/PreferencesPanes.h"
#include "shell/ApplicationScripting.h"

#include <QUrlQuery>

namespace {

using Items = QList<QPair<QString, QString>>;

class URLCommandsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
        MainAppPreferences::sharedInstance().setRunCount(10);
    }
};

TEST(RecapRangeTest, UnitsAndOffsetsAreReadDefensively)
{
    TimeRecapNotifier::resetForTesting();
    const quint64 week = TimeRecapNotifier::weekUnit;
    struct Case {
        Items items;
        PendingMainWindowDateRange expected;
    };
    const std::vector<Case> cases = {
        {{}, {week, -1}},
        {{{"unit", "16"}, {"offset", "0"}}, {16, 0}},
        {{{"unit", "4"}, {"offset", "+2"}}, {4, 2}},
        {{{"unit", "-16"}}, {week, -1}},                       // a negative unit is no unit
        {{{"unit", "32"}, {"offset", "3"}}, {week, 3}},        // not a readable unit
        {{{"unit", ""}, {"unit", "16"}}, {week, -1}},          // only the first "unit" counts
        {{{"unit", "8"}, {"offset", "1000"}}, {8, 1000}},
        {{{"unit", "8"}, {"offset", "1001"}}, {8, -1}},        // beyond ±1 000 months
        {{{"unit", "4"}, {"offset", "-101"}}, {4, -1}},        // beyond ±100 years
        {{{"unit", "16"}, {"offset", "-100000"}}, {16, -100000}},
        {{{"unit", "8192"}, {"offset", "10001"}}, {8192, -1}},
        {{{"unit", "16"}, {"offset", "9223372036854775807"}}, {16, -1}},
        {{{"unit", "16"}, {"offset", "99999999999999999999"}}, {16, -1}},
        {{{"unit", "16"}, {"offset", "1e3"}}, {16, -1}},
        {{{"unit", "16"}, {"offset", " 2"}}, {16, -1}},
    };
    for (const Case& c : cases) {
        const auto range = GetURLCommand::recapRange(c.items);
        EXPECT_EQ(range, c.expected) << (c.items.isEmpty() ? "" : c.items.first().second.toStdString()) << " → "
                                     << range.unit << "," << range.offset;
    }
}

TEST(EditTimeEntryURLTest, OnlySignedDecimalIdentifiersAreTaken)
{
    const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
        {"halvik2://editTimeEntry/42", 42},
        {"halvik2://editTimeEntry/-7", -7},
        {"halvik2://editTimeEntry/9223372036854775807", Q_INT64_C(9223372036854775807)},
        {"halvik2://editTimeEntry/9223372036854775808", std::nullopt},
        {"halvik2://editTimeEntry/+5", std::nullopt},
        {"halvik2://editTimeEntry/0x10", std::nullopt},
        {"halvik2://editTimeEntry/", std::nullopt},
        {"halvik2://editTimeEntry/4/2", std::nullopt},
        {"halvik2://EditTimeEntry/4", 4},
        {"halvik2://editTimeEntry/4?x=1", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EditTimeEntryFromURLCommand::timeEntryID(QUrl(text)), expected) << text.toStdString();
}

TEST_F(URLCommandsTest, RecapAndScreenTimeStoreThePendingRangeAndDriveAnOpenWindow)
{
    // Before any window: only the pending range.
    GetURLCommand::handleGetURL(TimeRecapNotifier::showRecapURL + QStringLiteral("?unit=16&offset=-3"));
    EXPECT_EQ(pendingMainWindowDateRange(), (PendingMainWindowDateRange{16, -3}));

    delegate->openMainWindow();
    ASSERT_NE(mainWindow(), nullptr);
    MainAppPreferences::sharedInstance().setHourShift(4);
    GetURLCommand::handleGetURL(ScreenTimeIntegrationNotificationHandler::presentScreenTimeURL);
    EXPECT_EQ(pendingMainWindowDateRange(), (PendingMainWindowDateRange{16, 0}));
    ASSERT_EQ(mainWindow()->ranges.size(), 1u);
    EXPECT_EQ(mainWindow()->ranges[0], (CalendarUnitDateRange{0, 16, 4}));
    EXPECT_EQ(mainWindow()->layouts, std::vector<int>{0});
    EXPECT_EQ(mainWindow()->modes, std::vector<int>{0});

    // Another scheme, a capital scheme, or more text after the Screen Time
    // link change nothing.
    for (const QString& text : {QStringLiteral("Halvik2://showRecap?unit=8"), QStringLiteral("other://showRecap?unit=8"),
                                ScreenTimeIntegrationNotificationHandler::presentScreenTimeURL + QStringLiteral("/x")})
        GetURLCommand::handleGetURL(text);
    EXPECT_EQ(pendingMainWindowDateRange(), (PendingMainWindowDateRange{16, 0}));
    EXPECT_EQ(mainWindow()->layouts.size(), 1u);

    GetURLCommand::handleGetURL(QStringLiteral("halvik2://editTimeEntry/77"));
    EXPECT_EQ(mainWindow()->edits, std::vector<qint64>{77});
}

TEST_F(URLCommandsTest, TheUsageEventIsLoggedBeforeTheOutsideHandlerForEveryParseableURL)
{
    bool outsideSawEvent = false;
    URLHandler::registerRoute(QStringLiteral("outside"), [&](const QUrl&, URLHandler::Environment) {
        outsideSawEvent = eventNames().contains(QStringLiteral("GetURLCommand.handleGetURL"));
        return true;
    });
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://outside/path?q=1"));
    EXPECT_TRUE(outsideSawEvent);
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://nobodyTakesThis"));
    const auto logged = events();
    ASSERT_EQ(logged.size(), 2);
    const QJsonObject attributes = logged[0].value("attributes").toObject();
    EXPECT_EQ(attributes.value("fullURL").toString(), QStringLiteral("halvik2://outside/path?q=1"));
    EXPECT_EQ(attributes.value("primaryAction").toString(), QStringLiteral("outside"));
    EXPECT_EQ(attributes.value("subAction").toString(), QStringLiteral("/path"));
}

TEST_F(URLCommandsTest, PreferencePaneRoutesSelectTheirPaneAndLeaveOthersAlone)
{
    openDatabase();
    auto* preferences = delegate->preferencesController();
    ASSERT_NE(preferences, nullptr);
    ASSERT_EQ(delegate->preferencesControllerPanes().size(), 8u);
    auto current = [&] { return preferences->currentPane() ? preferences->paneIdentifier(*preferences->currentPane()) : QString(); };
    const QString prefix = QStringLiteral("info.kestrova.Halvik2.preferences.");
    const std::vector<std::pair<QString, QString>> cases = {
        {"general", "general"},          {"tracking", "menuItem"},   {"menuItem", "menuItem"},
        {"accessibility", "exclusions"}, {"ruleOrder", "projectRuleOrder"},
        {"General", "projectRuleOrder"},  // unknown name: the window stays on its pane
        {"sync", "sync"},                {"calendar", "calendar"},  {"advanced", "advanced"},
    };
    for (const auto& [name, suffix] : cases) {
        GetURLCommand::handleGetURL(QStringLiteral("halvik2://showPreferencePane/") + name);
        EXPECT_EQ(current(), prefix + suffix) << name.toStdString();
    }
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showPreferencePane"));  // no route: nothing
    EXPECT_EQ(current(), prefix + QStringLiteral("advanced"));

    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showPreferencePane/integrations/com.apple.ScreenTime"));
    auto* integrations = dynamic_cast<IntegrationsPreferencesViewController*>(preferences->currentPane());
    ASSERT_NE(integrations, nullptr);
    EXPECT_EQ(integrations->requestedIntegration(), QStringLiteral("com.apple.ScreenTime"));
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showPreferencePane/integrations/com.example.None"));
    EXPECT_EQ(integrations->requestedIntegration(), QStringLiteral("com.apple.ScreenTime"));
}

TEST_F(URLCommandsTest, WithoutADatabaseThePreferencesHaveFivePanesAndALeftOutPaneChangesNothing)
{
    auto* preferences = delegate->preferencesController();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(delegate->preferencesControllerPanes().size(), 5u);
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showPreferencePane/calendar"));
    ViewController* calendar = preferences->currentPane();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(GetURLCommand::showPreferencePane(GetURLCommand::paneIdentifier(QStringLiteral("exclusions"))), nullptr);
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showPreferencePane/sync"));
    EXPECT_EQ(preferences->currentPane(), calendar);
}

TEST_F(URLCommandsTest, OnboardingAndSignInRoutesNeverStackOnboardingWindows)
{
    delegate->openMainWindow();
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showOnboardingPlease"));
    auto* first = onboarding();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->invocationPoint(), QStringLiteral("showOnboardingAction"));
    EXPECT_EQ(delegate->mainWindowController(), nullptr);  // the main window made room
    scheduler->runUntilIdle();
    EXPECT_FALSE(NSApp().isTerminationPending());  // closing it to make room never quits
    EXPECT_EQ(quits, 0);
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showOnboarding"));
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showSyncLogin"));
    EXPECT_EQ(onboarding(), first);

    first->window()->close();
    EXPECT_EQ(delegate->onboardingController(), nullptr);
    EXPECT_NE(mainWindow(), nullptr);
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://showSyncLogin"));
    ASSERT_NE(onboarding(), nullptr);
    EXPECT_EQ(onboarding()->invocationPoint(), QStringLiteral("GetURLCommand_showSyncLogin"));
    ASSERT_EQ(onboarding()->viewControllers().size(), 1u);
    auto* login = dynamic_cast<SyncLoginController*>(onboarding()->viewControllers()[0].get());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->analyticsContext(), QStringLiteral("GetURLCommand_showSyncLogin"));
}

class SelectProjectsTest : public URLCommandsTest {
protected:
    void SetUp() override
    {
        URLCommandsTest::SetUp();
        db = openDatabase();
        db->mutate([this](DatabaseMutator& mutator) {
            website = mutator.insertProject(std::nullopt, QStringLiteral("Website"), std::nullopt, std::nullopt, Qt::red, 0, false,
                                            std::nullopt, {}).id.rawValue;
            design = mutator.insertProject(std::nullopt, QStringLiteral("Design"), std::nullopt, std::nullopt, Qt::blue, 0, false,
                                           std::nullopt, {}).id.rawValue;
        });
        scheduler->runUntilIdle();
        delegate->openMainWindow();
        ASSERT_NE(mainWindow(), nullptr);
    }
    std::shared_ptr<PotentiallyMutableDatabase> db;
    qint64 website = 0, design = 0;
};

TEST_F(SelectProjectsTest, LinksSelectProjectsByIdOrNameAndFallBackToAllActivities)
{
    auto& selections = mainWindow()->list.selections;
    const QString w = QString::number(website), d = QString::number(design);
    const std::vector<std::pair<QString, std::vector<qint64>>> cases = {
        {"halvik2://selectProjects/" + d + "/" + w, {design, website}},
        {"halvik2://SELECTPROJECTS/" + w, {website}},
        {"halvik2://selectProjects/" + w + "/999", {website}},
        {"halvik2://selectProjects/Design", {design}},
        {"halvik2://selectProjects/999", {-1}},
        {"halvik2://selectProjects", {-1}},
    };
    for (const auto& [url, expected] : cases) {
        selections.clear();
        EXPECT_TRUE(handleSelectProjectsURL(url)) << url.toStdString();
        ASSERT_EQ(selections.size(), 1u) << url.toStdString();
        EXPECT_EQ(selections[0], expected) << url.toStdString();
    }
    EXPECT_FALSE(handleSelectProjectsURL(QStringLiteral("halvik2://showOnboarding")));
}

TEST_F(SelectProjectsTest, OnlyTheNewestEarlyLinkKeepsRetryingUntilTheListHasRows)
{
    FakeProjectList& list = mainWindow()->list;
    list.rows = 0;
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://selectProjects/") + QString::number(website));
    GetURLCommand::handleGetURL(QStringLiteral("halvik2://selectProjects/") + QString::number(design));
    scheduler->advance(1.0);  // ten retries of the newest link
    EXPECT_TRUE(list.selections.empty());
    EXPECT_TRUE(hasPendingSelectProjectsRetryForTesting());
    EXPECT_EQ(scheduler->pendingCount(), 1);
    list.rows = 2;
    scheduler->advance(0.1);
    ASSERT_EQ(list.selections.size(), 1u);
    EXPECT_EQ(list.selections[0], std::vector<qint64>{design});
    EXPECT_FALSE(hasPendingSelectProjectsRetryForTesting());
}

TEST_F(SelectProjectsTest, ScriptingPropertiesAnswerFromTheProjectList)
{
    delegate->awakeFromNib();  // installs the selection provider
    FakeProjectList& list = mainWindow()->list;
    list.ids = {34, 12, 34};
    list.description = QStringLiteral("Website and Design");
    EXPECT_EQ(ApplicationScripting::linkToCurrentSelection(), QStringLiteral("halvik2://selectProjects/12/34/34"));
    EXPECT_EQ(ApplicationScripting::titleOfCurrentSelection(), QStringLiteral("Website and Design"));
    mainWindow()->hasList = false;
    EXPECT_EQ(ApplicationScripting::linkToCurrentSelection(), QStringLiteral("halvik2://selectProjects"));
    EXPECT_EQ(ApplicationScripting::titleOfCurrentSelection(), QStringLiteral("(Unknown)"));
    ApplicationScripting::setSelectionProvider({});
}

}  // namespace
