#include "appkit/Layout.h"
#include "appkit/Popover.h"
#include "appkit/ViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

const QRect screen(0, 0, 1000, 800);
const QSize content(200, 100);

struct PlacementCase {
    const char* name;
    QRect anchor;
    RectEdge edge;
    bool flipped;
    Qt::Edge side;       // where it ends up on screen
    RectEdge shownEdge;  // the edge as the view means it
};

class PopoverPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PopoverPlacementTest, GoesToTheEdgeAsTheViewMeansIt)
{
    const PlacementCase& c = GetParam();
    const PopoverPlacement p = Popover::placement(c.anchor, content, c.edge, c.flipped, screen);
    EXPECT_EQ(p.side, c.side) << c.name;
    EXPECT_EQ(p.edge, c.shownEdge) << c.name;
    EXPECT_TRUE(screen.contains(p.frame)) << c.name;
    switch (p.side) {
    case Qt::BottomEdge:
        EXPECT_EQ(p.frame.top(), c.anchor.bottom() + 1) << c.name;
        EXPECT_EQ(p.frame.height(), content.height() + 2 + Popover::arrowLength);
        break;
    case Qt::TopEdge:
        EXPECT_EQ(p.frame.bottom(), c.anchor.top() - 1) << c.name;
        break;
    case Qt::LeftEdge:
        EXPECT_EQ(p.frame.right(), c.anchor.left() - 1) << c.name;
        EXPECT_EQ(p.frame.width(), content.width() + 2 + Popover::arrowLength);
        break;
    case Qt::RightEdge:
        EXPECT_EQ(p.frame.left(), c.anchor.right() + 1) << c.name;
        break;
    }
}

const QRect middle(480, 380, 40, 24);
INSTANTIATE_TEST_SUITE_P(
    Edges, PopoverPlacementTest,
    ::testing::Values(
        PlacementCase{"flipped maxY hangs below", middle, RectEdge::maxY, true, Qt::BottomEdge, RectEdge::maxY},
        PlacementCase{"flipped minY sits above", middle, RectEdge::minY, true, Qt::TopEdge, RectEdge::minY},
        PlacementCase{"not flipped maxY sits above", middle, RectEdge::maxY, false, Qt::TopEdge, RectEdge::maxY},
        PlacementCase{"not flipped minY hangs below", middle, RectEdge::minY, false, Qt::BottomEdge, RectEdge::minY},
        PlacementCase{"minX is left", middle, RectEdge::minX, true, Qt::LeftEdge, RectEdge::minX},
        PlacementCase{"maxX is right", middle, RectEdge::maxX, false, Qt::RightEdge, RectEdge::maxX},
        // No room: the other side.
        PlacementCase{"no room below", QRect(480, 760, 40, 24), RectEdge::maxY, true, Qt::TopEdge, RectEdge::minY},
        PlacementCase{"no room above", QRect(480, 10, 40, 24), RectEdge::maxY, false, Qt::BottomEdge, RectEdge::minY},
        PlacementCase{"no room left", QRect(20, 380, 40, 24), RectEdge::minX, true, Qt::RightEdge, RectEdge::maxX},
        PlacementCase{"no room right", QRect(950, 380, 40, 24), RectEdge::maxX, true, Qt::LeftEdge, RectEdge::minX},
        // Near a corner: stays on its side, moved onto the screen.
        PlacementCase{"kept on screen", QRect(960, 100, 30, 20), RectEdge::maxY, true, Qt::BottomEdge, RectEdge::maxY}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(PopoverPlacementTest, ArrowPointsAtTheAnchorEvenWhenMoved)
{
    const QRect anchor(960, 100, 30, 20);
    const PopoverPlacement p = Popover::placement(anchor, content, RectEdge::maxY, true, screen);
    EXPECT_EQ(p.frame.right(), screen.right());
    EXPECT_EQ(p.frame.left() + p.arrowOffset, anchor.center().x());
}

class Recorder : public PopoverDelegate {
public:
    QStringList calls;
    bool allowDetach = false;
    bool allowClose = true;
    void popoverWillShow(Popover&) override { calls << QStringLiteral("willShow"); }
    void popoverDidShow(Popover&) override { calls << QStringLiteral("didShow"); }
    bool popoverShouldClose(Popover&) override { return allowClose; }
    void popoverDidClose(Popover&) override { calls << QStringLiteral("didClose"); }
    bool popoverShouldDetach(Popover&) override { return allowDetach; }
    void popoverDidDetach(Popover&) override { calls << QStringLiteral("didDetach"); }
};

struct Fixture {
    QWidget window;
    QPushButton* anchor;
    QWidget other;
    std::shared_ptr<ViewController> content = std::make_shared<ViewController>();
    Popover popover;
    Recorder delegate;

    Fixture()
    {
        window.setGeometry(100, 100, 600, 400);
        anchor = new QPushButton(QStringLiteral("Anchor"), &window);
        anchor->setGeometry(250, 20, 100, 30);
        window.show();
        other.setGeometry(800, 100, 100, 100);
        other.show();
        content->view()->resize(200, 120);
        content->setPreferredContentSize(QSize(220, 140));
        popover.setContentViewController(content);
        popover.setAnimates(false);
        popover.setDelegate(&delegate);
    }
    void click(QWidget* target)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
};

TEST(PopoverTest, ShowsBelowAToolbarButtonWithItsContent)
{
    Fixture f;
    f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
    ASSERT_TRUE(f.popover.isShown());
    EXPECT_EQ(f.delegate.calls, (QStringList{"willShow", "didShow"}));
    QWidget* window = f.popover.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(f.content->view()->window(), window);
    EXPECT_EQ(f.content->view()->size(), QSize(220, 140));
    const QRect anchorGlobal(f.anchor->mapToGlobal(QPoint(0, 0)), f.anchor->size());
    EXPECT_EQ(window->geometry().top(), anchorGlobal.bottom() + 1);
    EXPECT_EQ(f.popover.shownEdge(), RectEdge::maxY);

    // The content's preferred size is followed while shown.
    f.content->setPreferredContentSize(QSize(300, 90));
    EXPECT_EQ(f.content->view()->size(), QSize(300, 90));

    // A view marked not flipped puts maxY on top.
    setFlipped(f.anchor, false);
    f.popover.close();
    f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
    EXPECT_EQ(window->geometry().bottom(), anchorGlobal.top() - 1);
    EXPECT_EQ(f.delegate.calls.count(QStringLiteral("didClose")), 1);
}

TEST(PopoverTest, BehavioursDecideWhichClicksClose)
{
    struct Case {
        PopoverBehavior behavior;
        bool closesOnClickInAnchorWindow;
        bool closesOnClickElsewhere;
    };
    for (const Case c : {Case{PopoverBehavior::applicationDefined, false, false}, Case{PopoverBehavior::transient, true, true},
                         Case{PopoverBehavior::semitransient, true, false}}) {
        Fixture f;
        f.popover.setBehavior(c.behavior);
        f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
        // A click inside the popover never closes it.
        f.click(f.content->view());
        EXPECT_TRUE(f.popover.isShown());
        f.click(&f.other);
        EXPECT_EQ(!f.popover.isShown(), c.closesOnClickElsewhere) << int(c.behavior);
        if (!f.popover.isShown()) f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
        f.click(&f.window);
        EXPECT_EQ(!f.popover.isShown(), c.closesOnClickInAnchorWindow) << int(c.behavior);

        // Escape closes any of them.
        if (!f.popover.isShown()) f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(f.content->view(), &escape);
        EXPECT_FALSE(f.popover.isShown()) << int(c.behavior);
    }
}

TEST(PopoverTest, TransientClosesWhenTheApplicationIsDeactivatedUnlessTheDelegateRefuses)
{
    Fixture f;
    f.popover.setBehavior(PopoverBehavior::transient);
    f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
    EXPECT_TRUE(f.popover.window()->testAttribute(Qt::WA_ShowWithoutActivating));
    f.delegate.allowClose = false;
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_TRUE(f.popover.isShown());
    f.delegate.allowClose = true;
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(f.popover.isShown());
}

TEST(PopoverTest, DetachesOnlyWhenTheDelegateAllows)
{
    Fixture f;
    f.popover.setBehavior(PopoverBehavior::transient);
    f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxY);
    EXPECT_FALSE(f.popover.detach());
    f.delegate.allowDetach = true;
    EXPECT_TRUE(f.popover.detach());
    EXPECT_TRUE(f.popover.isDetached());
    EXPECT_TRUE(f.popover.isShown());
    EXPECT_TRUE(f.delegate.calls.contains(QStringLiteral("didDetach")));
    // A detached popover is a window: clicks elsewhere leave it open.
    f.click(&f.other);
    EXPECT_TRUE(f.popover.isShown());
    f.popover.close();
    EXPECT_FALSE(f.popover.isDetached());
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("didClose"));
}

TEST(PopoverTest, ClosesWhenItsAnchorGoesAway)
{
    Fixture f;
    f.popover.show(f.anchor->rect(), f.anchor, RectEdge::maxX);
    delete f.anchor;
    EXPECT_FALSE(f.popover.isShown());
    EXPECT_EQ(f.delegate.calls.last(), QStringLiteral("didClose"));
}

TEST(PopoverTest, ContentWithoutAPreferredSizeUsesItsFittingSize)
{
    Fixture f;
    f.content->setPreferredContentSize(QSize());
    auto* inner = new QPushButton(QStringLiteral("Inside"), f.content->view());
    pinEdges(inner, f.content->view(), EdgeMask::all, {12, 12, 12, 12});
    const QSize expected = inner->sizeHint() + QSize(24, 24);
    EXPECT_EQ(f.popover.contentSize(), expected);
    f.popover.setContentSize(QSize(50, 40));
    EXPECT_EQ(f.popover.contentSize(), QSize(50, 40));
}

}  // namespace

TEST(PopoverTest, FromAFixedToolbarButtonFrameStaysWhenTheToolbarLaysOutAgain)
{
    Fixture f;
    auto* toolbar = new QWidget(&f.window);
    toolbar->setGeometry(0, 0, 600, 52);
    auto* button = new QPushButton(QStringLiteral("Filters"), toolbar);
    button->setGeometry(400, 10, 40, 30);
    toolbar->show();
    const QRect shownFrame(button->mapToGlobal(QPoint(0, 0)), button->size());

    f.popover.showFromFixedToolbarButtonFrame(button);
    ASSERT_TRUE(f.popover.isShown());
    QWidget* popup = f.popover.window();
    EXPECT_EQ(popup->geometry().top(), shownFrame.bottom() + 1);
    EXPECT_EQ(f.popover.positioningView(), &f.window);
    const QRect before = popup->geometry();
    EXPECT_LE(before.left(), shownFrame.center().x());
    EXPECT_GE(before.right(), shownFrame.center().x());

    // The toolbar lays out again: the button moves and changes size; the
    // next placement (here a change of the content's size) keeps the frame
    // taken at show time.
    button->setGeometry(120, 4, 80, 44);
    f.content->setPreferredContentSize(QSize(221, 140));
    EXPECT_EQ(popup->geometry().top(), before.top());
    EXPECT_NEAR(popup->geometry().center().x(), before.center().x(), 1);

    // Shown on the button itself, it would follow it.
    f.popover.close();
    f.popover.show(button->rect(), button, RectEdge::maxY);
    EXPECT_EQ(popup->geometry().top(), button->mapToGlobal(QPoint(0, 0)).y() + button->height());

    // A window root marked not flipped still hangs it below the button.
    f.popover.close();
    setFlipped(&f.window, false);
    f.popover.showFromFixedToolbarButtonFrame(button);
    EXPECT_EQ(popup->geometry().top(), button->mapToGlobal(QPoint(0, 0)).y() + button->height());
    EXPECT_EQ(f.popover.shownEdge(), RectEdge::minY);
}
