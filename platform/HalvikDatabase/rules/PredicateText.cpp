// The text form of predicates: formatting and a strict, bounded parser.

#include "HalvikDatabase/rules/Predicate.h"

namespace {

// MARK: - Formatting

QString operatorText(PredicateOperator op)
{
    switch (op) {
    case PredicateOperator::equals: return QStringLiteral("==");
    case PredicateOperator::contains: return QStringLiteral("CONTAINS");
    case PredicateOperator::beginsWith: return QStringLiteral("BEGINSWITH");
    case PredicateOperator::endsWith: return QStringLiteral("ENDSWITH");
    case PredicateOperator::matches: return QStringLiteral("MATCHES");
    }
    return {};
}

void appendEscapedUnit(QString& out, char16_t unit)
{
    out += QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
}

QString quoted(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype index = 0; index < value.size(); ++index) {
        const QChar c = value.at(index);
        const char16_t unit = c.unicode();
        if (c.isHighSurrogate() && index + 1 < value.size() && value.at(index + 1).isLowSurrogate()) {
            out += c;
            out += value.at(++index);
            continue;
        }
        switch (unit) {
        case u'"': out += QStringLiteral("\\\""); continue;
        case u'\\': out += QStringLiteral("\\\\"); continue;
        case u'\n': out += QStringLiteral("\\n"); continue;
        case u'\r': out += QStringLiteral("\\r"); continue;
        case u'\t': out += QStringLiteral("\\t"); continue;
        default: break;
        }
        if (unit < 0x20 || unit == 0x7f || c.isSurrogate() || unit == 0x2028 || unit == 0x2029)
            appendEscapedUnit(out, unit);
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

void formatInto(const Predicate& predicate, QString& out);

void formatOperand(const Predicate& predicate, QString& out)
{
    const auto kind = predicate.kind();
    if (kind == Predicate::Kind::conjunction || kind == Predicate::Kind::disjunction) {
        out += QLatin1Char('(');
        formatInto(predicate, out);
        out += QLatin1Char(')');
    } else {
        formatInto(predicate, out);
    }
}

void formatInto(const Predicate& predicate, QString& out)
{
    switch (predicate.kind()) {
    case Predicate::Kind::constant:
        out += predicate.constantValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        return;
    case Predicate::Kind::comparison: {
        out += predicateFieldKey(predicate.field());
        out += QLatin1Char(' ');
        out += operatorText(predicate.comparisonOperator());
        const auto options = predicate.options();
        if (options.caseInsensitive || options.diacriticInsensitive) {
            out += QLatin1Char('[');
            if (options.caseInsensitive)
                out += QLatin1Char('c');
            if (options.diacriticInsensitive)
                out += QLatin1Char('d');
            out += QLatin1Char(']');
        }
        out += QLatin1Char(' ');
        out += quoted(predicate.value());
        return;
    }
    case Predicate::Kind::conjunction:
    case Predicate::Kind::disjunction: {
        const QString separator = predicate.kind() == Predicate::Kind::conjunction ? QStringLiteral(" AND ")
                                                                                    : QStringLiteral(" OR ");
        bool first = true;
        for (const auto& child : predicate.subpredicates()) {
            if (!first)
                out += separator;
            first = false;
            formatOperand(child, out);
        }
        return;
    }
    case Predicate::Kind::negation:
        out += QStringLiteral("NOT ");
        formatOperand(predicate.subpredicates().front(), out);
        return;
    }
}

// MARK: - Parsing

class Parser {
public:
    explicit Parser(const QString& text) : m_text(text) {}

    std::optional<Predicate> parseAll()
    {
        auto result = parseOr(0);
        if (!result)
            return std::nullopt;
        skipSpace();
        if (m_position != m_text.size())
            return fail(QStringLiteral("unexpected text"));
        return result;
    }

    QString error() const { return m_error; }
    qsizetype errorOffset() const { return m_errorOffset; }

private:
    const QString& m_text;
    qsizetype m_position = 0;
    QString m_error;
    qsizetype m_errorOffset = -1;

    std::nullopt_t fail(const QString& message)
    {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("%1 at offset %2").arg(message).arg(m_position);
            m_errorOffset = m_position;
        }
        return std::nullopt;
    }

    void skipSpace()
    {
        while (m_position < m_text.size() && (m_text.at(m_position) == QLatin1Char(' ') ||
                                              m_text.at(m_position) == QLatin1Char('\t') ||
                                              m_text.at(m_position) == QLatin1Char('\n') ||
                                              m_text.at(m_position) == QLatin1Char('\r')))
            ++m_position;
    }

    static bool isWordStart(QChar c)
    {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               c == QLatin1Char('_');
    }
    static bool isWordPart(QChar c)
    {
        return isWordStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
    }

    // The next word (letters, digits, '_' and '.'), without consuming it.
    QString peekWord()
    {
        skipSpace();
        qsizetype end = m_position;
        if (end < m_text.size() && isWordStart(m_text.at(end))) {
            while (end < m_text.size() && isWordPart(m_text.at(end)))
                ++end;
        }
        return m_text.mid(m_position, end - m_position);
    }

    bool takeKeyword(const char* keyword)
    {
        const QString word = peekWord();
        if (word.compare(QLatin1String(keyword), Qt::CaseInsensitive) != 0)
            return false;
        m_position += word.size();
        return true;
    }

    bool takeChar(char c)
    {
        skipSpace();
        if (m_position < m_text.size() && m_text.at(m_position) == QLatin1Char(c)) {
            ++m_position;
            return true;
        }
        return false;
    }

    std::optional<Predicate> parseOr(int depth)
    {
        std::vector<Predicate> members;
        auto first = parseAnd(depth);
        if (!first)
            return std::nullopt;
        members.push_back(*first);
        while (takeKeyword("OR")) {
            auto next = parseAnd(depth);
            if (!next)
                return std::nullopt;
            members.push_back(*next);
        }
        return Predicate::orPredicate(std::move(members));
    }

    std::optional<Predicate> parseAnd(int depth)
    {
        std::vector<Predicate> members;
        auto first = parseUnary(depth);
        if (!first)
            return std::nullopt;
        members.push_back(*first);
        while (takeKeyword("AND")) {
            auto next = parseUnary(depth);
            if (!next)
                return std::nullopt;
            members.push_back(*next);
        }
        return Predicate::andPredicate(std::move(members));
    }

    std::optional<Predicate> parseUnary(int depth)
    {
        if (depth >= Predicate::maximumDepth)
            return fail(QStringLiteral("nested too deeply"));
        if (takeKeyword("NOT")) {
            auto operand = parseUnary(depth + 1);
            if (!operand)
                return std::nullopt;
            return Predicate::notPredicate(*operand);
        }
        if (takeChar('(')) {
            auto inner = parseOr(depth + 1);
            if (!inner)
                return std::nullopt;
            if (!takeChar(')'))
                return fail(QStringLiteral("expected ')'"));
            return inner;
        }
        if (takeKeyword("TRUE"))
            return Predicate::truePredicate();
        if (takeKeyword("FALSE"))
            return Predicate::falsePredicate();
        return parseComparison();
    }

    std::optional<Predicate> parseComparison()
    {
        const QString key = peekWord();
        if (key.isEmpty())
            return fail(QStringLiteral("expected a field"));
        const auto field = predicateFieldFromKey(key);
        if (!field)
            return fail(QStringLiteral("unknown field \"%1\"").arg(key.left(64)));
        m_position += key.size();

        std::optional<PredicateOperator> op;
        skipSpace();
        if (m_text.mid(m_position, 2) == QLatin1String("==")) {
            m_position += 2;
            op = PredicateOperator::equals;
        } else if (takeKeyword("CONTAINS")) {
            op = PredicateOperator::contains;
        } else if (takeKeyword("BEGINSWITH")) {
            op = PredicateOperator::beginsWith;
        } else if (takeKeyword("ENDSWITH")) {
            op = PredicateOperator::endsWith;
        } else if (takeKeyword("MATCHES")) {
            op = PredicateOperator::matches;
        } else {
            return fail(QStringLiteral("expected an operator"));
        }

        ComparisonOptions options;
        if (m_position < m_text.size() && m_text.at(m_position) == QLatin1Char('[')) {
            ++m_position;
            bool any = false;
            while (m_position < m_text.size() && m_text.at(m_position) != QLatin1Char(']')) {
                const QChar c = m_text.at(m_position);
                if (c == QLatin1Char('c') && !options.caseInsensitive)
                    options.caseInsensitive = true;
                else if (c == QLatin1Char('d') && !options.diacriticInsensitive)
                    options.diacriticInsensitive = true;
                else
                    return fail(QStringLiteral("unknown comparison option"));
                any = true;
                ++m_position;
            }
            if (m_position >= m_text.size() || !any)
                return fail(QStringLiteral("bad comparison options"));
            ++m_position;
        }

        auto value = parseString();
        if (!value)
            return std::nullopt;
        Predicate comparison = Predicate::comparison(*field, *op, *value, options);
        if (!comparison.isValid())
            return fail(QStringLiteral("invalid regular expression"));
        return comparison;
    }

    static int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    std::optional<QString> parseString()
    {
        skipSpace();
        if (m_position >= m_text.size() || m_text.at(m_position) != QLatin1Char('"'))
            return fail(QStringLiteral("expected a quoted text"));
        ++m_position;
        QString value;
        while (m_position < m_text.size()) {
            const QChar c = m_text.at(m_position++);
            if (c == QLatin1Char('"'))
                return value;
            if (c.unicode() < 0x20)
                return fail(QStringLiteral("control character in text"));
            if (c != QLatin1Char('\\')) {
                value += c;
                continue;
            }
            if (m_position >= m_text.size())
                break;
            const QChar escape = m_text.at(m_position++);
            switch (escape.unicode()) {
            case u'"': value += QLatin1Char('"'); break;
            case u'\\': value += QLatin1Char('\\'); break;
            case u'n': value += QLatin1Char('\n'); break;
            case u'r': value += QLatin1Char('\r'); break;
            case u't': value += QLatin1Char('\t'); break;
            case u'u': {
                if (m_position + 4 > m_text.size())
                    return fail(QStringLiteral("bad \\u escape"));
                int unit = 0;
                for (int digit = 0; digit < 4; ++digit) {
                    const int v = hexValue(m_text.at(m_position + digit));
                    if (v < 0)
                        return fail(QStringLiteral("bad \\u escape"));
                    unit = unit * 16 + v;
                }
                m_position += 4;
                value += QChar(char16_t(unit));
                break;
            }
            default:
                return fail(QStringLiteral("unknown escape"));
            }
        }
        return fail(QStringLiteral("unterminated text"));
    }
};

}  // namespace

QString Predicate::format() const
{
    QString out;
    formatInto(*this, out);
    return out;
}

std::optional<Predicate> Predicate::parse(const QString& text, QString* error, qsizetype* errorOffset)
{
    if (errorOffset) *errorOffset = -1;
    if (text.size() > maximumTextLength) {
        if (error)
            *error = QStringLiteral("text longer than %1 characters").arg(maximumTextLength);
        return std::nullopt;
    }
    Parser parser(text);
    auto result = parser.parseAll();
    if (!result && error)
        *error = parser.error();
    if (!result && errorOffset)
        *errorOffset = parser.errorOffset();
    return result;
}
