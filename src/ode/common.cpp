// The evaluations, norms and first step shared by the solve_ivp methods.
#include "ode/common.hpp"
#include "numerics/fpenv.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "numerics/pow.hpp"

namespace velmora::ode::ivp {

namespace {

// Below these, the norms of y0 and f0 say nothing about the problem's scale.
constexpr double kTinyNorm = 1e-5;
// With d1 and d2 both this small, h1 comes from h0 instead of a quotient whose divisor could be 0.
constexpr double kTinyDerivative = 1e-15;
constexpr double kDefaultStart = 1e-6;

}  // namespace

std::string shortest(double x) {
    // 32 characters hold the longest shortest form of a double, 24 as in
    // "-2.2250738585072014e-308", so result.ec needs no check. to_chars writes no terminator,
    // hence the length taken from result.ptr.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
    return std::string(buffer.data(), result.ptr);
}

void evaluate_rhs(const Rhs& fun, Counters& counters, double t, std::span<const double> y, std::span<double> out) {
    // Counted before the call, so an evaluation that throws is counted too.
    ++counters.nfev;
    fpenv::call(fun, t, y, out);
}

bool all_finite(std::span<const double> x) {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

double rms_norm(std::span<const double> x) {
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (const double v : x) sum += v * v;  // in index order: part of the bits
    return std::sqrt(sum / static_cast<double>(x.size()));
}

double scaled_rms_norm(std::span<const double> v, std::span<const double> scale) {
    const std::size_t n = v.size();
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double q = v[i] / scale[i];
        sum += q * q;  // in index order: part of the bits
    }
    return std::sqrt(sum / static_cast<double>(n));
}

double error_norm(std::span<const double> err, std::span<const double> y, std::span<const double> y_new, double rtol,
                  std::span<const double> atol) {
    const std::size_t n = err.size();
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // With atol 1e-6, rtol 1e-3, y 2 and y_new -4 the scale is 0.004001, and an error of that
        // size contributes exactly 1.
        const double scale = atol[i] + std::max(std::fabs(y[i]), std::fabs(y_new[i])) * rtol;
        const double q = err[i] / scale;
        sum += q * q;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

double min_step(double t, double direction) {
    // direction must be nonzero, since 0 times infinity is NaN. The sign matters at powers of two:
    // at t = 1 the spacing is 2^-52 upwards but 2^-53 downwards.
    const double towards = direction * std::numeric_limits<double>::infinity();
    return 10.0 * std::fabs(std::nextafter(t, towards) - t);
}

double select_initial_step(const Problem& problem, std::span<const double> f0, double direction, int order,
                           Counters& counters) {
    const std::size_t n = problem.n;
    const double interval = std::fabs(problem.t_bound - problem.t0);
    if (n == 0) return interval;
    // Returning here keeps h0 above 0 for the division that forms d2, and spends no call of fun.
    if (interval == 0.0) return 0.0;
    std::vector<double> scale(n), work(n);
    for (std::size_t i = 0; i < n; ++i) scale[i] = problem.atol[i] + std::fabs(problem.y0[i]) * problem.rtol;
    for (std::size_t i = 0; i < n; ++i) work[i] = problem.y0[i] / scale[i];
    const double d0 = rms_norm(work);
    for (std::size_t i = 0; i < n; ++i) work[i] = f0[i] / scale[i];
    const double d1 = rms_norm(work);
    double h0 = (d0 < kTinyNorm || d1 < kTinyNorm) ? kDefaultStart : 0.01 * d0 / d1;
    // Keeps the trial point t0 + h0 * direction from running beyond t_bound.
    h0 = std::min(h0, interval);

    // One explicit Euler step of h0, to estimate the second derivative.
    std::vector<double> y1(n), f1(n);
    for (std::size_t i = 0; i < n; ++i) y1[i] = problem.y0[i] + (h0 * direction) * f0[i];
    evaluate_rhs(problem.fun, counters, problem.t0 + h0 * direction, y1, f1);
    for (std::size_t i = 0; i < n; ++i) work[i] = (f1[i] - f0[i]) / scale[i];
    const double d2 = rms_norm(work) / h0;

    double h1;
    if (d1 <= kTinyDerivative && d2 <= kTinyDerivative) {
        h1 = std::max(kDefaultStart, h0 * 1e-3);
    } else {
        // At least one of d1 and d2 exceeds kTinyDerivative here, so the divisor is not 0. For
        // order 2 and a larger norm of 10, h1 = 0.001^(1/3) = 0.1.
        h1 = velmora::math::pow(0.01 / std::max(d1, d2), 1.0 / static_cast<double>(order + 1));
    }
    // The factor 100 limits how far h1 may outgrow the trial step: d0 = 1 and d1 = 2 give h0 =
    // 0.005, so at most 0.5.
    return std::min({100.0 * h0, h1, interval, problem.max_step});
}

}  // namespace velmora::ode::ivp
