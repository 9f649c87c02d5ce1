#include "HalvikDatabase/rules/Predicate.h"

#include <gtest/gtest.h>

namespace {

using F = PredicateField;
using Op = PredicateOperator;

Predicate cmp(F field, Op op, const QString& value, ComparisonOptions options = {})
{
    return Predicate::comparison(field, op, value, options);
}

const ComparisonOptions kC{true, false};
const ComparisonOptions kD{false, true};
const ComparisonOptions kCD{true, true};

Predicate parsed(const QString& text)
{
    QString error;
    auto predicate = Predicate::parse(text, &error);
    EXPECT_TRUE(predicate.has_value()) << text.toStdString() << ": " << error.toStdString();
    return predicate.value_or(Predicate::falsePredicate());
}

TEST(PredicateTextTest, FormatParsesBackToAnEqualPredicate)
{
    const QString hostile = QStringLiteral("a\"b\\c\nd\re\tf\x01g\u2028h 😀 \"; DROP TABLE x; --");
    const QString loneSurrogates = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00);
    const auto a = cmp(F::windowTitle, Op::contains, QStringLiteral("report"), kCD);
    const auto b = cmp(F::documentPath, Op::beginsWith, QStringLiteral("/Users/me/"));
    const auto c = cmp(F::url, Op::matches, QStringLiteral("https?://(www\\.)?example\\.com/.*"), kC);
    const std::vector<Predicate> cases = {
        Predicate::truePredicate(),
        Predicate::falsePredicate(),
        a,
        cmp(F::applicationBundleIdentifier, Op::equals, QStringLiteral("com.apple.Safari")),
        cmp(F::applicationTitle, Op::endsWith, QStringLiteral("Café"), kD),
        cmp(F::applicationExecutable, Op::equals, QString()),
        cmp(F::documentTitle, Op::equals, hostile, kC),
        cmp(F::pathComponents, Op::equals, loneSurrogates),
        Predicate::andPredicate({a, b, c}),
        Predicate::andPredicate({a, Predicate::andPredicate({b, c})}),  // nesting is kept
        Predicate::orPredicate({Predicate::andPredicate({a, b}), c}),
        Predicate::notPredicate(Predicate::notPredicate(a)),
        Predicate::notPredicate(Predicate::orPredicate({a, Predicate::notPredicate(b)})),
        Predicate::andPredicate({Predicate::truePredicate(), Predicate::orPredicate({Predicate::falsePredicate(), c})}),
    };
    for (const auto& predicate : cases) {
        const QString text = predicate.format();
        QString error;
        const auto back = Predicate::parse(text, &error);
        ASSERT_TRUE(back.has_value()) << text.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(*back, predicate) << text.toStdString();
        EXPECT_EQ(back->hash(), predicate.hash());
        EXPECT_EQ(back->format(), text);
    }
    EXPECT_EQ(Predicate::andPredicate({a, b}).format(),
              QStringLiteral("windowTitle CONTAINS[cd] \"report\" AND documentPath BEGINSWITH \"/Users/me/\""));
    EXPECT_EQ(cmp(F::windowTitle, Op::equals, QStringLiteral("x\"\\\x01")).format(),
              QStringLiteral("windowTitle == \"x\\\"\\\\\\u0001\""));
}

TEST(PredicateTextTest, ParsesPrecedenceKeywordsAndWhitespace)
{
    const auto a = cmp(F::windowTitle, Op::equals, QStringLiteral("a"));
    const auto b = cmp(F::windowTitle, Op::equals, QStringLiteral("b"));
    const auto c = cmp(F::windowTitle, Op::equals, QStringLiteral("c"));
    struct Case { QString text; Predicate expected; };
    const Case cases[] = {
        {QStringLiteral("windowTitle == \"a\" OR windowTitle == \"b\" AND windowTitle == \"c\""),
         Predicate::orPredicate({a, Predicate::andPredicate({b, c})})},
        {QStringLiteral("NOT windowTitle == \"a\" AND windowTitle == \"b\""),
         Predicate::andPredicate({Predicate::notPredicate(a), b})},
        {QStringLiteral("  (windowTitle==\"a\")\n\tand not(windowTitle == \"b\"or windowTitle == \"c\")  "),
         Predicate::andPredicate({a, Predicate::notPredicate(Predicate::orPredicate({b, c}))})},
        {QStringLiteral("windowTitle contains[dc] \"\\u00e9\""), cmp(F::windowTitle, Op::contains, QStringLiteral("é"), kCD)},
        {QStringLiteral("true OR False"), Predicate::orPredicate({Predicate::truePredicate(), Predicate::falsePredicate()})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text.toStdString();
}

TEST(PredicateTextTest, RejectsBadInput)
{
    const QString comparison = QStringLiteral("windowTitle == \"x\"");
    const QString tooLong = QStringLiteral("windowTitle == \"") + QString(Predicate::maximumTextLength, QLatin1Char('a')) +
                            QStringLiteral("\"");
    QString tooDeepNot;
    for (int i = 0; i < Predicate::maximumDepth; ++i)
        tooDeepNot += QStringLiteral("NOT ");
    QString tooDeepGroups = QString(Predicate::maximumDepth, QLatin1Char('(')) + comparison +
                            QString(Predicate::maximumDepth, QLatin1Char(')'));
    // A stack-exhausting input must be refused without recursion trouble.
    QString hugeNesting = QString(100000, QLatin1Char('('));
    const QString rejected[] = {
        tooLong,
        tooDeepNot + comparison,
        tooDeepGroups,
        hugeNesting,
        QString(),
        QStringLiteral("   "),
        QStringLiteral("title == \"x\""),               // unknown field
        QStringLiteral("WindowTitle == \"x\""),         // keys are case-sensitive
        QStringLiteral("windowTitle = \"x\""),
        QStringLiteral("windowTitle == x"),
        QStringLiteral("windowTitle == 'x'"),
        QStringLiteral("windowTitle == \"x"),
        QStringLiteral("windowTitle == \"x\" AND"),
        QStringLiteral("windowTitle == \"x\" windowTitle == \"y\""),
        QStringLiteral("windowTitle == \"x\")"),
        QStringLiteral("(windowTitle == \"x\""),
        QStringLiteral("()"),
        QStringLiteral("NOT"),
        QStringLiteral("windowTitle CONTAINS[x] \"x\""),
        QStringLiteral("windowTitle CONTAINS[cc] \"x\""),
        QStringLiteral("windowTitle CONTAINS[] \"x\""),
        QStringLiteral("windowTitle CONTAINS[c \"x\""),
        QStringLiteral("windowTitle CONTAINS \"a\\qb\""),
        QStringLiteral("windowTitle CONTAINS \"\\u12G4\""),
        QStringLiteral("windowTitle CONTAINS \"\\u12\""),
        QStringLiteral("windowTitle CONTAINS \"a\nb\""),  // raw control characters must be escaped
        QStringLiteral("windowTitle MATCHES \"(unclosed\""),
        QStringLiteral("windowTitle LIKE \"x\""),
        QStringLiteral("windowTitle == \"x\" OR OR windowTitle == \"y\""),
    };
    for (const auto& text : rejected) {
        QString error;
        qsizetype offset = -2;
        EXPECT_FALSE(Predicate::parse(text, &error, &offset).has_value()) << text.left(80).toStdString();
        EXPECT_FALSE(error.isEmpty()) << text.left(80).toStdString();
        // The place is inside the text (or just past its end) and the
        // message names it; a text too long has no place.
        if (text.size() > Predicate::maximumTextLength) {
            EXPECT_EQ(offset, -1);
            continue;
        }
        EXPECT_GE(offset, 0) << text.left(80).toStdString();
        EXPECT_LE(offset, text.size()) << text.left(80).toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" at offset %1").arg(offset))) << error.toStdString();
    }
    {
        qsizetype offset = -2;
        EXPECT_FALSE(Predicate::parse(QStringLiteral("windowTitle LIKE \"x\""), nullptr, &offset));
        EXPECT_EQ(offset, 12) << "at the unknown operator";
        EXPECT_TRUE(Predicate::parse(QStringLiteral("windowTitle == \"x\""), nullptr, &offset));
        EXPECT_EQ(offset, -1);
    }
    // Right at the bounds is still fine.
    QString deepestNot;
    for (int i = 0; i < Predicate::maximumDepth - 1; ++i)
        deepestNot += QStringLiteral("NOT ");
    EXPECT_TRUE(Predicate::parse(deepestNot + comparison).has_value());
    const QString longest = QStringLiteral("windowTitle == \"") +
                            QString(Predicate::maximumTextLength - 17, QLatin1Char('a')) + QStringLiteral("\"");
    ASSERT_EQ(longest.size(), Predicate::maximumTextLength);
    EXPECT_TRUE(Predicate::parse(longest).has_value());
}

TEST(PredicateEvaluationTest, ComparisonsOptionsAndEmptyValues)
{
    PredicateFields subject;
    subject.applicationBundleIdentifier = QStringLiteral("com.apple.Safari");
    subject.applicationTitle = QStringLiteral("Safari");
    subject.windowTitle = QStringLiteral("Quarterly Report");
    subject.documentTitle = QStringLiteral("Café Menu");
    subject.documentPath = QString();  // present but empty
    subject.pathComponents = QStringList{QStringLiteral("Acme"), QStringLiteral("General")};
    // url and applicationExecutable are absent.

    struct Case { const char* text; bool expected; };
    const Case cases[] = {
        {"windowTitle CONTAINS \"Report\"", true},
        {"windowTitle CONTAINS \"report\"", false},
        {"windowTitle CONTAINS[c] \"REPORT\"", true},
        {"windowTitle BEGINSWITH \"Quarterly\"", true},
        {"windowTitle ENDSWITH[c] \"report\"", true},
        {"windowTitle == \"Quarterly Report\"", true},
        {"windowTitle == \"Quarterly\"", false},
        {"documentTitle == \"Cafe Menu\"", false},
        {"documentTitle == \"Cafe Menu\"", false},
        {"documentTitle ==[d] \"Cafe Menu\"", true},
        {"documentTitle ==[c] \"CAFÉ MENU\"", true},
        {"documentTitle ==[c] \"CAFE MENU\"", false},
        {"documentTitle ==[cd] \"CAFE MENU\"", true},
        {"documentTitle == \"Cafe\\u0301 Menu\"", true},  // canonically equivalent
        {"documentTitle BEGINSWITH[d] \"Cafe\"", true},
        {"windowTitle CONTAINS \"\"", false},              // an empty text is never contained
        {"windowTitle BEGINSWITH \"\"", false},
        {"windowTitle ENDSWITH \"\"", false},
        {"documentPath == \"\"", true},
        {"documentPath CONTAINS \"\"", false},
        {"url CONTAINS \"x\"", false},                     // absent matches nothing
        {"url == \"\"", false},
        {"NOT url CONTAINS \"x\"", true},
        {"application.executable MATCHES \".*\"", false},
        {"windowTitle MATCHES \"Quarterly.*\"", true},
        {"windowTitle MATCHES \"Report\"", false},         // the whole text must match
        {"windowTitle MATCHES \"quarterly report\"", false},
        {"windowTitle MATCHES[c] \"quarterly report\"", true},
        {"windowTitle MATCHES \"\\\\p{Lu}\\\\w+ \\\\p{Lu}\\\\w+\"", true},
        {"documentTitle MATCHES \"Caf\\\\w Menu\"", true},  // \w knows accented letters
        {"documentTitle MATCHES[d] \"Cafe Menu\"", true},
        {"pathComponents == \"General\"", true},           // any element
        {"pathComponents BEGINSWITH \"Ac\"", true},
        {"pathComponents == \"Acme General\"", false},
        {"NOT pathComponents == \"Other\"", true},
        {"application.bundleIdentifier == \"com.apple.Safari\" AND application.title == \"Safari\"", true},
        {"application.bundleIdentifier == \"com.apple.safari\" OR windowTitle CONTAINS \"Q\"", true},
        {"application.bundleIdentifier == \"com.apple.safari\" OR windowTitle CONTAINS \"q\"", false},
        {"TRUE AND NOT FALSE", true},
        // One field compared under different options within one evaluation.
        {"windowTitle CONTAINS[c] \"quarterly\" AND windowTitle BEGINSWITH \"Quarterly\"", true},
        {"windowTitle CONTAINS[cd] \"x\" OR windowTitle MATCHES \"Quarterly Report\"", true},
        {"documentTitle CONTAINS[d] \"Cafe\" AND NOT documentTitle CONTAINS \"Cafe\"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(QString::fromUtf8(c.text)).evaluate(subject), c.expected) << c.text;

    PredicateFields bare;
    EXPECT_FALSE(parsed(QStringLiteral("pathComponents == \"\"")).evaluate(bare));
    bare.pathComponents = QStringList{};
    EXPECT_FALSE(parsed(QStringLiteral("pathComponents == \"\"")).evaluate(bare));
    bare.pathComponents = QStringList{QString()};
    EXPECT_TRUE(parsed(QStringLiteral("pathComponents == \"\"")).evaluate(bare));
}

TEST(PredicateEvaluationTest, InvalidPatternsMatchNothing)
{
    const auto broken = cmp(F::windowTitle, Op::matches, QStringLiteral("(["));
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(Predicate::orPredicate({broken, Predicate::falsePredicate()}).isValid());
    PredicateFields subject;
    subject.windowTitle = QStringLiteral("([");
    EXPECT_FALSE(broken.evaluate(subject));
}

TEST(PredicateMergeTest, OptimizationLevels)
{
    const auto a = cmp(F::windowTitle, Op::contains, QStringLiteral("Acme"), kCD);
    const auto aEqual = cmp(F::windowTitle, Op::equals, QStringLiteral("ACME report"), kCD);  // covered by a
    const auto aSensitive = cmp(F::windowTitle, Op::equals, QStringLiteral("ACME report"));   // other options
    const auto b = cmp(F::documentPath, Op::beginsWith, QStringLiteral("/work/"));
    const auto bDeeper = cmp(F::documentPath, Op::beginsWith, QStringLiteral("/work/acme/"));
    const auto bPath = cmp(F::documentPath, Op::endsWith, QStringLiteral("/work/x"));  // not a prefix case
    const auto c = cmp(F::url, Op::matches, QStringLiteral(".*acme.*"));
    const auto emptyContains = cmp(F::url, Op::contains, QString());
    const auto orAB = Predicate::orPredicate({a, b});

    struct Case { const char* name; std::vector<Predicate> input; int level; std::optional<Predicate> expected; };
    const Case cases[] = {
        {"empty", {}, 1, std::nullopt},
        {"single", {a}, 1, a},
        {"level 0 keeps the members", {orAB, a, Predicate::falsePredicate()}, 0,
         Predicate::orPredicate({orAB, a, Predicate::falsePredicate()})},
        {"level 1 flattens and drops repeats", {orAB, c, a, Predicate::falsePredicate(), c}, 1,
         Predicate::orPredicate({a, b, c})},
        {"level 1 keeps covered members", {a, aEqual}, 1, Predicate::orPredicate({a, aEqual})},
        {"TRUE absorbs", {a, Predicate::truePredicate()}, 1, Predicate::truePredicate()},
        {"only FALSE", {Predicate::falsePredicate()}, 1, Predicate::falsePredicate()},
        {"level 2 drops covered comparisons", {aEqual, b, a, bDeeper, aSensitive, bPath, c, emptyContains}, 2,
         Predicate::orPredicate({b, a, aSensitive, bPath, c})},
        {"level 2 keeps the first of equivalent members",
         {cmp(F::windowTitle, Op::contains, QStringLiteral("café"), kCD), cmp(F::windowTitle, Op::contains, QStringLiteral("CAFE"), kCD)}, 2,
         cmp(F::windowTitle, Op::contains, QStringLiteral("café"), kCD)},
    };
    for (const auto& c : cases) {
        const auto merged = mergeAsOrPredicate(c.input, c.level);
        EXPECT_EQ(merged.has_value(), c.expected.has_value()) << c.name;
        if (merged && c.expected) {
            EXPECT_EQ(merged->format(), c.expected->format()) << c.name;
        }
    }

    // Merging never changes what matches.
    PredicateFields subject;
    subject.windowTitle = QStringLiteral("ACME report");
    subject.documentPath = QStringLiteral("/work/acme/notes.txt");
    const std::vector<Predicate> members = {aEqual, b, a, bDeeper, aSensitive, bPath, c, emptyContains};
    for (int level = 0; level <= 2; ++level) {
        for (const auto& without : {std::optional<size_t>(), std::optional<size_t>(2), std::optional<size_t>(1)}) {
            std::vector<Predicate> input;
            for (size_t i = 0; i < members.size(); ++i)
                if (!without || *without != i)
                    input.push_back(members[i]);
            bool any = false;
            for (const auto& p : input)
                any = any || p.evaluate(subject);
            EXPECT_EQ(mergeAsOrPredicate(input, level)->evaluate(subject), any) << level;
        }
    }
}

TEST(PredicateTest, EqualityAndRuleCount)
{
    const auto a = cmp(F::windowTitle, Op::contains, QStringLiteral("x"));
    EXPECT_EQ(a, cmp(F::windowTitle, Op::contains, QStringLiteral("x")));
    EXPECT_NE(a, cmp(F::windowTitle, Op::contains, QStringLiteral("x"), kC));
    EXPECT_NE(a, cmp(F::documentTitle, Op::contains, QStringLiteral("x")));
    EXPECT_NE(a, cmp(F::windowTitle, Op::beginsWith, QStringLiteral("x")));
    EXPECT_NE(Predicate::andPredicate({a, Predicate::truePredicate()}), Predicate::orPredicate({a, Predicate::truePredicate()}));
    EXPECT_EQ(Predicate::andPredicate({a}), a);
    EXPECT_EQ(Predicate::andPredicate({}), Predicate::truePredicate());
    EXPECT_EQ(Predicate::orPredicate({}), Predicate::falsePredicate());
    EXPECT_EQ(Predicate(), Predicate::falsePredicate());

    EXPECT_EQ(a.ruleCount(), 1);
    EXPECT_EQ(Predicate::orPredicate({a, a, a}).ruleCount(), 3);
    EXPECT_EQ(Predicate::andPredicate({a, a}).ruleCount(), 1);
    EXPECT_EQ(Predicate::falsePredicate().ruleCount(), 0);

    for (const auto field : allPredicateFields())
        EXPECT_EQ(predicateFieldFromKey(predicateFieldKey(field)), field);
    EXPECT_EQ(predicateFieldFromKey(QStringLiteral("nope")), std::nullopt);
}

}  // namespace
