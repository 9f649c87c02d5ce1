#include "HalvikUI/PopoverViewController.h"

#include <QWidget>

#include <algorithm>

void PopoverViewController::setInPopover(bool inPopover) { setInPopover(inPopover, SizeBounds()); }

void PopoverViewController::setInPopover(bool inPopover, const SizeBounds& bounds)
{
    m_inPopover = inPopover;
    m_bounds = bounds;
    updatePreferredContentSize();
}

QSize PopoverViewController::preferredSize(int fittingHeight, const SizeBounds& bounds)
{
    const int maximum = std::max(bounds.minimumHeight, bounds.maximumHeight);
    return QSize(bounds.width, std::clamp(fittingHeight, bounds.minimumHeight, maximum));
}

void PopoverViewController::updatePreferredContentSize()
{
    if (!m_inPopover) return;
    const QSize size = preferredSize(fittingContentHeight(), m_bounds);
    if (QWidget* v = viewIfLoaded()) {
        v->setMinimumWidth(m_bounds.width);
        v->setMaximumWidth(m_bounds.width);
        v->setMinimumHeight(m_bounds.minimumHeight);
        v->setMaximumHeight(std::max(m_bounds.minimumHeight, m_bounds.maximumHeight));
        v->resize(size);
    }
    setPreferredContentSize(size);
}
