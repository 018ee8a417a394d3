// Variable-order (1 to 5) numerical differentiation formulas for stiff problems,
// in the quasi-constant step size form of Shampine and Reichelt, "The MATLAB ODE suite" (1997).
#pragma once

#include <memory>

#include "ode/stepper.hpp"

namespace velmora::ode::ivp {

/// An NDF/BDF stepper for problem, which it copies.
/// Evaluates fun at t0 (and once more to choose the first step when
/// problem.first_step is 0) and the Jacobian at t0; exceptions of fun and jac
/// pass through. Throws std::invalid_argument if y0 or atol do not have n values.
[[nodiscard]] std::unique_ptr<Stepper> make_bdf(const Problem& problem);

}  // namespace velmora::ode::ivp
