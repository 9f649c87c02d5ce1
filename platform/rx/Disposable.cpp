#include "rx/Disposable.h"

#include <atomic>
#include <utility>

namespace rx {

namespace {

struct ActionCore final : detail::DisposableCore {
    explicit ActionCore(std::function<void()> a) : action(std::move(a)) {}

    void dispose() override
    {
        if (disposed.exchange(true, std::memory_order_acq_rel)) return;
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            run = std::move(action);
            action = nullptr;
        }
        if (run) run();
    }
    bool isDisposed() const override { return disposed.load(std::memory_order_acquire); }

    std::atomic<bool> disposed{false};
    std::mutex mutex;
    std::function<void()> action;
};

}  // namespace

Disposable Disposable::create(std::function<void()> action)
{
    return Disposable(std::make_shared<ActionCore>(std::move(action)));
}

Disposable Disposable::create(std::vector<Disposable> disposables)
{
    return create([items = std::move(disposables)] {
        for (const auto& d : items) d.dispose();
    });
}

void Disposable::disposed(DisposeBag& bag) const
{
    bag.insert(*this);
}

// MARK: CompositeDisposable

struct CompositeDisposable::Core final : detail::DisposableCore {
    void dispose() override
    {
        std::vector<std::pair<Key, Disposable>> items;
        {
            std::lock_guard lock(mutex);
            if (disposed) return;
            disposed = true;
            items.swap(members);
        }
        for (auto& item : items) item.second.dispose();
    }
    bool isDisposed() const override
    {
        std::lock_guard lock(mutex);
        return disposed;
    }

    mutable std::mutex mutex;
    bool disposed = false;
    Key nextKey = 1;
    std::vector<std::pair<Key, Disposable>> members;
};

CompositeDisposable::CompositeDisposable() : core_(std::make_shared<Core>()) {}

CompositeDisposable::Key CompositeDisposable::add(Disposable disposable) const
{
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->disposed) {
            const Key key = core_->nextKey++;
            core_->members.emplace_back(key, std::move(disposable));
            return key;
        }
    }
    disposable.dispose();
    return 0;
}

void CompositeDisposable::remove(Key key) const
{
    Disposable removed;
    {
        std::lock_guard lock(core_->mutex);
        auto& members = core_->members;
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (it->first == key) {
                removed = std::move(it->second);
                members.erase(it);
                break;
            }
        }
    }
    removed.dispose();
}

void CompositeDisposable::dispose() const
{
    core_->dispose();
}

bool CompositeDisposable::isDisposed() const
{
    return core_->isDisposed();
}

std::size_t CompositeDisposable::count() const
{
    std::lock_guard lock(core_->mutex);
    return core_->members.size();
}

Disposable CompositeDisposable::asDisposable() const
{
    return Disposable(core_);
}

// MARK: SerialDisposable

struct SerialDisposable::Core final : detail::DisposableCore {
    void dispose() override
    {
        Disposable old;
        {
            std::lock_guard lock(mutex);
            if (disposed) return;
            disposed = true;
            old = std::move(current);
            current = Disposable();
        }
        old.dispose();
    }
    bool isDisposed() const override
    {
        std::lock_guard lock(mutex);
        return disposed;
    }

    mutable std::mutex mutex;
    bool disposed = false;
    Disposable current;
};

SerialDisposable::SerialDisposable() : core_(std::make_shared<Core>()) {}

void SerialDisposable::set(Disposable disposable) const
{
    Disposable old;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->disposed) {
            old = std::move(core_->current);
            core_->current = std::move(disposable);
        } else {
            old = std::move(disposable);
        }
    }
    old.dispose();
}

void SerialDisposable::dispose() const
{
    core_->dispose();
}

bool SerialDisposable::isDisposed() const
{
    return core_->isDisposed();
}

Disposable SerialDisposable::asDisposable() const
{
    return Disposable(core_);
}

// MARK: DisposeBag

DisposeBag::~DisposeBag()
{
    std::vector<Disposable> items;
    {
        std::lock_guard lock(mutex_);
        items.swap(items_);
    }
    disposeAll(items);
}

DisposeBag::DisposeBag(DisposeBag&& other) noexcept
{
    std::lock_guard lock(other.mutex_);
    items_.swap(other.items_);
}

DisposeBag& DisposeBag::operator=(DisposeBag&& other) noexcept
{
    if (this == &other) return *this;
    std::vector<Disposable> old;
    std::vector<Disposable> incoming;
    {
        std::lock_guard lock(other.mutex_);
        incoming.swap(other.items_);
    }
    {
        std::lock_guard lock(mutex_);
        old.swap(items_);
        items_.swap(incoming);
    }
    disposeAll(old);
    return *this;
}

void DisposeBag::insert(Disposable disposable)
{
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(disposable));
}

void DisposeBag::insert(std::initializer_list<Disposable> disposables)
{
    std::lock_guard lock(mutex_);
    items_.insert(items_.end(), disposables.begin(), disposables.end());
}

std::size_t DisposeBag::count() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

void DisposeBag::disposeAll(std::vector<Disposable>& items)
{
    for (auto& d : items) d.dispose();
    items.clear();
}

}  // namespace rx
