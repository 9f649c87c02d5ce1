#pragma once

// A one-shot timer whose notion of elapsed time is chosen by a behaviour:
//
//   - `Behavior::suspendPausesTimer` (raw value 0): counts monotonic time
//     only, so time the machine spends suspended does not count and changes
//     of the system clock do not move it;
//   - `Behavior::followsWallClock` (raw value 2): fires when the wall clock
//     reaches the fire date, so time asleep counts, a machine waking after
//     the fire date fires it at once, and changes of the clock move it.
//
// The timer also counts the suspends it saw while it was pending: a jump of
// the wall clock ahead of monotonic time by more than `suspendThreshold`
// seconds counts as one (looked at every `suspendCheckInterval` seconds of
// monotonic time, and once more just before firing). A clock set forward by
// hand looks the same and is counted too.
//
// Everything runs on the installed Scheduler (see foundation/Scheduler.h),
// so tests drive it with VirtualScheduler::advance / advanceWallClock.
//
// A scheduled timer keeps itself alive until it fires or is invalidated
// (dropping the last handle does not cancel it). The action runs on the
// timer's queue (the main queue unless given), once. All members are
// thread-safe.

#include "foundation/Dispatch.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>

class BehaviorTimer : public std::enable_shared_from_this<BehaviorTimer> {
    struct Passkey {};

public:
    enum class Behavior : int {
        suspendPausesTimer = 0,
        followsWallClock = 2,
    };

    using Action = std::function<void(BehaviorTimer& timer)>;

    static constexpr double suspendCheckInterval = 5.0;
    static constexpr double suspendThreshold = 1.0;

    // A new timer, already scheduled: fires `seconds` from now (<= 0: as
    // soon as the queue runs) by `behavior`.
    static std::shared_ptr<BehaviorTimer> scheduledTimer(double seconds, Behavior behavior, Action action,
                                                         DispatchQueue queue = DispatchQueue::main());

    BehaviorTimer(Passkey, double seconds, Behavior behavior, Action action, DispatchQueue queue);
    ~BehaviorTimer();
    BehaviorTimer(const BehaviorTimer&) = delete;
    BehaviorTimer& operator=(const BehaviorTimer&) = delete;

    Behavior behavior() const { return behavior_; }
    double timeInterval() const { return interval_; }

    // When the timer fires, as wall-clock seconds since 1970. For a
    // wall-clock timer the date it was scheduled for; for a monotonic timer
    // now plus the monotonic time still to go.
    double fireTime() const;
    QDateTime fireDate() const;

    // True until the timer fired or was invalidated.
    bool isValid() const;
    // Stops the timer for good; its action is released and never runs.
    void invalidate();
    // Runs the action now, on the calling thread, and ends the timer;
    // nothing when it is no longer valid.
    void fire();

    // Suspends seen since the timer was scheduled.
    int suspendCount() const;

private:
    void start();
    void scheduleSuspendCheck();
    void checkForSuspendLocked();

    const double interval_;
    const Behavior behavior_;
    const DispatchQueue queue_;

    mutable std::mutex mutex_;
    Action action_;
    bool valid_ = true;
    double dueWallTime_ = 0;    // followsWallClock
    double dueUptime_ = 0;      // suspendPausesTimer
    double lastClockOffset_ = 0;  // wall minus uptime at the last check
    int suspendCount_ = 0;
    ScheduledJobHandle fireJob_;
    ScheduledJobHandle checkJob_;
};
