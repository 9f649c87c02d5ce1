#pragma once

// Disposables: the handle of a subscription, a scheduled action or any other
// resource that must be released once.
//
// Every type here is a handle: copies refer to the same resource. Disposing
// is idempotent and thread-safe; disposing from inside a callback of the
// subscription being disposed is allowed.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace rx {

class DisposeBag;

namespace detail {
struct DisposableCore {
    virtual ~DisposableCore() = default;
    virtual void dispose() = 0;
    virtual bool isDisposed() const = 0;
};
}  // namespace detail

class Disposable {
public:
    // A disposable that does nothing (Swift's `Disposables.create()`).
    Disposable() = default;
    explicit Disposable(std::shared_ptr<detail::DisposableCore> core) : core_(std::move(core)) {}

    // Runs `action` exactly once, on the first dispose.
    static Disposable create(std::function<void()> action);
    // Disposes every one of `disposables` together.
    static Disposable create(std::vector<Disposable> disposables);

    void dispose() const
    {
        if (core_) core_->dispose();
    }
    // True once disposed; an empty disposable answers false.
    bool isDisposed() const { return core_ && core_->isDisposed(); }

    // Swift's `.disposed(by: bag)`: the bag disposes this when it goes away.
    void disposed(DisposeBag& bag) const;

private:
    std::shared_ptr<detail::DisposableCore> core_;
};

// A group that is disposed together; disposables added after the group was
// disposed are disposed at once. Members can be removed by the key `add`
// answers (used for inner subscriptions that end on their own).
class CompositeDisposable {
public:
    using Key = std::uint64_t;

    CompositeDisposable();
    Key add(Disposable disposable) const;
    // Removes (and disposes) the member with `key`, when still present.
    void remove(Key key) const;
    void dispose() const;
    bool isDisposed() const;
    std::size_t count() const;
    Disposable asDisposable() const;
    operator Disposable() const { return asDisposable(); }

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

// Holds one disposable at a time: setting a new one disposes the previous;
// once disposed, anything set is disposed at once. Also serves as the
// single-assignment holder for a subscription whose source may end before
// `subscribe` returns.
class SerialDisposable {
public:
    SerialDisposable();
    void set(Disposable disposable) const;
    void dispose() const;
    bool isDisposed() const;
    Disposable asDisposable() const;
    operator Disposable() const { return asDisposable(); }

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

// Owns subscriptions for the life of an object: everything inserted is
// disposed when the bag is destroyed or replaced (`bag = rx::DisposeBag()`,
// Swift's way of dropping a pane's subscriptions). Not copyable.
class DisposeBag {
public:
    DisposeBag() = default;
    ~DisposeBag();
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;
    DisposeBag(DisposeBag&& other) noexcept;
    // Disposes what this bag held, then takes over `other`'s contents.
    DisposeBag& operator=(DisposeBag&& other) noexcept;

    void insert(Disposable disposable);
    void insert(std::initializer_list<Disposable> disposables);
    std::size_t count() const;

private:
    void disposeAll(std::vector<Disposable>& items);

    mutable std::mutex mutex_;
    std::vector<Disposable> items_;
};

}  // namespace rx
