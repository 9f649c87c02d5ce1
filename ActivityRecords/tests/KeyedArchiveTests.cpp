#include "ActivityRecords/KeyedArchive.h"

#include <gtest/gtest.h>

namespace {

QByteArray u32(quint32 v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xff));
    return out;
}

QByteArray header(quint32 count)
{
    return QByteArray("HVKA") + char(1) + u32(count);
}

QByteArray key(const QByteArray& utf8)
{
    return u32(quint32(utf8.size())) + utf8;
}

}  // namespace

TEST(KeyedArchive, RoundTripKeepsEveryTypeAndTheWritingOrder)
{
    KeyedArchiver archiver;
    archiver.encodeString(QStringLiteral("s"), QStringLiteral("Grüße \U0001F600"));
    archiver.encodeBool(QStringLiteral("b"), true);
    archiver.encodeInteger(QStringLiteral("i"), -1234567890123LL);
    archiver.encodeObject(QStringLiteral("d"), ArchiveValue::real(2.5));
    archiver.encodeObject(QStringLiteral("a"),
                          ArchiveValue::array({ArchiveValue::string(QStringLiteral("x")), ArchiveValue::integer(3),
                                               ArchiveValue::array({})}));
    archiver.encodeStringArray(QStringLiteral("empty"), {});
    EXPECT_EQ(archiver.keys(), (QStringList{"s", "b", "i", "d", "a", "empty"}));

    const auto decoded = KeyedUnarchiver::fromData(archiver.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->decodeString(QStringLiteral("s")), QStringLiteral("Grüße \U0001F600"));
    EXPECT_TRUE(decoded->decodeBool(QStringLiteral("b")));
    EXPECT_EQ(decoded->decodeInteger(QStringLiteral("i")), -1234567890123LL);
    ASSERT_NE(decoded->valueForKey(QStringLiteral("d")), nullptr);
    EXPECT_EQ(decoded->valueForKey(QStringLiteral("d"))->toDouble(), 2.5);
    ASSERT_NE(decoded->valueForKey(QStringLiteral("a")), nullptr);
    EXPECT_EQ(*decoded->valueForKey(QStringLiteral("a")),
              ArchiveValue::array({ArchiveValue::string(QStringLiteral("x")), ArchiveValue::integer(3),
                                   ArchiveValue::array({})}));
    EXPECT_EQ(decoded->decodeStringArray(QStringLiteral("empty")), QStringList());
    EXPECT_FALSE(decoded->containsValueForKey(QStringLiteral("missing")));
}

TEST(KeyedArchive, TypedReadsFallBackOnOtherTypes)
{
    KeyedArchiver archiver;
    archiver.encodeInteger(QStringLiteral("number"), 7);
    archiver.encodeString(QStringLiteral("text"), QStringLiteral("7"));
    archiver.encodeObject(QStringLiteral("mixed"),
                          ArchiveValue::array({ArchiveValue::string(QStringLiteral("a")), ArchiveValue::integer(1)}));
    const auto decoded = KeyedUnarchiver::fromData(archiver.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->decodeString(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(decoded->decodeInteger(QStringLiteral("text")), 0);
    EXPECT_FALSE(decoded->decodeBool(QStringLiteral("text")));
    EXPECT_TRUE(decoded->decodeBool(QStringLiteral("number")));
    EXPECT_EQ(decoded->decodeStringArray(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(decoded->decodeStringArray(QStringLiteral("mixed")), std::nullopt);
}

TEST(KeyedArchive, FramingErrorsRejectTheArchive)
{
    KeyedArchiver archiver;
    archiver.encodeString(QStringLiteral("documentPath"), QStringLiteral("/tmp/a"));
    archiver.encodeStringArray(QStringLiteral("pathComponents"), {QStringLiteral("x"), QStringLiteral("y")});
    const QByteArray good = archiver.encodedData();
    ASSERT_TRUE(KeyedUnarchiver::fromData(good));

    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray badVersion = good;
    badVersion[4] = char(2);

    QByteArray deepArray;
    for (int i = 0; i < KeyedUnarchiver::maximumNestingDepth + 1; ++i) deepArray += 'A' + u32(1);
    deepArray += QByteArray("B") + char(0);

    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"bad magic", badMagic},
        {"bad version", badVersion},
        {"trailing byte", good + char(0)},
        {"entry count beyond the data", header(0xffffffffu)},
        {"unknown tag", header(1) + key("k") + 'Z'},
        {"Boolean byte other than 0 or 1", header(1) + key("k") + 'B' + char(2)},
        {"string longer than the data", header(1) + key("k") + 'S' + u32(1000) + "abc"},
        {"key longer than the data", header(1) + u32(0x7fffffffu) + "k"},
        {"array count beyond the data", header(1) + key("k") + 'A' + u32(0x10000000u)},
        {"invalid UTF-8", header(1) + key("k") + 'S' + u32(2) + "\xc3\x28"},
        {"duplicate key", header(2) + key("k") + 'B' + char(1) + key("k") + 'B' + char(0)},
        {"nesting too deep", header(1) + key("k") + deepArray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyedUnarchiver::fromData(c.data));
    }
    for (qsizetype length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(KeyedUnarchiver::fromData(good.left(length)));
    }
}

TEST(KeyedArchive, NestingUpToTheLimitIsAccepted)
{
    QByteArray nested;
    for (int i = 0; i < KeyedUnarchiver::maximumNestingDepth - 1; ++i) nested += 'A' + u32(1);
    nested += QByteArray("B") + char(1);
    EXPECT_TRUE(KeyedUnarchiver::fromData(header(1) + key("k") + nested));
}
