#include "appkit/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QWidget>

#include <mutex>

namespace screenshots {

namespace {
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
QList<Entry>& registry()
{
    static QList<Entry> list;
    return list;
}
}  // namespace

void add(const QString& name, Renderer render, bool alsoDark)
{
    std::lock_guard lock(registryMutex());
    auto& list = registry();
    for (auto& entry : list) {
        if (entry.name == name) {
            entry.render = std::move(render);
            entry.alsoDark = alsoDark;
            return;
        }
    }
    list.append(Entry{name, std::move(render), alsoDark});
}

QList<Entry> entries()
{
    std::lock_guard lock(registryMutex());
    return registry();
}

void resetForTesting()
{
    std::lock_guard lock(registryMutex());
    registry().clear();
}

QImage grab(QWidget* widget, const QSize& size)
{
    if (!widget) return {};
    if (size.isValid()) widget->resize(size);
    widget->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget->show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (size.isValid()) widget->resize(size);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return widget->grab().toImage();
}

QImage grabOpenMessageBoxes()
{
    QList<QPointer<QMessageBox>> boxes;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget)) boxes.append(box);
    QImage image;
    for (const QPointer<QMessageBox>& box : boxes) {
        if (!box) continue;
        if (image.isNull()) image = grab(box.data(), box->sizeHint());
        if (box) box->close();
    }
    // Gone before the next renderer walks the widgets.
    for (const QPointer<QMessageBox>& box : boxes) delete box.data();
    return image;
}

QImage grabWithPopoverWindow(QWidget& host, QWidget& popoverWindow, const QPalette& palette)
{
    popoverWindow.setPalette(palette);
    popoverWindow.setAttribute(Qt::WA_DontShowOnScreen, true);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    QImage image = host.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pop = popoverWindow.grab().toImage();
    QPainter painter(&image);
    painter.drawImage(popoverWindow.geometry().topLeft() - host.geometry().topLeft(), pop);
    painter.end();
    return image;
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7));
    palette.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Button, QColor(0xf6, 0xf6, 0xf6));
    palette.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xe1));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Mid, QColor(0xc6, 0xc6, 0xc8));
    palette.setColor(QPalette::Link, QColor(0x00, 0x64, 0xe1));
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    palette.setColor(QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa5));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa5));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa5));
    return palette;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4a));
    palette.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x73));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x73));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x73));
    return palette;
}

QString problemWithImage(const QImage& image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2) return QStringLiteral("empty");
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] != first) return {};
        }
    }
    return QStringLiteral("one colour");
}

}  // namespace screenshots
