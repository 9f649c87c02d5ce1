#include "dashboard-grid/DashboardViewController.h"
#include "dashboard-grid/DashboardViewItem.h"
#include "dashboard-grid/NestedScrollView.h"

#include "HalvikUI/Appearance.h"
#include "appkit/Layout.h"
#include "foundation/NotificationCenter.h"
#include "shell/ViewHelpers.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Item = DashboardSection::Item;
using Kind = Item::Kind;
using Width = Item::WidthSizingMode;
using Height = Item::HeightSizingMode;
using Context = DashboardViewController::SizingContext;

Context context(double W, double spacing = 10, std::optional<double> scale = 1.0, double C = 600, double H = 0)
{
    Context c;
    c.availableWidth = W;
    c.containerHeight = C;
    c.headerHeight = H;
    c.interitemSpacing = spacing;
    c.scale = scale;
    return c;
}

Item sized(Width width, Height height = Height::fixed(100))
{
    return Item{Kind::simpleView(nullptr), std::move(width), std::move(height), false};
}

QSizeF size(const Item& item, const Context& c)
{
    return DashboardViewController::sizeForItem(item, c);
}

}  // namespace

TEST(DashboardSizingTest, WorkedExamplesAndEdgeCases)
{
    const Item fill = sized(Width::fill(300, 500, 3));
    EXPECT_EQ(size(fill, context(980)).width(), 320) << "three cells of 320";
    EXPECT_EQ(size(fill, context(900)).width(), 445) << "293.3 is not wider than 300: two cells of 445";

    const Item halves = sized(Width::conditionalFractions({{0.5, 0, 900}, {1, 0, 0}}));
    EXPECT_EQ(size(halves, context(1200)).width(), 600);
    EXPECT_EQ(size(halves, context(800)).width(), 800);

    struct Case {
        const char* name;
        Item item;
        Context context;
        QSizeF expected;
    };
    const Case cases[] = {
        {"before the first frame change W is -16: fill is one cell of width 0", fill, context(-16), {0, 100}},
        {"negative W takes the last fraction; a positive constant still gives a width",
         sized(Width::conditionalFractions({{0.5, 0, 900}, {0, 40, 100}})), context(-16), {40, 100}},
        {"a width equal to minWidth drops to n - 1 cells", sized(Width::fill(300, 1000, 3)), context(920), {455, 100}},
        {"one cell below minWidth keeps the narrow width", sized(Width::fill(300, 1000, 3)), context(250), {250, 100}},
        {"one cell capped at maxWidth", sized(Width::fill(300, 400, 1)), context(900), {400, 100}},
        {"maxItems bounds the count", sized(Width::fill(100, 1000, 2)), context(1010), {500, 100}},
        {"fixed sizes are not rounded to pixels, only down to points", sized(Width::fixed(99.9), Height::fixed(50.7)),
         context(500), {99, 50}},
        {"fraction of the container below its header", sized(Width::fixed(10), Height::fractionOfContainer(0.5, 10)),
         context(500, 10, 1.0, 600, 100), {10, 260}},
        {"raised to min", sized(Width::fixed(10), Height::fractionOfContainer(0.1, 0, 200.0)), context(500), {10, 200}},
        {"min above max yields max", sized(Width::fixed(10), Height::fractionOfContainer(1, 0, 500.0, 300.0)),
         context(500), {10, 300}},
        {"a negative height is 0", sized(Width::fixed(10), Height::fractionOfContainer(1, -900)), context(500), {10, 0}},
        {"conditional height: first entry that fits",
         sized(Width::fixed(10), Height::conditionalOnWidth({{1000, Height::fixed(300)}, {0, Height::fixed(200)}})),
         context(1200), {10, 300}},
        {"conditional height: else the last entry",
         sized(Width::fixed(10), Height::conditionalOnWidth({{1000, Height::fixed(300)}, {900, Height::fixed(200)}})),
         context(800), {10, 200}},
        {"a nested conditional height is resolved against the same W",
         sized(Width::fixed(10),
               Height::conditionalOnWidth({{0, Height::conditionalOnWidth({{700, Height::fixed(70)}, {0, Height::fixed(7)}})}})),
         context(800), {10, 70}},
        {"without a scale lengths round to whole points", sized(Width::conditionalFractions({{1.0 / 3, 0, 0}})),
         context(1000, 0, std::nullopt), {333, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(size(c.item, c.context), c.expected) << c.name;
}

TEST(DashboardSizingTest, ProgrammingErrorsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(size(sized(Width::conditionalFractions({})), context(500)), "Fatal error: no width fractions specified");
    EXPECT_DEATH(size(sized(Width::fixed(1), Height::conditionalOnWidth({})), context(500)),
                 "Fatal error: .conditionalOnWidth case not resolved");
    EXPECT_DEATH(size(sized(Width::fill(0, 100, 1)), context(500)), "Fatal error");
}

namespace {

// Sizes every cell with the dashboard's sizing at a chosen scale.
class ScaledSizes : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
public:
    std::vector<Item> items;
    Context sizing;
    int numberOfSections(CollectionView&) override { return 1; }
    int numberOfItemsInSection(CollectionView&, int) override { return int(items.size()); }
    std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAt(CollectionView&, const IndexPath&) override
    {
        return nullptr;
    }
    QWidget* viewForSupplementaryElementOfKind(CollectionView&, const QString&, const IndexPath&) override
    {
        return nullptr;
    }
    QSizeF sizeForItemAt(CollectionView&, CollectionViewFlowLayout&, const IndexPath& indexPath) override
    {
        return DashboardViewController::sizeForItem(items[size_t(indexPath.item)], sizing);
    }
    QSizeF referenceSizeForHeaderInSection(CollectionView&, CollectionViewFlowLayout&, int) override { return {}; }
};

}  // namespace

TEST(DashboardFlowLayoutTest, RowsOfFractionsThatAddUpToTheWidthNeverWrapAtAnyWidthOrScale)
{
    const double g = Appearance::goldenRatio;
    const std::vector<std::vector<double>> rows = {
        {1 / (g + 1), g / (g + 1)}, {0.5, 0.5}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.25, 0.25, 0.25, 0.25}, {1.0}};
    LifetimeToken alive;
    ScaledSizes sizes;
    CollectionView grid;
    auto layout = std::make_unique<CollectionViewFlowLayout>();
    layout->setSectionInset(QMarginsF(8, 8, 8, 8));
    CollectionViewFlowLayout* flow = layout.get();
    grid.setCollectionViewLayout(std::move(layout));
    grid.setDataSource(&sizes, alive.watch());
    grid.setDelegate(&sizes, alive.watch());
    int failures = 0;
    for (double scale : {1.0, 2.0, 3.0}) {
        for (const auto& fractions : rows) {
            sizes.items.clear();
            for (double f : fractions) sizes.items.push_back(sized(Width::conditionalFractions({{f, 0, 0}})));
            grid.reloadData();
            for (int W = 600; W <= 2400 && failures < 5; ++W) {
                sizes.sizing = context(W, 0, scale);
                grid.resize(W + 16, 100);
                flow->prepare();
                for (int i = 0; i < int(fractions.size()); ++i) {
                    if (flow->frameForItem({0, i}).top() != 8) {
                        ADD_FAILURE() << "wrapped at W " << W << ", scale " << scale << ", " << fractions.size()
                                      << " cells: cell " << i << " at " << flow->frameForItem({0, i}).left() << ", "
                                      << flow->frameForItem({0, i}).top() << " width "
                                      << flow->frameForItem({0, i}).width();
                        ++failures;
                        break;
                    }
                }
            }
        }
    }
}

TEST(DashboardFlowLayoutTest, PlacesHeadersInsetsAndRowsAndWrapsWhatDoesNotFit)
{
    LifetimeToken alive;
    ScaledSizes sizes;
    sizes.sizing = context(0);
    for (int i = 0; i < 3; ++i) sizes.items.push_back(sized(Width::fixed(300), Height::fixed(40 + 10 * i)));
    CollectionView grid;
    auto layout = std::make_unique<CollectionViewFlowLayout>();
    layout->setSectionInset(QMarginsF(8, 8, 8, 8));
    layout->setMinimumInteritemSpacing(10);
    layout->setMinimumLineSpacing(5);
    CollectionViewFlowLayout* flow = layout.get();
    grid.setCollectionViewLayout(std::move(layout));
    grid.setDataSource(&sizes, alive.watch());
    grid.setDelegate(&sizes, alive.watch());
    grid.resize(8 + 300 + 10 + 300 + 8, 10);  // two cells fit exactly
    flow->prepare();
    EXPECT_EQ(flow->frameForItem({0, 0}), QRectF(8, 8, 300, 40));
    EXPECT_EQ(flow->frameForItem({0, 1}), QRectF(318, 8, 300, 50));
    EXPECT_EQ(flow->frameForItem({0, 2}), QRectF(8, 8 + 50 + 5, 300, 60)) << "the row is as tall as its tallest cell";
    EXPECT_EQ(flow->collectionViewContentSize().height(), 8 + 50 + 5 + 60 + 8);
    EXPECT_TRUE(flow->frameForItem({0, 3}).isNull());
}

namespace {

class CountingGrid : public DashboardViewController {
public:
    int sizeQuestions = 0;
    QSizeF sizeForItemAt(CollectionView& view, CollectionViewFlowLayout& layout, const IndexPath& indexPath) override
    {
        ++sizeQuestions;
        return DashboardViewController::sizeForItemAt(view, layout, indexPath);
    }
};

class TitledController : public ViewController {
public:
    explicit TitledController(const QString& title) { setTitle(title); }
};

struct Grid {
    std::shared_ptr<CountingGrid> controller = std::make_shared<CountingGrid>();
    QWidget window;

    Grid(int width, int height)
    {
        window.resize(width, height);
        QWidget* view = controller->view();
        view->setParent(&window);
        pinEdges(view, &window, EdgeMask::all);
        window.show();
        layoutSubtreeIfNeeded(&window);
        settle();
    }
    CollectionView* grid() const { return controller->collectionView(); }
    NestedScrollView* scrollView() const { return qobject_cast<NestedScrollView*>(grid()->enclosingScrollView()); }
    void resize(int width, int height)
    {
        window.resize(width, height);
        layoutSubtreeIfNeeded(&window);
        settle();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        grid()->layoutIfNeeded();
    }
    QRect frameOf(const IndexPath& indexPath) const
    {
        auto item = grid()->itemAt(indexPath);
        return item ? item->view()->geometry() : QRect();
    }
};

Item fullWidthView(const DashboardSection::ViewPointer& view, bool fullWidth)
{
    return Item{Kind::simpleView(view), Width::fill(1, std::numeric_limits<double>::max(), 1),
                Height::fractionOfContainer(1, 0), fullWidth};
}

}  // namespace

TEST(DashboardViewControllerTest, SectionInsetsAreEightUnlessTheFirstItemIsFullWidth)
{
    Grid grid(1000, 700);
    auto* flow = dynamic_cast<DashboardViewFlowLayout*>(grid.grid()->collectionViewLayout());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->dashboardViewController(), grid.controller.get());
    EXPECT_EQ(flow->minimumInteritemSpacing(), 0);
    EXPECT_EQ(flow->minimumLineSpacing(), 0);

    grid.controller->setSections({});
    EXPECT_EQ(flow->sectionInset(), QMarginsF(8, 8, 8, 8)) << "an empty list keeps the 8-point inset";

    auto view = DashboardSection::retainView(new QWidget);
    auto later = DashboardSection::retainView(new QWidget);
    grid.controller->setSections({DashboardSection{{fullWidthView(view, true)}, nullptr},
                                  DashboardSection{{fullWidthView(later, false)}, nullptr}});
    EXPECT_EQ(flow->sectionInset(), QMarginsF(0, 0, 0, 0)) << "one inset for every section";
    grid.settle();
    EXPECT_EQ(grid.frameOf({0, 0}).topLeft(), QPoint(0, 0));

    grid.controller->setSections({DashboardSection{{fullWidthView(later, false), fullWidthView(view, true)}, nullptr}});
    EXPECT_EQ(flow->sectionInset(), QMarginsF(8, 8, 8, 8)) << "only the first item decides";

    // Sections given before the view loads keep their inset.
    DashboardViewController early;
    early.setSections({DashboardSection{{fullWidthView(view, true)}, nullptr}});
    early.loadViewIfNeeded();
    EXPECT_EQ(dynamic_cast<CollectionViewFlowLayout*>(early.collectionView()->collectionViewLayout())->sectionInset(),
              QMarginsF(0, 0, 0, 0));
}

TEST(DashboardViewControllerTest, EveryWidthChangeAsksForEveryCellSizeAgain)
{
    Grid grid(1000, 700);
    std::vector<Item> items;
    std::vector<std::shared_ptr<ViewController>> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_shared<TitledController>(QStringLiteral("Card %1").arg(i)));
        items.push_back(Item{Kind::viewController(children.back()), Width::fill(300, 2000, 4), Height::fixed(200), false});
    }
    grid.controller->setSections({DashboardSection{items, nullptr}});
    grid.settle();
    const int viewport = grid.scrollView()->viewport()->width();
    EXPECT_EQ(grid.controller->collectionViewBounds().width(), viewport);
    // W = viewport − 16; three cells of (W ÷ 3) fit, the fourth wraps.
    const int W = viewport - 16;
    const int n = W / 300 >= 4 ? 4 : 3;
    EXPECT_EQ(grid.frameOf({0, 0}).width(), int(std::floor(double(W) / n)));
    EXPECT_EQ(grid.frameOf({0, 0}).topLeft(), QPoint(8, 8));

    const int before = grid.controller->sizeQuestions;
    grid.resize(700, 700);
    EXPECT_GE(grid.controller->sizeQuestions - before, 4) << "no cached sizes: all four asked again";
    const int narrow = grid.scrollView()->viewport()->width() - 16;
    EXPECT_EQ(grid.frameOf({0, 0}).width(), int(std::floor(double(narrow) / 2)));
    EXPECT_EQ(grid.frameOf({0, 2}).top(), 8 + 200) << "the third card starts the second row";

    // A header size change asks again as well.
    const int beforeHeader = grid.controller->sizeQuestions;
    NotificationCenter::defaultCenter().post(QStringLiteral("ProjectAndTimeHeaderView.sizeChangedNotification"), nullptr);
    grid.settle();
    EXPECT_GE(grid.controller->sizeQuestions - beforeHeader, 4);
}

TEST(DashboardViewControllerTest, CellsShowCardsAndBareViewsAndHeadersAndAreEmptiedWhenTheyGo)
{
    Grid grid(1000, 700);
    auto child = std::make_shared<TitledController>(QStringLiteral("Apps"));
    auto bare = DashboardSection::retainView(new QWidget);
    auto header = DashboardSection::retainView(new QWidget);
    header->setMinimumHeight(30);
    header->setMaximumHeight(30);
    grid.controller->setSections(
        {DashboardSection{{Item{Kind::viewController(child), Width::fixed(400), Height::fixed(300), false},
                           Item{Kind::simpleView(bare), Width::fixed(300), Height::fractionOfContainer(0.5, 0), false}},
                          header}});
    grid.settle();

    auto card = std::dynamic_pointer_cast<DashboardViewItem>(grid.grid()->itemAt({0, 0}));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(child->parentViewController(), card.get());
    EXPECT_EQ(card->titleLabel()->text(), "Apps");
    auto plain = std::dynamic_pointer_cast<TrivialCollectionViewItem>(grid.grid()->itemAt({0, 1}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->subview(), bare.get());

    QWidget* container = grid.grid()->headerAt(0);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(header->parentWidget(), container);
    EXPECT_EQ(container->geometry().top(), 0);
    EXPECT_EQ(container->height(), 30);
    EXPECT_EQ(grid.frameOf({0, 0}).top(), 30 + 8) << "cells start below the header and the inset";
    const int visibleHeight = grid.scrollView()->height();
    EXPECT_EQ(grid.frameOf({0, 1}).height(), int(std::floor((visibleHeight - 16 - 30) * 0.5)))
        << "half the visible height less insets and header";
    EXPECT_EQ(grid.scrollView()->verticalScrollElasticity(), ScrollElasticity::none) << "content fits";

    // A new list ends the cells: the card lets its child go, the plain cell its view.
    grid.controller->setSections({});
    grid.settle();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_EQ(plain->subview(), nullptr);
    EXPECT_EQ(bare->parentWidget(), nullptr);
    EXPECT_EQ(header->parentWidget(), nullptr);
    EXPECT_TRUE(grid.grid()->visibleItems().empty());

    // Out of range: no size, an empty plain cell.
    EXPECT_EQ(grid.controller->sizeForItemAt(*grid.grid(), *dynamic_cast<CollectionViewFlowLayout*>(grid.grid()->collectionViewLayout()), {3, 0}),
              QSizeF(0, 0));
    auto empty = std::dynamic_pointer_cast<TrivialCollectionViewItem>(
        grid.controller->itemForRepresentedObjectAt(*grid.grid(), {0, 7}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->subview(), nullptr);
}

TEST(DashboardViewControllerTest, TallContentScrollsAndOnlyCellsNearTheVisibleAreaAreShown)
{
    Grid grid(800, 400);
    std::vector<Item> items;
    std::vector<std::shared_ptr<ViewController>> children;
    for (int i = 0; i < 12; ++i) {
        children.push_back(std::make_shared<TitledController>(QStringLiteral("Card %1").arg(i)));
        items.push_back(Item{Kind::viewController(children.back()), Width::fill(2000, 5000, 1), Height::fixed(300), false});
    }
    grid.controller->setSections({DashboardSection{items, nullptr}});
    grid.settle();
    EXPECT_EQ(grid.grid()->height(), 8 + 12 * 300 + 8);
    EXPECT_EQ(grid.scrollView()->verticalScrollElasticity(), ScrollElasticity::automatic);
    EXPECT_EQ(grid.scrollView()->viewport()->width(), grid.scrollView()->width())
        << "the scroll bar floats over the content: cell widths never depend on it";
    bool scrollBarShown = false;
    for (auto* bar : grid.scrollView()->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisibleTo(grid.scrollView())) scrollBarShown = true;
    EXPECT_TRUE(scrollBarShown);
    EXPECT_NE(grid.grid()->itemAt({0, 0}), nullptr);
    EXPECT_EQ(grid.grid()->itemAt({0, 11}), nullptr) << "far below: not shown";
    EXPECT_EQ(children[11]->parentViewController(), nullptr);

    grid.scrollView()->verticalScrollBar()->setValue(grid.scrollView()->verticalScrollBar()->maximum());
    grid.settle();
    EXPECT_NE(grid.grid()->itemAt({0, 11}), nullptr);
    EXPECT_EQ(grid.grid()->itemAt({0, 0}), nullptr) << "scrolled away: emptied and reused";
    EXPECT_EQ(children[0]->parentViewController(), nullptr);
    ASSERT_NE(children[11]->parentViewController(), nullptr);
    EXPECT_EQ(children[11]->viewIfLoaded()->isVisibleTo(&grid.window), true);
}

TEST(DashboardViewControllerTest, DestroyingTheGridLeavesTheSectionsViewsAlive)
{
    auto bare = DashboardSection::retainView(new QWidget);
    auto header = DashboardSection::retainView(new QWidget);
    header->setMinimumHeight(20);
    auto child = std::make_shared<TitledController>(QStringLiteral("Kept"));
    {
        Grid grid(600, 400);
        grid.controller->setSections({DashboardSection{
            {Item{Kind::simpleView(bare), Width::fixed(100), Height::fixed(100), false},
             Item{Kind::viewController(child), Width::fixed(100), Height::fixed(100), false}},
            header}});
        grid.settle();
        ASSERT_NE(bare->parentWidget(), nullptr);
    }
    QPointer<QWidget> watchBare(bare.get()), watchHeader(header.get());
    EXPECT_TRUE(watchBare);
    EXPECT_TRUE(watchHeader);
    EXPECT_EQ(bare->parentWidget(), nullptr);
    EXPECT_EQ(header->parentWidget(), nullptr);
    EXPECT_NE(child->view(), nullptr);
}

TEST(DashboardViewControllerTest, WorksInsideAPlainBoxLayoutToo)
{
    auto controller = std::make_shared<DashboardViewController>();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(controller->view());
    window.resize(900, 600);
    window.show();
    auto child = std::make_shared<TitledController>(QStringLiteral("Apps"));
    controller->setSections(
        {DashboardSection{{Item{Kind::viewController(child), Width::fill(1, 1e9, 1), Height::fixed(200), false}}, nullptr}});
    QCoreApplication::processEvents();
    controller->collectionView()->layoutIfNeeded();
    EXPECT_EQ(controller->collectionView()->enclosingScrollView()->size(), QSize(900, 600));
    auto cell = controller->collectionView()->itemAt({0, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->view()->geometry(), QRect(8, 8, 900 - 16, 200));
}

TEST(DashboardViewControllerTest, AHeaderThatChangesItsHeightMovesTheCellsOnceItSaysSo)
{
    Grid grid(800, 600);
    auto header = DashboardSection::retainView(new QWidget);
    header->setFixedHeight(30);
    auto bare = DashboardSection::retainView(new QWidget);
    grid.controller->setSections(
        {DashboardSection{{Item{Kind::simpleView(bare), Width::fixed(200), Height::fractionOfContainer(1, 0), false}},
                          header}});
    grid.settle();
    const int visible = grid.scrollView()->height() - 16;
    EXPECT_EQ(grid.frameOf({0, 0}), QRect(8, 30 + 8, 200, visible - 30));

    header->setFixedHeight(50);
    NotificationCenter::defaultCenter().post(QStringLiteral("ProjectAndTimeHeaderView.sizeChangedNotification"),
                                             header.get());
    grid.settle();
    EXPECT_EQ(grid.grid()->headerAt(0)->height(), 50);
    EXPECT_EQ(grid.frameOf({0, 0}), QRect(8, 50 + 8, 200, visible - 50)) << "below the taller header, and shorter";
}
