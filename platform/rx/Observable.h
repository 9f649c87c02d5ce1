#pragma once

// Observable sequences: the stream type of the reactive-streams library.
//
// An `Observable<T>` is a recipe: each `subscribe` starts its own run of the
// recipe (use `share` to run it once for several subscribers). A run sends
// any number of values, then possibly one error or one completion, to its
// observer, synchronously on the thread where the value arises. `subscribe`
// answers a `Disposable` that ends the run; nothing is delivered to the
// subscriber's handlers after it was disposed (a handler that is running on
// another thread at that moment finishes).
//
// Operators are methods, so chains read as they do in Swift:
//
//     relay.map([](int v) { return v * 2; })
//          .distinctUntilChanged()
//          .share(1, rx::ShareScope::whileConnected)
//          .markAsHavingNoDependencies()
//          .subscribe(rx::weakly(this, [](Controller& self, int v) { ... }))
//          .disposed(disposeBag);
//
// Closures given to operators and to `subscribe` take the element; for
// elements that are tuples (what combineLatest emits) they may instead take
// the tuple's members as separate parameters.
//
// Dependency ranks: every observable carries a rank, 0 for sources, the
// highest rank of its inputs for plain operators, one more for combiners and
// flatMapLatest.
// Debouncing combiners flush in rank order at the end of a batch (see
// rx/Batch.h); `markAsDependingIndirectlyOn` raises a rank where a stream
// depends on another through a path the library cannot see.

#include "rx/Batch.h"
#include "rx/Disposable.h"
#include "rx/SchedulerType.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace rx {

using Error = std::exception_ptr;

// The element of streams that only signal that something happened (Swift's
// `Void`).
struct Unit {
    bool operator==(const Unit&) const = default;
};
inline constexpr Unit unit{};

template <class T>
class Observable;

// MARK: - Observer

// Receives a run's events. A handle: copies refer to the same handlers.
// A default-constructed observer ignores everything.
template <class T>
class Observer {
public:
    using Element = T;

    Observer() = default;
    explicit Observer(std::function<void(const T&)> onNext, std::function<void(Error)> onError = {},
                      std::function<void()> onCompleted = {})
        : core_(std::make_shared<const Core>(Core{std::move(onNext), std::move(onError), std::move(onCompleted)}))
    {
    }

    void onNext(const T& value) const
    {
        if (core_ && core_->next) core_->next(value);
    }
    void onError(Error error) const
    {
        if (core_ && core_->error) core_->error(error);
    }
    void onCompleted() const
    {
        if (core_ && core_->completed) core_->completed();
    }
    explicit operator bool() const { return core_ != nullptr; }

private:
    struct Core {
        std::function<void(const T&)> next;
        std::function<void(Error)> error;
        std::function<void()> completed;
    };
    std::shared_ptr<const Core> core_;
};

// How long `share` keeps its connection to the source.
enum class ShareScope {
    // Disconnects (and clears the replay buffer) when the last subscriber is
    // disposed; the next subscriber connects anew.
    whileConnected,
    // Connects once, on the first subscriber, and stays connected.
    always,
};

namespace detail {

template <class T>
struct IsTuple : std::false_type {};
template <class... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsObservable : std::false_type {};
template <class T>
struct IsObservable<Observable<T>> : std::true_type {};

template <class...>
inline constexpr bool dependentFalse = false;

// Calls `f` with the element, or with the members of a tuple element.
template <class F, class T>
decltype(auto) invokeWith(F& f, const T& value)
{
    if constexpr (std::is_invocable_v<F&, const T&>) {
        return std::invoke(f, value);
    } else if constexpr (IsTuple<T>::value) {
        return std::apply(f, value);
    } else {
        static_assert(dependentFalse<F>, "the closure cannot be called with this element");
    }
}

template <class F, class T>
using InvokeResult = std::decay_t<decltype(invokeWith(std::declval<F&>(), std::declval<const T&>()))>;

// Reports an error that reached a subscription without an error handler
// (or a relay binding): logged, never thrown.
void reportUnhandledError(const Error& error);

// An observer forwarding errors and completion to `downstream` and values
// to `onNext`.
template <class T, class U, class F>
Observer<T> forwarding(const Observer<U>& downstream, F onNext)
{
    return Observer<T>(std::move(onNext), [downstream](Error e) { downstream.onError(e); },
                       [downstream] { downstream.onCompleted(); });
}

}  // namespace detail

// MARK: - Observable

template <class T>
class Observable {
public:
    using Element = T;
    using SubscribeHandler = std::function<Disposable(const Observer<T>&)>;

    // An observable that never emits (fields are assigned their real
    // streams later).
    Observable() = default;
    explicit Observable(SubscribeHandler handler, int rank = 0)
        : node_(std::make_shared<const Node>(Node{std::move(handler), rank}))
    {
    }

    // MARK: Creation

    // `subscribe` is called for every subscription with the observer to send
    // events to; it answers what ends that subscription. The answered
    // disposable must not hold the observer (that would keep the
    // subscription alive through a cycle).
    static Observable create(SubscribeHandler subscribe) { return Observable(std::move(subscribe)); }
    // One value, then completion; with a scheduler, both are sent from a
    // job scheduled on it.
    static Observable just(T value);
    static Observable just(T value, SchedulerPtr scheduler);
    // The values in order, then completion; with a scheduler as above.
    static Observable from(std::vector<T> values);
    static Observable from(std::vector<T> values, SchedulerPtr scheduler);
    static Observable empty();
    static Observable never() { return Observable(); }
    static Observable error(Error error);
    // Calls `factory` on every subscription and subscribes to its answer.
    static Observable deferred(std::function<Observable()> factory);

    // MARK: Subscribing

    // Calls the handlers for the events of one run; any handler may be
    // empty (nullptr). `onDisposed` runs once when the run ends, by dispose
    // or by an error or completion. An error without `onError` is logged.
    template <class OnNext>
        requires(!std::is_same_v<std::decay_t<OnNext>, Observer<T>>)
    Disposable subscribe(OnNext&& onNext, std::function<void(Error)> onError = {},
                         std::function<void()> onCompleted = {}, std::function<void()> onDisposed = {}) const;
    Disposable subscribe(const Observer<T>& observer) const;
    // Subscribes without handlers (to keep a shared stream connected).
    Disposable subscribe() const { return subscribeHandlers({}, {}, {}, {}); }

    // Swift's `bind(to:)`: sends every value to a relay (`accept`), or every
    // event to a subject or observer; errors are logged when the target is a
    // relay.
    template <class Target>
    Disposable bind(const Target& target) const;

    // Subscribes `observer` directly, without the guard `subscribe` adds
    // (used by operator implementations, which keep their own state).
    Disposable subscribeRaw(const Observer<T>& observer) const
    {
        if (!node_) return Disposable();
        return node_->subscribe(observer);
    }

    int dependencyRank() const { return node_ ? node_->rank : 0; }
    Observable asObservable() const { return *this; }

    // MARK: Operators

    template <class F>
    Observable<detail::InvokeResult<F, T>> map(F transform) const;
    template <class F>
    Observable filter(F predicate) const;
    // Maps to optional values and drops the absent ones.
    template <class F>
    auto compactMap(F transform) const -> Observable<typename detail::InvokeResult<F, T>::value_type>;
    // For optional elements: drops the absent ones.
    template <class U = T>
        requires detail::IsOptional<U>::value
    auto compactMap() const -> Observable<typename U::value_type>;
    Observable distinctUntilChanged() const;
    // `equal(a, b)` answers whether b repeats a.
    template <class Eq>
    Observable distinctUntilChanged(Eq equal) const;
    template <class... Vs>
    Observable startWith(Vs&&... values) const;
    Observable skip(std::size_t count) const;
    Observable take(std::size_t count) const;
    template <class F>
    Observable doOnNext(F action) const;
    // Maps each value to an observable and follows the latest of them: a new
    // value disposes the previous inner subscription.
    template <class F>
    auto flatMapLatest(F transform) const -> Observable<typename detail::InvokeResult<F, T>::Element>;
    // For observables of observables: follows the latest inner observable.
    template <class U = T>
        requires detail::IsObservable<U>::value
    auto switchLatest() const -> Observable<typename U::Element>;
    // For observables of observables: merges every inner observable.
    template <class U = T>
        requires detail::IsObservable<U>::value
    auto merge() const -> Observable<typename U::Element>;
    // Swift's `share(replay:scope:)`: one connection to this observable for
    // all subscribers; the last `replay` values go to late subscribers.
    Observable share(std::size_t replay = 0, ShareScope scope = ShareScope::whileConnected) const;
    // The first value at once, then at most one value per `dueTime`; with
    // `latest` the newest value held back is sent when the period ends,
    // otherwise values inside the period are dropped.
    Observable throttle(TimeInterval dueTime, SchedulerPtr scheduler, bool latest = true) const;
    // A value is sent once `dueTime` has passed without a newer one; on
    // completion the value still held back is sent first.
    Observable debounce(TimeInterval dueTime, SchedulerPtr scheduler) const;
    // Every value and the completion, `dueTime` later; errors at once.
    Observable delay(TimeInterval dueTime, SchedulerPtr scheduler) const;
    // Delivers the events through `scheduler`, in order.
    Observable observeOn(SchedulerPtr scheduler) const;
    // Subscribes to this observable from a job on `scheduler`.
    Observable subscribeOn(SchedulerPtr scheduler) const;
    // An error becomes `value` followed by completion.
    Observable catchAndReturn(T value) const;
    // An error switches to the observable `handler` answers for it.
    Observable catchError(std::function<Observable(Error)> handler) const;

    // Marks a root: each of its events opens a batch, so that debouncing
    // combiners reached by it recompute once per event (rx/Batch.h). The
    // rank stays what the stream's own inputs give it.
    Observable markAsHavingNoDependencies() const;
    // Declares that this stream changes as a consequence of `other` through
    // a path outside the library (a subscriber of `other` that updates the
    // source of this one): combiners reading this stream flush after
    // combiners reading `other`.
    template <class U>
    Observable markAsDependingIndirectlyOn(const Observable<U>& other) const;

private:
    struct Node {
        SubscribeHandler subscribe;
        int rank = 0;
    };

    Disposable subscribeHandlers(std::function<void(const T&)> onNext, std::function<void(Error)> onError,
                                 std::function<void()> onCompleted, std::function<void()> onDisposed) const;

    std::shared_ptr<const Node> node_;
};

// Free forms of the creation operators, deducing the element type.
template <class T>
Observable<std::decay_t<T>> just(T&& value)
{
    return Observable<std::decay_t<T>>::just(std::forward<T>(value));
}
template <class T>
Observable<T> empty()
{
    return Observable<T>::empty();
}
template <class T>
Observable<T> never()
{
    return Observable<T>::never();
}
template <class T>
Observable<T> create(typename Observable<T>::SubscribeHandler subscribe)
{
    return Observable<T>::create(std::move(subscribe));
}

// Merges observables of one element type; completes when all have.
template <class T>
Observable<T> merge(std::vector<Observable<T>> sources);
template <class T, class... Rest>
Observable<T> merge(const Observable<T>& first, const Rest&... rest)
{
    return merge(std::vector<Observable<T>>{first, Observable<T>(rest)...});
}

// MARK: - Implementation

namespace detail {

// The guard behind `subscribe`: stops delivering after dispose or after a
// terminal event, and disposes the run on a terminal event.
template <class T>
struct TerminalSink {
    std::function<void(const T&)> onNext;
    std::function<void(Error)> onError;
    std::function<void()> onCompleted;
    std::function<void()> onDisposed;
    std::atomic<bool> stopped{false};
    std::atomic<bool> ended{false};
    SerialDisposable upstream;

    void end()
    {
        upstream.dispose();
        if (!ended.exchange(true) && onDisposed) onDisposed();
    }
};

}  // namespace detail

template <class T>
Disposable Observable<T>::subscribeHandlers(std::function<void(const T&)> onNext, std::function<void(Error)> onError,
                                            std::function<void()> onCompleted,
                                            std::function<void()> onDisposed) const
{
    auto sink = std::make_shared<detail::TerminalSink<T>>();
    sink->onNext = std::move(onNext);
    sink->onError = std::move(onError);
    sink->onCompleted = std::move(onCompleted);
    sink->onDisposed = std::move(onDisposed);
    Observer<T> observer(
        [sink](const T& value) {
            if (sink->stopped.load(std::memory_order_acquire)) return;
            if (sink->onNext) sink->onNext(value);
        },
        [sink](Error error) {
            if (sink->stopped.exchange(true)) return;
            if (sink->onError) sink->onError(error);
            else detail::reportUnhandledError(error);
            sink->end();
        },
        [sink] {
            if (sink->stopped.exchange(true)) return;
            if (sink->onCompleted) sink->onCompleted();
            sink->end();
        });
    sink->upstream.set(subscribeRaw(observer));
    return Disposable::create([sink] {
        sink->stopped.store(true, std::memory_order_release);
        sink->end();
    });
}

template <class T>
template <class OnNext>
    requires(!std::is_same_v<std::decay_t<OnNext>, Observer<T>>)
Disposable Observable<T>::subscribe(OnNext&& onNext, std::function<void(Error)> onError,
                                    std::function<void()> onCompleted, std::function<void()> onDisposed) const
{
    using F = std::decay_t<OnNext>;
    std::function<void(const T&)> next;
    if constexpr (std::is_same_v<F, std::nullptr_t>) {
    } else if constexpr (std::is_same_v<F, std::function<void(const T&)>>) {
        next = std::forward<OnNext>(onNext);
    } else {
        next = [f = F(std::forward<OnNext>(onNext))](const T& value) mutable { detail::invokeWith(f, value); };
    }
    return subscribeHandlers(std::move(next), std::move(onError), std::move(onCompleted), std::move(onDisposed));
}

template <class T>
Disposable Observable<T>::subscribe(const Observer<T>& observer) const
{
    return subscribeHandlers([observer](const T& v) { observer.onNext(v); },
                             [observer](Error e) { observer.onError(e); }, [observer] { observer.onCompleted(); },
                             {});
}

template <class T>
template <class Target>
Disposable Observable<T>::bind(const Target& target) const
{
    if constexpr (std::is_same_v<Target, Observer<T>>) {
        return subscribe(target);
    } else if constexpr (requires { target.accept(std::declval<const T&>()); }) {
        return subscribeHandlers([target](const T& v) { target.accept(v); },
                                 [](Error e) { detail::reportUnhandledError(e); }, {}, {});
    } else if constexpr (requires { target.asObserver(); }) {
        return subscribe(target.asObserver());
    } else {
        return subscribe(target);
    }
}

// MARK: Creation

template <class T>
Observable<T> Observable<T>::just(T value)
{
    return Observable([value](const Observer<T>& o) {
        o.onNext(value);
        o.onCompleted();
        return Disposable();
    });
}

template <class T>
Observable<T> Observable<T>::just(T value, SchedulerPtr scheduler)
{
    return from(std::vector<T>{std::move(value)}, std::move(scheduler));
}

template <class T>
Observable<T> Observable<T>::from(std::vector<T> values)
{
    return Observable([values = std::move(values)](const Observer<T>& o) {
        for (const auto& v : values) o.onNext(v);
        o.onCompleted();
        return Disposable();
    });
}

template <class T>
Observable<T> Observable<T>::from(std::vector<T> values, SchedulerPtr scheduler)
{
    return Observable([values = std::move(values), scheduler](const Observer<T>& o) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        Disposable job = scheduler->schedule([values, o, cancelled] {
            for (const auto& v : values) {
                if (cancelled->load()) return;
                BatchScope batch;
                o.onNext(v);
            }
            if (!cancelled->load()) o.onCompleted();
        });
        return Disposable::create([job, cancelled] {
            cancelled->store(true);
            job.dispose();
        });
    });
}

template <class T>
Observable<T> Observable<T>::empty()
{
    return Observable([](const Observer<T>& o) {
        o.onCompleted();
        return Disposable();
    });
}

template <class T>
Observable<T> Observable<T>::error(Error error)
{
    return Observable([error](const Observer<T>& o) {
        o.onError(error);
        return Disposable();
    });
}

template <class T>
Observable<T> Observable<T>::deferred(std::function<Observable()> factory)
{
    return Observable([factory](const Observer<T>& o) { return factory().subscribeRaw(o); });
}

// MARK: Simple operators

template <class T>
template <class F>
Observable<detail::InvokeResult<F, T>> Observable<T>::map(F transform) const
{
    using U = detail::InvokeResult<F, T>;
    return Observable<U>(
        [source = *this, transform](const Observer<U>& o) {
            return source.subscribeRaw(detail::forwarding<T>(
                o, [o, f = transform](const T& v) mutable { o.onNext(detail::invokeWith(f, v)); }));
        },
        dependencyRank());
}

template <class T>
template <class F>
Observable<T> Observable<T>::filter(F predicate) const
{
    return Observable(
        [source = *this, predicate](const Observer<T>& o) {
            return source.subscribeRaw(detail::forwarding<T>(o, [o, f = predicate](const T& v) mutable {
                if (detail::invokeWith(f, v)) o.onNext(v);
            }));
        },
        dependencyRank());
}

template <class T>
template <class F>
auto Observable<T>::compactMap(F transform) const
    -> Observable<typename detail::InvokeResult<F, T>::value_type>
{
    using R = detail::InvokeResult<F, T>;
    static_assert(detail::IsOptional<R>::value, "compactMap's closure answers a std::optional");
    using U = typename R::value_type;
    return Observable<U>(
        [source = *this, transform](const Observer<U>& o) {
            return source.subscribeRaw(detail::forwarding<T>(o, [o, f = transform](const T& v) mutable {
                auto r = detail::invokeWith(f, v);
                if (r) o.onNext(*r);
            }));
        },
        dependencyRank());
}

template <class T>
template <class U>
    requires detail::IsOptional<U>::value
auto Observable<T>::compactMap() const -> Observable<typename U::value_type>
{
    return compactMap([](const T& v) { return v; });
}

template <class T>
Observable<T> Observable<T>::distinctUntilChanged() const
{
    return distinctUntilChanged([](const T& a, const T& b) { return a == b; });
}

template <class T>
template <class Eq>
Observable<T> Observable<T>::distinctUntilChanged(Eq equal) const
{
    return Observable(
        [source = *this, equal](const Observer<T>& o) {
            auto last = std::make_shared<std::optional<T>>();
            return source.subscribeRaw(detail::forwarding<T>(o, [o, last, eq = equal](const T& v) mutable {
                if (*last && eq(**last, v)) return;
                *last = v;
                o.onNext(v);
            }));
        },
        dependencyRank());
}

template <class T>
template <class... Vs>
Observable<T> Observable<T>::startWith(Vs&&... values) const
{
    std::vector<T> first{T(std::forward<Vs>(values))...};
    return Observable(
        [source = *this, first = std::move(first)](const Observer<T>& o) {
            for (const auto& v : first) o.onNext(v);
            return source.subscribeRaw(o);
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::skip(std::size_t count) const
{
    return Observable(
        [source = *this, count](const Observer<T>& o) {
            auto remaining = std::make_shared<std::size_t>(count);
            return source.subscribeRaw(detail::forwarding<T>(o, [o, remaining](const T& v) {
                if (*remaining > 0) {
                    --*remaining;
                    return;
                }
                o.onNext(v);
            }));
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::take(std::size_t count) const
{
    return Observable(
        [source = *this, count](const Observer<T>& o) {
            if (count == 0) {
                o.onCompleted();
                return Disposable();
            }
            auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
            SerialDisposable upstream;
            upstream.set(source.subscribeRaw(detail::forwarding<T>(o, [o, remaining, upstream](const T& v) {
                std::size_t left = remaining->load();
                if (left == 0) return;
                remaining->store(left - 1);
                o.onNext(v);
                if (left == 1) {
                    o.onCompleted();
                    upstream.dispose();
                }
            })));
            return upstream.asDisposable();
        },
        dependencyRank());
}

template <class T>
template <class F>
Observable<T> Observable<T>::doOnNext(F action) const
{
    return Observable(
        [source = *this, action](const Observer<T>& o) {
            return source.subscribeRaw(detail::forwarding<T>(o, [o, f = action](const T& v) mutable {
                detail::invokeWith(f, v);
                o.onNext(v);
            }));
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::catchAndReturn(T value) const
{
    return catchError([value](Error) { return Observable<T>::just(value); });
}

template <class T>
Observable<T> Observable<T>::catchError(std::function<Observable(Error)> handler) const
{
    return Observable(
        [source = *this, handler](const Observer<T>& o) {
            SerialDisposable current;
            current.set(source.subscribeRaw(Observer<T>(
                [o](const T& v) { o.onNext(v); },
                [o, handler, current](Error e) { current.set(handler(e).subscribeRaw(o)); },
                [o] { o.onCompleted(); })));
            return current.asDisposable();
        },
        dependencyRank());
}

template <class T>
Observable<T> Observable<T>::markAsHavingNoDependencies() const
{
    return Observable(
        [source = *this](const Observer<T>& o) {
            return source.subscribeRaw(Observer<T>(
                [o](const T& v) {
                    BatchScope batch;
                    o.onNext(v);
                },
                [o](Error e) {
                    BatchScope batch;
                    o.onError(e);
                },
                [o] {
                    BatchScope batch;
                    o.onCompleted();
                }));
        },
        dependencyRank());
}

template <class T>
template <class U>
Observable<T> Observable<T>::markAsDependingIndirectlyOn(const Observable<U>& other) const
{
    const int rank = std::max(dependencyRank(), other.dependencyRank() + 1);
    return Observable([source = *this](const Observer<T>& o) { return source.subscribeRaw(o); }, rank);
}

// MARK: flatMapLatest / switchLatest

namespace detail {

template <class U>
struct SwitchState {
    explicit SwitchState(Observer<U> o) : downstream(std::move(o)) {}

    std::recursive_mutex mutex;
    Observer<U> downstream;
    SerialDisposable inner;
    std::uint64_t generation = 0;
    bool outerDone = false;
    bool innerActive = false;
    bool stopped = false;

    void switchTo(const Observable<U>& next, const std::shared_ptr<SwitchState>& self)
    {
        std::uint64_t id;
        SerialDisposable slot;
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            id = ++generation;
            innerActive = true;
        }
        // The previous inner subscription ends before the new one starts.
        inner.set(slot.asDisposable());
        slot.set(next.subscribeRaw(Observer<U>(
            [s = self, id](const U& v) {
                std::lock_guard lock(s->mutex);
                if (s->stopped || id != s->generation) return;
                s->downstream.onNext(v);
            },
            [s = self, id](Error e) {
                std::lock_guard lock(s->mutex);
                if (s->stopped || id != s->generation) return;
                s->stopped = true;
                s->downstream.onError(e);
            },
            [s = self, id] {
                std::lock_guard lock(s->mutex);
                if (s->stopped || id != s->generation) return;
                s->innerActive = false;
                if (s->outerDone) {
                    s->stopped = true;
                    s->downstream.onCompleted();
                }
            })));
    }
};

template <class T, class U>
Observable<U> switchMap(const Observable<T>& source, std::function<Observable<U>(const T&)> transform)
{
    return Observable<U>(
        [source, transform](const Observer<U>& o) {
            auto state = std::make_shared<SwitchState<U>>(o);
            CompositeDisposable all;
            all.add(state->inner.asDisposable());
            all.add(source.subscribeRaw(Observer<T>(
                [state, transform](const T& v) { state->switchTo(transform(v), state); },
                [state](Error e) {
                    std::lock_guard lock(state->mutex);
                    if (state->stopped) return;
                    state->stopped = true;
                    state->downstream.onError(e);
                },
                [state] {
                    std::lock_guard lock(state->mutex);
                    if (state->stopped) return;
                    state->outerDone = true;
                    if (!state->innerActive) {
                        state->stopped = true;
                        state->downstream.onCompleted();
                    }
                })));
            return all.asDisposable();
        },
        source.dependencyRank() + 1);
}

}  // namespace detail

template <class T>
template <class F>
auto Observable<T>::flatMapLatest(F transform) const -> Observable<typename detail::InvokeResult<F, T>::Element>
{
    using R = detail::InvokeResult<F, T>;
    static_assert(detail::IsObservable<R>::value, "flatMapLatest's closure answers an rx::Observable");
    using U = typename R::Element;
    return detail::switchMap<T, U>(*this, [f = std::move(transform)](const T& v) mutable -> Observable<U> {
        return detail::invokeWith(f, v);
    });
}

template <class T>
template <class V>
    requires detail::IsObservable<V>::value
auto Observable<T>::switchLatest() const -> Observable<typename V::Element>
{
    using U = typename V::Element;
    return detail::switchMap<T, U>(*this, [](const T& inner) { return inner; });
}

// MARK: merge

namespace detail {

template <class T>
struct MergeState {
    explicit MergeState(Observer<T> o, std::size_t active) : downstream(std::move(o)), active(active) {}

    std::recursive_mutex mutex;
    Observer<T> downstream;
    std::size_t active;
    bool stopped = false;

    void next(const T& v)
    {
        std::lock_guard lock(mutex);
        if (!stopped) downstream.onNext(v);
    }
    void error(Error e)
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        stopped = true;
        downstream.onError(e);
    }
    void completedOne()
    {
        std::lock_guard lock(mutex);
        if (stopped) return;
        if (--active == 0) {
            stopped = true;
            downstream.onCompleted();
        }
    }
};

}  // namespace detail

template <class T>
Observable<T> merge(std::vector<Observable<T>> sources)
{
    int rank = 0;
    for (const auto& s : sources) rank = std::max(rank, s.dependencyRank());
    return Observable<T>(
        [sources = std::move(sources)](const Observer<T>& o) {
            if (sources.empty()) {
                o.onCompleted();
                return Disposable();
            }
            auto state = std::make_shared<detail::MergeState<T>>(o, sources.size());
            CompositeDisposable all;
            for (const auto& source : sources) {
                all.add(source.subscribeRaw(Observer<T>([state](const T& v) { state->next(v); },
                                                        [state](Error e) { state->error(e); },
                                                        [state] { state->completedOne(); })));
            }
            return all.asDisposable();
        },
        rank);
}

template <class T>
template <class V>
    requires detail::IsObservable<V>::value
auto Observable<T>::merge() const -> Observable<typename V::Element>
{
    using U = typename V::Element;
    return Observable<U>(
        [source = *this](const Observer<U>& o) {
            // The outer subscription counts as one active source.
            auto state = std::make_shared<detail::MergeState<U>>(o, 1);
            CompositeDisposable all;
            all.add(source.subscribeRaw(Observer<T>(
                [state, all](const T& inner) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->stopped) return;
                        ++state->active;
                    }
                    auto key = std::make_shared<std::atomic<CompositeDisposable::Key>>(0);
                    auto finished = std::make_shared<std::atomic<bool>>(false);
                    auto d = inner.subscribeRaw(Observer<U>(
                        [state](const U& v) { state->next(v); }, [state](Error e) { state->error(e); },
                        [state, all, key, finished] {
                            finished->store(true);
                            if (auto k = key->load()) all.remove(k);
                            state->completedOne();
                        }));
                    if (finished->load()) {
                        d.dispose();
                    } else {
                        key->store(all.add(d));
                    }
                },
                [state](Error e) { state->error(e); }, [state] { state->completedOne(); })));
            return all.asDisposable();
        },
        dependencyRank());
}

}  // namespace rx

#include "rx/detail/Share.h"
#include "rx/detail/TimeOperators.h"
