#pragma once

// The requests the main application sends the helper about the running
// timer, as distributed notifications. Each request is a value that makes
// its notification (`makeNotification()`, which throws when the value cannot
// be sent) and that the helper reads back with `from(...)`, which answers
// none for a notification that is not a well-formed request.
//
// The helper treats every request as outside input: a start request's title
// is cut to `maximumTitleLength` characters and a project id the database
// does not know is dropped (OngoingTaskActivityManager does that).

#include "foundation/DistributedNotificationCenter.h"

#include <QString>

#include <optional>
#include <stdexcept>

// Something sent as a distributed notification.
class NotificationSerializable {
public:
    virtual ~NotificationSerializable() = default;
    // Throws NotificationSerializationError.
    virtual DistributedNotification makeNotification() const = 0;
};

class NotificationSerializationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Posts `notification` on the default distributed centre.
void postDistributedNotification(const DistributedNotification& notification);

// Asks the helper to stop the running timer (no fields).
struct StopOngoingActivityNotification final : NotificationSerializable {
    static inline const QString name = QStringLiteral("StopOngoingActivityNotification");

    DistributedNotification makeNotification() const override;
    static std::optional<StopOngoingActivityNotification> from(const DistributedNotification& notification);
};

// Asks the helper to start a timer with an optional title and project.
struct StartTaskActivityNotification final : NotificationSerializable {
    static inline const QString name = QStringLiteral("StartTaskActivityNotification");
    static constexpr int maximumTitleLength = 1000;

    std::optional<QString> title;
    std::optional<qint64> projectID;

    // A title as the helper takes it: cut to `maximumTitleLength` UTF-16
    // units (never inside a surrogate pair) and trimmed; empty is none.
    static std::optional<QString> boundedTitle(const std::optional<QString>& title);

    // Throws for a project id that is not positive.
    DistributedNotification makeNotification() const override;
    // Titles come back trimmed and cut to `maximumTitleLength` (an empty one
    // is none); a project id that is not a positive integer is dropped.
    // None when the name differs or a field has the wrong type.
    static std::optional<StartTaskActivityNotification> from(const DistributedNotification& notification);
};
