#include "appkit/detail/LinearSolver.h"

#include <cmath>
#include <limits>

namespace layoutsolver {

double strengthForPriority(float priority)
{
    if (priority >= 1000) return requiredStrength;
    if (priority < 1) priority = 1;
    // Each step of 100 multiplies the weight by 10: 999 ≈ 1e10, 750 ≈ 3e7,
    // 250 ≈ 300, 1 ≈ 1, which keeps the sums well inside a double's
    // precision while priorities used together (250 vs 200, 1000 vs 900)
    // still differ by a clear factor.
    return std::pow(10.0, double(priority) / 100.0);
}

namespace {

enum class SymbolType { invalid, external, slack, error, dummy };

struct Symbol {
    long id = 0;
    SymbolType type = SymbolType::invalid;
    bool operator<(const Symbol& other) const { return id < other.id; }
    bool operator==(const Symbol& other) const { return id == other.id; }
    bool valid() const { return type != SymbolType::invalid; }
};

bool nearZero(double value) { return std::fabs(value) < 1e-8; }

struct Row {
    double constant = 0;
    std::map<Symbol, double> cells;

    void insert(const Symbol& symbol, double coefficient = 1)
    {
        double& value = cells[symbol];
        value += coefficient;
        if (nearZero(value)) cells.erase(symbol);
    }
    void insert(const Row& other, double coefficient = 1)
    {
        constant += other.constant * coefficient;
        for (const auto& [symbol, value] : other.cells) insert(symbol, value * coefficient);
    }
    void remove(const Symbol& symbol) { cells.erase(symbol); }
    void reverseSign()
    {
        constant = -constant;
        for (auto& cell : cells) cell.second = -cell.second;
    }
    void solveFor(const Symbol& symbol)
    {
        const double coefficient = -1.0 / cells[symbol];
        cells.erase(symbol);
        constant *= coefficient;
        for (auto& cell : cells) cell.second *= coefficient;
    }
    void solveFor(const Symbol& lhs, const Symbol& rhs)
    {
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    double coefficientFor(const Symbol& symbol) const
    {
        auto it = cells.find(symbol);
        return it == cells.end() ? 0.0 : it->second;
    }
    void substitute(const Symbol& symbol, const Row& row)
    {
        auto it = cells.find(symbol);
        if (it == cells.end()) return;
        const double coefficient = it->second;
        cells.erase(it);
        insert(row, coefficient);
    }
};

}  // namespace

struct Solver::Impl {
    long nextId = 1;
    std::vector<Symbol> variables;  // external symbol per variable
    std::map<Symbol, std::unique_ptr<Row>> rows;
    Row objective;
    std::unique_ptr<Row> artificial;
    // Restricted rows whose constant turned negative, for the dual simplex.
    bool trackInfeasible = false;
    std::vector<Symbol> infeasible;
    // The dummy markers of the equalities whose constant may change.
    std::vector<Symbol> editableMarkers;
    std::vector<double> editableValues;

    // Restores feasibility after constants changed, keeping the objective
    // optimal (the dual simplex method).
    bool dualOptimize()
    {
        trackInfeasible = true;
        bool ok = true;
        for (int guard = 0; !infeasible.empty(); ++guard) {
            if (guard > 100000) {
                ok = false;
                break;
            }
            const Symbol leaving = infeasible.back();
            infeasible.pop_back();
            auto it = rows.find(leaving);
            if (it == rows.end() || nearZero(it->second->constant) || it->second->constant >= 0) continue;
            Symbol entering;
            double ratio = std::numeric_limits<double>::max();
            for (const auto& [symbol, coefficient] : it->second->cells) {
                if (coefficient > 0 && symbol.type != SymbolType::dummy) {
                    const double r = objective.coefficientFor(symbol) / coefficient;
                    if (r < ratio) {
                        ratio = r;
                        entering = symbol;
                    }
                }
            }
            if (!entering.valid()) {
                ok = false;
                break;
            }
            std::unique_ptr<Row> row = std::move(it->second);
            rows.erase(it);
            row->solveFor(leaving, entering);
            substitute(entering, *row);
            rows[entering] = std::move(row);
        }
        infeasible.clear();
        trackInfeasible = false;
        return ok;
    }

    Symbol make(SymbolType type) { return Symbol{nextId++, type}; }

    std::unique_ptr<Row> createRow(const Constraint& constraint, Symbol& marker, Symbol& other)
    {
        auto row = std::make_unique<Row>();
        row->constant = constraint.constant;
        for (const auto& term : constraint.terms) {
            if (nearZero(term.coefficient)) continue;
            const Symbol symbol = variables.at(term.variable);
            auto it = rows.find(symbol);
            if (it != rows.end()) row->insert(*it->second, term.coefficient);
            else row->insert(symbol, term.coefficient);
        }
        const bool required = constraint.strength >= requiredStrength;
        switch (constraint.relation) {
        case Relation::lessOrEqual:
        case Relation::greaterOrEqual: {
            const double coefficient = constraint.relation == Relation::lessOrEqual ? 1.0 : -1.0;
            Symbol slack = make(SymbolType::slack);
            marker = slack;
            row->insert(slack, coefficient);
            if (!required) {
                Symbol error = make(SymbolType::error);
                other = error;
                row->insert(error, -coefficient);
                objective.insert(error, constraint.strength);
            }
            break;
        }
        case Relation::equal:
            if (!required) {
                Symbol plus = make(SymbolType::error);
                Symbol minus = make(SymbolType::error);
                marker = plus;
                other = minus;
                row->insert(plus, -1.0);
                row->insert(minus, 1.0);
                objective.insert(plus, constraint.strength);
                objective.insert(minus, constraint.strength);
            } else {
                Symbol dummy = make(SymbolType::dummy);
                marker = dummy;
                row->insert(dummy);
            }
            break;
        }
        if (row->constant < 0) row->reverseSign();
        return row;
    }

    static Symbol chooseSubject(const Row& row, const Symbol& marker, const Symbol& other)
    {
        for (const auto& [symbol, value] : row.cells)
            if (symbol.type == SymbolType::external) return symbol;
        if (marker.type == SymbolType::slack || marker.type == SymbolType::error)
            if (row.coefficientFor(marker) < 0) return marker;
        if (other.type == SymbolType::slack || other.type == SymbolType::error)
            if (row.coefficientFor(other) < 0) return other;
        return {};
    }

    static bool allDummies(const Row& row)
    {
        for (const auto& [symbol, value] : row.cells)
            if (symbol.type != SymbolType::dummy) return false;
        return true;
    }

    void substitute(const Symbol& symbol, const Row& row)
    {
        for (auto& [key, other] : rows) {
            other->substitute(symbol, row);
            if (trackInfeasible && key.type != SymbolType::external && other->constant < 0) infeasible.push_back(key);
        }
        objective.substitute(symbol, row);
        if (artificial) artificial->substitute(symbol, row);
    }

    static Symbol enteringSymbol(const Row& objective)
    {
        for (const auto& [symbol, value] : objective.cells)
            if (symbol.type != SymbolType::dummy && value < -1e-7) return symbol;
        return {};
    }

    std::map<Symbol, std::unique_ptr<Row>>::iterator leavingRow(const Symbol& entering)
    {
        double ratio = std::numeric_limits<double>::max();
        auto found = rows.end();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->first.type == SymbolType::external) continue;
            const double coefficient = it->second->coefficientFor(entering);
            if (coefficient < 0) {
                const double r = -it->second->constant / coefficient;
                if (r < ratio) {
                    ratio = r;
                    found = it;
                }
            }
        }
        return found;
    }

    bool optimize(const Row& goal)
    {
        for (int guard = 0; guard < 100000; ++guard) {
            const Symbol entering = enteringSymbol(goal);
            if (!entering.valid()) return true;
            auto it = leavingRow(entering);
            if (it == rows.end()) return false;  // unbounded
            const Symbol leaving = it->first;
            std::unique_ptr<Row> row = std::move(it->second);
            rows.erase(it);
            row->solveFor(leaving, entering);
            substitute(entering, *row);
            rows[entering] = std::move(row);
        }
        return false;
    }

    static Symbol anyPivotableSymbol(const Row& row)
    {
        for (const auto& [symbol, value] : row.cells)
            if (symbol.type == SymbolType::slack || symbol.type == SymbolType::error) return symbol;
        return {};
    }

    bool addWithArtificialVariable(const Row& row)
    {
        const Symbol art = make(SymbolType::slack);
        rows[art] = std::make_unique<Row>(row);
        artificial = std::make_unique<Row>(row);
        optimize(*artificial);
        const bool success = nearZero(artificial->constant);
        artificial.reset();
        auto it = rows.find(art);
        if (it != rows.end()) {
            std::unique_ptr<Row> r = std::move(it->second);
            rows.erase(it);
            if (r->cells.empty()) return success;
            const Symbol entering = anyPivotableSymbol(*r);
            if (!entering.valid()) return false;
            r->solveFor(art, entering);
            substitute(entering, *r);
            rows[entering] = std::move(r);
        }
        for (auto& [key, other] : rows) other->remove(art);
        objective.remove(art);
        return success;
    }
};

Solver::Solver() : d(std::make_unique<Impl>()) {}
Solver::~Solver() = default;

int Solver::addVariable()
{
    d->variables.push_back(d->make(SymbolType::external));
    return int(d->variables.size()) - 1;
}

bool Solver::addConstraint(const Constraint& constraint)
{
    // A refused constraint leaves the tableau of the earlier ones: a
    // required one changes the objective only when it is accepted.
    Symbol marker, other;
    std::unique_ptr<Row> row = d->createRow(constraint, marker, other);
    Symbol subject = Impl::chooseSubject(*row, marker, other);
    if (!subject.valid() && Impl::allDummies(*row)) {
        if (!nearZero(row->constant)) return false;
        subject = marker;
    }
    if (!subject.valid()) {
        // The artificial variable's phase may fail; then the earlier
        // tableau comes back as it was.
        std::map<Symbol, std::unique_ptr<Row>> savedRows;
        for (const auto& [symbol, r] : d->rows) savedRows[symbol] = std::make_unique<Row>(*r);
        const Row savedObjective = d->objective;
        if (!d->addWithArtificialVariable(*row)) {
            d->rows = std::move(savedRows);
            d->objective = savedObjective;
            d->artificial.reset();
            return false;
        }
    } else {
        row->solveFor(subject);
        d->substitute(subject, *row);
        d->rows[subject] = std::move(row);
    }
    return d->optimize(d->objective);
}

int Solver::addEditableEquality(int variable, double value)
{
    Constraint constraint;
    constraint.terms = {Term{variable, 1}};
    constraint.constant = -value;
    constraint.relation = Relation::equal;
    constraint.strength = requiredStrength;
    Symbol marker, other;
    std::unique_ptr<Row> row = d->createRow(constraint, marker, other);
    const Symbol subject = Impl::chooseSubject(*row, marker, other);
    // Only an equality on a variable no other constraint names yet can have
    // its constant changed later (its marker then never becomes basic).
    if (subject != d->variables.at(variable) || d->rows.count(subject)) return -1;
    row->solveFor(subject);
    d->substitute(subject, *row);
    d->rows[subject] = std::move(row);
    if (!d->optimize(d->objective)) return -1;
    d->editableMarkers.push_back(marker);
    d->editableValues.push_back(value);
    return int(d->editableMarkers.size()) - 1;
}

bool Solver::changeEditableEquality(int handle, double value)
{
    if (handle < 0 || size_t(handle) >= d->editableMarkers.size()) return false;
    const Symbol marker = d->editableMarkers[size_t(handle)];
    const double delta = value - d->editableValues[size_t(handle)];
    if (delta == 0) return true;
    if (d->rows.count(marker)) return false;
    d->editableValues[size_t(handle)] = value;
    // Every basic value is linear in the marker, which stands for minus the
    // change of the constant.
    for (auto& [symbol, row] : d->rows) {
        const double coefficient = row->coefficientFor(marker);
        if (coefficient == 0) continue;
        row->constant -= coefficient * delta;
        if (symbol.type != SymbolType::external && row->constant < 0) d->infeasible.push_back(symbol);
    }
    return d->dualOptimize();
}

double Solver::value(int variable) const
{
    const Symbol symbol = d->variables.at(variable);
    auto it = d->rows.find(symbol);
    return it == d->rows.end() ? 0.0 : it->second->constant;
}

}  // namespace layoutsolver
