// Jacobians by the caller's function or forward differences, and the LU
// factors of the implicit methods' iteration matrices.
#include "ode/jacobian.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "kernels/kernels.hpp"
#include "linalg_internal.hpp"
#include "numerics/fpenv.hpp"
#include "ode/stiff_common.hpp"
#include "platform/cpu.hpp"

namespace velmora::ode::ivp {

// Produces the n x n Jacobian of an ODE right-hand side, and factors and solves linear systems
// with matrices the caller builds. Without a caller's jac, evaluate() fills J one column at a
// time, perturbing a single component of y_step_ for each. factor() must return true before
// solve() is used, since solve() reads the stored factors without checking valid_. Both classes
// write to scratch vectors they own, solve() even though it is const, so one object serves one
// thread at a time.
JacobianEvaluator::JacobianEvaluator(const Problem& problem)
    : fun_(problem.fun),
      jac_(problem.jac),
      constant_(static_cast<bool>(problem.jac) && problem.jac_constant),
      atol_(problem.atol),
      rtol_(problem.rtol >= 100.0 * kEpsilon ? problem.rtol : 100.0 * kEpsilon),
      y_step_(problem.n),
      f_step_(problem.n) {}

bool JacobianEvaluator::evaluate(double t, std::span<const double> y, std::span<const double> f, std::span<double> J,
                                 Counters& counters) {
    ++counters.njev;
    if (jac_) {
        fpenv::call(jac_, t, y, J);
        return all_finite(J);
    }
    const std::size_t n = y.size();
    const double root_eps = std::sqrt(kEpsilon);
    std::copy(y.begin(), y.end(), y_step_.begin());
    for (std::size_t j = 0; j < n; ++j) {
        const double yj = y[j];
        // With atol_j = 1e-6 and rtol = 1e-3 the floor is 1e-3: y_j = 0 is stepped as if its size
        // were 1e-3, y_j = -5 by its own size, 5.
        const double floor = atol_[j] / rtol_;  // below this y_j is held to atol, not rtol
        double size = std::fabs(yj) > floor ? std::fabs(yj) : floor;
        if (!(size > 0.0)) size = 1.0;
        double delta = root_eps * size;
        y_step_[j] = yj < 0.0 ? yj - delta : yj + delta;
        delta = y_step_[j] - yj;  // the step as represented
        if (delta == 0.0) {       // y_j so large that the step rounds away
            y_step_[j] = yj < 0.0 ? std::nextafter(yj, -kInf) : std::nextafter(yj, kInf);
            delta = y_step_[j] - yj;
        }
        evaluate_rhs(fun_, counters, t, y_step_, f_step_);
        for (std::size_t i = 0; i < n; ++i) J[i * n + j] = (f_step_[i] - f[i]) / delta;
        // Restored so that the next column differs from y in its own component only.
        y_step_[j] = yj;
    }
    return all_finite(J);
}

bool LuFactors::factor(std::span<const double> A, std::size_t n, Counters& counters) {
    // Cleared first, so that both early returns leave the object invalid although factors_ may
    // still hold an older matrix.
    valid_ = false;
    ++counters.nlu;
    if (!all_finite(A)) return false;
    std::optional<linalg::LUResult> F = linalg::detail::try_lu(Matrix(n, n, std::vector<double>(A.begin(), A.end())));
    if (!F) return false;
    factors_ = std::move(*F);
    permuted_.resize(n);
    forward_.resize(n);
    valid_ = true;
    return true;
}

void LuFactors::solve(std::span<const double> b, std::span<double> x) const {
    const std::size_t n = factors_.perm.size();
    // For example, perm = {2, 0, 1} gives permuted_ = {b[2], b[0], b[1]}.
    for (std::size_t i = 0; i < n; ++i) permuted_[i] = b[factors_.perm[i]];
    const kernels::Isa isa = cpu::best_isa();
    kernels::forward_substitution(isa, factors_.L.data(), permuted_.data(), forward_.data(), n);
    kernels::back_substitution(isa, factors_.U.data(), forward_.data(), x.data(), n);
}

}  // namespace velmora::ode::ivp
