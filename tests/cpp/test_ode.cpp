// ode from C++: the stepping frame's exact times and the adaptive step growth.
#include <stdexcept>

#include "check.hpp"
#include "velmora/ode.hpp"

using velmora::Vector;
using velmora::test::vec;
namespace ode = velmora::ode;

int main() {
    const auto decay = [](double, const Vector& y) { return -y; };
    const auto constant = [](double, const Vector&) { return vec({1.0}); };

    // Time is accumulated: ten steps of 0.1 end at 0.9999999999999999, within
    // the 1e-12 stop margin, so no eleventh step is taken.
    const ode::Odesoln euler = ode::euler(decay, 0.0, 1.0, vec({1.0}), 0.1);
    CHECK(euler.t.size() == 11);
    CHECK(euler.t.back() == 0.9999999999999999);
    CHECK(euler.y[1][0] == 0.9);

    const ode::Odesoln rk4 = ode::rk4(decay, 0.0, 1.0, vec({1.0}), 0.3);
    CHECK(rk4.t.size() == 5 && rk4.t[3] == 0.8999999999999999 && rk4.t[4] == 1.0);

    // A constant field has no error: the step grows tenfold up to dt_max and
    // the last step is shortened to land exactly on t_end.
    const ode::Odesoln rk45 = ode::rk45(constant, 0.0, 10.0, vec({0.0}), ode::RK45Option{});
    CHECK(rk45.t.size() == 14);
    CHECK(rk45.t.back() == 10.0);

    ode::RK45Option three_steps;
    three_steps.max_steps = 3;
    CHECK(ode::rk45(constant, 0.0, 10.0, vec({0.0}), three_steps).t.size() == 4);

    CHECK_THROWS(std::invalid_argument, ode::euler(decay, 0.0, 1.0, vec({1.0}), 0.0), "dt must be positive");
    CHECK_THROWS(std::invalid_argument,
                 ode::rk4([](double, const Vector&) { return Vector(3); }, 0.0, 1.0, Vector(2), 0.1),
                 "vector size mismatch: 2 vs 3");
    CHECK_THROWS(std::out_of_range, ode::extract_component(euler, 1), "component index out of range");
    return velmora::test::report();
}
