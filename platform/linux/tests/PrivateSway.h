#pragma once

// A private sway for the Wayland tests, on top of a PrivateDesktop (its
// session bus, folders and clean-up): the headless backend, the pixman
// renderer, no input devices, no XWayland, with a runtime folder of its own
// inside the desktop's. sway refuses to run as root: under root it runs as
// nobody (setpriv), in a runtime folder that user owns; the test process
// (root) reaches its sockets by their absolute paths.
//
//     PrivateDesktop desktop({.display = false, .windowManager = false, .accessibility = false});
//     ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
//     PrivateSway sway(desktop);
//     ASSERT_TRUE(sway.start()) << sway.error().toStdString();
//     WaylandTestClient client(sway, "Budget.ods");   // the Qt test client, native Wayland
//     ASSERT_TRUE(client.start()) << client.error().toStdString();
//     sway.focus("Budget.ods");

#include "PrivateDesktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A desktop for the Wayland tests: its session bus (and, for GNOME Shell,
// a system bus), no X display, no accessibility bus.
PrivateDesktopOptions waylandDesktopOptions(bool systemBus = false);
// Whether `holds` comes true within `timeout` (asked every 20 ms).
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same, doing `again` at once and every half second while it does not
// hold (a request a compositor may drop, such as focusing a window that is
// not mapped yet).
bool eventuallyRepeating(const std::function<void()>& again, const std::function<bool()>& holds,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

class PrivateSway {
public:
    explicit PrivateSway(PrivateDesktop& desktop);
    ~PrivateSway();
    PrivateSway(const PrivateSway&) = delete;
    PrivateSway& operator=(const PrivateSway&) = delete;

    // Starts sway and waits until its Wayland socket answers with the
    // toplevel manager and its IPC socket is there; false with error()
    // (sway's log) otherwise.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    QString error() const { return m_error; }
    QString log() const;

    QString waylandSocket() const { return m_waylandSocket; }  // absolute: WAYLAND_DISPLAY for clients
    QString ipcSocket() const { return m_ipcSocket; }          // SWAYSOCK

    // The desktop's environment for a native Wayland client of this sway.
    QProcessEnvironment clientEnvironment() const;
    // Applies WAYLAND_DISPLAY, XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP to
    // this process (and removes DISPLAY) until the sway goes.
    void applyToProcess();

    // swaymsg with this sway's IPC socket.
    PrivateDesktop::RunResult swaymsg(const QStringList& arguments) const;
    // Focuses the window whose title is `title`.
    bool focus(const QString& title) const;

private:
    PrivateDesktop& m_desktop;
    QString m_root;
    QString m_runtime;
    QString m_waylandSocket;
    QString m_ipcSocket;
    QString m_error;
    QProcess* m_process = nullptr;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// The Qt test client (DesktopTestClient's program and commands) as a native
// Wayland client of a PrivateSway (or of another compositor, given its
// clients' environment and a way to read its log).
class WaylandTestClient {
public:
    // `appId` empty: the client's own.
    WaylandTestClient(PrivateSway& sway, const QString& title, const QString& appId = {});
    WaylandTestClient(QProcessEnvironment environment, std::function<QString()> compositorLog, const QString& title,
                      const QString& appId = {});
    ~WaylandTestClient();
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    QString error() const { return m_error; }
    pid_t pid() const;
    bool command(const QString& command, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    QProcessEnvironment m_environment;
    std::function<QString()> m_compositorLog;
    QString m_title;
    QString m_appId;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
