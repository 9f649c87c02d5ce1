// A stack inside a window that is being destroyed: taking views out of it
// from a destructor (a grid letting go of its cards' views) must not make
// new widgets inside the dying window.

#include "appkit/StackView.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Dies before the stack (made first) and takes a view out of it then.
class Remover : public QWidget {
public:
    explicit Remover(QWidget* parent) : QWidget(parent) {}
    ~Remover() override
    {
        if (stack && view) {
            stack->removeView(view);
            delete view.data();
        }
    }
    QPointer<StackView> stack;
    QPointer<QWidget> view;
};

}  // namespace

TEST(StackViewTeardownTest, ViewsLeaveAStackWhileItsWindowIsDestroyed)
{
    auto* window = new QWidget;
    auto* remover = new Remover(window);
    auto* stack = new StackView(window);
    stack->setDistribution(StackViewDistribution::gravityAreas);
    auto* leading = new QLabel(QStringLiteral("title"));
    auto* trailing = new QLabel(QStringLiteral("accessory"));
    stack->addView(leading, StackViewGravity::leading);
    stack->addView(trailing, StackViewGravity::trailing);
    remover->stack = stack;
    remover->view = trailing;
    window->resize(300, 40);
    window->show();
    QPointer<QLabel> kept = leading;
    delete window;
    EXPECT_FALSE(kept);
}
