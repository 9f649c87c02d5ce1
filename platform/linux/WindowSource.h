#pragma once

// Where the Linux desktop's facts about windows come from: which window is
// active, the client windows front to back with their owners and geometry,
// the screens, and the changes of the active window and the client list.
// One implementation per display server family (X11; on Wayland, one per
// desktop family).

#include "simulator/Desktop.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

// One client window as the window manager manages it.
struct LinuxWindow {
    std::uint32_t id = 0;
    pid_t pid = 0;               // 0: unknown
    QString title;
    QString wmInstance;          // WM_CLASS, first part (the resource name)
    QString wmClass;             // WM_CLASS, second part (the class)
    QString desktopEntry;        // the desktop entry id, where the window server names it
    QRectF bounds;               // root coordinates, top-left origin, y down, frame included
    bool onScreen = true;
    bool hidden = false;         // minimised
    bool desktopElement = false; // the desktop itself
    int layer = 0;               // 0 normal; docks and panels above
    double alpha = 1;

    friend bool operator==(const LinuxWindow&, const LinuxWindow&) = default;
};

// A window whose owner cannot be found (a Wayland toplevel names no
// process) is listed under a stand-in pid, one per application, above any
// pid the kernel hands out: the desktop answers it with the window's
// identity and title but no executable, and never signals it.
namespace StandInPids {
constexpr pid_t first = pid_t(1) << 30;  // the kernel's pids stay below 2^22
constexpr bool contains(pid_t pid) { return pid >= first; }
}  // namespace StandInPids

class WindowSource {
public:
    virtual ~WindowSource() = default;

    // "x11", ...
    virtual QString kind() const = 0;
    // Whether the display server could be reached.
    virtual bool available() const = 0;

    // The active window's owner, when a window is active and its owner known.
    virtual std::optional<pid_t> frontmostPid() const = 0;
    // The managed client windows, front to back.
    virtual QList<LinuxWindow> windows() const = 0;
    // The windows of one owner, front to back, as windows() lists them
    // (a source may answer them without reading every other window).
    virtual QList<LinuxWindow> windowsOf(pid_t pid) const
    {
        QList<LinuxWindow> own;
        if (pid <= 0) return own;
        for (const LinuxWindow& window : windows()) {
            if (window.pid == pid) own.append(window);
        }
        return own;
    }
    // The screens in AppKit coordinates (bottom-left origin of the primary
    // screen, y up), the primary first.
    virtual QList<DesktopScreenInfo> screens() const = 0;

    // Raises and focuses the front window of `pid`; false when it has none.
    virtual bool activate(pid_t pid) = 0;
    // Minimises (hidden) or restores the windows of `pid`.
    virtual bool hide(pid_t pid, bool hidden) = 0;

    // A number that changes whenever what windows() and windowsOf() answer
    // may have changed (kept from the display server's events); nothing when
    // the source cannot tell, and then every read is a fresh one.
    virtual std::optional<std::uint64_t> generation() const { return std::nullopt; }

    // The user agreed to let us see other applications (the prompt that
    // asks for accessibility access): a source that needs something of ours
    // inside the desktop may put it in place now.
    virtual void accessRequested() {}
    // Whether that part is missing, so that the prompt is worth showing even
    // where the accessibility bus itself is on.
    virtual bool needsAccess() const { return false; }

    // Changes (activation, launch and termination, by owner pid), delivered
    // on the source's own reader thread. Set once, before anything changes.
    using Observer = std::function<void(const DesktopEvent&)>;
    virtual void setObserver(Observer observer) = 0;
};
