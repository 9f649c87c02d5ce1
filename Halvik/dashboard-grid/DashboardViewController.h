#pragma once

// The dashboard grid: the current layout's sections in one vertically
// scrolling grid, one grid section per DashboardSection with its header
// above its cells. View-controller cells become cards (DashboardViewItem),
// simple views fill plain cells (TrivialCollectionViewItem).
//
// The controller computes every cell's size from the item's sizing modes,
// the grid's width and the scroll view's visible height, each time the
// layout asks (after every change of the grid's bounds or frame and of a
// header's size); nothing is cached. `sizeForItem` is the pure form of that
// computation. Configurations no layout builds stop the program with
// "Fatal error" (an empty list of width fractions or of height modes, a
// width share that is not a finite number, a grid layout of another kind,
// a grid outside a scroll view, an unknown supplementary kind, a header
// asked for a section without one), in every build type.
//
// Main thread only.

#include "dashboard-grid/CollectionView.h"
#include "dashboard-grid/DashboardSection.h"

#include "appkit/AppKitTypes.h"
#include "appkit/ViewController.h"
#include "foundation/NotificationCenter.h"

#include <QPointer>
#include <QRectF>

#include <optional>

class DashboardViewController;

// Keeps the controller's copy of the grid's bounds current and has every
// bounds change ask the delegate for all sizes again.
class DashboardViewFlowLayout : public CollectionViewFlowLayout {
public:
    DashboardViewController* dashboardViewController() const { return m_controller.data(); }
    void setDashboardViewController(DashboardViewController* controller);

    bool shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) override;

private:
    QPointer<DashboardViewController> m_controller;
};

class DashboardViewController : public ViewController,
                                public CollectionViewDataSource,
                                public CollectionViewDelegateFlowLayout {
    Q_OBJECT

public:
    static inline const QString supplementaryViewIdentifier = QStringLiteral("SupplementaryViewContainer");
    static inline const QString trivialItemIdentifier = QStringLiteral("TrivialCollectionViewItem");

    DashboardViewController();
    ~DashboardViewController() override;

    // Watched by the grid, which asks nothing of a controller that is gone.
    std::weak_ptr<const void> lifetime() const { return m_lifetime.watch(); }

    // Outlet, set when the view loads.
    CollectionView* collectionView() const { return m_collectionView.data(); }
    void setCollectionView(CollectionView* view) { m_collectionView = view; }

    // The grid's bounds, each of x, y, width and height rounded down to whole
    // points; all zero until the first frame or bounds change.
    QRectF collectionViewBounds() const { return m_bounds; }
    void setCollectionViewBounds(const QRectF& bounds) { m_bounds = floorRect(bounds); }
    static QRectF floorRect(const QRectF& rect);

    const DashboardSections& sections() const { return m_sections; }
    // Sets the section inset (8, or 0 when the first section's first item
    // is full width) and reloads the grid.
    void setSections(DashboardSections sections);

    void loadView() override;
    void viewDidLoad() override;

    // Notifications.
    void collectionViewFrameDidChange();
    void headerViewSizeChanged();

    // Data source.
    int numberOfSections(CollectionView& collectionView) override;
    int numberOfItemsInSection(CollectionView& collectionView, int section) override;
    std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAt(CollectionView& collectionView,
                                                                   const IndexPath& indexPath) override;
    QWidget* viewForSupplementaryElementOfKind(CollectionView& collectionView, const QString& kind,
                                               const IndexPath& indexPath) override;
    // Delegate.
    void didEndDisplaying(CollectionView& collectionView, CollectionViewItem& item, const IndexPath& indexPath) override;
    QSizeF sizeForItemAt(CollectionView& collectionView, CollectionViewFlowLayout& layout,
                         const IndexPath& indexPath) override;
    QSizeF referenceSizeForHeaderInSection(CollectionView& collectionView, CollectionViewFlowLayout& layout,
                                           int section) override;

    // The item at (section, item), none out of range.
    const DashboardSection::Item* itemAt(const IndexPath& indexPath) const;

    // What one cell's size depends on.
    struct SizingContext {
        double availableWidth = 0;   // W: the grid's width less the side insets
        double containerHeight = 0;  // C: the visible height less insets
        double headerHeight = 0;     // H: the section's header height
        double interitemSpacing = 0;
        std::optional<double> scale;  // the screen's backing scale factor
    };
    // The cell size for `item`, each value rounded down to a whole point and
    // never negative.
    static QSizeF sizeForItem(const DashboardSection::Item& item, const SizingContext& context);
    // The height mode after resolving `conditionalOnWidth` against W.
    static DashboardSection::Item::HeightSizingMode resolvedHeightMode(DashboardSection::Item::HeightSizingMode mode,
                                                                       double availableWidth);

    // The backing scale of the grid's screen, none without one.
    std::optional<double> screenScale() const;

private:
    void applySectionInset();

    QPointer<CollectionView> m_collectionView;
    QRectF m_bounds;
    DashboardSections m_sections;
    NotificationToken m_headerSizeToken;
    LifetimeToken m_lifetime;
};

// Builds the grid's interface "DashboardViewController" for `owner` (a
// DashboardViewController): a vertical scroll view filling the view, its
// scroll bar floating over the content, the grid as its document with a
// DashboardViewFlowLayout whose spacings are 0 (the cards' own insets make
// the gaps), and the owner as the grid's data source.
QWidget* buildDashboardViewControllerInterface(QObject& owner);
