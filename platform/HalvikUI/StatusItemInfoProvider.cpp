#include "HalvikUI/StatusItemInfoProvider.h"

#include "appkit/SystemSymbols.h"

#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TrackingState.h"

#include "foundation/Localization.h"

#include "HalvikDatabase/values/DateRange.h"

#include <QTime>

#include <algorithm>
#include <cmath>

struct StatusItemInfoProvider::State {
    mutable std::mutex mutex;
    std::weak_ptr<StatusItemPresenter> presenter;
    std::weak_ptr<OngoingTaskActivityManager> manager;
    bool highlighted = false;
    bool updatePending = false;
    int delivered = 0;
    ScheduledJobHandle minuteRefresh;
};

StatusItemInfoProvider& StatusItemInfoProvider::sharedInstance()
{
    return TrackingState::statusItemInfoProvider();
}

void StatusItemInfoProvider::resetSharedInstanceForTesting()
{
    TrackingState::resetStatusItemInfoProvider();
}

StatusItemInfoProvider::StatusItemInfoProvider() : d(std::make_shared<State>())
{
    std::weak_ptr<State> weak = d;
    m_timerObserver = NotificationCenter::defaultCenter().addObserver(
        OngoingTaskActivityManager::updatedNotification, [this, weak](const Notification&) {
            // The token is released in the destructor, before `this` goes.
            if (weak.lock()) dispatchStatusUpdateRequest(true);
        });
}

StatusItemInfoProvider::~StatusItemInfoProvider()
{
    m_timerObserver.reset();
    std::lock_guard lock(d->mutex);
    if (d->minuteRefresh) d->minuteRefresh->cancel();
}

void StatusItemInfoProvider::setPresenter(std::weak_ptr<StatusItemPresenter> presenter)
{
    std::lock_guard lock(d->mutex);
    d->presenter = std::move(presenter);
}

void StatusItemInfoProvider::setOngoingTaskActivityManager(std::weak_ptr<OngoingTaskActivityManager> manager)
{
    std::lock_guard lock(d->mutex);
    d->manager = std::move(manager);
}

std::shared_ptr<OngoingTaskActivityManager> StatusItemInfoProvider::manager() const
{
    {
        std::lock_guard lock(d->mutex);
        if (auto manager = d->manager.lock()) return manager;
    }
    if (auto wrapper = DatabaseWrapper::sharedInstance())
        if (auto writer = wrapper->activityWriter()) return writer->ongoingTaskActivityManagerPointer();
    return nullptr;
}

QString StatusItemInfoProvider::formatElapsed(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const qint64 minutes = qint64(seconds) / 60;
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString StatusItemInfoProvider::statusItemImageName(const StatusItemInfo& info)
{
    if (info.timerRunning) return QStringLiteral("statusItem.timerRunning");
    return info.active ? QStringLiteral("statusItem.tracking") : QStringLiteral("statusItem.paused");
}

QIcon StatusItemInfoProvider::statusItemImage(const StatusItemInfo& info)
{
    return SystemSymbols::image(statusItemImageName(info));
}

StatusItemInfo StatusItemInfoProvider::currentInfo() const
{
    StatusItemInfo info;
    {
        std::lock_guard lock(d->mutex);
        info.highlighted = d->highlighted;
    }
    InfoLogger& logger = InfoLogger::sharedInstance();
    info.active = logger.appearsActive();
    std::optional<TaskActivity> running;
    if (auto current = manager()) running = current->runningActivity();
    info.timerRunning = running.has_value();
    if (running) {
        const QString elapsed = formatElapsed(trackingNow() - running->startDate);
        const QString title = running->cachedTitle.value_or(
            L("Untitled Timer", "Status Item: Title of a running timer that has no title."));
        info.title = elapsed;
        info.taskInfoText = Localization::localizedFormat("%@ (%@)", "Status Menu: The running timer's title and elapsed time.",
                                                          title, elapsed);
    } else {
        info.taskInfoText = L("No timer running", "Status Menu: Text of the timer item when no timer runs.");
    }
    if (!logger.shouldTrack())
        info.toolTip = L("Halvik: tracking paused", "Status Item: Tooltip while tracking is paused.");
    else if (logger.isIdle())
        info.toolTip = L("Halvik: away (tracking suspended)", "Status Item: Tooltip while the user is idle.");
    else
        info.toolTip = L("Halvik: tracking", "Status Item: Tooltip while tracking.");
    if (running) info.toolTip += QStringLiteral(" — ") + info.taskInfoText;
    if (const auto score = productivityScoreToday())
        info.productivityScoreText = Localization::localizedFormat(
            "Productivity score today: %@%", "Status Menu: Text of the productivity item with today's score (0-100).",
            *score);
    else
        info.productivityScoreText =
            L("Productivity score: not available", "Status Menu: Text of the productivity item without a score.");
    return info;
}

std::optional<int> StatusItemInfoProvider::productivityScoreToday()
{
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return std::nullopt;
    const auto& db = wrapper->db();
    const QDateTime now = Clock::shared().nowDateTime().toLocalTime();
    const QDateTime midnight(now.date(), QTime(0, 0), now.timeZone());
    const DateRangeHolder today(ReferenceDate::secondsSinceReferenceDate(midnight), trackingNow());
    if (!today.isValid()) return std::nullopt;
    const auto projects = db->combinedProjectsHolder().value();
    if (!projects) return std::nullopt;
    auto durations = db->fetchOrPresentErrorAndReturnNil(QStringLiteral(__FILE__), __LINE__,
                                                         [&] { return db->durationsByProject(today); });
    if (!durations) return std::nullopt;
    double weighted = 0;
    double total = 0;
    for (const auto& [projectID, seconds] : durations->concreteTimes()) {
        const auto found = projects->projectWrappersByID.find(Identifier<Project>(projectID));
        if (found == projects->projectWrappersByID.end() || !found->second || !found->second->backingEntity) continue;
        if (!(seconds > 0)) continue;
        weighted += seconds * std::clamp(found->second->backingEntity->productivityScore, -1.0, 1.0);
        total += seconds;
    }
    if (!(total > 0)) return std::nullopt;
    return int(std::lround((weighted / total + 1) * 50));
}

void StatusItemInfoProvider::dispatchStatusUpdateRequest(bool immediately)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->updatePending) return;
        d->updatePending = true;
    }
    std::weak_ptr<State> weak = d;
    DispatchQueue::main().asyncAfter(immediately ? 0.0 : 0.2, [weak] {
        auto state = weak.lock();
        if (!state) return;
        std::shared_ptr<StatusItemPresenter> presenter;
        {
            std::lock_guard lock(state->mutex);
            state->updatePending = false;
            presenter = state->presenter.lock();
            if (presenter) ++state->delivered;
        }
        if (presenter) presenter->updateStatusItemProperties();
    });
}

int StatusItemInfoProvider::deliveredUpdateCount() const
{
    std::lock_guard lock(d->mutex);
    return d->delivered;
}

void StatusItemInfoProvider::scheduleMinuteRefreshIfNeeded(const StatusItemInfo& info)
{
    std::lock_guard lock(d->mutex);
    if (d->minuteRefresh && !d->minuteRefresh->isCancelled()) {
        if (info.timerRunning) return;
        d->minuteRefresh->cancel();
        d->minuteRefresh.reset();
        return;
    }
    if (!info.timerRunning) return;
    std::weak_ptr<State> weak = d;
    const double wait = 60.0 - std::fmod(std::max(0.0, trackingNow()), 60.0);
    d->minuteRefresh = DispatchQueue::main().asyncAfter(wait, [this, weak] {
        auto state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            state->minuteRefresh.reset();
        }
        dispatchStatusUpdateRequest(true);
    });
}

void StatusItemInfoProvider::setStatusItemHighlighted(bool highlighted)
{
    std::lock_guard lock(d->mutex);
    d->highlighted = highlighted;
}

bool StatusItemInfoProvider::isStatusItemHighlighted() const
{
    std::lock_guard lock(d->mutex);
    return d->highlighted;
}

void StatusItemInfoProvider::getSyncStatusDescription(std::optional<SyncState> state, bool includeLastSuccessfulSync,
                                                      std::function<void(const std::optional<QString>&)> completion)
{
    std::optional<QString> description;
    if (const auto service = SyncService::installed()) {
        try {
            description = service->syncStatusDescription(state, includeLastSuccessfulSync);
        } catch (const std::exception&) {
            description.reset();
        }
    }
    DispatchQueue::main().async([completion = std::move(completion), description] {
        if (completion) completion(description);
    });
}

void StatusItemInfoProvider::prepareSyncStatusMenuItem(const void*)
{
    std::weak_ptr<StatusItemPresenter> target;
    {
        std::lock_guard lock(d->mutex);
        target = d->presenter;
    }
    const QString title = L("Sync: not signed in", "Status Menu: Sync status when no sync account is signed in.");
    DispatchQueue::main().async([target, title] {
        if (auto presenter = target.lock()) presenter->updateSyncStatusItemWithTitle(title);
    });
}
