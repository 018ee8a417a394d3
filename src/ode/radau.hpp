// The implicit Runge-Kutta method Radau IIA of order 5 for stiff problems
// (Hairer and Wanner, "Solving Ordinary Differential Equations II", IV.8).
#pragma once

#include <memory>

#include "ode/stepper.hpp"

namespace velmora::ode::ivp {

/// A Radau IIA (3 stages, order 5) stepper for problem, which it copies.
/// Evaluates fun at t0 (and once more to choose the first step when
/// problem.first_step is 0) and the Jacobian at t0; exceptions of fun and jac
/// pass through. Throws std::invalid_argument if y0 or atol do not have n values.
[[nodiscard]] std::unique_ptr<Stepper> make_radau(const Problem& problem);

}  // namespace velmora::ode::ivp
