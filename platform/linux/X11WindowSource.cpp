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
    // Counts the replies waited for on this connection (the callers' one).
    std::atomic<std::uint64_t>* trips = nullptr;

    void waited(std::uint64_t n = 1) const
    {
        if (trips) trips->fetch_add(n, std::memory_order_relaxed);
    }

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
        waited();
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
        waited();
        if (xcb_ewmh_get_client_list_stacking_reply(e, xcb_ewmh_get_client_list_stacking(e, screenNumber), &windows, nullptr)) {
            for (uint32_t i = 0; i < windows.windows_len; ++i) result.append(windows.windows[i]);
            xcb_ewmh_get_windows_reply_wipe(&windows);
            return result;
        }
        waited();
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
        if (!windows.isEmpty()) waited();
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
        waited();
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


// --- Reading windows and screens -------------------------------------------

namespace {

// What is known of one managed window; whether it is on screen depends on
// the current desktop and is decided when it is read.
struct WindowFacts {
    LinuxWindow window;
    std::optional<uint32_t> desktop;  // _NET_WM_DESKTOP (0xFFFFFFFF: all)
    bool hasGeometry = false;
};

struct PropertyCookies {
    xcb_get_property_cookie_t netName, wmName, wmClass, state, desktop, type, opacity;
};

struct GeometryCookies {
    xcb_get_property_cookie_t extents;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
};

PropertyCookies requestProperties(const Connection& q, xcb_window_t w)
{
    auto* e = const_cast<xcb_ewmh_connection_t*>(&q.ewmh);
    PropertyCookies c;
    c.netName = xcb_get_property(q.c, 0, w, q.ewmh._NET_WM_NAME, q.ewmh.UTF8_STRING, 0, 4096);
    c.wmName = xcb_get_property(q.c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    c.wmClass = xcb_icccm_get_wm_class(q.c, w);
    c.state = xcb_ewmh_get_wm_state(e, w);
    c.desktop = xcb_ewmh_get_wm_desktop(e, w);
    c.type = xcb_ewmh_get_wm_window_type(e, w);
    c.opacity = xcb_get_property(q.c, 0, w, q.opacity, XCB_ATOM_CARDINAL, 0, 1);
    return c;
}

void collectProperties(const Connection& q, const PropertyCookies& c, WindowFacts* facts)
{
    auto* e = const_cast<xcb_ewmh_connection_t*>(&q.ewmh);
    LinuxWindow& window = facts->window;
    Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(q.c, c.netName, nullptr));
    Reply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(q.c, c.wmName, nullptr));
    window.title = textOfProperty(netName.p, q.ewmh.UTF8_STRING);
    if (window.title.isEmpty()) window.title = textOfProperty(wmName.p, q.ewmh.UTF8_STRING);

    window.wmInstance.clear();
    window.wmClass.clear();
    xcb_icccm_get_wm_class_reply_t wmClass;
    if (xcb_icccm_get_wm_class_reply(q.c, c.wmClass, &wmClass, nullptr)) {
        window.wmInstance = QString::fromLocal8Bit(wmClass.instance_name);
        window.wmClass = QString::fromLocal8Bit(wmClass.class_name);
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    }

    window.hidden = false;
    xcb_ewmh_get_atoms_reply_t atoms;
    if (xcb_ewmh_get_wm_state_reply(e, c.state, &atoms, nullptr)) {
        for (uint32_t k = 0; k < atoms.atoms_len; ++k) {
            if (atoms.atoms[k] == q.ewmh._NET_WM_STATE_HIDDEN) window.hidden = true;
        }
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    uint32_t desktop = 0;
    facts->desktop.reset();
    if (xcb_ewmh_get_wm_desktop_reply(e, c.desktop, &desktop, nullptr)) facts->desktop = desktop;
    window.desktopElement = false;
    window.layer = 0;
    if (xcb_ewmh_get_wm_window_type_reply(e, c.type, &atoms, nullptr)) {
        for (uint32_t k = 0; k < atoms.atoms_len; ++k) {
            if (atoms.atoms[k] == q.ewmh._NET_WM_WINDOW_TYPE_DESKTOP) window.desktopElement = true;
            if (atoms.atoms[k] == q.ewmh._NET_WM_WINDOW_TYPE_DOCK) window.layer = 20;
        }
        xcb_ewmh_get_atoms_reply_wipe(&atoms);
    }
    window.alpha = 1;
    Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(q.c, c.opacity, nullptr));
    if (opacity && opacity->format == 32 && xcb_get_property_value_length(opacity.p) >= 4)
        window.alpha = double(*static_cast<uint32_t*>(xcb_get_property_value(opacity.p))) / double(0xFFFFFFFFu);
}

GeometryCookies requestGeometry(const Connection& q, xcb_window_t w)
{
    GeometryCookies c;
    c.extents = xcb_ewmh_get_frame_extents(const_cast<xcb_ewmh_connection_t*>(&q.ewmh), w);
    c.geometry = xcb_get_geometry(q.c, w);
    c.origin = xcb_translate_coordinates(q.c, w, q.root, 0, 0);
    return c;
}

void collectGeometry(const Connection& q, const GeometryCookies& c, WindowFacts* facts)
{
    xcb_ewmh_get_extents_reply_t extents{};
    const bool hasExtents =
        xcb_ewmh_get_frame_extents_reply(const_cast<xcb_ewmh_connection_t*>(&q.ewmh), c.extents, &extents, nullptr);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(q.c, c.geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(q.c, c.origin, nullptr));
    facts->hasGeometry = geometry && origin;
    if (!facts->hasGeometry) {
        facts->window.bounds = QRectF();
        return;
    }
    QRectF bounds(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    if (hasExtents) bounds.adjust(-double(extents.left), -double(extents.top), double(extents.right), double(extents.bottom));
    facts->window.bounds = bounds;
}

std::optional<uint32_t> currentDesktopReply(const Connection& q, xcb_get_property_cookie_t cookie)
{
    uint32_t desktop = 0;
    if (!xcb_ewmh_get_current_desktop_reply(const_cast<xcb_ewmh_connection_t*>(&q.ewmh), cookie, &desktop, nullptr))
        return std::nullopt;
    return desktop;
}

// The window as a caller sees it, on screen or not on `currentDesktop`.
LinuxWindow finished(const WindowFacts& facts, const std::optional<uint32_t>& currentDesktop)
{
    LinuxWindow window = facts.window;
    const bool otherDesktop =
        facts.desktop && currentDesktop && *facts.desktop != 0xFFFFFFFFu && *facts.desktop != *currentDesktop;
    window.onScreen = !window.hidden && !otherDesktop && facts.hasGeometry;
    return window;
}

}  // namespace

// --- The source ------------------------------------------------------------

struct X11WindowSource::State {
    Connection query;
    bool available = false;
    QString error;
    std::atomic<std::uint64_t> callerTrips{0};

    // The reader: its own connection, woken by `wake` to stop.
    Connection events;
    std::thread reader;
    int wake = -1;
    std::mutex observerMutex;
    Observer observer;
    uint8_t randrEvents = 0;  // RandR's first event code (0: no RandR)

    // The desktop as the reader last saw it.
    struct Model {
        bool primed = false;
        xcb_window_t active = 0;
        pid_t activePid = 0;
        QList<xcb_window_t> frontToBack;
        QHash<xcb_window_t, WindowFacts> windows;
        std::optional<uint32_t> currentDesktop;
        QList<DesktopScreenInfo> screens;
        std::uint64_t generation = 0;
    };
    mutable std::mutex modelMutex;
    Model model;
    std::atomic<bool> modelLive{false};  // primed, and the reader's connection alive

    // The owner pid of each managed client window, for callers' own reads
    // while there is no model: a window's _NET_WM_PID (or its client's pid)
    // stays while the window lives, and an entry goes as soon as a read of
    // the client list no longer holds the window, so a reused window id is
    // asked again.
    mutable std::mutex pidMutex;
    QHash<xcb_window_t, pid_t> windowPids;

    // Atom names (an atom keeps its name while the server runs).
    std::mutex atomMutex;
    QHash<xcb_atom_t, QString> atomNames;

    QString atomName(const Connection& connection, xcb_atom_t atom)
    {
        {
            std::lock_guard lock(atomMutex);
            if (const auto it = atomNames.constFind(atom); it != atomNames.constEnd()) return *it;
        }
        connection.waited();
        Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection.c, xcb_get_atom_name(connection.c, atom), nullptr));
        if (!name) return {};
        const QString text = QString::fromLatin1(xcb_get_atom_name_name(name.p), xcb_get_atom_name_name_length(name.p));
        std::lock_guard lock(atomMutex);
        atomNames.insert(atom, text);
        return text;
    }

    // --- Callers' own reads (no model yet) ---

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

    // The windows `ids` (front to back) with owners `pids`, read over
    // `connection`: every request first, then every reply (one round trip).
    QList<WindowFacts> readFacts(const Connection& connection, const QList<xcb_window_t>& ids,
                                 const QList<pid_t>& pids, std::optional<uint32_t>* currentDesktop) const
    {
        auto* e = const_cast<xcb_ewmh_connection_t*>(&connection.ewmh);
        const auto desktopCookie = xcb_ewmh_get_current_desktop(e, connection.screenNumber);
        std::vector<std::pair<PropertyCookies, GeometryCookies>> cookies;
        cookies.reserve(size_t(ids.size()));
        for (xcb_window_t w : ids) cookies.emplace_back(requestProperties(connection, w), requestGeometry(connection, w));
        connection.waited();
        *currentDesktop = currentDesktopReply(connection, desktopCookie);
        QList<WindowFacts> result;
        result.reserve(ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            WindowFacts facts;
            facts.window.id = ids[i];
            facts.window.pid = pids.value(i);
            collectProperties(connection, cookies[size_t(i)].first, &facts);
            collectGeometry(connection, cookies[size_t(i)].second, &facts);
            result.append(facts);
        }
        return result;
    }

    QList<LinuxWindow> readWindows(const QList<xcb_window_t>& ids, const QList<pid_t>& pids)
    {
        std::optional<uint32_t> currentDesktop;
        QList<LinuxWindow> result;
        for (const WindowFacts& facts : readFacts(query, ids, pids, &currentDesktop))
            result.append(finished(facts, currentDesktop));
        return result;
    }

    QList<LinuxWindow> readAllWindows()
    {
        QList<xcb_window_t> ids = query.clientsBottomToTop();
        std::reverse(ids.begin(), ids.end());
        if (ids.isEmpty()) return {};
        return readWindows(ids, pidsOf(query, ids, true));
    }

    // The screens (monitors, work area of the current desktop): one round
    // trip, two without RandR's monitors.
    QList<DesktopScreenInfo> readScreens(const Connection& q)
    {
        auto* e = const_cast<xcb_ewmh_connection_t*>(&q.ewmh);
        const auto monitorsCookie = xcb_randr_get_monitors(q.c, q.root, 1);
        const auto desktopCookie = xcb_ewmh_get_current_desktop(e, q.screenNumber);
        const auto workareaCookie = xcb_ewmh_get_workarea(e, q.screenNumber);
        q.waited();
        QList<X11Geometry::Monitor> monitors;
        QList<xcb_atom_t> names;
        Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(q.c, monitorsCookie, nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it)) {
                X11Geometry::Monitor monitor;
                monitor.rect = QRectF(it.data->x, it.data->y, it.data->width, it.data->height);
                monitor.primary = it.data->primary;
                if (monitor.rect.isEmpty()) continue;
                monitors.append(monitor);
                names.append(it.data->name);
            }
        }
        const std::optional<uint32_t> currentDesktop = currentDesktopReply(q, desktopCookie);
        std::optional<QRectF> workArea;
        xcb_ewmh_get_workarea_reply_t areas;
        if (xcb_ewmh_get_workarea_reply(e, workareaCookie, &areas, nullptr)) {
            const uint32_t desktop = currentDesktop.value_or(0);
            if (desktop < areas.workarea_len) {
                const auto& a = areas.workarea[desktop];
                workArea = QRectF(a.x, a.y, a.width, a.height);
            }
            xcb_ewmh_get_workarea_reply_wipe(&areas);
        }
        for (int i = 0; i < monitors.size(); ++i) monitors[i].name = atomName(q, names[i]);
        if (monitors.isEmpty()) {
            q.waited();
            Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(q.c, xcb_get_geometry(q.c, q.root), nullptr));
            if (root) monitors.append({QRectF(0, 0, root->width, root->height), true, QStringLiteral("screen")});
        }
        return X11Geometry::screensFromMonitors(monitors, workArea);
    }

    // --- The model ---

    bool live() const { return modelLive.load(std::memory_order_acquire); }

    QList<LinuxWindow> modelWindows(pid_t owner) const
    {
        std::lock_guard lock(modelMutex);
        QList<LinuxWindow> result;
        for (xcb_window_t id : model.frontToBack) {
            const auto it = model.windows.constFind(id);
            if (it == model.windows.constEnd()) continue;
            if (owner > 0 && it->window.pid != owner) continue;
            result.append(finished(*it, model.currentDesktop));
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

    // What the reader's events asked to be read again.
    struct Dirty {
        bool clients = false;
        bool active = false;
        bool desktop = false;
        bool screens = false;
        bool allGeometry = false;
        QSet<xcb_window_t> properties;
        QSet<xcb_window_t> geometry;
        QSet<xcb_window_t> pids;
        bool any() const
        {
            return clients || active || desktop || screens || allGeometry || !properties.isEmpty() ||
                   !geometry.isEmpty() || !pids.isEmpty();
        }
    };

    void classify(const xcb_generic_event_t* event, Dirty* dirty) const
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == 0) return;  // an error (a window gone before a request about it): the list says what is left
        const Connection& e = events;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (p->window == e.root) {
                if (p->atom == e.ewmh._NET_ACTIVE_WINDOW) dirty->active = true;
                if (p->atom == e.ewmh._NET_CLIENT_LIST || p->atom == e.ewmh._NET_CLIENT_LIST_STACKING)
                    dirty->clients = true;
                if (p->atom == e.ewmh._NET_CURRENT_DESKTOP) dirty->desktop = dirty->screens = true;
                if (p->atom == e.ewmh._NET_WORKAREA) dirty->screens = true;
                return;
            }
            if (p->atom == e.ewmh._NET_WM_NAME || p->atom == XCB_ATOM_WM_NAME || p->atom == XCB_ATOM_WM_CLASS ||
                p->atom == e.ewmh._NET_WM_STATE || p->atom == e.ewmh._NET_WM_DESKTOP ||
                p->atom == e.ewmh._NET_WM_WINDOW_TYPE || p->atom == e.opacity) {
                dirty->properties.insert(p->window);
            } else if (p->atom == e.ewmh._NET_FRAME_EXTENTS) {
                dirty->geometry.insert(p->window);
            } else if (p->atom == e.ewmh._NET_WM_PID) {
                dirty->pids.insert(p->window);
                dirty->active = true;
            }
            return;
        }
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (c->window == e.root) {
                dirty->screens = true;
            } else if (c->event == e.root) {
                // A child of the root moved: with a reparenting window
                // manager, the frame around some client.
                dirty->allGeometry = true;
            } else {
                dirty->geometry.insert(c->window);
            }
            return;
        }
        if (type == XCB_REPARENT_NOTIFY) {
            dirty->geometry.insert(reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window);
            return;
        }
        if (type == XCB_DESTROY_NOTIFY) {
            const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (d->event == d->window) dirty->clients = true;
            return;
        }
        if (randrEvents && (type == randrEvents + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvents + XCB_RANDR_NOTIFY))
            dirty->screens = true;
    }

    // Reads what `dirty` names over the reader's connection and updates the
    // model; the events of the changes go to the observer (not for the first
    // fill).
    void apply(Dirty dirty)
    {
        const Connection& e = events;
        Model next;
        {
            std::lock_guard lock(modelMutex);
            next = model;
        }
        QList<xcb_window_t> added;
        if (dirty.clients) {
            QList<xcb_window_t> ids = e.clientsBottomToTop();
            std::reverse(ids.begin(), ids.end());
            const QSet<xcb_window_t> listed(ids.begin(), ids.end());
            for (auto it = next.windows.begin(); it != next.windows.end();) {
                if (listed.contains(it.key())) {
                    ++it;
                    continue;
                }
                // No longer managed: its changes are not ours to follow.
                const uint32_t none = 0;
                xcb_change_window_attributes(e.c, it.key(), XCB_CW_EVENT_MASK, &none);
                it = next.windows.erase(it);
            }
            for (xcb_window_t id : ids) {
                if (!next.windows.contains(id)) added.append(id);
            }
            // Selected before the first read, so that no change between the
            // two is missed.
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            for (xcb_window_t id : added) xcb_change_window_attributes(e.c, id, XCB_CW_EVENT_MASK, &mask);
            next.frontToBack = ids;
        }
        for (xcb_window_t id : added) dirty.pids.insert(id);

        // Owners, properties and geometry of the windows named: requests
        // first, then replies.
        QList<xcb_window_t> pidWindows, propertyWindows, geometryWindows;
        for (xcb_window_t id : dirty.pids) {
            if (next.windows.contains(id) || added.contains(id)) pidWindows.append(id);
        }
        for (xcb_window_t id : added) propertyWindows.append(id);
        for (xcb_window_t id : dirty.properties) {
            if (next.windows.contains(id) && !added.contains(id)) propertyWindows.append(id);
        }
        if (dirty.allGeometry) {
            geometryWindows = next.frontToBack;
        } else {
            for (xcb_window_t id : added) geometryWindows.append(id);
            for (xcb_window_t id : dirty.geometry) {
                if (next.windows.contains(id) && !added.contains(id)) geometryWindows.append(id);
            }
        }
        auto* ewmh = const_cast<xcb_ewmh_connection_t*>(&e.ewmh);
        std::vector<xcb_get_property_cookie_t> pidCookies;
        for (xcb_window_t id : pidWindows) pidCookies.push_back(xcb_ewmh_get_wm_pid(ewmh, id));
        std::vector<PropertyCookies> propertyCookies;
        for (xcb_window_t id : propertyWindows) propertyCookies.push_back(requestProperties(e, id));
        std::vector<GeometryCookies> geometryCookies;
        for (xcb_window_t id : geometryWindows) geometryCookies.push_back(requestGeometry(e, id));
        std::optional<xcb_get_property_cookie_t> desktopCookie;
        if (dirty.desktop || !next.primed) desktopCookie = xcb_ewmh_get_current_desktop(ewmh, e.screenNumber);
        std::optional<xcb_get_property_cookie_t> activeCookie;
        if (dirty.active) activeCookie = xcb_ewmh_get_active_window(ewmh, e.screenNumber);

        for (int i = 0; i < pidWindows.size(); ++i) {
            uint32_t pid = 0;
            WindowFacts& facts = next.windows[pidWindows[i]];
            facts.window.id = pidWindows[i];
            if (xcb_ewmh_get_wm_pid_reply(ewmh, pidCookies[size_t(i)], &pid, nullptr) && pid > 0) {
                facts.window.pid = pid_t(pid);
            } else {
                facts.window.pid = e.resourcePid(pidWindows[i]);
            }
        }
        for (int i = 0; i < propertyWindows.size(); ++i) {
            WindowFacts& facts = next.windows[propertyWindows[i]];
            facts.window.id = propertyWindows[i];
            collectProperties(e, propertyCookies[size_t(i)], &facts);
        }
        for (int i = 0; i < geometryWindows.size(); ++i) {
            WindowFacts& facts = next.windows[geometryWindows[i]];
            facts.window.id = geometryWindows[i];
            collectGeometry(e, geometryCookies[size_t(i)], &facts);
        }
        if (desktopCookie) next.currentDesktop = currentDesktopReply(e, *desktopCookie);
        if (activeCookie) {
            xcb_window_t window = 0;
            if (!xcb_ewmh_get_active_window_reply(ewmh, *activeCookie, &window, nullptr)) window = 0;
            next.active = window;
        }
        if (dirty.screens) next.screens = readScreens(e);
        // The active window's owner: from the model, else asked (a window
        // outside the client list).
        if (dirty.active || dirty.clients || !dirty.pids.isEmpty()) {
            const auto it = next.windows.constFind(next.active);
            if (!next.active) {
                next.activePid = 0;
            } else if (it != next.windows.constEnd()) {
                next.activePid = it->window.pid;
            } else if (dirty.active) {
                next.activePid = e.pids({next.active}).value(0);
            }
        }

        const bool announce = next.primed;
        QList<pid_t> launched, terminated;
        pid_t deactivated = 0, activated = 0;
        {
            std::lock_guard lock(modelMutex);
            const QList<pid_t> before = ownersBottomToTop(model);
            const QList<pid_t> now = ownersBottomToTop(next);
            for (pid_t pid : now) {
                if (!before.contains(pid)) launched.append(pid);
            }
            for (pid_t pid : before) {
                if (!now.contains(pid)) terminated.append(pid);
            }
            if (next.activePid != model.activePid) {
                deactivated = model.activePid;
                activated = next.activePid;
            }
            next.primed = true;
            ++next.generation;
            model = std::move(next);
        }
        modelLive.store(true, std::memory_order_release);
        if (!announce) return;
        // Launches first, so an activation names a known application.
        for (pid_t pid : launched) notify(DesktopEvent{DesktopEvent::Kind::applicationLaunched, pid});
        for (pid_t pid : terminated) notify(DesktopEvent{DesktopEvent::Kind::applicationTerminated, pid});
        if (deactivated) notify(DesktopEvent{DesktopEvent::Kind::applicationDeactivated, deactivated});
        if (activated) notify(DesktopEvent{DesktopEvent::Kind::applicationActivated, activated});
    }

    static QList<pid_t> ownersBottomToTop(const Model& m)
    {
        QList<pid_t> result;
        for (auto it = m.frontToBack.crbegin(); it != m.frontToBack.crend(); ++it) {
            const pid_t pid = m.windows.value(*it).window.pid;
            if (pid > 0 && !result.contains(pid)) result.append(pid);
        }
        return result;
    }

    void read()
    {
        // The root: property changes (active window, client lists, current
        // desktop, work area), its own configure events (the screen's size,
        // monitors that change) and its children's (frames that move);
        // RandR: screens that change.
        const uint32_t mask =
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(events.c, events.root, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(events.c, &xcb_randr_id);
        if (randr && randr->present) {
            Reply<xcb_randr_query_version_reply_t> version(
                xcb_randr_query_version_reply(events.c, xcb_randr_query_version(events.c, 1, 5), nullptr));
            randrEvents = randr->first_event;
            xcb_randr_select_input(events.c, events.root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        xcb_flush(events.c);
        Dirty all;
        all.clients = all.active = all.desktop = all.screens = true;
        apply(all);
        xcb_flush(events.c);
        const int fd = xcb_get_file_descriptor(events.c);
        for (;;) {
            Dirty dirty;
            while (xcb_generic_event_t* event = xcb_poll_for_event(events.c)) {
                classify(event, &dirty);
                std::free(event);
            }
            if (xcb_connection_has_error(events.c)) {
                modelLive.store(false, std::memory_order_release);
                x11Log().error(QStringLiteral("the X display closed the connection; desktop changes are no longer seen"));
                return;
            }
            if (dirty.any()) {
                apply(std::move(dirty));
                xcb_flush(events.c);
                continue;  // the reads may have queued more events
            }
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
    d->query.trips = &d->callerTrips;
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

bool X11WindowSource::modelReady() const
{
    return available() && d->live();
}

std::uint64_t X11WindowSource::roundTripCount() const
{
    return d->callerTrips.load(std::memory_order_relaxed);
}

std::optional<std::uint64_t> X11WindowSource::generation() const
{
    if (!modelReady()) return std::nullopt;
    std::lock_guard lock(d->modelMutex);
    return d->model.generation;
}

std::uint32_t X11WindowSource::activeWindowId() const
{
    if (!available()) return 0;
    if (d->live()) {
        std::lock_guard lock(d->modelMutex);
        return d->model.active;
    }
    return d->query.activeWindow();
}

std::optional<pid_t> X11WindowSource::frontmostPid() const
{
    if (!available()) return std::nullopt;
    pid_t pid = 0;
    if (d->live()) {
        std::lock_guard lock(d->modelMutex);
        pid = d->model.activePid;
    } else if (const xcb_window_t window = d->query.activeWindow()) {
        pid = d->pidsOf(d->query, {window}, false).value(0);
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

QList<LinuxWindow> X11WindowSource::windows() const
{
    if (!available()) return {};
    if (d->live()) return d->modelWindows(0);
    return d->readAllWindows();
}

QList<LinuxWindow> X11WindowSource::windowsOf(pid_t pid) const
{
    if (!available() || pid <= 0) return {};
    if (d->live()) return d->modelWindows(pid);
    QList<xcb_window_t> ids = d->query.clientsBottomToTop();
    std::reverse(ids.begin(), ids.end());
    const QList<pid_t> pids = d->pidsOf(d->query, ids, true);
    QList<xcb_window_t> own;
    for (int i = 0; i < ids.size(); ++i) {
        if (pids.value(i) == pid) own.append(ids[i]);
    }
    if (own.isEmpty()) return {};
    return d->readWindows(own, QList<pid_t>(own.size(), pid));
}

QList<DesktopScreenInfo> X11WindowSource::screens() const
{
    if (!available()) return {};
    if (d->live()) {
        std::lock_guard lock(d->modelMutex);
        return d->model.screens;
    }
    return d->readScreens(d->query);
}

bool X11WindowSource::activate(pid_t pid)
{
    if (!available() || pid <= 0) return false;
    const QList<LinuxWindow> all = windows();
    const auto front = std::find_if(all.begin(), all.end(), [pid](const LinuxWindow& w) { return w.pid == pid; });
    if (front == all.end()) return false;
    const Connection& q = d->query;
    xcb_ewmh_request_change_active_window(const_cast<xcb_ewmh_connection_t*>(&q.ewmh), q.screenNumber, front->id,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, activeWindowId());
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
