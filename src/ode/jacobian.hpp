// The linear algebra of the implicit methods: the Jacobian of fun (the
// caller's, or forward differences) and the factored iteration matrices,
// factored by the library's own LU and solved in linalg::solve's order.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ode/stepper.hpp"
#include "velmora/linalg.hpp"

namespace velmora::ode::ivp {

/// d fun / d y for one problem: Problem::jac when given (counted in njev),
/// otherwise forward differences of fun (counted in njev, and their n
/// evaluations in nfev). Column j of the differences steps y_j by
/// delta_j = sqrt(eps) * max(|y_j|, atol_j / rtol) away from zero (sqrt(eps)
/// when both are 0): relative to y_j where the relative tolerance governs it,
/// relative to the level below which atol does. The step is taken as the
/// representable (y_j + delta_j) - y_j. (rtol is raised to 100 eps as the
/// methods raise it.)
class JacobianEvaluator {
public:
    explicit JacobianEvaluator(const Problem& problem);

    /// Whether the Jacobian never changes (Problem::jac with jac_constant):
    /// evaluate it once and keep it.
    [[nodiscard]] bool constant() const { return constant_; }

    /// J (n * n, row-major) at (t, y), where f = fun(t, y). Returns false when
    /// some entry is not finite. Exceptions of fun and jac pass through.
    [[nodiscard]] bool evaluate(double t, std::span<const double> y, std::span<const double> f, std::span<double> J,
                                Counters& counters);

private:
    Rhs fun_;
    Jacobian jac_;
    bool constant_;
    std::vector<double> atol_;
    double rtol_;
    std::vector<double> y_step_;
    std::vector<double> f_step_;
};

/// One factorisation P * A = L * U of an n x n matrix, kept for many solves.
class LuFactors {
public:
    /// Factors A (n * n, row-major) with linalg's LU, counted in nlu. Returns
    /// false (and holds no factors) when the best pivot of some column is below
    /// the library's threshold, or when A has a non-finite entry.
    [[nodiscard]] bool factor(std::span<const double> A, std::size_t n, Counters& counters);

    /// x := A^-1 b as linalg::solve computes it: the permuted right-hand
    /// side, forward then back substitution. x and b may not overlap.
    void solve(std::span<const double> b, std::span<double> x) const;

    [[nodiscard]] bool valid() const { return valid_; }
    void reset() { valid_ = false; }

private:
    linalg::LUResult factors_{};
    bool valid_ = false;
    mutable std::vector<double> permuted_;
    mutable std::vector<double> forward_;
};

}  // namespace velmora::ode::ivp
