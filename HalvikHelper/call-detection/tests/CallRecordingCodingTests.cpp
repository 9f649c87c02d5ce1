#include "call-detection/CallPropertiesCoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); }

CallProperties call(std::optional<QString> meetingTitle, std::optional<QString> serviceName = QStringLiteral("Zoom"))
{
    return CallProperties{at("2001-01-01T00:01:40.250Z"), at("2001-01-01T00:03:10.500Z"),
                          CallMetadata{std::move(serviceName), QStringLiteral("zoom.us"), std::move(meetingTitle), true}};
}

}  // namespace

TEST(CallPropertiesCodingTest, WritesTheKeysAndDatesOfTheEncoder)
{
    const QJsonObject object = QJsonDocument::fromJson(CallPropertiesCoding::encodeToJSON(call(std::nullopt))).object();
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("lastSeen"), QStringLiteral("metadata"), QStringLiteral("startedAt")}));
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("startedAt")).toDouble(), 100.25);
    EXPECT_DOUBLE_EQ(object.value(QStringLiteral("lastSeen")).toDouble(), 190.5);
    const QJsonObject metadata = object.value(QStringLiteral("metadata")).toObject();
    // No meeting title: no key at all.
    EXPECT_EQ(metadata.keys(), (QStringList{QStringLiteral("appName"),
                                            QStringLiteral("audioInAndOutAssertionsHaveBeenRecordedSeparately"),
                                            QStringLiteral("serviceName")}));
    EXPECT_EQ(metadata.value(QStringLiteral("audioInAndOutAssertionsHaveBeenRecordedSeparately")), QJsonValue(true));

    // A date before the reference date is negative.
    EXPECT_DOUBLE_EQ(CallPropertiesCoding::secondsSinceReferenceDate(at("2000-12-31T23:59:59.000Z")), -1.0);
    EXPECT_DOUBLE_EQ(CallPropertiesCoding::secondsSinceReferenceDate(at("2026-12-21T09:00:00.125Z")), 819536400.125);
}

TEST(CallPropertiesCodingTest, RoundTripsEveryShapeOfCall)
{
    const std::vector<CallProperties> calls{
        call(QStringLiteral("Standup | Team")),
        call(std::nullopt),
        call(std::nullopt, std::nullopt),
        CallProperties{at("2026-12-21T09:00:00.001Z"), at("2026-12-21T10:30:59.999Z"), CallMetadata{}},
    };
    for (const CallProperties& properties : calls) {
        const auto decoded = CallPropertiesCoding::decodeFromJSON(CallPropertiesCoding::encodeToJSON(properties));
        ASSERT_TRUE(decoded) << qPrintable(QString::fromUtf8(CallPropertiesCoding::encodeToJSON(properties)));
        EXPECT_EQ(*decoded, properties);
    }
}

TEST(CallPropertiesCodingTest, DecodingNeedsTheRequiredKeysWithTheirKinds)
{
    const char* separately = "\"audioInAndOutAssertionsHaveBeenRecordedSeparately\"";
    auto json = [&](const QString& metadata, const QString& dates = QStringLiteral("\"startedAt\":1.5,\"lastSeen\":70")) {
        return QStringLiteral("{%1,\"metadata\":{%2}}").arg(dates, metadata).toUtf8();
    };
    const QString flag = QString::fromLatin1(separately) + QStringLiteral(":false");
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    const std::vector<Case> cases{
        {"only the flag", json(flag), true},
        {"null names are absent", json(flag + QStringLiteral(",\"serviceName\":null,\"meetingTitle\":null")), true},
        {"flag missing", json(QStringLiteral("\"serviceName\":\"Zoom\"")), false},
        {"flag as a number", json(QString::fromLatin1(separately) + QStringLiteral(":1")), false},
        {"flag as a string", json(QString::fromLatin1(separately) + QStringLiteral(":\"true\"")), false},
        {"name of another kind", json(flag + QStringLiteral(",\"appName\":7")), false},
        {"startedAt missing", json(flag, QStringLiteral("\"lastSeen\":70")), false},
        {"date as a string", json(flag, QStringLiteral("\"startedAt\":\"1.5\",\"lastSeen\":70")), false},
        {"date out of range", json(flag, QStringLiteral("\"startedAt\":1e300,\"lastSeen\":70")), false},
        {"metadata missing", QByteArray("{\"startedAt\":1,\"lastSeen\":2}"), false},
        {"not an object", QByteArray("[1,2]"), false},
        {"not JSON", QByteArray("{\"startedAt\":"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CallPropertiesCoding::decodeFromJSON(c.json).has_value(), c.decodes) << c.name;

    const auto decoded = CallPropertiesCoding::decodeFromJSON(
        json(flag + QStringLiteral(",\"serviceName\":null,\"meetingTitle\":\"Planning\"")));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->metadata.serviceName);
    EXPECT_EQ(decoded->metadata.meetingTitle, QStringLiteral("Planning"));
    EXPECT_EQ(decoded->startedAt, at("2001-01-01T00:00:01.500Z"));
}
