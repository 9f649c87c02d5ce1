#include "appkit/ProgressIndicator.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ProgressIndicator::ProgressIndicator(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressIndicator::setIndicatorStyle(ProgressIndicatorStyle style)
{
    m_style = style;
    setSizePolicy(style == ProgressIndicatorStyle::bar ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    updateVisibility();
    update();
}

void ProgressIndicator::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    update();
}

void ProgressIndicator::setMinValue(double value)
{
    m_min = value;
    update();
}

void ProgressIndicator::setMaxValue(double value)
{
    m_max = value;
    update();
}

void ProgressIndicator::setDoubleValue(double value)
{
    m_value = std::clamp(value, m_min, std::max(m_min, m_max));
    update();
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    updateVisibility();
}

void ProgressIndicator::startAnimation(QObject*)
{
    if (m_animating) return;
    m_animating = true;
    if (m_indeterminate) m_timer.start();
    updateVisibility();
    update();
}

void ProgressIndicator::stopAnimation(QObject*)
{
    if (!m_animating) return;
    m_animating = false;
    m_timer.stop();
    updateVisibility();
    update();
}

void ProgressIndicator::updateVisibility()
{
    // A stopped spinner that is not displayed paints nothing (and keeps its
    // place in the layout, as the platform's does).
    update();
}

QSize ProgressIndicator::sizeHint() const
{
    return m_style == ProgressIndicatorStyle::spinning ? QSize(16, 16) : QSize(160, 6);
}

void ProgressIndicator::paintEvent(QPaintEvent*)
{
    if (!m_animating && !m_displayedWhenStopped) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    if (m_style == ProgressIndicatorStyle::spinning) {
        const double side = std::min(width(), height());
        const QPointF centre = QRectF(rect()).center();
        const double outer = side / 2 - 0.5;
        const double inner = outer * 0.45;
        QPen pen(ink, std::max(1.5, side / 10), Qt::SolidLine, Qt::RoundCap);
        for (int i = 0; i < 12; ++i) {
            // The spoke at the current step is darkest; the others fade behind it.
            const int age = (m_step - i + 12) % 12;
            QColor c = ink;
            c.setAlphaF(m_animating ? std::max(0.15, 1.0 - age / 12.0) : 0.35);
            pen.setColor(c);
            painter.setPen(pen);
            const double angle = i * M_PI / 6 - M_PI / 2;
            painter.drawLine(QPointF(centre.x() + inner * std::cos(angle), centre.y() + inner * std::sin(angle)),
                             QPointF(centre.x() + outer * std::cos(angle), centre.y() + outer * std::sin(angle)));
        }
        return;
    }
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QColor trackColor = ink;
    trackColor.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(palette().color(QPalette::Highlight));
    if (m_indeterminate) {
        const double w = track.width() / 3;
        const double x = track.left() + (track.width() - w) * (m_step / 11.0);
        painter.drawRoundedRect(QRectF(x, track.top(), w, track.height()), radius, radius);
    } else if (m_max > m_min) {
        const double fraction = (m_value - m_min) / (m_max - m_min);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), radius, radius);
    }
}
