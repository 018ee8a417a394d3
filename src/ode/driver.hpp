// The solve_ivp driver on its own: any Stepper, run from the problem's t0 to
// its t_bound with events, t_eval and the dense solution. solve_ivp checks the
// arguments, makes the method's stepper and calls it.
#pragma once

#include <vector>

#include "ode/stepper.hpp"
#include "velmora/ivp.hpp"

namespace velmora::ode::ivp {

/// Runs stepper (made for problem, not stepped yet) to the end of the span, a
/// terminal event, or its failure. Reads options' t_eval, has_t_eval and
/// dense_output; t_eval must lie within the span, sorted in its direction, and
/// every event function be set (solve_ivp checks both). Exceptions of fun and
/// of the event functions pass through.
[[nodiscard]] IvpResult drive(Stepper& stepper, const Problem& problem, const IvpOptions& options,
                              const std::vector<IvpEvent>& events);

}  // namespace velmora::ode::ivp
