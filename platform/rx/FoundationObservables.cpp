#include "rx/FoundationObservables.h"

namespace rx {

namespace {

Disposable removing(NotificationToken token)
{
    return Disposable::create([token = std::move(token)] {
        if (token) token->remove();
    });
}

std::optional<QVariant> effective(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value;
}

Observable<std::optional<QVariant>> preference(std::shared_ptr<UserDefaults> owned, UserDefaults* defaults,
                                               const QString& key)
{
    return Observable<std::optional<QVariant>>([owned, defaults, key](const Observer<std::optional<QVariant>>& o) {
        // The token is shared between the observation callback and the
        // disposable, so that disposing ends the observation from any thread.
        auto token = std::make_shared<UserDefaults::ObservationToken>(
            defaults->observe(key, [o](const QString&, const QVariant&, const QVariant& newValue) {
                BatchScope batch;
                o.onNext(effective(newValue));
            }));
        {
            BatchScope batch;
            o.onNext(defaults->objectForKey(key));
        }
        return Disposable::create([owned, token] {
            if (*token) (*token)->invalidate();
        });
    });
}

}  // namespace

Observable<Notification> fromNotification(NotificationCenter& center, const QString& name, const void* object)
{
    NotificationCenter* c = &center;
    return Observable<Notification>([c, name, object](const Observer<Notification>& o) {
        return removing(c->addObserver(name, object, std::nullopt, [o](const Notification& n) {
            BatchScope batch;
            o.onNext(n);
        }));
    });
}

Observable<Notification> fromNotification(const QString& name, const void* object)
{
    return fromNotification(NotificationCenter::defaultCenter(), name, object);
}

Observable<DistributedNotification> fromDistributedNotification(DistributedNotificationCenter& center,
                                                                const QString& name)
{
    DistributedNotificationCenter* c = &center;
    return Observable<DistributedNotification>([c, name](const Observer<DistributedNotification>& o) {
        return removing(c->addObserver(name, [o](const DistributedNotification& n) {
            BatchScope batch;
            o.onNext(n);
        }));
    });
}

Observable<std::optional<QVariant>> fromPreference(std::shared_ptr<UserDefaults> defaults, const QString& key)
{
    UserDefaults* raw = defaults.get();
    return preference(std::move(defaults), raw, key);
}

Observable<std::optional<QVariant>> fromPreference(UserDefaults& defaults, const QString& key)
{
    return preference(nullptr, &defaults, key);
}

}  // namespace rx
