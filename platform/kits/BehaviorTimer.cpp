#include "kits/BehaviorTimer.h"


#include <utility>

std::shared_ptr<BehaviorTimer> BehaviorTimer::scheduledTimer(double seconds, Behavior behavior, Action action,
                                                             DispatchQueue queue)
{
    auto timer = std::make_shared<BehaviorTimer>(Passkey{}, seconds, behavior, std::move(action), std::move(queue));
    timer->start();
    return timer;
}

BehaviorTimer::BehaviorTimer(Passkey, double seconds, Behavior behavior, Action action, DispatchQueue queue)
    : interval_(seconds > 0 ? seconds : 0), behavior_(behavior), queue_(std::move(queue)), action_(std::move(action))
{
}

BehaviorTimer::~BehaviorTimer() = default;

void BehaviorTimer::start()
{
    Clock& clock = Clock::shared();
    const double wall = clock.now();
    const double uptime = clock.uptime();
    std::weak_ptr<BehaviorTimer> weak = weak_from_this();
    // The fire job owns the timer: a scheduled timer lives until it fires
    // or is invalidated.
    std::shared_ptr<BehaviorTimer> self = shared_from_this();
    auto fireNow = [self] { self->fire(); };

    std::lock_guard lock(mutex_);
    lastClockOffset_ = wall - uptime;
    dueWallTime_ = wall + interval_;
    dueUptime_ = uptime + interval_;
    if (behavior_ == Behavior::followsWallClock)
        fireJob_ = queue_.asyncAfterWallDeadline(dueWallTime_, std::move(fireNow));
    else
        fireJob_ = queue_.asyncAfter(interval_, std::move(fireNow));
    if (interval_ > 0) {
        checkJob_ = queue_.asyncAfter(suspendCheckInterval, [weak] {
            if (auto timer = weak.lock()) timer->scheduleSuspendCheck();
        });
    }
}

void BehaviorTimer::scheduleSuspendCheck()
{
    std::weak_ptr<BehaviorTimer> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    checkForSuspendLocked();
    checkJob_ = queue_.asyncAfter(suspendCheckInterval, [weak] {
        if (auto timer = weak.lock()) timer->scheduleSuspendCheck();
    });
}

void BehaviorTimer::checkForSuspendLocked()
{
    Clock& clock = Clock::shared();
    const double offset = clock.now() - clock.uptime();
    if (offset - lastClockOffset_ > suspendThreshold) ++suspendCount_;
    // A clock set back only moves the baseline.
    lastClockOffset_ = offset;
}

double BehaviorTimer::fireTime() const
{
    std::lock_guard lock(mutex_);
    if (behavior_ == Behavior::followsWallClock) return dueWallTime_;
    Clock& clock = Clock::shared();
    return clock.now() + (dueUptime_ - clock.uptime());
}

QDateTime BehaviorTimer::fireDate() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(fireTime() * 1000.0), Qt::UTC);
}

bool BehaviorTimer::isValid() const
{
    std::lock_guard lock(mutex_);
    return valid_;
}

void BehaviorTimer::invalidate()
{
    Action released;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        released = std::move(action_);
        action_ = nullptr;
        if (fireJob_) fireJob_->cancel();
        if (checkJob_) checkJob_->cancel();
        fireJob_.reset();
        checkJob_.reset();
    }
    // `released` (and whatever it captured) goes here, outside the lock.
}

void BehaviorTimer::fire()
{
    // Keeps the timer alive while its action runs, also when the action
    // drops the last outside handle.
    std::shared_ptr<BehaviorTimer> keep = shared_from_this();
    Action action;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        checkForSuspendLocked();
        valid_ = false;
        action = std::move(action_);
        action_ = nullptr;
        if (fireJob_) fireJob_->cancel();
        if (checkJob_) checkJob_->cancel();
        fireJob_.reset();
        checkJob_.reset();
    }
    if (action) action(*this);
}

int BehaviorTimer::suspendCount() const
{
    std::lock_guard lock(mutex_);
    return suspendCount_;
}
