#pragma once

// Notifications between processes of one profile, over the session bus.
//
// A post is a D-Bus signal "Notification" of the interface
// "info.kestrova.Halvik.Distributed" on the object path
// "/info/kestrova/Halvik/Distributed/<Profile::scope()>", carrying
// (name: s, object: s, userInfo: a{sv}). Only signals on our own scope's path
// are heard, so two profiles (two tests on one bus) never hear each other.
//
// The payload is string-keyed; values may be strings, booleans, integers,
// doubles, and lists of strings. Other values are dropped (with a log line)
// when posting, and incoming payloads are filtered the same way.
//
// Observers in the posting process are called too (directly, not through
// the bus). Every observer is called on the main queue. With no session
// bus, notifications are delivered in-process only.

#include "foundation/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

struct DistributedNotification {
    QString name;
    QString object;  // optional sender-chosen string (often empty)
    QVariantMap userInfo;
};

class DistributedNotificationCenter {
public:
    using Block = std::function<void(const DistributedNotification&)>;

    static constexpr const char* Interface = "info.kestrova.Halvik.Distributed";
    static constexpr const char* SignalName = "Notification";

    // Connects to the session bus (if any) under the current profile scope.
    DistributedNotificationCenter();
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    static DistributedNotificationCenter& defaultCenter();
    // Drops the process-wide centre so the next `defaultCenter()` connects
    // afresh (after a profile change in a test).
    static void resetForTesting();

    void post(const QString& name, const QVariantMap& userInfo = {});
    void post(const QString& name, const QString& object, const QVariantMap& userInfo);

    // `name` empty: every name. Called on the main queue. Keep the token.
    [[nodiscard]] NotificationToken addObserver(const QString& name, Block block);

    // Whether posts reach the session bus.
    bool isConnectedToBus() const;
    // The object path carrying this profile's notifications.
    QString objectPath() const;

    // Waits until every post made so far by this process has reached the
    // bus daemon (one round trip); answers false without a bus. Useful
    // before a process exits.
    bool flush();

private:
    struct State;
    std::shared_ptr<State> state_;
};
