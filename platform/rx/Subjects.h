#pragma once

// Subjects and relays: observables that are also the place where values are
// sent in.
//
// All are handles (copies refer to the same subject) and are observables
// themselves, so operators apply to them directly (`relay.map(...)`).
// Subjects and relays are roots: each event opens a batch (rx/Batch.h).
//
// Threading: events may be sent from any thread, one thread at a time per
// subject; subscribing, disposing and reading `value()` are safe from any
// thread and from inside a delivery (rx/detail/SubjectCore.h). A value sent
// from inside a delivery of the same subject reaches the remaining
// subscribers of the outer delivery after the inner one: avoid it.

#include "rx/Observable.h"
#include "rx/detail/SubjectCore.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace rx {

namespace detail {

template <class T>
std::shared_ptr<SubjectCore<T>> makeSubjectCore(std::size_t replay, bool replayAfterStop)
{
    SubjectOptions options;
    options.replay = replay;
    options.replayAfterStop = replayAfterStop;
    return std::make_shared<SubjectCore<T>>(options);
}

template <class T>
Observable<T> subjectObservable(const std::shared_ptr<SubjectCore<T>>& core)
{
    return Observable<T>([core](const Observer<T>& o) { return core->subscribe(o); });
}

}  // namespace detail

// Sends each event to the current subscribers.
template <class T>
class PublishSubject : public Observable<T> {
public:
    PublishSubject() : PublishSubject(detail::makeSubjectCore<T>(0, false)) {}

    void onNext(const T& value) const { core_->onNext(value); }
    void onError(Error error) const { core_->onError(std::move(error)); }
    void onCompleted() const { core_->onCompleted(); }
    Observer<T> asObserver() const
    {
        auto core = core_;
        return Observer<T>([core](const T& v) { core->onNext(v); }, [core](Error e) { core->onError(e); },
                           [core] { core->onCompleted(); });
    }
    bool hasObservers() const { return core_->observerCount() > 0; }

protected:
    explicit PublishSubject(std::shared_ptr<detail::SubjectCore<T>> core)
        : Observable<T>(detail::subjectObservable(core)), core_(std::move(core))
    {
    }
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

// Holds a current value and sends it to each new subscriber first.
template <class T>
class BehaviorSubject : public PublishSubject<T> {
public:
    explicit BehaviorSubject(T initial) : PublishSubject<T>(detail::makeSubjectCore<T>(1, false))
    {
        this->core_->setInitial(std::move(initial));
    }

    // The current value; throws the error the subject ended with, if any.
    T value() const
    {
        if (auto error = this->core_->stoppedError()) std::rethrow_exception(error);
        auto v = this->core_->latest();
        if (!v) throw std::logic_error("BehaviorSubject without a value");
        return *v;
    }
};

// Sends the last `bufferSize` values to each new subscriber, also after the
// subject ended.
template <class T>
class ReplaySubject : public PublishSubject<T> {
public:
    explicit ReplaySubject(std::size_t bufferSize = 1) : PublishSubject<T>(detail::makeSubjectCore<T>(bufferSize, true))
    {
    }
    static ReplaySubject create(std::size_t bufferSize) { return ReplaySubject(bufferSize); }
};

// A subject that only carries values: it never errors or completes.
template <class T>
class PublishRelay : public Observable<T> {
public:
    PublishRelay() : PublishRelay(detail::makeSubjectCore<T>(0, false)) {}

    void accept(const T& value) const { core_->onNext(value); }
    bool hasObservers() const { return core_->observerCount() > 0; }

protected:
    explicit PublishRelay(std::shared_ptr<detail::SubjectCore<T>> core)
        : Observable<T>(detail::subjectObservable(core)), core_(std::move(core))
    {
    }
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

// Holds a current value (`value`, `accept`) and sends it to each new
// subscriber first; never errors or completes. The UI state of the
// controllers lives in these.
template <class T>
class BehaviorRelay : public PublishRelay<T> {
public:
    explicit BehaviorRelay(T initial) : PublishRelay<T>(detail::makeSubjectCore<T>(1, false))
    {
        this->core_->setInitial(std::move(initial));
    }

    T value() const { return *this->core_->latest(); }
};

}  // namespace rx
