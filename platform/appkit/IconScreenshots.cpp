// The icon set as one picture: every drawing with its name beneath, in the
// light or the dark palette.

#include "appkit/Screenshots.h"
#include "appkit/SystemSymbols.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace {

QImage renderIconSet(const screenshots::Context& context)
{
    const QStringList names = SystemSymbols::names();
    constexpr int columns = 8, cellWidth = 150, cellHeight = 78, iconSide = 32, margin = 12;
    const int rows = int((names.size() + columns - 1) / columns);
    QImage image(columns * cellWidth + 2 * margin, rows * cellHeight + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(context.palette.color(QPalette::Window));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(7.5);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QColor ink = context.palette.color(QPalette::WindowText);
    for (int i = 0; i < names.size(); ++i) {
        const QRect cell(margin + (i % columns) * cellWidth, margin + (i / columns) * cellHeight, cellWidth, cellHeight);
        const QImage icon = SystemSymbols::render(names[i], QSize(iconSide, iconSide), ink);
        painter.drawImage(QPoint(cell.center().x() - iconSide / 2, cell.top() + 8), icon);
        painter.setPen(ink);
        const QRect label(cell.left() + 2, cell.top() + 8 + iconSide + 6, cell.width() - 4, cellHeight - iconSide - 16);
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, metrics.elidedText(names[i], Qt::ElideMiddle, label.width()));
    }
    painter.end();
    return image;
}

}  // namespace

void registerIconScreenshots()
{
    screenshots::add(QStringLiteral("icon-set"), renderIconSet, true);
}
