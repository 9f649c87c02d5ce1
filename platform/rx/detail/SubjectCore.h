#pragma once

// The state shared by the subjects, the relays and `share`: a list of
// observers and a replay buffer.
//
// Threading: events may be sent from any thread, one thread at a time per
// subject (events from several threads at once are serialised, in no set
// order). Subscribing and disposing are safe from any thread and from inside
// a delivery; an observer disposed during a delivery gets nothing more, even
// when it comes later in the same delivery. A new subscriber receives the
// replayed values before any later event.

#include "rx/Batch.h"
#include "rx/Disposable.h"

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rx {

template <class T>
class Observer;

namespace detail {

struct SubjectOptions {
    // How many of the latest values a new subscriber receives.
    std::size_t replay = 0;
    // Whether each event opens a batch (roots do; rx/Batch.h).
    bool opensBatch = true;
    // Whether a subscriber that comes after the error or completion still
    // receives the replayed values before it.
    bool replayAfterStop = false;
    // Whether a stopped core refuses new subscribers (so that `share`
    // connects anew).
    bool refuseWhenStopped = false;
};

template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    explicit SubjectCore(SubjectOptions options) : options_(options), observers_(std::make_shared<const List>()) {}

    void setInitial(T value)
    {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        buffer_.push_back(std::move(value));
    }

    // Adds `observer` and replays to it; answers nothing when the core is
    // closed (or stopped and refusing).
    std::optional<Disposable> trySubscribe(const Observer<T>& observer)
    {
        auto entry = std::make_shared<Entry>(observer);
        std::lock_guard delivery(delivery_);
        std::deque<T> replayed;
        bool stopped;
        Error error;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || (stopped_ && options_.refuseWhenStopped)) return std::nullopt;
            stopped = stopped_;
            error = error_;
            if (!stopped || options_.replayAfterStop) replayed = buffer_;
            if (!stopped) {
                auto list = std::make_shared<List>(*observers_);
                list->push_back(entry);
                observers_ = std::move(list);
            }
        }
        for (const auto& v : replayed) observer.onNext(v);
        if (stopped) {
            if (error) observer.onError(error);
            else observer.onCompleted();
            return Disposable();
        }
        std::weak_ptr<SubjectCore> weakCore = this->weak_from_this();
        std::weak_ptr<Entry> weakEntry = entry;
        return Disposable::create([weakCore, weakEntry] {
            auto e = weakEntry.lock();
            if (!e) return;
            e->alive.store(false, std::memory_order_release);
            if (auto core = weakCore.lock()) core->remove(e);
        });
    }

    Disposable subscribe(const Observer<T>& observer)
    {
        auto d = trySubscribe(observer);
        return d ? *d : Disposable();
    }

    void onNext(const T& value)
    {
        withBatch(options_.opensBatch, [&] { deliver(value); });
    }

    void onError(Error error) { withBatch(options_.opensBatch, [&] { stop(std::move(error)); }); }
    void onCompleted() { withBatch(options_.opensBatch, [&] { stop(nullptr); }); }

private:
    void deliver(const T& value)
    {
        std::lock_guard delivery(delivery_);
        std::shared_ptr<const List> list;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            if (options_.replay > 0) {
                buffer_.push_back(value);
                while (buffer_.size() > options_.replay) buffer_.pop_front();
            }
            list = observers_;
        }
        for (const auto& e : *list) {
            if (e->alive.load(std::memory_order_acquire)) e->observer.onNext(value);
        }
    }

public:
    std::optional<T> latest() const
    {
        std::lock_guard lock(mutex_);
        if (buffer_.empty()) return std::nullopt;
        return buffer_.back();
    }

    std::size_t observerCount() const
    {
        std::lock_guard lock(mutex_);
        return observers_->size();
    }

    // The error the core ended with, if any.
    Error stoppedError() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    bool isStopped() const
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // Closes the core when it has no observers; answers whether it did (and
    // so whether the caller should let go of what feeds it).
    bool closeIfEmpty()
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !observers_->empty()) return false;
        closed_ = true;
        buffer_.clear();
        return true;
    }

private:
    struct Entry {
        explicit Entry(Observer<T> o) : observer(std::move(o)) {}
        Observer<T> observer;
        std::atomic<bool> alive{true};
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    void remove(const std::shared_ptr<Entry>& entry)
    {
        std::lock_guard lock(mutex_);
        const auto& current = *observers_;
        auto list = std::make_shared<List>();
        list->reserve(current.size());
        for (const auto& e : current) {
            if (e != entry) list->push_back(e);
        }
        observers_ = std::move(list);
    }

    void stop(Error error)
    {
        std::lock_guard delivery(delivery_);
        std::shared_ptr<const List> list;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            error_ = error;
            list = observers_;
            observers_ = std::make_shared<const List>();
        }
        for (const auto& e : *list) {
            if (!e->alive.load(std::memory_order_acquire)) continue;
            if (error) e->observer.onError(error);
            else e->observer.onCompleted();
        }
    }

    const SubjectOptions options_;
    mutable std::mutex mutex_;
    // Held while one event is delivered and while a subscriber gets its
    // replay, so that those never interleave.
    std::recursive_mutex delivery_;
    std::shared_ptr<const List> observers_;
    std::deque<T> buffer_;
    bool stopped_ = false;
    bool closed_ = false;
    Error error_;
};

}  // namespace detail
}  // namespace rx
