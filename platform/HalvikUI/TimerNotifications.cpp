#include "HalvikUI/TimerNotifications.h"

#include <QMetaType>

namespace {
const QString titleKey = QStringLiteral("title");
const QString projectIDKey = QStringLiteral("projectID");
}  // namespace

std::optional<QString> StartTaskActivityNotification::boundedTitle(const std::optional<QString>& title)
{
    if (!title) return std::nullopt;
    QString result = title->left(maximumTitleLength);
    if (!result.isEmpty() && result.back().isHighSurrogate()) result.chop(1);
    result = result.trimmed();
    if (result.isEmpty()) return std::nullopt;
    return result;
}

void postDistributedNotification(const DistributedNotification& notification)
{
    DistributedNotificationCenter::defaultCenter().post(notification.name, notification.object, notification.userInfo);
}

DistributedNotification StopOngoingActivityNotification::makeNotification() const
{
    return DistributedNotification{name, QString(), {}};
}

std::optional<StopOngoingActivityNotification> StopOngoingActivityNotification::from(
    const DistributedNotification& notification)
{
    if (notification.name != name) return std::nullopt;
    return StopOngoingActivityNotification();
}

DistributedNotification StartTaskActivityNotification::makeNotification() const
{
    DistributedNotification notification{name, QString(), {}};
    if (const auto text = boundedTitle(title)) notification.userInfo.insert(titleKey, *text);
    if (projectID) {
        if (*projectID <= 0) throw NotificationSerializationError("a project id is positive");
        notification.userInfo.insert(projectIDKey, QVariant::fromValue<qlonglong>(*projectID));
    }
    return notification;
}

std::optional<StartTaskActivityNotification> StartTaskActivityNotification::from(
    const DistributedNotification& notification)
{
    if (notification.name != name) return std::nullopt;
    StartTaskActivityNotification request;
    const auto& info = notification.userInfo;
    if (info.contains(titleKey)) {
        const QVariant value = info.value(titleKey);
        if (value.typeId() != QMetaType::QString) return std::nullopt;
        request.title = boundedTitle(value.toString());
    }
    if (info.contains(projectIDKey)) {
        const QVariant value = info.value(projectIDKey);
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            bool ok = false;
            const qlonglong id = value.toLongLong(&ok);
            if (ok && id > 0) request.projectID = id;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return request;
}
