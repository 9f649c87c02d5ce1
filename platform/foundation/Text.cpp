#include "foundation/Text.h"

#include <QLocale>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace Text {

namespace {

QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

// Full case folding, so that "STRASSE" and "straße" fold alike.
QString folded(const QString& s) { return nfc(s).toUpper().toLower().toCaseFolded(); }

// Case- and diacritic-insensitive form: decomposed, marks dropped, folded.
QString strippedOfDiacriticsAndCase(const QString& s)
{
    const QString decomposed = s.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Mark_SpacingCombining)
            continue;
        out.append(c);
    }
    return folded(out);
}

bool isWhitespace(char32_t u)
{
    // Foundation's whitespaces: Unicode general category Zs and CHARACTER TABULATION.
    return u == 0x09 || QChar::category(u) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char32_t u)
{
    if (isWhitespace(u)) return true;
    if (u >= 0x0A && u <= 0x0D) return true;
    if (u == 0x85) return true;
    const auto cat = QChar::category(u);
    return cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

template <typename Pred>
QString trimmed(const QString& text, Pred pred)
{
    const QList<uint> ucs4 = text.toUcs4();
    qsizetype begin = 0, end = ucs4.size();
    while (begin < end && pred(ucs4[begin])) ++begin;
    while (end > begin && pred(ucs4[end - 1])) --end;
    if (begin == 0 && end == ucs4.size()) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData() + begin), end - begin);
}

// Boundaries of the grapheme clusters of `text`, the text's end included.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    QList<qsizetype> out;
    if (text.isEmpty()) {
        out.append(0);
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    out.append(0);
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        out.append(next);
        if (next >= text.size()) break;
    }
    if (out.last() != text.size()) out.append(text.size());
    return out;
}

bool isZeroWidthJoiner(char32_t u) { return u == 0x200D; }
bool isTag(char32_t u) { return u >= 0xE0020 && u <= 0xE007F; }

bool isEmojiComponent(char32_t u)
{
    return u == 0xFE0F || u == 0xFE0E || u == 0x20E3 || isZeroWidthJoiner(u) || isTag(u)
        || (u >= 0x1F3FB && u <= 0x1F3FF);
}

bool isRegionalIndicator(char32_t u) { return u >= 0x1F1E6 && u <= 0x1F1FF; }

// The one-time values of this module: compiled once, thread-safely, and
// read-only afterwards.
struct Expressions {
    // Separators that join a title to an application or document name.
    QStringList titleSeparators{QStringLiteral(" - "), QStringLiteral(" \u2013 "), QStringLiteral(" \u2014 "),
                                QStringLiteral(" | "), QStringLiteral(" \u00B7 "), QStringLiteral(" \u2022 "),
                                QStringLiteral(": "), QStringLiteral(" ")};
    QRegularExpression presentation{QStringLiteral("^\\p{Emoji_Presentation}$"),
                                    QRegularExpression::UseUnicodePropertiesOption};
    QRegularExpression pictographic{QStringLiteral("^\\p{Extended_Pictographic}$"),
                                    QRegularExpression::UseUnicodePropertiesOption};
};

const Expressions& expressions()
{
    static const Expressions e;  // thread-safe initialisation; read-only afterwards
    return e;
}

bool isEmojiCodePoint(char32_t u)
{
    const QString s = QString::fromUcs4(&u, 1);
    return expressions().presentation.match(s).hasMatch() || expressions().pictographic.match(s).hasMatch();
}

bool isPresentationEmoji(char32_t u)
{
    const QString s = QString::fromUcs4(&u, 1);
    return expressions().presentation.match(s).hasMatch();
}

// Whether a whole grapheme cluster reads as an emoji.
bool isEmojiCluster(QStringView cluster)
{
    const QList<uint> cps = cluster.toUcs4();
    if (cps.isEmpty()) return false;
    const char32_t first = cps.first();
    if (isRegionalIndicator(first)) return true;
    bool hasComponent = false;
    for (qsizetype i = 1; i < cps.size(); ++i)
        if (isEmojiComponent(cps[i])) hasComponent = true;
    if (cps.size() > 1 && hasComponent) {
        // Keycaps ("1\uFE0F\u20E3") and sequences over a pictograph.
        if (cps.contains(0x20E3u)) return true;
        if (cps.contains(0xFE0Eu)) return false;  // text presentation asked for
        return isEmojiCodePoint(first);
    }
    if (isPresentationEmoji(first)) return true;
    // Pictographs without a presentation selector count when they sit in the
    // emoji blocks (not ©, ® or ™ in running text).
    return first >= 0x1F000 && isEmojiCodePoint(first);
}

bool isAllWhitespace(QStringView cluster)
{
    for (char32_t u : cluster.toUcs4())
        if (!isWhitespaceOrNewline(u)) return false;
    return !cluster.isEmpty();
}

}  // namespace

// ---- Containment ----

bool contains(const QString& text, const QString& needle)
{
    if (needle.isEmpty()) return false;
    return nfc(text).contains(nfc(needle));
}

bool hasPrefix(const QString& text, const QString& prefix)
{
    if (prefix.isEmpty()) return false;
    return nfc(text).startsWith(nfc(prefix));
}

bool hasSuffix(const QString& text, const QString& suffix)
{
    if (suffix.isEmpty()) return false;
    return nfc(text).endsWith(nfc(suffix));
}

bool caseInsensitiveContains(const QString& text, const QString& needle)
{
    if (needle.isEmpty()) return false;
    return folded(text).contains(folded(needle));
}

bool localizedCaseInsensitiveContains(const QString& text, const QString& needle)
{
    if (needle.isEmpty()) return false;
    const QLocale locale;
    return locale.toLower(folded(text)).contains(locale.toLower(folded(needle)));
}

bool localizedStandardContains(const QString& text, const QString& needle)
{
    if (needle.isEmpty()) return false;
    return strippedOfDiacriticsAndCase(text).contains(strippedOfDiacriticsAndCase(needle));
}

TextRange rangeOf(const QString& text, const QString& needle, Qt::CaseSensitivity cs)
{
    if (needle.isEmpty()) return {};
    const qsizetype at = text.indexOf(needle, 0, cs);
    if (at < 0) return {};
    return {at, needle.size()};
}

// ---- Comparison ----

bool isCanonicallyEqual(const QString& a, const QString& b)
{
    return a == b || nfc(a) == nfc(b);
}

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    const int c = QString::localeAwareCompare(folded(a), folded(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int localizedStandardCompare(const QString& a, const QString& b)
{
    // Runs of digits compare by their value, everything else case-insensitively.
    const QString x = folded(a), y = folded(b);
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (x[i].isDigit() && y[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < x.size() && x[ei].isDigit()) ++ei;
            while (ej < y.size() && y[ej].isDigit()) ++ej;
            QString dx = x.mid(i, ei - i), dy = y.mid(j, ej - j);
            while (dx.size() > 1 && dx.front() == QLatin1Char('0')) dx.remove(0, 1);
            while (dy.size() > 1 && dy.front() == QLatin1Char('0')) dy.remove(0, 1);
            if (dx.size() != dy.size()) return dx.size() < dy.size() ? -1 : 1;
            if (const int c = dx.compare(dy)) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        qsizetype ei = i, ej = j;
        while (ei < x.size() && !x[ei].isDigit()) ++ei;
        while (ej < y.size() && !y[ej].isDigit()) ++ej;
        if (const int c = QString::localeAwareCompare(x.mid(i, ei - i), y.mid(j, ej - j))) return c < 0 ? -1 : 1;
        i = ei;
        j = ej;
    }
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    return 0;
}

QString canonicalComposed(const QString& text) { return nfc(text); }
QString canonicalDecomposed(const QString& text) { return text.normalized(QString::NormalizationForm_D); }

// ---- Case ----

QString lowercased(const QString& text) { return text.toLower(); }
QString uppercased(const QString& text) { return text.toUpper(); }

// ---- Splitting and trimming ----

QStringList componentsSeparatedBy(const QString& text, const QString& separator)
{
    if (separator.isEmpty()) return {text};
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString trimmingWhitespace(const QString& text) { return trimmed(text, isWhitespace); }
QString trimmingWhitespaceAndNewlines(const QString& text) { return trimmed(text, isWhitespaceOrNewline); }

QString removingPrefixIfPresent(const QString& text, const QString& prefix)
{
    if (prefix.isEmpty() || !text.startsWith(prefix)) return text;
    return text.mid(prefix.size());
}

QString removingSuffixIfPresent(const QString& text, const QString& suffix)
{
    if (suffix.isEmpty() || !text.endsWith(suffix)) return text;
    return text.left(text.size() - suffix.size());
}

QString replacingOccurrences(const QString& text, const QString& target, const QString& replacement)
{
    if (target.isEmpty()) return text;
    QString out = text;
    out.replace(target, replacement);
    return out;
}

// ---- Clean-up of titles ----

QString removingInvisibleControlCharacters(const QString& text)
{
    const QList<uint> cps = text.toUcs4();
    QList<char32_t> kept;
    kept.reserve(cps.size());
    bool changed = false;
    for (qsizetype i = 0; i < cps.size(); ++i) {
        const char32_t u = cps[i];
        const auto cat = QChar::category(u);
        if (cat != QChar::Other_Control && cat != QChar::Other_Format) {
            kept.append(u);
            continue;
        }
        // Keep the joiners and tags that hold an emoji sequence together.
        const bool afterPictograph = !kept.isEmpty()
            && (isEmojiCodePoint(kept.last()) || isEmojiComponent(kept.last()));
        if (isZeroWidthJoiner(u) && afterPictograph && i + 1 < qsizetype(cps.size())
            && isEmojiCodePoint(cps[i + 1])) {
            kept.append(u);
            continue;
        }
        if (isTag(u) && !kept.isEmpty() && (kept.last() == 0x1F3F4 || isTag(kept.last()))) {
            kept.append(u);
            continue;
        }
        changed = true;
    }
    if (!changed) return text;
    return QString::fromUcs4(kept.constData(), kept.size());
}

QString removingTrailingEmojiAndWhitespace(const QString& text)
{
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    qsizetype end = bounds.size() - 1;  // index into bounds of the current end
    while (end > 0) {
        const qsizetype from = bounds[end - 1];
        const QStringView cluster = QStringView(text).mid(from, bounds[end] - from);
        if (!isAllWhitespace(cluster) && !isEmojiCluster(cluster)) break;
        --end;
    }
    return text.left(bounds[end]);
}

std::optional<QString> removingTitlePrefixesAndSuffixes(const QString& title,
                                                        const QString& prefixOrSuffix,
                                                        bool alsoRemoveIfFullString)
{
    const QString t = trimmingWhitespaceAndNewlines(title);
    const QString p = trimmingWhitespaceAndNewlines(prefixOrSuffix);
    if (p.isEmpty()) return t.isEmpty() ? std::nullopt : std::optional<QString>(title);
    if (isCanonicallyEqual(t, p)) {
        if (alsoRemoveIfFullString) return std::nullopt;
        return title;
    }
    const QStringList& kSeparators = expressions().titleSeparators;
    QString result = t;
    if (hasPrefix(result, p)) {
        const QString rest = result.mid(p.size());
        for (const QString& sep : kSeparators) {
            if (rest.startsWith(sep)) { result = rest.mid(sep.size()); break; }
        }
    }
    if (hasSuffix(result, p)) {
        const QString rest = result.left(result.size() - p.size());
        for (const QString& sep : kSeparators) {
            if (rest.endsWith(sep)) { result = rest.left(rest.size() - sep.size()); break; }
        }
    }
    result = trimmingWhitespaceAndNewlines(result);
    if (result.isEmpty()) return std::nullopt;
    return result;
}

// ---- Grapheme clusters and truncation ----

qsizetype graphemeCount(const QString& text) { return graphemeBoundaries(text).size() - 1; }

QString prefixGraphemes(const QString& text, qsizetype count)
{
    if (count <= 0) return {};
    const QList<qsizetype> b = graphemeBoundaries(text);
    if (count >= b.size() - 1) return text;
    return text.left(b[count]);
}

QString suffixGraphemes(const QString& text, qsizetype count)
{
    if (count <= 0) return {};
    const QList<qsizetype> b = graphemeBoundaries(text);
    const qsizetype n = b.size() - 1;
    if (count >= n) return text;
    return text.mid(b[n - count]);
}

QString truncated(const QString& text, qsizetype length, TruncatePosition at, const QString& ellipsis)
{
    if (length < 0) length = 0;
    if (graphemeCount(text) <= length) return text;
    switch (at) {
    case TruncatePosition::head:
        return ellipsis + suffixGraphemes(text, length);
    case TruncatePosition::middle:
        return prefixGraphemes(text, (length + 1) / 2) + ellipsis + suffixGraphemes(text, length / 2);
    case TruncatePosition::tail:
        break;
    }
    return prefixGraphemes(text, length) + ellipsis;
}

// ---- TextCheckingResult ----

TextCheckingResult::TextCheckingResult(const QString& subject, std::vector<TextRange> ranges)
    : m_subject(subject), m_ranges(std::move(ranges))
{
}

TextRange TextCheckingResult::rangeAt(qsizetype index) const
{
    if (index < 0 || index >= numberOfRanges()) return {};
    return m_ranges[size_t(index)];
}

std::optional<QString> TextCheckingResult::captured(qsizetype index) const
{
    const TextRange r = rangeAt(index);
    if (!r.isFound()) return std::nullopt;
    return m_subject.mid(r.location, r.length);
}

QString TextCheckingResult::capturedText(qsizetype index) const { return captured(index).value_or(QString()); }

// ---- RegularExpression ----

RegularExpression::RegularExpression(const QString& pattern, Options options)
    : m_pattern(pattern), m_options(options)
{
    QRegularExpression::PatternOptions qo = QRegularExpression::UseUnicodePropertiesOption;
    if (options & CaseInsensitive) qo |= QRegularExpression::CaseInsensitiveOption;
    if (options & AllowCommentsAndWhitespace) qo |= QRegularExpression::ExtendedPatternSyntaxOption;
    if (options & DotMatchesLineSeparators) qo |= QRegularExpression::DotMatchesEverythingOption;
    if (options & AnchorsMatchLines) qo |= QRegularExpression::MultilineOption;
    const QString source = (options & IgnoreMetacharacters) ? QRegularExpression::escape(pattern) : pattern;
    m_re = QRegularExpression(source, qo);
    m_compiled = m_re.isValid();
    if (m_compiled) m_re.optimize();
}

std::optional<RegularExpression> RegularExpression::make(const QString& pattern, Options options)
{
    RegularExpression re(pattern, options);
    if (!re.isValid()) return std::nullopt;
    return re;
}

bool RegularExpression::isValid() const { return m_compiled; }
QString RegularExpression::errorString() const { return m_compiled ? QString() : m_re.errorString(); }
qsizetype RegularExpression::numberOfCaptureGroups() const { return m_compiled ? m_re.captureCount() : 0; }

namespace {

struct Window {
    qsizetype offset = 0;
    QStringView view;
};

Window windowOf(const QString& text, TextRange range)
{
    if (!range.isFound()) return {0, QStringView(text)};
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype len = std::clamp<qsizetype>(range.length, 0, text.size() - from);
    return {from, QStringView(text).mid(from, len)};
}

TextCheckingResult resultOf(const QString& text, const QRegularExpressionMatch& m, qsizetype offset,
                            qsizetype groups)
{
    std::vector<TextRange> ranges;
    ranges.reserve(size_t(groups + 1));
    for (int i = 0; i <= groups; ++i) {
        if (!m.hasCaptured(i)) ranges.push_back({});
        else ranges.push_back({m.capturedStart(i) + offset, m.capturedLength(i)});
    }
    return TextCheckingResult(text, std::move(ranges));
}

QRegularExpression::MatchOptions qtMatchOptions(RegularExpression::MatchingOptions options)
{
    QRegularExpression::MatchOptions o = QRegularExpression::NoMatchOption;
    if (options & RegularExpression::Anchored) o |= QRegularExpression::AnchorAtOffsetMatchOption;
    return o;
}

}  // namespace

std::optional<TextCheckingResult> RegularExpression::firstMatch(const QString& text, MatchingOptions options,
                                                                TextRange range) const
{
    if (!m_compiled) return std::nullopt;
    const Window w = windowOf(text, range);
    const QRegularExpressionMatch m =
        m_re.match(w.view, 0, QRegularExpression::NormalMatch, qtMatchOptions(options));
    if (!m.hasMatch()) return std::nullopt;
    return resultOf(text, m, w.offset, m_re.captureCount());
}

std::vector<TextCheckingResult> RegularExpression::matches(const QString& text, MatchingOptions options,
                                                           TextRange range) const
{
    std::vector<TextCheckingResult> out;
    if (!m_compiled) return out;
    const Window w = windowOf(text, range);
    const qsizetype groups = m_re.captureCount();
    if (options & Anchored) {
        // Every match must start where the previous one ended.
        qsizetype at = 0;
        while (at <= w.view.size()) {
            const auto m = m_re.match(w.view, at, QRegularExpression::NormalMatch,
                                          QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch()) break;
            out.push_back(resultOf(text, m, w.offset, groups));
            if (m.capturedLength(0) == 0) break;
            at = m.capturedEnd(0);
        }
        return out;
    }
    auto it = m_re.globalMatch(w.view);
    while (it.hasNext()) out.push_back(resultOf(text, it.next(), w.offset, groups));
    return out;
}

qsizetype RegularExpression::numberOfMatches(const QString& text, MatchingOptions options) const
{
    return qsizetype(matches(text, options).size());
}

TextRange RegularExpression::rangeOfFirstMatch(const QString& text, MatchingOptions options) const
{
    const auto m = firstMatch(text, options);
    return m ? m->range() : TextRange{};
}

QString RegularExpression::replacementString(const TextCheckingResult& result, const QString& templ) const
{
    const qsizetype groups = result.numberOfRanges() - 1;
    const QStringList names = m_compiled ? m_re.namedCaptureGroups() : QStringList();
    QString out;
    out.reserve(templ.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 < templ.size()) out.append(templ[++i]);
            continue;
        }
        if (c != QLatin1Char('$') || i + 1 >= templ.size()) {
            out.append(c);
            continue;
        }
        const QChar next = templ[i + 1];
        if (next >= QLatin1Char('0') && next <= QLatin1Char('9')) {
            qsizetype group = next.unicode() - '0';
            i += 1;
            // Further digits are taken while they still name an existing group.
            while (i + 1 < templ.size() && templ[i + 1] >= QLatin1Char('0') && templ[i + 1] <= QLatin1Char('9')) {
                const qsizetype candidate = group * 10 + (templ[i + 1].unicode() - '0');
                if (candidate > groups) break;
                group = candidate;
                ++i;
            }
            if (group <= groups) out.append(result.capturedText(group));
            continue;
        }
        if (next == QLatin1Char('{')) {
            const qsizetype close = templ.indexOf(QLatin1Char('}'), i + 2);
            if (close > 0) {
                const QString name = templ.mid(i + 2, close - i - 2);
                const qsizetype index = names.indexOf(name);
                if (index > 0) {
                    out.append(result.capturedText(index));
                    i = close;
                    continue;
                }
            }
        }
        out.append(c);
    }
    return out;
}

QString RegularExpression::stringByReplacingMatches(const QString& text, const QString& templ,
                                                    MatchingOptions options) const
{
    const auto all = matches(text, options);
    if (all.empty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const auto& m : all) {
        const TextRange r = m.range();
        out.append(QStringView(text).mid(at, r.location - at));
        out.append(replacementString(m, templ));
        at = r.end();
    }
    out.append(QStringView(text).mid(at));
    return out;
}

QString RegularExpression::escapedPattern(const QString& text) { return QRegularExpression::escape(text); }

QString RegularExpression::escapedTemplate(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('$')) out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

// ---- String-side helpers ----

bool matches(const QString& text, const RegularExpression& re, RegularExpression::MatchingOptions options)
{
    return re.firstMatch(text, options).has_value();
}

bool matches(const QString& text, const RegularExpression* re, RegularExpression::MatchingOptions options)
{
    return re && matches(text, *re, options);
}

std::optional<TextCheckingResult> firstMatch(const QString& text, const RegularExpression& re,
                                             RegularExpression::MatchingOptions options)
{
    return re.firstMatch(text, options);
}

std::optional<TextCheckingResult> firstMatch(const QString& text, const RegularExpression* re,
                                             RegularExpression::MatchingOptions options)
{
    if (!re) return std::nullopt;
    return re->firstMatch(text, options);
}

QString replacing(const QString& text, const RegularExpression& re, const QString& templ,
                  RegularExpression::MatchingOptions options)
{
    return re.stringByReplacingMatches(text, templ, options);
}

QString replacing(const QString& text, const RegularExpression* re, const QString& templ,
                  RegularExpression::MatchingOptions options)
{
    if (!re) return text;
    return re->stringByReplacingMatches(text, templ, options);
}

}  // namespace Text
