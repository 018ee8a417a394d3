// What the stiff methods (Radau IIA, NDF/BDF) share beyond ode/common.hpp:
// their failure messages and their first step. Each includer gets its own
// copy (unnamed namespace).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "numerics/pow.hpp"
#include "ode/common.hpp"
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
    const double max_step = p.max_step > 0.0 ? p.max_step : kInf;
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

}  // namespace
}  // namespace velmora::ode::ivp
