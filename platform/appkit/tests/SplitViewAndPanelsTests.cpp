#include "appkit/Panels.h"
#include "appkit/SplitViewController.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Only the first divider can be dragged.
class Sidebar : public SplitViewController {
public:
    bool canDragDividerAtIndex(int index) const override { return index == 0; }
};

// Restores divider positions but keeps the collapse states it had.
class PartiallyRestoring : public SplitViewController {
public:
    void restoreSplitViewState(const QByteArray& state) override
    {
        std::vector<bool> collapsed;
        for (const auto& item : splitViewItems()) collapsed.push_back(item->isCollapsed());
        SplitViewController::restoreSplitViewState(state);
        for (size_t i = 0; i < collapsed.size() && i < splitViewItems().size(); ++i)
            splitViewItems()[i]->setCollapsed(collapsed[i]);
    }
};

template <class Controller>
std::shared_ptr<Controller> makeSplit(std::vector<std::shared_ptr<ViewController>>& panes)
{
    auto split = std::make_shared<Controller>();
    for (int i = 0; i < 3; ++i) panes.push_back(std::make_shared<ViewController>());
    auto sidebar = SplitViewItem::sidebarWithViewController(panes[0]);
    sidebar->setMinimumThickness(120);
    sidebar->setCanCollapse(false);
    auto main = SplitViewItem::splitViewItemWithViewController(panes[1]);
    main->setMinimumThickness(400);
    auto inspector = SplitViewItem::inspectorWithViewController(panes[2]);
    split->addSplitViewItem(sidebar);
    split->addSplitViewItem(main);
    split->addSplitViewItem(inspector);
    return split;
}

TEST(SplitViewControllerTest, ItemsThicknessCollapsingAndDividers)
{
    std::vector<std::shared_ptr<ViewController>> panes;
    auto split = makeSplit<Sidebar>(panes);
    SplitView* view = split->splitView();
    ASSERT_EQ(view->count(), 3);
    EXPECT_EQ(split->childViewControllers().size(), 3u);
    EXPECT_EQ(panes[0]->view()->minimumWidth(), 120);
    EXPECT_EQ(panes[1]->view()->minimumWidth(), 400);
    EXPECT_FALSE(view->isCollapsible(0));
    EXPECT_TRUE(view->isCollapsible(2));
    EXPECT_TRUE(view->isDividerDraggable(0));
    EXPECT_FALSE(view->isDividerDraggable(1));

    view->resize(1000, 500);
    view->show();
    auto inspector = split->splitViewItems()[2];
    inspector->setCollapsed(true);
    EXPECT_TRUE(inspector->isCollapsed());
    EXPECT_TRUE(panes[2]->view()->isHidden());
    inspector->setCollapsed(false);
    EXPECT_FALSE(panes[2]->view()->isHidden());
    EXPECT_EQ(split->splitViewItemForViewController(panes[1].get()), split->splitViewItems()[1]);

    view->setOverrideDividerThickness(6);
    EXPECT_EQ(view->dividerThickness(), 6);

    split->toggleSidebar();
    EXPECT_TRUE(split->splitViewItems()[0]->isCollapsed());
    EXPECT_TRUE(split->tryToPerform(QStringLiteral("toggleSidebar:"), nullptr));
    EXPECT_FALSE(split->splitViewItems()[0]->isCollapsed());
}

TEST(SplitViewControllerTest, SavesAndRestoresUnderItsAutosaveName)
{
    const QString key = SplitViewController::autosaveKey(QStringLiteral("MainSplit"));
    EXPECT_EQ(key, QStringLiteral("NSSplitView Subview Frames MainSplit"));
    UserDefaults::standard().removeObject(key);
    {
        std::vector<std::shared_ptr<ViewController>> panes;
        auto split = makeSplit<SplitViewController>(panes);
        split->setAutosaveName(QStringLiteral("MainSplit"));
        split->splitView()->resize(1000, 500);
        split->splitView()->setSizes({200, 600, 200});
        split->splitViewItems()[2]->setCollapsed(true);  // saves
    }
    ASSERT_TRUE(UserDefaults::standard().dataForKey(key).has_value());
    {
        std::vector<std::shared_ptr<ViewController>> panes;
        auto split = makeSplit<SplitViewController>(panes);
        split->setAutosaveName(QStringLiteral("MainSplit"));
        split->loadViewIfNeeded();
        EXPECT_TRUE(split->splitViewItems()[2]->isCollapsed());
    }
    {
        // An override keeps its own collapse states.
        std::vector<std::shared_ptr<ViewController>> panes;
        auto split = makeSplit<PartiallyRestoring>(panes);
        split->setAutosaveName(QStringLiteral("MainSplit"));
        split->loadViewIfNeeded();
        EXPECT_FALSE(split->splitViewItems()[2]->isCollapsed());
    }
    UserDefaults::standard().removeObject(key);
}

TEST(PanelsTest, ScriptedAnswersModalAndAsSheet)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    auto responder = std::make_shared<ScriptedPanelResponder>();
    ScopedPanelPresenter presenter(responder);
    QTemporaryDir dir;
    const QUrl folderA = QUrl::fromLocalFile(dir.path() + QStringLiteral("/A"));
    const QUrl folderB = QUrl::fromLocalFile(dir.path() + QStringLiteral("/B"));
    QDir(dir.path()).mkpath(QStringLiteral("A"));
    QDir(dir.path()).mkpath(QStringLiteral("B"));
    const QUrl file = QUrl::fromLocalFile(dir.path() + QStringLiteral("/c.txt"));

    OpenPanel open;
    open.setCanChooseFiles(false);
    open.setCanChooseDirectories(true);
    open.setAllowsMultipleSelection(true);
    open.setMessage(QStringLiteral("Choose folders to create projects from"));
    responder->enqueue(NSModalResponseOK, {folderA, file, folderB});
    EXPECT_EQ(open.runModal(), NSModalResponseOK);
    EXPECT_EQ(open.URLs(), (QList<QUrl>{folderA, folderB}));  // the file could not be chosen
    EXPECT_EQ(responder->unexpectedPanels(), 1);
    ASSERT_EQ(responder->shown().size(), 1);
    EXPECT_TRUE(responder->shown()[0].openPanel);
    EXPECT_TRUE(responder->shown()[0].canChooseDirectories);
    EXPECT_EQ(responder->shown()[0].message, QStringLiteral("Choose folders to create projects from"));

    responder->enqueue(NSModalResponseCancel);
    EXPECT_EQ(open.runModal(), NSModalResponseCancel);
    EXPECT_TRUE(open.URLs().isEmpty());

    auto save = std::make_shared<SavePanel>();
    save->setNameFieldStringValue(QStringLiteral("Report.xlsx"));
    save->setAllowedFileExtensions({QStringLiteral("xlsx")});
    const QUrl target = QUrl::fromLocalFile(dir.path() + QStringLiteral("/Report.xlsx"));
    responder->enqueue(NSModalResponseOK, {target});
    QWidget window;
    ModalResponse answered = -1;
    SavePanel::beginSheet(save, &window, [&](ModalResponse response) { answered = response; });
    EXPECT_EQ(answered, -1);  // on the main queue, not inside the call
    scheduler->runUntilIdle();
    EXPECT_EQ(answered, NSModalResponseOK);
    EXPECT_EQ(save->URL(), target);
    EXPECT_TRUE(responder->shown().last().asSheet);
    EXPECT_EQ(responder->shown().last().nameFieldStringValue, QStringLiteral("Report.xlsx"));

    // No scripted answer: cancelled and counted.
    EXPECT_EQ(save->runModal(), NSModalResponseCancel);
    EXPECT_EQ(responder->unexpectedPanels(), 2);
}

}  // namespace
