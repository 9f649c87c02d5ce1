#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace benchdata {

FirstPaintWatcher::FirstPaintWatcher(std::function<QWidget*()> window, std::function<void()> painted)
    : m_window(std::move(window)), m_callback(std::move(painted))
{
    QCoreApplication::instance()->installEventFilter(this);
}

FirstPaintWatcher::~FirstPaintWatcher()
{
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool FirstPaintWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (m_painted || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    QWidget* target = m_window ? m_window() : nullptr;
    auto* widget = static_cast<QWidget*>(watched);
    if (!target || widget->window() != target) return false;
    m_painted = true;
    m_size = target->size();
    // The rest of the frame paints in this same update; report after it.
    QTimer::singleShot(0, this, [this] {
        if (m_callback) m_callback();
    });
    return false;
}

}  // namespace benchdata
