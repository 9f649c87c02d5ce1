#pragma once

#include "HalvikDatabase/rules/Predicate.h"

#include <QString>
#include <QVariantList>

#include <map>
#include <optional>

struct sqlite3;

// Translation of a predicate into a WHERE fragment with bound parameters.
// Values never become part of the SQL text: every value is a '?' parameter.
// Column names come from the caller and must be plain identifiers
// ("column" or "table.column").

// Which column holds each field. Fields without a column are evaluated in C++.
class PredicateSqlColumns {
public:
    // Answers false (and maps nothing) for a name that is not a plain identifier.
    bool set(PredicateField field, const QString& columnName);
    std::optional<QString> column(PredicateField field) const;

private:
    std::map<PredicateField, QString> m_columns;
};

struct PredicateSqlOptions {
    // The connection has the functions of registerPredicateSqlFunctions, so
    // case- and diacritic-insensitive comparisons can run in SQL.
    bool foldingFunctionAvailable = false;
};

struct PredicateSqlTranslation {
    // A boolean SQL expression ("1" when nothing can be filtered in SQL).
    QString whereClause;
    // The values of the clause's '?' parameters, in order of appearance
    // (QString or qint64).
    QVariantList bindings;
    // True when the clause selects exactly the rows the predicate matches.
    // False when parts could not be expressed in SQL (regular expressions,
    // list fields, unmapped fields, folding without the SQL function): then
    // the clause selects a superset and each selected row must still be
    // checked with Predicate::evaluate.
    bool isExact = true;
};

// The translation assumes that stored texts are in canonical composed form
// (NFC), as the comparisons in C++ compare them.
PredicateSqlTranslation translatePredicateToSql(const Predicate& predicate, const PredicateSqlColumns& columns,
                                                PredicateSqlOptions options = {});

// The SQL function the translation uses for folded comparisons:
// halvik_fold(text, options) gives foldForComparison(text, options), NULL for NULL.
inline constexpr const char* predicateFoldFunctionName = "halvik_fold";
// Registers it on a connection (deterministic, UTF-8). Answers an SQLite result code.
int registerPredicateSqlFunctions(sqlite3* connection);
