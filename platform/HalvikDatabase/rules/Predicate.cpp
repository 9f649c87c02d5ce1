#include "HalvikDatabase/rules/Predicate.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>

// MARK: - Fields

namespace {

struct FieldName {
    PredicateField field;
    const char* key;
};

constexpr FieldName kFieldNames[] = {
    {PredicateField::applicationBundleIdentifier, "application.bundleIdentifier"},
    {PredicateField::applicationTitle, "application.title"},
    {PredicateField::applicationExecutable, "application.executable"},
    {PredicateField::windowTitle, "windowTitle"},
    {PredicateField::documentTitle, "documentTitle"},
    {PredicateField::documentPath, "documentPath"},
    {PredicateField::url, "url"},
    {PredicateField::pathComponents, "pathComponents"},
};

}  // namespace

QString predicateFieldKey(PredicateField field)
{
    for (const auto& name : kFieldNames) {
        if (name.field == field)
            return QString::fromLatin1(name.key);
    }
    return {};
}

std::optional<PredicateField> predicateFieldFromKey(const QString& key)
{
    for (const auto& name : kFieldNames) {
        if (key == QLatin1String(name.key))
            return name.field;
    }
    return std::nullopt;
}

bool predicateFieldIsList(PredicateField field)
{
    return field == PredicateField::pathComponents;
}

namespace {

const std::vector<PredicateField> kAllFields = {
    PredicateField::applicationBundleIdentifier, PredicateField::applicationTitle,
    PredicateField::applicationExecutable,       PredicateField::windowTitle,
    PredicateField::documentTitle,               PredicateField::documentPath,
    PredicateField::url,                         PredicateField::pathComponents,
};

}  // namespace

const std::vector<PredicateField>& allPredicateFields()
{
    return kAllFields;
}

QString foldForComparison(const QString& text, ComparisonOptions options)
{
    // Plain ASCII has no marks and is composed already: only the case can change.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return options.caseInsensitive ? text.toLower() : text;

    QString result;
    if (options.diacriticInsensitive) {
        const QString decomposed = text.normalized(QString::NormalizationForm_D);
        result.reserve(decomposed.size());
        for (qsizetype index = 0; index < decomposed.size(); ++index) {
            const QChar unit = decomposed.at(index);
            if (unit.isHighSurrogate() && index + 1 < decomposed.size() && decomposed.at(index + 1).isLowSurrogate()) {
                const char32_t codePoint = QChar::surrogateToUcs4(unit, decomposed.at(index + 1));
                if (QChar::category(codePoint) != QChar::Mark_NonSpacing) {
                    result.append(unit);
                    result.append(decomposed.at(index + 1));
                }
                ++index;
                continue;
            }
            if (unit.category() != QChar::Mark_NonSpacing)
                result.append(unit);
        }
    } else {
        result = text;
    }
    if (options.caseInsensitive)
        result = result.toCaseFolded();
    return result.normalized(QString::NormalizationForm_C);
}

// MARK: - Subjects

std::optional<QString> PredicateFields::stringValue(PredicateField field) const
{
    switch (field) {
    case PredicateField::applicationBundleIdentifier: return applicationBundleIdentifier;
    case PredicateField::applicationTitle: return applicationTitle;
    case PredicateField::applicationExecutable: return applicationExecutable;
    case PredicateField::windowTitle: return windowTitle;
    case PredicateField::documentTitle: return documentTitle;
    case PredicateField::documentPath: return documentPath;
    case PredicateField::url: return url;
    case PredicateField::pathComponents: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QStringList> PredicateFields::stringListValue(PredicateField field) const
{
    return field == PredicateField::pathComponents ? pathComponents : std::nullopt;
}

// MARK: - Nodes

struct Predicate::Node {
    Kind kind = Kind::constant;
    bool constant = false;

    PredicateField field = PredicateField::windowTitle;
    PredicateOperator op = PredicateOperator::equals;
    QString value;
    ComparisonOptions options;
    QString foldedValue;              // the value as the comparison compares it
    QRegularExpression expression;    // MATCHES only, compiled once
    bool valid = true;

    std::vector<Predicate> children;
    int depth = 1;
    size_t hash = 0;
};

Predicate::Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}

namespace {

size_t combine(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

namespace {

std::shared_ptr<Predicate::Node> constantNode(bool value)
{
    auto node = std::make_shared<Predicate::Node>();
    node->kind = Predicate::Kind::constant;
    node->constant = value;
    node->hash = combine(size_t(Predicate::Kind::constant), value ? 1 : 0);
    return node;
}

}  // namespace

Predicate::Predicate() : Predicate(constantNode(false)) {}

Predicate Predicate::truePredicate()
{
    return Predicate(constantNode(true));
}

Predicate Predicate::falsePredicate()
{
    return Predicate(constantNode(false));
}

Predicate Predicate::comparison(PredicateField field, PredicateOperator op, const QString& value,
                                ComparisonOptions options)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::comparison;
    node->field = field;
    node->op = op;
    node->value = value;
    node->options = options;
    if (op == PredicateOperator::matches) {
        const QString pattern = options.diacriticInsensitive ? foldForComparison(value, {false, true}) : value;
        QRegularExpression::PatternOptions patternOptions = QRegularExpression::UseUnicodePropertiesOption;
        if (options.caseInsensitive)
            patternOptions |= QRegularExpression::CaseInsensitiveOption;
        node->expression = QRegularExpression(QRegularExpression::anchoredPattern(pattern), patternOptions);
        node->valid = node->expression.isValid();
    } else {
        node->foldedValue = foldForComparison(value, options);
    }
    size_t hash = combine(size_t(Kind::comparison), size_t(field));
    hash = combine(hash, size_t(op));
    hash = combine(hash, size_t(options.rawValue()));
    node->hash = combine(hash, qHash(value));
    return Predicate(std::move(node));
}

namespace {

Predicate::Kind compoundKind(bool isAnd)
{
    return isAnd ? Predicate::Kind::conjunction : Predicate::Kind::disjunction;
}

}  // namespace

// A compound of two or more subpredicates; fewer fold to the identity or
// the one subpredicate.
Predicate Predicate::compound(bool isAnd, std::vector<Predicate> subpredicates)
{
    if (subpredicates.empty())
        return isAnd ? truePredicate() : falsePredicate();
    if (subpredicates.size() == 1)
        return subpredicates.front();
    auto node = std::make_shared<Node>();
    node->kind = compoundKind(isAnd);
    size_t hash = size_t(node->kind);
    for (const auto& child : subpredicates) {
        node->depth = std::max(node->depth, child.depth() + 1);
        node->valid = node->valid && child.isValid();
        hash = combine(hash, child.hash());
    }
    node->hash = hash;
    node->children = std::move(subpredicates);
    return Predicate(std::move(node));
}

Predicate Predicate::andPredicate(std::vector<Predicate> subpredicates)
{
    return compound(true, std::move(subpredicates));
}

Predicate Predicate::orPredicate(std::vector<Predicate> subpredicates)
{
    return compound(false, std::move(subpredicates));
}

Predicate Predicate::notPredicate(const Predicate& subpredicate)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::negation;
    node->depth = subpredicate.depth() + 1;
    node->valid = subpredicate.isValid();
    node->hash = combine(size_t(Kind::negation), subpredicate.hash());
    node->children = {subpredicate};
    return Predicate(std::move(node));
}

Predicate::Kind Predicate::kind() const { return m_node->kind; }
bool Predicate::constantValue() const { return m_node->constant; }
PredicateField Predicate::field() const { return m_node->field; }
PredicateOperator Predicate::comparisonOperator() const { return m_node->op; }
const QString& Predicate::value() const { return m_node->value; }
ComparisonOptions Predicate::options() const { return m_node->options; }
const std::vector<Predicate>& Predicate::subpredicates() const { return m_node->children; }
bool Predicate::isValid() const { return m_node->valid; }
int Predicate::depth() const { return m_node->depth; }
size_t Predicate::hash() const { return m_node->hash; }

int Predicate::ruleCount() const
{
    switch (kind()) {
    case Kind::disjunction:
        return int(subpredicates().size());
    case Kind::constant:
        return constantValue() ? 1 : 0;
    default:
        return 1;
    }
}

bool operator==(const Predicate& a, const Predicate& b)
{
    if (a.m_node == b.m_node)
        return true;
    const auto& x = *a.m_node;
    const auto& y = *b.m_node;
    if (x.hash != y.hash || x.kind != y.kind)
        return false;
    switch (x.kind) {
    case Predicate::Kind::constant:
        return x.constant == y.constant;
    case Predicate::Kind::comparison:
        return x.field == y.field && x.op == y.op && x.options == y.options && x.value == y.value;
    default:
        return x.children == y.children;
    }
}

// MARK: - Evaluation

static_assert(int(PredicateField::pathComponents) == 7, "the evaluation cache holds eight fields");

const std::optional<QString>& PredicateEvaluationCache::folded(PredicateField field, ComparisonOptions options)
{
    const int f = int(field);
    const int o = options.rawValue();
    if (!m_made[f][o]) {
        m_made[f][o] = true;
        if (predicateFieldIsList(field)) {
            if (auto list = m_subject.stringListValue(field)) {
                for (auto& element : *list)
                    element = foldForComparison(element, options);
                m_lists[f][o] = std::move(list);
            }
        } else if (auto text = m_subject.stringValue(field)) {
            m_texts[f][o] = foldForComparison(*text, options);
        }
    }
    return m_texts[f][o];
}

const std::optional<QStringList>& PredicateEvaluationCache::foldedList(PredicateField field, ComparisonOptions options)
{
    folded(field, options);
    return m_lists[int(field)][options.rawValue()];
}

namespace {

// `text` is folded already as the comparison asks.
bool compareFolded(const Predicate::Node& node, const QString& text)
{
    if (node.op == PredicateOperator::matches)
        return node.valid && node.expression.match(text).hasMatch();
    const QString& needle = node.foldedValue;
    switch (node.op) {
    case PredicateOperator::equals:
        return text == needle;
    case PredicateOperator::contains:
        return !needle.isEmpty() && text.contains(needle);
    case PredicateOperator::beginsWith:
        return !needle.isEmpty() && text.startsWith(needle);
    case PredicateOperator::endsWith:
        return !needle.isEmpty() && text.endsWith(needle);
    case PredicateOperator::matches:
        break;
    }
    return false;
}

// The options the subject's text is folded with: a pattern does its own
// case-insensitive matching and only needs the diacritics removed.
ComparisonOptions subjectFolding(const Predicate::Node& node)
{
    if (node.op == PredicateOperator::matches)
        return {false, node.options.diacriticInsensitive};
    return node.options;
}

}  // namespace

bool Predicate::evaluate(const PredicateSubject& subject) const
{
    PredicateEvaluationCache cache(subject);
    return evaluate(cache);
}

bool Predicate::evaluate(PredicateEvaluationCache& cache) const
{
    const Node& node = *m_node;
    switch (node.kind) {
    case Kind::constant:
        return node.constant;
    case Kind::comparison:
        if (predicateFieldIsList(node.field)) {
            const auto& list = cache.foldedList(node.field, subjectFolding(node));
            return list && std::any_of(list->begin(), list->end(),
                                       [&](const QString& element) { return compareFolded(node, element); });
        } else {
            const auto& text = cache.folded(node.field, subjectFolding(node));
            return text && compareFolded(node, *text);
        }
    case Kind::conjunction:
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const Predicate& child) { return child.evaluate(cache); });
    case Kind::disjunction:
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const Predicate& child) { return child.evaluate(cache); });
    case Kind::negation:
        return !node.children.front().evaluate(cache);
    }
    return false;
}

// MARK: - Merging

namespace {

void flattenInto(const Predicate& predicate, std::vector<Predicate>& members)
{
    if (predicate.kind() == Predicate::Kind::disjunction) {
        for (const auto& child : predicate.subpredicates())
            flattenInto(child, members);
    } else {
        members.push_back(predicate);
    }
}

bool matchesNothing(const Predicate& p)
{
    if (p.kind() == Predicate::Kind::constant)
        return !p.constantValue();
    return p.kind() == Predicate::Kind::comparison && p.comparisonOperator() != PredicateOperator::equals &&
           p.comparisonOperator() != PredicateOperator::matches && p.value().isEmpty();
}

// Whether every text that satisfies `b` also satisfies `a`.
bool covers(const Predicate& a, const Predicate& b)
{
    if (a.kind() != Predicate::Kind::comparison || b.kind() != Predicate::Kind::comparison)
        return false;
    if (a.field() != b.field() || a.options() != b.options())
        return false;
    const auto aOp = a.comparisonOperator();
    const auto bOp = b.comparisonOperator();
    if (aOp == PredicateOperator::matches || bOp == PredicateOperator::matches)
        return false;
    const QString fa = foldForComparison(a.value(), a.options());
    const QString fb = foldForComparison(b.value(), b.options());
    switch (aOp) {
    case PredicateOperator::equals:
        return bOp == PredicateOperator::equals && fa == fb;
    case PredicateOperator::contains:
        return !fa.isEmpty() && fb.contains(fa);
    case PredicateOperator::beginsWith:
        return !fa.isEmpty() && (bOp == PredicateOperator::equals || bOp == PredicateOperator::beginsWith) &&
               fb.startsWith(fa);
    case PredicateOperator::endsWith:
        return !fa.isEmpty() && (bOp == PredicateOperator::equals || bOp == PredicateOperator::endsWith) &&
               fb.endsWith(fa);
    case PredicateOperator::matches:
        break;
    }
    return false;
}

}  // namespace

std::optional<Predicate> mergeAsOrPredicate(const std::vector<Predicate>& predicates, int optimizationLevel)
{
    if (predicates.empty())
        return std::nullopt;
    if (optimizationLevel <= 0)
        return Predicate::orPredicate(predicates);

    std::vector<Predicate> flattened;
    for (const auto& predicate : predicates)
        flattenInto(predicate, flattened);

    std::vector<Predicate> members;
    for (const auto& candidate : flattened) {
        if (candidate.kind() == Predicate::Kind::constant) {
            if (candidate.constantValue())
                return Predicate::truePredicate();
            continue;
        }
        if (std::find(members.begin(), members.end(), candidate) == members.end())
            members.push_back(candidate);
    }

    if (optimizationLevel >= 2) {
        std::vector<Predicate> kept;
        for (size_t index = 0; index < members.size(); ++index) {
            const Predicate& candidate = members[index];
            if (matchesNothing(candidate))
                continue;
            bool covered = false;
            for (size_t other = 0; other < members.size() && !covered; ++other) {
                if (other == index || matchesNothing(members[other]) || !covers(members[other], candidate))
                    continue;
                // Of two members that cover each other, the first stays.
                covered = !covers(candidate, members[other]) || other < index;
            }
            if (!covered)
                kept.push_back(candidate);
        }
        members = std::move(kept);
    }
    return Predicate::orPredicate(std::move(members));
}
