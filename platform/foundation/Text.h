#pragma once

// Foundation's string semantics, in one place. Text is QString (UTF-16), so
// lengths, locations and ranges are in UTF-16 code units, as the callers
// expect. Every caller uses these helpers rather than QString's own
// contains/startsWith/endsWith, because the rules differ: an empty needle is
// never contained, never a prefix and never a suffix.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Text {

// The location of "not found" in a TextRange (Foundation's NSNotFound).
inline constexpr qsizetype NotFound = -1;

// A range of UTF-16 code units.
struct TextRange {
    qsizetype location = NotFound;
    qsizetype length = 0;

    bool isFound() const { return location != NotFound; }
    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// ---- Containment, prefixes and suffixes (empty needle: always false) ----

bool contains(const QString& text, const QString& needle);
bool hasPrefix(const QString& text, const QString& prefix);
bool hasSuffix(const QString& text, const QString& suffix);

// Case-insensitive (full Unicode case folding), not locale-dependent.
bool caseInsensitiveContains(const QString& text, const QString& needle);
// Case-insensitive in the user's locale (localizedCaseInsensitiveContains).
bool localizedCaseInsensitiveContains(const QString& text, const QString& needle);
// Case- and diacritic-insensitive in the user's locale (localizedStandardContains).
bool localizedStandardContains(const QString& text, const QString& needle);

// The range of the first occurrence, NotFound when absent or needle empty.
TextRange rangeOf(const QString& text, const QString& needle,
                  Qt::CaseSensitivity cs = Qt::CaseSensitive);

// ---- Comparison ----

// Equality by Unicode canonical equivalence (composed and decomposed forms
// of the same text are equal), as Foundation's String == does.
bool isCanonicallyEqual(const QString& a, const QString& b);
// Ordering for sorting by localised case-insensitive comparison (<0, 0, >0).
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);
// Ordering like the Finder's (localizedStandardCompare): case-insensitive,
// digits compared numerically.
int localizedStandardCompare(const QString& a, const QString& b);

QString canonicalComposed(const QString& text);    // NFC
QString canonicalDecomposed(const QString& text);  // NFD

// ---- Case ----

QString lowercased(const QString& text);  // locale-independent full lowercase
QString uppercased(const QString& text);

// ---- Splitting and trimming ----

// components(separatedBy:): every occurrence separates, empty parts remain.
// An empty separator answers the whole text as the one component.
QStringList componentsSeparatedBy(const QString& text, const QString& separator);

// Removes white space (not line breaks) from both ends.
QString trimmingWhitespace(const QString& text);
// Removes white space and line breaks from both ends.
QString trimmingWhitespaceAndNewlines(const QString& text);

// The text without `prefix` when it starts with it, else unchanged.
QString removingPrefixIfPresent(const QString& text, const QString& prefix);
// The text without `suffix` when it ends with it, else unchanged.
QString removingSuffixIfPresent(const QString& text, const QString& suffix);

// Every literal occurrence of `target` replaced; an empty target changes
// nothing.
QString replacingOccurrences(const QString& text, const QString& target, const QString& replacement);

// ---- Clean-up of titles ----

// Removes the invisible control and format characters: Unicode categories
// Cc (tabs and line breaks included) and Cf (e.g. U+200E LEFT-TO-RIGHT MARK,
// U+200B ZERO WIDTH SPACE, U+FEFF). A ZERO WIDTH JOINER inside an emoji
// sequence is kept so the emoji stays whole.
QString removingInvisibleControlCharacters(const QString& text);

// Removes, from the end, every emoji (whole grapheme clusters: pictographs,
// flags, keycaps, ZWJ sequences, variation selectors, skin-tone modifiers)
// and white space, until neither is at the end.
QString removingTrailingEmojiAndWhitespace(const QString& text);

// The title without `prefixOrSuffix` where it stands at the start or end,
// together with the separator around it (" - ", " – ", " — ", " | ", " · ",
// " • ", ": " and plain blanks). When the title is nothing but that text
// (after trimming): with `alsoRemoveIfFullString` the answer is nullopt,
// without it the title is answered unchanged. An empty result is nullopt.
std::optional<QString> removingTitlePrefixesAndSuffixes(const QString& title,
                                                        const QString& prefixOrSuffix,
                                                        bool alsoRemoveIfFullString);

// ---- Grapheme clusters and truncation ----

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString& text);
// The first `count` grapheme clusters (never cuts a surrogate pair or a
// combining sequence).
QString prefixGraphemes(const QString& text, qsizetype count);
QString suffixGraphemes(const QString& text, qsizetype count);

// Where truncated(to:at:) cuts the text: head keeps the end ("…xyz"),
// middle keeps both ends ("ab…yz"), tail keeps the start ("abc…").
enum class TruncatePosition { head, middle, tail };

// The text when it has at most `length` grapheme clusters; otherwise it is
// cut to `length` clusters at the given position and `ellipsis` is added
// (the ellipsis does not count towards `length`).
QString truncated(const QString& text, qsizetype length,
                  TruncatePosition at = TruncatePosition::tail,
                  const QString& ellipsis = QStringLiteral("\u2026"));

// ---- Collections ----

// The first non-empty result of `fn` over the elements in order, nullopt when
// every result is nullopt. `fn` answers std::optional<T> (or a pointer, where
// nullptr counts as none).
template <typename Container, typename Fn>
auto firstNonNil(const Container& elements, Fn&& fn)
    -> std::invoke_result_t<Fn&, decltype(*std::begin(elements))>
{
    using Result = std::invoke_result_t<Fn&, decltype(*std::begin(elements))>;
    for (const auto& element : elements) {
        Result r = fn(element);
        if (r) return r;
    }
    return Result{};
}

// ---- Regular expressions ----

// One match: the whole match is range 0, capture group n is range n.
// Groups that did not take part in the match have location NotFound, which
// is distinct from a group that matched the empty text.
class TextCheckingResult {
public:
    TextCheckingResult() = default;
    TextCheckingResult(const QString& subject, std::vector<TextRange> ranges);

    // Number of ranges: capture groups + 1.
    qsizetype numberOfRanges() const { return qsizetype(m_ranges.size()); }
    TextRange range() const { return rangeAt(0); }
    TextRange rangeAt(qsizetype index) const;  // NotFound for absent or out of bounds
    // The matched text of a range; nullopt when the group is absent.
    std::optional<QString> captured(qsizetype index = 0) const;
    // The matched text of a range; empty when absent.
    QString capturedText(qsizetype index = 0) const;

private:
    QString m_subject;
    std::vector<TextRange> m_ranges;
};

// A compiled expression (NSRegularExpression). Always compiled with
// QRegularExpression::UseUnicodePropertiesOption, so \w, \d, \s and \b follow
// Unicode. Compile once and keep it: construction parses the pattern.
class RegularExpression {
public:
    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1 << 0,
        AllowCommentsAndWhitespace = 1 << 1,
        IgnoreMetacharacters = 1 << 2,
        DotMatchesLineSeparators = 1 << 3,
        AnchorsMatchLines = 1 << 4,
    };
    using Options = int;

    enum MatchingOption {
        NoMatchingOptions = 0,
        Anchored = 1 << 0,  // match only at the start of the searched range
    };
    using MatchingOptions = int;

    RegularExpression() = default;  // an invalid expression (never matches)
    explicit RegularExpression(const QString& pattern, Options options = NoOptions);

    // nullopt when the pattern does not compile.
    static std::optional<RegularExpression> make(const QString& pattern,
                                                 Options options = NoOptions);

    bool isValid() const;
    QString errorString() const;
    QString pattern() const { return m_pattern; }
    Options options() const { return m_options; }
    qsizetype numberOfCaptureGroups() const;

    // Searches `text` within `range` (the whole text when not found/omitted).
    std::optional<TextCheckingResult> firstMatch(const QString& text,
                                                 MatchingOptions options = NoMatchingOptions,
                                                 TextRange range = {}) const;
    std::vector<TextCheckingResult> matches(const QString& text,
                                            MatchingOptions options = NoMatchingOptions,
                                            TextRange range = {}) const;
    qsizetype numberOfMatches(const QString& text,
                              MatchingOptions options = NoMatchingOptions) const;
    TextRange rangeOfFirstMatch(const QString& text,
                                MatchingOptions options = NoMatchingOptions) const;

    // Every match replaced by `templ`, where "$0".."$n" insert the whole
    // match or a group (an absent group inserts nothing; digits are taken
    // while they still name an existing group), "\" makes the next
    // character literal ("\$" is a dollar sign), and a "$" not followed by a
    // digit stands for itself.
    QString stringByReplacingMatches(const QString& text, const QString& templ,
                                     MatchingOptions options = NoMatchingOptions) const;
    // The replacement text for one match.
    QString replacementString(const TextCheckingResult& result, const QString& templ) const;

    // The pattern text that matches `text` literally.
    static QString escapedPattern(const QString& text);
    // The template text that inserts `text` literally.
    static QString escapedTemplate(const QString& text);

    const QRegularExpression& qt() const { return m_re; }

private:
    QString m_pattern;
    Options m_options = NoOptions;
    QRegularExpression m_re;
    bool m_compiled = false;
};

// The string-side helpers over an expression. An absent (nullptr/nullopt)
// or invalid expression finds nothing and replaces nothing.
bool matches(const QString& text, const RegularExpression& re,
             RegularExpression::MatchingOptions options = RegularExpression::NoMatchingOptions);
bool matches(const QString& text, const RegularExpression* re,
             RegularExpression::MatchingOptions options = RegularExpression::NoMatchingOptions);
std::optional<TextCheckingResult> firstMatch(
    const QString& text, const RegularExpression& re,
    RegularExpression::MatchingOptions options = RegularExpression::NoMatchingOptions);
std::optional<TextCheckingResult> firstMatch(
    const QString& text, const RegularExpression* re,
    RegularExpression::MatchingOptions options = RegularExpression::NoMatchingOptions);
QString replacing(const QString& text, const RegularExpression& re, const QString& templ,
                  RegularExpression::MatchingOptions options = RegularExpression::NoMatchingOptions);
QString replacing(const QString& text, const RegularExpression* re, const QString& templ,
                  RegularExpression::MatchingOptions options = RegularExpression::NoMatchingOptions);

}  // namespace Text
