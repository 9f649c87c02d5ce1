#include "appkit/Popover.h"

#include "appkit/Layout.h"
#include "appkit/ViewController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// The popover's window: a rounded frame with an arrow, the content inside.
class PopoverWindow : public QWidget {
public:
    explicit PopoverWindow(Popover* owner) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_owner(owner)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("PopoverWindow"));
    }

    void setContent(QWidget* content)
    {
        if (m_content == content) return;
        if (m_content && m_content->parentWidget() == this) m_content->setParent(nullptr);
        m_content = content;
        if (content) {
            content->setParent(this);
            content->show();
        }
        layoutContent();
    }
    QWidget* content() const { return m_content; }

    void setPlacement(const PopoverPlacement& placement, bool detached)
    {
        m_placement = placement;
        m_detached = detached;
        layoutContent();
        update();
    }

    QMargins contentMargins() const
    {
        if (m_detached) return QMargins(0, 0, 0, 0);
        QMargins margins(1, 1, 1, 1);
        switch (m_placement.side) {
        case Qt::TopEdge:
            margins.setBottom(1 + Popover::arrowLength);
            break;
        case Qt::BottomEdge:
            margins.setTop(1 + Popover::arrowLength);
            break;
        case Qt::LeftEdge:
            margins.setRight(1 + Popover::arrowLength);
            break;
        case Qt::RightEdge:
            margins.setLeft(1 + Popover::arrowLength);
            break;
        }
        return margins;
    }

    void layoutContent()
    {
        if (m_content) m_content->setGeometry(rect().marginsRemoved(contentMargins()));
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutContent(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_detached) {
            painter.fillRect(rect(), palette().color(QPalette::Window));
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double a = Popover::arrowLength;
        const double half = Popover::arrowWidth / 2.0;
        switch (m_placement.side) {
        case Qt::TopEdge:
            body.adjust(0, 0, 0, -a);
            break;
        case Qt::BottomEdge:
            body.adjust(0, a, 0, 0);
            break;
        case Qt::LeftEdge:
            body.adjust(0, 0, -a, 0);
            break;
        case Qt::RightEdge:
            body.adjust(a, 0, 0, 0);
            break;
        }
        QPainterPath path;
        path.addRoundedRect(body, 8, 8);
        QPainterPath arrow;
        const double t = m_placement.arrowOffset;
        switch (m_placement.side) {
        case Qt::TopEdge:
            arrow.moveTo(t - half, body.bottom() - 1);
            arrow.lineTo(t, body.bottom() + a);
            arrow.lineTo(t + half, body.bottom() - 1);
            break;
        case Qt::BottomEdge:
            arrow.moveTo(t - half, body.top() + 1);
            arrow.lineTo(t, body.top() - a);
            arrow.lineTo(t + half, body.top() + 1);
            break;
        case Qt::LeftEdge:
            arrow.moveTo(body.right() - 1, t - half);
            arrow.lineTo(body.right() + a, t);
            arrow.lineTo(body.right() - 1, t + half);
            break;
        case Qt::RightEdge:
            arrow.moveTo(body.left() + 1, t - half);
            arrow.lineTo(body.left() - a, t);
            arrow.lineTo(body.left() + 1, t + half);
            break;
        }
        arrow.closeSubpath();
        path = path.united(arrow);
        // A little lighter than the window behind it, as popovers are.
        const QColor window = palette().color(QPalette::Window);
        const QColor background = window.lightness() < 128 ? window.lighter(125) : palette().color(QPalette::Base);
        painter.fillPath(path, background);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.25);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) m_pressAt = event->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_pressAt.isNull() || m_detached) return;
        if ((event->globalPosition().toPoint() - m_pressAt).manhattanLength() < 6) return;
        const QPoint offset = event->globalPosition().toPoint() - m_pressAt;
        m_pressAt = QPoint();
        if (m_owner->detach()) move(pos() + offset);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_pressAt = QPoint(); }
    void closeEvent(QCloseEvent* event) override
    {
        // The window's own close button (once detached) closes the popover.
        event->ignore();
        m_owner->close();
    }

private:
    Popover* m_owner;
    QPointer<QWidget> m_content;
    PopoverPlacement m_placement{{}, RectEdge::maxY, Qt::BottomEdge, 0};
    bool m_detached = false;
    QPoint m_pressAt;
};

Popover::Popover(QObject* parent) : QObject(parent) {}

Popover::~Popover()
{
    if (qApp) qApp->removeEventFilter(this);
    if (m_window) {
        m_window->setContent(nullptr);
        delete m_window;
    }
}

void Popover::setContentViewController(std::shared_ptr<ViewController> controller)
{
    if (m_content == controller) return;
    QObject::disconnect(m_sizeConnection);
    if (m_window) m_window->setContent(nullptr);
    m_content = std::move(controller);
    if (m_content) {
        m_sizeConnection = connect(m_content.get(), &ViewController::preferredContentSizeChanged, this, [this] {
            if (m_shown) reposition();
        });
    }
    if (m_shown) {
        ensureWindow();
        reposition();
    }
}

QSize Popover::contentSize() const
{
    if (m_contentSize.isValid() && !m_contentSize.isEmpty()) return m_contentSize;
    if (!m_content) return QSize(1, 1);
    const QSize preferred = m_content->preferredContentSize();
    if (preferred.isValid() && !preferred.isEmpty()) return preferred;
    QSize hint = fittingSize(m_content->view());
    if (!hint.isValid() || hint.isEmpty()) hint = m_content->view()->sizeHint();
    return hint.expandedTo(QSize(1, 1));
}

void Popover::setContentSize(const QSize& size)
{
    m_contentSize = size;
    if (m_shown) reposition();
}

void Popover::setTransparentForInput(bool transparent)
{
    m_transparentForInput = transparent;
    if (m_window) m_window->setWindowFlag(Qt::WindowTransparentForInput, transparent);
}

QWidget* Popover::window() const { return m_window; }

void Popover::ensureWindow()
{
    if (!m_window) {
        m_window = new PopoverWindow(this);
        m_window->setWindowFlag(Qt::WindowTransparentForInput, m_transparentForInput);
    }
    m_window->setContent(m_content ? m_content->view() : nullptr);
}

PopoverPlacement Popover::placement(const QRect& anchor, const QSize& size, RectEdge edge, bool flipped, const QRect& screen)
{
    auto sideFor = [&](RectEdge e) {
        switch (e) {
        case RectEdge::minX:
            return Qt::LeftEdge;
        case RectEdge::maxX:
            return Qt::RightEdge;
        case RectEdge::minY:
            return flipped ? Qt::TopEdge : Qt::BottomEdge;
        case RectEdge::maxY:
            return flipped ? Qt::BottomEdge : Qt::TopEdge;
        }
        return Qt::BottomEdge;
    };
    auto edgeFor = [&](Qt::Edge side) {
        switch (side) {
        case Qt::LeftEdge:
            return RectEdge::minX;
        case Qt::RightEdge:
            return RectEdge::maxX;
        case Qt::TopEdge:
            return flipped ? RectEdge::minY : RectEdge::maxY;
        case Qt::BottomEdge:
            return flipped ? RectEdge::maxY : RectEdge::minY;
        }
        return RectEdge::maxY;
    };
    auto opposite = [](Qt::Edge side) {
        switch (side) {
        case Qt::LeftEdge:
            return Qt::RightEdge;
        case Qt::RightEdge:
            return Qt::LeftEdge;
        case Qt::TopEdge:
            return Qt::BottomEdge;
        case Qt::BottomEdge:
            return Qt::TopEdge;
        }
        return Qt::BottomEdge;
    };
    const bool vertical = [](Qt::Edge s) { return s == Qt::TopEdge || s == Qt::BottomEdge; }(sideFor(edge));
    const QSize total = vertical ? QSize(size.width() + 2, size.height() + 2 + arrowLength)
                                 : QSize(size.width() + 2 + arrowLength, size.height() + 2);
    auto room = [&](Qt::Edge side) {
        switch (side) {
        case Qt::TopEdge:
            return anchor.top() - screen.top();
            break;
        case Qt::BottomEdge:
            return screen.bottom() - anchor.bottom();
        case Qt::LeftEdge:
            return anchor.left() - screen.left();
        case Qt::RightEdge:
            return screen.right() - anchor.right();
        }
        return 0;
    };
    Qt::Edge side = sideFor(edge);
    const int needed = vertical ? total.height() : total.width();
    if (room(side) < needed) {
        const Qt::Edge other = opposite(side);
        if (room(other) >= needed || room(other) > room(side)) side = other;
    }
    QRect frame(QPoint(0, 0), total);
    const QPoint centre = anchor.center();
    switch (side) {
    case Qt::TopEdge:
        frame.moveBottomLeft(QPoint(centre.x() - total.width() / 2, anchor.top() - 1));
        break;
    case Qt::BottomEdge:
        frame.moveTopLeft(QPoint(centre.x() - total.width() / 2, anchor.bottom() + 1));
        break;
    case Qt::LeftEdge:
        frame.moveTopRight(QPoint(anchor.left() - 1, centre.y() - total.height() / 2));
        break;
    case Qt::RightEdge:
        frame.moveTopLeft(QPoint(anchor.right() + 1, centre.y() - total.height() / 2));
        break;
    }
    // Kept on the screen.
    if (screen.isValid()) {
        if (frame.right() > screen.right()) frame.moveRight(screen.right());
        if (frame.left() < screen.left()) frame.moveLeft(screen.left());
        if (frame.bottom() > screen.bottom()) frame.moveBottom(screen.bottom());
        if (frame.top() < screen.top()) frame.moveTop(screen.top());
    }
    PopoverPlacement result{frame, edgeFor(side), side, 0};
    const int margin = 8 + arrowWidth / 2;
    if (side == Qt::TopEdge || side == Qt::BottomEdge)
        result.arrowOffset = std::clamp(centre.x() - frame.left(), margin, std::max(margin, frame.width() - margin));
    else
        result.arrowOffset = std::clamp(centre.y() - frame.top(), margin, std::max(margin, frame.height() - margin));
    return result;
}

void Popover::reposition()
{
    if (!m_window) return;
    const QSize size = contentSize();
    if (m_detached) {
        m_window->resize(size);
        m_window->setPlacement(m_placement, true);
        return;
    }
    QWidget* view = m_view;
    if (!view) return;
    const QRect anchor(view->mapToGlobal(m_rect.topLeft()), m_rect.size());
    QScreen* screen = view->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    m_placement = placement(anchor, size, m_edge, isFlipped(view), available);
    m_window->setGeometry(m_placement.frame);
    m_window->setPlacement(m_placement, false);
}

void Popover::show(const QRect& rect, QWidget* view, RectEdge edge)
{
    if (!view) return;
    m_rect = rect.isValid() ? rect : view->rect();
    if (m_view != view) {
        QObject::disconnect(m_viewConnection);
        // A popover whose anchor goes away closes.
        m_viewConnection = connect(view, &QObject::destroyed, this, [this] { close(); });
    }
    m_view = view;
    m_edge = edge;
    const bool wasShown = m_shown;
    if (!wasShown) {
        if (auto* d = m_delegate.get()) d->popoverWillShow(*this);
    }
    ensureWindow();
    reposition();
    if (wasShown) return;
    m_shown = true;
    m_detached = false;
    const bool transient = m_behavior == PopoverBehavior::transient;
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, transient);
    m_window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, transient);
    m_window->setWindowFlag(Qt::WindowTransparentForInput, m_transparentForInput);
    if (m_animates) {
        m_window->setWindowOpacity(0.0);
        auto* fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
        fade->setDuration(150);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_window->setWindowOpacity(1.0);
    }
    m_window->show();
    if (!transient) {
        m_window->raise();
        m_window->activateWindow();
    }
    qApp->installEventFilter(this);
    if (auto* d = m_delegate.get()) d->popoverDidShow(*this);
    emit didShow();
}

void Popover::showFromFixedToolbarButtonFrame(QWidget* button)
{
    if (!button) return;
    QWidget* window = button->window();
    const QRect frame(button->mapTo(window, QPoint(0, 0)), button->size());
    // Below the frame, whichever way the window's root runs.
    show(frame, window, isFlipped(window) ? RectEdge::maxY : RectEdge::minY);
}

void Popover::close()
{
    if (!m_shown) return;
    if (auto* d = m_delegate.get()) d->popoverWillClose(*this);
    m_shown = false;
    qApp->removeEventFilter(this);
    QObject::disconnect(m_viewConnection);
    m_view = nullptr;
    if (m_window) m_window->hide();
    if (m_detached && m_window) {
        // Back to a popover window for the next show.
        m_window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        m_window->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_detached = false;
    if (auto* d = m_delegate.get()) d->popoverDidClose(*this);
    emit didClose();
}

void Popover::performClose(QObject*)
{
    if (!m_shown) return;
    if (auto* d = m_delegate.get())
        if (!d->popoverShouldClose(*this)) return;
    close();
}

void Popover::closeForBehavior() { performClose(nullptr); }

bool Popover::detach()
{
    if (!m_shown || m_detached || !m_window) return false;
    auto* d = m_delegate.get();
    if (!d || !d->popoverShouldDetach(*this)) return false;
    m_detached = true;
    const QPoint at = m_window->pos();
    m_window->hide();
    m_window->setWindowFlags(Qt::Window);
    m_window->setAttribute(Qt::WA_TranslucentBackground, false);
    m_window->setWindowTitle(m_content ? m_content->title() : QString());
    m_window->setWindowOpacity(1.0);
    m_window->move(at);
    reposition();
    m_window->show();
    if (auto* after = m_delegate.get()) after->popoverDidDetach(*this);
    return true;
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_shown || !m_window) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        bool deactivated = event->type() == QEvent::ApplicationDeactivate;
        if (event->type() == QEvent::ApplicationStateChange)
            deactivated = static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive;
        if (deactivated && m_behavior == PopoverBehavior::transient && !m_detached) closeForBehavior();
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (m_detached) return false;
        QWidget* window = widget->window();
        if (window == m_window) return false;
        if (m_behavior == PopoverBehavior::transient) closeForBehavior();
        else if (m_behavior == PopoverBehavior::semitransient && m_view && window == m_view->window()) closeForBehavior();
        return false;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape) return false;
        QWidget* window = widget->window();
        const bool inPopover = window == m_window;
        const bool inAnchorWindow = m_view && window == m_view->window() && !m_detached;
        if (inPopover || inAnchorWindow) {
            closeForBehavior();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
