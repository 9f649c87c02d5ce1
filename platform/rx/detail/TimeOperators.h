#pragma once

// throttle, debounce, delay, observeOn and subscribeOn, included by
// rx/Observable.h. Each keeps its state under a lock, so the scheduler's
// jobs and the source may run on different threads; values are delivered
// while the lock is held, which keeps them in order. A value sent from a
// scheduler's job is a root on that job's thread: it opens a batch.

namespace rx {
namespace detail {

template <class T>
struct ThrottleState {
    ThrottleState(Observer<T> o, SchedulerPtr s, double d, bool l)
        : downstream(std::move(o)), scheduler(std::move(s)), due(d), latest(l)
    {
    }

    std::recursive_mutex mutex;
    Observer<T> downstream;
    SchedulerPtr scheduler;
    const double due;
    const bool latest;
    std::optional<double> lastSent;
    std::optional<T> pending;
    bool timerActive = false;
    bool completeAfterTimer = false;
    bool stopped = false;
    SerialDisposable timer;

    void next(const T& v, const std::shared_ptr<ThrottleState>& self)
    {
        std::lock_guard lock(mutex);
        if (stopped || completeAfterTimer) return;
        const double now = scheduler->now();
        if (!timerActive && (!lastSent || now - *lastSent >= due)) {
            lastSent = now;
            downstream.onNext(v);
            return;
        }
        if (!latest) return;
        pending = v;
        if (!timerActive) {
            timerActive = true;
            const double wait = due - (now - *lastSent);
            timer.set(scheduler->scheduleAfter(wait, [self] { self->tick(); }));
        }
    }

    void tick()
    {
        BatchScope batch;
        std::lock_guard lock(mutex);
        timerActive = false;
        if (stopped) return;
        if (pending) {
            T v = std::move(*pending);
            pending.reset();
            lastSent = scheduler->now();
            downstream.onNext(v);
        }
        if (completeAfterTimer) {
            stopped = true;
            downstream.onCompleted();
        }
    }

    void completed()
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        // The value held back for the end of the period still goes out.
        if (timerActive && pending) {
            completeAfterTimer = true;
            return;
        }
        stopped = true;
        timer.dispose();
        downstream.onCompleted();
    }

    void error(Error e)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        timer.dispose();
        downstream.onError(e);
    }
};

template <class T>
struct DebounceState {
    DebounceState(Observer<T> o, SchedulerPtr s, double d) : downstream(std::move(o)), scheduler(std::move(s)), due(d) {}

    std::recursive_mutex mutex;
    Observer<T> downstream;
    SchedulerPtr scheduler;
    const double due;
    std::optional<T> pending;
    std::uint64_t generation = 0;
    bool stopped = false;
    SerialDisposable timer;

    void next(const T& v, const std::shared_ptr<DebounceState>& self)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        pending = v;
        const std::uint64_t id = ++generation;
        timer.set(scheduler->scheduleAfter(due, [self, id] { self->tick(id); }));
    }

    void tick(std::uint64_t id)
    {
        BatchScope batch;
        std::lock_guard lock(mutex);
        if (stopped || id != generation || !pending) return;
        T v = std::move(*pending);
        pending.reset();
        downstream.onNext(v);
    }

    void completed()
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        timer.dispose();
        if (pending) {
            T v = std::move(*pending);
            pending.reset();
            downstream.onNext(v);
        }
        downstream.onCompleted();
    }

    void error(Error e)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        timer.dispose();
        downstream.onError(e);
    }
};

template <class T>
struct DelayState {
    DelayState(Observer<T> o, SchedulerPtr s, double d) : downstream(std::move(o)), scheduler(std::move(s)), due(d) {}

    std::recursive_mutex mutex;
    Observer<T> downstream;
    SchedulerPtr scheduler;
    const double due;
    bool stopped = false;
    CompositeDisposable jobs;

    // Schedules `deliver` and forgets the job once it ran.
    template <class F>
    void later(const std::shared_ptr<DelayState>& self, F deliver)
    {
        auto key = std::make_shared<std::atomic<CompositeDisposable::Key>>(0);
        auto ran = std::make_shared<std::atomic<bool>>(false);
        Disposable job = scheduler->scheduleAfter(due, [self, key, ran, deliver]() mutable {
            ran->store(true);
            if (auto k = key->load()) self->jobs.remove(k);
            BatchScope batch;
            std::lock_guard lock(self->mutex);
            if (!self->stopped) deliver(*self);
        });
        if (!ran->load()) key->store(jobs.add(job));
    }

    void next(const T& v, const std::shared_ptr<DelayState>& self)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        later(self, [v](DelayState& s) { s.downstream.onNext(v); });
    }

    void completed(const std::shared_ptr<DelayState>& self)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        later(self, [](DelayState& s) {
            s.stopped = true;
            s.downstream.onCompleted();
        });
    }

    void error(Error e)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        jobs.dispose();
        downstream.onError(e);
    }
};

template <class T>
struct ObserveOnState {
    ObserveOnState(Observer<T> o, SchedulerPtr s) : downstream(std::move(o)), scheduler(std::move(s)) {}

    struct Event {
        enum class Kind { next, error, completed } kind;
        std::optional<T> value;
        Error error;
    };

    std::mutex mutex;
    std::deque<Event> queue;
    bool scheduled = false;
    std::atomic<bool> disposed{false};
    Observer<T> downstream;
    SchedulerPtr scheduler;

    void enqueue(Event event, const std::shared_ptr<ObserveOnState>& self)
    {
        {
            std::lock_guard lock(mutex);
            if (disposed.load()) return;
            queue.push_back(std::move(event));
            if (scheduled) return;
            scheduled = true;
        }
        scheduler->schedule([self] { self->drain(); });
    }

    void drain()
    {
        for (;;) {
            Event event;
            {
                std::lock_guard lock(mutex);
                if (queue.empty() || disposed.load()) {
                    queue.clear();
                    scheduled = false;
                    return;
                }
                event = std::move(queue.front());
                queue.pop_front();
            }
            BatchScope batch;
            switch (event.kind) {
            case Event::Kind::next: downstream.onNext(*event.value); break;
            case Event::Kind::error: downstream.onError(event.error); break;
            case Event::Kind::completed: downstream.onCompleted(); break;
            }
        }
    }
};

}  // namespace detail

template <class T>
Observable<T> Observable<T>::throttle(TimeInterval dueTime, SchedulerPtr scheduler, bool latest) const
{
    return Observable(
        [source = *this, due = dueTime.seconds, scheduler, latest](const Observer<T>& o) {
            auto state = std::make_shared<detail::ThrottleState<T>>(o, scheduler, due, latest);
            CompositeDisposable all;
            all.add(state->timer.asDisposable());
            all.add(source.subscribeRaw(Observer<T>([state](const T& v) { state->next(v, state); },
                                                    [state](Error e) { state->error(e); },
                                                    [state] { state->completed(); })));
            return all.asDisposable();
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::debounce(TimeInterval dueTime, SchedulerPtr scheduler) const
{
    return Observable(
        [source = *this, due = dueTime.seconds, scheduler](const Observer<T>& o) {
            auto state = std::make_shared<detail::DebounceState<T>>(o, scheduler, due);
            CompositeDisposable all;
            all.add(state->timer.asDisposable());
            all.add(source.subscribeRaw(Observer<T>([state](const T& v) { state->next(v, state); },
                                                    [state](Error e) { state->error(e); },
                                                    [state] { state->completed(); })));
            return all.asDisposable();
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::delay(TimeInterval dueTime, SchedulerPtr scheduler) const
{
    return Observable(
        [source = *this, due = dueTime.seconds, scheduler](const Observer<T>& o) {
            auto state = std::make_shared<detail::DelayState<T>>(o, scheduler, due);
            CompositeDisposable all;
            all.add(state->jobs.asDisposable());
            all.add(source.subscribeRaw(Observer<T>([state](const T& v) { state->next(v, state); },
                                                    [state](Error e) { state->error(e); },
                                                    [state] { state->completed(state); })));
            return all.asDisposable();
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::observeOn(SchedulerPtr scheduler) const
{
    return Observable(
        [source = *this, scheduler](const Observer<T>& o) {
            using State = detail::ObserveOnState<T>;
            using Kind = typename State::Event::Kind;
            auto state = std::make_shared<State>(o, scheduler);
            std::weak_ptr<State> weak = state;
            CompositeDisposable all;
            all.add(Disposable::create([weak] {
                if (auto s = weak.lock()) s->disposed.store(true);
            }));
            all.add(source.subscribeRaw(Observer<T>(
                [state](const T& v) { state->enqueue({Kind::next, v, nullptr}, state); },
                [state](Error e) { state->enqueue({Kind::error, std::nullopt, e}, state); },
                [state] { state->enqueue({Kind::completed, std::nullopt, nullptr}, state); })));
            return all.asDisposable();
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::subscribeOn(SchedulerPtr scheduler) const
{
    return Observable(
        [source = *this, scheduler](const Observer<T>& o) {
            SerialDisposable inner;
            Disposable job = scheduler->schedule([source, o, inner] {
                BatchScope batch;
                inner.set(source.subscribeRaw(o));
            });
            return Disposable::create(std::vector<Disposable>{job, inner.asDisposable()});
        },
        dependencyRank());
}

}  // namespace rx
