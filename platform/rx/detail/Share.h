#pragma once

// share(replay:scope:), included by rx/Observable.h.

#include "rx/detail/SubjectCore.h"

namespace rx {
namespace detail {

template <class T>
struct ShareConnection {
    explicit ShareConnection(SubjectOptions options) : subject(std::make_shared<SubjectCore<T>>(options)) {}

    std::shared_ptr<SubjectCore<T>> subject;
    SerialDisposable source;
};

template <class T>
struct ShareState {
    ShareState(Observable<T> s, std::size_t r, ShareScope sc) : source(std::move(s)), replay(r), scope(sc) {}

    Observable<T> source;
    const std::size_t replay;
    const ShareScope scope;
    std::mutex mutex;
    std::shared_ptr<ShareConnection<T>> current;

    void drop(const std::shared_ptr<ShareConnection<T>>& connection)
    {
        std::lock_guard lock(mutex);
        if (current == connection) current.reset();
    }

    Disposable subscribe(const std::shared_ptr<ShareState>& self, const Observer<T>& observer)
    {
        for (;;) {
            std::shared_ptr<ShareConnection<T>> connection;
            bool connect = false;
            {
                std::lock_guard lock(mutex);
                if (!current) {
                    SubjectOptions options;
                    options.replay = replay;
                    options.opensBatch = false;
                    options.replayAfterStop = scope == ShareScope::always;
                    options.refuseWhenStopped = scope == ShareScope::whileConnected;
                    current = std::make_shared<ShareConnection<T>>(options);
                    connect = true;
                }
                connection = current;
            }
            auto inner = connection->subject->trySubscribe(observer);
            if (!inner) {
                // Closed by its last subscriber or ended: a new connection.
                drop(connection);
                continue;
            }
            if (connect) {
                // The source's observer keeps the connection for as long as
                // the source runs.
                connection->source.set(source.subscribeRaw(
                    Observer<T>([connection](const T& v) { connection->subject->onNext(v); },
                                [connection](Error e) { connection->subject->onError(e); },
                                [connection] { connection->subject->onCompleted(); })));
            }
            if (scope == ShareScope::always) return *inner;
            std::weak_ptr<ShareState> weakState = self;
            std::weak_ptr<ShareConnection<T>> weakConnection = connection;
            return Disposable::create([inner = *inner, weakState, weakConnection] {
                inner.dispose();
                auto connection = weakConnection.lock();
                if (!connection || !connection->subject->closeIfEmpty()) return;
                if (auto state = weakState.lock()) state->drop(connection);
                connection->source.dispose();
            });
        }
    }
};

}  // namespace detail

template <class T>
Observable<T> Observable<T>::share(std::size_t replay, ShareScope scope) const
{
    auto state = std::make_shared<detail::ShareState<T>>(*this, replay, scope);
    return Observable([state](const Observer<T>& o) { return state->subscribe(state, o); }, dependencyRank());
}

}  // namespace rx
