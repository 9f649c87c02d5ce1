#include "dashboard-grid/DashboardElement.h"
#include "dashboard-grid/DashboardViewItem.h"

#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/Layout.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using Kind = DashboardSection::Item::Kind;

class Child : public ViewController {
public:
    explicit Child(const QString& title = {}) { setTitle(title); }
};

class ElementChild : public ViewController, public DashboardElement {
public:
    explicit ElementChild(const QString& title, bool withTitleView, bool withAccessory)
    {
        setTitle(title);
        if (withTitleView) m_title = new QLabel(QStringLiteral("custom title"));
        if (withAccessory) m_accessory = new QLabel(QStringLiteral("share"));
    }
    ~ElementChild() override
    {
        delete m_title.data();
        delete m_accessory.data();
    }
    QWidget* titleView() const override { return m_title.data(); }
    QWidget* accessoryView() const override { return m_accessory.data(); }

private:
    QPointer<QWidget> m_title;
    QPointer<QWidget> m_accessory;
};

std::shared_ptr<DashboardViewItem> card(const std::shared_ptr<ViewController>& child, bool fullWidth = false)
{
    auto item = std::make_shared<DashboardViewItem>();
    item->setFullWidth(fullWidth);
    item->setContents(Kind::viewController(child));
    item->loadViewIfNeeded();  // builds the card
    return item;
}

QList<QWidget*> titleRow(const DashboardViewItem& item)
{
    return item.titleStackView()->arrangedSubviews();
}

bool showsTitleRow(const DashboardViewItem& item)
{
    return item.mainStackView()->arrangedSubviews().contains(item.titleStackView());
}

}  // namespace

TEST(DashboardViewItemTest, TitleRowFollowsTheChildAndTheCardsWidth)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ViewController>()> make;
        bool fullWidth;
        bool titleLabel;
        bool titleView;
        bool accessory;
    };
    const Case cases[] = {
        {"a titled child", [] { return std::make_shared<Child>("Apps"); }, false, true, false, false},
        {"full width: no label even with a title", [] { return std::make_shared<Child>("Apps"); }, true, false, false,
         false},
        {"an empty title and no element views: no title row", [] { return std::make_shared<Child>(); }, false, false,
         false, false},
        {"full width keeps the element's views",
         [] { return std::make_shared<ElementChild>("Apps", true, true); }, true, false, true, true},
        {"the element's title view replaces the label",
         [] { return std::make_shared<ElementChild>("Apps", true, false); }, false, false, true, false},
        {"only an accessory: the label and the accessory",
         [] { return std::make_shared<ElementChild>("Projects", false, true); }, false, true, false, true},
    };
    for (const auto& c : cases) {
        auto child = c.make();
        auto item = card(child, c.fullWidth);
        const auto row = titleRow(*item);
        auto* element = dynamic_cast<DashboardElement*>(child.get());
        EXPECT_EQ(row.contains(item->titleLabel()), c.titleLabel) << c.name;
        EXPECT_EQ(element && element->titleView() && row.contains(element->titleView()), c.titleView) << c.name;
        EXPECT_EQ(element && element->accessoryView() && row.contains(element->accessoryView()), c.accessory) << c.name;
        if (c.accessory)
            EXPECT_TRUE(item->titleStackView()->viewsInGravity(StackViewGravity::trailing).contains(element->accessoryView()))
                << c.name;
        EXPECT_EQ(showsTitleRow(*item), c.titleLabel || c.titleView || c.accessory) << c.name;
        EXPECT_EQ(item->mainStackView()->arrangedSubviews().last(), child->view()) << c.name << ": the child below";
        EXPECT_EQ(child->parentViewController(), item.get()) << c.name;
        const EdgeInsets expected = c.fullWidth ? EdgeInsets{8, 0, 0, 0} : EdgeInsets{8, 8, 8, 8};
        EXPECT_EQ(item->mainStackView()->edgeInsets(), expected) << c.name;
    }
}

TEST(DashboardViewItemTest, StylesTheTitleRowOnce)
{
    auto item = card(std::make_shared<Child>("Apps"));
    EXPECT_EQ(item->titleStackView()->edgeInsets(), (EdgeInsets{0, 6, 6, 6}));
    ASSERT_NE(item->underline(), nullptr);
    EXPECT_EQ(item->underline()->parentWidget(), item->titleStackView());
    EXPECT_FALSE(titleRow(*item).contains(item->underline())) << "a plain subview, not arranged";
    EXPECT_EQ(item->underline()->thickness(), 1.0);
    item->rebuild();
    EXPECT_EQ(item->underline()->parentWidget(), item->titleStackView()) << "the underline stays through rebuilds";
}

TEST(DashboardViewItemTest, RebuildsOnTitleChangesAndTearsEverythingDownFirst)
{
    auto first = std::make_shared<Child>("Before");
    auto item = card(first);
    first->setTitle(QStringLiteral("After"));
    EXPECT_EQ(item->titleLabel()->text(), "After");
    EXPECT_TRUE(item->hasTitleSubscription());

    auto second = std::make_shared<Child>("Second");
    item->setRepresentedObject(QVariant::fromValue(Kind::viewController(second)));
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_NE(first->view()->parentWidget(), item->mainStackView()) << "the earlier child's view left";
    ASSERT_EQ(item->childViewControllers().size(), 1u);
    EXPECT_EQ(item->childViewControllers().front(), second);
    first->setTitle(QStringLiteral("Ignored"));
    EXPECT_EQ(item->titleLabel()->text(), "Second") << "the earlier child is no longer observed";

    item->setRepresentedObject(QVariant(QStringLiteral("not a cell kind")));
    EXPECT_FALSE(item->contents().has_value());
    EXPECT_TRUE(item->childViewControllers().empty());
    EXPECT_TRUE(item->mainStackView()->arrangedSubviews().isEmpty());
    EXPECT_FALSE(item->hasTitleSubscription());

    item->setRepresentedObject(QVariant::fromValue(Kind::simpleView(DashboardSection::retainView(new QWidget))));
    EXPECT_TRUE(item->contents().has_value());
    EXPECT_TRUE(item->mainStackView()->arrangedSubviews().isEmpty()) << "simple views stay out of cards";
}

TEST(DashboardViewItemTest, ACopyShowsTheSameChildWhichEndsInTheLaterCard)
{
    auto child = std::make_shared<Child>("Shared");
    auto original = card(child, true);
    auto copy = original->copy();
    EXPECT_FALSE(copy->isFullWidth());
    copy->loadViewIfNeeded();
    EXPECT_EQ(child->parentViewController(), copy.get());
    EXPECT_EQ(child->view()->parentWidget(), copy->mainStackView());
    EXPECT_EQ(copy->titleLabel()->text(), "Shared") << "not full width: titled";

    child->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(child->parentViewController(), copy.get()) << "the earlier card does not take it back";
    EXPECT_EQ(child->view()->parentWidget(), copy->mainStackView());
    EXPECT_EQ(copy->titleLabel()->text(), "Renamed");
    EXPECT_TRUE(original->childViewControllers().empty());

    original.reset();
    EXPECT_EQ(child->parentViewController(), copy.get()) << "destroying the earlier card leaves the child alone";
}

TEST(StackedDashboardItemViewTest, StacksOneCardPerControllerSharingTheHeightEqually)
{
    auto top = std::make_shared<Child>("Total");
    auto bottom = std::make_shared<Child>("Score");
    StackedDashboardItemView stack({top, bottom});
    ASSERT_EQ(stack.items().size(), 2u);
    EXPECT_EQ(stack.orientation(), UserInterfaceLayoutOrientation::vertical);
    EXPECT_EQ(stack.distribution(), StackViewDistribution::fillEqually);
    EXPECT_EQ(stack.spacing(), 0);
    EXPECT_EQ(stack.arrangedSubviews(), (QList<QWidget*>{stack.items()[0]->view(), stack.items()[1]->view()}));
    EXPECT_EQ(top->parentViewController(), stack.items()[0].get());
    EXPECT_EQ(bottom->parentViewController(), stack.items()[1].get());
    EXPECT_FALSE(stack.items()[0]->isFullWidth());
    EXPECT_EQ(stack.items()[1]->titleLabel()->text(), "Score");
}

// In its cell (pinned as the grid pins a simple view) the stack holds its
// cards to its edges: they fill the cell's width and share its height, and
// no constraint has to be left out for it.
TEST(StackedDashboardItemViewTest, TheCardsFillTheCellWithoutConflicts)
{
    auto top = std::make_shared<Child>("Total time");
    auto bottom = std::make_shared<Child>("Productivity score");
    QStringList refused;
    Log::setSinkForTesting([&](const Log::Entry& entry) {
        if (entry.message.startsWith(QStringLiteral("Unable to satisfy"))) refused.append(entry.message);
    });
    {
        // The grid's cell is a child of the grid (a window would keep its
        // content's fitting width as its minimum).
        QWidget grid;
        grid.resize(400, 400);
        auto* cell = new QWidget(&grid);
        auto* stack = new StackedDashboardItemView({top, bottom});
        stack->setParent(cell);
        pinEdges(stack, cell, EdgeMask::all);
        grid.show();
        for (const QSize size : {QSize(150, 324), QSize(150, 260), QSize(206, 300)}) {
            cell->setGeometry(QRect(QPoint(8, 8), size));
            QApplication::processEvents();
            layoutSubtreeIfNeeded(cell);
            const int half = size.height() / 2;
            EXPECT_EQ(stack->items()[0]->view()->geometry(), QRect(0, 0, size.width(), half)) << size.height();
            EXPECT_EQ(stack->items()[1]->view()->geometry(), QRect(0, half, size.width(), size.height() - half))
                << size.height();
        }
    }
    Log::setSinkForTesting(nullptr);
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
}

// The Overview's tiles are narrow cards: a title that does not fit on one
// line takes a second one, broken at words, so the whole title shows (the
// tile titles at the tiles' widths), and the child's view starts below it.
TEST(DashboardViewItemTest, ANarrowCardShowsItsWholeTitleOnTwoLines)
{
    struct Case {
        const char* title;
        int cardWidth;  // the tile stack's 150 points, a small stack at 1124 points, a half-width card
    };
    const Case cases[] = {
        {"Total time", 150},
        {"Productivity score", 150},
        {"Most active weekdays", 206},
        {"Most active hours", 206},
        {"Most productive weekdays", 206},
        {"Most productive hours", 206},
        {"Projects & Time Entries", 560},
    };
    // A card is placed in its cell as the grid places it (a window would
    // keep the title's one-line width as its minimum).
    const auto placed = [](DashboardViewItem& item, QWidget& cell, int width) {
        QWidget* view = item.view();
        view->setParent(&cell);
        cell.resize(width, 160);
        view->setGeometry(0, 0, width, 160);
        cell.show();
        QApplication::processEvents();
        layoutSubtreeIfNeeded(view);
        return view;
    };
    for (const Case& c : cases) {
        auto child = std::make_shared<Child>(QString::fromLatin1(c.title));
        auto item = card(child);
        QWidget cell;
        QWidget* view = placed(*item, cell, c.cardWidth);
        const QLabel* label = item->titleLabel();
        const QStringList lines = item->titleLines();
        // The title row's room: the card's insets (8) and the row's (6).
        const int room = c.cardWidth - 2 * 8 - 2 * 6;
        const bool fitsOneLine = label->fontMetrics().horizontalAdvance(QString::fromLatin1(c.title)) <= room;
        if (fitsOneLine) EXPECT_LE(label->width(), room) << c.title;
        else EXPECT_EQ(label->width(), room) << c.title;
        EXPECT_EQ(int(lines.size()), fitsOneLine ? 1 : 2) << c.title;
        EXPECT_EQ(lines.join(QLatin1Char(' ')), QString::fromLatin1(c.title)) << c.title << ": nothing cut";
        for (const QString& line : lines)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << c.title << ": " << line.toStdString();
        EXPECT_GE(label->height(), int(lines.size()) * label->fontMetrics().height()) << c.title;
        EXPECT_GE(child->view()->y(), item->titleStackView()->geometry().bottom()) << c.title << ": the child below";
        EXPECT_LE(label->mapTo(view, QPoint(label->width(), 0)).x(), c.cardWidth - 8 - 6) << c.title;
        view->setParent(nullptr);  // the card's view goes with the card
    }

    // Narrower still: the second line is cut at its tail.
    auto child = std::make_shared<Child>(QStringLiteral("Most productive weekdays"));
    auto item = card(child);
    QWidget cell;
    placed(*item, cell, 110);
    const QStringList lines = item->titleLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    item->view()->setParent(nullptr);
}
