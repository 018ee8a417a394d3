// What the stiff methods (Radau IIA, NDF/BDF) share beyond ode/common.hpp:
// their tolerances, their failure messages, the simplified Newton iterations'
// convergence tests, their first step, and the state and start of a step
// (StiffStepper). Each includer gets its own copy (unnamed namespace).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numerics/fpenv.hpp"
#include "numerics/pow.hpp"
#include "ode/common.hpp"
#include "ode/jacobian.hpp"
#include "ode/stepper.hpp"

namespace velmora::ode::ivp {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr const char* kStepTooSmall = "Required step size is less than spacing between numbers.";
constexpr const char* kNewtonFailed =
    "Required step size is less than spacing between numbers: the Newton iterations do not converge.";

/// "<what> at t = <t>.", t written with 17 significant digits (the same text everywhere).
inline std::string at_time(const char* what, double t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", t);
    return std::string(what) + " at t = " + buf + ".";
}

inline std::string fun_not_finite(double t) { return at_time("fun returned a non-finite value", t); }
inline std::string fun_not_finite_at_smallest_step(double t) {
    return at_time("fun returned non-finite values down to the smallest step size", t);
}
inline std::string jac_not_finite(double t) { return at_time("The Jacobian has a non-finite entry", t); }

/// The largest step allowed: Problem::max_step, no bound when it is <= 0 (the
/// steppers are made from Problems that leave it unset).
[[nodiscard]] inline double step_bound(const Problem& p) { return p.max_step > 0.0 ? p.max_step : kInf; }

/// Throws std::invalid_argument ("<method>: y0 and atol must have n values")
/// unless the problem's y0 and atol have n values each.
inline void check_sizes(const Problem& p, const char* method) {
    if (p.y0.size() != p.n || p.atol.size() != p.n) {
        throw std::invalid_argument(std::string(method) + ": y0 and atol must have n values");
    }
}

/// rtol raised to 100 eps (also a NaN): below that the relative tolerance
/// cannot be met in double precision.
[[nodiscard]] inline double usable_rtol(double rtol) { return rtol >= 100.0 * kEpsilon ? rtol : 100.0 * kEpsilon; }

/// The Newton iterations' tolerance for the scaled norm of their updates:
/// max(10 eps / rtol, min(sqrt(rtol), 0.03)).
[[nodiscard]] inline double newton_tolerance(double rtol) {
    const double root_rtol = std::sqrt(rtol);
    const double tol = root_rtol < 0.03 ? root_rtol : 0.03;
    return 10.0 * kEpsilon / rtol > tol ? 10.0 * kEpsilon / rtol : tol;
}

/// How a round of simplified Newton iterations ended.
enum class Newton { converged, slow, not_finite, singular };

/// Why the last attempt at a step failed, for the message when h underflows.
enum class Rejection { none, error_test, newton, not_finite };

/// The message of a step size that fell below the smallest step at t, after
/// an attempt that failed for the reason why.
[[nodiscard]] inline std::string step_too_small(Rejection why, double t) {
    return why == Rejection::newton       ? std::string(kNewtonFailed)
           : why == Rejection::not_finite ? fun_not_finite_at_smallest_step(t)
                                          : std::string(kStepTooSmall);
}

/// Whether simplified Newton iterations must give up after iteration it
/// (0-based) of max_iter: the contraction rate (negative: not known yet) is 1
/// or more, or rate^(max_iter - it) / (1 - rate) * norm, the error predicted
/// for the last iteration, is above tol.
[[nodiscard]] inline bool newton_too_slow(double rate, int it, int max_iter, double norm, double tol) {
    return rate >= 0.0 &&
           (rate >= 1.0 || math::pow(rate, static_cast<double>(max_iter - it)) / (1.0 - rate) * norm > tol);
}

/// Whether the iterations have converged after an update of the given scaled
/// norm: it is zero, or the estimated remaining error rate / (1 - rate) * norm
/// is below tol.
[[nodiscard]] inline bool newton_converged(double rate, double norm, double tol) {
    return norm == 0.0 || (rate >= 0.0 && rate / (1.0 - rate) * norm < tol);
}

/// The step controller's safety factor, smaller the more of max_iter Newton
/// iterations the step took: safety (2 max_iter + 1) / (2 max_iter + iterations).
[[nodiscard]] inline double newton_safety(double safety, int max_iter, int iterations) {
    return safety * (2 * max_iter + 1) / (2 * max_iter + iterations);
}

/// The starting step of Hairer, Norsett and Wanner ("Solving ODEs I", II.4)
/// for a method whose error estimate has the given order: h0 from the sizes of
/// y0 and f0, one explicit Euler step to sense the second derivative (one
/// evaluation of fun), then the smaller of 100 h0 and the step that would give
/// an error of 0.01; never more than the span or max_step.
///
/// The same estimate as select_initial_step, but not the same operations, and
/// the stiff methods' results rest on these: the Euler step h0 is bounded by
/// max_step too (not only the final step), a max_step <= 0 means no bound (the
/// steppers are made from Problems that leave it unset), and a non-finite
/// second-derivative estimate d2 gives 100 h0 here where select_initial_step
/// takes d1 alone.
inline double initial_step(const Problem& p, Counters& counters, std::span<const double> f0, double direction,
                           int order) {
    const std::size_t n = p.n;
    const double span_length = std::fabs(p.t_bound - p.t0);
    const double max_step = step_bound(p);
    if (n == 0 || span_length == 0.0) return span_length < max_step ? span_length : max_step;
    std::vector<double> scale(n);
    for (std::size_t i = 0; i < n; ++i) scale[i] = p.atol[i] + std::fabs(p.y0[i]) * p.rtol;
    const double d0 = scaled_rms_norm(p.y0, scale);
    const double d1 = scaled_rms_norm(f0, scale);
    double h0 = (d0 < 1e-5 || d1 < 1e-5) ? 1e-6 : 0.01 * d0 / d1;
    if (h0 > span_length) h0 = span_length;
    if (h0 > max_step) h0 = max_step;
    std::vector<double> y1(n), f1(n);
    for (std::size_t i = 0; i < n; ++i) y1[i] = p.y0[i] + h0 * direction * f0[i];
    evaluate_rhs(p.fun, counters, p.t0 + h0 * direction, y1, f1);
    for (std::size_t i = 0; i < n; ++i) f1[i] = f1[i] - f0[i];
    const double d2 = scaled_rms_norm(f1, scale) / h0;
    const double d = d1 > d2 ? d1 : d2;
    double h1 = 0.0;
    if (d <= 1e-15) {
        h1 = h0 * 1e-3 > 1e-6 ? h0 * 1e-3 : 1e-6;
    } else {
        h1 = math::pow(0.01 / d, 1.0 / static_cast<double>(order + 1));
    }
    double h = h1 < 100.0 * h0 ? h1 : 100.0 * h0;  // a NaN h1 (non-finite f1) gives 100 h0
    if (!(h <= span_length)) h = span_length;
    if (h > max_step) h = max_step;
    return h;
}

/// The first step: Problem::first_step when positive, otherwise initial_step's.
inline double first_step(const Problem& p, Counters& counters, std::span<const double> f0, double direction,
                         int order) {
    return p.first_step > 0.0 ? p.first_step : initial_step(p, counters, f0, direction, order);
}

/// What the stiff steppers hold alike: the problem (rtol raised to 100 eps),
/// its Jacobian, fun at the current point, the Newton tolerance and the next
/// step size, and the checks before each step.
class StiffStepper : public Stepper {
protected:
    /// Checks the sizes (the message named for method), evaluates fun at
    /// (t0, y0) and, where it is finite, the first step for an error estimate
    /// of the given order and the Jacobian there. Exceptions of fun and jac
    /// pass through.
    StiffStepper(const Problem& problem, const char* method, int order)
        : p_(problem), jac_(problem), n_(problem.n), direction_(problem.t_bound >= problem.t0 ? 1.0 : -1.0) {
        check_sizes(p_, method);
        p_.rtol = usable_rtol(p_.rtol);
        newton_tol_ = newton_tolerance(p_.rtol);
        f_.resize(n_);
        J_.resize(n_ * n_);

        const fpenv::DefaultEnvironment fp_env;
        t_ = t_old_ = p_.t0;
        y_ = p_.y0;
        evaluate_rhs(p_.fun, counters_, t_, y_, f_);
        f_finite_ = all_finite(f_);
        if (!f_finite_) return;  // the first step reports it
        h_abs_ = first_step(p_, counters_, f_, direction_, order);
        J_finite_ = jac_.evaluate(t_, y_, f_, J_, counters_);
    }

    /// What step() returns without stepping: false for a stepper that failed
    /// before (a failed stepper stays failed) or whose fun or Jacobian is not
    /// finite at t_ (then failed), true at t_bound; nothing when it can step.
    [[nodiscard]] std::optional<bool> stop_before_step() {
        if (!message_.empty()) return false;
        if (t_ == p_.t_bound) return true;
        if (!f_finite_) return fail(fun_not_finite(t_));
        if (!J_finite_) return fail(jac_not_finite(t_));
        return std::nullopt;
    }

    [[nodiscard]] bool fail(std::string message) {
        message_ = std::move(message);
        return false;
    }

    Problem p_;
    JacobianEvaluator jac_;
    std::size_t n_;
    double direction_;
    double newton_tol_ = 0.0;
    std::vector<double> f_;  // fun(t_, y_) after construction; the steppers may reuse it
    bool f_finite_ = true;   // fun(t0, y0) is finite (Radau: fun at the current point)
    std::vector<double> J_;
    bool J_finite_ = true;
    double h_abs_ = 0.0;  // the next step's size
};

}  // namespace
}  // namespace velmora::ode::ivp
