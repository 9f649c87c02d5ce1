#include "HalvikUI/SolidBackgroundView.h"

#include "appkit/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// ---- SolidBackgroundView ----

SolidBackgroundView::SolidBackgroundView(const QColor& backgroundColor, QWidget* parent)
    : QWidget(parent), m_color(backgroundColor)
{
}

void SolidBackgroundView::setBackgroundColor(const QColor& color)
{
    m_color = color;
    update();
}

void SolidBackgroundView::setOrientation(UserInterfaceLayoutOrientation orientation)
{
    if (m_orientation == orientation) return;
    m_orientation = orientation;
    applyThickness();
}

void SolidBackgroundView::setThickness(double thickness)
{
    m_thickness = std::isfinite(thickness) ? std::max(0.0, thickness) : 0.0;
    applyThickness();
}

void SolidBackgroundView::setLeadingInset(double inset)
{
    m_leadingInset = std::isfinite(inset) ? inset : 0.0;
    update();
}

void SolidBackgroundView::setTrailingInset(double inset)
{
    m_trailingInset = std::isfinite(inset) ? inset : 0.0;
    update();
}

void SolidBackgroundView::setMinimumOpacity(double opacity)
{
    m_minimumOpacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    update();
}

void SolidBackgroundView::setCornerRadius(double radius)
{
    m_cornerRadius = std::isfinite(radius) ? std::max(0.0, radius) : 0.0;
    update();
}

void SolidBackgroundView::configureAsSeparator()
{
    setThickness(1.0);
    setLeadingInset(0);
    setTrailingInset(0);
    setMinimumOpacity(0.1);
    setCornerRadius(0);
}

QColor SolidBackgroundView::drawnColor() const
{
    QColor color = m_color;
    if (color.isValid() && color.alphaF() < m_minimumOpacity) color.setAlphaF(float(m_minimumOpacity));
    return color;
}

void SolidBackgroundView::applyThickness()
{
    // Reset both axes, then fix the one across the line.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (m_thickness > 0) {
        const int pixels = std::max(1, int(std::ceil(m_thickness)));
        if (m_orientation == UserInterfaceLayoutOrientation::horizontal) setFixedHeight(pixels);
        else setFixedWidth(pixels);
    }
    updateGeometry();
    update();
}

QSize SolidBackgroundView::sizeHint() const
{
    if (m_thickness <= 0) return QSize(0, 0);
    const int pixels = std::max(1, int(std::ceil(m_thickness)));
    return m_orientation == UserInterfaceLayoutOrientation::horizontal ? QSize(0, pixels) : QSize(pixels, 0);
}

void SolidBackgroundView::paintEvent(QPaintEvent*)
{
    const QColor color = drawnColor();
    if (!color.isValid() || color.alpha() == 0) return;
    QRectF area(rect());
    if (m_orientation == UserInterfaceLayoutOrientation::horizontal)
        area.adjust(m_leadingInset, 0, -m_trailingInset, 0);
    else
        area.adjust(0, m_leadingInset, 0, -m_trailingInset);
    if (area.width() <= 0 || area.height() <= 0) return;
    QPainter painter(this);
    if (m_cornerRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(area, m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, color);
    } else {
        painter.fillRect(area, color);
    }
}

// ---- MainWindowBackgroundView ----

MainWindowBackgroundView::MainWindowBackgroundView(bool activeOnMacOS26, QWidget* parent)
    : QWidget(parent), m_activeOnMacOS26(activeOnMacOS26)
{
}

void MainWindowBackgroundView::setCornerRadius(double radius)
{
    m_cornerRadius = std::isfinite(radius) ? std::max(0.0, radius) : 0.0;
    update();
}

QColor MainWindowBackgroundView::fillColor()
{
    return SystemColors::windowBackgroundColor();
}

void MainWindowBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_cornerRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, fillColor());
    } else {
        painter.fillRect(rect(), fillColor());
    }
}
