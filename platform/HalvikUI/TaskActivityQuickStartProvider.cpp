#include "HalvikUI/TaskActivityQuickStartProvider.h"

#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TrackingState.h"

#include "foundation/Localization.h"

#include <exception>

TaskActivityQuickStartProvider& TaskActivityQuickStartProvider::sharedInstance()
{
    return TrackingState::quickStartProvider();
}

void TaskActivityQuickStartProvider::resetSharedInstanceForTesting()
{
    TrackingState::resetQuickStartProvider();
}

void TaskActivityQuickStartProvider::setOngoingTaskActivityManager(std::weak_ptr<OngoingTaskActivityManager> manager)
{
    m_manager = std::move(manager);
}

std::shared_ptr<OngoingTaskActivityManager> TaskActivityQuickStartProvider::manager() const
{
    if (auto manager = m_manager.lock()) return manager;
    if (auto wrapper = DatabaseWrapper::sharedInstance())
        if (auto writer = wrapper->activityWriter()) return writer->ongoingTaskActivityManagerPointer();
    return nullptr;
}

std::vector<QuickStartItem> TaskActivityQuickStartProvider::quickStartItems() const
{
    std::vector<QuickStartItem> items;
    auto currentManager = manager();
    if (!currentManager) return items;
    const double now = trackingNow();
    std::vector<TaskActivity> recent;
    try {
        recent = currentManager->store()->recentTaskActivities(now - lookBackSeconds, now);
    } catch (const std::exception&) {
        return items;
    }
    const auto running = currentManager->runningActivity();
    auto same = [](const std::optional<QString>& title, const std::optional<Identifier<Project>>& project,
                   const QuickStartItem& item) { return item.title == title && item.projectID == project; };
    for (const auto& task : recent) {
        if (int(items.size()) >= maximumItems) break;
        if (!task.cachedTitle && !task.projectID) continue;
        if (running && running->cachedTitle == task.cachedTitle && running->projectID == task.projectID) continue;
        bool seen = false;
        for (const auto& item : items) seen = seen || same(task.cachedTitle, task.projectID, item);
        if (seen) continue;
        QuickStartItem item;
        item.title = task.cachedTitle;
        item.projectID = task.projectID;
        item.menuTitle = task.cachedTitle
            ? Localization::localizedFormat("Start \"%@\"", "Status Menu: Title of an item that starts a timer like a recent one.",
                                            *task.cachedTitle)
            : L("Start Timer for Recent Project", "Status Menu: Title of an item that starts an untitled timer for a recent project.");
        items.push_back(std::move(item));
    }
    return items;
}

bool TaskActivityQuickStartProvider::startQuickStartItem(const QuickStartItem& item) const
{
    auto currentManager = manager();
    return currentManager && currentManager->startTaskActivity(item.title, item.projectID).has_value();
}
