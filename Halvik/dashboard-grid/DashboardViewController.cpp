#include "dashboard-grid/DashboardViewController.h"

#include "dashboard-grid/DashboardViewItem.h"
#include "dashboard-grid/NestedScrollView.h"

#include "HalvikUI/PixelRounding.h"
#include "HalvikUI/ProjectAndTimeHeaderView.h"
#include "appkit/Layout.h"
#include "foundation/Dispatch.h"
#include "shell/ViewHelpers.h"

#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

using Item = DashboardSection::Item;

namespace {

// Stops the program: a configuration no layout builds. Active in every
// build type.
[[noreturn]] void dashboardFatalError(const QString& message)
{
    const QByteArray text = (QStringLiteral("Fatal error: ") + message + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    std::abort();
}

// Rounded down to a whole point; 0 when negative or not a number.
double wholeNonNegative(double value)
{
    const double floored = std::floor(value);
    return (std::isnan(floored) || floored < 0) ? 0.0 : floored;
}

// A header's fitting size, within its own minimum and maximum sizes.
QSize headerFittingSize(QWidget* header)
{
    return fittingSize(header).expandedTo(header->minimumSize()).boundedTo(header->maximumSize());
}

// The grid's scroll bar floats over the right edge of the content, so the
// grid's width (and with it every cell size) never depends on whether the
// content overflows: a scroll bar that took room could make the content
// shorter, lose its scroll bar, grow wider and need it again.
class OverlayScrollBar : public QScrollBar {
public:
    explicit OverlayScrollBar(QScrollArea* area) : QScrollBar(Qt::Vertical, area), m_area(area)
    {
        QScrollBar* inner = area->verticalScrollBar();
        connect(inner, &QScrollBar::rangeChanged, this, [this](int min, int max) {
            setRange(min, max);
            setPageStep(m_area->verticalScrollBar()->pageStep());
            setVisible(max > min);
        });
        connect(inner, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
        connect(this, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
        area->installEventFilter(this);
        setVisible(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_area && event->type() == QEvent::Resize) {
            const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
            setGeometry(m_area->width() - extent, 0, extent, m_area->height());
            raise();
        }
        return QScrollBar::eventFilter(watched, event);
    }

private:
    QScrollArea* m_area;
};

}  // namespace

// ---- DashboardViewFlowLayout ----

void DashboardViewFlowLayout::setDashboardViewController(DashboardViewController* controller)
{
    m_controller = controller;
}

bool DashboardViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds)
{
    if (auto* controller = m_controller.data()) controller->setCollectionViewBounds(newBounds);
    return true;
}

// ---- Interfaces ----

QWidget* buildDashboardViewControllerInterface(QObject& owner)
{
    auto* controller = qobject_cast<DashboardViewController*>(&owner);
    auto* root = new QWidget;
    auto* scrollView = new NestedScrollView(root);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setWidgetResizable(false);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new OverlayScrollBar(scrollView);
    scrollView->viewport()->setAutoFillBackground(false);
    pinEdges(scrollView, root, EdgeMask::all);
    auto* collectionView = new CollectionView;
    auto layout = std::make_unique<DashboardViewFlowLayout>();
    layout->setMinimumInteritemSpacing(0);
    layout->setMinimumLineSpacing(0);
    collectionView->setCollectionViewLayout(std::move(layout));
    scrollView->setWidget(collectionView);
    if (controller) {
        controller->setCollectionView(collectionView);
        collectionView->setDataSource(controller, controller->lifetime());
    }
    return root;
}

// ---- DashboardViewController ----

DashboardViewController::DashboardViewController() = default;

DashboardViewController::~DashboardViewController()
{
    m_headerSizeToken.reset();
}

QRectF DashboardViewController::floorRect(const QRectF& rect)
{
    return QRectF(std::floor(rect.left()), std::floor(rect.top()), std::floor(rect.width()),
                  std::floor(rect.height()));
}

void DashboardViewController::loadView()
{
    setView(buildDashboardViewControllerInterface(*this));
}

void DashboardViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    CollectionView* grid = m_collectionView.data();
    if (!grid) return;
    setTranslatesAutoresizingMaskIntoConstraints(view(), false);
    auto* layout = dynamic_cast<DashboardViewFlowLayout*>(grid->collectionViewLayout());
    if (!layout) dashboardFatalError(QStringLiteral("the dashboard's grid layout is not a DashboardViewFlowLayout"));
    layout->setDashboardViewController(this);

    QPointer<CollectionView> weakGrid(grid);
    DispatchQueue::main().async([weakGrid] {
        CollectionView* view = weakGrid.data();
        if (!view) return;
        const CollectionViewLayout* current = view->collectionViewLayout();
        const QSizeF content = current ? current->collectionViewContentSize() : QSizeF();
        view->setGeometry(QRect(view->pos(), QSize(int(std::ceil(content.width())), int(std::ceil(content.height())))));
    });

    grid->registerItemClass(DashboardViewItem::interfaceName, [] { return std::make_shared<DashboardViewItem>(); });
    grid->registerItemClass(trivialItemIdentifier, [] { return std::make_shared<TrivialCollectionViewItem>(); });
    grid->registerSupplementaryClass(CollectionElementKindSectionHeader, supplementaryViewIdentifier);

    grid->setDelegate(this, m_lifetime.watch());
    grid->setPostsFrameChangedNotifications(true);
    connect(grid, &CollectionView::frameDidChange, this, &DashboardViewController::collectionViewFrameDidChange);
    // Sections set before the view loaded get their inset now.
    applySectionInset();

    QPointer<DashboardViewController> self(this);
    m_headerSizeToken = NotificationCenter::defaultCenter().addObserver(
        ProjectAndTimeHeaderView::sizeChangedNotification, [self](const Notification&) {
            if (self) self->headerViewSizeChanged();
        });
}

void DashboardViewController::setSections(DashboardSections sections)
{
    // The earlier sections' views stay alive until their cells let go.
    const DashboardSections previous = std::exchange(m_sections, std::move(sections));
    applySectionInset();
    if (CollectionView* grid = m_collectionView.data()) grid->reloadData();
}

void DashboardViewController::applySectionInset()
{
    double inset = 8;
    if (!m_sections.empty() && !m_sections.front().items.empty() && m_sections.front().items.front().isFullWidth)
        inset = 0;
    CollectionView* grid = m_collectionView.data();
    if (!grid) return;
    if (auto* layout = dynamic_cast<DashboardViewFlowLayout*>(grid->collectionViewLayout()))
        layout->setSectionInset(QMarginsF(inset, inset, inset, inset));
}

void DashboardViewController::collectionViewFrameDidChange()
{
    CollectionView* grid = m_collectionView.data();
    if (!grid) return;
    m_bounds = floorRect(QRectF(grid->rect()));
    if (CollectionViewLayout* layout = grid->collectionViewLayout()) layout->invalidateLayout();
    if (auto* scrollView = qobject_cast<NestedScrollView*>(grid->enclosingScrollView())) {
        scrollView->setVerticalScrollElasticity(grid->height() <= scrollView->height() ? ScrollElasticity::none
                                                                                        : ScrollElasticity::automatic);
    }
}

void DashboardViewController::headerViewSizeChanged()
{
    if (CollectionView* grid = m_collectionView.data())
        if (CollectionViewLayout* layout = grid->collectionViewLayout()) layout->invalidateLayout();
}

// ---- Data source ----

const Item* DashboardViewController::itemAt(const IndexPath& indexPath) const
{
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_sections.size()) return nullptr;
    const auto& items = m_sections[size_t(indexPath.section)].items;
    if (indexPath.item < 0 || size_t(indexPath.item) >= items.size()) return nullptr;
    return &items[size_t(indexPath.item)];
}

int DashboardViewController::numberOfSections(CollectionView&)
{
    return int(m_sections.size());
}

int DashboardViewController::numberOfItemsInSection(CollectionView&, int section)
{
    if (section < 0 || size_t(section) >= m_sections.size()) return 0;
    return int(m_sections[size_t(section)].items.size());
}

std::shared_ptr<CollectionViewItem> DashboardViewController::itemForRepresentedObjectAt(CollectionView& collectionView,
                                                                                        const IndexPath& indexPath)
{
    const Item* item = itemAt(indexPath);
    if (!item) return collectionView.makeItem(trivialItemIdentifier, indexPath);
    if (item->kind.kind() == Item::Kind::Case::simpleView) {
        auto cell = collectionView.makeItem(trivialItemIdentifier, indexPath);
        if (auto* trivial = dynamic_cast<TrivialCollectionViewItem*>(cell.get()))
            trivial->setSubview(item->kind.view().get());
        return cell;
    }
    auto cell = collectionView.makeItem(DashboardViewItem::interfaceName, indexPath);
    if (auto* card = dynamic_cast<DashboardViewItem*>(cell.get())) {
        card->setFullWidth(item->isFullWidth);
        card->setContents(item->kind);
        card->ViewController::setRepresentedObject(QVariant::fromValue(item->kind));
        card->rebuild();
    }
    return cell;
}

QWidget* DashboardViewController::viewForSupplementaryElementOfKind(CollectionView& collectionView,
                                                                    const QString& kind, const IndexPath& indexPath)
{
    if (kind != CollectionElementKindSectionHeader)
        dashboardFatalError(QStringLiteral("supplementary element kind ") + kind + QStringLiteral(" not supported"));
    QWidget* container = collectionView.makeSupplementaryView(kind, supplementaryViewIdentifier, indexPath);
    const bool inRange = indexPath.section >= 0 && size_t(indexPath.section) < m_sections.size();
    QWidget* header = inRange ? m_sections[size_t(indexPath.section)].header.get() : nullptr;
    if (!header) dashboardFatalError(QStringLiteral("no header for section %1").arg(indexPath.section));
    for (QObject* child : container->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) widget->setParent(nullptr);
    header->setParent(container);
    pinEdges(header, container, EdgeMask::all);
    header->show();
    return container;
}

// ---- Delegate ----

void DashboardViewController::didEndDisplaying(CollectionView&, CollectionViewItem& item, const IndexPath&)
{
    item.setRepresentedObject(QVariant());
}

QSizeF DashboardViewController::referenceSizeForHeaderInSection(CollectionView&, CollectionViewFlowLayout&, int section)
{
    if (section < 0 || size_t(section) >= m_sections.size()) return QSizeF(0, 0);
    QWidget* header = m_sections[size_t(section)].header.get();
    if (!header) return QSizeF(0, 0);
    const QSize fitting = headerFittingSize(header);
    return QSizeF(wholeNonNegative(fitting.width()), wholeNonNegative(fitting.height()));
}

QSizeF DashboardViewController::sizeForItemAt(CollectionView& collectionView, CollectionViewFlowLayout&,
                                              const IndexPath& indexPath)
{
    auto* flow = dynamic_cast<CollectionViewFlowLayout*>(collectionView.collectionViewLayout());
    if (!flow) dashboardFatalError(QStringLiteral("the dashboard's grid layout is not a flow layout"));
    const Item* item = itemAt(indexPath);
    if (!item) return QSizeF(0, 0);
    const QMarginsF inset = flow->sectionInset();
    QScrollArea* scrollView = collectionView.enclosingScrollView();
    if (!scrollView) dashboardFatalError(QStringLiteral("the dashboard's grid is not inside a scroll view"));
    QMarginsF contentInsets;
    if (auto* nested = qobject_cast<NestedScrollView*>(scrollView)) contentInsets = nested->contentInsets();

    SizingContext context;
    context.availableWidth = m_bounds.width() - inset.left() - inset.right();
    context.containerHeight =
        scrollView->height() - inset.top() - inset.bottom() - contentInsets.top() - contentInsets.bottom();
    if (QWidget* header = m_sections[size_t(indexPath.section)].header.get())
        context.headerHeight = wholeNonNegative(headerFittingSize(header).height());
    context.interitemSpacing = flow->minimumInteritemSpacing();
    context.scale = screenScale();
    return sizeForItem(*item, context);
}

std::optional<double> DashboardViewController::screenScale() const
{
    CollectionView* grid = m_collectionView.data();
    if (!grid) return std::nullopt;
    QWindow* handle = grid->window() ? grid->window()->windowHandle() : nullptr;
    if (!handle) return std::nullopt;
    QScreen* screen = handle->screen();
    if (!screen) return std::nullopt;
    return screen->devicePixelRatio();
}

// ---- Sizing ----

Item::HeightSizingMode DashboardViewController::resolvedHeightMode(Item::HeightSizingMode mode, double availableWidth)
{
    while (const auto* conditional = mode.asConditionalOnWidth()) {
        if (conditional->modes.empty()) dashboardFatalError(QStringLiteral(".conditionalOnWidth case not resolved"));
        const Item::MinTotalWidthAndMode* chosen = &conditional->modes.back();
        for (const auto& entry : conditional->modes) {
            if (!(entry.minTotalWidth > availableWidth)) {
                chosen = &entry;
                break;
            }
        }
        Item::HeightSizingMode next = chosen->mode;
        mode = std::move(next);
    }
    return mode;
}

QSizeF DashboardViewController::sizeForItem(const Item& item, const SizingContext& context)
{
    const double W = context.availableWidth;
    auto round = [&](double value) { return pixelRounding(value, context.scale); };

    double h = 0;
    const Item::HeightSizingMode height = resolvedHeightMode(item.height, W);
    if (const auto* fixed = height.asFixed()) {
        h = fixed->height;
    } else if (const auto* fraction = height.asFractionOfContainer()) {
        h = round((context.containerHeight - context.headerHeight) * fraction->fraction + fraction->plusConstant);
        h = std::max(h, fraction->min.value_or(0.0));
        h = std::min(h, fraction->max.value_or(std::numeric_limits<double>::max()));
    }

    double w = 0;
    if (const auto* fixed = item.width.asFixed()) {
        w = fixed->width;
    } else if (const auto* fill = item.width.asFill()) {
        const double q = W / fill->minWidth;
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (!std::isfinite(q) || !(q > -limit && q < limit))
            dashboardFatalError(QStringLiteral("the width share of a fill item is not a finite number"));
        std::int64_t n = std::int64_t(std::trunc(q));
        n = std::min(n, fill->maxItems);
        n = std::max<std::int64_t>(n, 1);
        const double s = context.interitemSpacing;
        w = round((W - s * double(n - 1)) / double(n));
        while (!(w > fill->minWidth) && n > 1) {
            --n;
            w = round((W - s * double(n - 1)) / double(n));
        }
        w = std::min(w, fill->maxWidth);
    } else if (const auto* conditional = item.width.asConditionalFractions()) {
        if (conditional->fractions.empty()) dashboardFatalError(QStringLiteral("no width fractions specified"));
        const Item::FractionAndMinWidth* chosen = &conditional->fractions.back();
        for (const auto& entry : conditional->fractions) {
            if (!(entry.requiredTotalWidth > W)) {
                chosen = &entry;
                break;
            }
        }
        w = round(W * chosen->fraction + chosen->plusConstant);
    }
    return QSizeF(wholeNonNegative(w), wholeNonNegative(h));
}
