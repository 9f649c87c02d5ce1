#include "HalvikDatabase/rules/PredicateSql.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace {

bool isPlainIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    bool atStart = true;
    int dots = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
        const bool digit = u >= u'0' && u <= u'9';
        if (u == u'.') {
            if (atStart || ++dots > 1)
                return false;
            atStart = true;
            continue;
        }
        if (!(letter || (digit && !atStart)))
            return false;
        atStart = false;
    }
    return !atStart;
}

// "table.column" → "table"."column"; the parts are plain identifiers already.
QString quotedIdentifier(const QString& name)
{
    QStringList parts = name.split(QLatin1Char('.'));
    for (auto& part : parts)
        part = QLatin1Char('"') + part + QLatin1Char('"');
    return parts.join(QLatin1Char('.'));
}

QString escapedForLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

qint64 codePointCount(const QString& text)
{
    qint64 count = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
            ++index;
        ++count;
    }
    return count;
}

struct Part {
    QString sql;
    QVariantList bindings;
    bool exact = true;
};

// Well below SQLite's limit on LIKE patterns (50 000 bytes) even in UTF-8.
constexpr qsizetype kLongestLikeValue = 10000;

const QString kAll = QStringLiteral("1");
const QString kNone = QStringLiteral("0");

Part unfiltered()
{
    return Part{kAll, {}, false};
}

Part translateComparison(const Predicate& predicate, const PredicateSqlColumns& columns, PredicateSqlOptions options)
{
    const auto column = columns.column(predicate.field());
    if (!column || predicateFieldIsList(predicate.field()) || predicate.comparisonOperator() == PredicateOperator::matches)
        return unfiltered();
    const ComparisonOptions comparisonOptions = predicate.options();
    const auto op = predicate.comparisonOperator();
    if (op != PredicateOperator::equals && predicate.value().isEmpty())
        return Part{kNone, {}, true};  // an empty text is never contained, a prefix or a suffix
    const bool folded = comparisonOptions.caseInsensitive || comparisonOptions.diacriticInsensitive;
    if (folded && !options.foldingFunctionAvailable)
        return unfiltered();

    const QString name = quotedIdentifier(*column);
    const QString subject = folded ? QStringLiteral("%1(%2, %3)")
                                         .arg(QLatin1String(predicateFoldFunctionName), name)
                                         .arg(comparisonOptions.rawValue())
                                   : name;
    const QString value = foldForComparison(predicate.value(), comparisonOptions);
    if (op != PredicateOperator::equals && value.isEmpty())
        return Part{kNone, {}, true};  // folding removed everything: nothing can match

    // LIKE folds ASCII letters itself, which agrees with the comparison only
    // when both sides are case-folded already. SQLite refuses very long LIKE
    // patterns; those compare with instr/substr, exact on folded texts too.
    const bool useLike = comparisonOptions.caseInsensitive && value.size() <= kLongestLikeValue;
    const QString guard = QStringLiteral("(%1 IS NOT NULL AND ").arg(name);
    switch (op) {
    case PredicateOperator::equals:
        return Part{guard + subject + QStringLiteral(" = ?)"), {value}, true};
    case PredicateOperator::contains:
        if (useLike)
            return Part{guard + subject + QStringLiteral(" LIKE ? ESCAPE '\\')"),
                        {QStringLiteral("%") + escapedForLike(value) + QStringLiteral("%")}, true};
        return Part{guard + QStringLiteral("instr(%1, ?) > 0)").arg(subject), {value}, true};
    case PredicateOperator::beginsWith:
        if (useLike)
            return Part{guard + subject + QStringLiteral(" LIKE ? ESCAPE '\\')"),
                        {escapedForLike(value) + QStringLiteral("%")}, true};
        return Part{guard + QStringLiteral("substr(%1, 1, ?) = ?)").arg(subject), {codePointCount(value), value}, true};
    case PredicateOperator::endsWith:
        if (useLike)
            return Part{guard + subject + QStringLiteral(" LIKE ? ESCAPE '\\')"),
                        {QStringLiteral("%") + escapedForLike(value)}, true};
        return Part{guard + QStringLiteral("length(%1) >= ? AND substr(%1, -?) = ?)").arg(subject),
                    {codePointCount(value), codePointCount(value), value}, true};
    case PredicateOperator::matches:
        break;
    }
    return unfiltered();
}

Part translate(const Predicate& predicate, const PredicateSqlColumns& columns, PredicateSqlOptions options)
{
    switch (predicate.kind()) {
    case Predicate::Kind::constant:
        return Part{predicate.constantValue() ? kAll : kNone, {}, true};
    case Predicate::Kind::comparison:
        return translateComparison(predicate, columns, options);
    case Predicate::Kind::negation: {
        // The negation of a superset is no superset: only exact parts can be negated.
        Part inner = translate(predicate.subpredicates().front(), columns, options);
        if (!inner.exact)
            return unfiltered();
        return Part{QStringLiteral("(NOT %1)").arg(inner.sql), inner.bindings, true};
    }
    case Predicate::Kind::conjunction:
    case Predicate::Kind::disjunction: {
        const bool isAnd = predicate.kind() == Predicate::Kind::conjunction;
        Part result{QString(), {}, true};
        QStringList pieces;
        bool matchesEverything = false;
        for (const auto& child : predicate.subpredicates()) {
            Part part = translate(child, columns, options);
            if (isAnd && part.sql == kNone)
                return Part{kNone, {}, true};  // nothing can match, whatever the other members say
            result.exact = result.exact && part.exact;
            if (part.sql == (isAnd ? kAll : kNone))
                continue;
            if (!isAnd && part.sql == kAll) {
                matchesEverything = true;
                continue;
            }
            pieces << part.sql;
            result.bindings << part.bindings;
        }
        if (matchesEverything) {
            result.sql = kAll;
            result.bindings.clear();
        } else if (pieces.isEmpty()) {
            result.sql = isAnd ? kAll : kNone;
        } else {
            result.sql = QLatin1Char('(') + pieces.join(isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                         QLatin1Char(')');
        }
        return result;
    }
    }
    return unfiltered();
}

void foldFunction(sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
{
    if (argumentCount != 2 || sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const int bytes = sqlite3_value_bytes(arguments[0]);
    const int options = sqlite3_value_int(arguments[1]);
    const QByteArray folded =
        foldForComparison(QString::fromUtf8(text, bytes), ComparisonOptions::fromRawValue(options)).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool PredicateSqlColumns::set(PredicateField field, const QString& columnName)
{
    if (!isPlainIdentifier(columnName))
        return false;
    m_columns[field] = columnName;
    return true;
}

std::optional<QString> PredicateSqlColumns::column(PredicateField field) const
{
    if (auto found = m_columns.find(field); found != m_columns.end())
        return found->second;
    return std::nullopt;
}

PredicateSqlTranslation translatePredicateToSql(const Predicate& predicate, const PredicateSqlColumns& columns,
                                                PredicateSqlOptions options)
{
    Part part = translate(predicate, columns, options);
    return PredicateSqlTranslation{part.sql, part.bindings, part.exact};
}

int registerPredicateSqlFunctions(sqlite3* connection)
{
    return sqlite3_create_function_v2(connection, predicateFoldFunctionName, 2,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, foldFunction,
                                      nullptr, nullptr, nullptr);
}
