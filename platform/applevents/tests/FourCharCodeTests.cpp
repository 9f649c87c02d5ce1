#include "applevents/FourCharCode.h"

#include <gtest/gtest.h>

#include <type_traits>

// A literal of the wrong length does not even compile.
static_assert(!std::is_constructible_v<FourCharCode, const char (&)[4]>, "'url' is three characters");
static_assert(!std::is_constructible_v<FourCharCode, const char (&)[6]>, "five characters");
static_assert(FourCharCode("abcd").value() == 0x61626364u);
static_assert(FourCharCode("URL ") != FourCharCode("URL_"));

TEST(FourCharCode, TextMustBeExactlyFourPrintableAsciiCharacters)
{
    struct Case {
        QString text;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("pnam"), true},
        {QStringLiteral("URL "), true},        // trailing blank is part of the code
        {QStringLiteral("ID  "), true},
        {QStringLiteral("****"), true},
        {QStringLiteral("    "), true},
        {QStringLiteral("URL"), false},        // the blank is not optional
        {QStringLiteral("url"), false},
        {QStringLiteral("pnams"), false},
        {QString(), false},
        {QStringLiteral("ab\tc"), false},
        {QStringLiteral("ab\u00e9c"), false},  // not ASCII
        {QStringLiteral("ab\u0000c"), false},
    };
    for (const auto& c : cases) {
        const auto code = FourCharCode::fromString(c.text);
        EXPECT_EQ(code.has_value(), c.accepted) << c.text.toStdString();
        if (code) {
            EXPECT_EQ(code->toString(), c.text);
        }
        const auto fromBytes = FourCharCode::fromBytes(c.text.toLatin1());
        EXPECT_EQ(fromBytes.has_value(), c.accepted && c.text.size() == 4) << c.text.toStdString();
    }
    EXPECT_NE(*FourCharCode::fromString(QStringLiteral("URL ")), *FourCharCode::fromString(QStringLiteral("url ")));
    EXPECT_FALSE(FourCharCode::fromBytes(QByteArray("ab\xff" "c", 4)).has_value());
}

TEST(FourCharCode, PackedValuesRoundTripAndShowUnprintableBytes)
{
    const FourCharCode code("Hlvk");
    EXPECT_EQ(FourCharCode::fromValue(code.value()), code);
    EXPECT_EQ(code.bytes(), QByteArray("Hlvk"));
    EXPECT_EQ(code.quoted(), QStringLiteral("'Hlvk'"));
    EXPECT_EQ(FourCharCode::fromValue(0x41000142u).toString(), QStringLiteral("A\\x00\\x01B"));
    EXPECT_LT(FourCharCode("aaaa"), FourCharCode("aaab"));
}
