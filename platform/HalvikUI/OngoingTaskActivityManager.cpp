#include "HalvikUI/OngoingTaskActivityManager.h"

#include "HalvikUI/HelperHelper.h"

#include "HalvikDatabase/Database.h"

#include "HalvikLegacy/HelperPreferences.h"

#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <exception>

namespace {
Log::Logger managerLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("OngoingTaskActivityManager"));
}
}  // namespace

std::shared_ptr<OngoingTaskActivityManager> OngoingTaskActivityManager::make(std::shared_ptr<ActivityStore> store,
                                                                              Mode mode)
{
    return std::shared_ptr<OngoingTaskActivityManager>(new OngoingTaskActivityManager(std::move(store), mode));
}

std::shared_ptr<OngoingTaskActivityManager> OngoingTaskActivityManager::make(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                                              Mode mode)
{
    return make(std::make_shared<DatabaseActivityStore>(std::move(db)), mode);
}

OngoingTaskActivityManager::Mode OngoingTaskActivityManager::modeFromRawValue(int rawValue)
{
    return rawValue == 0 ? Mode::tracking : Mode::observing;
}

OngoingTaskActivityManager::OngoingTaskActivityManager(std::shared_ptr<ActivityStore> store, Mode mode)
    : m_store(std::move(store)), m_mode(mode)
{
}

bool OngoingTaskActivityManager::refuseInObservingMode(const char* what) const
{
    if (m_mode == Mode::tracking) return false;
    managerLog().notice(QStringLiteral("Observing timer manager: %1 is left to the helper.").arg(QString::fromUtf8(what)));
    return true;
}

OngoingTaskActivityManager::~OngoingTaskActivityManager() = default;

void OngoingTaskActivityManager::start()
{
    std::weak_ptr<OngoingTaskActivityManager> weak = weak_from_this();
    if (m_mode == Mode::observing) {
        // Only follows the helper's changes.
        auto updatedObserver = DistributedNotificationCenter::defaultCenter().addObserver(
            updatedNotification, [weak](const DistributedNotification&) {
                if (auto self = weak.lock()) self->refreshRunning();
            });
        {
            std::lock_guard lock(m_mutex);
            m_updatedObserver = std::move(updatedObserver);
        }
        refreshRunning();
        return;
    }
    auto startObserver = DistributedNotificationCenter::defaultCenter().addObserver(
        StartTaskActivityNotification::name, [weak](const DistributedNotification& notification) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->m_mutex);
                ++self->m_startRequests;
            }
            const auto request = StartTaskActivityNotification::from(notification);
            if (!request) {
                managerLog().notice(QStringLiteral("Ignored a malformed start request."));
                return;
            }
            self->handleStartRequest(*request);
        });
    auto stopObserver = DistributedNotificationCenter::defaultCenter().addObserver(
        stopOngoingActivityNotification, [weak](const DistributedNotification&) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->m_mutex);
                ++self->m_stopRequests;
            }
            self->stopRunningActivityWithShowNotification(false, false);
        });
    // Another process (the main application) changed the timer: read it
    // again. Our own posts arrive here too; reading once more is harmless.
    auto updatedObserver = DistributedNotificationCenter::defaultCenter().addObserver(
        updatedNotification, [weak](const DistributedNotification&) {
            if (auto self = weak.lock()) self->refreshRunning();
        });
    {
        std::lock_guard lock(m_mutex);
        m_stopObserver = std::move(stopObserver);
        m_updatedObserver = std::move(updatedObserver);
        m_startObserver = std::move(startObserver);
    }
    refreshRunning();
}

void OngoingTaskActivityManager::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopObserver.reset();
    m_updatedObserver.reset();
    m_startObserver.reset();
}

void OngoingTaskActivityManager::setEditorPresenter(std::weak_ptr<TaskActivityEditorPresenter> presenter)
{
    std::lock_guard lock(m_mutex);
    m_presenter = std::move(presenter);
}

bool OngoingTaskActivityManager::hasRunningActivity() const
{
    if (m_mode == Mode::observing) return latestRunningActivity().has_value();
    std::lock_guard lock(m_mutex);
    return m_running.has_value();
}

std::optional<TaskActivity> OngoingTaskActivityManager::runningActivity() const
{
    if (m_mode == Mode::observing) return latestRunningActivity();
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::optional<TaskActivity> OngoingTaskActivityManager::latestRunningActivity() const
{
    try {
        return m_store->runningTaskActivity();
    } catch (const std::exception& error) {
        managerLog().error(QStringLiteral("Reading the running timer failed: %1").arg(QString::fromUtf8(error.what())));
    }
    return std::nullopt;
}

std::optional<OngoingTaskActivityInfo> OngoingTaskActivityManager::runningTaskActivityInfo() const
{
    auto running = latestRunningActivity();
    if (!running) return std::nullopt;
    OngoingTaskActivityInfo info{*running, std::nullopt};
    if (running->projectID) {
        try {
            info.project = m_store->project(*running->projectID);
        } catch (const std::exception& error) {
            managerLog().error(QStringLiteral("Reading the timer's project failed: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    return info;
}

std::optional<TaskActivity> OngoingTaskActivityManager::latestActivity() const
{
    try {
        return m_store->latestTaskActivity(trackingNow());
    } catch (const std::exception& error) {
        managerLog().error(QStringLiteral("Reading the latest entry failed: %1").arg(QString::fromUtf8(error.what())));
    }
    return std::nullopt;
}

std::optional<TaskActivity> OngoingTaskActivityManager::handleStartRequest(const StartTaskActivityNotification& request)
{
    if (refuseInObservingMode("a start request")) return std::nullopt;
    std::optional<Identifier<Project>> projectID;
    if (request.projectID) {
        const Identifier<Project> id(*request.projectID);
        try {
            if (m_store->project(id)) projectID = id;
        } catch (const std::exception&) {
        }
        if (!projectID) managerLog().notice(QStringLiteral("A start request named an unknown project; started without one."));
    }
    return startTaskActivity(StartTaskActivityNotification::boundedTitle(request.title), projectID);
}

void OngoingTaskActivityManager::reload()
{
    refreshRunning();
}

void OngoingTaskActivityManager::refreshRunning()
{
    std::optional<TaskActivity> running;
    try {
        running = m_store->runningTaskActivity();
    } catch (const std::exception& error) {
        managerLog().error(QStringLiteral("Reading the running timer failed: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_running = running;
}

void OngoingTaskActivityManager::changed()
{
    refreshRunning();
    NotificationCenter::defaultCenter().post(updatedNotification);
    DistributedNotificationCenter::defaultCenter().post(updatedNotification);
}

std::optional<TaskActivity> OngoingTaskActivityManager::startTaskActivity(
    const std::optional<QString>& title, const std::optional<Identifier<Project>>& projectID)
{
    if (refuseInObservingMode("starting a timer")) return std::nullopt;
    TaskActivityValues values;
    values.startDate = trackingNow();
    values.title = title;
    values.projectID = projectID;
    std::optional<TaskActivity> started;
    try {
        started = m_store->startTaskActivity(values, timerProvenance);
    } catch (const std::exception& error) {
        managerLog().error(QStringLiteral("Starting a timer failed: %1").arg(QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    HelperHelper::logEventWithName(QStringLiteral("OngoingTaskActivityManager.startTaskActivity"),
                                   {{QStringLiteral("hasProject"), projectID.has_value()}});
    changed();
    return started;
}

std::optional<TaskActivity> OngoingTaskActivityManager::stopRunningActivityWithShowNotification(bool showNotification,
                                                                                              bool autoStopped)
{
    if (refuseInObservingMode("stopping the timer")) return std::nullopt;
    std::optional<TaskActivity> stopped;
    try {
        stopped = m_store->stopRunningTaskActivity(trackingNow());
    } catch (const std::exception& error) {
        managerLog().error(QStringLiteral("Stopping the timer failed: %1").arg(QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    if (!stopped) {
        refreshRunning();
        return std::nullopt;
    }
    HelperHelper::logEventWithName(QStringLiteral("OngoingTaskActivityManager.stopRunningActivity"),
                                   {{QStringLiteral("autoStopped"), autoStopped},
                                    {QStringLiteral("showNotification"), showNotification}});
    if (showNotification) {
        managerLog().notice(Localization::localizedFormat("Timer \"%@\" stopped.",
                                                          "Ongoing Task: Message after the running timer stopped.",
                                                          stopped->cachedTitle.value_or(QString())));
    }
    changed();
    return stopped;
}

void OngoingTaskActivityManager::present(TaskActivityEditorRequest request)
{
    std::shared_ptr<TaskActivityEditorPresenter> presenter;
    {
        std::lock_guard lock(m_mutex);
        presenter = m_presenter.lock();
    }
    if (!presenter) {
        managerLog().notice(QStringLiteral("No time-entry editor to show."));
        return;
    }
    presenter->presentEditor(request);
}

void OngoingTaskActivityManager::showEditorToStartTaskActivity()
{
    TaskActivityEditorRequest request;
    request.kind = TaskActivityEditorRequest::Kind::startTimer;
    request.values.startDate = trackingNow();
    if (HelperPreferences::sharedInstance().ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault()) {
        try {
            if (auto latest = m_store->latestTaskActivity(request.values.startDate))
                request.values.projectID = latest->projectID;
        } catch (const std::exception&) {
        }
    }
    std::weak_ptr<OngoingTaskActivityManager> weak = weak_from_this();
    request.save = [weak](const TaskActivityValues& values) {
        auto self = weak.lock();
        return self && self->startTaskActivity(values.title, values.projectID).has_value();
    };
    request.cancel = [] {};
    present(std::move(request));
}

void OngoingTaskActivityManager::edit(const TaskActivity& taskActivity, bool center)
{
    TaskActivityEditorRequest request;
    request.kind = TaskActivityEditorRequest::Kind::edit;
    request.taskID = taskActivity.id;
    request.values.startDate = taskActivity.startDate;
    request.values.endDate = taskActivity.endDate;
    request.values.title = taskActivity.cachedTitle;
    request.values.projectID = taskActivity.projectID;
    request.center = center;
    std::weak_ptr<OngoingTaskActivityManager> weak = weak_from_this();
    const auto id = taskActivity.id;
    request.save = [weak, id](const TaskActivityValues& values) {
        auto self = weak.lock();
        return self && self->saveEdits(id, values);
    };
    request.cancel = [] {};
    present(std::move(request));
}

void OngoingTaskActivityManager::editRunningOrLatestTask()
{
    std::optional<TaskActivity> task = runningActivity();
    if (!task) {
        try {
            task = m_store->latestTaskActivity(trackingNow());
        } catch (const std::exception& error) {
            managerLog().error(QStringLiteral("Reading the latest entry failed: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    if (task) edit(*task, false);
}

void OngoingTaskActivityManager::askForTaskAfterIdle(double from, double to)
{
    if (!(to > from)) return;
    TaskActivityEditorRequest request;
    request.kind = TaskActivityEditorRequest::Kind::idlePeriod;
    request.values.startDate = from;
    request.values.endDate = to;
    request.center = true;
    std::weak_ptr<OngoingTaskActivityManager> weak = weak_from_this();
    request.save = [weak](const TaskActivityValues& values) {
        auto self = weak.lock();
        if (!self || !values.endDate || *values.endDate < values.startDate) return false;
        try {
            self->m_store->insertTaskActivity(values, idleProvenance);
        } catch (const std::exception& error) {
            managerLog().error(QStringLiteral("Saving the away time failed: %1").arg(QString::fromUtf8(error.what())));
            return false;
        }
        self->changed();
        return true;
    };
    request.cancel = [] {};
    present(std::move(request));
}

bool OngoingTaskActivityManager::saveEdits(Identifier<TaskActivity> id, const TaskActivityValues& values)
{
    if (values.endDate && *values.endDate < values.startDate) return false;
    std::optional<TaskActivity> stored;
    try {
        stored = m_store->updateTaskActivity(id, values);
    } catch (const std::exception& error) {
        managerLog().error(QStringLiteral("Saving the time entry failed: %1").arg(QString::fromUtf8(error.what())));
        return false;
    }
    if (!stored) return false;
    changed();
    return true;
}

QString OngoingTaskActivityManager::editRunningOrLatestTaskMenuItemTitle() const
{
    if (hasRunningActivity())
        return L("Edit Running Timer…", "Status Menu: Title of the item that edits the running timer.");
    return L("Edit Latest Time Entry…", "Status Menu: Title of the item that edits the latest time entry.");
}

int OngoingTaskActivityManager::stopRequestsHeard() const
{
    std::lock_guard lock(m_mutex);
    return m_stopRequests;
}

int OngoingTaskActivityManager::startRequestsHeard() const
{
    std::lock_guard lock(m_mutex);
    return m_startRequests;
}
