// Initial-value problems y' = f(t, y): the solution record, the fixed-step
// Euler and RK4 integrators and the adaptive Dormand-Prince RK45 integrator.
#pragma once

#include <cstddef>
#include <vector>

#include "velmora/dense.hpp"

namespace velmora::ode {

/// Time points and the state at each of them; y[k] belongs to t[k].
struct Odesoln {
    std::vector<double> t;
    std::vector<Vector> y;
};

/// Tuning of rk45. Never validated: unusual values give the behaviour the
/// step rules give them, and max_steps always bounds the work.
struct RK45Option {
    double rtol = 1e-6;               ///< relative tolerance of the error test
    double atol = 1e-8;               ///< absolute tolerance of the error test
    double dt_init = 0.001;           ///< first attempted step, used unclamped
    double dt_min = 1e-12;            ///< lower bound on every newly chosen step
    double dt_max = 1.0;              ///< upper bound on every newly chosen step
    std::size_t max_steps = 1000000;  ///< attempts allowed, accepted and rejected together
};

/// Explicit Euler from t0 towards t_end with step dt, the last step shortened
/// to land on t_end; no step backwards in time. Calls f once per step.
/// Throws std::invalid_argument if dt <= 0 (before f is called), if a step
/// cannot move the time (t + h == t), or if f returns a vector of the wrong size.
[[nodiscard]] Odesoln euler(VectorField f, double t0, double t_end, Vector y0, double dt);

/// Classic fourth-order Runge-Kutta on the same stepping frame as euler;
/// calls f four times per step. Throws as euler does.
[[nodiscard]] Odesoln rk4(VectorField f, double t0, double t_end, Vector y0, double dt);

/// Element idx of every stored state, in order. Throws std::out_of_range if a
/// state has no element idx.
[[nodiscard]] std::vector<double> extract_component(const Odesoln& sol, std::size_t idx);

/// Dormand-Prince 5(4) with adaptive step size, at most opts.max_steps
/// attempts of seven evaluations each; records one point per accepted step.
/// Running out of attempts is not an error. Throws std::invalid_argument if f
/// returns a vector of the wrong size.
[[nodiscard]] Odesoln rk45(VectorField f, double t0, double t_end, Vector y0, RK45Option opts);

}  // namespace velmora::ode
