#pragma once

// The window source of wlroots compositors (sway, Hyprland, river, ...):
// the toplevel windows of the session from the compositor's
// zwlr_foreign_toplevel_manager_v1 over a Wayland connection of our own,
// read on a thread of its own (callers never wait for the compositor). Each
// toplevel has its app id, title and state; the activated one is frontmost.
//
// The protocol names no process: the owner is a process of this user
// running the program of the app id's desktop entry (else a program named
// like the app id): the newest, or, with several instances of the program
// and as many windows of its app id, one each in start order; else the
// application of the accessibility bus named like the app id or its desktop
// entry. A window whose owner cannot be found is still listed with its app
// id and title, under its app id's stand-in pid (StandInPids), and the log
// says so once per app id.

#include "linux/ApplicationIdentity.h"
#include "linux/WindowSource.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

// A process as /proc shows it, for finding a window's owner.
struct WaylandProcess {
    pid_t pid = 0;
    uid_t uid = 0;
    QString executable;   // /proc/<pid>/exe
    quint64 startTime = 0;
    QString waylandSocket;  // the compositor socket its environment names (empty: none)
};

namespace WaylandOwners {

// The processes of a /proc folder (the Wayland socket read for those of
// `uid`); a process without a readable owner or executable is left out.
QList<WaylandProcess> runningProcesses(uid_t uid, const QString& procRoot = QStringLiteral("/proc"));

// The absolute socket path of WAYLAND_DISPLAY (default "wayland-0") in
// XDG_RUNTIME_DIR, as a client with these values connects.
QString socketPath(const QString& waylandDisplay, const QString& runtimeDir);

// The owner of a toplevel with `appId`: among `processes` of user `uid`,
// the newest whose executable is the program of the app id's desktop entry
// (Exec, TryExec; by path, else by file name), else one whose executable's
// file name is the app id (or its last dot-separated part), case and '_'
// against '-' aside. 0
// when none fits.
pid_t resolve(const QString& appId, const DesktopEntryIndex& entries, const QList<WaylandProcess>& processes, uid_t uid);

// All processes that fit as resolve() chooses them, oldest first. With
// `socket` (our compositor's), processes of another compositor never fit,
// and those naming ours come before those naming none.
// With `startedBy` (clock ticks after boot, as /proc counts start times),
// only processes started by then fit: a window's owner had started when
// the window appeared.
QList<pid_t> candidates(const QString& appId, const DesktopEntryIndex& entries, const QList<WaylandProcess>& processes,
                        uid_t uid, const QString& socket = {}, quint64 startedBy = 0);

// Now, in clock ticks after boot.
quint64 ticksSinceBoot();

// The owner of the `rank`-th (from 0, in the compositor's order) of `count`
// toplevels with one app id: with as many fitting processes as toplevels,
// one each in start order (several instances of one program); else the
// newest.
pid_t pick(const QList<pid_t>& candidates, int rank, int count);

// The names an accessibility application of `appId` may go by: the app id,
// its last dot-separated part, its desktop entry's name.
QStringList accessibilityNames(const QString& appId, const DesktopEntryIndex& entries);

// Asked for the pid of the accessibility application named like one of
// `names` (0: none).
using AccessibilityOwner = std::function<pid_t(const QStringList& names)>;

// The owner of the `rank`-th of `count` toplevels of `appId`: a fitting
// process (candidates, pick), else the accessibility application, asked
// only then; 0 when neither names one.
pid_t owner(const QString& appId, const DesktopEntryIndex& entries, const QList<WaylandProcess>& processes, uid_t uid,
            const QString& socket, quint64 startedBy, int rank, int count, const AccessibilityOwner& accessibility);

}  // namespace WaylandOwners

class WaylandToplevelWindowSource final : public WindowSource {
public:
    struct Options {
        QString display;                                   // empty: $WAYLAND_DISPLAY
        std::shared_ptr<DesktopEntryIndex> entries;        // null: the XDG data folders
        std::function<QList<WaylandProcess>()> processes;  // null: /proc
        // Asked when the app id names no process (null: not asked; see
        // setAccessibilityOwner).
        WaylandOwners::AccessibilityOwner accessibilityOwner;
    };

    explicit WaylandToplevelWindowSource(Options options);
    WaylandToplevelWindowSource() : WaylandToplevelWindowSource(Options{}) {}
    ~WaylandToplevelWindowSource() override;
    WaylandToplevelWindowSource(const WaylandToplevelWindowSource&) = delete;
    WaylandToplevelWindowSource& operator=(const WaylandToplevelWindowSource&) = delete;

    QString kind() const override { return QStringLiteral("wlr-foreign-toplevel"); }
    // The compositor could be reached and offers the toplevel manager.
    bool available() const override;
    QString connectionError() const;

    std::optional<pid_t> frontmostPid() const override;
    QList<LinuxWindow> windows() const override;
    // Wayland clients learn no global geometry: no screens.
    QList<DesktopScreenInfo> screens() const override { return {}; }
    bool activate(pid_t pid) override;
    bool hide(pid_t pid, bool hidden) override;
    void setObserver(Observer observer) override;
    // Asked for the owners found from now on; thread-safe.
    void setAccessibilityOwner(WaylandOwners::AccessibilityOwner owner);

    struct Toplevel {
        quint32 id = 0;
        QString appId;
        QString title;
        bool activated = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
        pid_t pid = 0;        // 0: no owner found
        pid_t listedPid = 0;  // pid, else the app id's stand-in pid
    };
    // The toplevels in the compositor's order (as it announced them).
    QList<Toplevel> toplevels() const;
    // The activated toplevel, with or without an owner.
    std::optional<Toplevel> frontmost() const;

    struct State;  // private to the implementation

private:
    std::unique_ptr<State> d;
};
