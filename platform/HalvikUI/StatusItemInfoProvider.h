#pragma once

// The texts of the helper's status item: the title (the running timer and
// its elapsed time), the tooltip, and the texts of the productivity and
// timer items of the status menu. The helper presents them
// (StatusItemPresenter); the provider asks it to refresh when the timer
// changes and once a minute while a timer runs.
//
// Main thread.

#include "HalvikDatabase/Sync.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OngoingTaskActivityManager;

class StatusItemPresenter {
public:
    virtual ~StatusItemPresenter() = default;
    virtual void updateStatusItemProperties() = 0;
    // none: hide the sync status item.
    virtual void updateSyncStatusItemWithTitle(const std::optional<QString>& title) = 0;
};

struct StatusItemInfo {
    QString title;        // empty: the image alone
    QString toolTip;
    QString productivityScoreText;
    QString taskInfoText;
    bool active = true;   // tracking on and the user not idle
    bool highlighted = false;
    bool timerRunning = false;
};

class StatusItemInfoProvider {
public:
    static StatusItemInfoProvider& sharedInstance();
    static void resetSharedInstanceForTesting();

    StatusItemInfoProvider();
    ~StatusItemInfoProvider();

    void setPresenter(std::weak_ptr<StatusItemPresenter> presenter);
    // The manager whose timer is shown; without one, the shared database
    // wrapper's writer's manager.
    void setOngoingTaskActivityManager(std::weak_ptr<OngoingTaskActivityManager> manager);

    StatusItemInfo currentInfo() const;

    // Sets title and tooltip of the status item and the titles of the two
    // menu items (any of them may be null); works with any types that have
    // setTitle / setToolTip.
    template <class StatusItem, class MenuItemT>
    void updateStatusItem(StatusItem* statusItem, MenuItemT* productivityScoreMenuItem, MenuItemT* taskInfoMenuItem)
    {
        const StatusItemInfo info = currentInfo();
        if (statusItem) {
            statusItem->setTitle(info.title);
            statusItem->setToolTip(info.toolTip);
            if constexpr (requires { statusItem->setImage(QIcon()); }) statusItem->setImage(statusItemImage(info));
        }
        if (productivityScoreMenuItem) productivityScoreMenuItem->setTitle(info.productivityScoreText);
        if (taskInfoMenuItem) taskInfoMenuItem->setTitle(info.taskInfoText);
        scheduleMinuteRefreshIfNeeded(info);
    }

    // Asks the presenter to refresh on the main queue; requests made while
    // one is pending are merged. `immediately` false waits a moment so a
    // burst of changes gives one refresh.
    void dispatchStatusUpdateRequest(bool immediately);
    // Refreshes delivered to the presenter (tests).
    int deliveredUpdateCount() const;

    void setStatusItemHighlighted(bool highlighted);
    bool isStatusItemHighlighted() const;

    // Tells the presenter the sync status text (no sync service here: the
    // account's state).
    void prepareSyncStatusMenuItem(const void* item = nullptr);
    // The sync service's short text on the sync status in `state` (with the
    // last successful sync when asked); none without a service or text.
    // `completion` runs on the main queue.
    void getSyncStatusDescription(std::optional<SyncState> state, bool includeLastSuccessfulSync,
                                  std::function<void(const std::optional<QString>& description)> completion);

    // The status item's image: "statusItem.timerRunning" while a timer
    // runs, else "statusItem.tracking" while tracking, "statusItem.paused"
    // while it is paused or the user is away.
    static QString statusItemImageName(const StatusItemInfo& info);
    static QIcon statusItemImage(const StatusItemInfo& info);

    // "0:05", "1:23", "12:00" (hours and minutes).
    static QString formatElapsed(double seconds);

    // Today's productivity score, 0 to 100 (50 is neutral): the average of
    // the projects' scores (-1 to 1) weighted by today's recorded time in
    // each, over the time assigned to projects; none without such time or
    // without a database.
    static std::optional<int> productivityScoreToday();

private:
    std::shared_ptr<OngoingTaskActivityManager> manager() const;
    void scheduleMinuteRefreshIfNeeded(const StatusItemInfo& info);

    struct State;
    std::shared_ptr<State> d;
    NotificationToken m_timerObserver;
};
