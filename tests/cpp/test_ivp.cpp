// The solve_ivp driver runs any Stepper: a toy method that steps the exact
// solution of y' = (1, -2 t) (y = (t, 1 - t^2)) in fixed steps and interpolates
// it exactly, so that what is checked is the driver alone: events inside a
// step, t_eval, the dense solution, a failing step and backwards steps.
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "ode/driver.hpp"
#include "ode/stepper.hpp"
#include "velmora/ivp.hpp"

namespace ode = velmora::ode;
namespace ivp = velmora::ode::ivp;

namespace {

void exact(double t, std::span<double> y) {
    y[0] = t;
    y[1] = 1.0 - t * t;
}

class ExactInterpolant final : public ivp::StepInterpolant {
public:
    void evaluate(double t, std::span<double> y) const override { exact(t, y); }
};

// Steps of h towards t_bound; fails (returns false) once past fail_after.
class ExactStepper final : public ivp::Stepper {
public:
    ExactStepper(const ivp::Problem& p, double h, double fail_after) : p_(p), h_(h), fail_after_(fail_after) {
        t_ = t_old_ = p.t0;
        y_.assign(2, 0.0);
        exact(t_, y_);
    }
    bool step() override {
        if ((p_.t_bound - p_.t0) * (t_ - fail_after_) > 0.0) {
            message_ = "toy failure";
            return false;
        }
        t_old_ = t_;
        const double direction = p_.t_bound >= p_.t0 ? 1.0 : -1.0;
        t_ = t_ + direction * h_;
        if (direction * (t_ - p_.t_bound) > 0.0) t_ = p_.t_bound;
        exact(t_, y_);
        counters_.nfev += 1;
        return true;
    }
    [[nodiscard]] std::unique_ptr<ivp::StepInterpolant> interpolant() const override {
        return std::make_unique<ExactInterpolant>();
    }

private:
    const ivp::Problem& p_;
    double h_;
    double fail_after_;
};

ivp::Problem problem(double t0, double t_bound) {
    ivp::Problem p;
    p.n = 2;
    p.t0 = t0;
    p.t_bound = t_bound;
    p.y0 = {t0, 1.0 - t0 * t0};
    return p;
}

}  // namespace

int main() {
    // Three zeros of (t - 0.2)(t - 0.5)(t - 0.8) inside the one step [0, 1];
    // the zero of y1 = 1 - t^2 at t = 1 is the step's end, counted once.
    {
        const ivp::Problem p = problem(0.0, 3.0);
        ExactStepper stepper(p, 1.0, 10.0);
        const ode::IvpEvent cubic{
            [](double, std::span<const double> y) { return (y[0] - 0.2) * (y[0] - 0.5) * (y[0] - 0.8); }, 0, 0};
        const ode::IvpEvent falling{[](double, std::span<const double> y) { return y[1]; }, 0, -1};
        const ode::IvpResult r = ivp::drive(stepper, p, ode::IvpOptions{}, {cubic, falling});
        CHECK(r.status == 0 && r.t.size() == 4 && r.t.back() == 3.0);
        CHECK(r.t_events[0].size() == 3);
        CHECK(std::fabs(r.t_events[0][0] - 0.2) < 1e-15 && std::fabs(r.t_events[0][1] - 0.5) < 1e-15 &&
              std::fabs(r.t_events[0][2] - 0.8) < 1e-15);
        CHECK(r.t_events[1].size() == 1 && r.t_events[1][0] == 1.0);
        CHECK(r.nfev == 3);
    }
    // A terminal event ends the integration inside a step; t_eval stops there.
    {
        const ivp::Problem p = problem(0.0, 3.0);
        ExactStepper stepper(p, 1.0, 10.0);
        ode::IvpOptions o;
        o.has_t_eval = true;
        o.t_eval = {0.0, 0.5, 1.25, 2.0, 2.5};
        o.dense_output = true;
        const ode::IvpEvent stop{[](double, std::span<const double> y) { return y[0] - 1.75; }, 1, 0};
        const ode::IvpResult r = ivp::drive(stepper, p, o, {stop});
        CHECK(r.status == 1 && r.message == "A terminal event occurred.");
        CHECK((r.t == std::vector<double>{0.0, 0.5, 1.25}));
        CHECK(r.y.size() == 6 && r.y[3] == 1.0 - 0.25 && r.y[5] == 1.0 - 1.25 * 1.25);
        CHECK(r.sol && r.sol->ts().size() == 3 && std::fabs(r.sol->ts().back() - 1.75) < 1e-15);
        std::vector<double> y(2);
        r.sol->evaluate(0.3, y);
        CHECK(y[0] == 0.3);
    }
    // The stepper's failure is the result's: status -1 and its message.
    {
        const ivp::Problem p = problem(0.0, 3.0);
        ExactStepper stepper(p, 1.0, 1.5);
        const ode::IvpResult r = ivp::drive(stepper, p, ode::IvpOptions{}, {});
        CHECK(r.status == -1 && r.message == "toy failure" && r.t.size() == 3 && r.t.back() == 2.0);
    }
    // Backwards: direction counts along the integration (t decreasing).
    {
        const ivp::Problem p = problem(3.0, 0.0);
        ExactStepper stepper(p, 1.0, -10.0);
        const ode::IvpEvent rising{[](double, std::span<const double> y) { return y[1]; }, 0, 1};
        const ode::IvpResult r = ivp::drive(stepper, p, ode::IvpOptions{}, {rising});
        CHECK(r.status == 0 && r.t.back() == 0.0 && r.t_events[0].size() == 1 && r.t_events[0][0] == 1.0);
    }
    return velmora::test::report();
}
