#pragma once

// A view controller that can also be the content of a popover. Shown in a
// popover it sizes itself: a fixed width and the height its content asks
// for (`fittingContentHeight()`), kept within bounds; the popover follows
// its preferred content size as it changes. Outside a popover it leaves
// its size to its container.
//
// Main thread only.

#include "appkit/ViewController.h"

class PopoverViewController : public ViewController {
    Q_OBJECT

public:
    struct SizeBounds {
        int width = 320;
        int minimumHeight = 200;
        int maximumHeight = 800;
        friend bool operator==(const SizeBounds&, const SizeBounds&) = default;
    };

    bool isInPopover() const { return m_inPopover; }
    const SizeBounds& popoverSizeBounds() const { return m_bounds; }
    // Marks the controller as a popover's content (or not) and sizes it
    // (within the default bounds unless given).
    void setInPopover(bool inPopover);
    void setInPopover(bool inPopover, const SizeBounds& bounds);

    // In a popover: the preferred content size becomes the bounds' width
    // and the fitting height, clamped, and the view is held within the
    // bounds. Outside a popover: nothing.
    void updatePreferredContentSize();

    // The size `fittingHeight` gives within `bounds`.
    static QSize preferredSize(int fittingHeight, const SizeBounds& bounds);

protected:
    // The height the content would like to show all of itself.
    virtual int fittingContentHeight() const { return 0; }

private:
    bool m_inPopover = false;
    SizeBounds m_bounds;
};
