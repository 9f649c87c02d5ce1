#pragma once

// The JSON form of a call, as it travels inside the call-ended notification:
//
//   {"startedAt": 777777777.25, "lastSeen": 777777867.5,
//    "metadata": {"serviceName": "Zoom", "appName": "zoom.us",
//                 "audioInAndOutAssertionsHaveBeenRecordedSeparately": true}}
//
// Dates are numbers of seconds since 2001-01-01 00:00:00 UTC, fractions
// included (to the millisecond the dates carry). "serviceName", "appName"
// and "meetingTitle" are written only when present and read as absent when
// missing or null; "audioInAndOutAssertionsHaveBeenRecordedSeparately" is
// always written and required when read. Decoding fails on a missing
// required key or a value of the wrong kind.

#include "call-detection/RunningCallDetector.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace CallPropertiesCoding {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double referenceDateOffset = 978307200.0;

double secondsSinceReferenceDate(const QDateTime& date);
// None for a value outside the dates QDateTime can hold sensibly.
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);

QJsonObject encode(const CallMetadata& metadata);
QJsonObject encode(const CallProperties& properties);
// The compact JSON text.
QByteArray encodeToJSON(const CallProperties& properties);

std::optional<CallMetadata> decodeMetadata(const QJsonValue& value);
std::optional<CallProperties> decodeProperties(const QJsonValue& value);
std::optional<CallProperties> decodeFromJSON(const QByteArray& json);

}  // namespace CallPropertiesCoding
