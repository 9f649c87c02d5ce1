#pragma once

// Observables over foundation's notification centres and user defaults.
// Each event opens a batch (these are roots, rx/Batch.h).

#include "rx/Observable.h"

#include "foundation/DistributedNotificationCenter.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace rx {

// Every notification named `name` (empty: every name) from `object` (null:
// any object) posted to `center`, on the posting thread. The centre must
// outlive the subscriptions (the process-wide centres do).
Observable<Notification> fromNotification(NotificationCenter& center, const QString& name,
                                          const void* object = nullptr);
// The same on the default centre.
Observable<Notification> fromNotification(const QString& name, const void* object = nullptr);
// Every distributed notification named `name`, on the main queue.
Observable<DistributedNotification> fromDistributedNotification(DistributedNotificationCenter& center,
                                                                const QString& name);

// A preference key: its effective value when subscribed, then its new value
// after every change (absent while unset), on the thread that delivers the
// change (foundation/UserDefaults.h). The first form keeps `defaults` alive;
// with the second the defaults must outlive the subscriptions.
Observable<std::optional<QVariant>> fromPreference(std::shared_ptr<UserDefaults> defaults, const QString& key);
Observable<std::optional<QVariant>> fromPreference(UserDefaults& defaults, const QString& key);

}  // namespace rx
