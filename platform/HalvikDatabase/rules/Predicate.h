#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// Rules: a typed predicate over the fields of a recorded activity.
//
// A predicate is an immutable value: a constant, a comparison of one field
// with a text, or a conjunction, disjunction or negation of predicates. It has
// a text form that parses back to an equal predicate:
//
//     windowTitle CONTAINS[cd] "report" AND NOT (documentPath BEGINSWITH "/tmp/")
//
// Operators: ==, CONTAINS, BEGINSWITH, ENDSWITH, MATCHES (a regular expression
// that must match the whole text); options in brackets after the operator:
// c (case-insensitive), d (diacritic-insensitive). AND binds tighter than OR;
// NOT binds tightest. Constants are TRUE and FALSE. Texts are in double
// quotes with the escapes \" \\ \n \r \t and \uXXXX.
//
// Comparison semantics: texts are compared under canonical equivalence; an
// absent field matches nothing (so NOT makes it match); an empty text is never
// contained in, a prefix of or a suffix of anything; a list field (the path
// components) matches when any of its elements does.

enum class PredicateField {
    applicationBundleIdentifier,  // "application.bundleIdentifier"
    applicationTitle,             // "application.title"
    applicationExecutable,        // "application.executable"
    windowTitle,                  // "windowTitle"
    documentTitle,                // "documentTitle"
    documentPath,                 // "documentPath"
    url,                          // "url"
    pathComponents,               // "pathComponents" (a list)
};

// The key of a field in the text form, and back (absent for unknown keys).
QString predicateFieldKey(PredicateField field);
std::optional<PredicateField> predicateFieldFromKey(const QString& key);
bool predicateFieldIsList(PredicateField field);
const std::vector<PredicateField>& allPredicateFields();

enum class PredicateOperator {
    equals,      // ==
    contains,    // CONTAINS
    beginsWith,  // BEGINSWITH
    endsWith,    // ENDSWITH
    matches,     // MATCHES
};

struct ComparisonOptions {
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;

    static constexpr ComparisonOptions none() { return {}; }
    static constexpr ComparisonOptions caseAndDiacriticInsensitive() { return {true, true}; }
    // Bit 0: case-insensitive, bit 1: diacritic-insensitive.
    constexpr int rawValue() const { return (caseInsensitive ? 1 : 0) | (diacriticInsensitive ? 2 : 0); }
    static constexpr ComparisonOptions fromRawValue(int raw) { return {(raw & 1) != 0, (raw & 2) != 0}; }

    friend constexpr bool operator==(const ComparisonOptions&, const ComparisonOptions&) = default;
};

// The text a comparison under `options` actually compares: canonical
// composition, then case folding and removal of diacritics as asked.
QString foldForComparison(const QString& text, ComparisonOptions options);

// What a predicate is evaluated against. The storage layer's activities, the
// helper's samples and plain test values all adopt it.
class PredicateSubject {
public:
    virtual ~PredicateSubject() = default;
    // The text of a scalar field; absent when the subject has none.
    virtual std::optional<QString> stringValue(PredicateField field) const = 0;
    // The elements of a list field; absent when the subject has none.
    virtual std::optional<QStringList> stringListValue(PredicateField field) const { return std::nullopt; }
};

// A plain set of field values.
// The folded texts of one subject, made once each while several predicates
// (or several comparisons of one predicate) are evaluated against it. Lives
// no longer than the subject.
class PredicateEvaluationCache {
public:
    explicit PredicateEvaluationCache(const PredicateSubject& subject) : m_subject(subject) {}

    const PredicateSubject& subject() const { return m_subject; }
    // foldForComparison of the field's text / elements under the options.
    const std::optional<QString>& folded(PredicateField field, ComparisonOptions options);
    const std::optional<QStringList>& foldedList(PredicateField field, ComparisonOptions options);

private:
    static constexpr int kFieldCount = 8;
    static constexpr int kOptionCount = 4;
    const PredicateSubject& m_subject;
    std::optional<QString> m_texts[kFieldCount][kOptionCount];
    std::optional<QStringList> m_lists[kFieldCount][kOptionCount];
    bool m_made[kFieldCount][kOptionCount] = {};
};

struct PredicateFields final : PredicateSubject {
    std::optional<QString> applicationBundleIdentifier;
    std::optional<QString> applicationTitle;
    std::optional<QString> applicationExecutable;
    std::optional<QString> windowTitle;
    std::optional<QString> documentTitle;
    std::optional<QString> documentPath;
    std::optional<QString> url;
    std::optional<QStringList> pathComponents;

    std::optional<QString> stringValue(PredicateField field) const override;
    std::optional<QStringList> stringListValue(PredicateField field) const override;
};

class Predicate {
public:
    enum class Kind { constant, comparison, conjunction, disjunction, negation };

    // Bounds of the text form the parser accepts.
    static constexpr int maximumTextLength = 256 * 1024;  // UTF-16 units
    static constexpr int maximumDepth = 32;              // nested groups and negations

    // FALSE (so that predicates can live in containers that need a default).
    Predicate();

    static Predicate truePredicate();
    static Predicate falsePredicate();
    // A comparison. A MATCHES pattern is compiled here, once; a pattern that
    // does not compile matches nothing and makes the predicate invalid (the
    // parser refuses such patterns).
    static Predicate comparison(PredicateField field, PredicateOperator op, const QString& value,
                                ComparisonOptions options = {});
    // AND / OR of the given predicates: none gives TRUE (AND) or FALSE (OR),
    // one gives that predicate itself.
    static Predicate andPredicate(std::vector<Predicate> subpredicates);
    static Predicate orPredicate(std::vector<Predicate> subpredicates);
    static Predicate notPredicate(const Predicate& subpredicate);

    Kind kind() const;
    bool constantValue() const;                       // constant
    PredicateField field() const;                     // comparison
    PredicateOperator comparisonOperator() const;     // comparison
    const QString& value() const;                     // comparison
    ComparisonOptions options() const;                // comparison
    const std::vector<Predicate>& subpredicates() const;  // conjunction, disjunction, negation (one)

    // Every MATCHES pattern of the tree compiles.
    bool isValid() const;
    // The nesting depth (a comparison or constant has depth 1).
    int depth() const;
    // The number of rules the predicate stands for: the members of a
    // top-level OR, else 1.
    int ruleCount() const;

    bool evaluate(const PredicateSubject& subject) const;
    // The same, reusing the folded texts of earlier evaluations of the subject.
    bool evaluate(PredicateEvaluationCache& cache) const;

    // The text form; parse(format()) gives back an equal predicate.
    QString format() const;
    // Parses the text form. Refuses (answering nothing, with a message in
    // `error` when given) texts that are too long or too deeply nested, have
    // bad syntax, unknown fields, unknown options or invalid patterns.
    // `errorOffset` (when given) receives where in the text the problem was
    // found, in UTF-16 units (-1 when it is not a place, e.g. a text too long).
    static std::optional<Predicate> parse(const QString& text, QString* error = nullptr, qsizetype* errorOffset = nullptr);

    // Structural equality: the same tree with the same values and options.
    friend bool operator==(const Predicate& a, const Predicate& b);
    size_t hash() const;

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> node);
    static Predicate compound(bool isAnd, std::vector<Predicate> subpredicates);
    std::shared_ptr<const Node> m_node;
};

inline size_t qHash(const Predicate& predicate, size_t seed = 0) noexcept
{
    return predicate.hash() ^ seed;
}

// One OR of several predicates, absent for an empty list.
//   level 0: the OR of the list as it stands;
//   level 1: members that are ORs give their members, FALSE members and
//            repeated members are dropped (the first stays), a TRUE member
//            makes the result TRUE;
//   level 2: level 1, and a comparison that another comparison of the list
//            already covers (same field and options; e.g. == "ab" under
//            CONTAINS "a") is dropped.
std::optional<Predicate> mergeAsOrPredicate(const std::vector<Predicate>& predicates, int optimizationLevel);

// Something that holds one predicate that editors read and set.
class PredicateHolder {
public:
    virtual ~PredicateHolder() = default;
    virtual std::optional<Predicate> predicate() const = 0;
    virtual void setPredicate(const std::optional<Predicate>& predicate) = 0;
};
