#pragma once

// The running timer: start, stop, switch and edit it, and the time-entry
// editor that does so. The manager keeps what it last read of the running
// timer, posts OngoingTaskActivityManagerUpdatedNotification (on the
// default centre and the distributed centre) after every change it makes,
// and, in the helper (mode `tracking`), stops the timer when the main
// application posts StopOngoingActivityNotification and starts one when it
// posts StartTaskActivityNotification on the distributed centre.
//
// The main application makes its manager in mode `observing`: it reads the
// timer (from the store at each call) and never acts on start or stop
// requests, neither the distributed ones nor calls of its own.
//
// Main thread.

#include "HalvikUI/ActivityStore.h"
#include "HalvikUI/TimerNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One request to the time-entry editor.
struct TaskActivityEditorRequest {
    enum class Kind {
        startTimer,  // a new timer (start date now, no end)
        edit,        // an existing entry (`taskID`)
        idlePeriod,  // what the user did while away (start and end given)
    };
    Kind kind = Kind::startTimer;
    std::optional<Identifier<TaskActivity>> taskID;
    TaskActivityValues values;
    // Centre the editor on the screen instead of anchoring it.
    bool center = false;
    // The editor calls exactly one of them when it closes. `save` answers
    // whether the values were stored (the editor stays open otherwise).
    std::function<bool(const TaskActivityValues& values)> save;
    std::function<void()> cancel;
};

// Shows the time-entry editor (AddOrEditTaskActivityController in the
// programs; a recorder in tests).
class TaskActivityEditorPresenter {
public:
    virtual ~TaskActivityEditorPresenter() = default;
    virtual void presentEditor(const TaskActivityEditorRequest& request) = 0;
};

// The running timer with its project (none when it has none or the project
// is gone).
struct OngoingTaskActivityInfo {
    TaskActivity taskActivity;
    std::optional<Project> project;
};

class PotentiallyMutableDatabase;

class OngoingTaskActivityManager : public std::enable_shared_from_this<OngoingTaskActivityManager> {
public:
    enum class Mode : int {
        tracking = 0,   // the helper: acts on requests and keeps the timer
        observing = 1,  // the main application: reads only
    };

    // Posted on the default centre to ask the helper to show the start-timer
    // editor.
    static inline const QString startTaskRequestedNotification =
        QStringLiteral("OngoingTaskActivityManager.startTaskRequestedNotification");
    static inline const QString updatedNotification = QStringLiteral("OngoingTaskActivityManagerUpdatedNotification");
    static inline const QString stopOngoingActivityNotification = QStringLiteral("StopOngoingActivityNotification");
    // The provenance of entries the manager makes.
    static inline const QString timerProvenance = QStringLiteral("timer");
    static inline const QString idleProvenance = QStringLiteral("idle");

    static std::shared_ptr<OngoingTaskActivityManager> make(std::shared_ptr<ActivityStore> store,
                                                            Mode mode = Mode::tracking);
    // OngoingTaskActivityManager(db:mode:): over the time database.
    static std::shared_ptr<OngoingTaskActivityManager> make(std::shared_ptr<PotentiallyMutableDatabase> db, Mode mode);
    // The raw value of the mode (0 or 1; anything else is `observing`).
    static Mode modeFromRawValue(int rawValue);
    ~OngoingTaskActivityManager();

    // Observes the distributed centre and reads the running timer.
    void start();
    void stop();

    // The editor presenter (weak); without one, the editor requests are
    // logged and dropped.
    void setEditorPresenter(std::weak_ptr<TaskActivityEditorPresenter> presenter);

    const std::shared_ptr<ActivityStore>& store() const { return m_store; }
    Mode mode() const { return m_mode; }

    // Tracking: what the manager last read; observing: read now.
    bool hasRunningActivity() const;
    std::optional<TaskActivity> runningActivity() const;

    // The running timer and its project, read from the store at each call
    // (so it does not matter which observer of the update notification runs
    // first). None when no timer runs or the store cannot be read.
    std::optional<OngoingTaskActivityInfo> runningTaskActivityInfo() const;
    // The running timer, read now.
    std::optional<TaskActivity> latestRunningActivity() const;
    // The entry that started last, not after now (running or not).
    std::optional<TaskActivity> latestActivity() const;

    // What the manager does with a start request of the main application
    // (tracking only): a project the store does not know is dropped, the
    // title is bounded. Answers the started timer.
    std::optional<TaskActivity> handleStartRequest(const StartTaskActivityNotification& request);
    // Reads the running timer from the store again (after another process
    // changed it).
    void reload();

    // Starts a timer now (ending a running one). Answers it, none when the
    // store refused.
    std::optional<TaskActivity> startTaskActivity(const std::optional<QString>& title,
                                                  const std::optional<Identifier<Project>>& projectID);
    // Stops the running timer now. `showNotification`: tell the user;
    // `autoStopped`: not the user's own request (logged). Answers the
    // stopped entry.
    std::optional<TaskActivity> stopRunningActivityWithShowNotification(bool showNotification, bool autoStopped);

    // Opens the editor for a new timer (with the previous project when
    // HelperPreferences asks for it).
    void showEditorToStartTaskActivity();
    // Opens the editor for the running timer, else the latest entry; nothing
    // when there is neither.
    void editRunningOrLatestTask();
    // Opens an entry in the editor.
    void edit(const TaskActivity& taskActivity, bool center);
    // Offers the away period [from, to] as a time entry.
    void askForTaskAfterIdle(double from, double to);

    // Stores the editor's values for an entry; answers whether it worked.
    bool saveEdits(Identifier<TaskActivity> id, const TaskActivityValues& values);

    // The title of the edit item of the status menu.
    QString editRunningOrLatestTaskMenuItemTitle() const;
    template <class Item>
    void updateEditRunningOrLatestTaskMenuItem(Item& item) const
    {
        item.setTitle(editRunningOrLatestTaskMenuItemTitle());
    }

    // Stop requests heard from the main application (tests, diagnostics).
    int stopRequestsHeard() const;
    int startRequestsHeard() const;

private:
    OngoingTaskActivityManager(std::shared_ptr<ActivityStore> store, Mode mode);
    bool refuseInObservingMode(const char* what) const;
    void present(TaskActivityEditorRequest request);
    void changed();
    void refreshRunning();

    std::shared_ptr<ActivityStore> m_store;
    std::weak_ptr<TaskActivityEditorPresenter> m_presenter;
    mutable std::mutex m_mutex;
    std::optional<TaskActivity> m_running;
    NotificationToken m_stopObserver;
    NotificationToken m_updatedObserver;
    NotificationToken m_startObserver;
    Mode m_mode = Mode::tracking;
    int m_stopRequests = 0;
    int m_startRequests = 0;
};
