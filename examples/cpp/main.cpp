// The Velmora core from C++: a linear solve, an adaptive ODE integration and a
// minimisation, with plain lambdas as the callables.
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"
#include "velmora/ode.hpp"
#include "velmora/optim.hpp"

using velmora::Matrix;
using velmora::Vector;

int main() {
    // A x = b for a 3 x 3 system, and the LU factors behind it.
    const Matrix a(3, 3, {4.0, -2.0, 1.0, -2.0, 4.0, -2.0, 1.0, -2.0, 4.0});
    const Vector b(std::vector<double>{11.0, -16.0, 17.0});
    const Vector x = velmora::linalg::solve(a, b);
    std::printf("solve:  x = %s\n", x.repr().c_str());
    std::printf("        det(A) = %.4f, |A x - b| = %.3g\n", velmora::linalg::det(a),
                (velmora::matvec(a, x) - b).norm());

    // y' = -y from y(0) = 1 to t = 1 with Dormand-Prince 5(4).
    const auto decay = [](double, const Vector& y) { return -y; };
    const velmora::ode::Odesoln sol = velmora::ode::rk45(decay, 0.0, 1.0, Vector(1, 1.0), velmora::ode::RK45Option{});
    std::printf("rk45:   y(1) = %.10f (exp(-1) = %.10f) after %zu steps\n", sol.y.back()[0], std::exp(-1.0),
                sol.t.size() - 1);

    // The Rosenbrock function from (-1.2, 1) with BFGS.
    const auto rosenbrock = [](const Vector& v) {
        return (1.0 - v[0]) * (1.0 - v[0]) + 100.0 * (v[1] - v[0] * v[0]) * (v[1] - v[0] * v[0]);
    };
    const auto gradient = [](const Vector& v) {
        return Vector(std::vector<double>{-2.0 * (1.0 - v[0]) - 400.0 * v[0] * (v[1] - v[0] * v[0]),
                                          200.0 * (v[1] - v[0] * v[0])});
    };
    const velmora::optim::OptimResult result = velmora::optim::bfgs(
        rosenbrock, gradient, Vector(std::vector<double>{-1.2, 1.0}), velmora::optim::BFGSOptions{});
    std::printf("bfgs:   x = %s, f = %.3g, %zu iterations, \"%s\"\n", result.x.repr().c_str(), result.f_val,
                result.iterations, result.message.c_str());

    // Errors are standard exceptions with fixed messages.
    try {
        (void)velmora::linalg::inv(Matrix(2, 2, {1.0, 2.0, 2.0, 4.0}));
    } catch (const std::exception& error) {
        std::printf("inv:    %s\n", error.what());
    }
    return result.converged ? 0 : 1;
}
