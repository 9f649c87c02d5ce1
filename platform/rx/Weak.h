#pragma once

// Weak captures for subscription closures: the closure holds its controller
// weakly and does nothing once the controller is gone.
//
//     stream.subscribe(rx::weakly(this, [](MainWindowController& self, int v) { self.apply(v); }))
//           .disposed(disposeBag);
//
// The owner is a QObject (held through QPointer), or an object held by
// std::shared_ptr (held through std::weak_ptr, and kept alive for the call).
// The closure receives the owner first and then the element (or the members
// of a tuple element). A closure that answers a value of type R becomes one
// answering std::optional<R> (R itself when R is already optional), absent
// once the owner is gone; so `map(rx::weakly(...))` works too.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace rx {
namespace detail {

template <class R>
struct WeakResult {
    using type = std::optional<R>;
};
template <class R>
struct WeakResult<std::optional<R>> {
    using type = std::optional<R>;
};

template <class Owner, class Handle, class F>
class WeakCall {
public:
    WeakCall(Handle handle, F f) : handle_(std::move(handle)), f_(std::move(f)) {}

    template <class... Args>
        requires std::is_invocable_v<F&, Owner&, Args&&...>
    auto operator()(Args&&... args)
    {
        using R = std::invoke_result_t<F&, Owner&, Args&&...>;
        auto owner = lock();
        if constexpr (std::is_void_v<R>) {
            if (owner) std::invoke(f_, *owner, std::forward<Args>(args)...);
        } else {
            using Out = typename WeakResult<std::decay_t<R>>::type;
            if (!owner) return Out();
            return Out(std::invoke(f_, *owner, std::forward<Args>(args)...));
        }
    }

    // Whether the owner still exists.
    bool isAlive() const
    {
        if constexpr (std::is_same_v<Handle, QPointer<Owner>>) return !handle_.isNull();
        else return !handle_.expired();
    }

private:
    auto lock() const
    {
        if constexpr (std::is_same_v<Handle, QPointer<Owner>>) return handle_.data();
        else return handle_.lock();
    }

    Handle handle_;
    F f_;
};

}  // namespace detail

template <class Owner, class F>
    requires std::is_base_of_v<QObject, Owner>
auto weakly(Owner* owner, F f)
{
    return detail::WeakCall<Owner, QPointer<Owner>, F>(QPointer<Owner>(owner), std::move(f));
}

template <class Owner, class F>
auto weakly(const std::shared_ptr<Owner>& owner, F f)
{
    return detail::WeakCall<Owner, std::weak_ptr<Owner>, F>(std::weak_ptr<Owner>(owner), std::move(f));
}

template <class Owner, class F>
auto weakly(std::weak_ptr<Owner> owner, F f)
{
    return detail::WeakCall<Owner, std::weak_ptr<Owner>, F>(std::move(owner), std::move(f));
}

}  // namespace rx
