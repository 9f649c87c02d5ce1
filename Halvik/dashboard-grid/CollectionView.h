#pragma once

// The dashboard's grid view (NSCollectionView with a flow layout), as much of
// it as the dashboard needs: sections of items placed by a layout, with an
// optional header view per section, inside a vertically scrolling area.
//
// The view is the document of a QScrollArea and always as wide as the
// area's viewport; its height is the layout's content height. Every change
// of the viewport's size is offered to the layout as a bounds change; a
// layout that accepts it is invalidated, and the next layout pass asks the
// layout to prepare again, which asks the delegate for every size (nothing
// is cached between passes). Scrolling only changes which cells are shown.
//
// Cells are made by the data source from items registered by identifier
// (`makeItem`), shown while their frame meets the visible area (with one
// viewport of margin above and below), and handed back to the delegate's
// `didEndDisplaying` and a reuse pool once they leave it or the data is
// reloaded. Header containers are plain views, reused the same way.
//
// A layout pass runs on the next turn of the main queue after a change, or
// at once through `layoutIfNeeded()`.
//
// Main thread only.

#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CollectionView;
class CollectionViewItem;
class QScrollArea;

struct IndexPath {
    int section = 0;
    int item = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// NSCollectionElementKindSectionHeader.
inline const QString CollectionElementKindSectionHeader = QStringLiteral("UICollectionElementKindSectionHeader");

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView& collectionView) = 0;
    virtual int numberOfItemsInSection(CollectionView& collectionView, int section) = 0;
    // A cell made with `makeItem`.
    virtual std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAt(CollectionView& collectionView,
                                                                           const IndexPath& indexPath) = 0;
    // A view made with `makeSupplementaryView`.
    virtual QWidget* viewForSupplementaryElementOfKind(CollectionView& collectionView, const QString& kind,
                                                       const IndexPath& indexPath) = 0;
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    // The cell left the visible area, or the data was reloaded.
    virtual void didEndDisplaying(CollectionView&, CollectionViewItem&, const IndexPath&) {}
};

class CollectionViewFlowLayout;

// The flow layout's questions to the delegate.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual QSizeF sizeForItemAt(CollectionView& collectionView, CollectionViewFlowLayout& layout,
                                 const IndexPath& indexPath) = 0;
    virtual QSizeF referenceSizeForHeaderInSection(CollectionView& collectionView, CollectionViewFlowLayout& layout,
                                                   int section) = 0;
};

// Where a layout puts things.
class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    CollectionView* collectionView() const { return m_collectionView.data(); }

    // Computes every frame (asked again after each invalidation).
    virtual void prepare() = 0;
    virtual QSizeF collectionViewContentSize() const = 0;
    // Frames from the last `prepare`; an empty rectangle: nothing there.
    virtual QRectF frameForItem(const IndexPath& indexPath) const = 0;
    virtual QRectF frameForHeader(int section) const = 0;

    // Whether a change of the visible bounds to `newBounds` needs a new
    // layout (no by default).
    virtual bool shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds);
    // Marks the layout for a new `prepare` on the next pass.
    void invalidateLayout();

private:
    friend class CollectionView;
    QPointer<CollectionView> m_collectionView;
};

// Items left to right in rows, rows top to bottom, each section below the
// previous one: its header (as wide as the view), the top inset, the rows,
// the bottom inset. A row wraps before an item that would end more than
// 1e-6 points beyond the available width, so widths rounded to device
// pixels never push a full row over; an item wider than the row gets a row
// of its own. Rows are as tall as their tallest item.
class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    QMarginsF sectionInset() const { return m_sectionInset; }
    void setSectionInset(const QMarginsF& inset);
    double minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(double spacing);
    double minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(double spacing);
    // Used when the delegate does not answer the flow layout's questions.
    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF& size) { m_itemSize = size; }

    void prepare() override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
    QRectF frameForItem(const IndexPath& indexPath) const override;
    QRectF frameForHeader(int section) const override;

private:
    QMarginsF m_sectionInset;
    double m_interitemSpacing = 0;
    double m_lineSpacing = 0;
    QSizeF m_itemSize{50, 50};
    QSizeF m_contentSize;
    std::vector<std::vector<QRectF>> m_itemFrames;
    std::vector<QRectF> m_headerFrames;
};

class CollectionView : public QWidget {
    Q_OBJECT

public:
    using ItemFactory = std::function<std::shared_ptr<CollectionViewItem>()>;

    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    CollectionViewLayout* collectionViewLayout() const { return m_layout.get(); }
    void setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout);

    // Weak; the data source is also asked for nothing once it is gone.
    void setDataSource(CollectionViewDataSource* dataSource, std::weak_ptr<const void> alive);
    void setDelegate(CollectionViewDelegate* delegate, std::weak_ptr<const void> alive);
    CollectionViewDelegate* delegate() const;

    // The scroll area whose document this view is (none when it is not
    // placed in one).
    QScrollArea* enclosingScrollView() const;

    void registerItemClass(const QString& identifier, ItemFactory factory);
    void registerSupplementaryClass(const QString& kind, const QString& identifier);
    // A reused or new cell / header container for `indexPath`.
    std::shared_ptr<CollectionViewItem> makeItem(const QString& identifier, const IndexPath& indexPath);
    QWidget* makeSupplementaryView(const QString& kind, const QString& identifier, const IndexPath& indexPath);

    // Ends displaying every cell and header and shows the data anew on the
    // next layout pass.
    void reloadData();
    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;

    // Whether frame changes are announced (`frameDidChange`).
    bool postsFrameChangedNotifications() const { return m_postsFrameChanges; }
    void setPostsFrameChangedNotifications(bool posts) { m_postsFrameChanges = posts; }

    // Runs the pending layout pass now: prepares an invalidated layout,
    // sizes the view to its content and shows the visible cells.
    void layoutIfNeeded();
    void setNeedsLayout();

    // Cells and headers shown now, by position.
    const std::map<IndexPath, std::shared_ptr<CollectionViewItem>>& visibleItems() const { return m_visible; }
    std::shared_ptr<CollectionViewItem> itemAt(const IndexPath& indexPath) const;
    QWidget* headerAt(int section) const;

signals:
    // The view's frame (position or size) changed.
    void frameDidChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class CollectionViewLayout;
    void attachToScrollArea();
    void viewportBoundsChanged();
    QRectF visibleRect() const;
    void updateVisibleCells();
    void endDisplaying(const IndexPath& indexPath, bool tellDelegate);
    void recycleHeader(int section);
    void tearDown();

    std::unique_ptr<CollectionViewLayout> m_layout;
    CollectionViewDataSource* m_dataSource = nullptr;
    std::weak_ptr<const void> m_dataSourceAlive;
    CollectionViewDelegate* m_delegate = nullptr;
    std::weak_ptr<const void> m_delegateAlive;
    std::map<QString, ItemFactory> m_factories;
    std::map<QString, std::vector<std::shared_ptr<CollectionViewItem>>> m_reusableItems;
    std::map<const CollectionViewItem*, QString> m_itemIdentifiers;
    std::map<QString, QString> m_supplementaryIdentifiers;  // kind → identifier
    std::vector<QPointer<QWidget>> m_reusableHeaders;
    std::map<IndexPath, std::shared_ptr<CollectionViewItem>> m_visible;
    std::map<int, QPointer<QWidget>> m_headers;
    std::vector<int> m_itemCounts;  // per section, as of the last reload
    QPointer<QWidget> m_watchedViewport;
    QPointer<QScrollArea> m_watchedScrollArea;
    bool m_countsValid = false;
    bool m_layoutInvalid = true;
    bool m_passScheduled = false;
    bool m_inPass = false;
    bool m_postsFrameChanges = false;
    bool m_tearingDown = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
