// What the solve_ivp methods share: counted evaluations of fun, the RMS
// norms, the smallest step and the automatic choice of the first step.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "ode/stepper.hpp"

namespace velmora::ode::ivp {

/// x written in the fewest digits that read back as x ("0.1", "1e-300").
[[nodiscard]] std::string shortest(double x);

/// fun(t, y) into out, counted in counters.nfev, in the caller's floating-point environment.
void evaluate_rhs(const Rhs& fun, Counters& counters, double t, std::span<const double> y, std::span<double> out);

/// Whether every value of x is finite.
[[nodiscard]] bool all_finite(std::span<const double> x);

/// sqrt(sum x_i^2 / n), the squares summed in index order from 0.0; 0.0 for n = 0.
[[nodiscard]] double rms_norm(std::span<const double> x);

/// The RMS norm of v_i / scale_i (each quotient rounded, then squared), the
/// squares summed in index order from 0.0; 0.0 for n = 0.
[[nodiscard]] double scaled_rms_norm(std::span<const double> v, std::span<const double> scale);

/// The RMS norm of err_i / (atol_i + rtol * max(|y_i|, |y_new_i|)).
[[nodiscard]] double error_norm(std::span<const double> err, std::span<const double> y, std::span<const double> y_new,
                                double rtol, std::span<const double> atol);

/// The smallest step allowed at t: ten spacings of the doubles near t, towards direction.
[[nodiscard]] double min_step(double t, double direction);

/// Hairer, Norsett and Wanner's starting step ("Solving ODEs I", II.4) for a
/// method whose error estimate has the given order: one call of fun at
/// t0 + h0 (counted in counters). f0 = fun(t0, y0). The step is at most the
/// interval's length and max_step.
[[nodiscard]] double select_initial_step(const Problem& problem, std::span<const double> f0, double direction,
                                         int order, Counters& counters);

}  // namespace velmora::ode::ivp
