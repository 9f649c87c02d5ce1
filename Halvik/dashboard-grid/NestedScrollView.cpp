#include "dashboard-grid/NestedScrollView.h"

#include <cmath>

NestedScrollView::NestedScrollView(QWidget* parent) : QScrollArea(parent) {}

QMarginsF NestedScrollView::contentInsets() const
{
    return QMarginsF(viewportMargins());
}

void NestedScrollView::setContentInsets(const QMarginsF& insets)
{
    setViewportMargins(int(std::lround(insets.left())), int(std::lround(insets.top())), int(std::lround(insets.right())),
                       int(std::lround(insets.bottom())));
}
