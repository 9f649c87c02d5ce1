#pragma once

// Idle time on Wayland: the compositor tells when the seat has been idle
// for a while (ext-idle-notify-v1, else org_kde_kwin_idle) and when input
// resumed; the time since the last input is kept from those two moments.

#include "linux/IdleSource.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// "Seconds since the last input" from idle/resumed notifications of a
// timeout: idle began `timeout` before the idle notification; after input
// resumed it grows from the resumption, never past the timeout until the
// next idle notification.
class IdleNotificationClock {
public:
    using Clock = std::chrono::steady_clock;
    IdleNotificationClock(std::chrono::milliseconds timeout, Clock::time_point created);
    void idled(Clock::time_point at);
    void resumed(Clock::time_point at);
    bool isIdle() const { return m_idle; }
    double secondsSinceLastInput(Clock::time_point now) const;

private:
    std::chrono::milliseconds m_timeout;
    Clock::time_point m_since;  // idle: when it began; else when input last resumed
    bool m_idle = false;
};

// The compositor's idle notifications at `display` (empty:
// $WAYLAND_DISPLAY): ext-idle-notify-v1 where offered, else
// org_kde_kwin_idle; null when it offers neither (or has no seat).
std::unique_ptr<IdleSource> makeWaylandIdleSource(const QString& display = {});
