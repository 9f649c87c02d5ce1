#pragma once

// Outline and table views (NSOutlineView, NSTableView) over QTreeView.
//
// A table is a one-level outline: its data source answers children of the
// root only (a TableViewDataSource does that, and the view then shows no
// disclosure column).
//
// Items. The data source hands out OutlineItem handles: a stable key (equal
// keys are the same item, across reloads) with an optional object. The view
// never keeps pointers into a data source's snapshot; its own node records
// (what every QModelIndex's internalPointer points at) hold the handles,
// built lazily as rows are shown. `reloadData()` swaps the whole snapshot
// inside one model reset.
//
// Rows. Row numbers count the visible rows (children of expanded items),
// top to bottom, from 0; `rowForItem`, `itemAtRow`, `rectOfRow` and
// `rowAtPoint` come from the view's own list of visible rows and their
// heights. Rectangles are in the viewport's coordinates: anchor popovers to
// `viewport()`.
//
// Reloading: the selection ends empty without a selection notification
// (controllers select again by item); expanded items are expanded again by
// key, parents first, without did-expand notifications; badges are asked
// again.
//
// Selection: every user change (clicks, keys, drag selection) is turned
// into the proposed set of rows, filtered by `shouldSelectItem` and passed
// to the delegate's `selectionIndexesForProposedSelection`; what it answers
// becomes the selection, as one QItemSelection of row ranges (one
// `selectionDidChange`). `selectRowIndexes` bypasses the hook. Collapsing an
// item deselects its hidden descendants.
//
// Clicks: `clickedRow()` is the row under the right press or double click
// (−1 below the last row), valid until the context menu closed and its
// action ran, or until the double action ran. A right press never changes
// the selection. Double clicks send the double action and never expand or
// edit; there are no edit triggers and no type-to-select.
//
// Expansion: did-expand / did-collapse reach the delegate for user and
// programmatic changes, never for restores. Group rows never collapse. With
// an autosave name and `autosaveExpandedItems`, the persistent objects of
// the expanded items are kept under "NSOutlineView Items " + name in the
// standard user defaults (written once per event-loop turn) and expanded
// again when the name is set.
//
// Columns: TableColumn objects owned by the view, with minimum and maximum
// widths, hidden state and sort-descriptor prototypes. A click on a column
// header with a prototype changes `sortDescriptors` (the first click on a
// column takes the prototype's direction, a click on the first key flips
// it); the header shows the first descriptor. With `autosaveTableColumns`,
// widths, order and hidden state are kept under "NSTableView Columns v2 " +
// name.
//
// Drag and drop: the view starts its own QDrag with what the data source's
// `writeItems` put on a pasteboard (each dragged row once), offering the
// dragging-source operations (every operation by default) and never
// removing rows after a move. Drops over registered types are mapped to
// (item, none for the root; child index, −1 for a drop on the item) for
// `validateDrop` and `acceptDrop`. Holding Alt (the platform's Option)
// makes the drag a copy.
//
// The view is the keyboard focus widget itself (QApplication::focusChanged
// names it), unless it refuses first responder. Main thread only.

#include "appkit/AppKitTypes.h"
#include "appkit/Pasteboard.h"
#include "appkit/Responder.h"
#include "appkit/TargetAction.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeView>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

class Menu;
class OutlineView;
class QLabel;
class QStyleOptionViewItem;

namespace outline_detail {
struct Node;
class Model;
class SelectionModel;
class ItemDelegate;
}  // namespace outline_detail

// ---------------------------------------------------------------------------
// Items

class OutlineItem {
public:
    // The root (none).
    OutlineItem() = default;
    // An item known by its key alone.
    explicit OutlineItem(QString key) : m_key(std::move(key)), m_valid(true) {}
    // An item with an object. Ask for the object as the same type `T`
    // (store a base class pointer to ask for the base).
    template <class T>
    OutlineItem(QString key, std::shared_ptr<T> object)
        : m_key(std::move(key)), m_valid(true), m_object(std::move(object)), m_type(&typeid(T))
    {
    }
    template <class T>
    static OutlineItem make(QString key, std::shared_ptr<T> object)
    {
        return OutlineItem(std::move(key), std::move(object));
    }

    bool isNull() const { return !m_valid; }
    explicit operator bool() const { return m_valid; }
    const QString& key() const { return m_key; }

    bool hasObject() const { return static_cast<bool>(m_object); }
    // The object when it was stored as `T`, else null.
    template <class T>
    std::shared_ptr<T> object() const
    {
        if (!m_object || !m_type || *m_type != typeid(T)) return {};
        return std::static_pointer_cast<T>(std::const_pointer_cast<void>(m_object));
    }

    friend bool operator==(const OutlineItem& a, const OutlineItem& b)
    {
        return a.m_valid == b.m_valid && (!a.m_valid || a.m_key == b.m_key);
    }
    friend bool operator!=(const OutlineItem& a, const OutlineItem& b) { return !(a == b); }

private:
    QString m_key;
    bool m_valid = false;
    std::shared_ptr<const void> m_object;
    const std::type_info* m_type = nullptr;
};

inline size_t qHash(const OutlineItem& item, size_t seed = 0)
{
    return item.isNull() ? seed : qHash(item.key(), seed);
}

template <>
struct std::hash<OutlineItem> {
    size_t operator()(const OutlineItem& item) const noexcept { return qHash(item); }
};

Q_DECLARE_METATYPE(OutlineItem)

// Row numbers, ascending, each once.
using RowIndexes = QList<int>;

// ---------------------------------------------------------------------------
// Sorting

struct SortDescriptor {
    QString key;
    bool ascending = true;

    SortDescriptor reversedSortDescriptor() const { return SortDescriptor{key, !ascending}; }
    friend bool operator==(const SortDescriptor& a, const SortDescriptor& b)
    {
        return a.key == b.key && a.ascending == b.ascending;
    }
    friend bool operator!=(const SortDescriptor& a, const SortDescriptor& b) { return !(a == b); }
};

// ---------------------------------------------------------------------------
// Columns

class TableColumn {
public:
    explicit TableColumn(QString identifier, QString title = {}, int width = 100);
    TableColumn(const TableColumn&) = delete;
    TableColumn& operator=(const TableColumn&) = delete;

    QString identifier() const { return m_identifier; }
    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // Widths are kept within [minWidth, maxWidth].
    int width() const { return m_width; }
    void setWidth(int width);
    int minWidth() const { return m_minWidth; }
    void setMinWidth(int width);
    int maxWidth() const { return m_maxWidth; }
    void setMaxWidth(int width);
    // Whether the user may resize the column.
    bool isResizable() const { return m_resizable; }
    void setResizable(bool resizable);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);

    std::optional<SortDescriptor> sortDescriptorPrototype() const { return m_sortPrototype; }
    void setSortDescriptorPrototype(std::optional<SortDescriptor> prototype);

    // How the column's title sits in the header.
    Qt::Alignment headerAlignment() const { return m_headerAlignment; }
    void setHeaderAlignment(Qt::Alignment alignment);

    // The view holding the column, if any.
    OutlineView* tableView() const { return m_view; }

private:
    friend class OutlineView;
    int clamped(int width) const;

    QString m_identifier;
    QString m_title;
    int m_width = 100;
    int m_minWidth = 10;
    int m_maxWidth = 100000;
    bool m_resizable = true;
    bool m_hidden = false;
    std::optional<SortDescriptor> m_sortPrototype;
    Qt::Alignment m_headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    OutlineView* m_view = nullptr;
};

// ---------------------------------------------------------------------------
// What a cell shows when the delegate does not paint it itself.

struct OutlineCell {
    QString text;
    // Shown after the text, in the secondary colour.
    QString secondaryText;
    QIcon image;
    std::optional<QColor> textColor;
    std::optional<QFont> font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elideMode = Qt::ElideMiddle;
    // Shown over the cell; without one, a cut-off text shows whole.
    QString toolTip;
};

// Where the parts of a painted cell go.
struct OutlineCellGeometry {
    QRect cellRect;   // the whole cell
    QRect contentRect;  // inside the margins, left of the badge
    bool selected = false;
    bool groupRow = false;
};

enum class SelectionHighlightStyle { none = -1, regular = 0, sourceList = 1 };

namespace GridStyleMask {
inline constexpr int none = 0;
inline constexpr int solidVertical = 1;
inline constexpr int solidHorizontal = 2;
}  // namespace GridStyleMask

// A drop on a table: above a row (between rows) or on it.
enum class TableViewDropOperation { on = 0, above = 1 };

// ---------------------------------------------------------------------------
// Data source and delegate (both weak references of the view)

class OutlineViewDataSource {
public:
    virtual ~OutlineViewDataSource() = default;

    // `item` none: the root.
    virtual int numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item) = 0;
    virtual OutlineItem childOfItem(OutlineView& view, int index, const OutlineItem& item) = 0;
    virtual bool isItemExpandable(OutlineView& view, const OutlineItem& item) = 0;

    // The value of a cell (its text when the delegate gives no cell).
    virtual QVariant objectValue(OutlineView& view, const TableColumn* column, const OutlineItem& item);

    // Expansion autosave: a property-list value for an item and back.
    virtual QVariant persistentObjectForItem(OutlineView& view, const OutlineItem& item);
    virtual OutlineItem itemForPersistentObject(OutlineView& view, const QVariant& object);

    // Dragging out: write the dragged items (each once, in row order);
    // false refuses the drag.
    virtual bool writeItems(OutlineView& view, const QList<OutlineItem>& items, Pasteboard& pasteboard);
    // Dropping: `item` none is the root; `childIndex` −1 is a drop on the
    // item. `validateDrop` may move the target with `view.setDropItem`.
    virtual DragOperation validateDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item,
                                       int childIndex);
    virtual bool acceptDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item, int childIndex);

    // The sort descriptors changed (a header click or `setSortDescriptors`).
    virtual void sortDescriptorsDidChange(OutlineView& view, const QList<SortDescriptor>& oldDescriptors);

    std::weak_ptr<const void> outlineDataSourceLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

// A table's data source: rows of the root only.
class TableViewDataSource : public OutlineViewDataSource {
public:
    virtual int numberOfRowsInTableView(OutlineView& view) = 0;
    // The item of a row; its key must stay with its row's content across
    // reloads (an identifier, not the row number) for selections by item.
    virtual OutlineItem itemForRow(OutlineView& view, int row) = 0;

    int numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item) final;
    OutlineItem childOfItem(OutlineView& view, int index, const OutlineItem& item) final;
    bool isItemExpandable(OutlineView&, const OutlineItem&) final { return false; }
};

class OutlineViewDelegate {
public:
    virtual ~OutlineViewDelegate() = default;

    // ---- Cells ----
    // What a cell shows (default: the data source's object value as text).
    virtual OutlineCell cellForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item);
    // Paints a cell itself (after the row's background and selection);
    // answers whether it did. `geometry.contentRect` leaves room for the
    // badge.
    virtual bool paintCell(OutlineView& view, QPainter& painter, const OutlineCellGeometry& geometry,
                           const TableColumn* column, const OutlineItem& item);
    // A widget for a cell of a visible row (short tables); the view owns
    // it. Asked once per row and column after each reload.
    virtual QWidget* viewForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item);
    // A row's height; ≤ 0: the view's row height.
    virtual int heightOfRowByItem(OutlineView& view, const OutlineItem& item);
    // The badge at the row's trailing edge; asked for painted rows only,
    // kept until a reload, an expansion change or `refreshBadgeForItem`.
    virtual std::optional<QString> badgeForItem(OutlineView& view, const OutlineItem& item);
    // Whether the row draws its separator line (with a horizontal grid).
    virtual bool drawsSeparatorForRow(OutlineView& view, int row, const OutlineItem& item);

    // ---- Rows ----
    // Group rows: a header look, never selected by a click, never collapsed.
    virtual bool isGroupItem(OutlineView& view, const OutlineItem& item);
    virtual bool shouldShowOutlineCellForItem(OutlineView& view, const OutlineItem& item);
    virtual bool shouldExpandItem(OutlineView& view, const OutlineItem& item);
    virtual bool shouldCollapseItem(OutlineView& view, const OutlineItem& item);
    virtual bool shouldSelectItem(OutlineView& view, const OutlineItem& item);
    // The user's proposed selection (rows) → the selection to make.
    virtual RowIndexes selectionIndexesForProposedSelection(OutlineView& view, const RowIndexes& proposed);

    // ---- Notifications ----
    virtual void selectionDidChange(OutlineView& view);
    virtual void itemDidExpand(OutlineView& view, const OutlineItem& item);
    virtual void itemDidCollapse(OutlineView& view, const OutlineItem& item);

    // ---- Columns ----
    // The width for a double click on a column's divider (display index);
    // ≤ 0: the width of the visible cells' contents.
    virtual int sizeToFitWidthOfColumn(OutlineView& view, int column);

    std::weak_ptr<const void> outlineDelegateLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

// ---------------------------------------------------------------------------
// The view

class OutlineView : public QTreeView, public Responder {
    Q_OBJECT

public:
    explicit OutlineView(QWidget* parent = nullptr);
    ~OutlineView() override;

    // ---- Data source and delegate (weak) ----
    OutlineViewDataSource* dataSource() const { return m_dataSource.get(); }
    void setDataSource(OutlineViewDataSource* dataSource);
    OutlineViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(OutlineViewDelegate* delegate);

    // Not from inside a data source or delegate callback (they run while
    // the view lays out and paints its rows).
    void reloadData();
    // Asks the item's cells and badge again; with `reloadChildren`, its
    // subtree too (a reload that keeps the selection by item, silently).
    void reloadItem(const OutlineItem& item, bool reloadChildren = false);

    // ---- Rows and items ----
    int numberOfRows() const;
    // −1: not shown (unknown, or under a collapsed parent).
    int rowForItem(const OutlineItem& item) const;
    // None outside 0 … numberOfRows − 1.
    OutlineItem itemAtRow(int row) const;
    // In the viewport's coordinates; empty outside the rows.
    QRect rectOfRow(int row) const;
    // The row at a point of the viewport; −1 below the last row.
    int rowAtPoint(const QPoint& point) const;
    // The rows intersecting a rectangle of the viewport: first and count.
    std::pair<int, int> rowsInRect(const QRect& rect) const;
    QRect visibleRect() const;
    void scrollRowToVisible(int row);
    // The parent of an item (none for top-level and unknown items).
    OutlineItem parentForItem(const OutlineItem& item) const;
    // 0 for top-level items; −1 for unknown ones.
    int levelForItem(const OutlineItem& item) const;
    int levelForRow(int row) const;
    // The index of an item among its parent's children; −1 when unknown.
    int childIndexForItem(const OutlineItem& item) const;
    int numberOfChildrenOfItem(const OutlineItem& item) const;
    OutlineItem childOfItem(int index, const OutlineItem& item) const;
    bool isExpandable(const OutlineItem& item) const;
    // The model index of an item's cell (invalid when the item is unknown).
    QModelIndex indexForItem(const OutlineItem& item, int column = 0) const;
    OutlineItem itemForIndex(const QModelIndex& index) const;

    // ---- Expansion ----
    bool isItemExpanded(const OutlineItem& item) const;
    // `item` none: the root (always expanded; with `expandChildren` every
    // top-level item and below). An item not loaded yet is expanded when
    // its row appears.
    void expandItem(const OutlineItem& item, bool expandChildren = false);
    void collapseItem(const OutlineItem& item, bool collapseChildren = false);

    // ---- Selection ----
    RowIndexes selectedRowIndexes() const;
    // The current row when selected, else the first selected row, else −1.
    int selectedRow() const;
    int numberOfSelectedRows() const;
    bool isRowSelected(int row) const;
    QList<OutlineItem> selectedItems() const;
    // Programmatic selection: no proposed-selection hook.
    void selectRowIndexes(const RowIndexes& rows, bool byExtendingSelection);
    void deselectRow(int row);
    void deselectAll();
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsEmptySelection() const { return m_allowsEmptySelection; }
    void setAllowsEmptySelection(bool allows) { m_allowsEmptySelection = allows; }

    // ---- Clicks, actions, menu ----
    int clickedRow() const { return m_clickedRow; }
    // Display index; −1 without a clicked column.
    int clickedColumn() const { return m_clickedColumn; }
    // Target and actions: a single click (on release) and a double click.
    void setTarget(Responder* target);
    Responder* target() const { return m_actionTarget.target(); }
    void setAction(const Selector& action) { m_actionTarget.setAction(action); }
    Selector action() const { return m_actionTarget.action(); }
    void setDoubleAction(const Selector& action) { m_doubleTarget.setAction(action); }
    Selector doubleAction() const { return m_doubleTarget.action(); }
    // The context menu (opened on a right press; its items without a
    // target go up the chain from this view: its controller and upwards).
    std::shared_ptr<Menu> menu() const { return m_menu; }
    void setMenu(std::shared_ptr<Menu> menu) { m_menu = std::move(menu); }
    // Tests: replaces running the context menu (default: exec of its QMenu).
    using MenuPresenter = std::function<void(Menu& menu, const QPoint& globalPosition)>;
    void setMenuPresenterForTesting(MenuPresenter presenter) { m_menuPresenter = std::move(presenter); }

    // ---- Columns ----
    TableColumn* addTableColumn(std::unique_ptr<TableColumn> column);
    TableColumn* addTableColumn(const QString& identifier, const QString& title = {}, int width = 100);
    void removeTableColumn(TableColumn* column);
    // In display order.
    QList<TableColumn*> tableColumns() const;
    int numberOfColumns() const { return static_cast<int>(m_columns.size()); }
    TableColumn* tableColumnWithIdentifier(const QString& identifier) const;
    // Display index, −1 when absent.
    int columnWithIdentifier(const QString& identifier) const;
    int columnForTableColumn(const TableColumn* column) const;
    void moveColumn(int from, int to);
    // The column showing the tree (default: the first added).
    TableColumn* outlineTableColumn() const;
    void setOutlineTableColumn(TableColumn* column);
    // Gives the last visible column the width left in the viewport (within
    // its limits).
    void sizeLastColumnToFit();
    // How columns follow the view's width: `lastColumnOnly` sizes the last
    // column to fit on every resize (default: none, widths stay as set).
    enum class ColumnAutoresizingStyle { none, lastColumnOnly };
    void setColumnAutoresizingStyle(ColumnAutoresizingStyle style);
    ColumnAutoresizingStyle columnAutoresizingStyle() const { return m_columnAutoresizingStyle; }
    // The rectangle of a cell (display column, row) in viewport coordinates.
    QRect frameOfCell(int column, int row) const;
    // The widget placed in a cell (only one the delegate gave; none is made
    // unless `makeIfNecessary`).
    QWidget* viewAtColumn(int column, int row, bool makeIfNecessary = false);
    // The width a cell's content needs (its text, image, the tree's
    // indentation in the outline column, the badge in the last column).
    int fittingWidthOfCell(int column, int row) const;
    void setHeaderVisible(bool visible);
    bool isHeaderVisible() const;

    // ---- Sorting ----
    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);

    // ---- Autosave ----
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name);
    bool autosaveExpandedItems() const { return m_autosaveExpandedItems; }
    void setAutosaveExpandedItems(bool autosave);
    bool autosaveTableColumns() const { return m_autosaveTableColumns; }
    void setAutosaveTableColumns(bool autosave);
    static QString expandedItemsDefaultsKey(const QString& autosaveName);
    static QString tableColumnsDefaultsKey(const QString& autosaveName);

    // ---- Drag and drop ----
    void registerForDraggedTypes(const QStringList& types);
    QStringList registeredDraggedTypes() const { return m_draggedTypes; }
    void setDraggingSourceOperationMask(DragOperation mask, bool forLocal);
    DragOperation draggingSourceOperationMask(bool forLocal) const;
    // Inside validateDrop: moves the drop target.
    void setDropItem(const OutlineItem& item, int childIndex);
    // A table's view of a drop target: the row and whether on or above.
    std::pair<int, TableViewDropOperation> tableDropRow(const OutlineItem& item, int childIndex) const;
    // Tests: runs a started drag (default: QDrag::exec).
    using DragExecutor = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)>;
    void setDragExecutorForTesting(DragExecutor executor) { m_dragExecutor = std::move(executor); }
    // The pasteboard a drag of these rows would carry (null: refused).
    std::shared_ptr<Pasteboard> pasteboardForDraggingRows(const RowIndexes& rows);

    // ---- Look ----
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    // Asks the delegate for the rows' heights again (rows and selection stay).
    void noteHeightOfRowsChanged();
    int indentationPerLevel() const { return indentation(); }
    void setIndentationPerLevel(int indentation) { setIndentation(indentation); }
    int gridStyleMask() const { return m_gridStyleMask; }
    void setGridStyleMask(int mask);
    QColor gridColor() const;
    void setGridColor(const QColor& color);
    // Grid lines below the last row too.
    bool drawsGridInEmptyRows() const { return m_drawsGridInEmptyRows; }
    void setDrawsGridInEmptyRows(bool draws);
    SelectionHighlightStyle selectionHighlightStyle() const { return m_highlightStyle; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);
    bool refusesFirstResponder() const { return m_refusesFirstResponder; }
    void setRefusesFirstResponder(bool refuses);
    bool isFirstResponder() const { return hasFocus(); }

    // Whether badges, the rounded selection and cell icons are painted
    // from pixmaps made once per look (default), or each time.
    bool cachesPaintedShapes() const { return m_cachesPaintedShapes; }
    void setCachesPaintedShapes(bool caches);

    // Badges (see the delegate): the cached badge of a row and its size.
    std::optional<QString> badgeForRow(int row) const;
    QSize badgeSize(int row) const;
    void refreshBadgeForItem(const OutlineItem& item);

    // The label shown over the viewport while there are no rows (and the
    // text is not empty and it is not hidden).
    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString& text);
    void setEmptyLabelHidden(bool hidden);
    QLabel* emptyLabel() const { return m_emptyLabel; }
    bool isEmptyLabelShown() const;

    // ---- Inline editing ----
    // A line edit over a cell; `finished` gets the text and whether it was
    // committed (Return, focus leaving) or cancelled (Escape).
    void editColumn(int column, int row, const QString& text,
                    std::function<void(const QString& text, bool committed)> finished);
    QLineEdit* currentEditor() const { return m_editor; }
    void endEditing(bool commit);

    // Writes pending autosave values now (normally once per event-loop turn).
    void flushAutosave();

signals:
    void selectionDidChange();
    void itemDidExpand(const OutlineItem& item);
    void itemDidCollapse(const OutlineItem& item);
    void sortDescriptorsDidChange(const QList<SortDescriptor>& oldDescriptors);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;
    // Measures the cells' widths (the delegate's size hints answer heights
    // alone otherwise).
    int sizeHintForColumn(int column) const override;

private:
    friend class outline_detail::Model;
    friend class outline_detail::SelectionModel;
    friend class outline_detail::ItemDelegate;
    friend class TableColumn;
    using Node = outline_detail::Node;

    struct DropTarget {
        OutlineItem item;
        int childIndex = -1;
        bool valid = false;
    };

    // Nodes and rows.
    Node* nodeForItem(const OutlineItem& item) const;
    Node* nodeAtRow(int row) const;
    Node* nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const Node* node, int column = 0) const;
    void ensureRows() const;
    void invalidateRows();
    bool canCollapse(const Node* node) const;
    int branchWidthForNode(const Node* node) const;

    // Expansion.
    void onExpanded(const QModelIndex& index);
    void onCollapsed(const QModelIndex& index);
    void expandNode(Node* node, bool expandChildren, bool notify);
    void collapseNode(Node* node, bool collapseChildren);
    void restoreExpansionBelow(Node* node);
    void restoreExpandedItemsFromDefaults();

    // Selection.
    void userSelect(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command);
    void applySelection(const RowIndexes& rows);
    QItemSelection selectionForRows(const RowIndexes& rows) const;
    RowIndexes rowsOfSelection(const QItemSelection& selection) const;
    void onSelectionChanged();

    // Columns.
    int logicalIndexOf(const TableColumn* column) const;
    TableColumn* columnAtLogical(int logical) const;
    TableColumn* columnAtDisplay(int display) const;
    int lastVisibleDisplayColumn() const;
    void columnChanged(TableColumn* column);
    void applyColumnToHeader(TableColumn* column);
    void onSectionResized(int logical, int oldSize, int newSize);
    void onSectionClicked(int logical);
    void onSectionHandleDoubleClicked(int logical);
    void updateSortIndicator();
    void columnsChanged();
    void restoreTableColumnsFromDefaults();
    int columnAtPoint(const QPoint& point) const;

    // Autosave.
    void scheduleAutosave(bool expanded, bool columns);
    void writeAutosave();

    // Drag and drop.
    DropTarget dropTargetAt(const QPoint& point) const;
    DraggingInfo makeDraggingInfo(const QDropEvent* event) const;
    void setDropHighlight(const DropTarget& target);

    // Painting helpers.
    std::optional<QString> badgeForNode(const Node* node) const;
    void updateEmptyLabel();
    void scheduleRowWidgets();
    void updateRowWidgets();
    void sendActionFrom(const TargetAction& targetAction);
    void runContextMenu(const QPoint& globalPosition);

    outline_detail::Model* m_model = nullptr;
    outline_detail::SelectionModel* m_selectionModel = nullptr;
    outline_detail::ItemDelegate* m_itemDelegate = nullptr;

    WeakRef<OutlineViewDataSource> m_dataSource;
    WeakRef<OutlineViewDelegate> m_delegate;

    std::vector<std::unique_ptr<TableColumn>> m_columns;  // by model column
    TableColumn* m_outlineColumn = nullptr;
    QList<SortDescriptor> m_sortDescriptors;

    // Expanded items by key (loaded or not yet loaded), the source of truth
    // for restores.
    QHash<QString, OutlineItem> m_expandedItems;
    QList<QString> m_expandedOrder;  // keys in the order they were expanded
    int m_restoring = 0;
    int m_forceCollapse = 0;

    // Visible rows (rebuilt lazily).
    mutable bool m_rowsDirty = true;
    mutable std::vector<Node*> m_rows;
    mutable std::vector<int> m_rowTops;  // m_rows.size() + 1 entries
    mutable unsigned m_rowGeneration = 0;

    // Selection state of a user gesture that extends a temporary selection.
    bool m_inCurrentGesture = false;
    RowIndexes m_gestureBase;
    int m_programmaticSelection = 0;
    int m_silentSelection = 0;
    bool m_allowsMultipleSelection = false;
    bool m_allowsEmptySelection = true;

    int m_clickedRow = -1;
    int m_clickedColumn = -1;
    TargetAction m_actionTarget;
    TargetAction m_doubleTarget;
    std::shared_ptr<Menu> m_menu;
    MenuPresenter m_menuPresenter;

    mutable QHash<QString, std::optional<QString>> m_badges;

    QString m_autosaveName;
    bool m_autosaveExpandedItems = false;
    bool m_autosaveTableColumns = false;
    bool m_autosavePending = false;
    bool m_autosaveExpandedDirty = false;
    bool m_autosaveColumnsDirty = false;
    int m_restoringColumns = 0;

    QStringList m_draggedTypes;
    DragOperation m_localDragMask = DragOperations::every;
    DragOperation m_remoteDragMask = DragOperations::every;
    DragExecutor m_dragExecutor;
    DropTarget m_dropTarget;
    DropTarget m_dropHighlight;
    std::optional<DropTarget> m_retarget;
    bool m_inValidateDrop = false;

    int m_rowHeight = 24;
    ColumnAutoresizingStyle m_columnAutoresizingStyle = ColumnAutoresizingStyle::none;
    int m_gridStyleMask = GridStyleMask::none;
    std::optional<QColor> m_gridColor;
    bool m_drawsGridInEmptyRows = false;
    SelectionHighlightStyle m_highlightStyle = SelectionHighlightStyle::regular;
    bool m_refusesFirstResponder = false;

    QString m_emptyText;
    bool m_emptyLabelHidden = false;
    QLabel* m_emptyLabel = nullptr;
    bool m_rowWidgetsPending = false;

    QPointer<QLineEdit> m_editor;
    std::function<void(const QString&, bool)> m_editorFinished;

    int m_adjustingSections = 0;
    mutable int m_measuringWidths = 0;
    bool m_styleDrawsOnlyDisclosureTriangles = false;
    bool m_cachesPaintedShapes = true;
    void updateStyleTraits();
};

// Registers the outline view's screenshots ("outline-view-columns" and its
// dark form).
void registerOutlineViewScreenshots();
