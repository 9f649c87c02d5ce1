#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/StoryboardInstantiatable.h"
#include "appkit/SegmentedControl.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainAppPreferences::sharedInstance().removeObject(DetailLayout::selectedSectionKey);
        registerMainWindowStoryboard();
    }
    void TearDown() override { Storyboard::resetForTesting(); }

    std::shared_ptr<MainWindowController> makeController()
    {
        return Storyboard::named("Main").instantiateController<MainWindowController>("MainWindowController");
    }
};

TEST_F(MainWindowTest, TheMainSceneBuildsTheWindowWithItsContentAndProjectList)
{
    auto controller = makeController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->isWindowLoaded());
    MainWindowContentViewController* content = controller->mainWindowContentViewController();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(content->projectListController);
    // Without a database the sidebar stays as the storyboard made it: the
    // list is there, unbound.
    content->projectListController->loadViewIfNeeded();
    ASSERT_NE(content->projectListController->outlineView(), nullptr);
    EXPECT_EQ(content->projectListController->outlineView()->numberOfRows(), 0);
    ASSERT_TRUE(content->projectListController->model());
    EXPECT_EQ(content->projectListController->model()->allActivitiesElement().kind,
              GroupingListElement::Kind::allActivities);
    EXPECT_TRUE(content->projectListController->clickedOrSelectedItems().empty());
    EXPECT_NE(controller->dateRangePicker, nullptr);
    EXPECT_TRUE(controller->detailLayout);
    EXPECT_TRUE(StoryboardInstantiatable::fromStoryboard<MainWindowController>());
    // The content controller is only found through the sidebar split view.
    controller->window()->setContentViewController(std::make_shared<MainWindowContentViewController>());
    EXPECT_EQ(controller->mainWindowContentViewController(), nullptr);
}

TEST_F(MainWindowTest, RequestsWithoutAWindowOrOutOfRangeDoNothing)
{
    auto controller = makeController();
    ASSERT_TRUE(controller);
    const auto before = controller->selectedLayoutIndex();
    for (int index : {-1, 4, 99}) {
        controller->selectLayout(index);
        EXPECT_EQ(controller->selectedLayoutIndex(), before) << index;
    }
    // Without a window nothing breaks.
    MainWindowController bare;
    bare.selectLayout(1);
    bare.editTaskActivity(42);
    bare.addProject(nullptr);
    bare.updateScreenDurationTracking();
    EXPECT_FALSE(bare.screenDurationTracker);
}

TEST_F(MainWindowTest, SegmentSelectedStoresTheModeAndLogsItsIdentifier)
{
    AnalyticsWrapper::resetForTesting();
    DetailLayout layout;
    SegmentedControl* segment = layout.modeSegment();
    ASSERT_NE(segment, nullptr);
    ASSERT_EQ(segment->segmentCount(), DetailLayout::numberOfModes);
    EXPECT_EQ(segment->selectedSegment(), 0);

    EXPECT_TRUE(segment->performClickOnSegment(2));
    EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(DetailLayout::selectedSectionKey), 2);
    EXPECT_EQ(layout.selectedMode(), DetailLayout::chronological);
    EXPECT_EQ(layout.screenIdentifier(), QStringLiteral("DetailLayout.ChronologicalGrouping"));

    QFile events(AnalyticsWrapper::logFilePath());
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QByteArray logged = events.readAll();
    EXPECT_TRUE(logged.contains("DetailLayout.controllerSelected"));
    EXPECT_TRUE(logged.contains("contentIdentifier"));
    EXPECT_TRUE(logged.contains("HalvikUI.ChronologicalGrouping"));

    // A segment outside the modes changes nothing.
    segment->setSelectedSegment(-1);
    layout.segmentSelected(segment);
    EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(DetailLayout::selectedSectionKey), 2);
    EXPECT_EQ(layout.selectedMode(), DetailLayout::chronological);
}

TEST_F(MainWindowTest, TheStoredModeIsSelectedAtStartAndOutOfRangeValuesReadAsTheFirst)
{
    for (const auto& [stored, expected] : std::vector<std::pair<qint64, int>>{{1, 1}, {2, 2}, {3, 0}, {-4, 0}}) {
        MainAppPreferences::sharedInstance().setInt(stored, DetailLayout::selectedSectionKey);
        DetailLayout layout;
        EXPECT_EQ(layout.modeSegment()->selectedSegment(), expected) << stored;
        EXPECT_EQ(layout.selectedMode(), expected) << stored;
    }
}

TEST_F(MainWindowTest, AddProjectReachesTheWindowControllerThroughItsToolbarItem)
{
    auto controller = makeController();
    ASSERT_TRUE(controller);
    auto item = controller->window()->toolbar()->itemWithIdentifier(MainWindowController::newProjectItemIdentifier);
    ASSERT_TRUE(item);
    EXPECT_TRUE(controller->respondsToSelector("addProject:"));
    EXPECT_TRUE(item->sendAction());
}

}  // namespace
