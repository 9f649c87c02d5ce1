#pragma once

// Where the main window shows the popover for a new time entry, as a pure
// function: from the timeline container's bounds, its visible rectangle, the
// part of it no bar covers, the scroll view's insets, the orientation and the
// entry's rectangle in the container, it answers where the container first
// scrolls to (when the entry lies wholly outside the unobscured part), the
// rectangle to scroll into view and show the popover at, and the edge.
//
// Rectangles are in our y-down coordinates. Edges are meant for a view marked
// not flipped, as the timeline container is: maxY is its top (the popover
// shows above a horizontal timeline), minX its left (beside a vertical one).

#include <QMarginsF>
#include <QRectF>
#include <QWidget>

#include "appkit/Popover.h"

#include <optional>

struct TaskActivityPopoverPlacement {
    struct Input {
        QRectF containerBounds;
        QRectF visibleRect;
        QRectF notObscuredArea;
        // The scroll view's content insets (top, left, bottom, right).
        QMarginsF insets;
        // 0 horizontal, 1 vertical.
        int orientation = 0;
        // The entry's rectangle in the container.
        QRectF entryRect;
    };

    // Scrolled to first, when the entry is out of sight; integral.
    std::optional<QRectF> centringScrollTarget;
    // Scrolled into view, and the popover's positioning rectangle (in the
    // container).
    QRectF positioningRect;
    RectEdge preferredEdge = RectEdge::maxY;

    static TaskActivityPopoverPlacement onTimeline(const Input& input);
    // Without the timeline: the source view's bounds when there is a source
    // view in a window, else the one-point strip along the top of the
    // controller's view (its top row, y = 0); edge maxY.
    static TaskActivityPopoverPlacement fromView(const QRectF& bounds, bool isSourceView);

    friend bool operator==(const TaskActivityPopoverPlacement&, const TaskActivityPopoverPlacement&) = default;
};
