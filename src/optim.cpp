// Minimisers of a scalar objective: numerical gradient, gradient descent, Adam,
// damped Newton and BFGS. Every loop is bounded by max_iter or a trial limit.
#include "velmora/optim.hpp"
#include "numerics/fpenv.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "linalg_internal.hpp"
#include "numerics/pow.hpp"

namespace velmora::optim {

namespace {

// Frozen texts, spelt as users match them: the space before the colon in
// "converged : ..." is part of the message, not a slip to tidy.
constexpr const char* kGDConverged = "converged : |grad| < tol";
constexpr const char* kAdamConverged = "converged!";
constexpr const char* kNewtonConverged = "converged : ||grad|| < tolerance";
constexpr const char* kBFGSConverged = "converged";
constexpr const char* kMaxIterReached = "max iterations reached";
constexpr const char* kAdamMaxIterReached = "maximum iterations reached";
constexpr const char* kHessianSingular = "Hessian is singular";

// BFGS line search and update constants.
constexpr double kInitialStep = 0.1;
constexpr double kShrink = 0.5;
constexpr std::size_t kMaxTrials = 50;
constexpr double kArmijo = 1e-4;
constexpr double kSlopeStep = 1e-7;
constexpr double kCurvatureThreshold = 1e-15;

/// Evaluates f at the final point (computed before x is moved into the record).
OptimResult finish(const ObjectiveFunction& f, Vector x, std::size_t iterations, bool converged, const char* message) {
    const double f_val = fpenv::call(f, x);
    return OptimResult{std::move(x), f_val, iterations, converged, message};
}

/// A copy of x with h added to element i.
Vector plus_at(Vector x, std::size_t i, double h) {
    x[i] = x[i] + h;
    return x;
}

/// A copy of x with h subtracted from element i.
Vector minus_at(Vector x, std::size_t i, double h) {
    x[i] = x[i] - h;
    return x;
}

/// Finite-difference Hessian of f at x with step h. f(x) comes first, then the
/// upper triangle row by row: two calls on the diagonal, four off it, in the
/// order +/+ , +/-, -/+, -/-. Symmetric by construction.
Matrix finite_difference_hessian(const ObjectiveFunction& f, const Vector& x, double h) {
    const std::size_t n = x.size();
    Matrix H(n, n, 0.0);
    const double f0 = fpenv::call(f, x);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a; b < n; ++b) {
            if (b == a) {
                const double fp = fpenv::call(f, plus_at(x, a, h));
                const double fm = fpenv::call(f, minus_at(x, a, h));
                H(a, a) = ((fp - 2.0 * f0) + fm) / (h * h);
            } else {
                const double f1 = fpenv::call(f, plus_at(plus_at(x, a, h), b, h));
                const double f2 = fpenv::call(f, minus_at(plus_at(x, a, h), b, h));
                const double f3 = fpenv::call(f, plus_at(minus_at(x, a, h), b, h));
                const double f4 = fpenv::call(f, minus_at(minus_at(x, a, h), b, h));
                const double value = (((f1 - f2) - f3) + f4) / ((4.0 * h) * h);
                H(a, b) = value;
                H(b, a) = value;
            }
        }
    }
    return H;
}

/// Backtracking Armijo search along p from x. The slope comes from the
/// numerical gradient, not from the gradient callable. After kMaxTrials failed
/// trials the step is one halving beyond the last one tried.
double line_search(const ObjectiveFunction& f, const Vector& x, const Vector& p) {
    const double slope = numerical_grad(f, x, kSlopeStep).dot(p);
    const double fx = fpenv::call(f, x);
    double alpha = kInitialStep;
    for (std::size_t trial = 0; trial < kMaxTrials; ++trial) {
        const double ft = fpenv::call(f, x + alpha * p);
        // A NaN ft fails this test, so the search shrinks on.
        if (ft <= fx + (kArmijo * alpha) * slope) {
            return alpha;
        }
        alpha = alpha * kShrink;
    }
    return alpha;
}

/// Outer product u v^T, read through the checked element access.
Matrix outer(const Vector& u, const Vector& v) {
    const std::size_t n = u.size();
    Matrix result(n, n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            result(i, j) = u[i] * v[j];
        }
    }
    return result;
}

}  // namespace

Vector numerical_grad(const ObjectiveFunction& f, const Vector& x, double eps) {
    const fpenv::DefaultEnvironment fp_env;
    const std::size_t n = x.size();
    Vector g(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double fp = fpenv::call(f, plus_at(x, i, eps));
        const double fm = fpenv::call(f, minus_at(x, i, eps));
        g[i] = (fp - fm) / (eps + eps);
    }
    return g;
}

OptimResult gradient_descent(const ObjectiveFunction& f, const GradientFunction& grad, Vector x0, GDOption opts) {
    const fpenv::DefaultEnvironment fp_env;
    Vector x = std::move(x0);
    for (std::size_t i = 0; i < opts.max_iter; ++i) {
        const Vector g = fpenv::call(grad, x);
        if (g.norm() < opts.tol) {
            return finish(f, std::move(x), i, true, kGDConverged);
        }
        // The size-checked subtraction reports a gradient of the wrong size.
        x = x - (opts.lr * g);
    }
    return finish(f, std::move(x), opts.max_iter, false, kMaxIterReached);
}

OptimResult adam(const ObjectiveFunction& f, const GradientFunction& grad, Vector x0, AdamOptim opts) {
    const fpenv::DefaultEnvironment fp_env;
    Vector x = std::move(x0);
    const std::size_t n = x.size();
    Vector m(n, 0.0);
    Vector v(n, 0.0);
    if (opts.max_iter != 0) {
        // t numbers the iteration whose gradient is tested, so a converged
        // result counts gradient evaluations, not updates.
        for (std::size_t t = 1;; ++t) {
            const Vector g = fpenv::call(grad, x);
            if (g.norm() < opts.tol) {
                return finish(f, std::move(x), t, true, kAdamConverged);
            }
            // Checked reads of g: a gradient shorter than x throws here.
            for (std::size_t i = 0; i < n; ++i) {
                m[i] = opts.beta1 * m[i] + (1.0 - opts.beta1) * g[i];
                v[i] = opts.beta2 * v[i] + (1.0 - opts.beta2) * g[i] * g[i];
            }
            const double c1 = 1.0 - velmora::math::pow(opts.beta1, static_cast<double>(t));
            const double c2 = 1.0 - velmora::math::pow(opts.beta2, static_cast<double>(t));
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = x[i] - (opts.lr * (m[i] / c1)) / (opts.eps + std::sqrt(v[i] / c2));
            }
            if (t >= opts.max_iter) {
                break;
            }
        }
    }
    return finish(f, std::move(x), opts.max_iter, false, kAdamMaxIterReached);
}

OptimResult newton(const ObjectiveFunction& f, Vector x0, NewtonOptim opts) {
    const fpenv::DefaultEnvironment fp_env;
    Vector x = std::move(x0);
    const std::size_t n = x.size();
    for (std::size_t k = 0; k < opts.max_iter; ++k) {
        const Vector g = numerical_grad(f, x, opts.h);
        if (g.norm() < opts.tol) {
            return finish(f, std::move(x), k, true, kNewtonConverged);
        }
        // Rebuilt every iteration, so the damping never accumulates.
        Matrix H = finite_difference_hessian(f, x, opts.h);
        for (std::size_t i = 0; i < n; ++i) {
            H(i, i) = H(i, i) + opts.lambda_;
        }
        const Vector rhs = -g;
        // H is square and rhs has its size, so the solve can fail only on a
        // singular H; any other error (out of memory) propagates as it is.
        const std::optional<Vector> d = linalg::detail::try_solve(H, rhs);
        if (!d) {
            return finish(f, std::move(x), k, false, kHessianSingular);
        }
        x = x + *d;
    }
    return finish(f, std::move(x), opts.max_iter, false, kMaxIterReached);
}

OptimResult bfgs(const ObjectiveFunction& f, const GradientFunction& grad, Vector x0, BFGSOptions opts) {
    const fpenv::DefaultEnvironment fp_env;
    Vector x = std::move(x0);
    const std::size_t n = x.size();
    Matrix H = Matrix::eye(n);
    Vector g = fpenv::call(grad, x);
    for (std::size_t k = 0; k < opts.max_iter; ++k) {
        if (g.norm() < opts.tol) {
            return finish(f, std::move(x), k, true, kBFGSConverged);
        }
        // The mat-vec shape check reports a gradient of the wrong size.
        const Vector p = matvec(H, -g);
        const double alpha = line_search(f, x, p);
        const Vector s = alpha * p;
        Vector x_new = x + s;
        Vector g_new = fpenv::call(grad, x_new);
        const Vector y = g_new - g;
        const double sy = s.dot(y);
        // A NaN sy fails this test and leaves H unchanged.
        if (std::fabs(sy) > kCurvatureThreshold) {
            const double rho = 1.0 / sy;
            const Matrix A = outer(s, y);
            const Matrix B = outer(y, s);
            const Matrix E = outer(s, s);
            const Matrix I = Matrix::eye(n);
            const Matrix L = I - rho * A;
            const Matrix R = I - rho * B;
            // Dense products, left to right: (L H) R, then the rank-one term.
            H = (L.matmul(H)).matmul(R) + rho * E;
        }
        x = std::move(x_new);
        g = std::move(g_new);
    }
    return finish(f, std::move(x), opts.max_iter, false, kMaxIterReached);
}

}  // namespace velmora::optim
