#include "linux/WaylandIdleSource.h"

#include "linux/WaylandClient.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <mutex>

IdleNotificationClock::IdleNotificationClock(std::chrono::milliseconds timeout, Clock::time_point created)
    : m_timeout(timeout), m_since(created)
{
}

void IdleNotificationClock::idled(Clock::time_point at)
{
    if (m_idle) return;
    m_idle = true;
    // The last input was one timeout before the notification (or at the
    // last resumption, when that is later).
    m_since = std::max(m_since, at - m_timeout);
}

void IdleNotificationClock::resumed(Clock::time_point at)
{
    m_idle = false;
    m_since = at;
}

double IdleNotificationClock::secondsSinceLastInput(Clock::time_point now) const
{
    auto elapsed = std::chrono::duration<double>(std::max(now - m_since, Clock::duration::zero()));
    if (!m_idle) elapsed = std::min(elapsed, std::chrono::duration<double>(m_timeout));
    return elapsed.count();
}

namespace {

// How long the seat must be idle before the compositor says so: the
// granularity of the idle time below it.
constexpr std::chrono::milliseconds notificationTimeout{1000};

class WaylandIdleSource final : public IdleSource {
public:
    explicit WaylandIdleSource(const QString& display)
        : m_connection(std::make_unique<WaylandConnection>(display)),
          m_clock(notificationTimeout, IdleNotificationClock::Clock::now())
    {
        if (!m_connection->connected()) return;
        m_seat = static_cast<wl_seat*>(m_connection->bind(&wl_seat_interface, 1));
        if (!m_seat) return;
        if ((m_notifier = static_cast<ext_idle_notifier_v1*>(m_connection->bind(&ext_idle_notifier_v1_interface, 1)))) {
            m_notification = ext_idle_notifier_v1_get_idle_notification(m_notifier, uint32_t(notificationTimeout.count()), m_seat);
            ext_idle_notification_v1_add_listener(m_notification, &extListener, this);
            m_kind = QStringLiteral("ext-idle-notify-v1");
        } else if ((m_kdeIdle = static_cast<org_kde_kwin_idle*>(m_connection->bind(&org_kde_kwin_idle_interface, 1)))) {
            m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, uint32_t(notificationTimeout.count()));
            org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kdeListener, this);
            m_kind = QStringLiteral("org_kde_kwin_idle");
        } else {
            return;
        }
        m_connection->roundtrip(std::chrono::seconds(2));
        m_connection->start([this] { m_lost = true; });
    }

    ~WaylandIdleSource() override
    {
        m_connection->stop();
        if (m_notification) ext_idle_notification_v1_destroy(m_notification);
        if (m_notifier) ext_idle_notifier_v1_destroy(m_notifier);
        if (m_kdeTimeout) org_kde_kwin_idle_timeout_release(m_kdeTimeout);
        if (m_kdeIdle) org_kde_kwin_idle_destroy(m_kdeIdle);
        if (m_seat) wl_seat_destroy(m_seat);
    }

    bool usable() const { return !m_kind.isEmpty(); }
    QString kind() const override { return m_kind; }

    std::optional<double> secondsSinceLastInput() override
    {
        if (!usable() || m_lost) return std::nullopt;
        std::lock_guard lock(m_mutex);
        return m_clock.secondsSinceLastInput(IdleNotificationClock::Clock::now());
    }

private:
    void idled()
    {
        std::lock_guard lock(m_mutex);
        m_clock.idled(IdleNotificationClock::Clock::now());
    }
    void resumed()
    {
        std::lock_guard lock(m_mutex);
        m_clock.resumed(IdleNotificationClock::Clock::now());
    }

    static void onExtIdled(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdleSource*>(data)->idled(); }
    static void onExtResumed(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdleSource*>(data)->resumed(); }
    static void onKdeIdle(void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdleSource*>(data)->idled(); }
    static void onKdeResumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdleSource*>(data)->resumed(); }
    static constexpr ext_idle_notification_v1_listener extListener = {onExtIdled, onExtResumed};
    static constexpr org_kde_kwin_idle_timeout_listener kdeListener = {onKdeIdle, onKdeResumed};

    std::unique_ptr<WaylandConnection> m_connection;
    wl_seat* m_seat = nullptr;
    ext_idle_notifier_v1* m_notifier = nullptr;
    ext_idle_notification_v1* m_notification = nullptr;
    org_kde_kwin_idle* m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* m_kdeTimeout = nullptr;
    QString m_kind;
    std::atomic<bool> m_lost{false};
    std::mutex m_mutex;
    IdleNotificationClock m_clock;
};

}  // namespace

std::unique_ptr<IdleSource> makeWaylandIdleSource(const QString& display)
{
    auto source = std::make_unique<WaylandIdleSource>(display);
    if (!source->usable()) return nullptr;
    return source;
}
