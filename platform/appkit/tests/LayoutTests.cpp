#include "appkit/Layout.h"
#include "appkit/StackView.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A leaf with a fixed size hint.
class Box : public QWidget {
public:
    explicit Box(QSize hint, QWidget* parent = nullptr) : QWidget(parent), m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    void setHint(QSize hint)
    {
        m_hint = hint;
        updateGeometry();
    }

private:
    QSize m_hint;
};

struct PinCase {
    int mask;
    EdgeInsets insets;
    QRect expected;  // in a 200×100 parent; the child's hint is 50×20, at (7, 9) before
};

class PinEdgesTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinEdgesTest, PlacesTheViewAsTheMaskAndInsetsSay)
{
    const PinCase& c = GetParam();
    QWidget parent;
    parent.resize(200, 100);
    auto* child = new Box(QSize(50, 20), &parent);
    child->setGeometry(7, 9, 50, 20);
    pinEdges(child, &parent, EdgeMask(c.mask), c.insets);
    EXPECT_FALSE(translatesAutoresizingMaskIntoConstraints(child));
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(child->geometry(), c.expected);
    EXPECT_EQ(int(constraintsAffecting(child).size()), __builtin_popcount(unsigned(c.mask)));
}

INSTANTIATE_TEST_SUITE_P(
    Masks, PinEdgesTest,
    ::testing::Values(
        // An empty mask only turns translation off: the view keeps its place and its hint.
        PinCase{0, {}, QRect(7, 9, 50, 20)},
        // All four edges with insets (top 1, left 2, bottom 3, right 4).
        PinCase{15, {1, 2, 3, 4}, QRect(2, 1, 200 - 2 - 4, 100 - 1 - 3)},
        // Leading and trailing: the height stays the hint, the top where it was.
        PinCase{3, {5, 10, 5, 20}, QRect(10, 9, 170, 20)},
        // Leading, trailing and bottom.
        PinCase{11, {0, 0, 6, 0}, QRect(0, 100 - 6 - 20, 200, 20)},
        // Top and bottom: the width stays the hint.
        PinCase{12, {}, QRect(7, 0, 50, 100)},
        // Only trailing.
        PinCase{2, {0, 0, 0, 8}, QRect(200 - 8 - 50, 9, 50, 20)}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return "mask" + std::to_string(info.param.mask); });

TEST(EdgeMaskTest, BehavesAsAnOptionSet)
{
    EdgeMask mask{EdgeMask::leading, EdgeMask::trailing};
    EXPECT_EQ(mask.rawValue, 3);
    EXPECT_TRUE(mask.contains(EdgeMask::leading));
    EXPECT_FALSE(mask.contains(EdgeMask::top));
    mask.insert(EdgeMask::bottom);
    EXPECT_EQ(mask.rawValue, 11);
    EXPECT_EQ((EdgeMask::all - mask).rawValue, 4);
    EXPECT_EQ((mask ^ EdgeMask{EdgeMask::leading, EdgeMask::top}).rawValue, 14);
    EXPECT_TRUE(EdgeMask(3).isSubset(EdgeMask::all));
    EXPECT_TRUE(EdgeMask(3).isDisjoint(EdgeMask(12)));
    mask.remove(EdgeMask::trailing);
    EXPECT_EQ(mask.rawValue, 9);
    EXPECT_TRUE(EdgeMask().isEmpty());
}

TEST(LayoutConstraintTest, RequiredHoldAndPrioritiesDecideInOrder)
{
    QWidget parent;
    parent.resize(300, 200);
    auto* child = new QWidget(&parent);
    setTranslatesAutoresizingMaskIntoConstraints(child, false);
    auto width240 = widthAnchor(child).constraintEqualToConstant(240);
    width240->setPriority(200);
    auto width100 = widthAnchor(child).constraintEqualToConstant(100);
    width100->setPriority(900);
    auto atMost = widthAnchor(child).constraintLessThanOrEqualTo(widthAnchor(&parent), -80);
    LayoutConstraint::activate({width240, width100, atMost, leadingAnchor(child).constraintEqualTo(leadingAnchor(&parent)),
                                topAnchor(child).constraintEqualTo(topAnchor(&parent)),
                                heightAnchor(child).constraintEqualTo(widthAnchor(child), 0.5, 0)});
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(child->width(), 100);  // 900 beats 200
    EXPECT_EQ(child->height(), 50);  // proportional to the width

    width100->setActive(false);
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(child->width(), 220);  // 240 wanted, but at most parent − 80 (required)

    parent.resize(600, 200);
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(child->width(), 240);

    // A contradicting required constraint is left out; the others still hold.
    auto impossible = widthAnchor(child).constraintGreaterThanOrEqualTo(widthAnchor(&parent), 10);
    impossible->setActive(true);
    layoutSubtreeIfNeeded(&parent);
    EXPECT_LE(child->width(), 520);
}

TEST(LayoutConstraintTest, CentresAndFittingSize)
{
    QWidget parent;
    auto* child = new Box(QSize(80, 30));
    child->setParent(&parent);
    setTranslatesAutoresizingMaskIntoConstraints(child, false);
    LayoutConstraint::activate({centerXAnchor(child).constraintEqualTo(centerXAnchor(&parent)),
                                centerYAnchor(child).constraintEqualTo(centerYAnchor(&parent)),
                                leadingAnchor(child).constraintGreaterThanOrEqualTo(leadingAnchor(&parent), 20),
                                topAnchor(child).constraintGreaterThanOrEqualTo(topAnchor(&parent), 10)});
    EXPECT_EQ(fittingSize(&parent), QSize(120, 50));
    parent.resize(400, 300);
    layoutSubtreeIfNeeded(&parent);
    EXPECT_EQ(child->geometry(), QRect(160, 135, 80, 30));

    // A destroyed view takes its constraints with it.
    delete child;
    EXPECT_EQ(fittingSize(&parent), QSize(0, 0));
}

TEST(LayoutConstraintTest, SolvesAcrossLevelsAndFollowsSizeHints)
{
    QWidget root;
    root.resize(500, 400);
    auto* middle = new QWidget(&root);
    pinEdges(middle, &root, EdgeMask::all, {10, 10, 10, 10});
    auto* inner = new Box(QSize(60, 20), middle);
    setTranslatesAutoresizingMaskIntoConstraints(inner, false);
    LayoutConstraint::activate({leadingAnchor(inner).constraintEqualTo(leadingAnchor(middle)),
                                topAnchor(inner).constraintEqualTo(topAnchor(middle)),
                                // across levels: the inner view is as wide as the root minus 100
                                widthAnchor(inner).constraintEqualTo(widthAnchor(&root), 1, -100)});
    root.show();
    layoutSubtreeIfNeeded(&root);
    EXPECT_EQ(middle->geometry(), QRect(10, 10, 480, 380));
    EXPECT_EQ(inner->geometry(), QRect(0, 0, 400, 20));

    // A changed size hint is followed on the next event-loop turn, and so
    // is a resized root.
    inner->setHint(QSize(60, 45));
    QCoreApplication::processEvents();
    EXPECT_EQ(inner->height(), 45);
    root.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(middle->geometry(), QRect(10, 10, 280, 180));
    EXPECT_EQ(inner->width(), 200);
}

StackView* makeStack(UserInterfaceLayoutOrientation orientation, QList<Box*>& boxes, QList<QSize> hints)
{
    auto* stack = new StackView;
    stack->setOrientation(orientation);
    for (const auto& hint : hints) {
        auto* box = new Box(hint);
        boxes.append(box);
        stack->addArrangedSubview(box);
    }
    return stack;
}

TEST(StackViewTest, ColumnWithSpacingInsetsAndAlignment)
{
    QList<Box*> boxes;
    std::unique_ptr<StackView> stack(makeStack(UserInterfaceLayoutOrientation::vertical, boxes,
                                               {QSize(100, 20), QSize(50, 30), QSize(80, 10)}));
    stack->setSpacing(5);
    stack->setCustomSpacing(12, boxes[1]);
    stack->setEdgeInsets({4, 6, 8, 10});
    // Fitting size: widest view plus insets; heights, spacings and insets.
    EXPECT_EQ(fittingSize(stack.get()), QSize(6 + 100 + 10, 4 + 20 + 5 + 30 + 12 + 10 + 8));

    stack->resize(216, 89);
    layoutSubtreeIfNeeded(stack.get());
    // Centred in the cross axis between the insets (6 … 206).
    EXPECT_EQ(boxes[0]->geometry(), QRect(56, 4, 100, 20));
    EXPECT_EQ(boxes[1]->geometry(), QRect(81, 29, 50, 30));
    EXPECT_EQ(boxes[2]->geometry(), QRect(66, 71, 80, 10));

    stack->setAlignment(LayoutAttribute::leading);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[1]->x(), 6);
    stack->setAlignment(LayoutAttribute::width);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[2]->geometry(), QRect(6, 71, 200, 10));
}

TEST(StackViewTest, HiddenViewsDetachUnlessTold)
{
    QList<Box*> boxes;
    std::unique_ptr<StackView> stack(makeStack(UserInterfaceLayoutOrientation::horizontal, boxes,
                                               {QSize(40, 10), QSize(30, 10), QSize(20, 10)}));
    stack->setSpacing(10);
    EXPECT_EQ(fittingSize(stack.get()).width(), 40 + 10 + 30 + 10 + 20);
    boxes[1]->hide();
    EXPECT_EQ(stack->visibleArrangedSubviews().size(), 2);
    EXPECT_EQ(fittingSize(stack.get()).width(), 40 + 10 + 20);
    stack->resize(fittingSize(stack.get()));
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[2]->x(), 50);
    stack->setDetachesHiddenViews(false);
    EXPECT_EQ(fittingSize(stack.get()).width(), 40 + 10 + 30 + 10 + 20);
    boxes[1]->show();
    stack->setDetachesHiddenViews(true);
    EXPECT_EQ(fittingSize(stack.get()).width(), 110);
}

TEST(StackViewTest, Distributions)
{
    QList<Box*> boxes;
    std::unique_ptr<StackView> stack(makeStack(UserInterfaceLayoutOrientation::horizontal, boxes,
                                               {QSize(20, 10), QSize(40, 10), QSize(20, 10)}));
    stack->setSpacing(0);
    stack->resize(300, 10);

    stack->setDistribution(StackViewDistribution::fillEqually);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[0]->width(), 100);
    EXPECT_EQ(boxes[1]->geometry(), QRect(100, 0, 100, 10));

    stack->setDistribution(StackViewDistribution::fillProportionally);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[0]->width(), 75);
    EXPECT_EQ(boxes[1]->width(), 150);

    stack->setDistribution(StackViewDistribution::equalSpacing);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[0]->geometry(), QRect(0, 0, 20, 10));
    EXPECT_EQ(boxes[1]->geometry(), QRect(130, 0, 40, 10));  // gaps of 110
    EXPECT_EQ(boxes[2]->x(), 280);

    stack->setDistribution(StackViewDistribution::equalCentering);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[1]->x() + 20, 150);

    stack->setDistribution(StackViewDistribution::fill);
    setContentHuggingPriority(boxes[1], LayoutOrientation::horizontal, 200);
    layoutSubtreeIfNeeded(stack.get());
    EXPECT_EQ(boxes[0]->width(), 20);
    EXPECT_EQ(boxes[1]->width(), 260);  // hugs least, so it grows
}

TEST(StackViewTest, GravityAreas)
{
    StackView stack;
    stack.setSpacing(10);
    auto* a = new Box(QSize(30, 10));
    auto* b = new Box(QSize(20, 10));
    auto* c = new Box(QSize(40, 10));
    stack.addView(a, StackViewGravity::leading);
    stack.addView(b, StackViewGravity::center);
    stack.addView(c, StackViewGravity::trailing);
    EXPECT_EQ(fittingSize(&stack).width(), 30 + 10 + 20 + 10 + 40);
    stack.resize(400, 10);
    layoutSubtreeIfNeeded(&stack);
    EXPECT_EQ(a->x(), 0);
    EXPECT_EQ(c->x(), 360);
    // midway between the leading and trailing areas
    EXPECT_EQ(b->x(), 30 + (330 - 20) / 2);
    EXPECT_EQ(stack.viewsInGravity(StackViewGravity::center), QList<QWidget*>{b});
}

// The welcome screen's arrangement: a centred column, an area with a
// preferred width that gives way to a narrow window, an icon whose height
// gives way first.
TEST(StackViewTest, WelcomeScreenConstraints)
{
    QWidget view;
    auto* stack = new StackView(&view);
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setDistribution(StackViewDistribution::equalSpacing);
    auto* icon = new QWidget;
    auto* title = new QLabel(QStringLiteral("Welcome"));
    auto* area = new Box(QSize(100, 120));
    auto* button = new QPushButton(QStringLiteral("Proceed"));
    for (QWidget* w : {icon, static_cast<QWidget*>(title), static_cast<QWidget*>(area), static_cast<QWidget*>(button)})
        stack->addArrangedSubview(w);
    setTranslatesAutoresizingMaskIntoConstraints(stack, false);
    widthAnchor(icon).constraintEqualToConstant(200)->setActive(true);
    auto iconHeight = heightAnchor(icon).constraintEqualToConstant(240);
    iconHeight->setPriority(200);
    auto areaWidth = widthAnchor(area).constraintEqualToConstant(400);
    areaWidth->setPriority(900);
    auto buttonGap = topAnchor(button).constraintGreaterThanOrEqualTo(bottomAnchor(area), 32);
    buttonGap->setPriority(200);
    LayoutConstraint::activate({
        centerXAnchor(stack).constraintEqualTo(centerXAnchor(&view)),
        centerYAnchor(stack).constraintEqualTo(centerYAnchor(&view)),
        leadingAnchor(stack).constraintGreaterThanOrEqualTo(leadingAnchor(&view), 20),
        trailingAnchor(stack).constraintLessThanOrEqualTo(trailingAnchor(&view), -20),
        topAnchor(stack).constraintGreaterThanOrEqualTo(topAnchor(&view), 20),
        bottomAnchor(stack).constraintLessThanOrEqualTo(bottomAnchor(&view), -20),
        heightAnchor(icon).constraintGreaterThanOrEqualToConstant(64),
        widthAnchor(icon).constraintEqualTo(heightAnchor(icon)),
        iconHeight,
        widthAnchor(area).constraintLessThanOrEqualTo(widthAnchor(&view), -80),
        areaWidth,
        widthAnchor(button).constraintGreaterThanOrEqualToConstant(140),
        topAnchor(button).constraintGreaterThanOrEqualTo(bottomAnchor(area), 16),
        buttonGap,
    });
    view.resize(900, 800);
    layoutSubtreeIfNeeded(&view);
    EXPECT_EQ(area->width(), 400);
    EXPECT_EQ(icon->width(), 200);
    EXPECT_EQ(icon->height(), 200);  // width = height beats the 240 wish
    // The gap under the area: at least 16; the stack's hugging (250) beats the wish for 32 (200).
    EXPECT_GE(button->y() - area->geometry().bottom() - 1, 16);
    EXPECT_EQ(stack->geometry().center().x(), 450 - 1 + (stack->width() % 2));

    // A narrow window: the area gives way (at most the view's width − 80),
    // the stack stays inside its margins.
    view.resize(300, 800);
    layoutSubtreeIfNeeded(&view);
    EXPECT_EQ(area->width(), 220);
    EXPECT_GE(stack->x(), 20);
    EXPECT_LE(stack->geometry().right(), 280);
    // A low window: the margins hold; the icon keeps its square.
    view.resize(900, 300);
    layoutSubtreeIfNeeded(&view);
    EXPECT_EQ(icon->height(), icon->width());
    EXPECT_GE(stack->y(), 20);
    EXPECT_LE(stack->geometry().bottom(), 280);
}

}  // namespace

namespace {

// A row of three boxes in gravity areas inside a pinned stack, with
// different compression resistances, so that every size has one best
// layout.
struct GravityRow {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QList<QWidget*> views;

    GravityRow()
    {
        auto* stack = new StackView(root.get());
        stack->setSpacing(8);
        auto* a = new Box(QSize(40, 20));
        auto* b = new Box(QSize(30, 24));
        auto* c = new Box(QSize(50, 16));
        stack->addView(a, StackViewGravity::leading);
        stack->addView(b, StackViewGravity::leading);
        stack->addView(c, StackViewGravity::trailing);
        setContentCompressionResistancePriority(a, LayoutOrientation::horizontal, 760);
        setContentCompressionResistancePriority(b, LayoutOrientation::horizontal, 740);
        pinEdges(stack, root.get(), EdgeMask::all, {10, 10, 10, 10});
        views = {stack, a, b, c};
    }
};

QStringList refusedConstraints(const std::function<void()>& work)
{
    QStringList refused;
    Log::setSinkForTesting([&](const Log::Entry& entry) {
        if (entry.message.startsWith(QStringLiteral("Unable to satisfy"))) refused.append(entry.message);
    });
    work();
    Log::setSinkForTesting(nullptr);
    return refused;
}

}  // namespace

// Resizing a laid-out root finds its new layout from the previous one; the
// result is the layout solved afresh at that size, also across sizes at
// which its content no longer fits and constraints must give way.
TEST(LayoutConstraintTest, AResizedLayoutIsTheOneSolvedAfreshAtThatSize)
{
    GravityRow resized;
    const QSize sizes[] = {{400, 300}, {380, 300}, {600, 120}, {250, 500}, {90, 60}, {30, 10}, {401, 301}, {400, 300}};
    for (const QSize size : sizes) {
        resized.root->resize(size);
        layoutSubtreeIfNeeded(resized.root.get());
        GravityRow fresh;
        fresh.root->resize(size);
        layoutSubtreeIfNeeded(fresh.root.get());
        for (int i = 0; i < resized.views.size(); ++i)
            EXPECT_EQ(resized.views[i]->geometry(), fresh.views[i]->geometry())
                << size.width() << "x" << size.height() << ", view " << i;
    }
    // At 400 x 300: the trailing box at the end, the leading ones at their
    // sizes, each centred across the row (in the stack's coordinates).
    EXPECT_EQ(resized.views[3]->geometry(), QRect(380 - 50, (280 - 16) / 2, 50, 16));
    EXPECT_EQ(resized.views[2]->geometry(), QRect(40 + 8, (280 - 24) / 2, 30, 24));

    // A change of a constraint or of a size hint after resizing is followed.
    static_cast<Box*>(resized.views[1])->setHint(QSize(70, 20));
    layoutSubtreeIfNeeded(resized.root.get());
    EXPECT_EQ(resized.views[1]->width(), 70);
    EXPECT_EQ(resized.views[2]->x(), 70 + 8);
    auto narrow = widthAnchor(resized.views[3]).constraintEqualToConstant(25);
    narrow->setActive(true);
    resized.root->resize(410, 300);
    layoutSubtreeIfNeeded(resized.root.get());
    EXPECT_EQ(resized.views[3]->geometry(), QRect(390 - 25, (280 - 16) / 2, 25, 16));
}

// A stack that hugs its content at the required priority (as a stack of
// dashboard cards does) holds its edges to its views: given more room, its
// views share it, and nothing is left out or logged.
TEST(StackViewTest, RequiredHuggingHoldsTheEdgesToTheViews)
{
    QWidget cell;
    auto* stack = new StackView(&cell);
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setSpacing(0);
    stack->setDistribution(StackViewDistribution::fillEqually);
    stack->setHuggingPriority(LayoutPriorities::required, LayoutOrientation::horizontal);
    stack->setHuggingPriority(LayoutPriorities::required, LayoutOrientation::vertical);
    QList<QWidget*> cards;
    for (const QSize hint : {QSize(60, 20), QSize(90, 30)}) {
        auto* card = new QWidget;
        pinEdges(new Box(hint, card), card, EdgeMask::all, {8, 8, 8, 8});
        stack->addView(card, StackViewGravity::top);
        cards.append(card);
    }
    pinEdges(stack, &cell, EdgeMask::all);
    QSize fitting;
    const QStringList refused = refusedConstraints([&] {
        fitting = fittingSize(&cell);
        cell.resize(150, 300);
        cell.show();
        layoutSubtreeIfNeeded(&cell);
        cell.resize(170, 260);
        layoutSubtreeIfNeeded(&cell);
    });
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
    // The content's own size: the widest card, and equal heights of the tallest.
    EXPECT_EQ(fitting, QSize(90 + 16, 2 * (30 + 16)));
    EXPECT_EQ(cards[0]->geometry(), QRect(0, 0, 170, 130));
    EXPECT_EQ(cards[1]->geometry(), QRect(0, 130, 170, 130));

    // Across a row of views of different heights: each spans the row.
    StackView row;
    row.setHuggingPriority(LayoutPriorities::required, LayoutOrientation::vertical);
    auto* low = new Box(QSize(20, 10));
    auto* high = new Box(QSize(20, 40));
    row.addArrangedSubview(low);
    row.addArrangedSubview(high);
    EXPECT_TRUE(refusedConstraints([&] {
                    EXPECT_EQ(fittingSize(&row), QSize(20 + 8 + 20, 40));
                    row.resize(100, 50);
                    layoutSubtreeIfNeeded(&row);
                }).isEmpty());
    EXPECT_EQ(low->geometry(), QRect(0, 0, 20, 50));
    EXPECT_EQ(high->height(), 50);
}
