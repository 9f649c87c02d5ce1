// The main window's toolbar, timer controls and menu commands, on virtual
// time, over a database of the test's own profile.

#include "HalvikDatabase/Mutations.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferenceKeys.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/Hint.h"
#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/ReapplyRulesBehavior.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Button.h"
#include "appkit/Menu.h"
#include "appkit/Pasteboard.h"
#include "appkit/Popover.h"
#include "appkit/SearchToolbarItem.h"
#include "appkit/SegmentedControl.h"
#include "appkit/StackView.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"
#include "shell/ViewHelpers.h"
#include "main-window/MainWindowCommands.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowToolbar.h"
#include "main-window/TeamsLayout.h"
#include "shell/MainMenu.h"
#include "shell/URLCommands.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMimeData>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using DisplayMode = MainWindowContentViewController::TimelineDisplayMode;
using Availability = MainWindowContentViewController::TimelineAvailability;

int loggedCount(const QString& event)
{
    QFile file(AnalyticsWrapper::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return 0;
    int count = 0;
    const QByteArray quoted = "\"" + event.toUtf8() + "\"";
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains(quoted)) ++count;
    return count;
}

std::shared_ptr<MenuItem> menuItem(const char* action, std::int64_t tag = 0)
{
    auto item = MenuItem::make(QStringLiteral("Item"), Selector(action));
    item->setTag(tag);
    return item;
}

class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Thursday 12 March 2026, 15:20 UTC.
        scheduler = std::make_shared<VirtualScheduler>(QDateTime(QDate(2026, 3, 12), QTime(15, 20), QTimeZone::utc()).toSecsSinceEpoch());
        Scheduler::install(scheduler);
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        for (const QString& key : {MainWindowController::dateRangeKey, MainWindowController::hideToolbarButtonLabelsKey,
                                   MainWindowToolbar::colorStopTimerItemForCurrentTimerProjectKey})
            preferences.removeObject(key);
        HelperPreferences::sharedInstance().removeObject(PreferenceKeys::colorStatusItemForCurrentTaskProject);
        HelperPreferences::sharedInstance().removeObject(PreferenceKeys::startTaskShortcut);
        preferences.setHourShift(0);
        preferences.setTimelineOrientation(0);
        preferences.setShouldHideHintAboutMissingTimeline(false);
        resetPendingMainWindowDateRangeForTesting();
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        Hint::resetForTesting();
        setTrackerRunning(true);
        registerMainWindowStoryboard();
    }

    void TearDown() override
    {
        // Popovers that own themselves close on Escape and go.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("PopoverWindow") && widget->isVisible()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(widget, &escape);
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NSApplication::setModifierFlagsForTesting(std::nullopt);
        HVHelper::setRunningHelpersProviderForTesting({});
        helper.reset();
        controller.reset();
        DatabaseWrapper::resetForTesting();
        scheduler->drain(5);
        Storyboard::resetForTesting();
        Hint::resetForTesting();
        Scheduler::reset();
    }

    void setTrackerRunning(bool running)
    {
        HVHelper::setRunningHelpersProviderForTesting([running] {
            std::vector<HVHelper::RunningApplication> helpers;
            if (running) helpers.push_back(HVHelper::RunningApplication{4242, QStringLiteral("/opt/HalvikHelper"), {}, {}, 1});
            return helpers;
        });
    }

    // The window over an empty database, with the helper's own timer
    // manager on the same database.
    MainWindowController& load()
    {
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path =
            QDir(Profile::dataDirectory()).filePath(QStringLiteral("commands-%1.sqlite").arg(++counter));
        auto wrapper = std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open(configuration));
        DatabaseWrapper::setSharedInstance(wrapper);
        db = wrapper->db();
        helper = OngoingTaskActivityManager::make(db, OngoingTaskActivityManager::Mode::tracking);
        helper->start();
        controller = Storyboard::named(MainWindowController::storyboardName())
                         .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier());
        EXPECT_TRUE(controller);
        scheduler->drain(2);
        EXPECT_TRUE(controller->isPrepared());
        return *controller;
    }

    MainWindowContentViewController& content() { return *controller->mainWindowContentViewController(); }

    Project makeProject(const QString& title, const QColor& color)
    {
        Project made;
        db->mutate([&](DatabaseMutator& m) {
            made = m.insertProject(std::nullopt, title, std::nullopt, std::nullopt, color, 0, false, std::nullopt, {});
        });
        return made;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::shared_ptr<OngoingTaskActivityManager> helper;
    std::shared_ptr<MainWindowController> controller;
};

// ---- The timer buttons ----

TEST(TimerButtonAppearanceTest, FollowsTheRunningTimerAndBothSettings)
{
    using namespace MainWindowToolbar;
    TaskActivity titled;
    titled.cachedTitle = QStringLiteral("Write report");
    TaskActivity untitled;
    Project client;
    client.title = QStringLiteral("Client");
    client.color = QColor(200, 40, 40);

    struct Case {
        const char* name;
        std::optional<OngoingTaskActivityInfo> running;
        bool hideLabels;
        bool color;
        QString symbol;
        QString text;
        QString title;
        std::optional<QColor> tint;
        const char* action;
    };
    const Case cases[] = {
        {"idle", std::nullopt, false, true, startSymbolName, QStringLiteral("Start Timer"), QStringLiteral("Start Timer"),
         std::nullopt, "startTaskActivity:"},
        {"title and project", OngoingTaskActivityInfo{titled, client}, false, true, stopSymbolName,
         QStringLiteral("Stop 'Write report'"), QStringLiteral("Stop 'Write report'"), client.color, "stopTaskActivity:"},
        {"project only", OngoingTaskActivityInfo{untitled, client}, false, false, stopSymbolName,
         QStringLiteral("Stop 'Client'"), QStringLiteral("Stop 'Client'"), std::nullopt, "stopTaskActivity:"},
        {"neither", OngoingTaskActivityInfo{untitled, std::nullopt}, false, true, stopSymbolName,
         QStringLiteral("Stop Timer"), QStringLiteral("Stop Timer"), std::nullopt, "stopTaskActivity:"},
        {"labels hidden", OngoingTaskActivityInfo{titled, std::nullopt}, true, false, stopSymbolName,
         QStringLiteral("Stop 'Write report'"), QString(), std::nullopt, "stopTaskActivity:"},
        {"idle, labels hidden", std::nullopt, true, false, startSymbolName, QStringLiteral("Start Timer"), QString(),
         std::nullopt, "startTaskActivity:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimerButtonAppearance appearance = timerButtonAppearance(c.running, c.hideLabels, c.color);
        EXPECT_EQ(appearance.running, c.running.has_value());
        EXPECT_EQ(appearance.symbolName, c.symbol);
        EXPECT_EQ(appearance.text, c.text);
        EXPECT_EQ(appearance.title, c.title);
        EXPECT_EQ(appearance.imageOnly, c.hideLabels);
        EXPECT_EQ(appearance.tint, c.tint);
        EXPECT_EQ(appearance.action, Selector(c.action));
    }
}

TEST_F(MainWindowCommandsTest, TheColourSettingFallsBackToTheHelpersStatusItemSetting)
{
    HelperPreferences& helperPreferences = HelperPreferences::sharedInstance();
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    EXPECT_FALSE(MainWindowToolbar::colorStopTimerItemForCurrentTimerProject());
    helperPreferences.setBool(true, PreferenceKeys::colorStatusItemForCurrentTaskProject);
    EXPECT_TRUE(MainWindowToolbar::colorStopTimerItemForCurrentTimerProject());
    preferences.setBool(false, MainWindowToolbar::colorStopTimerItemForCurrentTimerProjectKey);
    EXPECT_FALSE(MainWindowToolbar::colorStopTimerItemForCurrentTimerProject());
    helperPreferences.setBool(false, PreferenceKeys::colorStatusItemForCurrentTaskProject);
    preferences.setBool(true, MainWindowToolbar::colorStopTimerItemForCurrentTimerProjectKey);
    EXPECT_TRUE(MainWindowToolbar::colorStopTimerItemForCurrentTimerProject());
}

TEST_F(MainWindowCommandsTest, TheButtonsShowTheHelpersTimerAndKeepTheirToolTipsWithoutLabels)
{
    MainWindowController& window = load();
    ASSERT_TRUE(window.startTaskActivityButton && window.addTaskActivityButton);
    EXPECT_EQ(window.startTaskActivityButton->title(), QStringLiteral("Start Timer"));
    EXPECT_EQ(window.startTaskActivityButton->action(), Selector("startTaskActivity:"));

    // The helper starts a timer; the buttons follow on the next refresh.
    const Project client = makeProject(QStringLiteral("Client"), QColor(20, 120, 200));
    ASSERT_TRUE(helper->startTaskActivity(QStringLiteral("Write report"), client.id));
    window.updateTaskActivityItems();
    EXPECT_EQ(window.startTaskActivityButton->title(), QStringLiteral("Stop 'Write report'"));
    EXPECT_EQ(window.startTaskActivityButton->toolTip(), QStringLiteral("Stop 'Write report'"));
    EXPECT_EQ(window.startTaskActivityButton->action(), Selector("stopTaskActivity:"));
    EXPECT_EQ(window.startTaskActivityButton->imagePosition(), CellImagePosition::imageLeft);

    // A long title is cut at its start; the tool tip keeps all of it.
    const QString longTitle = QStringLiteral("Quarterly planning notes for the regional offices, draft %1").arg(QString(40, u'x'));
    ASSERT_TRUE(helper->stopRunningActivityWithShowNotification(false, false));
    ASSERT_TRUE(helper->startTaskActivity(longTitle, client.id));
    window.updateTaskActivityItems();
    const QString cut = window.startTaskActivityButton->title();
    EXPECT_TRUE(cut.startsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("xxx'"))) << cut.toStdString();
    EXPECT_LT(cut.size(), longTitle.size());
    EXPECT_EQ(window.startTaskActivityButton->toolTip(), QStringLiteral("Stop '%1'").arg(longTitle));
    ASSERT_TRUE(helper->stopRunningActivityWithShowNotification(false, false));
    ASSERT_TRUE(helper->startTaskActivity(QStringLiteral("Write report"), client.id));
    window.updateTaskActivityItems();

    // Labels hidden: image only and no title, the tool tips keep the texts.
    MainAppPreferences::sharedInstance().setBool(true, MainWindowController::hideToolbarButtonLabelsKey);
    window.updateTaskActivityItems();
    for (Button* button : {window.startTaskActivityButton.data(), window.addTaskActivityButton.data()}) {
        EXPECT_TRUE(button->title().isEmpty());
        EXPECT_EQ(button->imagePosition(), CellImagePosition::imageOnly);
    }
    EXPECT_EQ(window.startTaskActivityButton->toolTip(), QStringLiteral("Stop 'Write report'"));
    EXPECT_EQ(window.addTaskActivityButton->toolTip(), QStringLiteral("Add Time Entry"));

    // Not available: both hidden and, when asked, disabled.
    window.tasksAvailable = false;
    window.addTaskButtonEnabled = false;
    window.updateTaskActivityItems();
    EXPECT_TRUE(window.startTaskActivityItem->isHidden());
    EXPECT_TRUE(window.addTaskActivityItem->isHidden());
    EXPECT_FALSE(window.startTaskActivityButton->isEnabled());
    EXPECT_FALSE(window.addTaskActivityButton->isEnabled());
}

// ---- Timer actions ----

TEST_F(MainWindowCommandsTest, OptionClickOnTheAddButtonEditsTheLatestEntryButNotFromTheMenu)
{
    MainWindowController& window = load();
    ASSERT_TRUE(helper->startTaskActivity(QStringLiteral("Write report"), std::nullopt));
    NSApplication::setModifierFlagsForTesting(EventModifierFlags::option);

    window.addTaskActivity(window.addTaskActivityButton.data());
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowContentViewController.editTaskActivity")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.addTaskActivityButtonPressed")), 0);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowContentViewController.addTaskActivity")), 0);

    // The same key with the menu item adds an entry.
    const auto item = menuItem("addTaskActivity:");
    window.addTaskActivity(item.get());
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.addTaskActivityMenuItemPressed")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowContentViewController.addTaskActivity")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowContentViewController.editTaskActivity")), 1);

    // Without Option the button adds too; with no sender the plain event.
    NSApplication::setModifierFlagsForTesting(0);
    window.addTaskActivity(window.addTaskActivityButton.data());
    window.addTaskActivity(nullptr);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.addTaskActivityButtonPressed")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.addTaskActivityPressed")), 1);
}

TEST_F(MainWindowCommandsTest, WithoutTheTrackerStartAndStopShowTheAlertOnlyWhileAddingStillOpensTheEditor)
{
    auto alerts = std::make_shared<ScriptedAlertResponder>();
    ScopedAlertPresenter presenter(alerts);
    MainWindowController& window = load();
    ASSERT_TRUE(helper->startTaskActivity(QStringLiteral("Write report"), std::nullopt));
    setTrackerRunning(false);

    window.stopTaskActivity(window.startTaskActivityButton.data());
    scheduler->runUntilIdle();
    EXPECT_EQ(helper->stopRequestsHeard(), 0);
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown()[0].messageText,
              QStringLiteral("Please make sure the Halvik tracker app is running before starting and stopping timers."));
    EXPECT_EQ(alerts->shown()[0].informativeText,
              QStringLiteral("You can launch the tracker app from the \"Halvik\" menu. You can also have it launch "
                             "automatically at login in the Halvik preferences."));
    EXPECT_TRUE(alerts->shown()[0].asSheet);

    window.startTaskActivity(window.startTaskActivityButton.data());
    EXPECT_EQ(alerts->shown().size(), 2);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.startTaskActivityButtonPressed")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowContentViewController.startTaskActivity")), 0);
    EXPECT_FALSE(content().taskActivityEditorPopover);

    window.addTaskActivity(window.addTaskActivityButton.data());
    EXPECT_EQ(alerts->shown().size(), 2);
    ASSERT_TRUE(content().taskActivityEditorPopover);
    EXPECT_TRUE(content().taskActivityEditorPopover->isShown());
    content().taskActivityEditorPopover->close();

    // With the tracker, a stop request reaches the helper once, and the
    // buttons wait for its update.
    setTrackerRunning(true);
    window.startOrStopTaskActivity(window.startTaskActivityButton.data());
    scheduler->runUntilIdle();
    EXPECT_EQ(helper->stopRequestsHeard(), 1);
    EXPECT_EQ(alerts->shown().size(), 2);
    EXPECT_FALSE(helper->hasRunningActivity());
    // Nothing runs now: stopping does nothing at all.
    setTrackerRunning(false);
    window.stopTaskActivity(nullptr);
    EXPECT_EQ(alerts->shown().size(), 2);
    EXPECT_EQ(alerts->unexpectedAlerts(), 2);
}

TEST_F(MainWindowCommandsTest, SwitchingOpensTheStartPopoverWithTheStartEvents)
{
    MainWindowController& window = load();
    const auto item = menuItem("switchTaskActivity:");
    window.switchTaskActivity(item.get());
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.startTaskActivityMenuItemPressed")), 1);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowContentViewController.startTaskActivity")), 1);
    ASSERT_TRUE(content().taskActivityEditorPopover);
    EXPECT_TRUE(content().taskActivityEditorPopover->isShown());
    content().taskActivityEditorPopover->close();
}

// ---- Filters and search ----

TEST_F(MainWindowCommandsTest, TheFilterPopoverOpensOnceAndFromAMenuItemHangsAtTheContentView)
{
    MainWindowController& window = load();
    window.window()->show();
    const auto item = menuItem("showFilters:");
    window.showFilters(item.get());
    ASSERT_TRUE(window.filterListPopover);
    Popover* first = window.filterListPopover.get();
    EXPECT_TRUE(first->isShown());
    EXPECT_EQ(first->positioningView(), window.window()->contentView());
    EXPECT_EQ(first->preferredEdge(), RectEdge::maxY);
    EXPECT_EQ(first->behavior(), PopoverBehavior::transient);
    EXPECT_EQ(first->contentViewController().get(), static_cast<ViewController*>(window.filterListController.get()));

    // A second request while it shows changes nothing.
    window.showFilters(window.showFiltersButton.data());
    EXPECT_EQ(window.filterListPopover.get(), first);
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.showFilters")), 1);

    // Once it closed, the button opens a new one below itself.
    first->close();
    window.showFilters(window.showFiltersButton.data());
    ASSERT_TRUE(window.filterListPopover);
    EXPECT_NE(window.filterListPopover.get(), first);
    EXPECT_TRUE(window.filterListPopover->isShown());
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.showFilters")), 2);
    window.filterListPopover->close();
}

TEST_F(MainWindowCommandsTest, DraggingWhatTheFilterListTakesOntoTheFilterButtonOpensTheList)
{
    MainWindowController& window = load();
    window.window()->show();
    QWidget* button = window.showFiltersButton.data();
    ASSERT_TRUE(button);
    EXPECT_EQ(registeredDraggedTypes(button), FilterGroupingListViewModel::supportedDragTypes());
    auto enter = [&](const QString& type) {
        QMimeData data;
        data.setData(type, "{}");
        QDragEnterEvent event(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
        // What the drag would do if it ended on the button.
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    };
    // Something the list does not take: nothing opens.
    EXPECT_EQ(enter(QStringLiteral("application/x-unrelated")), Qt::IgnoreAction);
    EXPECT_FALSE(window.filterListPopover && window.filterListPopover->isShown());
    // Activities: the list opens, and the button itself takes nothing.
    EXPECT_EQ(enter(HierarchicalActivityHolder::activityIdentifiersType), Qt::IgnoreAction);
    ASSERT_TRUE(window.filterListPopover);
    EXPECT_TRUE(window.filterListPopover->isShown());
    EXPECT_EQ(window.filterListPopover->contentViewController().get(),
              static_cast<ViewController*>(window.filterListController.get()));
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.showFilters")), 1);
    window.filterListPopover->close();
}

TEST_F(MainWindowCommandsTest, CancellingTheSearchClearsTheFieldAndTellsTheLists)
{
    MainWindowController& window = load();
    SearchField* field = window.searchItem->searchField();
    std::vector<std::optional<QString>> queries;
    window.searchQuery.subscribe([&](const std::optional<QString>& query) { queries.push_back(query); })
        .disposed(window.disposeBag);
    field->setStringValue(QStringLiteral("report"));
    field->sendAction();
    // Escape reaches the controller only from the field itself.
    EXPECT_FALSE(window.respondsToSelector(Selector("cancelOperation:")));
    window.cancelSearch();
    EXPECT_TRUE(field->stringValue().isEmpty());
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[queries.size() - 2], QStringLiteral("report"));
    EXPECT_EQ(queries.back(), QString());
}

// ---- Validation ----

TEST_F(MainWindowCommandsTest, TheOrientationItemNeedsTheTimelineOrItsExplanation)
{
    MainWindowController& window = load();
    ToolbarItem& orientation = *window.toggleTimelineOrientationItem;
    ToolbarItem& other = *window.searchItem;
    struct Case {
        Availability availability;
        bool hideHint;
        DisplayMode mode;
        bool enabled;
    };
    for (const Case& c : {Case{Availability::available, false, DisplayMode::timeline, true},
                          Case{Availability::unsupportedDateRange, false, DisplayMode::explainer, true},
                          Case{Availability::unsupportedDateRange, true, DisplayMode::neither, false},
                          Case{Availability::noData, false, DisplayMode::neither, false}}) {
        MainAppPreferences::sharedInstance().setShouldHideHintAboutMissingTimeline(c.hideHint);
        content().setTimelineAvailability(c.availability);
        ASSERT_EQ(content().timelineDisplayMode(), c.mode);
        EXPECT_EQ(window.validateToolbarItem(orientation), c.enabled);
        EXPECT_TRUE(window.validateToolbarItem(other));
    }
    // Without a content controller the item stays enabled.
    MainWindowController bare;
    EXPECT_TRUE(bare.validateToolbarItem(orientation));
}

TEST_F(MainWindowCommandsTest, MenuValidationFollowsTheTimerTheListsAndTheTimeline)
{
    MainWindowController& window = load();
    const auto startOrStop = menuItem("startOrStopTaskActivity:");
    const auto switchItem = menuItem("switchTaskActivity:");
    const auto createAll = menuItem("createTasksFromAllActivities:");
    const auto reapply = menuItem("reapplyAllRules:");
    const auto zoomIn = menuItem("zoomTimelineIn:");
    const auto orientation = menuItem("toggleTimelineOrientation:");
    const auto archived = menuItem("toggleArchivedProjectVisibilityGlobally:");
    const auto unknown = menuItem("someOtherAction:");

    EXPECT_TRUE(window.validateMenuItem(*startOrStop));
    EXPECT_EQ(startOrStop->title(), QStringLiteral("Start Timer…"));
    EXPECT_TRUE(startOrStop->keyEquivalent().isEmpty());
    EXPECT_EQ(startOrStop->keyEquivalentModifierMask(), 0u);
    EXPECT_FALSE(window.validateMenuItem(*switchItem));

    // The helper's shortcut and a running timer, recomputed at each validation.
    HelperPreferences::sharedInstance().setStartTaskShortcut(
        KeyboardShortcut{QStringLiteral("t"), KeyboardShortcut::commandModifier | KeyboardShortcut::shiftModifier, {}});
    ASSERT_TRUE(helper->startTaskActivity(QStringLiteral("Write report"), std::nullopt));
    EXPECT_TRUE(window.validateMenuItem(*startOrStop));
    EXPECT_EQ(startOrStop->title(), QStringLiteral("Stop Timer"));
    EXPECT_EQ(startOrStop->keyEquivalent(), QStringLiteral("t"));
    EXPECT_EQ(startOrStop->keyEquivalentModifierMask(), EventModifierFlags::command | EventModifierFlags::shift);
    EXPECT_TRUE(window.validateMenuItem(*switchItem));

    // The lists' loading state.
    content().hasFinishedLoadingActivitiesRelay.accept(false);
    EXPECT_FALSE(window.validateMenuItem(*createAll));
    EXPECT_FALSE(window.validateMenuItem(*reapply));
    content().hasFinishedLoadingActivitiesRelay.accept(true);
    EXPECT_TRUE(window.validateMenuItem(*createAll));
    EXPECT_TRUE(window.validateMenuItem(*reapply));

    // The timeline's commands need the timeline itself, not its explanation.
    content().setTimelineAvailability(Availability::unsupportedDateRange);
    ASSERT_EQ(content().timelineDisplayMode(), DisplayMode::explainer);
    EXPECT_FALSE(window.validateMenuItem(*zoomIn));
    EXPECT_FALSE(window.validateMenuItem(*orientation));
    content().setTimelineAvailability(Availability::available);
    ASSERT_EQ(content().timelineDisplayMode(), DisplayMode::timeline);
    EXPECT_TRUE(window.validateMenuItem(*orientation));
    TimelineView* timeline = content().timelineViewController->timelineView();
    EXPECT_EQ(window.validateMenuItem(*zoomIn), timeline->zoomInAvailable());

    // The archived projects' state follows the list model.
    EXPECT_TRUE(window.validateMenuItem(*archived));
    EXPECT_EQ(archived->state(), ControlStateValue::off);
    window.toggleArchivedProjectVisibilityGlobally(archived.get());
    EXPECT_TRUE(window.validateMenuItem(*archived));
    EXPECT_EQ(archived->state(), ControlStateValue::on);

    EXPECT_TRUE(window.validateMenuItem(*unknown));

    // Without a content controller the list commands are disabled.
    MainWindowController bare;
    EXPECT_FALSE(bare.validateMenuItem(*createAll));
    EXPECT_FALSE(bare.validateMenuItem(*reapply));
}

TEST_F(MainWindowCommandsTest, LayoutItemsAreCheckedForTheCurrentLayoutAndMode)
{
    MainWindowController& window = load();
    std::vector<std::shared_ptr<MenuItem>> tabs;
    for (int tag = 0; tag < 4; ++tag) tabs.push_back(menuItem("selectMainWindowTab:", tag));
    tabs[3]->setHidden(true);
    const auto state = [&](int tag) {
        EXPECT_TRUE(window.validateMenuItem(*tabs[tag]));
        return tabs[tag]->state() == ControlStateValue::on;
    };
    EXPECT_TRUE(state(MainWindowController::details));
    EXPECT_FALSE(state(MainWindowController::overview));
    EXPECT_FALSE(state(MainWindowController::teams));
    EXPECT_FALSE(tabs[3]->isHidden());

    NSApp().sendAction(Selector("selectMainWindowTab:"), &window, tabs[MainWindowController::reports].get());
    EXPECT_EQ(window.selectedLayoutIndex(), MainWindowController::reports);
    EXPECT_TRUE(state(MainWindowController::reports));
    EXPECT_FALSE(state(MainWindowController::details));

    // A grouping mode is checked only while the Details layout shows it.
    std::vector<std::shared_ptr<MenuItem>> modes;
    for (int tag = 0; tag < 3; ++tag) modes.push_back(menuItem("selectDetailLayoutWithMode:", tag));
    for (const auto& mode : modes) {
        EXPECT_TRUE(window.validateMenuItem(*mode));
        EXPECT_EQ(mode->state(), ControlStateValue::off);
    }
    NSApp().sendAction(Selector("selectDetailLayoutWithMode:"), &window, modes[2].get());
    EXPECT_EQ(window.selectedLayoutIndex(), MainWindowController::details);
    for (int tag = 0; tag < 3; ++tag) {
        EXPECT_TRUE(window.validateMenuItem(*modes[tag]));
        EXPECT_EQ(modes[tag]->state() == ControlStateValue::on, tag == 2);
    }
}

// ---- Date presets and navigation ----

TEST(DatePresetTest, ThePresetFollowsTheItemsAction)
{
    using MainWindowCommands::datePreset;
    struct Case {
        const char* action;
        std::int64_t tag;
        std::optional<DateRangePickerValue> expected;
    };
    const Case cases[] = {
        {"selectToday:", 0, DateRangePickerValue::calendarUnit(CalendarUnit::day, 0, 3)},
        {"selectYesterday:", 0, DateRangePickerValue::calendarUnit(CalendarUnit::day, -1, 3)},
        {"selectThisWeek:", 0, DateRangePickerValue::calendarUnit(CalendarUnit::weekOfYear, 0, 3)},
        {"selectThisMonth:", 0, DateRangePickerValue::calendarUnit(CalendarUnit::month, 0, 3)},
        {"selectThisYear:", 0, DateRangePickerValue::calendarUnit(CalendarUnit::year, 0, 3)},
        {"selectPastDays:", 7, DateRangePickerValue::pastDays(7, 3)},
        {"selectPastDays:", 30, DateRangePickerValue::pastDays(30, 3)},
        {"selectPastDays:", 0, std::nullopt},
        {"selectPastDays:", -2, std::nullopt},
        {"selectSomethingElse:", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(datePreset(menuItem(c.action, c.tag).get(), 3), c.expected);
    }
    // The week of the year, never the week of the month.
    EXPECT_EQ(datePreset(menuItem("selectThisWeek:").get(), 0)->unit(), CalendarUnit::weekOfYear);
    // A button, an item without an action and no sender give none.
    Button* button = Button::buttonWithTitle(QStringLiteral("Today"), nullptr, "selectToday:");
    EXPECT_FALSE(datePreset(button, 0));
    delete button;
    EXPECT_FALSE(datePreset(MenuItem::make(QStringLiteral("None")).get(), 0));
    EXPECT_FALSE(datePreset(nullptr, 0));
}

TEST_F(MainWindowCommandsTest, PresetsMoveThePickerAndTheCheckMarkFollowsIt)
{
    MainWindowController& window = load();
    MainAppPreferences::sharedInstance().setHourShift(2);
    const auto today = menuItem("selectToday:");
    const auto yesterday = menuItem("selectYesterday:");
    const auto pastZero = menuItem("selectPastDays:", 0);
    const auto checked = [&](const std::shared_ptr<MenuItem>& item) {
        EXPECT_TRUE(window.validateMenuItem(*item));
        return item->state() == ControlStateValue::on;
    };

    NSApp().sendAction(Selector("selectToday:"), &window, today.get());
    EXPECT_EQ(window.dateRangePicker->dateRange(), DateRangePickerValue::calendarUnit(CalendarUnit::day, 0, 2));
    EXPECT_EQ(DateRangePickerValue::decoded(*MainAppPreferences::sharedInstance().getData(MainWindowController::dateRangeKey)),
              window.dateRangePicker->dateRange());
    EXPECT_TRUE(checked(today));
    EXPECT_FALSE(checked(yesterday));
    EXPECT_FALSE(checked(pastZero));

    // A button sending the same action selects nothing.
    window.selectNextDateRange(nullptr);
    EXPECT_FALSE(checked(today));
    Button* button = Button::buttonWithTitle(QStringLiteral("Today"), nullptr, "selectToday:");
    window.selectDatePreset(button);
    delete button;
    EXPECT_EQ(window.dateRangePicker->dateRange(), DateRangePickerValue::calendarUnit(CalendarUnit::day, 1, 2));

    // Two steps back: yesterday again, with its check mark.
    window.selectPreviousDateRange(nullptr);
    window.selectPreviousDateRange(nullptr);
    EXPECT_TRUE(checked(yesterday));
    EXPECT_FALSE(checked(today));

    // A past-days item without a valid tag is checked only without a value.
    window.dateRangePicker->setDateRange(std::nullopt);
    EXPECT_TRUE(checked(pastZero));
    EXPECT_FALSE(checked(today));
}

// ---- The commands on the content ----

TEST_F(MainWindowCommandsTest, CommandsReachTheContentControllersTimelineAndRules)
{
    MainWindowController& window = load();
    ASSERT_TRUE(content().reapplyRulesBehavior);
    std::vector<ReapplyRulesBehavior::Request> requests;
    content().reapplyRulesBehavior->requestRelay.subscribe(
        [&](const ReapplyRulesBehavior::Request& request) { requests.push_back(request); }).disposed(window.disposeBag);
    NSApp().sendAction(Selector("reapplyAllRules:"), &window, nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].projectIDs);

    // The orientation flips and is logged with the new value.
    const NSView::Orientation before = content().timelineOrientation.value();
    NSApp().sendAction(Selector("toggleTimelineOrientation:"), &window, nullptr);
    EXPECT_EQ(content().timelineOrientation.value(), NSView::opposite(before));
    EXPECT_EQ(loggedCount(QStringLiteral("MainWindowController.toggleTimelineOrientation")), 1);

    // Clearing the selection needs no timeline shown.
    TimelineView* timeline = content().timelineViewController->timelineView();
    const double now = ReferenceDate::secondsSinceReferenceDate(QDateTime(QDate(2026, 3, 12), QTime(15, 20), QTimeZone::utc()));
    timeline->setSelectionRange(DateRangeHolder(now - 600, now));
    content().setTimelineAvailability(Availability::noData);
    NSApp().sendAction(Selector("clearTimelineSelection:"), &window, nullptr);
    EXPECT_FALSE(timeline->selectionRange());

    // Zoom only while the timeline shows.
    const double zoom = timeline->timelineContainer()->zoom();
    window.zoomTimelineIn(nullptr);
    EXPECT_EQ(timeline->timelineContainer()->zoom(), zoom);
}

// ---- The task-suggestions hint ----

TEST(TaskSuggestionsHintTest, OfferedWhenAtMostAFifthOfEnoughTimeIsUnassigned)
{
    using MainWindowCommands::shouldOfferTaskSuggestionsHint;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> unassigned;
        double total;
        bool offered;
    };
    for (const Case& c : {Case{900, 6000, true}, Case{1500, 6000, false}, Case{1200, 6000, true},
                          Case{100, 1000, false}, Case{0, 1800, true}, Case{std::nullopt, 6000, false},
                          Case{900, nan, false}, Case{nan, 6000, false}}) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(shouldOfferTaskSuggestionsHint(ItemDurations({}, c.total, c.unassigned), c.total), c.offered);
    }
}

TEST_F(MainWindowCommandsTest, TheHintIsQueuedWithTheTimelineAsItsAnchor)
{
    MainWindowController& window = load();
    window.showTaskSuggestionsHintIfNeeded(ItemDurations({}, 6000, 1500), 6000);
    EXPECT_FALSE(Hint::clickTaskSuggestions().isEnqueued());
    content().setTimelineAvailability(Availability::noData);
    window.showTaskSuggestionsHintIfNeeded(ItemDurations({}, 6000, 900), 6000);
    // Queued, but without the timeline shown it has nothing to point at.
    EXPECT_TRUE(Hint::clickTaskSuggestions().isEnqueued());
    EXPECT_FALSE(Hint::clickTaskSuggestions().wasShown());
}

// ---- The main menu ----

TEST_F(MainWindowCommandsTest, TheMainMenuSendsTheWindowsCommandsWithTheirTags)
{
    const std::shared_ptr<Menu> menu = makeMainMenu();
    std::multimap<QString, std::int64_t> found;
    for (const auto& top : menu->items())
        if (top->submenu())
            for (const auto& item : top->submenu()->items())
                if (!item->isSeparatorItem()) found.emplace(item->action().name(), item->tag());
    const auto tags = [&](const char* action) {
        std::vector<std::int64_t> result;
        for (auto [it, end] = found.equal_range(QString::fromUtf8(action)); it != end; ++it) result.push_back(it->second);
        return result;
    };
    EXPECT_EQ(tags("selectMainWindowTab:"), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(tags("selectDetailLayoutWithMode:"), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(tags("selectPastDays:"), (std::vector<std::int64_t>{7, 30}));

    // The window's controller handles every other one of them once.
    const char* handled[] = {
        "addTaskActivity:", "startOrStopTaskActivity:", "switchTaskActivity:", "editLatestTaskActivity:",
        "createTasksFromAllActivities:", "reapplyAllRules:", "zoomTimelineIn:", "zoomTimelineOut:",
        "clearTimelineSelection:", "toggleTimelineOrientation:", "toggleArchivedProjectVisibilityGlobally:",
        "addProject:", "showFilters:", "search:", "selectToday:", "selectYesterday:", "selectThisWeek:",
        "selectThisMonth:", "selectThisYear:", "selectPreviousDateRange:", "selectNextDateRange:",
        "selectCustomDateRange:"};
    MainWindowController& window = load();
    for (const char* action : handled) {
        EXPECT_EQ(found.count(QString::fromUtf8(action)), 1u) << action;
        EXPECT_TRUE(window.respondsToSelector(Selector(action))) << action;
    }
    for (const char* action : {"selectMainWindowTab:", "selectDetailLayoutWithMode:", "selectPastDays:"})
        EXPECT_TRUE(window.respondsToSelector(Selector(action))) << action;
}

}  // namespace
