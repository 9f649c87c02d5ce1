#include "linux/IdleSource.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace {

class XScreenSaverIdleSource final : public IdleSource {
public:
    explicit XScreenSaverIdleSource(xcb_connection_t* connection, xcb_window_t root) : m_c(connection), m_root(root) {}
    ~XScreenSaverIdleSource() override { xcb_disconnect(m_c); }

    QString kind() const override { return QStringLiteral("xscreensaver"); }

    std::optional<double> secondsSinceLastInput() override
    {
        std::lock_guard lock(m_mutex);
        if (xcb_connection_has_error(m_c)) return std::nullopt;
        xcb_screensaver_query_info_reply_t* reply =
            xcb_screensaver_query_info_reply(m_c, xcb_screensaver_query_info(m_c, m_root), nullptr);
        if (!reply) return std::nullopt;
        const double seconds = double(reply->ms_since_user_input) / 1000.0;
        std::free(reply);
        return seconds;
    }

private:
    std::mutex m_mutex;
    xcb_connection_t* m_c;
    xcb_window_t m_root;
};

}  // namespace

std::unique_ptr<IdleSource> makeXScreenSaverIdleSource(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!extension || !extension->present || !it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::make_unique<XScreenSaverIdleSource>(c, it.data->root);
}
