#include "HalvikUI/StackedElementsViewController.h"

#include "appkit/Layout.h"
#include "simulator/Desktop.h"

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

}  // namespace
