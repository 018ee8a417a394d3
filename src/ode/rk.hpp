// The explicit Runge-Kutta methods of solve_ivp: "RK45" (Dormand-Prince 5(4))
// and "DOP853" (Hairer, Norsett and Wanner's 8(5,3) pair).
#pragma once

#include <memory>

#include "ode/stepper.hpp"

namespace velmora::ode::ivp {

/// Dormand-Prince 5(4) with its free 4th-order continuous extension. Calls fun
/// twice to start (f0 and the first-step estimate, unless first_step is given),
/// then six times per attempted step.
[[nodiscard]] std::unique_ptr<Stepper> make_rk45(const Problem& problem);

/// DOP853: twelve calls per attempted step, three more for a step's 7th-order
/// interpolant (only for the steps whose interpolant is asked for).
[[nodiscard]] std::unique_ptr<Stepper> make_dop853(const Problem& problem);

}  // namespace velmora::ode::ivp
