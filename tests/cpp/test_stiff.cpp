// The stiff steppers (Radau IIA, NDF/BDF) alone, through a small driver loop
// over step(): the classic stiff problems against reference solutions and
// SciPy's evaluation counts, closed forms, the interpolant at the step ends,
// and the failures.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "check.hpp"
#include "ode/bdf.hpp"
#include "ode/radau.hpp"
#include "ode/stepper.hpp"

namespace ivp = velmora::ode::ivp;

namespace {

using Factory = std::unique_ptr<ivp::Stepper> (*)(const ivp::Problem&);

struct Run {
    bool ok = false;
    double t = 0.0;
    std::vector<double> y;
    std::string message;
    ivp::Counters counters;
    std::size_t steps = 0;
    bool ends_match = true;  // every interpolant gave the stored states at its ends
};

// Steps to t_bound (or the first failure, or max_steps), checking every
// step's interpolant at both ends of the step.
Run integrate(Factory make, const ivp::Problem& problem, std::size_t max_steps = 100000) {
    std::unique_ptr<ivp::Stepper> stepper = make(problem);
    Run run;
    std::vector<double> previous(problem.y0);
    std::vector<double> at(problem.n);
    run.ok = true;
    while (stepper->t() != problem.t_bound && run.steps < max_steps) {
        if (!stepper->step()) {
            run.ok = false;
            break;
        }
        ++run.steps;
        const std::unique_ptr<ivp::StepInterpolant> interpolant = stepper->interpolant();
        interpolant->evaluate(stepper->t_old(), at);
        run.ends_match = run.ends_match && at == previous;
        interpolant->evaluate(stepper->t(), at);
        const std::span<const double> y = stepper->y();
        run.ends_match = run.ends_match && std::equal(at.begin(), at.end(), y.begin());
        previous.assign(y.begin(), y.end());
    }
    run.t = stepper->t();
    run.y.assign(stepper->y().begin(), stepper->y().end());
    run.message = stepper->message();
    run.counters = stepper->counters();
    return run;
}

ivp::Problem robertson(bool with_jac) {
    ivp::Problem p;
    p.n = 3;
    p.fun = [](double, std::span<const double> y, std::span<double> f) {
        f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
        f[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
        f[2] = 3e7 * y[1] * y[1];
    };
    if (with_jac) {
        p.jac = [](double, std::span<const double> y, std::span<double> J) {
            const double j[9] = {-0.04,       1e4 * y[2], 1e4 * y[1], 0.04, -1e4 * y[2] - 6e7 * y[1],
                                 -1e4 * y[1], 0.0,        6e7 * y[1], 0.0};
            std::copy(j, j + 9, J.begin());
        };
    }
    p.t0 = 0.0;
    p.y0 = {1.0, 0.0, 0.0};
    p.t_bound = 1e5;
    p.rtol = 1e-6;
    p.atol = {1e-8, 1e-14, 1e-6};
    return p;
}

ivp::Problem van_der_pol(bool with_jac) {
    constexpr double mu = 1000.0;
    ivp::Problem p;
    p.n = 2;
    p.fun = [](double, std::span<const double> y, std::span<double> f) {
        f[0] = y[1];
        f[1] = mu * (1.0 - y[0] * y[0]) * y[1] - y[0];
    };
    if (with_jac) {
        p.jac = [](double, std::span<const double> y, std::span<double> J) {
            J[0] = 0.0;
            J[1] = 1.0;
            J[2] = -2.0 * mu * y[0] * y[1] - 1.0;
            J[3] = mu * (1.0 - y[0] * y[0]);
        };
    }
    p.t0 = 0.0;
    p.y0 = {2.0, 0.0};
    p.t_bound = 3000.0;
    p.rtol = 1e-3;
    p.atol = {1e-6, 1e-6};
    return p;
}

// y' = rate * y with the constant Jacobian [rate].
ivp::Problem exponential(double rate, double t_bound) {
    ivp::Problem p;
    p.n = 1;
    p.fun = [rate](double, std::span<const double> y, std::span<double> f) { f[0] = rate * y[0]; };
    p.jac = [rate](double, std::span<const double>, std::span<double> J) { J[0] = rate; };
    p.jac_constant = true;
    p.t0 = 0.0;
    p.y0 = {1.0};
    p.t_bound = t_bound;
    p.rtol = 1e-8;
    p.atol = {1e-12};
    return p;
}

double max_error(const std::vector<double>& y, const std::vector<double>& reference) {
    double e = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) e = std::fmax(e, std::fabs(y[i] - reference[i]));
    return e;
}

// SciPy 1.17's solve_ivp on the same problem, method and tolerances: its
// largest final error against the reference and its nfev (which leaves out
// the evaluations of its finite-difference Jacobians; ours counts them).
struct Baseline {
    const char* name;
    Factory make;
    ivp::Problem problem;
    std::vector<double> reference;
    double scipy_error;
    std::size_t scipy_nfev;
};

}  // namespace

int main() {
    // Reference solutions: SciPy's Radau at rtol 1e-13 and 1e-7 times the
    // problem's atol, with the analytic Jacobian; Radau at rtol 3e-14 and LSODA
    // at 1e-13 agree with them to 2e-13 (Robertson) and 2e-11 (Van der Pol),
    // far below the errors compared.
    const std::vector<double> robertson_ref = {0.017865921142100054, 7.274751468436561e-08, 0.9821340061103855};
    const std::vector<double> vdp_ref = {-1.510606936745855, 0.001178380000727207};
    const Baseline baselines[] = {
        {"Radau robertson fd", ivp::make_radau, robertson(false), robertson_ref, 2.59e-10, 1774},
        {"Radau robertson jac", ivp::make_radau, robertson(true), robertson_ref, 2.59e-10, 1774},
        {"BDF robertson fd", ivp::make_bdf, robertson(false), robertson_ref, 5.24e-08, 1100},
        {"BDF robertson jac", ivp::make_bdf, robertson(true), robertson_ref, 5.24e-08, 1100},
        {"Radau vdp1000 fd", ivp::make_radau, van_der_pol(false), vdp_ref, 1.07e-05, 2865},
        {"Radau vdp1000 jac", ivp::make_radau, van_der_pol(true), vdp_ref, 7.63e-06, 2886},
        {"BDF vdp1000 fd", ivp::make_bdf, van_der_pol(false), vdp_ref, 2.07e-02, 1888},
        {"BDF vdp1000 jac", ivp::make_bdf, van_der_pol(true), vdp_ref, 1.76e-02, 1810},
    };
    for (const Baseline& b : baselines) {
        const Run run = integrate(b.make, b.problem);
        const double error = max_error(run.y, b.reference);
        std::printf("%-20s nfev %5zu njev %4zu nlu %4zu steps %4zu error %.3g (SciPy nfev %zu error %.3g)\n", b.name,
                    run.counters.nfev, run.counters.njev, run.counters.nlu, run.steps, error, b.scipy_nfev,
                    b.scipy_error);
        CHECK(run.ok && run.t == b.problem.t_bound);
        CHECK(run.ends_match);
        CHECK(error <= 10.0 * b.scipy_error);
        CHECK(static_cast<double>(run.counters.nfev) <= 1.2 * static_cast<double>(b.scipy_nfev));
    }

    // Closed forms: decay forwards, growth backwards; a constant Jacobian is
    // evaluated once.
    // SciPy's errors there (rtol 1e-8, atol 1e-12): Radau 2.2e-15 and
    // 1.5e-13, BDF 2.6e-11 and 1.4e-9.
    struct ClosedForm {
        Factory make;
        double scipy_decay_error, scipy_growth_error;
    };
    for (const ClosedForm& c :
         {ClosedForm{ivp::make_radau, 2.2e-15, 1.5e-13}, ClosedForm{ivp::make_bdf, 2.6e-11, 1.4e-9}}) {
        const Run decay = integrate(c.make, exponential(-1.0, 10.0));
        CHECK(decay.ok && decay.t == 10.0 && decay.counters.njev == 1 && decay.ends_match);
        CHECK(std::fabs(decay.y[0] - 4.5399929762484854e-05) <= 10.0 * c.scipy_decay_error);
        const Run backwards = integrate(c.make, exponential(1.0, -5.0));
        CHECK(backwards.ok && backwards.t == -5.0 && backwards.counters.njev == 1 && backwards.ends_match);
        CHECK(std::fabs(backwards.y[0] - 0.006737946999085467) <= 10.0 * c.scipy_growth_error);
    }

    // Dense output inside the steps: e^-t as accurate as SciPy's dense output
    // (largest relative error at 0.1, 0.5 and 0.9 of every step, rtol 1e-8:
    // Radau 2.1e-9, BDF 5.6e-7); max_step bounds every step at a loose
    // tolerance; an empty system steps to t_bound at once.
    struct Dense {
        Factory make;
        double scipy_error;
    };
    for (const Dense& d : {Dense{ivp::make_radau, 2.1e-9}, Dense{ivp::make_bdf, 5.6e-7}}) {
        const Factory make = d.make;
        std::unique_ptr<ivp::Stepper> stepper = make(exponential(-1.0, 10.0));
        double worst = 0.0;
        std::vector<double> y(1);
        while (stepper->t() != 10.0 && stepper->step()) {
            const std::unique_ptr<ivp::StepInterpolant> interpolant = stepper->interpolant();
            for (double x : {0.1, 0.5, 0.9}) {
                const double t = stepper->t_old() + x * (stepper->t() - stepper->t_old());
                interpolant->evaluate(t, y);
                worst = std::fmax(worst, std::fabs(y[0] - std::exp(-t)) / std::exp(-t));
            }
        }
        std::printf("dense output: largest relative error %.3g\n", worst);
        CHECK(stepper->t() == 10.0 && worst <= 10.0 * d.scipy_error);

        ivp::Problem bounded = exponential(-1.0, 10.0);
        bounded.rtol = 1e-3;
        bounded.atol = {1e-6};
        bounded.max_step = 0.25;
        std::unique_ptr<ivp::Stepper> capped = make(bounded);
        double longest = 0.0;
        while (capped->t() != 10.0 && capped->step()) longest = std::fmax(longest, capped->t() - capped->t_old());
        CHECK(capped->t() == 10.0 && longest == 0.25);

        // A slow problem over a long span: the steps grow to 1e19 without
        // the iteration matrices becoming singular to the LU (SciPy: Radau
        // 32 steps, BDF 55).
        ivp::Problem slow = exponential(-1e-30, 1e20);
        slow.rtol = 1e-3;
        slow.atol = {1e-6};
        const Run long_span = integrate(make, slow);
        CHECK(long_span.ok && long_span.t == 1e20 && long_span.steps <= 60);
        CHECK(std::fabs(long_span.y[0] - 0.9999999999) < 1e-12);

        // Before the first step the extension is the constant y0.
        std::vector<double> before(1);
        make(exponential(-1.0, 10.0))->interpolant()->evaluate(0.5, before);
        CHECK(before[0] == 1.0);

        ivp::Problem empty = exponential(-1.0, 10.0);
        empty.n = 0;
        empty.y0 = {};
        empty.atol = {};
        empty.fun = [](double, std::span<const double>, std::span<double>) {};
        empty.jac = {};
        const Run none = integrate(make, empty);
        CHECK(none.ok && none.t == 10.0 && none.steps == 1);
    }

    // Failures come back promptly as false with a message.
    const auto nan_after = [](double t_nan) {
        ivp::Problem p = exponential(-1.0, 10.0);
        p.fun = [t_nan](double t, std::span<const double> y, std::span<double> f) {
            f[0] = t > t_nan ? std::numeric_limits<double>::quiet_NaN() : -y[0];
        };
        return p;
    };
    for (Factory make : {ivp::make_radau, ivp::make_bdf}) {
        const Run at_start = integrate(make, nan_after(-1.0));
        CHECK(!at_start.ok && at_start.counters.nfev == 1 && at_start.t == 0.0);
        CHECK(at_start.message == "fun returned a non-finite value at t = 0.");
        const Run later = integrate(make, nan_after(1.0));
        CHECK(!later.ok && later.t <= 1.0 && later.t > 0.99 && later.counters.nfev < 1000);
        CHECK(later.message.rfind("fun returned non-finite values down to the smallest step size at t = ", 0) == 0);

        ivp::Problem bad_jac = exponential(-1.0, 10.0);
        bad_jac.jac = [](double, std::span<const double>, std::span<double> J) { J[0] = std::nan(""); };
        const Run jac = integrate(make, bad_jac);
        CHECK(!jac.ok && jac.message == "The Jacobian has a non-finite entry at t = 0.");

        // Exceptions of fun and jac pass through, from the factory and from step().
        ivp::Problem throws = exponential(-1.0, 10.0);
        throws.fun = [](double t, std::span<const double> y, std::span<double> f) {
            if (t > 1.0) throw std::runtime_error("fun failed");
            f[0] = -y[0];
        };
        CHECK_THROWS(std::runtime_error, integrate(make, throws), "fun failed");
        throws.fun = [](double, std::span<const double>, std::span<double>) { throw std::runtime_error("at t0"); };
        CHECK_THROWS(std::runtime_error, make(throws), "at t0");
        ivp::Problem jac_throws = exponential(-1.0, 10.0);
        jac_throws.jac = [](double, std::span<const double>, std::span<double>) {
            throw std::invalid_argument("bad jac");
        };
        CHECK_THROWS(std::invalid_argument, make(jac_throws), "bad jac");

        // y' = -sign(y) from y = 0 has no solution the iterations can find
        // at any step size: they swing between +c and -c, and at t = 1 the
        // smallest step still swings by more than atol.
        ivp::Problem chatter = exponential(0.0, 2.0);
        chatter.t0 = 1.0;
        chatter.y0 = {0.0};
        chatter.fun = [](double, std::span<const double> y, std::span<double> f) { f[0] = y[0] > 0.0 ? -1.0 : 1.0; };
        const Run newton = integrate(make, chatter);
        std::printf("chatter: t = %g nfev %zu nlu %zu: %s\n", newton.t, newton.counters.nfev, newton.counters.nlu,
                    newton.message.c_str());
        CHECK(!newton.ok && newton.t == 1.0 && newton.counters.nfev < 1000);
        CHECK(newton.message ==
              "Required step size is less than spacing between numbers: the Newton iterations do not converge.");

        // y' = y^2 blows up at t = 1: the step size underflows there (as in
        // SciPy, Radau ends just past the pole: t = 1.00000000002207 after
        // 15341 evaluations there, BDF at 0.99999978 after 4591).
        ivp::Problem blow_up = exponential(1.0, 2.0);
        blow_up.fun = [](double, std::span<const double> y, std::span<double> f) { f[0] = y[0] * y[0]; };
        blow_up.jac = [](double, std::span<const double> y, std::span<double> J) { J[0] = 2.0 * y[0]; };
        blow_up.jac_constant = false;
        const Run blow = integrate(make, blow_up);
        std::printf("blow-up: %s t = %.17g nfev %zu: %s\n", make == ivp::make_radau ? "Radau" : "BDF", blow.t,
                    blow.counters.nfev, blow.message.c_str());
        CHECK(!blow.ok && std::fabs(blow.t - 1.0) < 1e-6 && blow.counters.nfev < 18000);
        CHECK(blow.message.rfind("Required step size is less than spacing between numbers", 0) == 0);
    }
    return velmora::test::report();
}
