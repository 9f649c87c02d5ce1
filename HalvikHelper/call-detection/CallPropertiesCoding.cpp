#include "call-detection/CallPropertiesCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <cmath>

namespace CallPropertiesCoding {

namespace {

const QString kStartedAt = QStringLiteral("startedAt");
const QString kLastSeen = QStringLiteral("lastSeen");
const QString kMetadata = QStringLiteral("metadata");
const QString kServiceName = QStringLiteral("serviceName");
const QString kAppName = QStringLiteral("appName");
const QString kMeetingTitle = QStringLiteral("meetingTitle");
const QString kSeparately = QStringLiteral("audioInAndOutAssertionsHaveBeenRecordedSeparately");

// About ±3000 years around the reference date.
constexpr double kMaximumMagnitude = 1e11;

// Absent (missing or null) → ok with none; a string → ok with it; anything
// else → not ok.
bool decodeOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>* out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return false;
    *out = value.toString();
    return true;
}

std::optional<QDateTime> decodeDate(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return dateFromSecondsSinceReferenceDate(value.toDouble());
}

}  // namespace

double secondsSinceReferenceDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaximumMagnitude) return std::nullopt;
    const qint64 msecs = qint64(std::llround((seconds + referenceDateOffset) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

QJsonObject encode(const CallMetadata& metadata)
{
    QJsonObject object;
    if (metadata.serviceName) object.insert(kServiceName, *metadata.serviceName);
    if (metadata.appName) object.insert(kAppName, *metadata.appName);
    if (metadata.meetingTitle) object.insert(kMeetingTitle, *metadata.meetingTitle);
    object.insert(kSeparately, metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately);
    return object;
}

QJsonObject encode(const CallProperties& properties)
{
    QJsonObject object;
    object.insert(kStartedAt, secondsSinceReferenceDate(properties.startedAt));
    object.insert(kLastSeen, secondsSinceReferenceDate(properties.lastSeen));
    object.insert(kMetadata, encode(properties.metadata));
    return object;
}

QByteArray encodeToJSON(const CallProperties& properties)
{
    return QJsonDocument(encode(properties)).toJson(QJsonDocument::Compact);
}

std::optional<CallMetadata> decodeMetadata(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    CallMetadata metadata;
    if (!decodeOptionalString(object, kServiceName, &metadata.serviceName)) return std::nullopt;
    if (!decodeOptionalString(object, kAppName, &metadata.appName)) return std::nullopt;
    if (!decodeOptionalString(object, kMeetingTitle, &metadata.meetingTitle)) return std::nullopt;
    const QJsonValue separately = object.value(kSeparately);
    if (!separately.isBool()) return std::nullopt;
    metadata.audioInAndOutAssertionsHaveBeenRecordedSeparately = separately.toBool();
    return metadata;
}

std::optional<CallProperties> decodeProperties(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto startedAt = decodeDate(object, kStartedAt);
    const auto lastSeen = decodeDate(object, kLastSeen);
    const auto metadata = decodeMetadata(object.value(kMetadata));
    if (!startedAt || !lastSeen || !metadata) return std::nullopt;
    return CallProperties{*startedAt, *lastSeen, *metadata};
}

std::optional<CallProperties> decodeFromJSON(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return decodeProperties(document.object());
}

}  // namespace CallPropertiesCoding
