#pragma once

// The screenshot registry: every window, layout, pane, popover and widget
// that a module wants looked at registers a renderer under a name; the main
// application's "--screenshots DIR" mode renders each one into
// DIR/<name>.png (and "<name>-dark" in the dark palette where the renderer
// asks for it).
//
// Each module registers its renderers in one function of its own (for
// example registerOutlineViewScreenshots()), which the screenshot mode calls
// in a fixed order. Registering a name again replaces its renderer.

#include <QImage>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace screenshots {

// What a renderer gets: whether to paint in the dark palette, and that
// palette (already installed on the application while it renders).
struct Context {
    bool dark = false;
    QPalette palette;
};

using Renderer = std::function<QImage(const Context& context)>;

struct Entry {
    QString name;
    Renderer render;
    bool alsoDark = false;  // render "<name>-dark" too
};

// Adds (or replaces) a renderer. `alsoDark`: also rendered as "<name>-dark".
void add(const QString& name, Renderer render, bool alsoDark = false);
// The registered entries, in registration order.
QList<Entry> entries();
// Tests: forgets every entry.
void resetForTesting();

// Lays out and paints a widget (shown off screen, events processed, then
// grabbed) at its current size, or at `size` when that is valid.
QImage grab(QWidget* widget, const QSize& size = QSize());

// A host window with a shown popover's own window painted over it where it
// stands on screen (the popover's window takes `palette` first).
QImage grabWithPopoverWindow(QWidget& host, QWidget& popoverWindow, const QPalette& palette);

// The first open message box (an alert or its sheet) painted at its size
// hint; every open message box is then closed and deleted. Boxes are picked
// before grabbing, which runs the event loop and may delete widgets.
QImage grabOpenMessageBoxes();

// The light and dark palettes the screenshots use.
QPalette lightPalette();
QPalette darkPalette();

// Why an image is no good ("empty", "one colour"), or an empty text when it
// is fine.
QString problemWithImage(const QImage& image);

}  // namespace screenshots
