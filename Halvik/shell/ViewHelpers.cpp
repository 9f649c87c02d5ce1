#include "ViewHelpers.h"

#include "appkit/Window.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// A scroll area whose viewport margins (the content insets) can be set.
class InsetScrollArea : public QScrollArea {
public:
    using QAbstractScrollArea::setViewportMargins;
};

}  // namespace

// ---- FlippedView ----

FlippedView::FlippedView(QWidget* parent) : QWidget(parent)
{
    setFlipped(this, true);
}

// ---- Child replacement ----

bool ContainerChild::replace(ViewController& container, std::shared_ptr<ViewController>& current,
                             const std::shared_ptr<ViewController>& newChild)
{
    if (current == newChild) return false;
    if (current && current->isViewLoaded()) current->view()->setParent(nullptr);
    while (!container.childViewControllers().empty())
        container.removeChildViewControllerAtIndex(int(container.childViewControllers().size()) - 1);
    current = newChild;
    return true;
}

// ---- ContainerController ----

ContainerController::ContainerController() = default;

void ContainerController::setViewController(std::shared_ptr<ViewController> controller)
{
    if (!ContainerChild::replace(*this, m_viewController, controller)) return;
    if (!controller) return;
    QWidget* childView = controller->view();
    childView->setParent(view());
    pinEdges(childView, view(), EdgeMask::all);
    childView->show();
    addChildViewController(controller);
}

// ---- VerticallyScrollingContainerController ----

VerticallyScrollingContainerController::VerticallyScrollingContainerController()
    : m_scrollView(new InsetScrollArea), m_flippedView(new FlippedView)
{
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setWidget(m_flippedView);
}

VerticallyScrollingContainerController::~VerticallyScrollingContainerController()
{
    // Unparented until the view loads.
    if (m_scrollView && !m_scrollView->parent()) delete m_scrollView.data();
}

void VerticallyScrollingContainerController::loadView()
{
    auto* container = new QWidget;
    setTranslatesAutoresizingMaskIntoConstraints(container, false);
    m_scrollView->setParent(container);
    pinEdges(m_scrollView, container, EdgeMask::all);
    setView(container);
    // The document view is as wide as the visible area and at least as tall
    // as the scroll view (the scroll area's resizable widget); it scrolls
    // vertically only.
    m_heightConstant = 0;
    m_flippedView->installEventFilter(this);
}

void VerticallyScrollingContainerController::viewDidAppear()
{
    ViewController::viewDidAppear();
    if (m_heightConstant) {
        m_heightConstant = -m_contentInsetTop;
        updateDocumentHeight();
    }
}

void VerticallyScrollingContainerController::setContentInsetTop(double inset)
{
    m_contentInsetTop = inset;
    static_cast<InsetScrollArea*>(m_scrollView.data())->setViewportMargins(0, int(inset), 0, 0);
}

bool VerticallyScrollingContainerController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_flippedView && (event->type() == QEvent::LayoutRequest)) updateDocumentHeight();
    return ViewController::eventFilter(watched, event);
}

void VerticallyScrollingContainerController::updateDocumentHeight()
{
    if (!m_flippedView) return;
    // Tall content makes the document taller than the visible area.
    int contentHeight = 0;
    if (m_viewController && m_viewController->isViewLoaded())
        contentHeight = fittingSize(m_flippedView).height();
    m_flippedView->setMinimumHeight(std::max(0, contentHeight));
}

void VerticallyScrollingContainerController::setViewController(std::shared_ptr<ViewController> controller)
{
    if (!ContainerChild::replace(*this, m_viewController, controller)) return;
    if (controller) {
        QWidget* childView = controller->view();
        childView->setParent(m_flippedView);
        pinEdges(childView, m_flippedView, EdgeMask::all);
        childView->show();
        addChildViewController(controller);
    }
    updateDocumentHeight();
}

// ---- VerticallyScrollingSidebarContainerController ----

VerticallyScrollingSidebarContainerController::VerticallyScrollingSidebarContainerController() = default;

void VerticallyScrollingSidebarContainerController::viewDidLoad()
{
    ViewController::viewDidLoad();
    if (m_flippedContainerView) pinEdges(m_flippedContainerView, view(), EdgeMask{EdgeMask::leading, EdgeMask::trailing});
}

void VerticallyScrollingSidebarContainerController::setViewController(std::shared_ptr<ViewController> controller)
{
    if (!ContainerChild::replace(*this, m_viewController, controller)) return;
    if (!controller || !m_flippedContainerView) return;
    QWidget* childView = controller->view();
    childView->setParent(m_flippedContainerView);
    pinEdges(childView, m_flippedContainerView, EdgeMask{EdgeMask::leading, EdgeMask::trailing, EdgeMask::top});
    auto bottom = bottomAnchor(m_flippedContainerView).constraintEqualTo(bottomAnchor(childView));
    bottom->setPriority(900);
    bottom->setActive(true);
    childView->show();
    addChildViewController(controller);
}

// ---- OverflowIndicatingScrollView ----

OverflowIndicatingScrollView::OverflowIndicatingScrollView(QWidget* parent) : QScrollArea(parent)
{
    QPointer<OverflowIndicatingScrollView> weakSelf(this);
    for (int i = 0; i < 2; ++i) {
        const bool top = i == 0;
        auto* shadowView = new BlockDrawingView(this);  // a child of the frame, not of the viewport: it floats
        auto* effect = new QGraphicsOpacityEffect(shadowView);
        effect->setOpacity(0);
        shadowView->setGraphicsEffect(effect);
        shadowView->setDrawBlock([weakSelf, top](QPainter& painter, const QRectF& bounds) {
            if (!weakSelf) return;
            const ::Shadow shadow = Appearance::shadow::scrollViewOverflow();
            const double w = bounds.width();
            const double h = bounds.height();
            // A white rectangle just outside the edge: only its shadow shows.
            const QRectF fill = top ? QRectF(-leftAndRightShadowOverlap, -fillHeight, w + 2 * leftAndRightShadowOverlap, fillHeight)
                                    : QRectF(-leftAndRightShadowOverlap, h, w + 2 * leftAndRightShadowOverlap, fillHeight);
            painter.save();
            const int steps = std::max(1, int(shadow.blurRadius * 2));
            for (int s = 0; s < steps; ++s) {
                const double grow = shadow.blurRadius * 2 * (s + 1) / steps;
                QColor c = shadow.color;
                c.setAlphaF(shadow.color.alphaF() * (1.0 - double(s) / steps) / steps * 2);
                painter.fillRect(fill.adjusted(0, top ? 0 : -grow, 0, top ? grow : 0).translated(shadow.offset), c);
            }
            painter.fillRect(fill, Qt::white);
            painter.restore();
        });
        (top ? m_top : m_bottom) = shadowView;
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsChanged(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { boundsChanged(); });
    placeShadows();
}

OverflowIndicatingScrollView::~OverflowIndicatingScrollView()
{
    disconnect(verticalScrollBar(), nullptr, this, nullptr);
}

void OverflowIndicatingScrollView::placeShadows()
{
    const QRect area = viewport()->geometry();
    m_top->setGeometry(area.left(), area.top(), area.width(), int(shadowViewHeight));
    m_bottom->setGeometry(area.left(), area.bottom() + 1 - int(shadowViewHeight), area.width(), int(shadowViewHeight));
    m_top->raise();
    m_bottom->raise();
}

void OverflowIndicatingScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeShadows();
}

void OverflowIndicatingScrollView::fade(BlockDrawingView* view, double& target, double alpha)
{
    if (target == alpha) return;
    target = alpha;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) return;
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(150);
    animation->setEndValue(alpha);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverflowIndicatingScrollView::boundsChanged()
{
    const QScrollBar* bar = verticalScrollBar();
    // Document minimum y above the visible minimum y: content hidden above.
    fade(m_top, m_topTarget, bar->value() > bar->minimum() ? 1.0 : 0.0);
    // Visible maximum y short of the document's (plus the bottom inset).
    const double hiddenBelow = double(bar->maximum() - bar->value()) + m_bottomInset;
    fade(m_bottom, m_bottomTarget, hiddenBelow > 0 ? 1.0 : 0.0);
}

// ---- ScrollEventForwardingView ----

ScrollEventForwardingView::ScrollEventForwardingView(QWidget* parent) : QWidget(parent) {}

void ScrollEventForwardingView::wheelEvent(QWheelEvent* event)
{
    if (QWidget* target = m_target.data()) {
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(target, &copy);
        event->setAccepted(copy.isAccepted());
        return;
    }
    QWidget::wheelEvent(event);
}

// ---- TrivialCollectionViewItem ----

TrivialCollectionViewItem::TrivialCollectionViewItem() = default;

void TrivialCollectionViewItem::loadView()
{
    setView(new QWidget);
}

void TrivialCollectionViewItem::setSubview(QWidget* newView)
{
    if (m_subview) m_subview->setParent(nullptr);
    m_subview = newView;
    ViewController::setRepresentedObject(newView ? QVariant::fromValue<QWidget*>(newView) : QVariant());
    if (!newView) return;
    newView->setParent(view());
    pinEdges(newView, view(), EdgeMask::all);
    newView->show();
}

void TrivialCollectionViewItem::setRepresentedObject(const QVariant& object)
{
    QWidget* widget = nullptr;
    if (object.canConvert<QWidget*>()) widget = object.value<QWidget*>();
    else if (object.canConvert<QObject*>()) widget = qobject_cast<QWidget*>(object.value<QObject*>());
    setSubview(widget);
}

// ---- TopLayoutGuideAlignedView ----

TopLayoutGuideAlignedView::TopLayoutGuideAlignedView(QWidget* parent) : QWidget(parent) {}

bool TopLayoutGuideAlignedView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (window() != m_lastWindow.data()) viewDidMoveToWindow();
    }
    return handled;
}

void TopLayoutGuideAlignedView::viewDidMoveToWindow()
{
    QWidget* top = window();
    m_lastWindow = top;
    QWidget* first = nullptr;
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
            first = widget;
            break;
        }
    }
    if (!first) return;
    auto* inWindow = qobject_cast<Window*>(top);
    QWidget* guide = inWindow ? inWindow->contentLayoutGuide() : nullptr;
    if (m_constraint) {
        // The guide of an earlier window no longer applies.
        if (m_constraint->secondItem() == guide && m_constraint->firstItem() == first && guide) return;
        m_constraint->setActive(false);
        m_constraint.reset();
    }
    if (!guide || guide == this || !guide->isAncestorOf(this)) return;
    setTranslatesAutoresizingMaskIntoConstraints(first, false);
    m_constraint = topAnchor(first).constraintEqualTo(topAnchor(guide), m_guideOffset);
    m_constraint->setActive(true);
}

// ---- SearchFieldAlignedBy1px ----

SearchFieldAlignedBy1px::SearchFieldAlignedBy1px(QWidget* parent) : SearchFieldWithoutReturningToPreviousFirstResponder(parent) {}

QRectF SearchFieldAlignedBy1px::alignedFrame(const QRectF& frame, std::optional<double> backingScaleFactor)
{
    if (backingScaleFactor && *backingScaleFactor == 2.0) return frame.translated(0, -0.5);
    return frame;
}

QRectF SearchFieldAlignedBy1px::frame() const
{
    std::optional<double> scale;
    if (auto* inWindow = qobject_cast<Window*>(window()); inWindow && static_cast<const QWidget*>(inWindow) != this) scale = inWindow->backingScaleFactor();
    return alignedFrame(QRectF(geometry()), scale);
}
