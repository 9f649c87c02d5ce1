#include "shell/ViewHelpers.h"

#include "appkit/Window.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

class FixedSizeController : public ViewController {
public:
    explicit FixedSizeController(int height) : m_height(height) {}
    void loadView() override
    {
        auto* view = new QWidget;
        view->setMinimumHeight(m_height);
        setView(view);
    }

private:
    int m_height;
};

class WheelRecorder : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

void sendWheel(QWidget* to)
{
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(to, &event);
}

}  // namespace

TEST(ContainerControllerTest, ReplacingTheChildRemovesEveryChildControllerAndSameChildChangesNothing)
{
    auto container = std::make_shared<ContainerController>();
    auto first = std::make_shared<ViewController>();
    auto stray = std::make_shared<ViewController>();
    container->setViewController(first);
    container->addChildViewController(stray);  // added by someone else
    ASSERT_EQ(container->childViewControllers().size(), 2u);
    EXPECT_EQ(first->view()->parentWidget(), container->view());
    EXPECT_EQ(constraintsAffecting(first->view()).size(), 4u) << "pinned on all four edges";

    container->setViewController(first);
    EXPECT_EQ(container->childViewControllers().size(), 2u) << "the same child again: untouched";
    EXPECT_EQ(first->view()->parentWidget(), container->view());

    auto second = std::make_shared<ViewController>();
    container->setViewController(second);
    ASSERT_EQ(container->childViewControllers().size(), 1u);
    EXPECT_EQ(container->childViewControllers()[0], second);
    EXPECT_EQ(first->view()->parentWidget(), nullptr);

    container->setViewController(nullptr);
    EXPECT_TRUE(container->childViewControllers().empty());
    EXPECT_EQ(second->view()->parentWidget(), nullptr);

    // The dashboard element's two views are the container's fields.
    QLabel title, accessory;
    container->setTitleView(&title);
    container->setAccessoryView(&accessory);
    const DashboardElement& element = *container;
    EXPECT_EQ(element.titleView(), &title);
    EXPECT_EQ(element.accessoryView(), &accessory);
}

TEST(VerticallyScrollingContainerTest, ShortContentFillsTheScrollViewAndTallContentScrolls)
{
    auto container = std::make_shared<VerticallyScrollingContainerController>();
    container->view()->resize(300, 200);
    container->view()->show();
    container->setViewController(std::make_shared<FixedSizeController>(50));
    QApplication::processEvents();
    layoutSubtreeIfNeeded(container->view());
    EXPECT_GE(container->flippedView()->height(), container->scrollView()->viewport()->height());
    EXPECT_EQ(container->scrollView()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(container->flippedView()->width(), container->scrollView()->viewport()->width());

    container->setViewController(std::make_shared<FixedSizeController>(1000));
    QApplication::processEvents();
    layoutSubtreeIfNeeded(container->view());
    EXPECT_GE(container->flippedView()->height(), 1000);
    EXPECT_GT(container->scrollView()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(container->childViewControllers().size(), 1u);
}

TEST(VerticallyScrollingContainerTest, SidebarContainerShowsTheChildOnlyWithItsFlippedContainer)
{
    auto withoutOutlet = std::make_shared<VerticallyScrollingSidebarContainerController>();
    withoutOutlet->setViewController(std::make_shared<ViewController>());
    EXPECT_TRUE(withoutOutlet->childViewControllers().empty()) << "without the flipped container nothing is shown";

    auto sidebar = std::make_shared<VerticallyScrollingSidebarContainerController>();
    auto* flipped = new FlippedView;
    sidebar->setFlippedContainerView(flipped);
    flipped->setParent(sidebar->view());
    sidebar->viewDidLoad();
    auto child = std::make_shared<ViewController>();
    sidebar->setViewController(child);
    ASSERT_EQ(sidebar->childViewControllers().size(), 1u);
    EXPECT_EQ(child->view()->parentWidget(), flipped);
    bool hasBottomAt900 = false;
    for (const auto& c : constraintsAffecting(child->view()))
        if (c->firstAttribute() == LayoutAttribute::bottom && c->priority() == 900) hasBottomAt900 = true;
    EXPECT_TRUE(hasBottomAt900);
}

TEST(OverflowIndicatingScrollViewTest, ShadowsShowWhereContentIsHiddenOnlyAfterTheFirstScroll)
{
    OverflowIndicatingScrollView scroll;
    scroll.resize(200, 100);
    auto* content = new QWidget;
    content->setFixedSize(180, 400);
    scroll.setWidget(content);
    scroll.show();
    QApplication::processEvents();
    EXPECT_EQ(scroll.topOverflowShadowView()->parentWidget(), &scroll) << "floats over the viewport";
    EXPECT_EQ(scroll.topOverflowShadowView()->height(), 10);

    scroll.verticalScrollBar()->setValue(0);
    scroll.boundsChanged();
    EXPECT_EQ(scroll.topShadowTargetAlpha(), 0.0) << "at the document's top";
    EXPECT_EQ(scroll.bottomShadowTargetAlpha(), 1.0);
    scroll.verticalScrollBar()->setValue(50);
    EXPECT_EQ(scroll.topShadowTargetAlpha(), 1.0);
    EXPECT_EQ(scroll.bottomShadowTargetAlpha(), 1.0);
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    EXPECT_EQ(scroll.bottomShadowTargetAlpha(), 0.0);
    scroll.setBottomContentInset(20);
    scroll.boundsChanged();
    EXPECT_EQ(scroll.bottomShadowTargetAlpha(), 1.0) << "the bottom inset counts as document";

    OverflowIndicatingScrollView fits;
    fits.resize(200, 300);
    auto* small = new QWidget;
    small->setFixedSize(100, 50);
    fits.setWidget(small);
    fits.show();
    QApplication::processEvents();
    fits.boundsChanged();
    EXPECT_EQ(fits.topShadowTargetAlpha(), 0.0);
    EXPECT_EQ(fits.bottomShadowTargetAlpha(), 0.0);
}

TEST(SmallViewsTest, ForwardingTrivialItemsGuideAlignmentAndHalfPointShift)
{
    // Scroll forwarding, and plain handling once the target is gone.
    ScrollEventForwardingView forwarding;
    auto target = std::make_unique<WheelRecorder>();
    forwarding.setScrollEventTarget(target.get());
    sendWheel(&forwarding);
    EXPECT_EQ(target->wheels, 1);
    target.reset();
    sendWheel(&forwarding);  // no crash: handled as a plain view
    EXPECT_EQ(forwarding.scrollEventTarget(), nullptr);

    // The trivial item hosts a view, and anything else empties it.
    TrivialCollectionViewItem item;
    auto* first = new QLabel(QStringLiteral("a"));
    item.setRepresentedObject(QVariant::fromValue<QWidget*>(first));
    EXPECT_EQ(item.subview(), first);
    EXPECT_EQ(first->parentWidget(), item.view());
    EXPECT_EQ(item.representedObject().value<QWidget*>(), first);
    item.setRepresentedObject(QVariant(42));
    EXPECT_EQ(item.subview(), nullptr);
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_FALSE(item.representedObject().isValid());
    delete first;

    // The guide view follows the window it is in now.
    TopLayoutGuideAlignedView guided;
    guided.setGuideOffset(12);
    guided.viewDidMoveToWindow();
    EXPECT_EQ(guided.layoutGuideConstraint(), nullptr) << "no subviews";
    new QLabel(QStringLiteral("content"), &guided);
    guided.viewDidMoveToWindow();
    EXPECT_EQ(guided.layoutGuideConstraint(), nullptr) << "not in a window";
    Window one, two;
    one.setContentView(new QWidget);
    two.setContentView(new QWidget);
    guided.setParent(one.contentView());
    guided.viewDidMoveToWindow();
    auto inOne = guided.layoutGuideConstraint();
    ASSERT_NE(inOne, nullptr);
    EXPECT_EQ(inOne->secondItem(), one.contentLayoutGuide());
    EXPECT_EQ(inOne->constant(), 12);
    guided.setParent(two.contentView());
    guided.viewDidMoveToWindow();
    ASSERT_NE(guided.layoutGuideConstraint(), nullptr);
    EXPECT_EQ(guided.layoutGuideConstraint()->secondItem(), two.contentLayoutGuide());
    EXPECT_FALSE(inOne->isActive()) << "nothing stays tied to the earlier window";
    guided.setParent(nullptr);

    // Half a point only at exactly 2x.
    const QRectF frame(10, 20, 100, 22);
    struct Case {
        std::optional<double> scale;
        double y;
    };
    for (const Case& c : {Case{std::nullopt, 20}, Case{1.0, 20}, Case{2.0, 19.5}, Case{3.0, 20}, Case{2.5, 20}})
        EXPECT_DOUBLE_EQ(SearchFieldAlignedBy1px::alignedFrame(frame, c.scale).y(), c.y) << c.scale.value_or(0);
}
