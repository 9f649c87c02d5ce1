#include "HalvikLegacy/StringHelpers.h"

#include <gtest/gtest.h>

using namespace HalvikLegacy;

TEST(StringHelpers, PrefixAndSuffixRemoval)
{
    struct Case
    {
        QString text, affix, withoutPrefix, withoutSuffix;
    };
    const Case cases[] = {
        {QStringLiteral("/room"), QStringLiteral("/"), QStringLiteral("room"), QStringLiteral("/room")},
        {QStringLiteral("Page - Firefox"), QStringLiteral(" - Firefox"), QStringLiteral("Page - Firefox"), QStringLiteral("Page")},
        {QStringLiteral("abc"), QString(), QStringLiteral("abc"), QStringLiteral("abc")},  // an empty affix never matches
        {QStringLiteral("ab"), QStringLiteral("ab"), QString(), QString()},
        {QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("ab"), QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(removingPrefixIfPresent(c.text, c.affix), c.withoutPrefix) << c.text.toStdString();
        EXPECT_EQ(removingSuffixIfPresent(c.text, c.affix), c.withoutSuffix) << c.text.toStdString();
    }
}

TEST(StringHelpers, RegularExpressionHelpers)
{
    const RegularExpression counter(QStringLiteral("^(\\d{1,3}) (\\w+)"));
    const auto match = firstMatch(QStringLiteral("12 unread – général"), counter);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->rangeAt(1), (TextRange{0, 2}));
    EXPECT_EQ(match->capturedText(2), QStringLiteral("unread"));
    EXPECT_TRUE(matches(QStringLiteral("3 new"), &counter));
    EXPECT_FALSE(matches(QStringLiteral("new"), counter));

    // An absent or invalid expression finds and replaces nothing.
    const RegularExpression broken(QStringLiteral("(unclosed"));
    EXPECT_FALSE(firstMatch(QStringLiteral("x"), nullptr).has_value());
    EXPECT_FALSE(matches(QStringLiteral("(unclosed"), broken));
    EXPECT_EQ(replacing(QStringLiteral("x"), &broken, RegularExpression::NoMatchingOptions, QStringLiteral("y")), QStringLiteral("x"));

    const RegularExpression dash(QStringLiteral("\\s?[-–—]\\s?Edited$"));
    EXPECT_EQ(replacing(QStringLiteral("Draft — Edited"), dash, RegularExpression::NoMatchingOptions, QString()), QStringLiteral("Draft"));
    const RegularExpression swap(QStringLiteral("(\\w+)@(\\w+)"));
    EXPECT_EQ(replacing(QStringLiteral("a@b c@d"), swap, RegularExpression::NoMatchingOptions, QStringLiteral("$2@$1")),
              QStringLiteral("b@a d@c"));
}

TEST(StringHelpers, TruncationKeepsGraphemeClusters)
{
    const QString text = QString::fromUtf8("ab\xF0\x9F\x98\x80" "e\xCC\x81" "cdef");  // a b 😀 é c d e f
    EXPECT_EQ(truncated(text, 50, TruncatePosition::middle), text);
    EXPECT_EQ(truncated(text, 3, TruncatePosition::tail), QString::fromUtf8("ab\xF0\x9F\x98\x80\xE2\x80\xA6"));
    EXPECT_EQ(truncated(text, 4, TruncatePosition::head), QString::fromUtf8("\xE2\x80\xA6" "cdef"));
    const QString middle = truncated(text, 4, TruncatePosition::middle);
    EXPECT_TRUE(middle.contains(QChar(0x2026)));
    for (qsizetype i = 0; i < middle.size(); ++i) {
        if (middle[i].isHighSurrogate()) {
            EXPECT_TRUE(i + 1 < middle.size() && middle[i + 1].isLowSurrogate());
        }
        if (middle[i].isLowSurrogate()) {
            EXPECT_TRUE(i > 0 && middle[i - 1].isHighSurrogate());
        }
    }
}
