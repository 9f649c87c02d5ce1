#pragma once

// An incremental simplex solver for linear equalities and inequalities with
// priorities (the Cassowary method): required constraints always hold (a
// conflicting one is refused), the others are satisfied as far as possible,
// higher priorities first, by minimising the weighted sum of their errors.
//
// Used by the constraint layout; small problems (tens of variables).

#include <map>
#include <memory>
#include <vector>

namespace layoutsolver {

struct Term {
    int variable = 0;  // index from Solver::addVariable
    double coefficient = 1;
};

enum class Relation { lessOrEqual, equal, greaterOrEqual };

// expression (sum of terms + constant) relation 0
struct Constraint {
    std::vector<Term> terms;
    double constant = 0;
    Relation relation = Relation::equal;
    double strength = 0;  // see strengthForPriority; >= required means required
};

// Maps a priority (1…1000, 1000 required) onto a strength. Priorities are
// spread so that a higher priority outweighs any number of lower ones in the
// problems the layout builds.
double strengthForPriority(float priority);
inline constexpr double requiredStrength = 1e30;

class Solver {
public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    int addVariable();
    // Answers false (and leaves the system as it was) when a required
    // constraint cannot hold together with the ones already added.
    bool addConstraint(const Constraint& constraint);
    // A required `variable == value` whose value may change later; it must
    // come before every other constraint naming the variable. Answers a
    // handle, or -1 when the equality cannot be taken that way.
    int addEditableEquality(int variable, double value);
    // Moves such an equality to a new value and finds the new optimum from
    // the current one (a few pivots instead of a new solve). Answers false
    // when that is not possible; the solver must then be built anew.
    bool changeEditableEquality(int handle, double value);
    // Values after the last addConstraint (or change).
    double value(int variable) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace layoutsolver
