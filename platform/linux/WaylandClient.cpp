#include "linux/WaylandClient.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<QList<WaylandConnection::Global>*>(data)->append({name, QString::fromUtf8(interface), version});
}

void onGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* globals = static_cast<QList<WaylandConnection::Global>*>(data);
    globals->removeIf([name](const WaylandConnection::Global& g) { return g.name == name; });
}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onSyncDone(void* data, wl_callback*, uint32_t)
{
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener syncListener = {onSyncDone};

}  // namespace

WaylandConnection::WaylandConnection(const QString& display, std::chrono::milliseconds timeout)
{
    const QByteArray name = display.toLocal8Bit();
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        m_error = QStringLiteral("WAYLAND_DISPLAY is not set");
        return;
    }
    m_display = wl_display_connect(display.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        m_error = QStringLiteral("cannot connect to the Wayland compositor (%1): %2")
                      .arg(display.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : display,
                           QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, &m_globals);
    if (!roundtrip(timeout)) {
        m_error = QStringLiteral("the Wayland compositor did not answer");
    }
}

WaylandConnection::~WaylandConnection()
{
    stop();
    if (m_wake >= 0) ::close(m_wake);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

QStringList WaylandConnection::interfaces() const
{
    QStringList names;
    for (const Global& global : m_globals) names.append(global.interface);
    return names;
}

void* WaylandConnection::bind(const wl_interface* interface, quint32 version) const
{
    if (!m_registry) return nullptr;
    for (const Global& global : m_globals) {
        if (global.interface == QLatin1String(interface->name))
            return wl_registry_bind(m_registry, global.name, interface, std::min(global.version, version));
    }
    return nullptr;
}

bool WaylandConnection::roundtrip(std::chrono::milliseconds timeout)
{
    if (!m_display || m_reader.joinable()) return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &syncListener, &done);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ok = true;
    while (!done) {
        if (wl_display_dispatch_pending(m_display) < 0) { ok = false; break; }
        if (done) break;
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) { ok = false; break; }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) { ok = false; break; }
        if (wl_display_prepare_read(m_display) != 0) continue;
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left.count()));
        if (ready > 0 && (fd.revents & POLLIN)) {
            if (wl_display_read_events(m_display) < 0) { ok = false; break; }
        } else {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 0) { ok = false; break; }
        }
    }
    wl_callback_destroy(callback);
    return ok && done;
}

void WaylandConnection::start(std::function<void()> lost)
{
    if (!connected() || m_reader.joinable()) return;
    m_lost = std::move(lost);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return;
    m_reader = std::thread([this] { run(); });
}

void WaylandConnection::stop()
{
    if (!m_reader.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    m_reader.join();
}

void WaylandConnection::flush()
{
    if (m_display) wl_display_flush(m_display);
}

void WaylandConnection::run()
{
    for (;;) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) break;
        }
        wl_display_flush(m_display);
        pollfd fds[2] = {{wl_display_get_fd(m_display), POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(m_display);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            wl_display_cancel_read(m_display);
            return;
        }
        bool failed = ready < 0;
        if (!failed && (fds[0].revents & POLLIN)) {
            failed = wl_display_read_events(m_display) < 0;
        } else {
            wl_display_cancel_read(m_display);
            failed = failed || (fds[0].revents & (POLLERR | POLLHUP));
        }
        if (!failed) failed = wl_display_dispatch_pending(m_display) < 0;
        if (failed || wl_display_get_error(m_display) != 0) {
            if (m_lost) m_lost();
            // Nothing more arrives; wait to be ended.
            pollfd wake{m_wake, POLLIN, 0};
            while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
    }
}

QStringList waylandGlobalInterfaces(const QString& display)
{
    WaylandConnection connection(display, std::chrono::milliseconds(1500));
    if (!connection.connected()) return {};
    return connection.interfaces();
}
