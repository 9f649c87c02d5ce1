#pragma once

// A connection of our own to the session's Wayland compositor with a reader
// thread that dispatches its events: the callers of the Wayland sources
// never wait for the compositor. The globals are bound on the caller's
// thread once, with a bounded wait.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <thread>

struct wl_display;
struct wl_registry;

class WaylandConnection {
public:
    // Connects to `display` (empty: $WAYLAND_DISPLAY; a name in
    // $XDG_RUNTIME_DIR or an absolute socket path) and lists its globals
    // (waiting at most `timeout`). Without a compositor, connected() is
    // false and error() says why.
    explicit WaylandConnection(const QString& display = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(2));
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool connected() const { return m_display != nullptr && m_error.isEmpty(); }
    QString error() const { return m_error; }
    wl_display* display() const { return m_display; }

    struct Global {
        quint32 name = 0;
        QString interface;
        quint32 version = 0;
    };
    QList<Global> globals() const { return m_globals; }
    QStringList interfaces() const;
    // Binds the first global of `interface` at min(its version, `version`);
    // null when the compositor has none.
    void* bind(const struct wl_interface* interface, quint32 version) const;

    // Waits (bounded) until the compositor has handled everything sent so
    // far and its answers were dispatched; before start() only.
    bool roundtrip(std::chrono::milliseconds timeout);

    // Dispatches events on a thread of its own from now on; `lost` is
    // called there once when the compositor goes.
    void start(std::function<void()> lost = {});
    // Ends the reader thread (waits for it); nothing is dispatched after.
    void stop();
    // Sends what callers queued (any thread).
    void flush();

private:
    void run();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    QString m_error;
    QList<Global> m_globals;
    int m_wake = -1;  // eventfd: ends the reader
    std::thread m_reader;
    std::function<void()> m_lost;
};

// The globals' interface names of the compositor at `display` (empty:
// $WAYLAND_DISPLAY); nothing when it cannot be reached.
QStringList waylandGlobalInterfaces(const QString& display = {});
