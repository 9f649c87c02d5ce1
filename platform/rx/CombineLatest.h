#pragma once

// combineLatest: the latest value of every input, once each input has sent
// one, as a tuple.
//
//     rx::combineLatest(a, b, c)          // a tuple on every input's value
//     rx::combineLatest(true, a, b, c)    // debouncing dependent updates
//
// With `debounceDependentUpdates`, a value that arrives while a batch is
// open (rx/Batch.h: any root's emission opens one) only marks the combiner
// dirty; it emits once when the outermost batch closes, after the debouncing
// combiners it depends on. So one change of a root yields one tuple, however
// many of the inputs that change reaches. Values that arrive outside any
// batch are combined at once, as without the flag.
//
// Completes when every input has completed, or as soon as an input
// completes without having sent a value; an input's error is passed on.
// Closures of `map`, `filter` and `subscribe` downstream may take the
// tuple's members as separate parameters.

#include "rx/Observable.h"

#include <tuple>

namespace rx {

// Readable values for the flag: `rx::combineLatest(rx::debounceDependentUpdates, a, b)`.
inline constexpr bool debounceDependentUpdates = true;
inline constexpr bool withoutDebouncingDependentUpdates = false;

namespace detail {

template <class... Ts>
class CombineLatestState final : public BatchParticipant,
                                 public std::enable_shared_from_this<CombineLatestState<Ts...>> {
public:
    using Tuple = std::tuple<Ts...>;
    static constexpr std::size_t arity = sizeof...(Ts);

    CombineLatestState(Observer<Tuple> o, bool debounce, int rank)
        : downstream_(std::move(o)), debounce_(debounce), rank_(rank)
    {
    }

    template <std::size_t I>
    void next(const std::tuple_element_t<I, Tuple>& value)
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        auto& slot = std::get<I>(values_);
        if (!slot) ++ready_;
        slot = value;
        if (ready_ < arity) return;
        if (debounce_ && inBatch()) {
            if (!dirty_) {
                dirty_ = true;
                markDirty(this->weak_from_this(), rank_);
            }
            return;
        }
        emit();
    }

    template <std::size_t I>
    void completed()
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        ++done_;
        const bool neverSent = !std::get<I>(values_);
        if (done_ < arity && !neverSent) return;
        if (dirty_) {
            dirty_ = false;
            emit();
        }
        stopped_ = true;
        downstream_.onCompleted();
    }

    void error(Error e)
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        downstream_.onError(e);
    }

    void flushBatch() override
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        dirty_ = false;
        if (!stopped_) emit();
    }

private:
    void emit()
    {
        downstream_.onNext(std::apply([](const std::optional<Ts>&... v) { return Tuple(*v...); }, values_));
    }

    std::recursive_mutex mutex_;
    Observer<Tuple> downstream_;
    const bool debounce_;
    const int rank_;
    std::tuple<std::optional<Ts>...> values_;
    std::size_t ready_ = 0;
    std::size_t done_ = 0;
    bool dirty_ = false;
    bool stopped_ = false;
};

template <class... Ts, std::size_t... Is>
Observable<std::tuple<Ts...>> combineLatestImpl(bool debounce, std::index_sequence<Is...>,
                                                const Observable<Ts>&... sources)
{
    using State = CombineLatestState<Ts...>;
    const int rank = std::max({sources.dependencyRank()...}) + 1;
    return Observable<std::tuple<Ts...>>(
        [debounce, rank, sources...](const Observer<std::tuple<Ts...>>& o) {
            auto state = std::make_shared<State>(o, debounce, rank);
            CompositeDisposable all;
            // The initial values, which the inputs may send while being
            // subscribed, are combined once.
            withBatch(debounce, [&] {
                (all.add(sources.subscribeRaw(
                     Observer<Ts>([state](const Ts& v) { state->template next<Is>(v); },
                                  [state](Error e) { state->error(e); },
                                  [state] { state->template completed<Is>(); }))),
                 ...);
            });
            return all.asDisposable();
        },
        rank);
}

}  // namespace detail

template <class... Ts>
Observable<std::tuple<Ts...>> combineLatest(bool debounceDependentUpdates, const Observable<Ts>&... sources)
{
    static_assert(sizeof...(Ts) >= 1, "combineLatest needs inputs");
    return detail::combineLatestImpl<Ts...>(debounceDependentUpdates, std::index_sequence_for<Ts...>{},
                                            sources...);
}

template <class... Ts>
Observable<std::tuple<Ts...>> combineLatest(const Observable<Ts>&... sources)
{
    return combineLatest(false, sources...);
}

// The latest values of any number of inputs of one type, in input order.
template <class T>
Observable<std::vector<T>> combineLatest(bool debounceDependentUpdates, std::vector<Observable<T>> sources);

template <class T>
Observable<std::vector<T>> combineLatest(std::vector<Observable<T>> sources)
{
    return combineLatest(false, std::move(sources));
}

namespace detail {

template <class T>
class CombineLatestVectorState final : public BatchParticipant,
                                       public std::enable_shared_from_this<CombineLatestVectorState<T>> {
public:
    CombineLatestVectorState(Observer<std::vector<T>> o, std::size_t count, bool debounce, int rank)
        : downstream_(std::move(o)), values_(count), debounce_(debounce), rank_(rank)
    {
    }

    void next(std::size_t index, const T& value)
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        if (!values_[index]) ++ready_;
        values_[index] = value;
        if (ready_ < values_.size()) return;
        if (debounce_ && inBatch()) {
            if (!dirty_) {
                dirty_ = true;
                markDirty(this->weak_from_this(), rank_);
            }
            return;
        }
        emit();
    }

    void completed(std::size_t index)
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        ++done_;
        if (done_ < values_.size() && values_[index]) return;
        if (dirty_) {
            dirty_ = false;
            emit();
        }
        stopped_ = true;
        downstream_.onCompleted();
    }

    void error(Error e)
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        downstream_.onError(e);
    }

    void flushBatch() override
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        dirty_ = false;
        if (!stopped_) emit();
    }

private:
    void emit()
    {
        std::vector<T> out;
        out.reserve(values_.size());
        for (const auto& v : values_) out.push_back(*v);
        downstream_.onNext(out);
    }

    std::recursive_mutex mutex_;
    Observer<std::vector<T>> downstream_;
    std::vector<std::optional<T>> values_;
    const bool debounce_;
    const int rank_;
    std::size_t ready_ = 0;
    std::size_t done_ = 0;
    bool dirty_ = false;
    bool stopped_ = false;
};

}  // namespace detail

template <class T>
Observable<std::vector<T>> combineLatest(bool debounceDependentUpdates, std::vector<Observable<T>> sources)
{
    int rank = 0;
    for (const auto& s : sources) rank = std::max(rank, s.dependencyRank());
    ++rank;
    return Observable<std::vector<T>>(
        [debounce = debounceDependentUpdates, rank, sources = std::move(sources)](const Observer<std::vector<T>>& o) {
            if (sources.empty()) {
                o.onNext({});
                o.onCompleted();
                return Disposable();
            }
            auto state = std::make_shared<detail::CombineLatestVectorState<T>>(o, sources.size(), debounce, rank);
            CompositeDisposable all;
            detail::withBatch(debounce, [&] {
                for (std::size_t i = 0; i < sources.size(); ++i) {
                    all.add(sources[i].subscribeRaw(Observer<T>([state, i](const T& v) { state->next(i, v); },
                                                                [state](Error e) { state->error(e); },
                                                                [state, i] { state->completed(i); })));
                }
            });
            return all.asDisposable();
        },
        rank);
}

}  // namespace rx
