// Minimisers of a scalar function of a vector: the shared result record, the
// central-difference gradient, gradient descent, Adam, damped Newton and BFGS.
#pragma once

#include <cstddef>
#include <string>

#include "velmora/dense.hpp"

namespace velmora::optim {

/// Outcome of every minimiser. f_val is the objective evaluated once more at x
/// after the iteration ended; converged is true only when the gradient test passed.
struct OptimResult {
    Vector x;
    double f_val = 0.0;
    std::size_t iterations = 0;
    bool converged = false;
    std::string message;
};

/// Options of gradient_descent. Never validated.
struct GDOption {
    double lr = 0.001;
    double tol = 1e-6;
    std::size_t max_iter = 1000;
};

/// Options of adam. Never validated.
struct AdamOptim {
    double lr = 0.001;
    double beta1 = 0.9;
    double beta2 = 0.999;
    double eps = 1e-8;
    double tol = 1e-6;
    std::size_t max_iter = 10000;
};

/// Options of newton; h is the finite-difference step of both the gradient and
/// the Hessian, lambda_ the damping added to the Hessian's diagonal. Never validated.
struct NewtonOptim {
    double tol = 1e-8;
    std::size_t max_iter = 100;
    double h = 1e-5;
    double lambda_ = 1e-6;
};

/// Options of bfgs. Never validated.
struct BFGSOptions {
    double tol = 1e-6;
    std::size_t max_iter = 1000;
};

/// Central-difference gradient of f at x: for each i in ascending order, f at
/// x + eps*e_i then at x - eps*e_i (2n calls, never at x itself). Nothing guards
/// eps. Throws whatever f throws.
[[nodiscard]] Vector numerical_grad(const ObjectiveFunction& f, const Vector& x, double eps = 1e-7);

/// Fixed-step gradient descent x <- x - lr*grad(x) until |grad| < tol or
/// max_iter updates. Throws std::invalid_argument if grad returns a vector of
/// another size than x (at the first update that uses it), and whatever f or grad throw.
[[nodiscard]] OptimResult gradient_descent(const ObjectiveFunction& f, const GradientFunction& grad, Vector x0,
                                           GDOption opts);

/// Adam with bias-corrected first and second moments; iterations counts
/// gradient evaluations on convergence. Throws std::out_of_range if grad
/// returns a vector shorter than x, and whatever f or grad throw.
[[nodiscard]] OptimResult adam(const ObjectiveFunction& f, const GradientFunction& grad, Vector x0, AdamOptim opts);

/// Damped Newton's method with a finite-difference gradient and Hessian. A
/// singular Newton system ends the run with "Hessian is singular"; throws what
/// f throws and std::bad_alloc.
[[nodiscard]] OptimResult newton(const ObjectiveFunction& f, Vector x0, NewtonOptim opts);

/// BFGS with a dense inverse-Hessian approximation and an Armijo backtracking
/// line search. Throws std::invalid_argument if grad returns a vector of the
/// wrong size, and whatever f or grad throw.
[[nodiscard]] OptimResult bfgs(const ObjectiveFunction& f, const GradientFunction& grad, Vector x0, BFGSOptions opts);

}  // namespace velmora::optim
