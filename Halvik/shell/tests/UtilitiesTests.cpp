#include "shell/Utilities.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(FatalMethodNotImplementedDeathTest, StopsWithTheCallerInTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fatalMethodNotImplemented(QStringLiteral("A"), QStringLiteral("init(coder:)")),
                 "FatalMethodNotImplemented\\.cpp:[0-9]+: Fatal error: Method A:init\\(coder:\\) not implemented");
}

TEST(FatalMethodNotImplementedDeathTest, MacroNamesTheCallersFolderAndFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FATAL_METHOD_NOT_IMPLEMENTED("init(coder:)"),
                 "Fatal error: Method tests/UtilitiesTests\\.cpp:init\\(coder:\\) not implemented");
}

TEST(Box, EqualityHashAndDescriptionFollowTheValue)
{
    Box<int> a(3), b(3), c(4);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(qHash(a, 7), qHash(3, 7));
    EXPECT_EQ(std::hash<Box<int>>{}(a), std::hash<int>{}(3));
    EXPECT_EQ(a.description(), QStringLiteral("Box(3)"));
    EXPECT_EQ(Box<QString>(QStringLiteral("x")).description(), QStringLiteral("Box(x)"));

    // A reference cell: every holder sees a change.
    auto shared = std::make_shared<Box<QStringList>>();
    auto other = shared;
    other->value.append(QStringLiteral("one"));
    EXPECT_EQ(shared->value, QStringList{QStringLiteral("one")});
}

TEST(Dictionary, EmptyListLastKeyWinsAndReservationIsCapped)
{
    const std::vector<std::pair<QString, int>> none;
    auto byIdentity = [](const std::pair<QString, int>& p) { return p; };
    EXPECT_TRUE(dictionary(none, byIdentity).isEmpty());

    const std::vector<std::pair<QString, int>> repeated = {
        {QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("a"), 3}, {QStringLiteral("a"), 4}};
    const auto d = dictionary(repeated, byIdentity);
    EXPECT_EQ(d.size(), 2);
    EXPECT_EQ(d.value(QStringLiteral("a")), 4);
    EXPECT_EQ(d.value(QStringLiteral("b")), 2);

    EXPECT_EQ(dictionaryReservation(0), 0);
    EXPECT_EQ(dictionaryReservation(7), 7);
    EXPECT_EQ(dictionaryReservation(1000), 100);

    std::vector<int> many(1000);
    for (int i = 0; i < 1000; ++i) many[size_t(i)] = i;
    const auto big = dictionary(many, [](int i) { return std::pair<int, int>(i, i * 2); });
    ASSERT_EQ(big.size(), 1000);
    EXPECT_EQ(big.value(999), 1998);
}

TEST(Dictionary, OptionalKeyKeepsTheLastValueWithoutKey)
{
    const std::vector<int> values = {1, -2, 3, -4, 5};
    auto keyed = [](int v) {
        return std::pair<std::optional<int>, int>(v > 0 ? std::optional<int>(v) : std::nullopt, v * 10);
    };
    const auto result = dictionaryWithOptionalKey(values, keyed);
    EXPECT_EQ(result.dictionary.size(), 3);
    EXPECT_EQ(result.dictionary.value(5), 50);
    EXPECT_EQ(result.valueWithoutKey, std::optional<int>(-40));

    const auto allKeyed = dictionaryWithOptionalKey(std::vector<int>{1, 2}, keyed);
    EXPECT_FALSE(allKeyed.valueWithoutKey.has_value());
}

TEST(Grouping, KeepsListOrderInBoxesAndCollectsTheUnkeyed)
{
    const QStringList words = {QStringLiteral("apple"), QStringLiteral(""), QStringLiteral("avocado"),
                               QStringLiteral("banana"), QStringLiteral(""), QStringLiteral("apricot")};
    const auto result = grouped(words, [](const QString& w) -> std::optional<QChar> {
        if (w.isEmpty()) return std::nullopt;
        return w.front();
    });
    ASSERT_EQ(result.groups.size(), 2);
    EXPECT_EQ(result.groups.value(QLatin1Char('a'))->value,
              (QList<QString>{QStringLiteral("apple"), QStringLiteral("avocado"), QStringLiteral("apricot")}));
    EXPECT_EQ(result.groups.value(QLatin1Char('b'))->value, QList<QString>{QStringLiteral("banana")});
    EXPECT_EQ(result.withoutKey.size(), 2);
}

TEST(SafeElement, AnswersNothingOutsideTheIndices)
{
    const std::vector<int> v = {10, 20, 30};
    EXPECT_EQ(safeElement(v, 0), std::optional<int>(10));
    EXPECT_EQ(safeElement(v, 2), std::optional<int>(30));
    EXPECT_FALSE(safeElement(v, 3).has_value());
    EXPECT_FALSE(safeElement(v, -1).has_value());
    EXPECT_FALSE(safeElement(std::vector<int>{}, size_t(0)).has_value());
    EXPECT_EQ(safeElement(QStringList{QStringLiteral("x")}, 0), std::optional<QString>(QStringLiteral("x")));
}

TEST(URLSafeBase64, MapsTheThreeCharactersBothWays)
{
    // 0xfb 0xff 0xbf → "+/+/" in standard Base64; one byte more forces padding.
    const QByteArray data = QByteArray::fromHex("fbffbffbffbf01");
    const QString standard = QString::fromLatin1(data.toBase64());
    ASSERT_EQ(standard, QStringLiteral("+/+/+/+/AQ=="));
    const QString safe = urlSafeBase64EncodedString(data);
    EXPECT_EQ(safe, QStringLiteral("-_-_-_-_AQ.."));
    EXPECT_EQ(urlSafeBase64EncodedData(data), safe.toUtf8());
    EXPECT_EQ(urlSafeBase64FromBase64(standard), safe);
    EXPECT_EQ(base64FromURLSafeBase64(safe), standard);

    EXPECT_EQ(dataFromURLSafeBase64(safe), std::optional<QByteArray>(data));
    EXPECT_EQ(dataFromURLSafeBase64Data(safe.toUtf8()), std::optional<QByteArray>(data));
}

TEST(URLSafeBase64, RejectsInvalidInputAndPassesOptionsOn)
{
    EXPECT_FALSE(dataFromURLSafeBase64(QStringLiteral("AQ")).has_value());      // unpadded
    EXPECT_FALSE(dataFromURLSafeBase64(QStringLiteral("A*Q.")).has_value());    // foreign character
    EXPECT_FALSE(dataFromURLSafeBase64Data(QByteArray("\xff\xfe", 2)).has_value());  // no UTF-8
    EXPECT_EQ(dataFromURLSafeBase64(QStringLiteral("A Q.."), Base64IgnoreUnknownCharacters),
              std::optional<QByteArray>(QByteArray("\x01", 1)));

    const QByteArray long_(60, 'x');
    const QString wrapped = urlSafeBase64EncodedString(long_, Base64LineLength64Characters);
    EXPECT_EQ(wrapped.indexOf(QStringLiteral("\r\n")), 64);
    EXPECT_EQ(dataFromURLSafeBase64(wrapped, Base64IgnoreUnknownCharacters), std::optional<QByteArray>(long_));
    EXPECT_FALSE(dataFromURLSafeBase64(wrapped).has_value());
}

}  // namespace
