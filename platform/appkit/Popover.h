#pragma once

// Popovers (NSPopover): a content view controller shown in a small
// borderless window with an arrow that points at a rectangle of a view.
//
// Placement: `show(rect, view, edge)` takes the rectangle in the view's Qt
// coordinates and the edge of it the popover sits on, as the platform
// means it for that view: minX (0) left, maxX (2) right; for a flipped view
// (every widget, unless marked with setFlipped(view, false)) maxY (3) is
// its bottom, so the popover hangs below (below a toolbar button), and minY
// (1) the top; for a view marked not flipped maxY is the top. Without room
// on that side the popover goes to the other side, and it is then moved to
// stay on the screen.
//
// Behaviours: applicationDefined (0) closes only when told; transient (1)
// closes on a click outside it or when the application is deactivated;
// semitransient (2) closes on a click in the window of its positioning
// view. Escape closes any of them. Transient popovers are shown without
// taking the keyboard focus, and can be made transparent for input.
//
// The size follows the content controller's `preferredContentSize` live
// (its view's size hint while that is empty), unless `contentSize` is set.
// A drag on the frame tears the popover off into a window of its own when
// the delegate allows (`popoverShouldDetach`); `detach()` does the same.
//
// Main thread only.

#include "appkit/AppKitTypes.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>

class QWidget;
class ViewController;
class Popover;
class PopoverWindow;

enum class PopoverBehavior { applicationDefined = 0, transient = 1, semitransient = 2 };
enum class RectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual void popoverWillShow(Popover&) {}
    virtual void popoverDidShow(Popover&) {}
    // Asked before a close the popover's behaviour or Escape starts.
    virtual bool popoverShouldClose(Popover&) { return true; }
    virtual void popoverWillClose(Popover&) {}
    virtual void popoverDidClose(Popover&) {}
    virtual bool popoverShouldDetach(Popover&) { return false; }
    virtual void popoverDidDetach(Popover&) {}

    WeakRef<PopoverDelegate> weakPopoverDelegate() { return WeakRef<PopoverDelegate>(this, m_lifetime.watch()); }

private:
    LifetimeToken m_lifetime;
};

// Where a popover goes (global coordinates).
struct PopoverPlacement {
    QRect frame;           // the whole window, arrow included
    RectEdge edge;         // the edge of the anchor it ended up on (as the view means it)
    Qt::Edge side;         // that edge on screen
    int arrowOffset = 0;   // the arrow tip along the side, from the frame's left or top
};

class Popover : public QObject {
    Q_OBJECT

public:
    static constexpr int arrowLength = 10;
    static constexpr int arrowWidth = 20;

    explicit Popover(QObject* parent = nullptr);
    ~Popover() override;

    std::shared_ptr<ViewController> contentViewController() const { return m_content; }
    void setContentViewController(std::shared_ptr<ViewController> controller);

    PopoverBehavior behavior() const { return m_behavior; }
    void setBehavior(PopoverBehavior behavior) { m_behavior = behavior; }
    bool animates() const { return m_animates; }
    void setAnimates(bool animates) { m_animates = animates; }
    // An explicit content size; an empty size follows the content controller.
    QSize contentSize() const;
    void setContentSize(const QSize& size);
    // Mouse input passes through to what lies below (transient popovers
    // that only show something).
    bool isTransparentForInput() const { return m_transparentForInput; }
    void setTransparentForInput(bool transparent);

    PopoverDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(PopoverDelegate* delegate)
    {
        m_delegate = delegate ? delegate->weakPopoverDelegate() : WeakRef<PopoverDelegate>();
    }

    // Shows (or moves) the popover at `rect` of `view` on `edge`.
    void show(const QRect& rect, QWidget* view, RectEdge edge);
    // Shows the popover below a toolbar button (`button`'s frame, taken in
    // its window's coordinates now), anchored to the window rather than the
    // button: when the toolbar lays out again and the button moves, the
    // popover stays where it was shown.
    void showFromFixedToolbarButtonFrame(QWidget* button);
    bool isShown() const { return m_shown; }
    bool isDetached() const { return m_detached; }
    // Closes without asking the delegate.
    void close();
    // Closes unless the delegate's popoverShouldClose says no.
    void performClose(QObject* sender = nullptr);
    // Tears the popover off into a window of its own (when shown and the
    // delegate allows); answers whether it did.
    bool detach();

    QRect positioningRect() const { return m_rect; }
    QWidget* positioningView() const { return m_view.data(); }
    RectEdge preferredEdge() const { return m_edge; }
    // Where it went when last shown.
    RectEdge shownEdge() const { return m_placement.edge; }
    // The popover's window while shown (for tests and screenshots).
    QWidget* window() const;

    // The placement rule: `anchor` in global coordinates, `size` of the
    // content, on `screen`'s available area.
    static PopoverPlacement placement(const QRect& anchor, const QSize& size, RectEdge edge, bool flipped,
                                      const QRect& screen);

signals:
    void didShow();
    void didClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PopoverWindow;
    void reposition();
    void closeForBehavior();
    void ensureWindow();

    std::shared_ptr<ViewController> m_content;
    QMetaObject::Connection m_sizeConnection;
    QMetaObject::Connection m_viewConnection;
    PopoverBehavior m_behavior = PopoverBehavior::applicationDefined;
    bool m_animates = true;
    QSize m_contentSize;
    bool m_transparentForInput = false;
    WeakRef<PopoverDelegate> m_delegate;
    bool m_shown = false;
    bool m_detached = false;
    QRect m_rect;
    QPointer<QWidget> m_view;
    RectEdge m_edge = RectEdge::maxY;
    PopoverPlacement m_placement{{}, RectEdge::maxY, Qt::BottomEdge, 0};
    PopoverWindow* m_window = nullptr;
};
