#pragma once

// What the time-based operators (throttle, debounce, delay) and the thread
// hops (observeOn, subscribeOn) need of a scheduler. The implementations
// (main, current thread, serial queue, any lane of foundation's Scheduler)
// are in rx/Schedulers.h.

#include "rx/Disposable.h"

#include <chrono>
#include <functional>
#include <memory>

namespace rx {

// A span of time in seconds; converts from a number of seconds or from any
// std::chrono duration (`std::chrono::milliseconds(200)`).
struct TimeInterval {
    double seconds = 0;

    constexpr TimeInterval() = default;
    constexpr TimeInterval(double s) : seconds(s) {}
    constexpr TimeInterval(int s) : seconds(s) {}
    template <class Rep, class Period>
    constexpr TimeInterval(std::chrono::duration<Rep, Period> d)
        : seconds(std::chrono::duration<double>(d).count())
    {
    }
};

class SchedulerType {
public:
    virtual ~SchedulerType() = default;

    // Monotonic seconds (virtual time under a virtual scheduler).
    virtual double now() const = 0;
    // Runs `action` as soon as the scheduler allows (some schedulers run it
    // before returning: see each). Disposing before it runs cancels it.
    virtual Disposable schedule(std::function<void()> action) = 0;
    // Runs `action` once `delay` has passed. Disposing before it runs
    // cancels it.
    virtual Disposable scheduleAfter(TimeInterval delay, std::function<void()> action) = 0;
};

using SchedulerPtr = std::shared_ptr<SchedulerType>;

}  // namespace rx
