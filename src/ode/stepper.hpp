// What every solve_ivp method shares: the problem as the core sees it, the
// counters, and the stepper interface the driver (events, t_eval, dense
// output) runs each method through, one step at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::ode::ivp {

/// y' = fun(t, y) for n equations; fun writes dydt (n values) and may throw.
using Rhs = std::function<void(double t, std::span<const double> y, std::span<double> dydt)>;

/// The Jacobian d fun_i / d y_j at (t, y), written row-major into J (n * n values).
using Jacobian = std::function<void(double t, std::span<const double> y, std::span<double> J)>;

/// Evaluations, Jacobians and LU factorisations done so far (SciPy's nfev, njev, nlu).
struct Counters {
    std::size_t nfev = 0;
    std::size_t njev = 0;
    std::size_t nlu = 0;
};

/// One initial-value problem and how to integrate it.
struct Problem {
    std::size_t n = 0;
    Rhs fun;                    ///< counted in Counters::nfev by the stepper, one per call
    Jacobian jac;               ///< empty: finite differences (implicit methods only)
    bool jac_constant = false;  ///< jac gives the same matrix everywhere: evaluated once
    double t0 = 0.0;
    std::vector<double> y0;
    double t_bound = 0.0;  ///< the end of the span; t_bound < t0 integrates backwards
    double rtol = 1e-3;
    std::vector<double> atol;  ///< n values
    double first_step = 0.0;   ///< 0: chosen automatically
    double max_step = 0.0;     ///< > 0; +inf: unbounded
};

/// The continuous extension of one accepted step, over [t_old, t] (either order).
class StepInterpolant {
public:
    virtual ~StepInterpolant() = default;
    /// Writes y(t) for t in the step's interval (n values).
    virtual void evaluate(double t, std::span<double> y) const = 0;
};

/// A method advancing the problem one accepted step at a time.
class Stepper {
public:
    virtual ~Stepper() = default;
    /// Takes one accepted step towards t_bound, never past it. Returns false
    /// when the method fails (step size too small, non-finite values, Newton
    /// not converging at the smallest step); message() says why. Exceptions
    /// of fun and jac pass through.
    [[nodiscard]] virtual bool step() = 0;
    /// The continuous extension of the last accepted step.
    [[nodiscard]] virtual std::unique_ptr<StepInterpolant> interpolant() const = 0;

    [[nodiscard]] double t() const { return t_; }
    [[nodiscard]] double t_old() const { return t_old_; }
    [[nodiscard]] std::span<const double> y() const { return y_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const Counters& counters() const { return counters_; }

protected:
    double t_ = 0.0;
    double t_old_ = 0.0;
    std::vector<double> y_;
    std::string message_;
    Counters counters_;
};

}  // namespace velmora::ode::ivp
