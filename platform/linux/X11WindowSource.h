#pragma once

// The window source of an X11 session: EWMH properties of the window
// manager's client windows over xcb, the client's pid from _NET_WM_PID (or
// the X-Resource extension), the monitors from RandR.
//
// A reader thread with a connection of its own keeps a model of the desktop
// current from the server's events: the active window and the client list
// (property changes on the root window), each managed window's title, class,
// owner, state, desktop, type, opacity (property changes on the window) and
// geometry (configure events of the window and of the root's children), the
// current desktop, the work area and the monitors (RandR's screen change
// events). Callers read that model and never wait for the server; only
// before the model is first filled, or once the reader's connection is lost,
// do they read from the server themselves. Changes of the active window and
// of the client list become the observer's events.

#include "linux/WindowSource.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class X11WindowSource final : public WindowSource {
public:
    // Connects to `display` (empty: $DISPLAY). Without a display the source
    // is unavailable and answers nothing (connectionError() says why).
    explicit X11WindowSource(const QString& display = {});
    ~X11WindowSource() override;
    X11WindowSource(const X11WindowSource&) = delete;
    X11WindowSource& operator=(const X11WindowSource&) = delete;

    QString kind() const override { return QStringLiteral("x11"); }
    bool available() const override;
    QString connectionError() const;

    std::optional<pid_t> frontmostPid() const override;
    QList<LinuxWindow> windows() const override;
    // Reads only the owner's windows (owners of the listed windows are
    // known from earlier reads of the client list).
    QList<LinuxWindow> windowsOf(pid_t pid) const override;
    QList<DesktopScreenInfo> screens() const override;
    bool activate(pid_t pid) override;
    bool hide(pid_t pid, bool hidden) override;
    void setObserver(Observer observer) override;
    std::optional<std::uint64_t> generation() const override;

    // The active window's id (0: none).
    std::uint32_t activeWindowId() const;

    // Whether reads answer from the event-fed model (filled once, and the
    // reader's connection alive).
    bool modelReady() const;
    // The requests callers have waited on the server for so far (the reader
    // thread's own are not counted).
    std::uint64_t roundTripCount() const;

    struct State;  // private to the implementation

private:
    std::unique_ptr<State> d;
};

// Geometry between the X root window (top-left origin, y down) and AppKit
// screen coordinates (origin at the bottom-left of the primary screen, y up).
namespace X11Geometry {

// One monitor in root coordinates.
struct Monitor {
    QRectF rect;
    bool primary = false;
    QString name;
};

// `rect` (root coordinates) in AppKit coordinates: x is kept, y is measured
// up from the bottom edge of the primary monitor.
QRectF toAppKit(const QRectF& rect, const QRectF& primary);

// The screens of `monitors` (root coordinates), the primary first (else the
// first listed), each visible frame cut to `workArea` when given (the
// window manager's area without panels).
QList<DesktopScreenInfo> screensFromMonitors(const QList<Monitor>& monitors, const std::optional<QRectF>& workArea);

}  // namespace X11Geometry
