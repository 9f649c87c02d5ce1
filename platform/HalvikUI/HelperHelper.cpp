#include "HalvikUI/HelperHelper.h"

#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/TrackingState.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"

#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <algorithm>

namespace {
Log::Logger helperLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("HelperHelper"));
}
}  // namespace

void HelperHelper::activateLogging()
{
    Log::setEnabled(true);
}

void HelperHelper::logEventWithName(const QString& name, const QVariantMap& attributes)
{
    AnalyticsWrapper::logEvent(name, attributes);
}

void HelperHelper::prepareForRelaunch()
{
    std::shared_ptr<ActivityWriter> writer;
    if (auto wrapper = DatabaseWrapper::sharedInstance()) writer = wrapper->activityWriter();
    if (!writer) return;
    writer->endCurrentActivity();
    if (!writer->flush()) helperLog().error(QStringLiteral("Pending activities could not be written before the relaunch."));
}

bool HelperHelper::checkForAccessibilitySuccessWithAccessibilityStatsProvider(
    const InfoLoggerAccessibilityStatsProvider* provider)
{
    if (!provider) return true;
    const bool working = !provider->hasEnteredAccessibilityBranchAtAll() || provider->hasSuccessfullyUsedAccessibility();
    if (!working && !m_reportedAccessibilityFailure) {
        m_reportedAccessibilityFailure = true;
        helperLog().error(QStringLiteral("The Accessibility access gave no window titles or paths so far."));
        logEventWithName(QStringLiteral("HelperHelper.accessibilityNotWorking"),
                         {{QStringLiteral("fetchedApplication"), provider->hasSuccessfullyFetchedAccessibilityApplication()},
                          {QStringLiteral("fetchedWindow"), provider->hasSuccessfullyFetchedAccessibilityWindow()},
                          {QStringLiteral("lastWindowFetchError"), provider->lastWindowFetchError()},
                          {QStringLiteral("lastApplicationWithoutWindow"),
                           provider->lastApplicationWithoutWindow() ? QVariant(*provider->lastApplicationWithoutWindow())
                                                                    : QVariant()}});
    }
    return working;
}

int HelperHelper::searchForOtherRunningHelpersAndMaybeDisplayAWarning()
{
    const qint64 ownPid = QCoreApplication::applicationPid();
    int others = 0;
    for (const auto& helper : HVHelper::runningHelpers())
        if (helper.processIdentifier != ownPid) ++others;
    if (others > 0)
        helperLog().error(QStringLiteral("%1 other helper process(es) of this profile are running.").arg(others));
    return others;
}

void HelperHelper::logLaunchStatistics()
{
    logEventWithName(QStringLiteral("HelperHelper.launch"),
                     {{QStringLiteral("shouldTrack"), InfoLogger::sharedInstance().shouldTrack()}});
}

void HelperHelper::initializeHelper()
{
    m_initialized = true;
}

void HelperHelper::maybeCheckForUpdatesAfterLaunch() {}

double HelperHelper::secondsUntilTomorrow() const
{
    const QDateTime now = Clock::shared().nowDateTime().toLocalTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0), now.timeZone());
    return std::max(1.0, double(now.msecsTo(midnight)) / 1000.0);
}

HelperHelper& HelperHelper::sharedInstance()
{
    return TrackingState::helperHelper();
}

void HelperHelper::resetSharedInstanceForTesting()
{
    TrackingState::resetHelperHelper();
}
