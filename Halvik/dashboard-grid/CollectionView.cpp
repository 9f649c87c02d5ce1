#include "dashboard-grid/CollectionView.h"

#include "appkit/CollectionViewItem.h"
#include "foundation/Dispatch.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// ---- CollectionViewLayout ----

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const QRectF&)
{
    return false;
}

void CollectionViewLayout::invalidateLayout()
{
    if (auto* view = m_collectionView.data()) {
        view->m_layoutInvalid = true;
        view->setNeedsLayout();
    }
}

// ---- CollectionViewFlowLayout ----

void CollectionViewFlowLayout::setSectionInset(const QMarginsF& inset)
{
    m_sectionInset = inset;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing)
{
    m_interitemSpacing = spacing;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing)
{
    m_lineSpacing = spacing;
    invalidateLayout();
}

void CollectionViewFlowLayout::prepare()
{
    m_itemFrames.clear();
    m_headerFrames.clear();
    m_contentSize = QSizeF();
    CollectionView* view = collectionView();
    if (!view) return;
    auto* flowDelegate = dynamic_cast<CollectionViewDelegateFlowLayout*>(view->delegate());
    const double width = view->width();
    const double rowEnd = width - m_sectionInset.right();
    constexpr double wrapTolerance = 1e-6;

    double y = 0;
    const int sections = view->numberOfSections();
    m_itemFrames.resize(size_t(std::max(0, sections)));
    m_headerFrames.resize(size_t(std::max(0, sections)));
    for (int s = 0; s < sections; ++s) {
        const QSizeF header = flowDelegate ? flowDelegate->referenceSizeForHeaderInSection(*view, *this, s) : QSizeF();
        if (header.height() > 0) {
            m_headerFrames[size_t(s)] = QRectF(0, y, width, header.height());
            y += header.height();
        }
        y += m_sectionInset.top();
        double x = m_sectionInset.left();
        double rowHeight = 0;
        bool rowEmpty = true;
        const int items = view->numberOfItemsInSection(s);
        auto& frames = m_itemFrames[size_t(s)];
        frames.reserve(size_t(std::max(0, items)));
        for (int i = 0; i < items; ++i) {
            QSizeF size = flowDelegate ? flowDelegate->sizeForItemAt(*view, *this, IndexPath{s, i}) : m_itemSize;
            const double w = std::isfinite(size.width()) ? std::max(0.0, size.width()) : 0.0;
            const double h = std::isfinite(size.height()) ? std::max(0.0, size.height()) : 0.0;
            if (!rowEmpty && x + w > rowEnd + wrapTolerance) {
                y += rowHeight + m_lineSpacing;
                x = m_sectionInset.left();
                rowHeight = 0;
                rowEmpty = true;
            }
            frames.push_back(QRectF(x, y, w, h));
            x += w + m_interitemSpacing;
            rowHeight = std::max(rowHeight, h);
            rowEmpty = false;
        }
        if (!rowEmpty) y += rowHeight;
        y += m_sectionInset.bottom();
    }
    m_contentSize = QSizeF(width, y);
}

QRectF CollectionViewFlowLayout::frameForItem(const IndexPath& indexPath) const
{
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_itemFrames.size()) return {};
    const auto& frames = m_itemFrames[size_t(indexPath.section)];
    if (indexPath.item < 0 || size_t(indexPath.item) >= frames.size()) return {};
    return frames[size_t(indexPath.item)];
}

QRectF CollectionViewFlowLayout::frameForHeader(int section) const
{
    if (section < 0 || size_t(section) >= m_headerFrames.size()) return {};
    return m_headerFrames[size_t(section)];
}

// ---- CollectionView ----

namespace {

QRect pixelRect(const QRectF& frame)
{
    const int left = int(std::lround(frame.left()));
    const int top = int(std::lround(frame.top()));
    const int right = int(std::lround(frame.right()));
    const int bottom = int(std::lround(frame.bottom()));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace

CollectionView::CollectionView(QWidget* parent) : QWidget(parent)
{
    attachToScrollArea();
}

CollectionView::~CollectionView()
{
    tearDown();
}

void CollectionView::tearDown()
{
    // Views that the data refers to (a cell's hosted view, a header) must not
    // go with this view: every cell and container lets go of them first.
    m_tearingDown = true;
    for (auto& [indexPath, item] : m_visible) item->setRepresentedObject(QVariant());
    for (auto& [identifier, items] : m_reusableItems)
        for (auto& item : items) item->setRepresentedObject(QVariant());
    m_visible.clear();
    m_reusableItems.clear();
    auto detachChildren = [](QWidget* container) {
        if (!container) return;
        for (QObject* child : container->children())
            if (auto* widget = qobject_cast<QWidget*>(child)) widget->setParent(nullptr);
    };
    for (auto& [section, header] : m_headers) detachChildren(header.data());
    for (auto& header : m_reusableHeaders) detachChildren(header.data());
    m_headers.clear();
    m_reusableHeaders.clear();
}

void CollectionView::setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout)
{
    if (m_layout) m_layout->m_collectionView = nullptr;
    m_layout = std::move(layout);
    if (m_layout) m_layout->m_collectionView = this;
    m_layoutInvalid = true;
    setNeedsLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource, std::weak_ptr<const void> alive)
{
    m_dataSource = dataSource;
    m_dataSourceAlive = std::move(alive);
    m_countsValid = false;
    setNeedsLayout();
}

void CollectionView::setDelegate(CollectionViewDelegate* delegate, std::weak_ptr<const void> alive)
{
    m_delegate = delegate;
    m_delegateAlive = std::move(alive);
}

CollectionViewDelegate* CollectionView::delegate() const
{
    return (m_delegate && !m_delegateAlive.expired()) ? m_delegate : nullptr;
}

QScrollArea* CollectionView::enclosingScrollView() const
{
    QWidget* viewport = parentWidget();
    if (!viewport) return nullptr;
    auto* area = qobject_cast<QScrollArea*>(viewport->parentWidget());
    return (area && area->viewport() == viewport) ? area : nullptr;
}

void CollectionView::attachToScrollArea()
{
    QScrollArea* area = enclosingScrollView();
    if (area == m_watchedScrollArea.data()) return;
    if (m_watchedViewport) m_watchedViewport->removeEventFilter(this);
    if (m_watchedScrollArea) m_watchedScrollArea->verticalScrollBar()->disconnect(this);
    m_watchedScrollArea = area;
    m_watchedViewport = area ? area->viewport() : nullptr;
    if (!area) return;
    m_watchedViewport->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { setNeedsLayout(); });
    viewportBoundsChanged();
}

bool CollectionView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) attachToScrollArea();
    return QWidget::event(event);
}

bool CollectionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedViewport.data() && event->type() == QEvent::Resize) viewportBoundsChanged();
    return QWidget::eventFilter(watched, event);
}

void CollectionView::viewportBoundsChanged()
{
    QWidget* viewport = m_watchedViewport.data();
    if (!viewport) return;
    const QRectF bounds(0, m_watchedScrollArea ? m_watchedScrollArea->verticalScrollBar()->value() : 0,
                        viewport->width(), viewport->height());
    if (m_layout && m_layout->shouldInvalidateLayoutForBoundsChange(bounds)) m_layout->invalidateLayout();
    if (width() != viewport->width()) resize(viewport->width(), height());
    setNeedsLayout();
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_postsFrameChanges) emit frameDidChange();
    setNeedsLayout();
}

void CollectionView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_postsFrameChanges) emit frameDidChange();
}

void CollectionView::registerItemClass(const QString& identifier, ItemFactory factory)
{
    m_factories[identifier] = std::move(factory);
}

void CollectionView::registerSupplementaryClass(const QString& kind, const QString& identifier)
{
    m_supplementaryIdentifiers[kind] = identifier;
}

std::shared_ptr<CollectionViewItem> CollectionView::makeItem(const QString& identifier, const IndexPath&)
{
    auto& pool = m_reusableItems[identifier];
    if (!pool.empty()) {
        auto item = std::move(pool.back());
        pool.pop_back();
        return item;
    }
    const auto factory = m_factories.find(identifier);
    if (factory == m_factories.end() || !factory->second) return nullptr;
    auto item = factory->second();
    if (item) m_itemIdentifiers[item.get()] = identifier;
    return item;
}

QWidget* CollectionView::makeSupplementaryView(const QString&, const QString&, const IndexPath&)
{
    while (!m_reusableHeaders.empty()) {
        QPointer<QWidget> header = m_reusableHeaders.back();
        m_reusableHeaders.pop_back();
        if (header) return header.data();
    }
    auto* container = new QWidget(this);
    container->hide();
    return container;
}

void CollectionView::reloadData()
{
    while (!m_visible.empty()) endDisplaying(m_visible.begin()->first, true);
    while (!m_headers.empty()) recycleHeader(m_headers.begin()->first);
    m_countsValid = false;
    m_layoutInvalid = true;
    setNeedsLayout();
}

int CollectionView::numberOfSections() const
{
    if (!m_countsValid) {
        auto* self = const_cast<CollectionView*>(this);
        self->m_itemCounts.clear();
        if (m_dataSource && !m_dataSourceAlive.expired()) {
            const int sections = std::max(0, m_dataSource->numberOfSections(*self));
            for (int s = 0; s < sections; ++s)
                self->m_itemCounts.push_back(std::max(0, m_dataSource->numberOfItemsInSection(*self, s)));
        }
        self->m_countsValid = true;
    }
    return int(m_itemCounts.size());
}

int CollectionView::numberOfItemsInSection(int section) const
{
    if (section < 0 || section >= numberOfSections()) return 0;
    return m_itemCounts[size_t(section)];
}

void CollectionView::setNeedsLayout()
{
    if (m_passScheduled || m_tearingDown) return;
    m_passScheduled = true;
    std::weak_ptr<int> alive = m_alive;
    QPointer<CollectionView> self(this);
    DispatchQueue::main().async([self, alive] {
        if (alive.expired() || !self) return;
        self->m_passScheduled = false;
        self->layoutIfNeeded();
    });
}

void CollectionView::layoutIfNeeded()
{
    if (m_inPass || m_tearingDown) return;
    m_inPass = true;
    if (m_watchedViewport && width() != m_watchedViewport->width()) resize(m_watchedViewport->width(), height());
    // A resize below may change the bounds the sizes depend on (the
    // delegate then invalidates the layout again): prepare until stable.
    for (int round = 0; round < 3 && m_layoutInvalid; ++round) {
        m_layoutInvalid = false;
        if (!m_layout) break;
        m_layout->prepare();
        const QSizeF content = m_layout->collectionViewContentSize();
        const int w = m_watchedViewport ? m_watchedViewport->width() : width();
        const int h = int(std::ceil(std::max(0.0, content.height())));
        if (size() != QSize(w, h)) resize(w, h);
    }
    updateVisibleCells();
    m_inPass = false;
    if (m_layoutInvalid) setNeedsLayout();
}

QRectF CollectionView::visibleRect() const
{
    if (!m_watchedViewport || !m_watchedScrollArea) return QRectF(rect());
    const double top = m_watchedScrollArea->verticalScrollBar()->value();
    const double height = m_watchedViewport->height();
    // One viewport of margin on either side, so short scrolls find cells ready.
    return QRectF(0, top - height, std::max(width(), m_watchedViewport->width()), 3 * height);
}

void CollectionView::updateVisibleCells()
{
    const bool canAsk = m_dataSource && !m_dataSourceAlive.expired() && m_layout;
    const QRectF visible = visibleRect();
    // A cell of zero size is shown while its position is visible.
    auto wanted = [&](const QRectF& frame) {
        if (frame.width() <= 0 || frame.height() <= 0) return visible.contains(frame.topLeft());
        return frame.intersects(visible);
    };

    // Cells.
    std::vector<IndexPath> leaving;
    for (const auto& [indexPath, item] : m_visible) {
        if (!canAsk || indexPath.section >= numberOfSections() ||
            indexPath.item >= numberOfItemsInSection(indexPath.section) ||
            !wanted(m_layout->frameForItem(indexPath)))
            leaving.push_back(indexPath);
    }
    for (const auto& indexPath : leaving) endDisplaying(indexPath, true);
    if (!canAsk) {
        while (!m_headers.empty()) recycleHeader(m_headers.begin()->first);
        return;
    }
    const int sections = numberOfSections();
    for (int s = 0; s < sections; ++s) {
        const int items = numberOfItemsInSection(s);
        for (int i = 0; i < items; ++i) {
            const IndexPath indexPath{s, i};
            const QRectF frame = m_layout->frameForItem(indexPath);
            const auto shown = m_visible.find(indexPath);
            if (shown != m_visible.end()) {
                shown->second->view()->setGeometry(pixelRect(frame));
                continue;
            }
            if (!wanted(frame)) continue;
            auto item = m_dataSource->itemForRepresentedObjectAt(*this, indexPath);
            if (!item) continue;
            item->setCollectionView(this);
            QWidget* view = item->view();
            if (view->parentWidget() != this) view->setParent(this);
            view->setGeometry(pixelRect(frame));
            view->show();
            m_visible[indexPath] = std::move(item);
        }
    }

    // Headers.
    std::vector<int> headersLeaving;
    for (const auto& [section, header] : m_headers) {
        const QRectF frame = m_layout->frameForHeader(section);
        if (section >= sections || frame.height() <= 0 || !frame.intersects(visible) || !header)
            headersLeaving.push_back(section);
    }
    for (int section : headersLeaving) recycleHeader(section);
    const auto kind = m_supplementaryIdentifiers.find(CollectionElementKindSectionHeader);
    for (int s = 0; s < sections; ++s) {
        const QRectF frame = m_layout->frameForHeader(s);
        if (frame.height() <= 0 || !frame.intersects(visible)) continue;
        const auto shown = m_headers.find(s);
        if (shown != m_headers.end()) {
            shown->second->setGeometry(pixelRect(frame));
            continue;
        }
        if (kind == m_supplementaryIdentifiers.end()) continue;
        QWidget* header = m_dataSource->viewForSupplementaryElementOfKind(*this, CollectionElementKindSectionHeader,
                                                                          IndexPath{s, 0});
        if (!header) continue;
        if (header->parentWidget() != this) header->setParent(this);
        header->setGeometry(pixelRect(frame));
        header->show();
        m_headers[s] = header;
    }
}

void CollectionView::endDisplaying(const IndexPath& indexPath, bool tellDelegate)
{
    const auto found = m_visible.find(indexPath);
    if (found == m_visible.end()) return;
    std::shared_ptr<CollectionViewItem> item = std::move(found->second);
    m_visible.erase(found);
    if (tellDelegate)
        if (auto* d = delegate()) d->didEndDisplaying(*this, *item, indexPath);
    if (QWidget* view = item->viewIfLoaded()) view->hide();
    const auto identifier = m_itemIdentifiers.find(item.get());
    if (identifier != m_itemIdentifiers.end()) m_reusableItems[identifier->second].push_back(std::move(item));
}

void CollectionView::recycleHeader(int section)
{
    const auto found = m_headers.find(section);
    if (found == m_headers.end()) return;
    QPointer<QWidget> header = found->second;
    m_headers.erase(found);
    if (!header) return;
    header->hide();
    // The header view belongs to the data, not to the container.
    for (QObject* child : header->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) widget->setParent(nullptr);
    m_reusableHeaders.push_back(header);
}

std::shared_ptr<CollectionViewItem> CollectionView::itemAt(const IndexPath& indexPath) const
{
    const auto found = m_visible.find(indexPath);
    return found == m_visible.end() ? nullptr : found->second;
}

QWidget* CollectionView::headerAt(int section) const
{
    const auto found = m_headers.find(section);
    return found == m_headers.end() ? nullptr : found->second.data();
}
