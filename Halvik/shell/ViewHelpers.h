#pragma once

// Small view building blocks of the main application: a flipped view,
// containers for one child controller (plain, vertically scrolling, and the
// sidebar's), a scroll view that shows shadows where its content overflows,
// a view that hands its scroll-wheel events on, a collection-view item that
// shows one view, a view aligned to its window's content layout guide, and
// a search field shifted by half a point on 2x screens.
//
// Replacing a container's child removes the old child's view and every
// child controller of the container (not only the old one); setting the
// same child again changes nothing.
//
// Main thread only.

#include "dashboard-grid/DashboardElement.h"

#include "HalvikUI/Appearance.h"
#include "appkit/CollectionViewItem.h"
#include "appkit/Layout.h"
#include "appkit/ViewController.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;
class Window;

// A view whose y axis runs downwards (as every widget's does).
class FlippedView : public QWidget {
    Q_OBJECT

public:
    explicit FlippedView(QWidget* parent = nullptr);
    bool isFlipped() const { return true; }
};

// The containers' common child replacement.
namespace ContainerChild {
// Removes the old child's view and every child controller of `container`;
// answers false (nothing done) when `newChild` is the current child.
bool replace(ViewController& container, std::shared_ptr<ViewController>& current,
             const std::shared_ptr<ViewController>& newChild);
}  // namespace ContainerChild

class ContainerController : public ViewController, public DashboardElement {
    Q_OBJECT

public:
    ContainerController();

    ViewController* viewController() const { return m_viewController.get(); }
    void setViewController(std::shared_ptr<ViewController> controller);

    QWidget* titleView() const override { return m_titleView.data(); }
    void setTitleView(QWidget* view) { m_titleView = view; }
    QWidget* accessoryView() const override { return m_accessoryView.data(); }
    void setAccessoryView(QWidget* view) { m_accessoryView = view; }

private:
    std::shared_ptr<ViewController> m_viewController;
    QPointer<QWidget> m_titleView;
    QPointer<QWidget> m_accessoryView;
};

class VerticallyScrollingContainerController : public ViewController {
    Q_OBJECT

public:
    VerticallyScrollingContainerController();
    ~VerticallyScrollingContainerController() override;

    QScrollArea* scrollView() const { return m_scrollView.data(); }
    FlippedView* flippedView() const { return m_flippedView.data(); }
    // The least height the document view keeps above the scroll view's
    // height (the negative of the top content inset once the view appeared).
    std::optional<double> flippedViewHeightConstant() const { return m_heightConstant; }
    // The scroll view's top content inset.
    double contentInsetTop() const { return m_contentInsetTop; }
    void setContentInsetTop(double inset);

    ViewController* viewController() const { return m_viewController.get(); }
    void setViewController(std::shared_ptr<ViewController> controller);

    void loadView() override;
    void viewDidAppear() override;

private:
    void updateDocumentHeight();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QScrollArea> m_scrollView;
    QPointer<FlippedView> m_flippedView;
    std::optional<double> m_heightConstant;
    double m_contentInsetTop = 0;
    std::shared_ptr<ViewController> m_viewController;
};

class VerticallyScrollingSidebarContainerController : public ViewController {
    Q_OBJECT

public:
    VerticallyScrollingSidebarContainerController();

    // Outlets (set before the view loads).
    QScrollArea* scrollView() const { return m_scrollView.data(); }
    void setScrollView(QScrollArea* view) { m_scrollView = view; }
    QWidget* flippedContainerView() const { return m_flippedContainerView.data(); }
    void setFlippedContainerView(QWidget* view) { m_flippedContainerView = view; }

    ViewController* viewController() const { return m_viewController.get(); }
    void setViewController(std::shared_ptr<ViewController> controller);

    void viewDidLoad() override;

private:
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_flippedContainerView;
    std::shared_ptr<ViewController> m_viewController;
};

// A scroll view with a shadow under its top edge while content is hidden
// above, and one above its bottom edge while content is hidden below. The
// shadows float (they do not scroll) and fade on each scroll.
class OverflowIndicatingScrollView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr double shadowViewHeight = 10;
    static constexpr double leftAndRightShadowOverlap = 5;
    static constexpr double fillHeight = 5;

    explicit OverflowIndicatingScrollView(QWidget* parent = nullptr);
    ~OverflowIndicatingScrollView() override;

    BlockDrawingView* topOverflowShadowView() const { return m_top; }
    BlockDrawingView* bottomOverflowShadowView() const { return m_bottom; }
    // The alpha each shadow fades to (0 before the first scroll).
    double topShadowTargetAlpha() const { return m_topTarget; }
    double bottomShadowTargetAlpha() const { return m_bottomTarget; }
    // The bottom content inset counted as document (0 by default).
    double bottomContentInset() const { return m_bottomInset; }
    void setBottomContentInset(double inset) { m_bottomInset = inset; }

    // Re-evaluates the shadows (called on every scroll and range change).
    void boundsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeShadows();
    void fade(BlockDrawingView* view, double& target, double alpha);

    BlockDrawingView* m_top = nullptr;
    BlockDrawingView* m_bottom = nullptr;
    double m_topTarget = 0;
    double m_bottomTarget = 0;
    double m_bottomInset = 0;
};

// Hands its scroll-wheel events to another view while that one exists.
class ScrollEventForwardingView : public QWidget {
    Q_OBJECT

public:
    explicit ScrollEventForwardingView(QWidget* parent = nullptr);
    QWidget* scrollEventTarget() const { return m_target.data(); }
    void setScrollEventTarget(QWidget* target) { m_target = target; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointer<QWidget> m_target;
};

// A collection-view item that shows one view, the represented object.
class TrivialCollectionViewItem : public CollectionViewItem {
    Q_OBJECT

public:
    TrivialCollectionViewItem();

    QWidget* subview() const { return m_subview.data(); }
    // Hosts `view` (null: none), pinned on all four edges.
    void setSubview(QWidget* view);
    // A QWidget* value becomes the subview; anything else empties the item.
    void setRepresentedObject(const QVariant& object) override;
    void loadView() override;

private:
    QPointer<QWidget> m_subview;
};

// Keeps its first subview's top at the content layout guide's top (plus
// `guideOffset`) of the window it is in now.
class TopLayoutGuideAlignedView : public QWidget {
    Q_OBJECT

public:
    explicit TopLayoutGuideAlignedView(QWidget* parent = nullptr);

    double guideOffset() const { return m_guideOffset; }
    void setGuideOffset(double offset) { m_guideOffset = offset; }
    LayoutConstraint::Pointer layoutGuideConstraint() const { return m_constraint; }

    // Runs whenever the view may have moved to another window.
    void viewDidMoveToWindow();

protected:
    bool event(QEvent* event) override;

private:
    double m_guideOffset = 0;
    LayoutConstraint::Pointer m_constraint;
    QPointer<QWidget> m_lastWindow;
};

// A search field whose frame reads half a point higher on 2x screens.
class SearchFieldAlignedBy1px : public SearchFieldWithoutReturningToPreviousFirstResponder {
    Q_OBJECT

public:
    explicit SearchFieldAlignedBy1px(QWidget* parent = nullptr);
    // The frame, offset by (0, −0.5) in a window whose backing scale factor
    // is exactly 2.
    QRectF frame() const;
    static QRectF alignedFrame(const QRectF& frame, std::optional<double> backingScaleFactor);
};
