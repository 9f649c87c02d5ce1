#include "foundation/Text.h"

#include <gtest/gtest.h>

#include "TextTestPrinters.h"

using namespace Text;

namespace {

struct NeedleCase {
    const char* text;
    const char* needle;
    bool contains, prefix, suffix;
};

TEST(TextContainment, EmptyNeedleNeverMatchesAndOthersFollowFoundation)
{
    const NeedleCase cases[] = {
        {"", "", false, false, false},
        {"Slack", "", false, false, false},
        {"Slack | general", " | ", true, false, false},
        {"Slack", "Slack", true, true, true},
        {"abc", "abcd", false, false, false},
        {"Notes - Work", "Work", true, false, true},
    };
    for (const auto& c : cases) {
        const QString t = QString::fromUtf8(c.text), n = QString::fromUtf8(c.needle);
        SCOPED_TRACE(qPrintable(t + QStringLiteral(" / ") + n));
        EXPECT_EQ(contains(t, n), c.contains);
        EXPECT_EQ(hasPrefix(t, n), c.prefix);
        EXPECT_EQ(hasSuffix(t, n), c.suffix);
    }
    EXPECT_FALSE(caseInsensitiveContains(QStringLiteral("x"), QString()));
    EXPECT_FALSE(localizedCaseInsensitiveContains(QStringLiteral("x"), QString()));
    EXPECT_FALSE(localizedStandardContains(QStringLiteral("x"), QString()));
    EXPECT_FALSE(rangeOf(QStringLiteral("x"), QString()).isFound());
    // Removing an empty prefix or suffix leaves the text alone.
    EXPECT_EQ(removingPrefixIfPresent(QStringLiteral("/room"), QStringLiteral("/")), QStringLiteral("room"));
    EXPECT_EQ(removingPrefixIfPresent(QStringLiteral("room"), QStringLiteral("/")), QStringLiteral("room"));
    EXPECT_EQ(removingSuffixIfPresent(QStringLiteral("Chat - Discord"), QStringLiteral(" - Discord")),
              QStringLiteral("Chat"));
    EXPECT_EQ(removingSuffixIfPresent(QStringLiteral("abc"), QString()), QStringLiteral("abc"));
    EXPECT_EQ(replacingOccurrences(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    EXPECT_EQ(replacingOccurrences(QStringLiteral("{{A}}-{{A}}"), QStringLiteral("{{A}}"), QStringLiteral("x")),
              QStringLiteral("x-x"));
}

TEST(TextContainment, CaseAndDiacriticInsensitiveVariants)
{
    EXPECT_TRUE(caseInsensitiveContains(QStringLiteral("Google Chrome"), QStringLiteral("chrom")));
    EXPECT_TRUE(localizedCaseInsensitiveContains(QStringLiteral("com.apple.Safari"), QStringLiteral("SAFARI")));
    EXPECT_TRUE(caseInsensitiveContains(QStringLiteral("STRASSE"), QStringLiteral("stra\u00DFe")));
    EXPECT_FALSE(localizedCaseInsensitiveContains(QStringLiteral("caf\u00E9"), QStringLiteral("cafe")));
    EXPECT_TRUE(localizedStandardContains(QStringLiteral("Caf\u00E9 Noir"), QStringLiteral("cafe")));
}

TEST(TextComparison, CanonicalEquivalence)
{
    const QString composed = QStringLiteral("caf\u00E9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    ASSERT_NE(composed, decomposed);
    EXPECT_TRUE(isCanonicallyEqual(composed, decomposed));
    EXPECT_FALSE(isCanonicallyEqual(composed, QStringLiteral("cafe")));
    EXPECT_TRUE(contains(QStringLiteral("Un ") + decomposed, composed));
    EXPECT_TRUE(hasSuffix(composed, QStringLiteral("e\u0301")));
    // "e" is not a prefix of a precomposed "é".
    EXPECT_FALSE(hasPrefix(QStringLiteral("\u00E9t\u00E9"), QStringLiteral("e")));
    EXPECT_LT(localizedStandardCompare(QStringLiteral("file2"), QStringLiteral("File10")), 0);
    EXPECT_EQ(localizedCaseInsensitiveCompare(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
}

TEST(TextSplitting, ComponentsKeepEmptyParts)
{
    EXPECT_EQ(componentsSeparatedBy(QStringLiteral("a |  | b"), QStringLiteral(" | ")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(componentsSeparatedBy(QStringLiteral(" | "), QStringLiteral(" | ")), (QStringList{QString(), QString()}));
    EXPECT_EQ(componentsSeparatedBy(QStringLiteral("abc"), QString()), QStringList{QStringLiteral("abc")});
    EXPECT_EQ(trimmingWhitespace(QStringLiteral("\t a \u00A0")), QStringLiteral("a"));
    EXPECT_EQ(trimmingWhitespace(QStringLiteral("a\n")), QStringLiteral("a\n"));
    EXPECT_EQ(trimmingWhitespaceAndNewlines(QStringLiteral("\n a \r\n")), QStringLiteral("a"));
}

TEST(TextRegularExpression, DashesInACharacterClassAreSingleCharacters)
{
    const RegularExpression re(QStringLiteral("^(.+?) [\u2013\u2014-] (.+)$"));
    ASSERT_TRUE(re.isValid()) << qPrintable(re.errorString());
    for (const QString& dash : {QStringLiteral("\u2013"), QStringLiteral("\u2014"), QStringLiteral("-")}) {
        const QString title = QStringLiteral("Meeting ") + dash + QStringLiteral(" Google Chrome");
        const auto m = re.firstMatch(title);
        ASSERT_TRUE(m.has_value()) << qPrintable(title);
        EXPECT_EQ(m->capturedText(1), QStringLiteral("Meeting"));
        EXPECT_EQ(m->capturedText(2), QStringLiteral("Google Chrome"));
        EXPECT_EQ(m->rangeAt(2), (TextRange{10, 13}));
    }
    const RegularExpression only(QStringLiteral("^[\u2013\u2014]$"));
    EXPECT_TRUE(matches(QStringLiteral("\u2014"), only));
    EXPECT_FALSE(matches(QStringLiteral("\u2013\u2014"), only));
    EXPECT_FALSE(matches(QStringLiteral("-"), only));

    // A negated class with an en dash: a mailbox title with its two counts.
    const RegularExpression mailbox(
        QStringLiteral("^(.+) \u2013 [\\,\\.\\d]+ [^\u2013]+, [\\,\\.\\d]+ [^\u2013]+$"));
    ASSERT_TRUE(mailbox.isValid()) << qPrintable(mailbox.errorString());
    EXPECT_EQ(replacing(QStringLiteral("Inbox \u2013 1,234 messages, 12 unread"), mailbox, QStringLiteral("$1")),
              QStringLiteral("Inbox"));
    EXPECT_EQ(replacing(QStringLiteral("A \u2013 B \u2013 1 message, 2 unread"), mailbox, QStringLiteral("$1")),
              QStringLiteral("A \u2013 B"));
}

TEST(TextRegularExpression, RangesAreUtf16AndAbsentGroupsDifferFromEmpty)
{
    const RegularExpression re(QStringLiteral("(a)?(b*)(\\w+)"));
    // "😀" is a surrogate pair: two UTF-16 units.
    const QString text = QStringLiteral("\U0001F600 c\u00E9");
    const auto m = re.firstMatch(text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->numberOfRanges(), 4);
    EXPECT_EQ(m->range(), (TextRange{3, 2}));
    EXPECT_FALSE(m->rangeAt(1).isFound());  // (a)? took no part
    EXPECT_FALSE(m->captured(1).has_value());
    EXPECT_EQ(m->rangeAt(2), (TextRange{3, 0}));  // b* matched empty
    EXPECT_EQ(m->captured(2), std::optional<QString>(QString()));
    EXPECT_EQ(m->capturedText(3), QStringLiteral("c\u00E9"));  // \w is Unicode-aware
    EXPECT_FALSE(m->rangeAt(9).isFound());

    const auto all = RegularExpression(QStringLiteral("\\d+")).matches(QStringLiteral("a1 22 333"));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].range(), (TextRange{6, 3}));

    // A search range bounds the subject; ranges stay in whole-text units.
    const auto inRange = RegularExpression(QStringLiteral("^\\d+")).firstMatch(QStringLiteral("a1 22"), 0, {3, 2});
    ASSERT_TRUE(inRange.has_value());
    EXPECT_EQ(inRange->range(), (TextRange{3, 2}));
}

TEST(TextRegularExpression, InvalidOrAbsentExpressionsFindNothing)
{
    const RegularExpression bad(QStringLiteral("(unclosed"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.errorString().isEmpty());
    EXPECT_FALSE(RegularExpression::make(QStringLiteral("(unclosed")).has_value());
    EXPECT_FALSE(matches(QStringLiteral("unclosed"), bad));
    EXPECT_FALSE(firstMatch(QStringLiteral("x"), static_cast<const RegularExpression*>(nullptr)).has_value());
    EXPECT_EQ(replacing(QStringLiteral("keep"), static_cast<const RegularExpression*>(nullptr), QString()),
              QStringLiteral("keep"));
}

TEST(TextRegularExpression, TemplatesFollowFoundationRules)
{
    const RegularExpression re(QStringLiteral("(\\w+)@(\\w+)"));
    const QString text = QStringLiteral("mail anna@home and bo@work");
    struct Case {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"$2:$1", "mail home:anna and work:bo"},
        {"[$0]", "mail [anna@home] and [bo@work]"},
        {"\\$1", "mail $1 and $1"},
        {"\\\\$1", "mail \\anna and \\bo"},
        {"$12", "mail anna2 and bo2"},  // no group 12: "$1" then "2"
        {"$9", "mail  and "},           // no such group: nothing
        {"$x", "mail $x and $x"},
        {"", "mail  and "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(replacing(text, re, QString::fromUtf8(c.templ)), QString::fromUtf8(c.expected));
    }
    // An absent group inserts nothing; more than nine groups take two digits.
    EXPECT_EQ(replacing(QStringLiteral("b"), RegularExpression(QStringLiteral("(a)?b")), QStringLiteral("<$1>")),
              QStringLiteral("<>"));
    const RegularExpression eleven(QStringLiteral("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"));
    EXPECT_EQ(replacing(QStringLiteral("abcdefghijk"), eleven, QStringLiteral("$11$10")), QStringLiteral("kj"));
    const QString literal = QStringLiteral("$1 costs \\5");
    EXPECT_EQ(replacing(QStringLiteral("x"), RegularExpression(QStringLiteral("x")),
                        RegularExpression::escapedTemplate(literal)),
              literal);
}

TEST(TextGraphemes, TruncationNeverSplitsAClusterOrPair)
{
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");            // two regional indicators
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString accent = QStringLiteral("e\u0301");
    const QString text = accent + flag + family + QStringLiteral("xyz");
    EXPECT_EQ(graphemeCount(text), 6);
    EXPECT_EQ(truncated(text, 3, TruncatePosition::tail), accent + flag + family + QStringLiteral("\u2026"));
    EXPECT_EQ(truncated(text, 2, TruncatePosition::head), QStringLiteral("\u2026yz"));
    EXPECT_EQ(truncated(text, 4, TruncatePosition::middle), accent + flag + QStringLiteral("\u2026yz"));
    EXPECT_EQ(truncated(text, 6), text);  // short enough: unchanged, no ellipsis
    EXPECT_EQ(truncated(QStringLiteral("\U0001F600\U0001F600"), 1), QStringLiteral("\U0001F600\u2026"));
    EXPECT_EQ(truncated(QString(), 0), QString());
}

TEST(TextCleanup, InvisibleControlCharactersAndTrailingEmoji)
{
    EXPECT_EQ(removingInvisibleControlCharacters(QStringLiteral("\u200EMail\u200B\u0007")), QStringLiteral("Mail"));
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469");
    EXPECT_EQ(removingInvisibleControlCharacters(QStringLiteral("Hi ") + family), QStringLiteral("Hi ") + family);

    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("general \U0001F389 "), QStringLiteral("general")},
        {QStringLiteral("team \u2764\uFE0F\U0001F44D\U0001F3FD"), QStringLiteral("team")},
        {QStringLiteral("chat ") + family, QStringLiteral("chat")},
        {QStringLiteral("room \U0001F1E9\U0001F1EA"), QStringLiteral("room")},
        {QStringLiteral("\U0001F600 lead"), QStringLiteral("\U0001F600 lead")},
        {QStringLiteral("Version 2"), QStringLiteral("Version 2")},
        {QStringLiteral("Brand\u2122"), QStringLiteral("Brand\u2122")},
        {QStringLiteral("\U0001F600"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.in));
        EXPECT_EQ(removingTrailingEmojiAndWhitespace(c.in), c.out);
    }
}

TEST(TextCleanup, TitlePrefixesAndSuffixes)
{
    const QString path = QStringLiteral("/Users/a/Project.prproj");
    EXPECT_EQ(removingTitlePrefixesAndSuffixes(QStringLiteral("Adobe Premiere Pro - ") + path, path, true),
              std::optional<QString>(QStringLiteral("Adobe Premiere Pro")));
    EXPECT_EQ(removingTitlePrefixesAndSuffixes(QStringLiteral("Meet \u2013 Standup"), QStringLiteral("Meet"), true),
              std::optional<QString>(QStringLiteral("Standup")));
    EXPECT_FALSE(removingTitlePrefixesAndSuffixes(QStringLiteral("Meet"), QStringLiteral("Meet"), true).has_value());
    EXPECT_EQ(removingTitlePrefixesAndSuffixes(QStringLiteral("Meet"), QStringLiteral("Meet"), false),
              std::optional<QString>(QStringLiteral("Meet")));
    EXPECT_EQ(removingTitlePrefixesAndSuffixes(QStringLiteral("Meeting notes"), QStringLiteral("Meet"), true),
              std::optional<QString>(QStringLiteral("Meeting notes")));
}

TEST(TextCollections, FirstNonNilStopsAtTheFirstResult)
{
    int calls = 0;
    const QStringList items = {QString(), QStringLiteral("b"), QStringLiteral("c")};
    const auto found = firstNonNil(items, [&](const QString& s) -> std::optional<QString> {
        ++calls;
        if (s.isEmpty()) return std::nullopt;
        return s.toUpper();
    });
    EXPECT_EQ(found, std::optional<QString>(QStringLiteral("B")));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(firstNonNil(QStringList{}, [](const QString& s) { return std::optional<QString>(s); }).has_value());
}

}  // namespace
