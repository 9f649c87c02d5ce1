#include "kits/DateRangePickerView.h"

#include "appkit/Screenshots.h"

#include <QCoreApplication>
#include <QPainter>

namespace {

// The picker in a toolbar-like strip with its expanded picker hanging below.
QImage renderExpandedPicker(const screenshots::Context& context)
{
    QWidget host;
    host.setPalette(context.palette);
    host.setAutoFillBackground(true);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* picker = new DateRangePickerView(&host);
    picker->setSegmentStyle(SegmentStyle::separated);
    picker->setDateRange(DateRangePickerValue::calendarUnit(CalendarUnit::weekOfYear, 0));
    picker->adjustSize();
    picker->move(24, 12);
    host.setGeometry(40, 40, 640, 56);
    host.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    picker->displayExpandedDatePicker();
    Popover* popover = picker->expandedPickerPopover();
    QWidget* window = popover ? popover->window() : nullptr;
    if (!window)
        return screenshots::grab(&host);
    window->setPalette(context.palette);
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    // The picture covers the strip and the popover, with a margin.
    const QRect frame = window->geometry();
    const QRect area = frame.united(host.geometry()).adjusted(-16, -16, 16, 16);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(context.palette.color(QPalette::Window).darker(context.dark ? 70 : 108));
    QPainter painter(&image);
    painter.drawImage(host.geometry().topLeft() - area.topLeft(), host.grab().toImage());
    painter.drawImage(frame.topLeft() - area.topLeft(), window->grab().toImage());
    painter.end();
    picker->closeExpandedDatePicker();
    return image;
}

}  // namespace

void registerDateRangePickerScreenshots()
{
    screenshots::add(QStringLiteral("date-range-picker-expanded"), renderExpandedPicker, true);
}
