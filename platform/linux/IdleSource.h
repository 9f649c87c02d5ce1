#pragma once

// How long the user has not touched keyboard or mouse, from whichever
// mechanism the session offers.

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // "xscreensaver", "org.freedesktop.ScreenSaver", ...
    virtual QString kind() const = 0;
    // Seconds since the last input; nothing when the mechanism does not
    // answer.
    virtual std::optional<double> secondsSinceLastInput() = 0;
};

// The X server's time since the last input (the XScreenSaver extension) on
// `display` (empty: $DISPLAY); nothing when the display cannot be reached or
// lacks the extension.
std::unique_ptr<IdleSource> makeXScreenSaverIdleSource(const QString& display = {});

// The session's idle time over D-Bus: org.freedesktop.ScreenSaver's
// GetSessionIdleTime, org.gnome.Mutter.IdleMonitor's GetIdletime.
std::unique_ptr<IdleSource> makeScreenSaverIdleSource();
std::unique_ptr<IdleSource> makeMutterIdleSource();

// Asks each source in order and keeps the first that answers; when none
// does, answers 0 and says so once in the log.
class FallbackIdleSource final : public IdleSource {
public:
    explicit FallbackIdleSource(std::vector<std::unique_ptr<IdleSource>> sources);
    QString kind() const override;
    std::optional<double> secondsSinceLastInput() override;
    // Never nothing: 0 when no source answers.
    double seconds();

private:
    std::vector<std::unique_ptr<IdleSource>> m_sources;
    int m_current = -1;  // the source that answered last
    bool m_warned = false;
    // When none answered, they are asked again only after a minute.
    std::chrono::steady_clock::time_point m_retryAfter{};
};
