#include "HalvikUI/TaskActivityPopoverPlacement.h"

#include <algorithm>
#include <cmath>

TaskActivityPopoverPlacement TaskActivityPopoverPlacement::onTimeline(const Input& input)
{
    const QRectF& c = input.containerBounds;
    const QRectF& v = input.visibleRect;
    const QRectF& u = input.notObscuredArea;
    const QRectF& entry = input.entryRect;
    TaskActivityPopoverPlacement placement;
    if (input.orientation == 1) {
        const QRectF r(0, entry.top(), c.width(), std::max(1.0, entry.height()));
        placement.positioningRect = r;
        placement.preferredEdge = RectEdge::minX;
        if (r.bottom() <= u.top() || u.bottom() <= r.top()) {
            const double y = std::max(r.top() - v.height() * 0.5 - input.insets.top() * 0.5, -input.insets.top());
            const double bottom = std::min(y + v.height(), c.height());
            placement.centringScrollTarget = QRectF(0, std::floor(y), r.width(), std::floor(bottom - y));
        }
    } else {
        const QRectF r(entry.left(), 0, std::max(1.0, entry.width()), c.height());
        placement.positioningRect = r;
        placement.preferredEdge = RectEdge::maxY;
        if (r.right() <= u.left() || u.right() <= r.left()) {
            const double x = std::max(r.left() - v.width() * 0.5 - input.insets.left() * 0.5, -input.insets.left());
            const double right = std::min(x + v.width(), c.width());
            placement.centringScrollTarget = QRectF(std::floor(x), 0, std::floor(right - x), r.height());
        }
    }
    return placement;
}

TaskActivityPopoverPlacement TaskActivityPopoverPlacement::fromView(const QRectF& bounds, bool isSourceView)
{
    TaskActivityPopoverPlacement placement;
    placement.positioningRect = isSourceView ? bounds : QRectF(bounds.x(), bounds.y(), bounds.width(), 1);
    placement.preferredEdge = RectEdge::maxY;
    return placement;
}
