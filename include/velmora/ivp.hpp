// solve_ivp: initial-value problems y' = fun(t, y) integrated by a chosen
// method, with events, output at given times and a dense solution.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::ode {

/// fun(t, y, dydt): writes y'(t) (n values) into dydt; may throw.
using IvpFunction = std::function<void(double t, std::span<const double> y, std::span<double> dydt)>;

/// fun on k states at once: Y and dYdt are n x k, row-major (column j is state j).
using IvpVectorizedFunction =
    std::function<void(double t, std::span<const double> Y, std::size_t k, std::span<double> dYdt)>;

/// jac(t, y, J): writes d fun_i / d y_j row-major into J (n * n values); may throw.
using IvpJacobian = std::function<void(double t, std::span<const double> y, std::span<double> J)>;

/// An event function g(t, y): an event is a zero of g, located where g changes sign.
struct IvpEvent {
    std::function<double(double t, std::span<const double> y)> fun;
    std::size_t terminal = 0;  ///< 0: never stops; k > 0: the k-th occurrence ends the integration
    int direction = 0;         ///< > 0: only rising crossings (- to +), < 0: only falling, 0: both
};

/// How to integrate. Every field is checked by solve_ivp.
struct IvpOptions {
    std::string method = "RK45";     ///< "RK45" or "DOP853"
    double rtol = 1e-3;              ///< relative tolerance, at least 100 * machine epsilon
    std::vector<double> atol{1e-6};  ///< one value for every component, or n values; >= 0
    double first_step = 0.0;         ///< 0: chosen automatically; else > 0, at most |t_bound - t0|
    double max_step = std::numeric_limits<double>::infinity();  ///< > 0
    bool dense_output = false;                                  ///< keep every step's interpolant (IvpResult::sol)
    bool has_t_eval = false;                                    ///< record only at t_eval, not at every step
    std::vector<double> t_eval;            ///< within [t0, t_bound], sorted in the direction of integration
    IvpJacobian jac;                       ///< for implicit methods; empty: finite differences
    bool jac_constant = false;             ///< jac gives the same matrix everywhere
    IvpVectorizedFunction fun_vectorized;  ///< empty unless fun accepts n x k arrays
};

/// The solution between the first and the last time reached, one interpolant per step.
class IvpDenseSolution {
public:
    struct Impl;
    explicit IvpDenseSolution(std::shared_ptr<const Impl> impl);
    /// y(t) written into y (n values); t outside the span extrapolates the nearest step.
    void evaluate(double t, std::span<double> y) const;
    /// The step boundaries, in the order reached.
    [[nodiscard]] const std::vector<double>& ts() const;
    [[nodiscard]] std::size_t n() const;

private:
    std::shared_ptr<const Impl> impl_;
};

/// What solve_ivp returns; the fields of SciPy's OdeResult.
struct IvpResult {
    std::vector<double> t;                      ///< the recorded times
    std::vector<double> y;                      ///< the recorded states, t.size() x n, row-major
    std::vector<std::vector<double>> t_events;  ///< per event function, the times of its events
    std::vector<std::vector<double>> y_events;  ///< per event function, the states there, row-major
    std::size_t nfev = 0;
    std::size_t njev = 0;
    std::size_t nlu = 0;
    int status = 0;  ///< 0: reached t_bound, 1: a terminal event, -1: the method failed
    std::string message;
    std::shared_ptr<IvpDenseSolution> sol;  ///< set when dense_output
};

/// The names of the methods solve_ivp runs, in the order they are listed in messages.
[[nodiscard]] std::vector<std::string> ivp_methods();

/// Integrates y' = fun(t, y), y(t0) = y0 from t0 to t_bound (backwards when
/// t_bound < t0). Failures of the method are reported in the result (status -1);
/// exceptions of fun, the event functions and jac pass through. Throws
/// std::invalid_argument for an unknown method or invalid options.
[[nodiscard]] IvpResult solve_ivp(IvpFunction fun, double t0, double t_bound, std::vector<double> y0,
                                  const IvpOptions& options, const std::vector<IvpEvent>& events = {});

}  // namespace velmora::ode
