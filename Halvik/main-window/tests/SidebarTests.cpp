// The sidebar split view: item sizes and collapse rules, the draggable
// divider, the right item by system version, restoring without collapse
// states, the sidebar table's selection, cells and context menu, and the
// drag-triggered button.

#include "appkit/Menu.h"
#include "appkit/Window.h"
#include "foundation/ProcessInfo.h"
#include "foundation/UserDefaults.h"
#include "main-window/MainWindowLayout.h"
#include "main-window/SidebarViewController.h"
#include "shell/ViewHelpers.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Item : public SidebarItem {
public:
    Item(QString title, bool canBeHidden) : m_title(std::move(title)), m_canBeHidden(canBeHidden) {}
    QString title() const override { return m_title; }
    QIcon tabBarIcon() const override { return {}; }
    bool canBeHidden() const override { return m_canBeHidden; }

private:
    QString m_title;
    bool m_canBeHidden;
};

class RecordingDelegate : public SidebarViewControllerDelegate {
public:
    std::vector<QString> selected;
    std::vector<QString> hideRequests;
    SidebarViewController* hideSender = nullptr;
    void sidebarItemSelected(const std::shared_ptr<SidebarItem>& item) override
    {
        selected.push_back(item ? item->title() : QString());
    }
    void requestedToHideItem(const std::shared_ptr<SidebarItem>& item, SidebarViewController& sender) override
    {
        hideRequests.push_back(item->title());
        hideSender = &sender;
    }
};

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessInfo::resetForTesting(); }
    void TearDown() override
    {
        delete window;
        ProcessInfo::resetForTesting();
    }

    void make()
    {
        content = std::make_shared<SidebarContentController>();
        split = std::make_shared<SidebarViewController>(content, std::make_shared<ViewController>());
        window = new Window;
        window->setContentViewController(split);
        window->resize(900, 600);
        window->show();
        content->loadViewIfNeeded();
        split->setDelegate(&delegate);
        items = {std::make_shared<Item>("Activities", false), std::make_shared<Item>("Stats", false),
                 std::make_shared<Item>("Teams", true)};
        content->setItems(items);
        QApplication::processEvents();
    }

    // Right-clicks `row` (or below the rows for −1) and answers the menu as
    // it opens.
    std::vector<std::pair<QString, bool>> rightClick(int row)
    {
        OutlineView* table = content->tableView();
        const QRect last = table->rectOfRow(table->numberOfRows() - 1);
        const QPoint at = row >= 0 ? table->rectOfRow(row).center() : QPoint(last.center().x(), last.bottom() + 20);
        std::vector<std::pair<QString, bool>> shown;
        table->setMenuPresenterForTesting([&shown](Menu& menu, const QPoint&) {
            menu.willOpen();
            for (const auto& item : menu.items()) shown.emplace_back(item->title(), item->isEnabled());
            menu.didClose();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table->viewport(), &event);
        return shown;
    }

    std::shared_ptr<SidebarContentController> content;
    std::shared_ptr<SidebarViewController> split;
    Window* window = nullptr;
    RecordingDelegate delegate;
    std::vector<std::shared_ptr<SidebarItem>> items;
};

TEST_F(SidebarTest, ItemsHaveTheirMinimumsAndOnlyTheSidebarDividerDrags)
{
    make();
    EXPECT_EQ(split->sidebarItem->minimumThickness(), 120);
    EXPECT_EQ(split->mainItem->minimumThickness(), 400);
    EXPECT_FALSE(split->sidebarItem->canCollapse());
    EXPECT_FALSE(split->mainItem->canCollapse());
    EXPECT_FALSE(split->usedRightItem()->canCollapse());
    SplitView* view = split->splitView();
    ASSERT_EQ(view->count(), 4);
    EXPECT_TRUE(view->isDividerDraggable(0));
    EXPECT_FALSE(view->isDividerDraggable(1));
    EXPECT_FALSE(view->isDividerDraggable(2));
    EXPECT_EQ(content->viewIfLoaded()->minimumWidth(), 120);
    // The sidebar stops at 120 points, the main area at 400.
    const int both = view->sizes()[0] + view->sizes()[1];
    view->setSizes({10, both - 10, 0, 0});
    EXPECT_EQ(view->sizes()[0], 120);
    view->setSizes({both - 10, 10, 0, 0});
    EXPECT_EQ(view->sizes()[1], 400);
}

TEST_F(SidebarTest, TheRightItemFollowsTheReportedSystemVersion)
{
    struct Row {
        std::optional<OperatingSystemVersion> version;
        bool usesInspector;
    };
    const Row rows[] = {
        {std::nullopt, false},  // the default version, 14
        {OperatingSystemVersion{15, 4, 0}, false},
        {OperatingSystemVersion{25, 9, 9}, false},
        {OperatingSystemVersion{26, 0, 0}, true},
        {OperatingSystemVersion{27, 1, 0}, true},
    };
    for (const Row& row : rows) {
        ProcessInfo::resetForTesting();
        if (row.version) ProcessInfo::setOperatingSystemVersionForTesting(*row.version);
        SidebarViewController controller(std::make_shared<SidebarContentController>(), std::make_shared<ViewController>());
        const auto used = row.usesInspector ? controller.rightSidebarInspectorItem : controller.rightSidebarDefaultItem;
        const auto other = row.usesInspector ? controller.rightSidebarDefaultItem : controller.rightSidebarInspectorItem;
        EXPECT_EQ(controller.usedRightItem(), used) << (row.version ? row.version->toString() : QString("default")).toStdString();
        EXPECT_TRUE(other->isCollapsed());
        controller.setRightSidebarViewController(std::make_shared<ViewController>());
        EXPECT_FALSE(used->isCollapsed());
        EXPECT_TRUE(other->isCollapsed()) << "the other item stays collapsed";
    }
}

TEST_F(SidebarTest, RightSidebarEmbedsOnceAndCollapsesForNone)
{
    make();
    auto inspector = std::make_shared<ViewController>();
    const auto used = split->usedRightItem();
    auto* container = dynamic_cast<VerticallyScrollingSidebarContainerController*>(used->viewController().get());
    ASSERT_NE(container, nullptr);
    split->setRightSidebarViewController(inspector);
    split->setRightSidebarViewController(inspector);
    EXPECT_EQ(container->childViewControllers().size(), 1u) << "the same controller is not embedded twice";
    EXPECT_EQ(inspector->view()->parentWidget(), container->flippedContainerView());
    EXPECT_FALSE(used->isCollapsed());
    split->setRightSidebarViewController(nullptr);
    EXPECT_TRUE(used->isCollapsed());
    EXPECT_TRUE(container->childViewControllers().empty());
}

TEST_F(SidebarTest, RestoringBringsBackDividersButKeepsCollapseStates)
{
    make();
    split->setRightSidebarViewController(std::make_shared<ViewController>());
    QApplication::processEvents();
    QList<int> sizes = split->splitView()->sizes();
    sizes[0] = 260;
    sizes[1] -= 260 - split->splitView()->sizes()[0];
    split->splitView()->setSizes(sizes);
    const QByteArray saved = split->splitViewState();
    const int savedSidebarWidth = split->splitView()->sizes()[0];

    // Collapse states change after saving: restoring must not undo them.
    split->setRightSidebarViewController(nullptr);
    QList<int> moved = split->splitView()->sizes();
    moved[1] += moved[0] - 150;
    moved[0] = 150;
    split->splitView()->setSizes(moved);
    std::vector<bool> before;
    for (const auto& item : split->splitViewItems()) before.push_back(item->isCollapsed());
    split->restoreSplitViewState(saved);
    std::vector<bool> after;
    for (const auto& item : split->splitViewItems()) after.push_back(item->isCollapsed());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(split->usedRightItem()->isCollapsed()) << "a collapsed right sidebar stays collapsed";
    EXPECT_EQ(split->splitView()->sizes()[0], savedSidebarWidth) << "the divider comes back";
}

TEST_F(SidebarTest, ProposedSelectionsKeepTheirFirstRowOnly)
{
    make();
    OutlineView& table = *content->tableView();
    struct Row {
        RowIndexes proposed;
        RowIndexes answer;
    };
    const Row rows[] = {
        {{}, {}},
        {{1}, {1}},
        {{2, 0, 1}, {0}},
        {{1, 2}, {1}},
    };
    for (const Row& row : rows) EXPECT_EQ(content->selectionIndexesForProposedSelection(table, row.proposed), row.answer);
    content->setItems({});
    EXPECT_EQ(content->selectionIndexesForProposedSelection(table, {0}), RowIndexes{}) << "no items: nothing";
}

TEST_F(SidebarTest, AssigningItemsSelectsTheFirstRowAndTellsTheDelegate)
{
    make();
    ASSERT_EQ(delegate.selected.size(), 1u) << "the first assignment selects row 0";
    content->tableView()->selectRowIndexes({2}, false);
    EXPECT_EQ(delegate.selected.back(), QStringLiteral("Teams"));
    content->tableView()->selectRowIndexes({2}, false);
    EXPECT_EQ(delegate.selected.size(), 2u) << "selecting the selected row raises nothing";
    content->setItems({items[1], items[2]});
    EXPECT_EQ(content->tableView()->selectedRowIndexes(), RowIndexes{0});
    EXPECT_EQ(delegate.selected.back(), QStringLiteral("Stats"));
}

TEST_F(SidebarTest, EachRowHasItsOwnCellAndTheTableTakesNoFocus)
{
    make();
    OutlineView* table = content->tableView();
    EXPECT_TRUE(table->refusesFirstResponder());
    EXPECT_EQ(table->selectionHighlightStyle(), SelectionHighlightStyle::sourceList);
    ASSERT_NE(table->tableColumnWithIdentifier(QStringLiteral("Description")), nullptr);
    QWidget* first = table->viewAtColumn(0, 0, true);
    QWidget* second = table->viewAtColumn(0, 1, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    auto* title = first->findChild<QLabel*>(QStringLiteral("SidebarCellTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Activities"));
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("SidebarCellImage"))->width(), 22);
    EXPECT_EQ(content->viewForTableColumn(*table, nullptr, OutlineItem(QStringLiteral("unknown"))), nullptr);
    EXPECT_EQ(table->focusPolicy(), Qt::NoFocus) << "clicks and tabbing never focus the table";
    EXPECT_EQ(first->focusPolicy(), Qt::NoFocus);
}

TEST_F(SidebarTest, TheContextMenuOffersHideOnlyForClickedRows)
{
    make();
    struct Row {
        int row;
        std::vector<std::pair<QString, bool>> menu;
    };
    const Row rows[] = {
        {0, {{QStringLiteral("Hide"), false}}},
        {2, {{QStringLiteral("Hide"), true}}},
        {-1, {}},
        {2, {{QStringLiteral("Hide"), true}}},  // rebuilt, not added to, on each opening
    };
    for (const Row& row : rows) EXPECT_EQ(rightClick(row.row), row.menu) << row.row;
    EXPECT_TRUE(delegate.hideRequests.empty());
}

TEST_F(SidebarTest, HideAsksTheDelegateForAClickedHideableItemOnly)
{
    make();
    OutlineView* table = content->tableView();
    table->setMenuPresenterForTesting([](Menu& menu, const QPoint&) {
        menu.willOpen();
        menu.performActionForItemAtIndex(0);
    });
    for (int row : {0, 2}) {
        const QPoint at = table->rectOfRow(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table->viewport(), &event);
    }
    EXPECT_EQ(delegate.hideRequests, std::vector<QString>{QStringLiteral("Teams")});
    EXPECT_EQ(delegate.hideSender, split.get());
    content->hideItem(nullptr);
    EXPECT_EQ(delegate.hideRequests.size(), 1u) << "without a clicked row nothing is hidden";
}

TEST_F(SidebarTest, ScrollingOverTheSidebarGoesToAGroupingListOnly)
{
    make();
    auto plain = std::make_shared<ViewController>();
    content->setExtraViewController(plain);
    EXPECT_EQ(content->scrollEventForwardingView()->scrollEventTarget(), nullptr);
    EXPECT_EQ(content->childViewControllers().size(), 1u);
    content->setExtraViewController(nullptr);
    EXPECT_TRUE(content->childViewControllers().empty());
    EXPECT_EQ(plain->view()->parentWidget(), nullptr);
}

class Receiver : public Responder {
public:
    int clicks = 0;
    Receiver()
    {
        registerAction("showFilters:", [this](QObject*) { ++clicks; });
    }
};

TEST(DragTriggeredButtonTest, ADragEnteringClicksItAndIsNotAccepted)
{
    Receiver receiver;
    DragTriggeredButton button;
    button.setTarget(&receiver);
    button.setAction("showFilters:");
    button.registerForDraggedTypes({QStringLiteral("public.text")});
    QMimeData data;
    data.setText(QStringLiteral("x"));
    DraggingInfo info(&data, Qt::CopyAction, QPoint(1, 1), Qt::NoModifier, nullptr);
    EXPECT_EQ(button.draggingEntered(info), DragOperations::none);
    EXPECT_EQ(receiver.clicks, 1);
    EXPECT_FALSE(button.performDragOperation(info));
}

}  // namespace
