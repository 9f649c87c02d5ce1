#pragma once

// Which window and idle sources the session gets: X11 (also when a Wayland
// session offers only XWayland to us), the wlroots toplevel manager on
// Wayland compositors that offer it, our KWin script on KDE Plasma, our
// GNOME Shell extension on GNOME; the Wayland idle notifications, else the
// desktop's D-Bus idle services.

#include "linux/LinuxDesktop.h"

#include <QString>
#include <QStringList>

// What decides: the session's variables and what its compositor offers.
struct SessionFacts {
    QString sessionType;     // XDG_SESSION_TYPE
    QString waylandDisplay;  // WAYLAND_DISPLAY
    QString x11Display;      // DISPLAY
    QString currentDesktop;  // XDG_CURRENT_DESKTOP ("KDE", "GNOME", "sway", "ubuntu:GNOME", ...)
    QStringList waylandGlobals;  // the compositor's global interfaces (empty: not reached)
    QStringList busNames;        // which of org.kde.KWin and org.gnome.Shell are on the session bus

    // From the environment; the compositor is asked for its globals when a
    // Wayland display is named, and the session bus for the desktops' names.
    static SessionFacts current();
};

enum class WindowRoute {
    x11,                // X11WindowSource on DISPLAY
    wlrForeignToplevel, // WaylandToplevelWindowSource
    kwinScript,         // KWinScriptWindowSource
    gnomeShellExtension,// GnomeShellWindowSource
    none,               // nothing can see windows
};

enum class IdleRoute {
    x11,          // XScreenSaver, then the D-Bus services
    waylandNotify,// ext-idle-notify-v1 / org_kde_kwin_idle, then the D-Bus services
    dbus,         // org.gnome.Mutter.IdleMonitor, org.freedesktop.ScreenSaver
};

struct SourceChoice {
    WindowRoute windows = WindowRoute::none;
    IdleRoute idle = IdleRoute::dbus;
    // Why, for the log: "a Wayland session of sway with the wlroots toplevel manager", ...
    QString reason;
};

SourceChoice chooseSources(const SessionFacts& facts);

// The sources of this session for LinuxDesktop, the choice said in the log.
LinuxDesktop::Sources makeSessionSources();
