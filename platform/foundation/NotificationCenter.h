#pragma once

// In-process notification centres: the default centre and the workspace
// centre (a separate one, used by the desktop layer for application
// activation and active-Space notifications).
//
// - `post` delivers to every matching observer: synchronously on the posting
//   thread for observers registered without a queue, asynchronously on the
//   observer's DispatchQueue otherwise.
// - An observer matches when its name is empty or equal to the posted name,
//   and its object is null or identical to the posted object.
// - Observation ends when the token is released (or `removeObserver` is
//   called). That is safe at any time, also from inside a callback of the
//   same post (for any observer of it): an observer removed before its turn
//   is not called, also not for queued deliveries still pending.
// - Thread-safe; callbacks run with no lock held, so they may post, add or
//   remove observers.

#include "foundation/Dispatch.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct Notification {
    QString name;
    // The posting object's identity; never dereferenced by the centre.
    const void* object = nullptr;
    QVariantMap userInfo;
};

// The registration of one observer. Releasing the last reference ends
// observation; so does `remove()`.
class NotificationObserver {
public:
    virtual ~NotificationObserver() = default;
    // Ends observation now (idempotent).
    virtual void remove() = 0;
    virtual bool isActive() const = 0;
};
using NotificationToken = std::shared_ptr<NotificationObserver>;

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centres.
    static NotificationCenter& defaultCenter();
    static NotificationCenter& workspaceCenter();

    void post(const Notification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    // `name` empty: every name; `object` null: any object; `queue` none: on
    // the posting thread. Keep the token for as long as you observe.
    [[nodiscard]] NotificationToken addObserver(const QString& name, const void* object,
                                                std::optional<DispatchQueue> queue, Block block);
    // Shorthand: any object, on the posting thread.
    [[nodiscard]] NotificationToken addObserver(const QString& name, Block block)
    {
        return addObserver(name, nullptr, std::nullopt, std::move(block));
    }

    void removeObserver(const NotificationToken& token);

    // Observers currently registered (for tests and diagnostics).
    int observerCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
