#include "HalvikUI/ScreenDurationTracker.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "foundation/Scheduler.h"

#include <algorithm>

ScreenDurationTracker::ScreenDurationTracker(const QString& screenName) : m_screenName(screenName) {}

ScreenDurationTracker::~ScreenDurationTracker() = default;

void ScreenDurationTracker::startTracking()
{
    if (m_startUptime) return;
    m_startUptime = Clock::shared().uptime();
}

std::optional<double> ScreenDurationTracker::endTracking()
{
    if (!m_startUptime) return std::nullopt;
    const double seconds = std::max(0.0, Clock::shared().uptime() - *m_startUptime);
    m_startUptime.reset();
    AnalyticsWrapper::logEvent(eventName, {{QStringLiteral("screen"), m_screenName},
                                           {QStringLiteral("duration"), AnalyticsWrapper::roundNumberToLogScale(seconds)}});
    return seconds;
}
