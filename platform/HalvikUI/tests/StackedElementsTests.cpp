#include "HalvikUI/StackedElementsViewController.h"

#include "appkit/Layout.h"
#include "simulator/Desktop.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class Page : public StackedElementsViewController {
public:
    using StackedElementsViewController::StackedElementsViewController;
    EdgeInsets stackInsets() const override { return {40, 40, 40, 40}; }
};

TEST(StackedElementsTest, BuildsOneViewPerElementInOrderAndGravity)
{
    StackedElementSharedProperties shared;
    shared.width = 300;
    auto page = std::make_shared<Page>(std::vector<StackedElementPointer>{
        TextElement::system(QStringLiteral("**Title**"), QFont::Bold, std::nullopt, Qt::AlignCenter, StackViewGravity::top, shared),
        SpacerElement::normal(),
        std::make_shared<ImageElement>(QIcon(), QSize(64, 64)),
        TextElement::infoLabel(QStringLiteral("Small print"), QFont::Normal, QColor(Qt::gray), StackViewGravity::bottom),
    });
    QWidget* view = page->view();
    ASSERT_EQ(page->elementViews().size(), 4u);
    StackView* stack = page->stackView();
    EXPECT_EQ(stack->orientation(), UserInterfaceLayoutOrientation::vertical);
    EXPECT_EQ(stack->viewsInGravity(StackViewGravity::top).size(), 3);
    EXPECT_EQ(stack->viewsInGravity(StackViewGravity::bottom).size(), 1);

    auto* title = qobject_cast<QLabel*>(page->elementViews()[0].data());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::MarkdownText);
    EXPECT_EQ(title->width(), 300);
    EXPECT_FALSE(title->openExternalLinks());

    view->resize(700, 500);
    layoutSubtreeIfNeeded(view);
    EXPECT_EQ(stack->geometry(), QRect(40, 40, 620, 420));
    EXPECT_EQ(title->y(), 0);
    EXPECT_EQ(title->x(), (620 - 300) / 2);
    EXPECT_EQ(page->elementViews()[1]->height(), 20);
    // The info label sits at the bottom of the stack.
    QWidget* info = page->elementViews()[3];
    EXPECT_EQ(info->geometry().bottom() + 1, 420);

    // New elements replace the views.
    page->setElements({SpacerElement::small()});
    ASSERT_EQ(page->elementViews().size(), 1u);
    EXPECT_EQ(stack->arrangedSubviews().size(), 1);
}

TEST(StackedElementsTest, CustomViewsSurviveRebuildsAndComeBackWhenDropped)
{
    auto* button = new QPushButton(QStringLiteral("Connect"));
    QPointer<QPushButton> watch(button);
    auto page = std::make_shared<StackedElementsViewController>(
        std::vector<StackedElementPointer>{std::make_shared<CustomViewElement>(button)});
    page->loadViewIfNeeded();
    EXPECT_EQ(button->parentWidget(), page->stackView());
    page->setElements({std::make_shared<CustomViewElement>(button), SpacerElement::viewSpacing()});
    ASSERT_TRUE(watch);
    EXPECT_EQ(button->parentWidget(), page->stackView());
    page->setElements({SpacerElement::viewSpacing()});
    ASSERT_TRUE(watch);
    EXPECT_EQ(button->parentWidget(), nullptr);
    delete button;
}

TEST(StackedElementsTest, OnlyHttpsLinksOpenThroughTheWorkspace)
{
    auto desktop = std::make_shared<SimulatedDesktop>();
    ScopedDesktop scoped(desktop);
    EXPECT_FALSE(TextElement::openLink(QStringLiteral("x-apple.systempreferences:com.apple.preferences.internetaccounts")));
    EXPECT_FALSE(TextElement::openLink(QStringLiteral("http://example.org/")));
    EXPECT_FALSE(TextElement::openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(desktop->log(DesktopLogEntry::Kind::openURL).isEmpty());
    EXPECT_TRUE(TextElement::openLink(QStringLiteral("https://example.org/help")));
    const auto opened = desktop->log(DesktopLogEntry::Kind::openURL);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().target, QStringLiteral("https://example.org/help"));
}

// A page whose own text rebuilds it from inside the text's link signal.
class SelfRebuildingPage : public StackedElementsViewController {
public:
    SelfRebuildingPage() { setElements(makeElements()); }
    std::vector<StackedElementPointer> makeElements()
    {
        auto text = TextElement::system(QStringLiteral("[Again](https://example.org/)"), QFont::Normal, std::nullopt,
                                        Qt::AlignLeft, StackViewGravity::top);
        text->setLinkHandler([this](const QString&) {
            ++rebuilds;
            setElements(makeElements());
            return true;
        });
        return {text};
    }
    int rebuilds = 0;
};

TEST(StackedElementsTest, AViewWhoseOwnSignalRebuildsThePageOutlivesTheSignal)
{
    auto desktop = std::make_shared<SimulatedDesktop>();
    ScopedDesktop scoped(desktop);
    SelfRebuildingPage page;
    page.loadViewIfNeeded();
    // The text fills the column: its label sits in the row that places it.
    QPointer<QLabel> label = page.elementViews()[0]->findChild<QLabel*>();
    ASSERT_TRUE(label);
    emit label->linkActivated(QStringLiteral("https://example.org/"));
    EXPECT_EQ(page.rebuilds, 1);
    // The handler answered: nothing was opened.
    EXPECT_TRUE(desktop->log(DesktopLogEntry::Kind::openURL).isEmpty());
    ASSERT_TRUE(label);  // gone only once the event loop gets to it
    EXPECT_FALSE(label->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(label);
    EXPECT_NE(page.elementViews()[0].data(), nullptr);
}

TEST(StackedElementsTest, PageOwnedViewsAreHandedBackNeverDeleted)
{
    auto box = std::make_unique<QCheckBox>(QStringLiteral("Mine"));
    StackedElementsViewController page({std::make_shared<CustomViewElement>(box.get(), StackedElementSharedProperties{}, 1, false, false)});
    page.loadViewIfNeeded();
    EXPECT_TRUE(page.stackView()->isAncestorOf(box.get()));
    for (int i = 0; i < 3; ++i) {
        page.setElements({SpacerElement::small()});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_TRUE(box->isHidden());
        page.setElements({std::make_shared<CustomViewElement>(box.get(), StackedElementSharedProperties{}, 1, false, false)});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.stackView()->isAncestorOf(box.get()));
    }
    page.setElements({});
}

class NarrowPage : public StackedElementsViewController {
public:
    using StackedElementsViewController::StackedElementsViewController;
    bool fill = true;
    EdgeInsets stackInsets() const override { return {20, 50, 20, 50}; }
    bool shouldSizeElementToFillWidth(const StackedElement& element) const override
    {
        return fill && StackedElementsViewController::shouldSizeElementToFillWidth(element);
    }
};

// The custom view's integer is its gravity area; its second flag keeps the
// view's own width; a page may keep every view at its own width.
TEST(StackedElementsTest, CustomViewGravityAreaAndWidthFlag)
{
    const struct {
        int area;
        bool keepsOwnWidth;
        bool pageFills;
        StackViewGravity gravity;
        bool spans;
        bool atLeadingEdge;
    } rows[] = {
        {1, false, true, StackViewGravity::top, true, true},
        {2, false, true, StackViewGravity::center, true, true},
        {3, true, true, StackViewGravity::bottom, false, false},
        {7, true, true, StackViewGravity::top, false, false},
        {2, false, false, StackViewGravity::center, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.area);
        auto* button = new QPushButton(QStringLiteral("Go"));
        auto element = std::make_shared<CustomViewElement>(button, StackedElementSharedProperties{}, row.area, false, row.keepsOwnWidth);
        EXPECT_EQ(element->gravity(), row.gravity);
        NarrowPage page;
        page.fill = row.pageFills;
        page.setElements({element});
        QWidget* view = page.view();
        view->resize(500, 300);
        layoutSubtreeIfNeeded(view);
        EXPECT_EQ(page.stackView()->viewsInGravity(row.gravity).size(), 1);
        const int width = button->width();
        const int x = button->mapTo(page.stackView(), QPoint(0, 0)).x();
        if (row.spans) EXPECT_EQ(width, 400);
        else EXPECT_EQ(width, button->sizeHint().width());
        if (row.atLeadingEdge) EXPECT_EQ(x, 0);
        else EXPECT_EQ(x, (400 - width) / 2);
        delete button;
    }
}

// A gap between two views of one area stays between them.
TEST(StackedElementsTest, GapsSitInTheAreaOfTheirNeighbours)
{
    QPushButton first(QStringLiteral("One")), second(QStringLiteral("Two"));
    const StackedElementSharedProperties shared;
    StackedElementsViewController page({SpacerElement::small(),
                                        std::make_shared<CustomViewElement>(&first, shared, 2, false, true),
                                        SpacerElement::viewSpacing(),
                                        std::make_shared<CustomViewElement>(&second, shared, 2, false, true),
                                        std::make_shared<SpacerElement>(5)});
    page.loadViewIfNeeded();
    EXPECT_EQ(page.stackView()->viewsInGravity(StackViewGravity::center).size(), 4);
    // A spacer made with its own gravity keeps it.
    EXPECT_EQ(page.stackView()->viewsInGravity(StackViewGravity::top).size(), 1);
    page.setElements({});
}

}  // namespace
