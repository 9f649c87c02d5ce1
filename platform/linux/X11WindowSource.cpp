#include "linux/X11WindowSource.h"

#include "foundation/Log.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>

// --- Geometry --------------------------------------------------------------

QRectF X11Geometry::toAppKit(const QRectF& rect, const QRectF& primary)
{
    const double bottom = primary.y() + primary.height();
    return QRectF(rect.x(), bottom - (rect.y() + rect.height()), rect.width(), rect.height());
}

QList<DesktopScreenInfo> X11Geometry::screensFromMonitors(const QList<Monitor>& monitors,
                                                          const std::optional<QRectF>& workArea)
{
    if (monitors.isEmpty()) return {};
    QList<Monitor> ordered = monitors;
    const auto primary = std::find_if(ordered.begin(), ordered.end(), [](const Monitor& m) { return m.primary; });
    if (primary != ordered.end() && primary != ordered.begin()) std::rotate(ordered.begin(), primary, primary + 1);
    const QRectF primaryRect = ordered.first().rect;
    QList<DesktopScreenInfo> screens;
    for (const Monitor& monitor : ordered) {
        DesktopScreenInfo screen;
        screen.frame = toAppKit(monitor.rect, primaryRect);
        QRectF visible = monitor.rect;
        if (workArea) {
            const QRectF cut = monitor.rect.intersected(*workArea);
            if (!cut.isEmpty()) visible = cut;
        }
        screen.visibleFrame = toAppKit(visible, primaryRect);
        screen.name = monitor.name;
        screens.append(screen);
    }
    return screens;
}

// --- Connection helpers ----------------------------------------------------

namespace {

Log::Logger x11Log()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("X11"));
}

template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// One xcb connection with its EWMH atoms.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    int screenNumber = 0;
    xcb_window_t root = 0;
    xcb_atom_t wmChangeState = 0;
    xcb_atom_t opacity = 0;

    bool open(const QByteArray& display, QString* error)
    {
        c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (error) *error = QStringLiteral("cannot connect to the X display \"%1\"")
                                    .arg(QString::fromLocal8Bit(display.isEmpty() ? qgetenv("DISPLAY") : display));
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            if (error) *error = QStringLiteral("the X display has no screen %1").arg(screenNumber);
            return false;
        }
        root = it.data->root;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh);
        ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
        if (!ewmhReady) {
            if (error) *error = QStringLiteral("the X display's EWMH atoms could not be read");
            return false;
        }
        wmChangeState = intern("WM_CHANGE_STATE");
        opacity = intern("_NET_WM_WINDOW_OPACITY");
        return true;
    }

    xcb_atom_t intern(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void close()
    {
        if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
        ewmhReady = false;
        if (c) xcb_disconnect(c);
        c = nullptr;
    }

    bool ok() const { return c && ewmhReady && !xcb_connection_has_error(c); }

    xcb_window_t activeWindow() const
    {
        xcb_window_t window = 0;
        if (!xcb_ewmh_get_active_window_reply(const_cast<xcb_ewmh_connection_t*>(&ewmh),
                                              xcb_ewmh_get_active_window(const_cast<xcb_ewmh_connection_t*>(&ewmh), screenNumber),
                                              &window, nullptr))
            return 0;
        return window;
    }

    // Bottom to top, as _NET_CLIENT_LIST_STACKING lists them (else the
    // mapping order of _NET_CLIENT_LIST).
    QList<xcb_window_t> clientsBottomToTop() const
    {
        auto* e = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        QList<xcb_window_t> result;
        xcb_ewmh_get_windows_reply_t windows;
        if (xcb_ewmh_get_client_list_stacking_reply(e, xcb_ewmh_get_client_list_stacking(e, screenNumber), &windows, nullptr)) {
            for (uint32_t i = 0; i < windows.windows_len; ++i) result.append(windows.windows[i]);
            xcb_ewmh_get_windows_reply_wipe(&windows);
            return result;
        }
        if (xcb_ewmh_get_client_list_reply(e, xcb_ewmh_get_client_list(e, screenNumber), &windows, nullptr)) {
            for (uint32_t i = 0; i < windows.windows_len; ++i) result.append(windows.windows[i]);
            xcb_ewmh_get_windows_reply_wipe(&windows);
        }
        return result;
    }

    // The pid of each window: _NET_WM_PID, else the X-Resource extension's
    // client pid. Requests go out together, then the replies are read.
    QList<pid_t> pids(const QList<xcb_window_t>& windows) const
    {
        auto* e = const_cast<xcb_ewmh_connection_t*>(&ewmh);
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t w : windows) cookies.push_back(xcb_ewmh_get_wm_pid(e, w));
        QList<pid_t> result;
        QList<int> missing;
        for (int i = 0; i < int(cookies.size()); ++i) {
            uint32_t pid = 0;
            if (xcb_ewmh_get_wm_pid_reply(e, cookies[size_t(i)], &pid, nullptr) && pid > 0) {
                result.append(pid_t(pid));
            } else {
                result.append(0);
                missing.append(i);
            }
        }
        for (int i : missing) result[i] = resourcePid(windows[i]);
        return result;
    }

    pid_t resourcePid(xcb_window_t window) const
    {
        xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        Reply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &wanted), nullptr));
        if (!reply) return 0;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.p); it.rem; xcb_res_client_id_value_next(&it)) {
            const auto& [clientId, length] = *it.data;
            if ((clientId.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && length >= 4) {
                return pid_t(*xcb_res_client_id_value_value(it.data));
            }
        }
        return 0;
    }

    void sendToRoot(xcb_window_t window, xcb_atom_t type, uint32_t d0, uint32_t d1 = 0, uint32_t d2 = 0) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = d0;
        event.data.data32[1] = d1;
        event.data.data32[2] = d2;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
};

QString textOfProperty(const xcb_get_property_reply_t* reply, xcb_atom_t utf8)
{
    if (!reply || reply->format != 8) return {};
    const int length = xcb_get_property_value_length(reply);
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    const QByteArray data(bytes, length);
    if (reply->type == utf8) return QString::fromUtf8(data);
    return QString::fromLatin1(data);
}

}  // namespace

// --- The source ------------------------------------------------------------

struct X11WindowSource::State {
    Connection query;
    bool available = false;
    QString error;

    // The reader: its own connection, woken by `wake` to stop.
    Connection events;
    std::thread reader;
    int wake = -1;
    std::mutex observerMutex;
    Observer observer;

    // What the reader saw last (its thread only).
    pid_t activePid = 0;
    QList<pid_t> clientPids;

    // The owner pid of each managed client window: a window's _NET_WM_PID
    // (or its client's pid) stays while the window lives, and an entry goes
    // as soon as a read of the client list (the reader's, on every change,
    // or a caller's) no longer holds the window, so a reused window id is
    // asked again.
    mutable std::mutex pidMutex;
    QHash<xcb_window_t, pid_t> windowPids;

    // Atom names (an atom keeps its name while the server runs).
    std::mutex atomMutex;
    QHash<xcb_atom_t, QString> atomNames;

    QString atomName(xcb_atom_t atom)
    {
        {
            std::lock_guard lock(atomMutex);
            if (const auto it = atomNames.constFind(atom); it != atomNames.constEnd()) return *it;
        }
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(query.c, xcb_get_atom_name(query.c, atom), nullptr));
        if (!name) return {};
        const QString text = QString::fromLatin1(xcb_get_atom_name_name(name.p), xcb_get_atom_name_name_length(name.p));
        std::lock_guard lock(atomMutex);
        atomNames.insert(atom, text);
        return text;
    }

    // The pids of `windows`, known ones from the table; `clientList`: the
    // windows are the whole client list, so windows not in it are dropped.
    QList<pid_t> pidsOf(const Connection& connection, const QList<xcb_window_t>& windows, bool clientList)
    {
        QList<pid_t> result;
        result.reserve(windows.size());
        QList<xcb_window_t> unknown;
        QList<int> unknownAt;
        {
            std::lock_guard lock(pidMutex);
            if (clientList) {
                const QSet<xcb_window_t> listed(windows.begin(), windows.end());
                for (auto it = windowPids.begin(); it != windowPids.end();) {
                    it = listed.contains(it.key()) ? std::next(it) : windowPids.erase(it);
                }
            }
            for (int i = 0; i < windows.size(); ++i) {
                const auto known = windowPids.constFind(windows[i]);
                if (known != windowPids.constEnd()) {
                    result.append(*known);
                } else {
                    result.append(0);
                    unknown.append(windows[i]);
                    unknownAt.append(i);
                }
            }
        }
        if (unknown.isEmpty()) return result;
        const QList<pid_t> asked = connection.pids(unknown);
        std::lock_guard lock(pidMutex);
        for (int k = 0; k < unknown.size(); ++k) {
            result[unknownAt[k]] = asked.value(k);
            // Only windows with a known owner are kept (a window may set
            // _NET_WM_PID after it is listed), and only listed ones.
            if (asked.value(k) > 0 && clientList) windowPids.insert(unknown[k], asked.value(k));
        }
        return result;
    }

    // The windows `ids` (front to back) with owners `pids`, read over the
    // query connection: every request first, then every reply.
    QList<LinuxWindow> readWindows(const QList<xcb_window_t>& ids, const QList<pid_t>& pids) const;
    // The same in two steps: the requests for `ids`, then their replies in
    // the order of `ids` (each of the requested windows, once), or none.
    struct Pending {
        struct Cookies {
            xcb_get_property_cookie_t netName, wmName, wmClass, state, desktop, type, extents, opacity;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t origin;
        };
        QList<xcb_window_t> ids;
        xcb_get_property_cookie_t desktop{};
        std::vector<Cookies> cookies;
    };
    Pending request(const QList<xcb_window_t>& ids) const;
    QList<LinuxWindow> collect(const Pending& pending, const QList<xcb_window_t>& ids, const QList<pid_t>& pids) const;
    void discard(const Pending& pending) const;

    // The windows the table gives `pid` (in no order).
    QList<xcb_window_t> knownWindowsOf(pid_t pid) const
    {
        std::lock_guard lock(pidMutex);
        QList<xcb_window_t> result;
        for (auto it = windowPids.constBegin(); it != windowPids.constEnd(); ++it) {
            if (*it == pid) result.append(it.key());
        }
        return result;
    }

    void notify(const DesktopEvent& event)
    {
        Observer copy;
        {
            std::lock_guard lock(observerMutex);
            copy = observer;
        }
        if (copy) copy(event);
    }

    QList<pid_t> distinctClientPids(const Connection& connection)
    {
        QList<pid_t> result;
        for (pid_t pid : pidsOf(connection, connection.clientsBottomToTop(), true)) {
            if (pid > 0 && !result.contains(pid)) result.append(pid);
        }
        return result;
    }

    pid_t activePidOf(const Connection& connection)
    {
        const xcb_window_t window = connection.activeWindow();
        if (!window) return 0;
        return pidsOf(connection, {window}, false).value(0);
    }

    void refreshActive()
    {
        const pid_t now = activePidOf(events);
        if (now == activePid) return;
        const pid_t before = activePid;
        activePid = now;
        if (before) notify(DesktopEvent{DesktopEvent::Kind::applicationDeactivated, before});
        if (now) notify(DesktopEvent{DesktopEvent::Kind::applicationActivated, now});
    }

    void refreshClients()
    {
        const QList<pid_t> now = distinctClientPids(events);
        const QList<pid_t> before = clientPids;
        clientPids = now;
        for (pid_t pid : now) {
            if (!before.contains(pid)) notify(DesktopEvent{DesktopEvent::Kind::applicationLaunched, pid});
        }
        for (pid_t pid : before) {
            if (!now.contains(pid)) notify(DesktopEvent{DesktopEvent::Kind::applicationTerminated, pid});
        }
    }

    void read()
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(events.c, events.root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(events.c);
        activePid = activePidOf(events);
        clientPids = distinctClientPids(events);
        const int fd = xcb_get_file_descriptor(events.c);
        for (;;) {
            bool active = false;
            bool clients = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(events.c)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (property->window == events.root) {
                        if (property->atom == events.ewmh._NET_ACTIVE_WINDOW) active = true;
                        if (property->atom == events.ewmh._NET_CLIENT_LIST ||
                            property->atom == events.ewmh._NET_CLIENT_LIST_STACKING)
                            clients = true;
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(events.c)) {
                x11Log().error(QStringLiteral("the X display closed the connection; desktop changes are no longer seen"));
                return;
            }
            // Launches first, so an activation names a known application.
            if (clients) refreshClients();
            if (active) refreshActive();
            if (clients || active) continue;  // the reads may have queued more events
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }
};

X11WindowSource::X11WindowSource(const QString& display) : d(std::make_unique<State>())
{
    const QByteArray name = display.toLocal8Bit();
    if (!d->query.open(name, &d->error)) {
        d->query.close();
        return;
    }
    if (!d->events.open(name, &d->error)) {
        d->events.close();
        d->query.close();
        return;
    }
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0) {
        d->error = QStringLiteral("no event descriptor for the reader thread");
        d->events.close();
        d->query.close();
        return;
    }
    d->available = true;
    d->reader = std::thread([state = d.get()] { state->read(); });
}

X11WindowSource::~X11WindowSource()
{
    if (d->reader.joinable()) {
        const uint64_t one = 1;
        (void)!::write(d->wake, &one, sizeof one);
        d->reader.join();
    }
    if (d->wake >= 0) ::close(d->wake);
    d->events.close();
    d->query.close();
}

bool X11WindowSource::available() const
{
    return d->available && d->query.ok();
}

QString X11WindowSource::connectionError() const
{
    return d->error;
}

void X11WindowSource::setObserver(Observer observer)
{
    std::lock_guard lock(d->observerMutex);
    d->observer = std::move(observer);
}

std::uint32_t X11WindowSource::activeWindowId() const
{
    return available() ? d->query.activeWindow() : 0;
}

std::optional<pid_t> X11WindowSource::frontmostPid() const
{
    if (!available()) return std::nullopt;
    const pid_t pid = d->activePidOf(d->query);
    if (pid <= 0) return std::nullopt;
    return pid;
}

QList<LinuxWindow> X11WindowSource::windows() const
{
    if (!available()) return {};
    QList<xcb_window_t> ids = d->query.clientsBottomToTop();
    std::reverse(ids.begin(), ids.end());
    if (ids.isEmpty()) return {};
    return d->readWindows(ids, d->pidsOf(d->query, ids, true));
}

QList<LinuxWindow> X11WindowSource::windowsOf(pid_t pid) const
{
    if (!available() || pid <= 0) return {};
    // The windows the owner had at the last read are asked for together
    // with the client list; when the list still gives the owner exactly
    // those, their replies answer (one round trip), else they are dropped.
    const QList<xcb_window_t> guess = d->knownWindowsOf(pid);
    std::optional<State::Pending> early;
    if (!guess.isEmpty()) early = d->request(guess);
    QList<xcb_window_t> ids = d->query.clientsBottomToTop();
    std::reverse(ids.begin(), ids.end());
    const QList<pid_t> pids = d->pidsOf(d->query, ids, true);
    QList<xcb_window_t> own;
    for (int i = 0; i < ids.size(); ++i) {
        if (pids.value(i) == pid) own.append(ids[i]);
    }
    const QList<pid_t> owners(own.size(), pid);
    if (early) {
        if (QSet<xcb_window_t>(own.begin(), own.end()) == QSet<xcb_window_t>(guess.begin(), guess.end()) &&
            own.size() == guess.size())
            return d->collect(*early, own, owners);
        d->discard(*early);
    }
    if (own.isEmpty()) return {};
    return d->readWindows(own, owners);
}

QList<LinuxWindow> X11WindowSource::State::readWindows(const QList<xcb_window_t>& ids, const QList<pid_t>& pids) const
{
    return collect(request(ids), ids, pids);
}

void X11WindowSource::State::discard(const Pending& pending) const
{
    xcb_connection_t* c = query.c;
    xcb_discard_reply(c, pending.desktop.sequence);
    for (const Pending::Cookies& k : pending.cookies) {
        for (unsigned int sequence : {k.netName.sequence, k.wmName.sequence, k.wmClass.sequence, k.state.sequence,
                                      k.desktop.sequence, k.type.sequence, k.extents.sequence, k.opacity.sequence,
                                      k.geometry.sequence, k.origin.sequence})
            xcb_discard_reply(c, sequence);
    }
}

X11WindowSource::State::Pending X11WindowSource::State::request(const QList<xcb_window_t>& ids) const
{
    const Connection& q = query;
    auto* e = const_cast<xcb_ewmh_connection_t*>(&q.ewmh);
    Pending pending;
    pending.ids = ids;
    pending.desktop = xcb_ewmh_get_current_desktop(e, q.screenNumber);
    std::vector<Pending::Cookies>& cookies = pending.cookies;
    cookies.reserve(size_t(ids.size()));
    for (xcb_window_t w : ids) {
        Pending::Cookies c;
        c.netName = xcb_get_property(q.c, 0, w, q.ewmh._NET_WM_NAME, q.ewmh.UTF8_STRING, 0, 4096);
        c.wmName = xcb_get_property(q.c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
        c.wmClass = xcb_icccm_get_wm_class(q.c, w);
        c.state = xcb_ewmh_get_wm_state(e, w);
        c.desktop = xcb_ewmh_get_wm_desktop(e, w);
        c.type = xcb_ewmh_get_wm_window_type(e, w);
        c.extents = xcb_ewmh_get_frame_extents(e, w);
        c.opacity = xcb_get_property(q.c, 0, w, q.opacity, XCB_ATOM_CARDINAL, 0, 1);
        c.geometry = xcb_get_geometry(q.c, w);
        c.origin = xcb_translate_coordinates(q.c, w, q.root, 0, 0);
        cookies.push_back(c);
    }
    return pending;
}

QList<LinuxWindow> X11WindowSource::State::collect(const Pending& pending, const QList<xcb_window_t>& ids,
                                                   const QList<pid_t>& pids) const
{
    const Connection& q = query;
    auto* e = const_cast<xcb_ewmh_connection_t*>(&q.ewmh);
    uint32_t currentDesktop = 0;
    xcb_get_property_cookie_t desktopCookie = pending.desktop;
    const bool hasDesktops = xcb_ewmh_get_current_desktop_reply(e, desktopCookie, &currentDesktop, nullptr);

    QList<LinuxWindow> result;
    for (int i = 0; i < ids.size(); ++i) {
        const Pending::Cookies& c = pending.cookies[size_t(pending.ids.indexOf(ids[i]))];
        LinuxWindow window;
        window.id = ids[i];
        window.pid = pids.value(i);

        Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(q.c, c.netName, nullptr));
        Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(q.c, c.wmName, nullptr));
        window.title = textOfProperty(netName.p, q.ewmh.UTF8_STRING);
        if (window.title.isEmpty()) window.title = textOfProperty(wmName.p, q.ewmh.UTF8_STRING);

        xcb_icccm_get_wm_class_reply_t wmClass;
        if (xcb_icccm_get_wm_class_reply(q.c, c.wmClass, &wmClass, nullptr)) {
            window.wmInstance = QString::fromLocal8Bit(wmClass.instance_name);
            window.wmClass = QString::fromLocal8Bit(wmClass.class_name);
            xcb_icccm_get_wm_class_reply_wipe(&wmClass);
        }

        xcb_ewmh_get_atoms_reply_t atoms;
        if (xcb_ewmh_get_wm_state_reply(e, c.state, &atoms, nullptr)) {
            for (uint32_t k = 0; k < atoms.atoms_len; ++k) {
                if (atoms.atoms[k] == q.ewmh._NET_WM_STATE_HIDDEN) window.hidden = true;
            }
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        }
        uint32_t desktop = 0;
        bool otherDesktop = false;
        if (xcb_ewmh_get_wm_desktop_reply(e, c.desktop, &desktop, nullptr) && hasDesktops)
            otherDesktop = desktop != 0xFFFFFFFFu && desktop != currentDesktop;
        if (xcb_ewmh_get_wm_window_type_reply(e, c.type, &atoms, nullptr)) {
            for (uint32_t k = 0; k < atoms.atoms_len; ++k) {
                if (atoms.atoms[k] == q.ewmh._NET_WM_WINDOW_TYPE_DESKTOP) window.desktopElement = true;
                if (atoms.atoms[k] == q.ewmh._NET_WM_WINDOW_TYPE_DOCK) window.layer = 20;
            }
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        }
        xcb_ewmh_get_extents_reply_t extents{};
        const bool hasExtents = xcb_ewmh_get_frame_extents_reply(e, c.extents, &extents, nullptr);
        Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(q.c, c.opacity, nullptr));
        if (opacity && opacity->format == 32 && xcb_get_property_value_length(opacity.p) >= 4)
            window.alpha = double(*static_cast<uint32_t*>(xcb_get_property_value(opacity.p))) / double(0xFFFFFFFFu);

        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(q.c, c.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(q.c, c.origin, nullptr));
        if (geometry && origin) {
            QRectF bounds(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            if (hasExtents) {
                bounds.adjust(-double(extents.left), -double(extents.top), double(extents.right), double(extents.bottom));
            }
            window.bounds = bounds;
        }
        window.onScreen = !window.hidden && !otherDesktop && geometry;
        result.append(window);
    }
    return result;
}

QList<DesktopScreenInfo> X11WindowSource::screens() const
{
    if (!available()) return {};
    const Connection& q = d->query;
    auto* e = const_cast<xcb_ewmh_connection_t*>(&q.ewmh);
    // The three requests go out together: one round trip.
    const auto monitorsCookie = xcb_randr_get_monitors(q.c, q.root, 1);
    const auto desktopCookie = xcb_ewmh_get_current_desktop(e, q.screenNumber);
    const auto workareaCookie = xcb_ewmh_get_workarea(e, q.screenNumber);
    QList<X11Geometry::Monitor> monitors;
    Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(q.c, monitorsCookie, nullptr));
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it)) {
            X11Geometry::Monitor monitor;
            monitor.rect = QRectF(it.data->x, it.data->y, it.data->width, it.data->height);
            monitor.primary = it.data->primary;
            monitor.name = d->atomName(it.data->name);
            if (!monitor.rect.isEmpty()) monitors.append(monitor);
        }
    }
    if (monitors.isEmpty()) {
        Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(q.c, xcb_get_geometry(q.c, q.root), nullptr));
        if (root) monitors.append({QRectF(0, 0, root->width, root->height), true, QStringLiteral("screen")});
    }
    std::optional<QRectF> workArea;
    uint32_t currentDesktop = 0;
    if (!xcb_ewmh_get_current_desktop_reply(e, desktopCookie, &currentDesktop, nullptr)) currentDesktop = 0;
    xcb_ewmh_get_workarea_reply_t areas;
    if (xcb_ewmh_get_workarea_reply(e, workareaCookie, &areas, nullptr)) {
        if (currentDesktop < areas.workarea_len) {
            const auto& a = areas.workarea[currentDesktop];
            workArea = QRectF(a.x, a.y, a.width, a.height);
        }
        xcb_ewmh_get_workarea_reply_wipe(&areas);
    }
    return X11Geometry::screensFromMonitors(monitors, workArea);
}

bool X11WindowSource::activate(pid_t pid)
{
    if (!available() || pid <= 0) return false;
    const QList<LinuxWindow> all = windows();
    const auto front = std::find_if(all.begin(), all.end(), [pid](const LinuxWindow& w) { return w.pid == pid; });
    if (front == all.end()) return false;
    const Connection& q = d->query;
    xcb_ewmh_request_change_active_window(const_cast<xcb_ewmh_connection_t*>(&q.ewmh), q.screenNumber, front->id,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, q.activeWindow());
    xcb_flush(q.c);
    return true;
}

bool X11WindowSource::hide(pid_t pid, bool hidden)
{
    if (!available() || pid <= 0) return false;
    const Connection& q = d->query;
    bool any = false;
    const QList<LinuxWindow> all = windows();
    if (hidden) {
        for (const LinuxWindow& window : all) {
            if (window.pid != pid || window.hidden) continue;
            // ICCCM's iconify request (IconicState).
            q.sendToRoot(window.id, q.wmChangeState, XCB_ICCCM_WM_STATE_ICONIC);
            any = true;
        }
    } else {
        // Back to front, so the front window ends up on top.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->pid != pid || !it->hidden) continue;
            xcb_ewmh_request_change_active_window(const_cast<xcb_ewmh_connection_t*>(&q.ewmh), q.screenNumber, it->id,
                                                  XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, 0);
            any = true;
        }
        any = any || std::any_of(all.begin(), all.end(), [pid](const LinuxWindow& w) { return w.pid == pid; });
    }
    xcb_flush(q.c);
    return any;
}
