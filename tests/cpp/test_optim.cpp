// optim from C++: iteration counts and messages of the four minimisers.
#include <stdexcept>

#include "check.hpp"
#include "velmora/optim.hpp"

using velmora::Vector;
using velmora::test::vec;
namespace optim = velmora::optim;

int main() {
    const auto bowl = [](const Vector& x) { return x.dot(x); };
    const auto bowl_grad = [](const Vector& x) { return 2.0 * x; };

    optim::GDOption gd;
    // With this rate each step maps x to x - 0.1 * 2x = 0.8x, so from (1, 1) the gradient norm
    // after k steps is 2.83 * 0.8^k. It first drops below 1e-6 at k = 67, so the count below
    // depends on the rate and the start.
    gd.lr = 0.1;
    const optim::OptimResult descent = optim::gradient_descent(bowl, bowl_grad, vec({1.0, 1.0}), gd);
    CHECK(descent.converged && descent.iterations == 67);
    CHECK(descent.message == "converged : |grad| < tol");

    const optim::OptimResult bfgs = optim::bfgs(bowl, bowl_grad, vec({1.0, 1.0}), optim::BFGSOptions{});
    CHECK(bfgs.converged && bfgs.iterations == 140 && bfgs.message == "converged");

    // Already at the minimum: Adam counts the gradient evaluation that passed.
    const optim::OptimResult adam = optim::adam(bowl, bowl_grad, vec({0.0, 0.0}), optim::AdamOptim{});
    CHECK(adam.converged && adam.iterations == 1 && adam.message == "converged!");

    // Minimum at (1, -2). Newton gets only the function, with no gradient callback; at the origin
    // the exact gradient is (-2, 4) and the Hessian is 2I.
    const auto shifted = [](const Vector& v) { return (v[0] - 1.0) * (v[0] - 1.0) + (v[1] + 2.0) * (v[1] + 2.0); };
    const optim::OptimResult newton = optim::newton(shifted, vec({0.0, 0.0}), optim::NewtonOptim{});
    CHECK(newton.converged && newton.iterations == 2);
    CHECK(newton.message == "converged : ||grad|| < tolerance");

    optim::NewtonOptim undamped;
    // The plane's Hessian is zero, so with no damping nothing makes the matrix invertible. The
    // failure comes back in the result, not as an exception.
    undamped.lambda_ = 0.0;
    const auto plane = [](const Vector& v) { return v[0] + v[1]; };
    const optim::OptimResult singular = optim::newton(plane, vec({0.0, 0.0}), undamped);
    CHECK(!singular.converged && singular.iterations == 0 && singular.message == "Hessian is singular");

    // The gradient of ones is nonzero, so the run cannot pass for converged before the sizes meet.
    CHECK_THROWS(std::invalid_argument,
                 optim::gradient_descent(
                     bowl, [](const Vector&) { return Vector(3, 1.0); }, Vector(2), gd),
                 "vector size mismatch: 2 vs 3");
    return velmora::test::report();
}
