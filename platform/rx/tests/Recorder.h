#pragma once

#include "rx/Rx.h"

#include <stdexcept>
#include <vector>

// Collects the events of one subscription.
template <class T>
struct Recorder {
    std::vector<T> values;
    int completed = 0;
    int errors = 0;
    rx::Disposable subscription;

    explicit Recorder(const rx::Observable<T>& source)
    {
        subscription = source.subscribe([this](const T& v) { values.push_back(v); }, [this](rx::Error) { ++errors; },
                                        [this] { ++completed; });
    }
    ~Recorder() { subscription.dispose(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

inline rx::Error testError()
{
    return std::make_exception_ptr(std::runtime_error("boom"));
}

// A hand-driven source that is not a subject (so it opens no batch of its
// own) and counts its subscriptions.
template <class T>
struct ManualSource {
    std::shared_ptr<std::vector<rx::Observer<T>>> observers = std::make_shared<std::vector<rx::Observer<T>>>();
    std::shared_ptr<int> subscriptions = std::make_shared<int>(0);
    std::shared_ptr<int> disposals = std::make_shared<int>(0);

    rx::Observable<T> observable() const
    {
        auto list = observers;
        auto count = subscriptions;
        auto gone = disposals;
        return rx::Observable<T>::create([list, count, gone](const rx::Observer<T>& o) {
            ++*count;
            list->push_back(o);
            const std::size_t index = list->size() - 1;
            std::weak_ptr<std::vector<rx::Observer<T>>> weak = list;
            return rx::Disposable::create([weak, index, gone] {
                ++*gone;
                if (auto l = weak.lock()) (*l)[index] = rx::Observer<T>();
            });
        });
    }
    void send(const T& value) const
    {
        auto copy = *observers;
        for (const auto& o : copy) o.onNext(value);
    }
    void complete() const
    {
        auto copy = *observers;
        for (const auto& o : copy) o.onCompleted();
    }
};
