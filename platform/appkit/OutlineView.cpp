#include "appkit/OutlineView.h"

#include <QHash>

#include <optional>

#include "appkit/Menu.h"
#include "foundation/UserDefaults.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Node records, the model adapter, the selection model and the painter

namespace outline_detail {

struct Node {
    OutlineItem item;
    Node* parent = nullptr;
    int indexInParent = 0;
    int level = -1;
    bool childrenLoaded = false;
    bool expandable = false;
    bool expanded = false;
    bool group = false;
    bool showsOutlineCell = true;
    bool widgetsAsked = false;
    int height = 0;
    int row = -1;
    unsigned rowGeneration = 0;
    std::vector<std::unique_ptr<Node>> children;
};

// Visits the nodes below `root` in tree order (parents first); `visit`
// answers whether to go on into the node's children.
template <class Visit>
void forEachNodeInTreeOrder(Node* root, Visit&& visit)
{
    std::vector<std::pair<Node*, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        Node* parent = stack.back().first;
        const size_t index = stack.back().second;
        if (index >= parent->children.size()) {
            stack.pop_back();
            continue;
        }
        stack.back().second = index + 1;
        Node* child = parent->children[index].get();
        if (visit(child)) stack.emplace_back(child, 0);
    }
}

class Model : public QAbstractItemModel {
public:
    explicit Model(OutlineView* view) : QAbstractItemModel(view), m_view(view) { resetNodes(); }

    Node* root() const { return m_root.get(); }
    Node* nodeForKey(const QString& key) const
    {
        indexPendingNodes();
        return m_byKey.value(key, nullptr);
    }

    void resetNodes()
    {
        m_byKey.clear();
        m_unindexed.clear();
        m_root = std::make_unique<Node>();
        m_root->expandable = true;
        m_root->expanded = true;
    }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void columnTitlesChanged(int first, int last) { emit headerDataChanged(Qt::Horizontal, first, last); }
    void rowChanged(Node* node)
    {
        const int columns = columnCount();
        emit dataChanged(indexFor(node, 0), indexFor(node, columns - 1));
    }

    QModelIndex indexFor(const Node* node, int column) const
    {
        if (!node || node == m_root.get()) return {};
        return createIndex(node->indexInParent, column, const_cast<Node*>(node));
    }
    Node* nodeFor(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
    }

    // Asks the data source for a node's children once per snapshot.
    void ensureChildren(Node* node) const
    {
        if (!node || node->childrenLoaded) return;
        node->childrenLoaded = true;
        OutlineViewDataSource* source = m_view->dataSource();
        if (!source || (node != m_root.get() && !node->expandable)) return;
        const OutlineItem parentItem = node == m_root.get() ? OutlineItem() : node->item;
        const int count = std::max(0, source->numberOfChildrenOfItem(*m_view, parentItem));
        OutlineViewDelegate* delegate = m_view->delegate();
        node->children.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto child = std::make_unique<Node>();
            child->item = source->childOfItem(*m_view, i, parentItem);
            child->parent = node;
            child->indexInParent = i;
            child->level = node->level + 1;
            child->expandable = source->isItemExpandable(*m_view, child->item);
            if (delegate) {
                child->group = delegate->isGroupItem(*m_view, child->item);
                child->showsOutlineCell = delegate->shouldShowOutlineCellForItem(*m_view, child->item);
                const int height = delegate->heightOfRowByItem(*m_view, child->item);
                child->height = height > 0 ? height : m_view->rowHeight();
            } else {
                child->height = m_view->rowHeight();
            }
            if (child->height != m_view->rowHeight() && m_view->uniformRowHeights()) {
                m_view->setUniformRowHeights(false);
                m_view->scheduleDelayedItemsLayout();
            }
            if (!child->item.isNull()) m_unindexed.push_back(child.get());
            node->children.push_back(std::move(child));
        }
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        if (row < 0 || column < 0 || column >= columnCount()) return {};
        Node* node = nodeFor(parent);
        ensureChildren(node);
        if (row >= static_cast<int>(node->children.size())) return {};
        return createIndex(row, column, node->children[static_cast<size_t>(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid()) return {};
        const Node* node = static_cast<Node*>(child.internalPointer());
        return indexFor(node->parent, 0);
    }
    int rowCount(const QModelIndex& parent) const override
    {
        if (parent.column() > 0) return 0;
        Node* node = nodeFor(parent);
        if (node != m_root.get() && !node->expandable) return 0;
        ensureChildren(node);
        return static_cast<int>(node->children.size());
    }
    bool hasChildren(const QModelIndex& parent) const override
    {
        if (!parent.isValid()) return rowCount(parent) > 0;
        if (parent.column() > 0) return false;
        return nodeFor(parent)->expandable;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override
    {
        return std::max(1, m_view->numberOfColumns());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        const Node* node = nodeFor(index);
        const TableColumn* column = m_view->columnAtLogical(index.column());
        if (OutlineViewDelegate* delegate = m_view->delegate())
            return delegate->cellForTableColumn(*m_view, column, node->item).text;
        if (OutlineViewDataSource* source = m_view->dataSource())
            return source->objectValue(*m_view, column, node->item).toString();
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal) return {};
        const TableColumn* column = m_view->columnAtLogical(section);
        if (!column) return {};
        if (role == Qt::DisplayRole) return column->title();
        if (role == Qt::TextAlignmentRole) return static_cast<int>(column->headerAlignment());
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_view->dataSource()) flags |= Qt::ItemIsDragEnabled;
        if (!nodeFor(index)->expandable) flags |= Qt::ItemNeverHasChildren;
        return flags;
    }

private:
    // Nodes join the index by key when a key is first looked up: a reload
    // whose rows nobody looks up by key (no selection, no expansion to
    // restore) never builds it. Nodes stay until the next reset.
    void indexPendingNodes() const
    {
        if (m_unindexed.empty()) return;
        m_byKey.reserve(m_byKey.size() + qsizetype(m_unindexed.size()));
        for (Node* node : m_unindexed) {
            // The first node of a key keeps it.
            Node*& slot = m_byKey[node->item.key()];
            if (!slot) slot = node;
        }
        m_unindexed.clear();
    }

    OutlineView* m_view;
    std::unique_ptr<Node> m_root;
    mutable QHash<QString, Node*> m_byKey;
    mutable std::vector<Node*> m_unindexed;  // made since the last lookup, in order
};

// Every selection change goes through the view: a user's change (from Qt's
// mouse and key handling) passes the proposed-selection hook, the view's
// own changes go straight to the base class.
class SelectionModel : public QItemSelectionModel {
public:
    SelectionModel(OutlineView* view, QAbstractItemModel* model) : QItemSelectionModel(model, view), m_view(view) {}

    void select(const QModelIndex& index, SelectionFlags command) override
    {
        select(index.isValid() ? QItemSelection(index, index) : QItemSelection(), command);
    }
    void select(const QItemSelection& selection, SelectionFlags command) override
    {
        if (m_view->m_programmaticSelection > 0) {
            QItemSelectionModel::select(selection, command);
            return;
        }
        m_view->userSelect(selection, command);
    }

private:
    OutlineView* m_view;
};

// The widths of texts, remembered per font: a list paints the same titles
// and badges again at every reload and scroll, in a few fonts (its rows',
// its group rows'). A font's widths are forgotten when more fonts come (and
// when it holds too many).
class TextWidths {
public:
    const QFontMetrics& metrics(const QFont& font) { return entry(font).metrics; }
    int width(const QFont& font, const QString& text)
    {
        Entry& found = entry(font);
        if (auto it = found.widths.constFind(text); it != found.widths.constEnd()) return it.value();
        if (found.widths.size() >= 4096) found.widths.clear();
        const int measured = found.metrics.horizontalAdvance(text);
        found.widths.insert(text, measured);
        return measured;
    }

private:
    struct Entry {
        explicit Entry(const QFont& f) : font(f), metrics(f) {}
        QFont font;
        QFontMetrics metrics;
        QHash<QString, int> widths;
    };
    Entry& entry(const QFont& font)
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            Entry& each = *m_entries[i];
            if (each.font == font && each.font.resolveMask() == font.resolveMask()) {
                // The latest font first: rows mostly repeat it.
                if (i > 0) std::swap(m_entries[i], m_entries[0]);
                return *m_entries[0];
            }
        }
        if (m_entries.size() >= 4) m_entries.pop_back();
        m_entries.insert(m_entries.begin(), std::make_unique<Entry>(font));
        return *m_entries[0];
    }

    std::vector<std::unique_ptr<Entry>> m_entries;
};

// Painted shapes that rows repeat (badges, the rounded selection, cell
// icons), rendered once into pixmaps and blitted: filling an antialiased
// path or drawing an icon per row costs more than the rest of the row. Only for painters that place
// them on whole device pixels at a whole device pixel ratio, where the blit
// puts down the pixels the path would; anything else paints directly.
class ShapeCache {
public:
    static bool usable(const QPainter& painter)
    {
        const QPaintDevice* device = painter.device();
        if (!device) return false;
        const qreal ratio = device->devicePixelRatioF();
        if (ratio != std::floor(ratio) || ratio < 1) return false;
        const QTransform transform = painter.deviceTransform();
        if (transform.type() > QTransform::TxTranslate) {
            // The scaling of the device pixel ratio alone.
            if (transform.type() > QTransform::TxScale || transform.m11() != ratio || transform.m22() != ratio) return false;
        }
        return transform.dx() == std::floor(transform.dx()) && transform.dy() == std::floor(transform.dy());
    }

    // A badge: the rounded background with its centred text. `fontSerial`
    // names the font (a new number for each new font); its text is laid
    // out at the device's `dpi`, as on the device itself.
    const QPixmap& badge(const QString& text, const QSize& size, const QColor& background, const QColor& textColor,
                         const QFont& font, unsigned fontSerial, qreal ratio, int dpi)
    {
        const BadgeKey key{text, size, background.rgba(), textColor.rgba(), fontSerial, int(ratio), dpi};
        if (auto it = m_badges.constFind(key); it != m_badges.constEnd()) return it.value();
        if (m_badges.size() >= 1024) m_badges.clear();
        return m_badges.insert(key, render(size, ratio, dpi, [&](QPainter& painter) {
            paintBadge(painter, QRect(QPoint(0, 0), size), text, background, textColor, font);
        })).value();
    }
    static void paintBadge(QPainter& painter, const QRect& rect, const QString& text, const QColor& background,
                           const QColor& textColor, const QFont& font)
    {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
        painter.fillPath(path, background);
        painter.setFont(font);
        painter.setPen(textColor);
        painter.drawText(rect, Qt::AlignCenter, text);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // The rounded selection of a row (`rect` is the row's cell).
    const QPixmap& roundedSelection(const QSize& size, const QColor& color, qreal ratio)
    {
        const ShapeKey key{size, color.rgba(), int(ratio)};
        if (auto it = m_selections.constFind(key); it != m_selections.constEnd()) return it.value();
        if (m_selections.size() >= 256) m_selections.clear();
        return m_selections.insert(key, render(size, ratio, 0, [&](QPainter& painter) {
            paintRoundedSelection(painter, QRect(QPoint(0, 0), size), color);
        })).value();
    }
    static void paintRoundedSelection(QPainter& painter, const QRect& rect, const QColor& color)
    {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect.adjusted(2, 1, -2, -1)), 5, 5);
        painter.fillPath(path, color);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // An icon as QIcon::paint puts it into `size` (centred, in `mode`).
    // Known by the icon's cache key and the palettes the icon may paint
    // in; forgotten with `clear()` (palette, style or theme changes).
    const QPixmap& icon(const QIcon& icon, const QSize& size, QIcon::Mode mode, qint64 paletteKey, qreal ratio)
    {
        const IconKey key{icon.cacheKey(), size, int(mode), paletteKey, int(ratio)};
        if (auto it = m_icons.constFind(key); it != m_icons.constEnd()) return it.value();
        if (m_icons.size() >= 512) m_icons.clear();
        return m_icons.insert(key, render(size, ratio, 0, [&](QPainter& painter) {
            icon.paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, mode);
        })).value();
    }

    void clear()
    {
        m_badges.clear();
        m_selections.clear();
        m_icons.clear();
    }

private:
    struct IconKey {
        qint64 icon = 0;
        QSize size;
        int mode = 0;
        qint64 palette = 0;
        int ratio = 1;
        friend bool operator==(const IconKey& a, const IconKey& b)
        {
            return a.icon == b.icon && a.size == b.size && a.mode == b.mode && a.palette == b.palette && a.ratio == b.ratio;
        }
        friend size_t qHash(const IconKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.icon, key.size.width(), key.size.height(), key.mode, key.palette, key.ratio);
        }
    };
    struct ShapeKey {
        QSize size;
        QRgb color = 0;
        int ratio = 1;
        friend bool operator==(const ShapeKey& a, const ShapeKey& b)
        {
            return a.size == b.size && a.color == b.color && a.ratio == b.ratio;
        }
        friend size_t qHash(const ShapeKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.size.width(), key.size.height(), key.color, key.ratio);
        }
    };
    struct BadgeKey {
        QString text;
        QSize size;
        QRgb background = 0;
        QRgb textColor = 0;
        unsigned fontSerial = 0;
        int ratio = 1;
        int dpi = 0;
        friend bool operator==(const BadgeKey& a, const BadgeKey& b)
        {
            return a.size == b.size && a.background == b.background && a.textColor == b.textColor &&
                   a.fontSerial == b.fontSerial && a.ratio == b.ratio && a.dpi == b.dpi && a.text == b.text;
        }
        friend size_t qHash(const BadgeKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.background, key.textColor,
                              key.fontSerial, key.ratio, key.dpi);
        }
    };

    // `dpi` 0: the default resolution (nothing measured in points).
    template <class Paint>
    static QPixmap render(const QSize& size, qreal ratio, int dpi, Paint&& paint)
    {
        QImage image(size * int(ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        if (dpi > 0) {
            image.setDotsPerMeterX(qRound(dpi / 0.0254));
            image.setDotsPerMeterY(qRound(dpi / 0.0254));
        }
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paint(painter);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QHash<BadgeKey, QPixmap> m_badges;
    QHash<ShapeKey, QPixmap> m_selections;
    QHash<IconKey, QPixmap> m_icons;
};

class ItemDelegate : public QStyledItemDelegate {
public:
    explicit ItemDelegate(OutlineView* view) : QStyledItemDelegate(view), m_view(view) {}

    static QFont badgeFont(const QFont& base)
    {
        QFont font = base;
        font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.5));
        font.setBold(true);
        return font;
    }
    // The badge font of `base`, made once per base font.
    const QFont& cachedBadgeFont(const QFont& base) const
    {
        if (!m_badgeBase || !(*m_badgeBase == base) || m_badgeBase->resolveMask() != base.resolveMask()) {
            m_badgeBase = base;
            m_badgeFont = badgeFont(base);
            ++m_badgeFontSerial;
        }
        return m_badgeFont;
    }
    QSize badgeSizeFor(const QString& text, const QFont& base, int rowHeight) const
    {
        const QFont& font = cachedBadgeFont(base);
        const QFontMetrics& metrics = m_badgeWidths.metrics(font);
        const int height = std::min(std::max(10, rowHeight - 6), metrics.height() + 4);
        return QSize(std::max(height, m_badgeWidths.width(font, text) + 12), height);
    }

    // Forgets the painted shapes (their colours or looks may have changed).
    void forgetPaintedShapes() const { m_shapes.clear(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        Node* node = m_view->nodeForIndex(index);
        if (!node) return;
        QStyleOptionViewItem opt = option;
        opt.widget = m_view;
        opt.state &= ~QStyle::State_HasFocus;
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette& palette = opt.palette;

        painter->save();
        const bool cacheShapes = m_view->m_cachesPaintedShapes && ShapeCache::usable(*painter);
        const qreal ratio = cacheShapes ? painter->device()->devicePixelRatioF() : 1;
        if (selected && m_view->m_highlightStyle == SelectionHighlightStyle::sourceList) {
            if (cacheShapes)
                painter->drawPixmap(opt.rect.topLeft(),
                                    m_shapes.roundedSelection(opt.rect.size(), palette.color(QPalette::Highlight), ratio));
            else
                ShapeCache::paintRoundedSelection(*painter, opt.rect, palette.color(QPalette::Highlight));
        } else if (selected && m_view->m_highlightStyle == SelectionHighlightStyle::regular) {
            m_view->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, m_view);
        } else if (!selected && (opt.backgroundBrush.style() != Qt::NoBrush || (opt.state & QStyle::State_MouseOver))) {
            // (A row neither selected, hovered nor with a background of its
            // own has no item panel: the style is not asked.)
            opt.state &= ~QStyle::State_Selected;
            m_view->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, m_view);
        }
        const bool highlighted = selected && m_view->m_highlightStyle != SelectionHighlightStyle::none;

        const TableColumn* column = m_view->columnAtLogical(index.column());
        OutlineCellGeometry geometry;
        geometry.cellRect = opt.rect;
        geometry.contentRect = opt.rect.adjusted(4, 0, -4, 0);
        geometry.selected = highlighted;
        geometry.groupRow = node->group;

        const int display = m_view->header()->visualIndex(index.column());
        if (display == m_view->lastVisibleDisplayColumn() || m_view->numberOfColumns() == 0) {
            if (auto badge = m_view->badgeForNode(node); badge && !badge->isEmpty()) {
                const QSize size = badgeSizeFor(*badge, opt.font, opt.rect.height());
                QRect rect(QPoint(geometry.contentRect.right() - size.width() + 1,
                                  opt.rect.top() + (opt.rect.height() - size.height()) / 2),
                           size);
                QColor background = highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Mid);
                background.setAlpha(highlighted ? 70 : 150);
                const QColor textColor = highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
                const QFont& font = cachedBadgeFont(opt.font);
                if (cacheShapes)
                    painter->drawPixmap(rect.topLeft(), m_shapes.badge(*badge, size, background, textColor, font,
                                                                       m_badgeFontSerial, ratio,
                                                                       painter->device()->logicalDpiY()));
                else
                    ShapeCache::paintBadge(*painter, rect, *badge, background, textColor, font);
                geometry.contentRect.setRight(rect.left() - 6);
            }
        }

        OutlineViewDelegate* delegate = m_view->delegate();
        if (delegate && delegate->paintCell(*m_view, *painter, geometry, column, node->item)) {
            painter->restore();
            return;
        }
        OutlineCell cell;
        if (delegate) cell = delegate->cellForTableColumn(*m_view, column, node->item);
        else if (OutlineViewDataSource* source = m_view->dataSource())
            cell.text = source->objectValue(*m_view, column, node->item).toString();

        QRect content = geometry.contentRect;
        if (!cell.image.isNull()) {
            const int side = std::min(16, content.height());
            const QRect imageRect(content.left(), content.top() + (content.height() - side) / 2, side, side);
            const QIcon::Mode mode = highlighted ? QIcon::Selected : QIcon::Normal;
            if (cacheShapes) {
                // Icons may paint in the application's palette or the view's.
                const qint64 paletteKey = qint64(qHashMulti(0, QGuiApplication::palette().cacheKey(), palette.cacheKey()));
                painter->drawPixmap(imageRect.topLeft(), m_shapes.icon(cell.image, imageRect.size(), mode, paletteKey, ratio));
            } else {
                cell.image.paint(painter, imageRect, Qt::AlignCenter, mode);
            }
            content.setLeft(imageRect.right() + 6);
        }
        QFont font = cell.font.value_or(opt.font);
        QColor color = cell.textColor.value_or(palette.color(QPalette::Text));
        if (node->group && !cell.font) {
            font.setBold(true);
            font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
            if (!cell.textColor) color = palette.color(QPalette::PlaceholderText);
        }
        if (highlighted) color = palette.color(QPalette::HighlightedText);
        painter->setFont(font);
        const QFontMetrics& metrics = m_textWidths.metrics(font);
        // A text that fits is shown whole (what eliding it would answer).
        const int fullWidth = m_textWidths.width(font, cell.text);
        // (Texts with length variants, U+009C, are always left to eliding.)
        const bool fits = fullWidth <= content.width() && !cell.text.contains(QChar(0x9c));
        QString text = fits ? cell.text : metrics.elidedText(cell.text, cell.elideMode, content.width());
        painter->setPen(color);
        if (cell.secondaryText.isEmpty()) {
            painter->drawText(content, static_cast<int>(cell.alignment) | Qt::TextSingleLine, text);
        } else {
            const int textWidth = fits ? fullWidth : metrics.horizontalAdvance(text);
            painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            QRect rest = content.adjusted(textWidth + 4, 0, 0, 0);
            QColor secondary = highlighted ? color : palette.color(QPalette::PlaceholderText);
            painter->setPen(secondary);
            painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(cell.secondaryText, Qt::ElideRight, rest.width()));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Node* node = m_view->nodeForIndex(index);
        if (!node) return QSize(0, m_view->rowHeight());
        // The tree asks every row's size at each layout and reads only its
        // height; the width is measured where a width is asked for.
        if (m_view->m_measuringWidths == 0) return QSize(0, node->height);
        int width = 8;
        if (OutlineViewDelegate* delegate = m_view->delegate()) {
            const OutlineCell cell = delegate->cellForTableColumn(*m_view, m_view->columnAtLogical(index.column()),
                                                                  node->item);
            const QFontMetrics metrics(cell.font.value_or(option.font));
            width += metrics.horizontalAdvance(cell.text);
            if (!cell.secondaryText.isEmpty()) width += 4 + metrics.horizontalAdvance(cell.secondaryText);
            if (!cell.image.isNull()) width += 22;
        } else {
            width += option.fontMetrics.horizontalAdvance(index.data().toString());
        }
        return QSize(width, node->height);
    }

private:
    OutlineView* m_view;
    mutable std::optional<QFont> m_badgeBase;
    mutable QFont m_badgeFont;
    mutable unsigned m_badgeFontSerial = 0;
    mutable TextWidths m_badgeWidths;
    mutable TextWidths m_textWidths;
    mutable ShapeCache m_shapes;
};

// A line edit over a cell: Return or leaving commits, Escape cancels.
class InlineEditor : public QLineEdit {
public:
    InlineEditor(OutlineView* view) : QLineEdit(view->viewport()), m_view(view) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            m_view->endEditing(false);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_view->endEditing(true);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        if (event->reason() != Qt::PopupFocusReason) m_view->endEditing(true);
    }

private:
    OutlineView* m_view;
};

}  // namespace outline_detail

using outline_detail::Node;

// ---------------------------------------------------------------------------
// Defaults of the data source and delegate

QVariant OutlineViewDataSource::objectValue(OutlineView&, const TableColumn*, const OutlineItem&) { return {}; }
QVariant OutlineViewDataSource::persistentObjectForItem(OutlineView&, const OutlineItem& item)
{
    return item.isNull() ? QVariant() : QVariant(item.key());
}
OutlineItem OutlineViewDataSource::itemForPersistentObject(OutlineView&, const QVariant& object)
{
    if (object.typeId() != QMetaType::QString) return {};
    return OutlineItem(object.toString());
}
bool OutlineViewDataSource::writeItems(OutlineView&, const QList<OutlineItem>&, Pasteboard&) { return false; }
DragOperation OutlineViewDataSource::validateDrop(OutlineView&, const DraggingInfo&, const OutlineItem&, int)
{
    return DragOperations::none;
}
bool OutlineViewDataSource::acceptDrop(OutlineView&, const DraggingInfo&, const OutlineItem&, int) { return false; }
void OutlineViewDataSource::sortDescriptorsDidChange(OutlineView&, const QList<SortDescriptor>&) {}

int TableViewDataSource::numberOfChildrenOfItem(OutlineView& view, const OutlineItem& item)
{
    return item.isNull() ? numberOfRowsInTableView(view) : 0;
}
OutlineItem TableViewDataSource::childOfItem(OutlineView& view, int index, const OutlineItem& item)
{
    return item.isNull() ? itemForRow(view, index) : OutlineItem();
}

OutlineCell OutlineViewDelegate::cellForTableColumn(OutlineView& view, const TableColumn* column,
                                                    const OutlineItem& item)
{
    OutlineCell cell;
    if (OutlineViewDataSource* source = view.dataSource()) cell.text = source->objectValue(view, column, item).toString();
    return cell;
}
bool OutlineViewDelegate::paintCell(OutlineView&, QPainter&, const OutlineCellGeometry&, const TableColumn*,
                                    const OutlineItem&)
{
    return false;
}
QWidget* OutlineViewDelegate::viewForTableColumn(OutlineView&, const TableColumn*, const OutlineItem&) { return nullptr; }
int OutlineViewDelegate::heightOfRowByItem(OutlineView&, const OutlineItem&) { return -1; }
std::optional<QString> OutlineViewDelegate::badgeForItem(OutlineView&, const OutlineItem&) { return {}; }
bool OutlineViewDelegate::drawsSeparatorForRow(OutlineView&, int, const OutlineItem&) { return true; }
bool OutlineViewDelegate::isGroupItem(OutlineView&, const OutlineItem&) { return false; }
bool OutlineViewDelegate::shouldShowOutlineCellForItem(OutlineView&, const OutlineItem&) { return true; }
bool OutlineViewDelegate::shouldExpandItem(OutlineView&, const OutlineItem&) { return true; }
bool OutlineViewDelegate::shouldCollapseItem(OutlineView&, const OutlineItem&) { return true; }
bool OutlineViewDelegate::shouldSelectItem(OutlineView&, const OutlineItem&) { return true; }
RowIndexes OutlineViewDelegate::selectionIndexesForProposedSelection(OutlineView&, const RowIndexes& proposed)
{
    return proposed;
}
void OutlineViewDelegate::selectionDidChange(OutlineView&) {}
void OutlineViewDelegate::itemDidExpand(OutlineView&, const OutlineItem&) {}
void OutlineViewDelegate::itemDidCollapse(OutlineView&, const OutlineItem&) {}
int OutlineViewDelegate::sizeToFitWidthOfColumn(OutlineView&, int) { return -1; }

// ---------------------------------------------------------------------------
// Columns

TableColumn::TableColumn(QString identifier, QString title, int width)
    : m_identifier(std::move(identifier)), m_title(std::move(title)), m_width(std::max(0, width))
{
}

int TableColumn::clamped(int width) const { return std::clamp(width, m_minWidth, std::max(m_minWidth, m_maxWidth)); }

void TableColumn::setTitle(const QString& title)
{
    m_title = title;
    if (m_view) m_view->columnChanged(this);
}

void TableColumn::setWidth(int width)
{
    const int value = clamped(width);
    const bool changed = value != m_width;
    m_width = value;
    if (m_view) {
        m_view->applyColumnToHeader(this);
        if (changed) m_view->scheduleAutosave(false, true);
    }
}

void TableColumn::setMinWidth(int width)
{
    m_minWidth = std::max(0, width);
    if (m_maxWidth < m_minWidth) m_maxWidth = m_minWidth;
    setWidth(m_width);
}

void TableColumn::setMaxWidth(int width)
{
    m_maxWidth = std::max(m_minWidth, width);
    setWidth(m_width);
}

void TableColumn::setResizable(bool resizable)
{
    m_resizable = resizable;
    if (m_view) m_view->applyColumnToHeader(this);
}

void TableColumn::setHidden(bool hidden)
{
    if (m_hidden == hidden) return;
    m_hidden = hidden;
    if (m_view) {
        m_view->applyColumnToHeader(this);
        m_view->scheduleAutosave(false, true);
        m_view->scheduleRowWidgets();
    }
}

void TableColumn::setSortDescriptorPrototype(std::optional<SortDescriptor> prototype)
{
    m_sortPrototype = std::move(prototype);
    if (m_view) m_view->updateSortIndicator();
}

void TableColumn::setHeaderAlignment(Qt::Alignment alignment)
{
    m_headerAlignment = alignment;
    if (m_view) m_view->columnChanged(this);
}

// ---------------------------------------------------------------------------
// The view

OutlineView::OutlineView(QWidget* parent) : QTreeView(parent)
{
    m_model = new outline_detail::Model(this);
    setModel(m_model);
    QItemSelectionModel* initial = selectionModel();
    m_selectionModel = new outline_detail::SelectionModel(this, m_model);
    setSelectionModel(m_selectionModel);
    delete initial;
    m_itemDelegate = new outline_detail::ItemDelegate(this);
    setItemDelegate(m_itemDelegate);

    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAllColumnsShowFocus(true);
    setDropIndicatorShown(false);
    setDragEnabled(true);
    setAutoExpandDelay(-1);
    setAnimated(false);
    setItemsExpandable(true);
    setRootIsDecorated(true);
    setFocusPolicy(Qt::StrongFocus);
    setSortingEnabled(false);

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsClickable(true);
    head->setSectionsMovable(true);
    head->setMinimumSectionSize(1);
    head->setSectionResizeMode(QHeaderView::Interactive);
    head->setSortIndicatorShown(false);
    head->setHighlightSections(false);
    // A double click on a divider asks the delegate (our own answer, not
    // the tree's resize-to-contents).
    disconnect(head, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(head, &QHeaderView::sectionHandleDoubleClicked, this, &OutlineView::onSectionHandleDoubleClicked);
    connect(head, &QHeaderView::sectionResized, this, &OutlineView::onSectionResized);
    connect(head, &QHeaderView::sectionClicked, this, &OutlineView::onSectionClicked);
    connect(head, &QHeaderView::sectionMoved, this, [this](int, int, int) {
        if (m_adjustingSections == 0) scheduleAutosave(false, true);
        scheduleRowWidgets();
    });

    connect(this, &QTreeView::expanded, this, &OutlineView::onExpanded);
    connect(this, &QTreeView::collapsed, this, &OutlineView::onCollapsed);
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this, &OutlineView::onSelectionChanged);

    updateStyleTraits();

    m_emptyLabel = new QLabel(viewport());
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    m_emptyLabel->hide();
}

OutlineView::~OutlineView()
{
    flushAutosave();
    // The model asks the view about its columns: it goes first.
    setModel(nullptr);
    delete m_selectionModel;
    delete m_model;
    m_model = nullptr;
}

void OutlineView::setDataSource(OutlineViewDataSource* dataSource)
{
    m_dataSource = dataSource ? WeakRef<OutlineViewDataSource>(dataSource, dataSource->outlineDataSourceLifetime())
                              : WeakRef<OutlineViewDataSource>();
    // A table has no disclosure column.
    if (dynamic_cast<TableViewDataSource*>(dataSource)) setRootIsDecorated(false);
    reloadData();
    restoreExpandedItemsFromDefaults();
}

void OutlineView::setDelegate(OutlineViewDelegate* delegate)
{
    m_delegate = delegate ? WeakRef<OutlineViewDelegate>(delegate, delegate->outlineDelegateLifetime())
                          : WeakRef<OutlineViewDelegate>();
    reloadData();
}

// ---- Reloading ----

void OutlineView::reloadData()
{
    if (m_editor) endEditing(false);
    m_dropTarget = {};
    m_dropHighlight = {};
    m_inCurrentGesture = false;
    m_gestureBase.clear();
    setUniformRowHeights(true);
    m_model->beginReset();
    m_model->resetNodes();
    m_badges.clear();
    invalidateRows();
    m_model->endReset();

    // Expanded items open again by key, parents first, before the layout
    // that the reset scheduled runs.
    ++m_restoring;
    Node* root = m_model->root();
    m_model->ensureChildren(root);
    for (auto& child : root->children) {
        if (child->expandable && !child->expanded && m_expandedItems.contains(child->item.key()))
            expand(indexForNode(child.get()));
    }
    --m_restoring;
    updateEmptyLabel();
    scheduleRowWidgets();
    viewport()->update();
}

void OutlineView::reloadItem(const OutlineItem& item, bool reloadChildren)
{
    if (reloadChildren) {
        const QList<OutlineItem> selected = selectedItems();
        reloadData();
        RowIndexes rows;
        for (const auto& each : selected) {
            if (const int row = rowForItem(each); row >= 0) rows.append(row);
        }
        std::sort(rows.begin(), rows.end());
        ++m_silentSelection;
        applySelection(rows);
        --m_silentSelection;
        return;
    }
    Node* node = nodeForItem(item);
    if (!node) return;
    m_badges.remove(item.key());
    m_model->rowChanged(node);
    if (const int row = rowForItem(item); row >= 0) viewport()->update(rectOfRow(row));
}

// ---- Nodes and rows ----

Node* OutlineView::nodeForItem(const OutlineItem& item) const
{
    if (item.isNull()) return nullptr;
    return m_model->nodeForKey(item.key());
}

Node* OutlineView::nodeForIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model) return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex OutlineView::indexForNode(const Node* node, int column) const { return m_model->indexFor(node, column); }

void OutlineView::invalidateRows()
{
    m_rowsDirty = true;
}

void OutlineView::ensureRows() const
{
    if (!m_rowsDirty) return;
    m_rowsDirty = false;
    ++m_rowGeneration;
    if (m_rowGeneration == 0) ++m_rowGeneration;
    m_rows.clear();
    m_rowTops.assign(1, 0);
    Node* root = m_model->root();
    m_model->ensureChildren(root);
    outline_detail::forEachNodeInTreeOrder(root, [this](Node* child) {
        child->row = static_cast<int>(m_rows.size());
        child->rowGeneration = m_rowGeneration;
        m_rows.push_back(child);
        m_rowTops.push_back(m_rowTops.back() + child->height);
        if (!child->expanded || !child->expandable) return false;
        m_model->ensureChildren(child);
        return true;
    });
}

Node* OutlineView::nodeAtRow(int row) const
{
    ensureRows();
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[static_cast<size_t>(row)];
}

int OutlineView::numberOfRows() const
{
    ensureRows();
    return static_cast<int>(m_rows.size());
}

int OutlineView::rowForItem(const OutlineItem& item) const
{
    Node* node = nodeForItem(item);
    if (!node) return -1;
    ensureRows();
    return node->rowGeneration == m_rowGeneration ? node->row : -1;
}

OutlineItem OutlineView::itemAtRow(int row) const
{
    Node* node = nodeAtRow(row);
    return node ? node->item : OutlineItem();
}

QRect OutlineView::rectOfRow(int row) const
{
    ensureRows();
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return {};
    const int top = m_rowTops[static_cast<size_t>(row)] - verticalOffset();
    const int height = m_rowTops[static_cast<size_t>(row) + 1] - m_rowTops[static_cast<size_t>(row)];
    const int width = std::max(viewport()->width(), header()->length());
    return QRect(-horizontalOffset(), top, width, height);
}

int OutlineView::rowAtPoint(const QPoint& point) const
{
    ensureRows();
    const int y = point.y() + verticalOffset();
    if (y < 0 || m_rows.empty() || y >= m_rowTops.back()) return -1;
    const auto it = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), y);
    return static_cast<int>(it - m_rowTops.begin()) - 1;
}

std::pair<int, int> OutlineView::rowsInRect(const QRect& rect) const
{
    ensureRows();
    if (m_rows.empty() || rect.isEmpty()) return {0, 0};
    int first = rowAtPoint(QPoint(0, rect.top()));
    if (first < 0) {
        if (rect.top() + verticalOffset() >= m_rowTops.back()) return {0, 0};
        first = 0;
    }
    int last = rowAtPoint(QPoint(0, rect.bottom()));
    if (last < 0) last = static_cast<int>(m_rows.size()) - 1;
    return {first, std::max(0, last - first + 1)};
}

QRect OutlineView::visibleRect() const { return viewport()->rect(); }

void OutlineView::scrollRowToVisible(int row)
{
    if (Node* node = nodeAtRow(row)) scrollTo(indexForNode(node), QAbstractItemView::EnsureVisible);
}

OutlineItem OutlineView::parentForItem(const OutlineItem& item) const
{
    Node* node = nodeForItem(item);
    if (!node || !node->parent || node->parent == m_model->root()) return {};
    return node->parent->item;
}

int OutlineView::levelForItem(const OutlineItem& item) const
{
    Node* node = nodeForItem(item);
    return node ? node->level : -1;
}

int OutlineView::levelForRow(int row) const
{
    Node* node = nodeAtRow(row);
    return node ? node->level : -1;
}

int OutlineView::childIndexForItem(const OutlineItem& item) const
{
    Node* node = nodeForItem(item);
    return node ? node->indexInParent : -1;
}

int OutlineView::numberOfChildrenOfItem(const OutlineItem& item) const
{
    Node* node = item.isNull() ? m_model->root() : nodeForItem(item);
    if (!node) return 0;
    m_model->ensureChildren(node);
    return static_cast<int>(node->children.size());
}

OutlineItem OutlineView::childOfItem(int index, const OutlineItem& item) const
{
    Node* node = item.isNull() ? m_model->root() : nodeForItem(item);
    if (!node) return {};
    m_model->ensureChildren(node);
    if (index < 0 || index >= static_cast<int>(node->children.size())) return {};
    return node->children[static_cast<size_t>(index)]->item;
}

bool OutlineView::isExpandable(const OutlineItem& item) const
{
    Node* node = nodeForItem(item);
    return node && node->expandable;
}

QModelIndex OutlineView::indexForItem(const OutlineItem& item, int column) const
{
    return indexForNode(nodeForItem(item), column);
}

OutlineItem OutlineView::itemForIndex(const QModelIndex& index) const
{
    Node* node = nodeForIndex(index);
    return node ? node->item : OutlineItem();
}

// ---- Expansion ----

bool OutlineView::canCollapse(const Node* node) const
{
    if (!node || node->group) return false;
    OutlineViewDelegate* delegate = m_delegate.get();
    return !delegate || delegate->shouldCollapseItem(const_cast<OutlineView&>(*this), node->item);
}

bool OutlineView::isItemExpanded(const OutlineItem& item) const
{
    if (item.isNull()) return true;
    Node* node = nodeForItem(item);
    return node && node->expanded;
}

void OutlineView::expandItem(const OutlineItem& item, bool expandChildren)
{
    if (item.isNull()) {
        if (expandChildren) expandNode(m_model->root(), true, true);
        return;
    }
    Node* node = nodeForItem(item);
    if (!node) {
        // Not loaded yet: it opens when its row appears.
        if (!m_expandedItems.contains(item.key())) {
            m_expandedItems.insert(item.key(), item);
            m_expandedOrder.append(item.key());
            scheduleAutosave(true, false);
        }
        return;
    }
    expandNode(node, expandChildren, true);
}

void OutlineView::expandNode(Node* node, bool expandChildren, bool notify)
{
    if (!node) return;
    if (node != m_model->root()) {
        if (!node->expandable) return;
        if (!node->expanded) {
            OutlineViewDelegate* delegate = m_delegate.get();
            if (notify && delegate && !delegate->shouldExpandItem(*this, node->item)) return;
            if (!notify) ++m_restoring;
            expand(indexForNode(node));
            if (!notify) --m_restoring;
        }
    }
    if (!expandChildren) return;
    m_model->ensureChildren(node);
    for (size_t i = 0; i < node->children.size(); ++i) expandNode(node->children[i].get(), true, notify);
}

void OutlineView::collapseItem(const OutlineItem& item, bool collapseChildren)
{
    Node* node = item.isNull() ? m_model->root() : nodeForItem(item);
    if (!node) {
        if (m_expandedItems.remove(item.key())) {
            m_expandedOrder.removeAll(item.key());
            scheduleAutosave(true, false);
        }
        return;
    }
    collapseNode(node, collapseChildren);
}

void OutlineView::collapseNode(Node* node, bool collapseChildren)
{
    if (collapseChildren) {
        for (auto& child : node->children) collapseNode(child.get(), true);
    }
    if (node == m_model->root() || !node->expanded || !canCollapse(node)) return;
    collapse(indexForNode(node));
}

void OutlineView::restoreExpansionBelow(Node* node)
{
    ++m_restoring;
    m_model->ensureChildren(node);
    for (size_t i = 0; i < node->children.size(); ++i) {
        Node* child = node->children[i].get();
        if (child->expandable && !child->expanded && m_expandedItems.contains(child->item.key()))
            expand(indexForNode(child));
    }
    --m_restoring;
}

void OutlineView::onExpanded(const QModelIndex& index)
{
    Node* node = nodeForIndex(index);
    if (!node || node->expanded) return;
    const bool restoring = m_restoring > 0;
    node->expanded = true;
    if (!restoring) {
        // A user's expansion the delegate refuses is taken back.
        OutlineViewDelegate* delegate = m_delegate.get();
        if (delegate && !delegate->shouldExpandItem(*this, node->item)) {
            node->expanded = false;
            ++m_restoring;
            ++m_forceCollapse;
            collapse(index);
            --m_forceCollapse;
            --m_restoring;
            return;
        }
    }
    if (!m_expandedItems.contains(node->item.key())) {
        m_expandedItems.insert(node->item.key(), node->item);
        m_expandedOrder.append(node->item.key());
    }
    invalidateRows();
    m_badges.clear();
    restoreExpansionBelow(node);
    updateEmptyLabel();
    scheduleRowWidgets();
    viewport()->update();
    if (restoring) return;
    scheduleAutosave(true, false);
    const OutlineItem item = node->item;
    if (OutlineViewDelegate* delegate = m_delegate.get()) delegate->itemDidExpand(*this, item);
    emit itemDidExpand(item);
}

void OutlineView::onCollapsed(const QModelIndex& index)
{
    Node* node = nodeForIndex(index);
    if (!node || !node->expanded) return;
    if (m_forceCollapse == 0 && !canCollapse(node)) {
        // Group rows and rows the delegate keeps open stay open.
        ++m_restoring;
        expand(index);
        --m_restoring;
        return;
    }
    const bool restoring = m_restoring > 0;
    node->expanded = false;
    if (m_expandedItems.remove(node->item.key())) m_expandedOrder.removeAll(node->item.key());

    // Selected rows that the collapse hides are deselected.
    QItemSelection hidden;
    for (const QModelIndex& selected : m_selectionModel->selectedRows()) {
        for (Node* up = nodeForIndex(selected); up; up = up->parent) {
            if (up->parent == node) {
                hidden.select(selected, indexForNode(nodeForIndex(selected), m_model->columnCount() - 1));
                break;
            }
        }
    }
    invalidateRows();
    m_badges.clear();
    if (!hidden.isEmpty()) {
        ++m_programmaticSelection;
        if (restoring) ++m_silentSelection;
        m_selectionModel->select(hidden, QItemSelectionModel::Deselect);
        if (restoring) --m_silentSelection;
        --m_programmaticSelection;
    }
    if (Node* current = nodeForIndex(currentIndex())) {
        for (Node* up = current->parent; up; up = up->parent) {
            if (up == node) {
                ++m_programmaticSelection;
                m_selectionModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                --m_programmaticSelection;
                break;
            }
        }
    }
    updateEmptyLabel();
    viewport()->update();
    if (restoring) return;
    scheduleAutosave(true, false);
    const OutlineItem item = node->item;
    if (OutlineViewDelegate* delegate = m_delegate.get()) delegate->itemDidCollapse(*this, item);
    emit itemDidCollapse(item);
}

// ---- Selection ----

// Qt's own comparison of two empty lists hands memcmp a null pointer.
static bool sameRows(const RowIndexes& a, const RowIndexes& b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

static RowIndexes normalizedRows(RowIndexes rows, int count)
{
    std::sort(rows.begin(), rows.end());
    RowIndexes result;
    for (int row : rows) {
        if (row >= 0 && row < count && (result.isEmpty() || result.back() != row)) result.append(row);
    }
    return result;
}

RowIndexes OutlineView::rowsOfSelection(const QItemSelection& selection) const
{
    ensureRows();
    RowIndexes rows;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        Node* parent = m_model->nodeFor(range.parent());
        if (!parent) continue;
        for (int r = range.top(); r <= range.bottom(); ++r) {
            if (r < 0 || r >= static_cast<int>(parent->children.size())) continue;
            const Node* node = parent->children[static_cast<size_t>(r)].get();
            if (node->rowGeneration == m_rowGeneration) rows.append(node->row);
        }
    }
    return normalizedRows(rows, static_cast<int>(m_rows.size()));
}

QItemSelection OutlineView::selectionForRows(const RowIndexes& rows) const
{
    ensureRows();
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    Node* first = nullptr;
    Node* previous = nullptr;
    auto flush = [&] {
        if (first) selection.append(QItemSelectionRange(indexForNode(first, 0), indexForNode(previous, lastColumn)));
    };
    for (int row : rows) {
        Node* node = nodeAtRow(row);
        if (!node) continue;
        if (previous && node->parent == previous->parent && node->indexInParent == previous->indexInParent + 1) {
            previous = node;
            continue;
        }
        flush();
        first = previous = node;
    }
    flush();
    return selection;
}

void OutlineView::userSelect(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    const RowIndexes incoming = rowsOfSelection(selection);
    const RowIndexes base = selectedRowIndexes();
    const bool clear = command & QItemSelectionModel::Clear;

    RowIndexes start;
    if (command & QItemSelectionModel::Current) {
        if (!m_inCurrentGesture || clear) {
            m_gestureBase = clear ? RowIndexes() : base;
            m_inCurrentGesture = true;
        }
        start = m_gestureBase;
    } else {
        m_inCurrentGesture = false;
        start = clear ? RowIndexes() : base;
    }

    QSet<int> proposedSet(start.begin(), start.end());
    for (int row : incoming) {
        if (command & QItemSelectionModel::Toggle) {
            if (proposedSet.contains(row)) proposedSet.remove(row);
            else proposedSet.insert(row);
        } else if (command & QItemSelectionModel::Deselect) {
            proposedSet.remove(row);
        } else if (command & QItemSelectionModel::Select) {
            proposedSet.insert(row);
        }
    }
    RowIndexes proposed(proposedSet.begin(), proposedSet.end());
    std::sort(proposed.begin(), proposed.end());

    // Rows that would become selected must be selectable.
    OutlineViewDelegate* delegate = m_delegate.get();
    const QSet<int> baseSet(base.begin(), base.end());
    auto refused = [&](int row) {
        Node* node = nodeAtRow(row);
        return !node || node->group || (delegate && !delegate->shouldSelectItem(*this, node->item));
    };
    // Clicking or moving onto rows that cannot be selected changes nothing.
    if (!incoming.isEmpty() && std::all_of(incoming.cbegin(), incoming.cend(), refused)) {
        m_inCurrentGesture = false;
        return;
    }
    RowIndexes selectable;
    for (int row : proposed) {
        if (!baseSet.contains(row) && refused(row)) continue;
        selectable.append(row);
    }
    proposed = selectable;
    if (!m_allowsMultipleSelection && proposed.size() > 1) {
        int keep = proposed.back();
        for (int row : incoming) {
            if (proposed.contains(row)) keep = row;
        }
        proposed = RowIndexes{keep};
    }
    if (!m_allowsEmptySelection && proposed.isEmpty() && !base.isEmpty()) proposed = base;

    RowIndexes result = proposed;
    if (delegate) result = normalizedRows(delegate->selectionIndexesForProposedSelection(*this, proposed), numberOfRows());
    if (!sameRows(result, proposed)) m_inCurrentGesture = false;
    if (sameRows(result, base)) return;
    applySelection(result);
}

void OutlineView::applySelection(const RowIndexes& rows)
{
    ++m_programmaticSelection;
    m_selectionModel->select(selectionForRows(rows), QItemSelectionModel::ClearAndSelect);
    --m_programmaticSelection;
}

void OutlineView::onSelectionChanged()
{
    if (m_silentSelection > 0) return;
    if (OutlineViewDelegate* delegate = m_delegate.get()) delegate->selectionDidChange(*this);
    emit selectionDidChange();
}

RowIndexes OutlineView::selectedRowIndexes() const { return rowsOfSelection(m_selectionModel->selection()); }

int OutlineView::selectedRow() const
{
    const RowIndexes rows = selectedRowIndexes();
    if (rows.isEmpty()) return -1;
    if (Node* current = nodeForIndex(currentIndex())) {
        ensureRows();
        if (current->rowGeneration == m_rowGeneration && rows.contains(current->row)) return current->row;
    }
    return rows.first();
}

int OutlineView::numberOfSelectedRows() const { return static_cast<int>(selectedRowIndexes().size()); }

bool OutlineView::isRowSelected(int row) const
{
    Node* node = nodeAtRow(row);
    return node && m_selectionModel->isSelected(indexForNode(node));
}

QList<OutlineItem> OutlineView::selectedItems() const
{
    QList<OutlineItem> items;
    for (int row : selectedRowIndexes()) items.append(itemAtRow(row));
    return items;
}

void OutlineView::selectRowIndexes(const RowIndexes& rows, bool byExtendingSelection)
{
    RowIndexes wanted = normalizedRows(rows, numberOfRows());
    if (byExtendingSelection) {
        wanted.append(selectedRowIndexes());
        wanted = normalizedRows(wanted, numberOfRows());
    }
    if (!m_allowsMultipleSelection && wanted.size() > 1) wanted = RowIndexes{wanted.back()};
    m_inCurrentGesture = false;
    if (sameRows(wanted, selectedRowIndexes())) return;
    applySelection(wanted);
    if (!wanted.isEmpty()) {
        Node* current = nodeForIndex(currentIndex());
        ensureRows();
        if (!current || current->rowGeneration != m_rowGeneration || !wanted.contains(current->row)) {
            ++m_programmaticSelection;
            m_selectionModel->setCurrentIndex(indexForNode(nodeAtRow(wanted.first())), QItemSelectionModel::NoUpdate);
            --m_programmaticSelection;
        }
    }
}

void OutlineView::deselectRow(int row)
{
    RowIndexes rows = selectedRowIndexes();
    if (!rows.removeOne(row)) return;
    applySelection(rows);
}

void OutlineView::deselectAll()
{
    if (selectedRowIndexes().isEmpty()) return;
    applySelection({});
}

void OutlineView::setAllowsMultipleSelection(bool allows)
{
    m_allowsMultipleSelection = allows;
    setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// ---- Clicks, keys and menus ----

int OutlineView::branchWidthForNode(const Node* node) const
{
    const int levels = node->level + (rootIsDecorated() ? 1 : 0);
    return std::max(0, levels) * indentation();
}

int OutlineView::columnAtPoint(const QPoint& point) const
{
    const int logical = header()->logicalIndexAt(point.x());
    return logical < 0 ? -1 : header()->visualIndex(logical);
}

void OutlineView::setTarget(Responder* target)
{
    m_actionTarget.setTarget(target);
    m_doubleTarget.setTarget(target);
}

void OutlineView::sendActionFrom(const TargetAction& targetAction)
{
    if (targetAction.action().isNull()) return;
    targetAction.sendAction(this);
}

void OutlineView::mousePressEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const int row = rowAtPoint(position);
    if (event->button() == Qt::RightButton) {
        // A right press names the clicked row; it never selects.
        m_clickedRow = row;
        m_clickedColumn = row >= 0 ? columnAtPoint(position) : -1;
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_clickedRow = row;
        m_clickedColumn = row >= 0 ? columnAtPoint(position) : -1;
        // A click makes the view itself the first responder.
        if (!m_refusesFirstResponder && !hasFocus()) setFocus(Qt::MouseFocusReason);
        if (Node* node = nodeAtRow(row); node && node->expanded && !canCollapse(node)) {
            const int treeLogical = logicalIndexOf(m_outlineColumn) >= 0 ? logicalIndexOf(m_outlineColumn) : 0;
            const int x0 = header()->sectionViewportPosition(treeLogical);
            if (position.x() >= x0 && position.x() < x0 + branchWidthForNode(node)) {
                event->accept();  // the disclosure arrow of a row that stays open
                return;
            }
        }
    }
    QTreeView::mousePressEvent(event);
}

void OutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        sendActionFrom(m_actionTarget);
        m_clickedRow = -1;
        m_clickedColumn = -1;
    }
}

void OutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint position = event->position().toPoint();
    m_clickedRow = rowAtPoint(position);
    m_clickedColumn = m_clickedRow >= 0 ? columnAtPoint(position) : -1;
    sendActionFrom(m_doubleTarget);
    m_clickedRow = -1;
    m_clickedColumn = -1;
    event->accept();
}

void OutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Mouse) {
        m_clickedRow = rowAtPoint(event->pos());
        m_clickedColumn = m_clickedRow >= 0 ? columnAtPoint(event->pos()) : -1;
    } else {
        m_clickedRow = -1;
        m_clickedColumn = -1;
    }
    if (m_menu) runContextMenu(event->globalPos());
    event->accept();
    m_clickedRow = -1;
    m_clickedColumn = -1;
}

void OutlineView::runContextMenu(const QPoint& globalPosition)
{
    const std::shared_ptr<Menu> menu = m_menu;  // alive while it runs
    menu->setContextWidget(this);
    if (m_menuPresenter) {
        m_menuPresenter(*menu, globalPosition);
    } else if (QMenu* qmenu = menu->qmenu()) {
        qmenu->exec(globalPosition);
    }
}

void OutlineView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Minus) {
        if (Node* node = nodeForIndex(currentIndex()); node && node->expanded && !canCollapse(node)) {
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void OutlineView::keyboardSearch(const QString&) {}

// ---- Columns ----

int OutlineView::logicalIndexOf(const TableColumn* column) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].get() == column) return static_cast<int>(i);
    }
    return -1;
}

TableColumn* OutlineView::columnAtLogical(int logical) const
{
    if (logical < 0 || logical >= static_cast<int>(m_columns.size())) return nullptr;
    return m_columns[static_cast<size_t>(logical)].get();
}

TableColumn* OutlineView::columnAtDisplay(int display) const
{
    if (display < 0 || display >= numberOfColumns()) return nullptr;
    return columnAtLogical(header()->logicalIndex(display));
}

int OutlineView::lastVisibleDisplayColumn() const
{
    for (int display = numberOfColumns() - 1; display >= 0; --display) {
        const TableColumn* column = columnAtDisplay(display);
        if (column && !column->isHidden()) return display;
    }
    return numberOfColumns() == 0 ? 0 : -1;
}

QList<TableColumn*> OutlineView::tableColumns() const
{
    QList<TableColumn*> columns;
    for (int display = 0; display < numberOfColumns(); ++display) columns.append(columnAtDisplay(display));
    return columns;
}

TableColumn* OutlineView::tableColumnWithIdentifier(const QString& identifier) const
{
    for (const auto& column : m_columns) {
        if (column->identifier() == identifier) return column.get();
    }
    return nullptr;
}

int OutlineView::columnWithIdentifier(const QString& identifier) const
{
    return columnForTableColumn(tableColumnWithIdentifier(identifier));
}

int OutlineView::columnForTableColumn(const TableColumn* column) const
{
    const int logical = logicalIndexOf(column);
    return logical < 0 ? -1 : header()->visualIndex(logical);
}

TableColumn* OutlineView::addTableColumn(std::unique_ptr<TableColumn> column)
{
    if (!column) return nullptr;
    QList<TableColumn*> order = tableColumns();
    TableColumn* added = column.get();
    added->m_view = this;
    added->m_width = added->clamped(added->m_width);
    m_columns.push_back(std::move(column));
    if (!m_outlineColumn) m_outlineColumn = added;
    order.append(added);
    columnsChanged();
    ++m_adjustingSections;
    for (int i = 0; i < order.size(); ++i) {
        const int visual = header()->visualIndex(logicalIndexOf(order[i]));
        if (visual != i) header()->moveSection(visual, i);
    }
    --m_adjustingSections;
    return added;
}

TableColumn* OutlineView::addTableColumn(const QString& identifier, const QString& title, int width)
{
    return addTableColumn(std::make_unique<TableColumn>(identifier, title, width));
}

void OutlineView::removeTableColumn(TableColumn* column)
{
    const int logical = logicalIndexOf(column);
    if (logical < 0) return;
    QList<TableColumn*> order = tableColumns();
    order.removeAll(column);
    std::unique_ptr<TableColumn> removed = std::move(m_columns[static_cast<size_t>(logical)]);
    m_columns.erase(m_columns.begin() + logical);
    removed->m_view = nullptr;
    if (m_outlineColumn == column) m_outlineColumn = m_columns.empty() ? nullptr : m_columns.front().get();
    columnsChanged();
    ++m_adjustingSections;
    for (int i = 0; i < order.size(); ++i) {
        const int visual = header()->visualIndex(logicalIndexOf(order[i]));
        if (visual != i) header()->moveSection(visual, i);
    }
    --m_adjustingSections;
}

void OutlineView::columnsChanged()
{
    // The model's columns change: a reset that keeps the node records,
    // their expansion and the selection.
    const RowIndexes selected = selectedRowIndexes();
    const QList<OutlineItem> selectedItemsBefore = selectedItems();
    m_model->beginReset();
    outline_detail::forEachNodeInTreeOrder(m_model->root(), [](Node* node) {
        node->widgetsAsked = false;
        return true;
    });
    m_model->endReset();
    ++m_restoring;
    outline_detail::forEachNodeInTreeOrder(m_model->root(), [this](Node* node) {
        if (node->expanded) {
            node->expanded = false;  // the tree forgot it; onExpanded marks it again
            expand(indexForNode(node));
        }
        return true;
    });
    --m_restoring;
    invalidateRows();
    if (!selected.isEmpty()) {
        RowIndexes rows;
        for (const auto& item : selectedItemsBefore) {
            if (const int row = rowForItem(item); row >= 0) rows.append(row);
        }
        ++m_silentSelection;
        applySelection(normalizedRows(rows, numberOfRows()));
        --m_silentSelection;
    }
    ++m_adjustingSections;
    for (const auto& column : m_columns) applyColumnToHeader(column.get());
    --m_adjustingSections;
    if (m_outlineColumn) setTreePosition(logicalIndexOf(m_outlineColumn));
    updateSortIndicator();
    scheduleRowWidgets();
}

void OutlineView::applyColumnToHeader(TableColumn* column)
{
    const int logical = logicalIndexOf(column);
    if (logical < 0 || logical >= header()->count()) return;
    ++m_adjustingSections;
    header()->setSectionHidden(logical, column->isHidden());
    if (!column->isHidden()) header()->resizeSection(logical, column->width());
    header()->setSectionResizeMode(logical, column->isResizable() ? QHeaderView::Interactive : QHeaderView::Fixed);
    --m_adjustingSections;
}

void OutlineView::columnChanged(TableColumn* column)
{
    const int logical = logicalIndexOf(column);
    if (logical >= 0) m_model->columnTitlesChanged(logical, logical);
}

void OutlineView::onSectionResized(int logical, int, int newSize)
{
    if (m_adjustingSections > 0) return;
    TableColumn* column = columnAtLogical(logical);
    if (!column || header()->isSectionHidden(logical)) return;
    const int clamped = column->clamped(newSize);
    if (clamped != newSize) {
        ++m_adjustingSections;
        header()->resizeSection(logical, clamped);
        --m_adjustingSections;
    }
    if (column->m_width != clamped) {
        column->m_width = clamped;
        scheduleAutosave(false, true);
    }
}

void OutlineView::onSectionHandleDoubleClicked(int logical)
{
    TableColumn* column = columnAtLogical(logical);
    if (!column || !column->isResizable()) return;
    int width = -1;
    if (OutlineViewDelegate* delegate = m_delegate.get())
        width = delegate->sizeToFitWidthOfColumn(*this, header()->visualIndex(logical));
    if (width <= 0) width = sizeHintForColumn(logical);
    column->setWidth(width);
}

int OutlineView::sizeHintForColumn(int column) const
{
    ++m_measuringWidths;
    const int width = QTreeView::sizeHintForColumn(column);
    --m_measuringWidths;
    return width;
}

void OutlineView::moveColumn(int from, int to)
{
    if (from < 0 || to < 0 || from >= numberOfColumns() || to >= numberOfColumns()) return;
    header()->moveSection(from, to);
}

TableColumn* OutlineView::outlineTableColumn() const { return m_outlineColumn; }

void OutlineView::setOutlineTableColumn(TableColumn* column)
{
    if (logicalIndexOf(column) < 0) return;
    m_outlineColumn = column;
    setTreePosition(logicalIndexOf(column));
    viewport()->update();
}

void OutlineView::sizeLastColumnToFit()
{
    const int last = lastVisibleDisplayColumn();
    TableColumn* column = columnAtDisplay(last);
    if (!column || column->isHidden()) return;
    int others = 0;
    for (TableColumn* each : tableColumns()) {
        if (each != column && !each->isHidden()) others += each->width();
    }
    column->setWidth(viewport()->width() - others);
}

QRect OutlineView::frameOfCell(int column, int row) const
{
    const QRect rowRect = rectOfRow(row);
    const TableColumn* tableColumn = columnAtDisplay(column);
    if (rowRect.isEmpty() || !tableColumn || tableColumn->isHidden()) return {};
    const int logical = logicalIndexOf(tableColumn);
    return QRect(header()->sectionViewportPosition(logical), rowRect.top(), header()->sectionSize(logical),
                 rowRect.height());
}

QWidget* OutlineView::viewAtColumn(int column, int row, bool makeIfNecessary)
{
    Node* node = nodeAtRow(row);
    TableColumn* tableColumn = columnAtDisplay(column);
    if (!node || (!tableColumn && numberOfColumns() > 0)) return nullptr;
    const QModelIndex index = indexForNode(node, tableColumn ? logicalIndexOf(tableColumn) : 0);
    QWidget* widget = indexWidget(index);
    if (!widget && makeIfNecessary) {
        if (OutlineViewDelegate* delegate = m_delegate.get()) {
            widget = delegate->viewForTableColumn(*this, tableColumn, node->item);
            if (widget) {
                widget->setFocusPolicy(Qt::NoFocus);
                setIndexWidget(index, widget);
            }
        }
    }
    return widget;
}

int OutlineView::fittingWidthOfCell(int column, int row) const
{
    Node* node = nodeAtRow(row);
    const TableColumn* tableColumn = columnAtDisplay(column);
    if (!node || (!tableColumn && numberOfColumns() > 0)) return 0;
    const int logical = tableColumn ? logicalIndexOf(tableColumn) : 0;
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = QFontMetrics(font());
    ++m_measuringWidths;
    int width = m_itemDelegate->sizeHint(option, indexForNode(node, logical)).width();
    --m_measuringWidths;
    if (logical == treePosition() || (treePosition() < 0 && header()->visualIndex(logical) == 0))
        width += branchWidthForNode(node);
    if (auto badge = badgeForRow(row); badge && !badge->isEmpty() && column == lastVisibleDisplayColumn())
        width += badgeSize(row).width() + 6;
    return width;
}

void OutlineView::setHeaderVisible(bool visible) { setHeaderHidden(!visible); }
bool OutlineView::isHeaderVisible() const { return !isHeaderHidden(); }

// ---- Sorting ----

void OutlineView::setSortDescriptors(const QList<SortDescriptor>& descriptors)
{
    if (descriptors == m_sortDescriptors) {
        updateSortIndicator();
        return;
    }
    const QList<SortDescriptor> old = m_sortDescriptors;
    m_sortDescriptors = descriptors;
    updateSortIndicator();
    if (OutlineViewDataSource* source = m_dataSource.get()) source->sortDescriptorsDidChange(*this, old);
    emit sortDescriptorsDidChange(old);
}

void OutlineView::onSectionClicked(int logical)
{
    TableColumn* column = columnAtLogical(logical);
    if (!column || !column->sortDescriptorPrototype()) {
        updateSortIndicator();  // undo the header's own flip
        return;
    }
    const SortDescriptor prototype = *column->sortDescriptorPrototype();
    QList<SortDescriptor> next;
    if (!m_sortDescriptors.isEmpty() && m_sortDescriptors.first().key == prototype.key) {
        next = m_sortDescriptors;
        next[0] = next[0].reversedSortDescriptor();
    } else {
        next.append(prototype);
        for (const auto& descriptor : m_sortDescriptors) {
            if (descriptor.key != prototype.key) next.append(descriptor);
        }
    }
    setSortDescriptors(next);
}

void OutlineView::updateSortIndicator()
{
    bool anyPrototype = false;
    for (const auto& column : m_columns) anyPrototype = anyPrototype || column->sortDescriptorPrototype().has_value();
    QHeaderView* head = header();
    head->setSortIndicatorShown(anyPrototype);
    int logical = -1;
    if (!m_sortDescriptors.isEmpty()) {
        const QString key = m_sortDescriptors.first().key;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const auto& prototype = m_columns[i]->sortDescriptorPrototype();
            if (prototype && prototype->key == key) {
                logical = static_cast<int>(i);
                break;
            }
        }
    }
    const Qt::SortOrder order = (!m_sortDescriptors.isEmpty() && !m_sortDescriptors.first().ascending)
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    if (head->sortIndicatorSection() != logical || head->sortIndicatorOrder() != order)
        head->setSortIndicator(logical, order);
}

// ---- Autosave ----

QString OutlineView::expandedItemsDefaultsKey(const QString& autosaveName)
{
    return QStringLiteral("NSOutlineView Items ") + autosaveName;
}

QString OutlineView::tableColumnsDefaultsKey(const QString& autosaveName)
{
    return QStringLiteral("NSTableView Columns v2 ") + autosaveName;
}

void OutlineView::setAutosaveName(const QString& name)
{
    if (name == m_autosaveName) return;
    flushAutosave();
    m_autosaveName = name;
    if (name.isEmpty()) return;
    restoreTableColumnsFromDefaults();
    restoreExpandedItemsFromDefaults();
}

void OutlineView::setAutosaveExpandedItems(bool autosave)
{
    if (autosave == m_autosaveExpandedItems) return;
    m_autosaveExpandedItems = autosave;
    if (autosave) restoreExpandedItemsFromDefaults();
}

void OutlineView::setAutosaveTableColumns(bool autosave)
{
    if (autosave == m_autosaveTableColumns) return;
    m_autosaveTableColumns = autosave;
    if (autosave) restoreTableColumnsFromDefaults();
}

void OutlineView::restoreExpandedItemsFromDefaults()
{
    OutlineViewDataSource* source = m_dataSource.get();
    if (m_autosaveName.isEmpty() || !m_autosaveExpandedItems || !source) return;
    const auto saved = UserDefaults::standard().arrayForKey(expandedItemsDefaultsKey(m_autosaveName));
    if (!saved) return;
    ++m_restoring;
    for (const QVariant& object : *saved) {
        const OutlineItem item = source->itemForPersistentObject(*this, object);
        if (item.isNull()) continue;
        if (!m_expandedItems.contains(item.key())) {
            m_expandedItems.insert(item.key(), item);
            m_expandedOrder.append(item.key());
        }
        // Saved parents first: a child's row exists once its parent opened.
        if (Node* node = nodeForItem(item); node && node->expandable && !node->expanded) expand(indexForNode(node));
    }
    --m_restoring;
}

void OutlineView::restoreTableColumnsFromDefaults()
{
    if (m_autosaveName.isEmpty() || !m_autosaveTableColumns) return;
    const auto saved = UserDefaults::standard().arrayForKey(tableColumnsDefaultsKey(m_autosaveName));
    if (!saved) return;
    ++m_restoringColumns;
    ++m_adjustingSections;
    int position = 0;
    for (const QVariant& entry : *saved) {
        const QVariantMap map = entry.toMap();
        TableColumn* column = tableColumnWithIdentifier(map.value(QStringLiteral("Identifier")).toString());
        if (!column) continue;
        if (map.contains(QStringLiteral("Width"))) column->m_width = column->clamped(map.value(QStringLiteral("Width")).toInt());
        if (map.contains(QStringLiteral("Hidden"))) column->m_hidden = map.value(QStringLiteral("Hidden")).toBool();
        applyColumnToHeader(column);
        const int visual = header()->visualIndex(logicalIndexOf(column));
        if (visual != position) header()->moveSection(visual, position);
        ++position;
    }
    --m_adjustingSections;
    --m_restoringColumns;
    scheduleRowWidgets();
}

void OutlineView::scheduleAutosave(bool expanded, bool columns)
{
    if (m_restoring > 0 || m_restoringColumns > 0 || m_autosaveName.isEmpty()) return;
    m_autosaveExpandedDirty = m_autosaveExpandedDirty || (expanded && m_autosaveExpandedItems);
    m_autosaveColumnsDirty = m_autosaveColumnsDirty || (columns && m_autosaveTableColumns);
    if (m_autosavePending || (!m_autosaveExpandedDirty && !m_autosaveColumnsDirty)) return;
    m_autosavePending = true;
    QMetaObject::invokeMethod(this, &OutlineView::writeAutosave, Qt::QueuedConnection);
}

void OutlineView::flushAutosave()
{
    if (m_autosaveExpandedDirty || m_autosaveColumnsDirty) writeAutosave();
}

void OutlineView::writeAutosave()
{
    m_autosavePending = false;
    const bool expanded = m_autosaveExpandedDirty;
    const bool columns = m_autosaveColumnsDirty;
    m_autosaveExpandedDirty = m_autosaveColumnsDirty = false;
    if (m_autosaveName.isEmpty()) return;
    UserDefaults& defaults = UserDefaults::standard();
    OutlineViewDataSource* source = m_dataSource.get();
    // Without a data source (gone first at shutdown) nothing can be named.
    if (expanded && m_autosaveExpandedItems && source) {
        QVariantList objects;
        QSet<QString> written;
        auto add = [&](const OutlineItem& item) {
            if (written.contains(item.key())) return;
            written.insert(item.key());
            const QVariant object = source->persistentObjectForItem(*this, item);
            if (object.isValid()) objects.append(object);
        };
        // Loaded items in tree order (parents first), then the ones that
        // open when their rows appear.
        outline_detail::forEachNodeInTreeOrder(m_model->root(), [&](Node* child) {
            if (child->expanded) add(child->item);
            return !child->children.empty();
        });
        for (const QString& key : m_expandedOrder) {
            if (m_expandedItems.contains(key)) add(m_expandedItems.value(key));
        }
        defaults.setObject(objects, expandedItemsDefaultsKey(m_autosaveName));
    }
    if (columns && m_autosaveTableColumns) {
        QVariantList entries;
        for (TableColumn* column : tableColumns()) {
            entries.append(QVariantMap{{QStringLiteral("Identifier"), column->identifier()},
                                       {QStringLiteral("Width"), column->width()},
                                       {QStringLiteral("Hidden"), column->isHidden()}});
        }
        defaults.setObject(entries, tableColumnsDefaultsKey(m_autosaveName));
    }
}

// ---- Drag and drop ----

void OutlineView::setDraggingSourceOperationMask(DragOperation mask, bool forLocal)
{
    (forLocal ? m_localDragMask : m_remoteDragMask) = mask;
}

DragOperation OutlineView::draggingSourceOperationMask(bool forLocal) const
{
    return forLocal ? m_localDragMask : m_remoteDragMask;
}

std::shared_ptr<Pasteboard> OutlineView::pasteboardForDraggingRows(const RowIndexes& rows)
{
    OutlineViewDataSource* source = m_dataSource.get();
    if (!source) return nullptr;
    QList<OutlineItem> items;
    for (int row : normalizedRows(rows, numberOfRows())) items.append(itemAtRow(row));
    if (items.isEmpty()) return nullptr;
    auto pasteboard = Pasteboard::makeInMemory();
    if (!source->writeItems(*this, items, *pasteboard)) return nullptr;
    return pasteboard;
}

void OutlineView::startDrag(Qt::DropActions)
{
    // Qt hands over every selected cell; the data source gets each row once.
    const auto pasteboard = pasteboardForDraggingRows(selectedRowIndexes());
    if (!pasteboard) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(pasteboard->makeMimeData());
    const RowIndexes rows = selectedRowIndexes();
    if (!rows.isEmpty()) {
        QRect rect = rectOfRow(rows.first()).intersected(viewport()->rect());
        rect.setWidth(std::min(rect.width(), 320));
        if (!rect.isEmpty()) {
            drag->setPixmap(viewport()->grab(rect));
            drag->setHotSpot(QPoint(12, rect.height() / 2));
        }
    }
    Qt::DropActions actions = qtDropActionsFromOperations(m_localDragMask | m_remoteDragMask);
    if (!actions) actions = Qt::CopyAction;
    const Qt::DropAction preferred = (actions & Qt::MoveAction) ? Qt::MoveAction : Qt::CopyAction;
    // Whatever the destination did, no rows are removed here: the data
    // source's model changes and the list reloads.
    if (m_dragExecutor) {
        m_dragExecutor(*drag, actions);
        drag->deleteLater();
    } else {
        drag->exec(actions, preferred);
    }
}

void OutlineView::registerForDraggedTypes(const QStringList& types)
{
    m_draggedTypes = types;
    setAcceptDrops(!types.isEmpty());
    viewport()->setAcceptDrops(!types.isEmpty());
}

void OutlineView::setDropItem(const OutlineItem& item, int childIndex)
{
    if (!m_inValidateDrop) return;
    m_retarget = DropTarget{item, childIndex, true};
}

std::pair<int, TableViewDropOperation> OutlineView::tableDropRow(const OutlineItem& item, int childIndex) const
{
    if (item.isNull()) return {childIndex, childIndex < 0 ? TableViewDropOperation::on : TableViewDropOperation::above};
    const int row = rowForItem(item);
    if (childIndex < 0) return {row, TableViewDropOperation::on};
    return {row + 1 + childIndex, TableViewDropOperation::above};
}

OutlineView::DropTarget OutlineView::dropTargetAt(const QPoint& point) const
{
    const int row = rowAtPoint(point);
    if (row < 0) return DropTarget{OutlineItem(), numberOfChildrenOfItem(OutlineItem()), true};
    Node* node = nodeAtRow(row);
    const QRect rect = rectOfRow(row);
    const int y = point.y() - rect.top();
    const int quarter = std::max(1, rect.height() / 4);
    const OutlineItem parentItem = node->parent == m_model->root() ? OutlineItem() : node->parent->item;
    if (y < quarter) return DropTarget{parentItem, node->indexInParent, true};
    if (y >= rect.height() - quarter) {
        if (node->expanded && node->expandable && !node->children.empty()) return DropTarget{node->item, 0, true};
        return DropTarget{parentItem, node->indexInParent + 1, true};
    }
    return DropTarget{node->item, -1, true};
}

DraggingInfo OutlineView::makeDraggingInfo(const QDropEvent* event) const
{
    Qt::DropActions possible = event->possibleActions();
    // Alt is the platform's Option: the drag becomes a copy.
    if ((event->modifiers() & Qt::AltModifier) && (possible & Qt::CopyAction)) possible = Qt::CopyAction;
    return DraggingInfo(event->mimeData(), possible, event->position().toPoint(), event->modifiers(), event->source());
}

void OutlineView::setDropHighlight(const DropTarget& target)
{
    m_dropHighlight = target;
    viewport()->update();
}

static bool carriesRegisteredType(const QMimeData* data, const QStringList& types)
{
    if (!data) return false;
    for (const QString& type : types) {
        if (data->hasFormat(type)) return true;
    }
    return false;
}

void OutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!carriesRegisteredType(event->mimeData(), m_draggedTypes) || !m_dataSource.get()) {
        event->ignore();
        return;
    }
    event->accept();
    dragMoveEvent(event);
    // Keep receiving moves even when this spot refuses the drop.
    event->accept();
}

void OutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    OutlineViewDataSource* source = m_dataSource.get();
    if (!source || !carriesRegisteredType(event->mimeData(), m_draggedTypes)) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    if (position.y() < 12) verticalScrollBar()->setValue(verticalScrollBar()->value() - m_rowHeight);
    else if (position.y() > viewport()->height() - 12) verticalScrollBar()->setValue(verticalScrollBar()->value() + m_rowHeight);

    DropTarget target = dropTargetAt(position);
    const DraggingInfo info = makeDraggingInfo(event);
    m_retarget.reset();
    m_inValidateDrop = true;
    const DragOperation operation = source->validateDrop(*this, info, target.item, target.childIndex);
    m_inValidateDrop = false;
    if (m_retarget) target = *m_retarget;
    m_retarget.reset();
    if (operation == DragOperations::none) {
        m_dropTarget = {};
        setDropHighlight({});
        event->ignore();
        return;
    }
    m_dropTarget = target;
    setDropHighlight(target);
    DragOperation shown = operation & info.draggingSourceOperationMask();
    if (shown == DragOperations::none) shown = info.draggingSourceOperationMask();
    event->setDropAction(qtDropActionFromOperation(shown));
    event->accept();
}

void OutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropTarget = {};
    setDropHighlight({});
    event->accept();
}

void OutlineView::dropEvent(QDropEvent* event)
{
    OutlineViewDataSource* source = m_dataSource.get();
    if (!source || !carriesRegisteredType(event->mimeData(), m_draggedTypes)) {
        event->ignore();
        return;
    }
    DropTarget target = m_dropTarget;
    const DraggingInfo info = makeDraggingInfo(event);
    DragOperation operation = DragOperations::generic;
    if (!target.valid) {
        target = dropTargetAt(event->position().toPoint());
        m_inValidateDrop = true;
        operation = source->validateDrop(*this, info, target.item, target.childIndex);
        m_inValidateDrop = false;
        if (m_retarget) target = *m_retarget;
        m_retarget.reset();
    }
    m_dropTarget = {};
    setDropHighlight({});
    if (operation == DragOperations::none || !source->acceptDrop(*this, info, target.item, target.childIndex)) {
        event->ignore();
        return;
    }
    const DragOperation mask = info.draggingSourceOperationMask();
    Qt::DropAction action = event->dropAction();
    if (!(qtDropActionsFromOperations(mask) & action)) action = qtDropActionFromOperation(mask);
    event->setDropAction(action);
    event->accept();
}

// ---- Painting ----

std::optional<QString> OutlineView::badgeForNode(const Node* node) const
{
    if (!node) return {};
    const auto it = m_badges.constFind(node->item.key());
    if (it != m_badges.constEnd()) return *it;
    std::optional<QString> badge;
    if (OutlineViewDelegate* delegate = m_delegate.get())
        badge = delegate->badgeForItem(const_cast<OutlineView&>(*this), node->item);
    m_badges.insert(node->item.key(), badge);
    return badge;
}

std::optional<QString> OutlineView::badgeForRow(int row) const
{
    Node* node = nodeAtRow(row);
    if (!node) return {};
    const auto it = m_badges.constFind(node->item.key());
    return it == m_badges.constEnd() ? std::optional<QString>() : *it;
}

QSize OutlineView::badgeSize(int row) const
{
    const auto badge = badgeForRow(row);
    if (!badge || badge->isEmpty()) return QSize(0, 0);
    return m_itemDelegate->badgeSizeFor(*badge, font(), rectOfRow(row).height());
}

void OutlineView::refreshBadgeForItem(const OutlineItem& item)
{
    if (item.isNull()) return;
    m_badges.remove(item.key());
    const int row = rowForItem(item);
    if (row >= 0) viewport()->update(rectOfRow(row));
}

void OutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the regular highlight fills a selected row's indentation; the
    // others are drawn by the cell itself, so the indentation in front of
    // it stays unpainted (its disclosure triangle is drawn on its own).
    const int treeColumn = std::max(0, treePosition());
    const QModelIndex treeIndex = index.siblingAtColumn(treeColumn);
    QRect branches;
    if (m_highlightStyle != SelectionHighlightStyle::regular && treeIndex.isValid() &&
        m_selectionModel->isSelected(treeIndex) && !header()->isSectionHidden(treeColumn)) {
        const int left = header()->sectionViewportPosition(treeColumn);
        const int right = std::min(visualRect(treeIndex).left(), left + header()->sectionSize(treeColumn));
        if (right > left && !isRightToLeft()) branches = QRect(left, option.rect.top(), right - left, option.rect.height());
    }
    if (branches.isEmpty()) {
        QTreeView::drawRow(painter, option, index);
    } else {
        painter->save();
        painter->setClipRegion(QRegion(viewport()->rect()).subtracted(branches), Qt::IntersectClip);
        QTreeView::drawRow(painter, option, index);
        painter->restore();
        drawBranches(painter, branches, treeIndex);
    }
    Node* node = nodeForIndex(index);
    if (!node) return;
    const QColor color = gridColor();
    if (m_gridStyleMask & GridStyleMask::solidHorizontal) {
        ensureRows();
        OutlineViewDelegate* delegate = m_delegate.get();
        const int row = node->rowGeneration == m_rowGeneration ? node->row : -1;
        // Grid lines are one-pixel rectangles: the same pixels as a line,
        // but filled as one span (a line is blended pixel by pixel).
        if (!delegate || delegate->drawsSeparatorForRow(const_cast<OutlineView&>(*this), row, node->item))
            painter->fillRect(QRect(0, option.rect.bottom(), viewport()->width(), 1), color);
    }
    if (m_gridStyleMask & GridStyleMask::solidVertical) {
        for (int display = 0; display < numberOfColumns(); ++display) {
            const TableColumn* column = columnAtDisplay(display);
            if (!column || column->isHidden()) continue;
            const int logical = logicalIndexOf(column);
            const int x = header()->sectionViewportPosition(logical) + header()->sectionSize(logical) - 1;
            painter->fillRect(QRect(x, option.rect.top(), 1, option.rect.height()), color);
        }
    }
}

void OutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    const Node* node = nodeForIndex(index);
    if (node && (node->group || !node->showsOutlineCell)) return;
    // The Fusion style draws only disclosure triangles in the branch area
    // (no branch lines): a row without children has nothing there.
    if (node && !node->expandable && m_styleDrawsOnlyDisclosureTriangles) return;
    QTreeView::drawBranches(painter, rect, index);
}

void OutlineView::updateStyleTraits()
{
    m_styleDrawsOnlyDisclosureTriangles = style() && style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

void OutlineView::setCachesPaintedShapes(bool caches)
{
    if (m_cachesPaintedShapes == caches) return;
    m_cachesPaintedShapes = caches;
    if (!caches) m_itemDelegate->forgetPaintedShapes();
    viewport()->update();
}

void OutlineView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::StyleChange) updateStyleTraits();
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ThemeChange || event->type() == QEvent::FontChange)
        m_itemDelegate->forgetPaintedShapes();
}

void OutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    QPainter painter(viewport());
    ensureRows();
    if (m_drawsGridInEmptyRows && (m_gridStyleMask & GridStyleMask::solidHorizontal)) {
        const QColor color = gridColor();
        int y = m_rowTops.back() - verticalOffset() + m_rowHeight - 1;
        for (; y < viewport()->height(); y += m_rowHeight) painter.fillRect(QRect(0, y, viewport()->width(), 1), color);
    }
    if (m_dropHighlight.valid) {
        const QColor highlight = palette().color(QPalette::Highlight);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (m_dropHighlight.childIndex < 0) {
            const int row = m_dropHighlight.item.isNull() ? -1 : rowForItem(m_dropHighlight.item);
            const QRect rect = row >= 0 ? rectOfRow(row) : viewport()->rect();
            painter.setPen(QPen(highlight, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect.adjusted(2, 1, -2, -1)), 4, 4);
        } else {
            // A line between rows: above the child at the index, or below
            // the parent's last shown descendant.
            int y = 0;
            int level = 0;
            Node* parent = m_dropHighlight.item.isNull() ? m_model->root() : nodeForItem(m_dropHighlight.item);
            if (parent) {
                level = parent->level + 1;
                if (m_dropHighlight.childIndex < static_cast<int>(parent->children.size()) &&
                    parent->children[static_cast<size_t>(m_dropHighlight.childIndex)]->rowGeneration == m_rowGeneration) {
                    y = rectOfRow(parent->children[static_cast<size_t>(m_dropHighlight.childIndex)]->row).top();
                } else {
                    Node* last = parent;
                    while (last->expanded && !last->children.empty()) last = last->children.back().get();
                    y = last == m_model->root() ? m_rowTops.back() - verticalOffset()
                                                : rectOfRow(last->row).bottom() + 1;
                }
            }
            const int x = header()->sectionViewportPosition(std::max(0, logicalIndexOf(m_outlineColumn))) +
                          (level + (rootIsDecorated() ? 1 : 0)) * indentation();
            painter.setPen(QPen(highlight, 2));
            painter.drawLine(x, y, viewport()->width() - 4, y);
            painter.setBrush(palette().color(QPalette::Base));
            painter.drawEllipse(QPointF(x, y), 3, 3);
        }
    }
}

QColor OutlineView::gridColor() const
{
    if (m_gridColor) return *m_gridColor;
    QColor color = palette().color(QPalette::Mid);
    color.setAlpha(120);
    return color;
}

void OutlineView::setGridColor(const QColor& color) { m_gridColor = color; viewport()->update(); }
void OutlineView::setGridStyleMask(int mask) { m_gridStyleMask = mask; viewport()->update(); }
void OutlineView::setDrawsGridInEmptyRows(bool draws) { m_drawsGridInEmptyRows = draws; viewport()->update(); }
void OutlineView::setSelectionHighlightStyle(SelectionHighlightStyle style) { m_highlightStyle = style; viewport()->update(); }

void OutlineView::setRefusesFirstResponder(bool refuses)
{
    m_refusesFirstResponder = refuses;
    setFocusPolicy(refuses ? Qt::NoFocus : Qt::StrongFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    header()->setFocusPolicy(Qt::NoFocus);
    if (refuses && hasFocus()) clearFocus();
}

void OutlineView::setRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    noteHeightOfRowsChanged();
}

void OutlineView::noteHeightOfRowsChanged()
{
    // The rows keep their items and selection; only their heights change.
    OutlineViewDelegate* delegate = m_delegate.get();
    bool uniform = true;
    outline_detail::forEachNodeInTreeOrder(m_model->root(), [&](Node* node) {
        const int custom = delegate ? delegate->heightOfRowByItem(*this, node->item) : -1;
        node->height = custom > 0 ? custom : m_rowHeight;
        uniform = uniform && node->height == m_rowHeight;
        return true;
    });
    setUniformRowHeights(uniform);
    invalidateRows();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void OutlineView::setEmptyText(const QString& text)
{
    m_emptyText = text;
    m_emptyLabel->setText(text);
    updateEmptyLabel();
}

void OutlineView::setEmptyLabelHidden(bool hidden)
{
    m_emptyLabelHidden = hidden;
    updateEmptyLabel();
}

bool OutlineView::isEmptyLabelShown() const { return !m_emptyLabel->isHidden(); }

void OutlineView::updateEmptyLabel()
{
    const bool show = !m_emptyText.isEmpty() && !m_emptyLabelHidden && numberOfRows() == 0;
    m_emptyLabel->setGeometry(viewport()->rect().adjusted(16, 8, -16, -8));
    m_emptyLabel->setVisible(show);
}

void OutlineView::setColumnAutoresizingStyle(ColumnAutoresizingStyle style)
{
    m_columnAutoresizingStyle = style;
    if (style == ColumnAutoresizingStyle::lastColumnOnly) sizeLastColumnToFit();
}

void OutlineView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    if (m_columnAutoresizingStyle == ColumnAutoresizingStyle::lastColumnOnly) sizeLastColumnToFit();
    updateEmptyLabel();
    scheduleRowWidgets();
}

void OutlineView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    scheduleRowWidgets();
}

bool OutlineView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = rowAtPoint(help->pos());
    const int column = row >= 0 ? columnAtPoint(help->pos()) : -1;
    Node* node = nodeAtRow(row);
    OutlineViewDelegate* delegate = m_delegate.get();
    QString tip;
    if (node && delegate && (column >= 0 || numberOfColumns() == 0)) {
        const OutlineCell cell = delegate->cellForTableColumn(*this, columnAtDisplay(column), node->item);
        tip = cell.toolTip;
        if (tip.isEmpty()) {
            // The text shows whole when the cell cuts it off.
            const QRect frame = numberOfColumns() == 0 ? rectOfRow(row) : frameOfCell(column, row);
            if (fittingWidthOfCell(column, row) > frame.width()) tip = cell.text;
        }
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, viewport(), rectOfRow(row));
    }
    return true;
}

void OutlineView::scheduleRowWidgets()
{
    if (m_rowWidgetsPending || !m_delegate.get()) return;
    m_rowWidgetsPending = true;
    QMetaObject::invokeMethod(this, &OutlineView::updateRowWidgets, Qt::QueuedConnection);
}

void OutlineView::updateRowWidgets()
{
    m_rowWidgetsPending = false;
    OutlineViewDelegate* delegate = m_delegate.get();
    if (!delegate) return;
    const auto [first, count] = rowsInRect(viewport()->rect());
    for (int row = first; row < first + count; ++row) {
        Node* node = nodeAtRow(row);
        if (!node || node->widgetsAsked) continue;
        node->widgetsAsked = true;
        const int columns = std::max(1, numberOfColumns());
        for (int logical = 0; logical < columns; ++logical) {
            TableColumn* column = columnAtLogical(logical);
            if (column && column->isHidden()) continue;
            if (QWidget* widget = delegate->viewForTableColumn(*this, column, node->item)) {
                widget->setFocusPolicy(Qt::NoFocus);
                setIndexWidget(indexForNode(node, logical), widget);
            }
        }
    }
}

// ---- Inline editing ----

void OutlineView::editColumn(int column, int row, const QString& text,
                             std::function<void(const QString& text, bool committed)> finished)
{
    endEditing(false);
    QRect rect = frameOfCell(column, row);
    if (rect.isEmpty() && numberOfColumns() == 0) rect = rectOfRow(row);
    if (rect.isEmpty()) return;
    if (Node* node = nodeAtRow(row); node && (numberOfColumns() == 0 || columnAtDisplay(column) == m_outlineColumn))
        rect.setLeft(rect.left() + branchWidthForNode(node));
    auto* editor = new outline_detail::InlineEditor(this);
    m_editor = editor;
    m_editorFinished = std::move(finished);
    editor->setFrame(true);
    editor->setGeometry(rect.adjusted(1, 1, -1, -1));
    editor->setText(text);
    editor->selectAll();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void OutlineView::endEditing(bool commit)
{
    if (!m_editor) return;
    QLineEdit* editor = m_editor;
    m_editor = nullptr;
    auto finished = std::move(m_editorFinished);
    m_editorFinished = nullptr;
    const QString text = editor->text();
    editor->hide();
    editor->deleteLater();
    if (!m_refusesFirstResponder && isVisible()) setFocus(Qt::OtherFocusReason);
    if (finished) finished(text, commit);
}
