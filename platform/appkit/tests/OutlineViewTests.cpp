#include "appkit/OutlineView.h"

#include "appkit/Menu.h"
#include "appkit/Screenshots.h"
#include "appkit/ViewController.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// ---- Fixtures --------------------------------------------------------------

// A tree of keys. Every call hands out a fresh object, so only keys can
// make two calls' items the same.
class Tree : public OutlineViewDataSource {
public:
    QHash<QString, QStringList> children{
        {"", {"A", "B", "G"}}, {"A", {"A1", "A2"}}, {"A1", {"A1a"}}, {"B", {"B1"}}, {"G", {"G1", "G2"}}};

    struct DropCall {
        QString item;  // "" for the root
        int childIndex;
        DragOperation mask;
    };
    QList<QList<OutlineItem>> writes;
    QList<DropCall> validated, accepted;
    DragOperation validateAnswer = DragOperations::move;
    bool acceptAnswer = true;
    std::optional<std::pair<QString, int>> retarget;
    QList<QList<SortDescriptor>> sortChanges;

    static QString keyOf(const OutlineItem& item) { return item.isNull() ? QString() : item.key(); }

    int numberOfChildrenOfItem(OutlineView&, const OutlineItem& item) override
    {
        return static_cast<int>(children.value(keyOf(item)).size());
    }
    OutlineItem childOfItem(OutlineView&, int index, const OutlineItem& item) override
    {
        const QString key = children.value(keyOf(item)).value(index);
        return OutlineItem::make(key, std::make_shared<QString>(key));
    }
    bool isItemExpandable(OutlineView&, const OutlineItem& item) override
    {
        return !children.value(keyOf(item)).isEmpty();
    }
    QVariant objectValue(OutlineView&, const TableColumn*, const OutlineItem& item) override { return item.key(); }
    bool writeItems(OutlineView&, const QList<OutlineItem>& items, Pasteboard& pasteboard) override
    {
        writes.append(items);
        QStringList keys;
        for (const auto& item : items) keys.append(item.key());
        pasteboard.setString(keys.join(','));
        pasteboard.setData(keys.join(',').toUtf8(), "application/x-halvik-test");
        pasteboard.markAsOurs();
        return true;
    }
    DragOperation validateDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item,
                               int childIndex) override
    {
        validated.append({keyOf(item), childIndex, info.draggingSourceOperationMask()});
        if (retarget) view.setDropItem(OutlineItem(retarget->first), retarget->second);
        return validateAnswer;
    }
    bool acceptDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item, int childIndex) override
    {
        accepted.append({keyOf(item), childIndex, info.draggingSourceOperationMask()});
        return acceptAnswer;
    }
    void sortDescriptorsDidChange(OutlineView& view, const QList<SortDescriptor>&) override
    {
        sortChanges.append(view.sortDescriptors());
    }
};

class Watcher : public OutlineViewDelegate {
public:
    int selectionChanges = 0;
    QStringList expanded, collapsed;
    QSet<QString> groups;
    QSet<QString> keptOpen;
    QStringList badgesAsked;
    std::function<RowIndexes(const RowIndexes&)> hook;
    QList<RowIndexes> proposals;

    bool isGroupItem(OutlineView&, const OutlineItem& item) override { return groups.contains(item.key()); }
    bool shouldCollapseItem(OutlineView&, const OutlineItem& item) override { return !keptOpen.contains(item.key()); }
    RowIndexes selectionIndexesForProposedSelection(OutlineView&, const RowIndexes& proposed) override
    {
        proposals.append(proposed);
        return hook ? hook(proposed) : proposed;
    }
    void selectionDidChange(OutlineView&) override { ++selectionChanges; }
    void itemDidExpand(OutlineView&, const OutlineItem& item) override { expanded.append(item.key()); }
    void itemDidCollapse(OutlineView&, const OutlineItem& item) override { collapsed.append(item.key()); }
    std::optional<QString> badgeForItem(OutlineView&, const OutlineItem& item) override
    {
        badgesAsked.append(item.key());
        return QString::number(item.key().size());
    }
};

void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, modifiers);
    sendMouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, modifiers);
}

void sendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

void spin()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QStringList keysOf(const OutlineView& view, const RowIndexes& rows)
{
    QStringList keys;
    for (int row : rows) keys.append(view.itemAtRow(row).key());
    return keys;
}

QStringList visibleKeys(const OutlineView& view)
{
    QStringList keys;
    for (int row = 0; row < view.numberOfRows(); ++row) keys.append(view.itemAtRow(row).key());
    return keys;
}

// Exposes the drag start that Qt calls after a mouse drag.
class TestOutlineView : public OutlineView {
public:
    using OutlineView::startDrag;
};

class OutlineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<TestOutlineView>();
        view->setAttribute(Qt::WA_DontShowOnScreen, true);
        view->resize(420, 300);
        view->addTableColumn("name", "Name", 200);
        view->addTableColumn("value", "Value", 100);
        view->setDataSource(&tree);
        view->setDelegate(&watcher);
        view->show();
        spin();
    }
    QPoint centreOfRow(int row) const { return view->rectOfRow(row).center() + QPoint(60, 0); }

    Tree tree;
    Watcher watcher;
    std::unique_ptr<TestOutlineView> view;
};

// ---- Identity and rows -----------------------------------------------------

TEST_F(OutlineViewTest, RowsComeFromStableKeysAndMatchTheTreesLayout)
{
    view->expandItem(OutlineItem("A"), true);
    spin();
    EXPECT_EQ(visibleKeys(*view), (QStringList{"A", "A1", "A1a", "A2", "B", "G"}));

    // Each index points at the view's own node record, the same for every
    // column of a row, never at the data source's object.
    const QModelIndex first = view->indexForItem(OutlineItem("A1"), 0);
    const QModelIndex second = view->indexForItem(OutlineItem("A1"), 1);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.internalPointer(), second.internalPointer());
    EXPECT_NE(first.internalPointer(), view->itemForIndex(first).object<QString>().get());
    EXPECT_EQ(view->itemForIndex(second).key(), "A1");

    // The adapter's row list agrees with what the tree view lays out.
    for (int row = 0; row < view->numberOfRows(); ++row) {
        const QModelIndex index = view->indexForItem(view->itemAtRow(row));
        EXPECT_EQ(view->rectOfRow(row).top(), view->visualRect(index).top()) << row;
        EXPECT_EQ(view->rectOfRow(row).height(), view->visualRect(index).height()) << row;
        EXPECT_EQ(view->rowAtPoint(view->rectOfRow(row).center()), row);
    }
    EXPECT_EQ(view->rowAtPoint(QPoint(5, view->rectOfRow(5).bottom() + 4)), -1);
    EXPECT_EQ(view->levelForItem(OutlineItem("A1a")), 2);
    EXPECT_EQ(view->parentForItem(OutlineItem("A1a")), OutlineItem("A1"));
    EXPECT_EQ(view->childIndexForItem(OutlineItem("A2")), 1);
    EXPECT_EQ(view->rowForItem(OutlineItem("B1")), -1);  // under a collapsed parent
    EXPECT_TRUE(view->itemAtRow(99).isNull());

    // A new snapshot: new objects, the same items by key.
    view->reloadData();
    EXPECT_EQ(view->rowForItem(OutlineItem("A2")), 3);
    EXPECT_EQ(*view->itemAtRow(3).object<QString>(), "A2");
}

class TallGroups : public Watcher {
public:
    int heightOfRowByItem(OutlineView&, const OutlineItem& item) override { return item.key() == "G" ? 40 : -1; }
    QList<int> separatorRows;
    bool drawsSeparatorForRow(OutlineView& view, int row, const OutlineItem&) override
    {
        separatorRows.append(row);
        return row < view.numberOfRows() - 1;
    }
};

TEST_F(OutlineViewTest, RowHeightsAreUniformUnlessTheDelegateAsksOtherwise)
{
    EXPECT_TRUE(view->uniformRowHeights());
    view->setRowHeight(30);
    EXPECT_EQ(view->rectOfRow(1).height(), 30);
    TallGroups tall;
    view->setDelegate(&tall);
    EXPECT_FALSE(view->uniformRowHeights());
    spin();
    const int g = view->rowForItem(OutlineItem("G"));
    EXPECT_EQ(view->rectOfRow(g).height(), 40);
    const QRect laidOut = view->visualRect(view->indexForItem(OutlineItem("G"), 1));
    EXPECT_EQ(laidOut, view->frameOfCell(1, g));
    EXPECT_EQ(view->rectOfRow(g).top(), 60);

    // Separators are asked for painted rows.
    view->setGridStyleMask(GridStyleMask::solidHorizontal);
    view->viewport()->repaint();
    EXPECT_TRUE(tall.separatorRows.contains(0));
    EXPECT_TRUE(tall.separatorRows.contains(g));

    // A table's data source: no disclosure column.
    class Rows : public TableViewDataSource {
    public:
        int numberOfRowsInTableView(OutlineView&) override { return 4; }
        OutlineItem itemForRow(OutlineView&, int row) override { return OutlineItem(QStringLiteral("r%1").arg(row)); }
    } rows;
    view->setDataSource(&rows);
    EXPECT_FALSE(view->rootIsDecorated());
    EXPECT_EQ(view->numberOfRows(), 4);
    EXPECT_EQ(view->itemAtRow(2), OutlineItem("r2"));
    view->setDataSource(&tree);
}

// ---- Reloading -------------------------------------------------------------

TEST_F(OutlineViewTest, ReloadRestoresExpansionByKeySilentlyAndEndsWithAnEmptySelection)
{
    view->expandItem(OutlineItem("A"));
    view->expandItem(OutlineItem("A1"));
    view->expandItem(OutlineItem("B"));
    view->collapseItem(OutlineItem("B"));
    EXPECT_EQ(watcher.expanded, (QStringList{"A", "A1", "B"}));
    EXPECT_EQ(watcher.collapsed, (QStringList{"B"}));
    view->selectRowIndexes({1}, false);
    const int changes = watcher.selectionChanges;
    int signalled = 0;
    QObject::connect(view.get(), &OutlineView::selectionDidChange, view.get(), [&] { ++signalled; });

    tree.children[""].prepend("C");  // rows move
    view->reloadData();

    EXPECT_EQ(visibleKeys(*view), (QStringList{"C", "A", "A1", "A1a", "A2", "B", "G"}));
    EXPECT_TRUE(view->isItemExpanded(OutlineItem("A1")));
    EXPECT_FALSE(view->isItemExpanded(OutlineItem("B")));
    EXPECT_EQ(watcher.expanded.size(), 3);  // no notifications for restores
    EXPECT_TRUE(view->selectedRowIndexes().isEmpty());
    EXPECT_EQ(watcher.selectionChanges, changes);
    EXPECT_EQ(signalled, 0);
    spin();
    const QModelIndex a1a = view->indexForItem(OutlineItem("A1a"));
    EXPECT_EQ(view->visualRect(a1a).top(), view->rectOfRow(3).top());
}

// ---- Selection -------------------------------------------------------------

TEST_F(OutlineViewTest, UserSelectionPassesTheHookAsOneChange)
{
    view->setAllowsMultipleSelection(true);
    view->expandItem(OutlineItem("A"));  // A A1 A2 B G
    // The sidebar's rule: a proposed multiple selection keeps its first row.
    watcher.hook = [](const RowIndexes& proposed) { return proposed.isEmpty() ? proposed : RowIndexes{proposed.first()}; };
    click(view->viewport(), centreOfRow(1));
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{1});
    EXPECT_EQ(watcher.proposals.last(), RowIndexes{1});

    int changes = 0;
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view.get(),
                     [&](const QItemSelection&, const QItemSelection&) { ++changes; });
    click(view->viewport(), centreOfRow(3), Qt::ShiftModifier);
    EXPECT_EQ(watcher.proposals.last(), (RowIndexes{1, 2, 3}));
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{1});
    EXPECT_EQ(changes, 0);  // the hook kept the selection as it was

    watcher.hook = nullptr;
    click(view->viewport(), centreOfRow(3), Qt::ShiftModifier);
    EXPECT_EQ(view->selectedRowIndexes(), (RowIndexes{1, 2, 3}));
    EXPECT_EQ(changes, 1);  // one QItemSelection for the whole range
    EXPECT_EQ(watcher.selectionChanges, 2);

    // Programmatic selection bypasses the hook.
    const auto proposalsBefore = watcher.proposals.size();
    watcher.hook = [](const RowIndexes&) { return RowIndexes{}; };
    view->selectRowIndexes({0, 4}, false);
    EXPECT_EQ(view->selectedRowIndexes(), (RowIndexes{0, 4}));
    EXPECT_EQ(watcher.proposals.size(), proposalsBefore);
    view->selectRowIndexes({2}, true);
    EXPECT_EQ(view->selectedRowIndexes(), (RowIndexes{0, 2, 4}));

    // A click below the rows proposes an empty selection.
    watcher.hook = nullptr;
    click(view->viewport(), QPoint(60, view->rectOfRow(4).bottom() + 30));
    EXPECT_TRUE(watcher.proposals.last().isEmpty());
    EXPECT_TRUE(view->selectedRowIndexes().isEmpty());
}

TEST_F(OutlineViewTest, GroupRowsAndRefusedRowsAreNotSelectedByClicks)
{
    watcher.groups = {"G"};
    view->reloadData();
    click(view->viewport(), centreOfRow(view->rowForItem(OutlineItem("G"))));
    EXPECT_TRUE(view->selectedRowIndexes().isEmpty());
    view->selectRowIndexes({1}, false);
    click(view->viewport(), centreOfRow(view->rowForItem(OutlineItem("G"))));
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{1});
    click(view->viewport(), centreOfRow(0));
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{0});

    // Keys move the selection through the same hook; moving onto a group row
    // keeps the selection.
    const auto proposals = watcher.proposals.size();
    sendKey(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{1});
    EXPECT_GT(watcher.proposals.size(), proposals);
    sendKey(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{1});
}

TEST_F(OutlineViewTest, CollapsingDeselectsHiddenDescendants)
{
    view->setAllowsMultipleSelection(true);
    view->expandItem(OutlineItem("A"), true);  // A A1 A1a A2 B G
    view->selectRowIndexes({0, 2, 4}, false);
    const int changes = watcher.selectionChanges;
    view->collapseItem(OutlineItem("A"));
    EXPECT_EQ(keysOf(*view, view->selectedRowIndexes()), (QStringList{"A", "B"}));
    EXPECT_EQ(watcher.selectionChanges, changes + 1);
    EXPECT_EQ(watcher.collapsed, (QStringList{"A"}));
}

// ---- Clicked row and menus -------------------------------------------------

// A list's controller: the outline view sits in its view.
class ListController : public ViewController {
public:
    explicit ListController(OutlineView& outline) : m_view(outline)
    {
        registerAction("hide:", [this](QObject*) { clickedRowInAction = m_view.clickedRow(); });
    }
    int clickedRowInAction = -2;

private:
    OutlineView& m_view;
};

class ClickedRowMenuDelegate : public MenuDelegate {
public:
    explicit ClickedRowMenuDelegate(OutlineView& view) : m_view(view) {}
    void menuNeedsUpdate(Menu&) override { rows.append(m_view.clickedRow()); }
    QList<int> rows;

private:
    OutlineView& m_view;
};

TEST_F(OutlineViewTest, RightPressNamesTheClickedRowForTheMenuWithoutSelecting)
{
    // The menu's item has no target: it goes up the chain from the view to
    // the list's controller.
    auto controller = std::make_shared<ListController>(*view);
    ListController& target = *controller;
    view->setParent(controller->view());
    auto menu = Menu::make();
    menu->addItemWithTitle("Hide", "hide:");
    ClickedRowMenuDelegate menuDelegate(*view);
    menu->setDelegate(&menuDelegate);
    view->setMenu(menu);
    int clickedInPresenter = -2;
    view->setMenuPresenterForTesting([&](Menu& shown, const QPoint&) {
        clickedInPresenter = view->clickedRow();
        shown.willOpen();
        EXPECT_TRUE(shown.itemAtIndex(0)->isEnabled());
        shown.performActionForItemAtIndex(0);
        shown.didClose();
    });
    view->selectRowIndexes({0}, false);

    const QPoint point = centreOfRow(1);
    sendMouse(view->viewport(), QEvent::MouseButtonPress, point, Qt::RightButton);
    EXPECT_EQ(view->clickedRow(), 1);
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{0});
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_EQ(clickedInPresenter, 1);
    EXPECT_EQ(target.clickedRowInAction, 1);
    EXPECT_EQ(menuDelegate.rows, QList<int>{1});
    EXPECT_EQ(view->clickedRow(), -1);  // over once the menu and its action are done

    // Below the last row.
    const QPoint below(40, view->rectOfRow(view->numberOfRows() - 1).bottom() + 20);
    sendMouse(view->viewport(), QEvent::MouseButtonPress, below, Qt::RightButton);
    QContextMenuEvent belowEvent(QContextMenuEvent::Mouse, below, view->viewport()->mapToGlobal(below));
    QApplication::sendEvent(view->viewport(), &belowEvent);
    EXPECT_EQ(clickedInPresenter, -1);
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{0});
    view->setParent(nullptr);
}

class DoubleClickTarget : public Responder {
public:
    DoubleClickTarget(OutlineView& view) : m_view(view)
    {
        registerAction("doubleClick:", [this](QObject*) { rows.append(m_view.clickedRow()); });
    }
    QList<int> rows;

private:
    OutlineView& m_view;
};

TEST_F(OutlineViewTest, DoubleClickSendsTheDoubleActionAndNeverExpandsOrEdits)
{
    DoubleClickTarget target(*view);
    view->setTarget(&target);
    view->setDoubleAction("doubleClick:");
    const QPoint point = centreOfRow(0);
    sendMouse(view->viewport(), QEvent::MouseButtonPress, point, Qt::LeftButton);
    sendMouse(view->viewport(), QEvent::MouseButtonRelease, point, Qt::LeftButton);
    sendMouse(view->viewport(), QEvent::MouseButtonDblClick, point, Qt::LeftButton);
    sendMouse(view->viewport(), QEvent::MouseButtonRelease, point, Qt::LeftButton);
    EXPECT_EQ(target.rows, QList<int>{0});
    EXPECT_FALSE(view->isItemExpanded(OutlineItem("A")));
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view->clickedRow(), -1);

    // No type-to-select.
    view->selectRowIndexes({0}, false);
    view->setFocus();
    sendKey(view.get(), Qt::Key_G, Qt::NoModifier);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, "g");
    QApplication::sendEvent(view.get(), &typed);
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{0});
}

// ---- Expansion -------------------------------------------------------------

TEST_F(OutlineViewTest, GroupRowsNeverCollapse)
{
    watcher.groups = {"G"};
    view->reloadData();
    view->expandItem(OutlineItem("G"));
    spin();
    const int row = view->rowForItem(OutlineItem("G"));
    ASSERT_TRUE(view->isItemExpanded(OutlineItem("G")));

    // The disclosure arrow.
    const QRect rect = view->rectOfRow(row);
    click(view->viewport(), QPoint(view->indentation() / 2, rect.center().y()));
    EXPECT_TRUE(view->isItemExpanded(OutlineItem("G")));
    // The Left key and the minus key.
    view->setCurrentIndex(view->indexForItem(OutlineItem("G")));
    sendKey(view.get(), Qt::Key_Left);
    sendKey(view.get(), Qt::Key_Minus);
    EXPECT_TRUE(view->isItemExpanded(OutlineItem("G")));
    // A double click and a programmatic collapse.
    sendMouse(view->viewport(), QEvent::MouseButtonDblClick, rect.center(), Qt::LeftButton);
    view->collapseItem(OutlineItem("G"));
    // Even the tree view's own collapse is taken back.
    view->collapse(view->indexForItem(OutlineItem("G")));
    EXPECT_TRUE(view->isItemExpanded(OutlineItem("G")));
    EXPECT_TRUE(view->isExpanded(view->indexForItem(OutlineItem("G"))));
    EXPECT_TRUE(watcher.collapsed.isEmpty());

    // Ordinary rows do collapse from the keyboard, with a notification.
    view->expandItem(OutlineItem("A"));
    view->setCurrentIndex(view->indexForItem(OutlineItem("A")));
    sendKey(view.get(), Qt::Key_Left);
    EXPECT_FALSE(view->isItemExpanded(OutlineItem("A")));
    EXPECT_EQ(watcher.collapsed, QStringList{"A"});
    sendKey(view.get(), Qt::Key_Right);
    EXPECT_TRUE(view->isItemExpanded(OutlineItem("A")));
    EXPECT_EQ(watcher.expanded.last(), "A");
}

TEST_F(OutlineViewTest, ExpandedItemsAreAutosavedOncePerTurnAndRestoredWhenTheNameIsSet)
{
    const QString key = OutlineView::expandedItemsDefaultsKey("Test.Outline");
    EXPECT_EQ(key, "NSOutlineView Items Test.Outline");
    UserDefaults::standard().removeObject(key);
    view->setAutosaveExpandedItems(true);
    view->setAutosaveName("Test.Outline");
    int writes = 0;
    auto observation = UserDefaults::standard().observe(key, [&](const QString&, const QVariant&, const QVariant&) { ++writes; });
    view->expandItem(OutlineItem("A"));
    view->expandItem(OutlineItem("A1"));
    view->expandItem(OutlineItem("B"));
    EXPECT_EQ(writes, 0);  // not before the event loop turns
    spin();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(UserDefaults::standard().arrayForKey(key), (QVariantList{"A", "A1", "B"}));
    // A child stays remembered under its collapsed parent.
    view->collapseItem(OutlineItem("A"));
    spin();
    EXPECT_EQ(UserDefaults::standard().arrayForKey(key), (QVariantList{"A1", "B"}));

    // Another view over the same name restores them, parents first, silently.
    Watcher other;
    OutlineView restored;
    restored.setDataSource(&tree);
    restored.setDelegate(&other);
    UserDefaults::standard().setObject(QVariantList{"A", "A1", "Gone"}, key);
    restored.setAutosaveExpandedItems(true);
    restored.setAutosaveName("Test.Outline");
    EXPECT_EQ(visibleKeys(restored), (QStringList{"A", "A1", "A1a", "A2", "B", "G"}));
    EXPECT_TRUE(other.expanded.isEmpty());
}

// ---- Drag and drop ---------------------------------------------------------

TEST_F(OutlineViewTest, DragsWriteEachRowOnceAndNeverRemoveRows)
{
    view->setAllowsMultipleSelection(true);
    view->selectRowIndexes({0, 1}, false);
    ASSERT_EQ(view->selectionModel()->selectedIndexes().size(), 4);  // Qt's view: every cell
    Qt::DropActions offered;
    QStringList formats;
    view->setDragExecutorForTesting([&](QDrag& qdrag, Qt::DropActions actions) {
        offered = actions;
        formats = qdrag.mimeData()->formats();
        return Qt::MoveAction;
    });
    view->startDrag(Qt::MoveAction);
    ASSERT_EQ(tree.writes.size(), 1);
    ASSERT_EQ(tree.writes[0].size(), 2);
    EXPECT_EQ(tree.writes[0][0].key(), "A");
    EXPECT_EQ(tree.writes[0][1].key(), "B");
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_TRUE(formats.contains("text/plain"));
    EXPECT_TRUE(formats.contains("application/x-halvik-test"));
    EXPECT_TRUE(formats.contains(HalvikPasteboardType::pasteboardSource()));
    EXPECT_EQ(visibleKeys(*view), (QStringList{"A", "B", "G"}));  // a move removed nothing

    // A mouse drag starts it the same way, with the row under the mouse.
    view->selectRowIndexes({}, false);
    const QPoint start = centreOfRow(2);
    sendMouse(view->viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 3; ++step) {
        QMouseEvent moved(QEvent::MouseMove, QPointF(start + QPoint(0, -12 * step)),
                          QPointF(view->viewport()->mapToGlobal(start + QPoint(0, -12 * step))), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &moved);
    }
    sendMouse(view->viewport(), QEvent::MouseButtonRelease, start, Qt::LeftButton);
    ASSERT_EQ(tree.writes.size(), 2);
    ASSERT_EQ(tree.writes[1].size(), 1);
    EXPECT_EQ(tree.writes[1][0].key(), "G");
}

TEST_F(OutlineViewTest, DropsMapToItemAndChildIndex)
{
    view->registerForDraggedTypes({"application/x-halvik-test"});
    view->expandItem(OutlineItem("A"));  // A A1 A2 B G
    QMimeData data;
    data.setData("application/x-halvik-test", "x");
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent entering(view->rectOfRow(0).center(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &entering);
    EXPECT_TRUE(entering.isAccepted());
    auto move = [&](const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QDragMoveEvent event(point, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    };
    struct Case {
        QString name;
        int row;
        int offset;  // from the row's top; −1: below the last row
        QString item;
        int childIndex;
    };
    const int h = view->rectOfRow(0).height();
    const QList<Case> cases{
        {"on a row", 1, h / 2, "A1", -1},
        {"above a row", 2, 1, "A", 1},
        {"below a collapsed row", 2, h - 1, "A", 2},
        {"below an expanded row", 0, h - 1, "A", 0},
        {"top-level, above", 3, 1, "", 1},
        {"below the last row", 4, -1, "", 3},
    };
    for (const Case& c : cases) {
        const QRect rect = view->rectOfRow(c.row);
        const QPoint point(80, c.offset < 0 ? rect.bottom() + 30 : rect.top() + c.offset);
        EXPECT_TRUE(move(point)) << c.name.toStdString();
        ASSERT_FALSE(tree.validated.isEmpty());
        EXPECT_EQ(tree.validated.last().item, c.item) << c.name.toStdString();
        EXPECT_EQ(tree.validated.last().childIndex, c.childIndex) << c.name.toStdString();
    }

    // Alt is the copy modifier; the drop goes to the last validated target.
    const QPoint onB = view->rectOfRow(3).center();
    move(onB, Qt::AltModifier);
    EXPECT_TRUE(tree.validated.last().mask & DragOperations::copy);
    EXPECT_FALSE(tree.validated.last().mask & DragOperations::move);
    QDropEvent drop(QPointF(onB), actions, &data, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    ASSERT_EQ(tree.accepted.size(), 1);
    EXPECT_EQ(tree.accepted[0].item, "B");
    EXPECT_EQ(tree.accepted[0].childIndex, -1);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);

    // A new drag: a refused spot; a retargeted one.
    QDragEnterEvent again(view->rectOfRow(0).center(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &again);
    tree.validateAnswer = DragOperations::none;
    EXPECT_FALSE(move(onB));
    tree.validateAnswer = DragOperations::move;
    tree.retarget = std::make_pair(QString("G"), -1);
    move(view->rectOfRow(0).center());
    QDropEvent retargeted(QPointF(view->rectOfRow(0).center()), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &retargeted);
    EXPECT_EQ(tree.accepted.last().item, "G");

    // A table's view of targets.
    EXPECT_EQ(view->tableDropRow(OutlineItem(), 2), std::make_pair(2, TableViewDropOperation::above));
    EXPECT_EQ(view->tableDropRow(OutlineItem("B"), -1), std::make_pair(3, TableViewDropOperation::on));

    // Unregistered types are not even entered.
    QMimeData other;
    other.setText("plain");
    QDragEnterEvent enter(view->rectOfRow(0).center(), actions, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// ---- Painting --------------------------------------------------------------

TEST_F(OutlineViewTest, BadgesAreAskedForPaintedRowsOnlyAndCachedUntilRefreshed)
{
    QStringList many;
    for (int i = 0; i < 300; ++i) many.append(QStringLiteral("row%1").arg(i));
    tree.children[""] = many;
    view->reloadData();
    watcher.badgesAsked.clear();
    view->viewport()->repaint();
    const int firstPass = static_cast<int>(watcher.badgesAsked.size());
    EXPECT_GT(firstPass, 5);
    EXPECT_LT(firstPass, 40);
    EXPECT_EQ(view->badgeForRow(0), QString("4"));
    EXPECT_FALSE(view->badgeForRow(250).has_value());
    EXPECT_GT(view->badgeSize(0).width(), 0);
    EXPECT_EQ(view->badgeSize(250), QSize(0, 0));

    view->viewport()->repaint();
    EXPECT_EQ(watcher.badgesAsked.size(), firstPass);  // cached
    view->refreshBadgeForItem(OutlineItem("row1"));
    view->viewport()->repaint();
    EXPECT_EQ(watcher.badgesAsked.size(), firstPass + 1);
    EXPECT_EQ(watcher.badgesAsked.last(), "row1");
    view->reloadData();
    view->viewport()->repaint();
    EXPECT_EQ(watcher.badgesAsked.size(), 2 * firstPass + 1);
}

// Rows with an icon, a changeable badge and separators, in the rounded
// selection's look.
class PaintedRows : public Watcher {
public:
    QHash<QString, QString> badges;
    QIcon icon = [] {
        QPixmap dot(32, 32);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(200, 60, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(4, 4, 24, 24));
        painter.end();
        dot.setDevicePixelRatio(2);
        return QIcon(dot);
    }();

    OutlineCell cellForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override
    {
        OutlineCell cell = OutlineViewDelegate::cellForTableColumn(view, column, item);
        cell.image = icon;
        return cell;
    }
    std::optional<QString> badgeForItem(OutlineView&, const OutlineItem& item) override
    {
        return badges.value(item.key(), QStringLiteral("%1 min").arg(item.key().size()));
    }
};

// The largest difference of one colour channel between two pictures of the
// same size (-1: different sizes).
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            largest = std::max({largest, std::abs(qRed(p[column]) - qRed(q[column])),
                                std::abs(qGreen(p[column]) - qGreen(q[column])),
                                std::abs(qBlue(p[column]) - qBlue(q[column])),
                                std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
        }
    }
    return largest;
}

TEST_F(OutlineViewTest, CachedShapesPaintWhatDirectPaintingDoesAndFollowBadgeChanges)
{
    PaintedRows rows;
    view->setDelegate(&rows);
    view->setSelectionHighlightStyle(SelectionHighlightStyle::sourceList);
    view->setGridStyleMask(GridStyleMask::solidHorizontal | GridStyleMask::solidVertical);
    view->setAllowsMultipleSelection(true);
    view->expandItem(OutlineItem("A"), true);
    view->selectRowIndexes({1, 3}, false);
    spin();
    auto picture = [&](bool cached) {
        view->setCachesPaintedShapes(cached);
        return view->viewport()->grab().toImage();
    };

    const QImage direct = picture(false);
    const QImage cached = picture(true);
    const QImage again = picture(true);  // from the filled caches
    // (Compositing a made pixmap rounds a channel by one at most.)
    EXPECT_LE(largestDifference(direct, cached), 2);
    EXPECT_LE(largestDifference(direct, again), 2);
    EXPECT_GE(largestDifference(direct, cached), 0);

    // A new badge text paints anew, never the text before.
    rows.badges["A1"] = QStringLiteral("12 h 40 min");
    view->refreshBadgeForItem(OutlineItem("A1"));
    const QImage changedCached = picture(true);
    const QImage changedDirect = picture(false);
    EXPECT_GT(largestDifference(cached, changedCached), 40);
    EXPECT_LE(largestDifference(changedDirect, changedCached), 2);

    // A new palette: the shapes take its colours.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Highlight, QColor(20, 160, 60));
    palette.setColor(QPalette::Mid, QColor(90, 90, 200));
    view->setPalette(palette);
    const QImage recoloredCached = picture(true);
    const QImage recoloredDirect = picture(false);
    EXPECT_GT(largestDifference(changedCached, recoloredCached), 40);
    EXPECT_LE(largestDifference(recoloredDirect, recoloredCached), 2);
    view->setDelegate(&watcher);
}

TEST_F(OutlineViewTest, DoubleClickOnADividerFitsTheColumnToItsCells)
{
    // Without the delegate's width: the widest painted cell's content.
    tree.children[""] = {"short", QString(40, QChar('w'))};
    view->reloadData();
    spin();
    TableColumn* name = view->tableColumnWithIdentifier("name");
    name->setWidth(60);
    const int logical = 0;
    emit view->header()->sectionHandleDoubleClicked(logical);
    EXPECT_GE(name->width(), QFontMetrics(view->font()).horizontalAdvance(QString(40, QChar('w'))));
    EXPECT_EQ(name->width(), view->fittingWidthOfCell(0, 1));
}

TEST_F(OutlineViewTest, EmptyLabelShowsWhileThereAreNoRows)
{
    view->setEmptyText("No Data");
    EXPECT_FALSE(view->isEmptyLabelShown());
    tree.children[""] = {};
    view->reloadData();
    EXPECT_TRUE(view->isEmptyLabelShown());
    EXPECT_EQ(view->emptyLabel()->text(), "No Data");
    view->setEmptyLabelHidden(true);
    EXPECT_FALSE(view->isEmptyLabelShown());
}

class WidgetRows : public Watcher {
public:
    int made = 0;
    QWidget* viewForTableColumn(OutlineView&, const TableColumn* column, const OutlineItem& item) override
    {
        if (column && column->identifier() != "name") return nullptr;
        ++made;
        return new QLabel(item.key());
    }
};

TEST_F(OutlineViewTest, ShortTablesPlaceAWidgetPerVisibleRow)
{
    WidgetRows rows;
    view->setDelegate(&rows);
    spin();
    EXPECT_EQ(rows.made, 3);
    auto* label = qobject_cast<QLabel*>(view->viewAtColumn(0, 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "B");
    EXPECT_EQ(view->viewAtColumn(1, 1), nullptr);
    spin();
    EXPECT_EQ(rows.made, 3);  // asked once per row
}

// ---- Columns and sorting -----------------------------------------------------

TEST_F(OutlineViewTest, ColumnWidthsStayWithinTheirLimits)
{
    TableColumn* name = view->tableColumnWithIdentifier("name");
    TableColumn* value = view->tableColumnWithIdentifier("value");
    name->setMinWidth(80);
    name->setMaxWidth(150);
    EXPECT_EQ(name->width(), 150);
    view->header()->resizeSection(0, 20);  // as a drag of the divider does
    EXPECT_EQ(view->header()->sectionSize(0), 80);
    EXPECT_EQ(name->width(), 80);
    EXPECT_FALSE(view->header()->stretchLastSection());

    value->setMaxWidth(1000);
    view->sizeLastColumnToFit();
    EXPECT_EQ(value->width(), view->viewport()->width() - 80);
    value->setMaxWidth(120);
    view->sizeLastColumnToFit();
    EXPECT_EQ(value->width(), 120);

    // Following the width: the last column fits after every resize.
    value->setMaxWidth(1000);
    view->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    for (int width : {420, 300}) {
        view->resize(width, view->height());
        EXPECT_EQ(value->width(), view->viewport()->width() - 80) << width;
    }

    // Content widths for sizing columns: the outline column adds the tree's
    // indentation.
    view->expandItem(OutlineItem("A"));
    const int top = view->fittingWidthOfCell(0, 0);
    const int nested = view->fittingWidthOfCell(0, 1);
    EXPECT_GT(top, 0);
    EXPECT_EQ(nested - top, view->indentation() + QFontMetrics(view->font()).horizontalAdvance("1"));
    EXPECT_EQ(view->fittingWidthOfCell(1, 1), view->fittingWidthOfCell(1, 0) + QFontMetrics(view->font()).horizontalAdvance("1"));

    // A cut-off text shows whole as the cell's tool tip.
    tree.children[""] = {QString(60, QChar('w'))};
    view->reloadData();
    const QPoint over = view->frameOfCell(0, 0).center();
    QHelpEvent help(QEvent::ToolTip, over, view->viewport()->mapToGlobal(over));
    QApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString(60, QChar('w')));
    QToolTip::hideText();

    view->setOutlineTableColumn(value);
    EXPECT_EQ(view->treePosition(), 1);
    EXPECT_EQ(view->outlineTableColumn(), value);
}

TEST_F(OutlineViewTest, HeaderClicksMakeMultiKeySortDescriptors)
{
    TableColumn* name = view->tableColumnWithIdentifier("name");
    TableColumn* value = view->tableColumnWithIdentifier("value");
    name->setSortDescriptorPrototype(SortDescriptor{"name", true});
    value->setSortDescriptorPrototype(SortDescriptor{"value", false});
    view->setSortDescriptors({{"name", true}, {"value", false}});
    tree.sortChanges.clear();
    int spy = 0;
    QObject::connect(view.get(), &OutlineView::sortDescriptorsDidChange, view.get(),
                     [&](const QList<SortDescriptor>&) { ++spy; });

    emit view->header()->sectionClicked(1);  // another column: its prototype goes first
    EXPECT_EQ(view->sortDescriptors(), (QList<SortDescriptor>{{"value", false}, {"name", true}}));
    emit view->header()->sectionClicked(1);  // the first key flips
    EXPECT_EQ(view->sortDescriptors(), (QList<SortDescriptor>{{"value", true}, {"name", true}}));
    EXPECT_EQ(view->header()->sortIndicatorSection(), 1);
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    emit view->header()->sectionClicked(0);
    EXPECT_EQ(view->sortDescriptors(), (QList<SortDescriptor>{{"name", true}, {"value", true}}));
    EXPECT_EQ(tree.sortChanges.size(), 3);
    EXPECT_EQ(spy, 3);
    EXPECT_FALSE(view->isSortingEnabled());

    // A real click on the header (the header flips its own indicator first).
    const QPoint onValue(view->header()->sectionViewportPosition(1) + 20, view->header()->height() / 2);
    click(view->header()->viewport(), onValue);
    EXPECT_EQ(view->sortDescriptors().first(), (SortDescriptor{"value", false}));
    EXPECT_EQ(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // A column without a prototype changes nothing, not even the indicator.
    value->setSortDescriptorPrototype(std::nullopt);
    view->setSortDescriptors({{"name", false}});
    click(view->header()->viewport(), onValue);
    EXPECT_EQ(view->sortDescriptors(), (QList<SortDescriptor>{{"name", false}}));
    EXPECT_EQ(view->header()->sortIndicatorSection(), 0);
}

TEST_F(OutlineViewTest, ColumnWidthsOrderAndVisibilityAreAutosaved)
{
    const QString key = OutlineView::tableColumnsDefaultsKey("Test.Columns");
    UserDefaults::standard().removeObject(key);
    view->addTableColumn("extra", "Extra", 60);
    view->setAutosaveTableColumns(true);
    view->setAutosaveName("Test.Columns");
    view->tableColumnWithIdentifier("value")->setWidth(140);
    view->moveColumn(2, 0);
    view->tableColumnWithIdentifier("name")->setHidden(true);
    spin();
    ASSERT_TRUE(UserDefaults::standard().arrayForKey(key).has_value());

    OutlineView other;
    other.addTableColumn("name", "Name", 200);
    other.addTableColumn("value", "Value", 100);
    other.addTableColumn("extra", "Extra", 60);
    other.setAutosaveTableColumns(true);
    other.setAutosaveName("Test.Columns");
    QStringList order;
    for (TableColumn* column : other.tableColumns()) order.append(column->identifier());
    EXPECT_EQ(order, (QStringList{"extra", "name", "value"}));
    EXPECT_EQ(other.tableColumnWithIdentifier("value")->width(), 140);
    EXPECT_TRUE(other.tableColumnWithIdentifier("name")->isHidden());
    EXPECT_EQ(other.columnWithIdentifier("value"), 2);

    // Removing a column keeps the others' order, widths and the rows.
    view->expandItem(OutlineItem("A"));
    view->removeTableColumn(view->tableColumnWithIdentifier("extra"));
    EXPECT_EQ(view->numberOfColumns(), 2);
    EXPECT_EQ(view->tableColumnWithIdentifier("value")->width(), 140);
    EXPECT_EQ(view->header()->sectionSize(view->header()->logicalIndex(view->columnWithIdentifier("value"))), 140);
    EXPECT_TRUE(view->isItemExpanded(OutlineItem("A")));
    EXPECT_TRUE(view->isExpanded(view->indexForItem(OutlineItem("A"))));
}

// ---- First responder ---------------------------------------------------------

TEST_F(OutlineViewTest, TheViewItselfBecomesTheFocusWidget)
{
    QWidget window;
    auto* other = new QLabel("x", &window);
    other->setFocusPolicy(Qt::StrongFocus);
    view->setParent(&window);
    window.resize(500, 400);
    window.show();
    view->show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    spin();
    other->setFocus();
    QWidget* named = nullptr;
    QObject::connect(qApp, &QApplication::focusChanged, view.get(), [&](QWidget*, QWidget* now) { named = now; });
    click(view->viewport(), centreOfRow(0));
    EXPECT_EQ(named, view.get());
    EXPECT_TRUE(view->isFirstResponder());

    // The sidebar's flavour never takes the focus, but still selects.
    other->setFocus();
    view->setRefusesFirstResponder(true);
    click(view->viewport(), centreOfRow(1));
    EXPECT_FALSE(view->hasFocus());
    EXPECT_EQ(view->selectedRowIndexes(), RowIndexes{1});
    view->setParent(nullptr);
}

// ---- Inline editing ------------------------------------------------------------

TEST_F(OutlineViewTest, InlineEditingCommitsOrCancels)
{
    QString result;
    bool committed = false;
    view->editColumn(0, 1, "B", [&](const QString& text, bool commit) {
        result = text;
        committed = commit;
    });
    ASSERT_NE(view->currentEditor(), nullptr);
    view->currentEditor()->setText("Renamed");
    sendKey(view->currentEditor(), Qt::Key_Return);
    EXPECT_EQ(result, "Renamed");
    EXPECT_TRUE(committed);
    EXPECT_EQ(view->currentEditor(), nullptr);

    view->editColumn(0, 1, "B", [&](const QString& text, bool commit) {
        result = text;
        committed = commit;
    });
    sendKey(view->currentEditor(), Qt::Key_Escape);
    EXPECT_FALSE(committed);
}

// ---- Screenshot ------------------------------------------------------------

TEST(OutlineViewScreenshot, RegistersAColumnOutlineInBothPalettes)
{
    screenshots::resetForTesting();
    registerOutlineViewScreenshots();
    const auto entries = screenshots::entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, "outline-view-columns");
    EXPECT_TRUE(entries[0].alsoDark);
    for (bool dark : {false, true}) {
        screenshots::Context context{dark, dark ? screenshots::darkPalette() : screenshots::lightPalette()};
        const QImage image = entries[0].render(context);
        EXPECT_EQ(screenshots::problemWithImage(image), QString()) << dark;
        EXPECT_EQ(image.size(), QSize(680, 340));
        const QString out = QStringLiteral(HALVIK_BUILD_DIR) + "/outline-view-columns" + (dark ? "-dark" : "") + ".png";
        image.save(out);
    }
    screenshots::resetForTesting();
}

}  // namespace
