#pragma once

// Counts the time the user spends on one screen of the main window (a
// layout, with its sub-mode): started when the screen is shown in the key
// window, ended when it stops being shown there. Each ended stretch logs the
// usage event "ScreenDurationTracker.screenViewed" with the screen's name
// and the seconds it lasted (on the installed Scheduler's monotonic clock).
//
// Main thread only.

#include <QString>

#include <optional>

class ScreenDurationTracker {
public:
    static inline const QString eventName = QStringLiteral("ScreenDurationTracker.screenViewed");

    explicit ScreenDurationTracker(const QString& screenName);
    // A stretch still running is not logged: only endTracking() logs.
    ~ScreenDurationTracker();
    ScreenDurationTracker(const ScreenDurationTracker&) = delete;
    ScreenDurationTracker& operator=(const ScreenDurationTracker&) = delete;

    const QString& screenName() const { return m_screenName; }
    bool isTracking() const { return m_startUptime.has_value(); }

    // Starts a stretch (nothing while one runs).
    void startTracking();
    // Ends the running stretch and logs it; answers its seconds (none when
    // nothing was running).
    std::optional<double> endTracking();

private:
    QString m_screenName;
    std::optional<double> m_startUptime;
};
