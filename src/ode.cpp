// ODE integrators: the fixed-step frame shared by Euler and RK4, component
// extraction, and the adaptive Dormand-Prince 5(4) integrator.
//
// Results are reproducible bit for bit: every stage sum below is the one the
// Vector operators would form, left to right, in exactly the order written
// (state + k1 * a1 + k2 * a2 ...: each product rounded, then each sum), and a
// step's new time is computed once and reused. The sums are written element
// by element into buffers reused across steps instead of as a chain of Vector
// temporaries; the values are the same, only the allocations go.
#include "velmora/ode.hpp"
#include "numerics/fpenv.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "dense_internal.hpp"
#include "numerics/pow.hpp"

namespace velmora::ode {

namespace {

// Integration stops this far short of t_end, so that a remainder left by
// rounding does not cost a needless tiny step. Absolute, never scaled.
constexpr double kStopMargin = 1e-12;

constexpr const char* kDtNotPositive = "dt must be positive";
constexpr const char* kDtTooSmall = "dt too small to advance time";
constexpr const char* kComponentOutOfRange = "component index out of range";

// The step to attempt: dt, or what is left of the interval if that is less.
double step_size(double t, double t_end, double dt) { return (t_end - t < dt) ? t_end - t : dt; }

// The size test of the Vector addition that first uses an evaluation k: its
// left operand is a running sum over the state, so it has the state's size, and
// the error reads "vector size mismatch: " + state size + " vs " + k's size.
// The test is the addition's own, so the message comes from one place.
void require_state_size(const Vector& state, const Vector& k) { detail::check_same_size(state.size(), k.size()); }

// k := k * h, elementwise, as Vector * double does it (no size test there).
void scale(Vector& k, double h) {
    double* v = k.data();
    for (std::size_t i = 0, n = k.size(); i < n; ++i) {
        v[i] = v[i] * h;
    }
}

// out := start + k[0] * c[0] + k[1] * c[1] + ..., for every element the running
// sum the Vector operators form left to right: each product k[j][i] * c[j]
// rounded, then added to the sum on the right. Every k has start's size.
template <std::size_t N>
void combine(Vector& out, const Vector& start, const std::array<const Vector*, N>& k, const std::array<double, N>& c) {
    const double* s = start.data();
    double* o = out.data();
    for (std::size_t i = 0, n = start.size(); i < n; ++i) {
        double sum = s[i];
        for (std::size_t j = 0; j < N; ++j) {
            sum = sum + k[j]->data()[i] * c[j];
        }
        o[i] = sum;
    }
}

// The frame of the fixed-step integrators. update(t, y, h, t_new) replaces the
// state y by the state at t_new = t + h; t_new is computed once here, so the
// time an update evaluates at and the time recorded are the same double. Time
// is accumulated by addition, not computed as t0 + k * dt.
template <typename Update>
Odesoln fixed_step(double t0, double t_end, Vector y0, double dt, Update update) {
    if (dt <= 0.0) {
        throw std::invalid_argument(kDtNotPositive);
    }
    Odesoln sol;
    sol.t.push_back(t0);
    sol.y.push_back(y0);

    double t = t0;
    Vector y = std::move(y0);
    const double t_stop = t_end - kStopMargin;
    while (t < t_stop) {
        const double h = step_size(t, t_end, dt);
        const double t_new = t + h;
        // A step below the spacing of doubles near t would repeat the same
        // point for ever while the record grows.
        if (t_new == t) {
            throw std::invalid_argument(kDtTooSmall);
        }
        update(t, y, h, t_new);
        t = t_new;
        sol.t.push_back(t);
        sol.y.push_back(y);
    }
    return sol;
}

// --- Dormand-Prince 5(4) (DOPRI5) -------------------------------------------
// The published fractions; each constant is the double nearest to its fraction.
constexpr double a21 = 1.0 / 5.0;
constexpr double a31 = 3.0 / 40.0, a32 = 9.0 / 40.0;
constexpr double a41 = 44.0 / 45.0, a42 = -56.0 / 15.0, a43 = 32.0 / 9.0;
constexpr double a51 = 19372.0 / 6561.0, a52 = -25360.0 / 2187.0, a53 = 64448.0 / 6561.0, a54 = -212.0 / 729.0;
constexpr double a61 = 9017.0 / 3168.0, a62 = -355.0 / 33.0, a63 = 46732.0 / 5247.0, a64 = 49.0 / 176.0,
                 a65 = -5103.0 / 18656.0;
// Fifth-order weights (b2 = 0); also the last row of the stage matrix, so the
// seventh stage is evaluated at the new solution.
constexpr double b1 = 35.0 / 384.0, b3 = 500.0 / 1113.0, b4 = 125.0 / 192.0, b5 = -2187.0 / 6784.0, b6 = 11.0 / 84.0;
// Error weights e = b - b_hat (fifth minus fourth order), as exact fractions,
// not as the difference of two rounded doubles.
constexpr double e1 = 71.0 / 57600.0, e3 = -71.0 / 16695.0, e4 = 71.0 / 1920.0, e5 = -17253.0 / 339200.0,
                 e6 = 22.0 / 525.0, e7 = -1.0 / 40.0;

// Step-size control.
constexpr double kSafety = 0.9;
constexpr double kExponent = -0.2;
constexpr double kMaxGrowth = 10.0;
constexpr double kMinShrink = 0.1;

// Mixed absolute/relative RMS norm of the error estimate
// err = k1 * e1 + k3 * e3 + k4 * e4 + k5 * e5 + k6 * e6 + k7 * e7 (each element
// summed left to right from its first term), scaled by the larger of the old
// and new state. Squares are summed in index order from 0.0. An empty state
// has nothing to be wrong, so its norm is 0.0 rather than 0/0.
double error_norm(const std::array<const Vector*, 7>& k, const Vector& y, const Vector& y5, double atol, double rtol) {
    const std::size_t n = y.size();
    if (n == 0) {
        return 0.0;
    }
    const double *k1 = k[0]->data(), *k3 = k[2]->data(), *k4 = k[3]->data(), *k5 = k[4]->data(), *k6 = k[5]->data(),
                 *k7 = k[6]->data();
    const double* yv = y.data();
    const double* y5v = y5.data();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double err = ((((k1[i] * e1 + k3[i] * e3) + k4[i] * e4) + k5[i] * e5) + k6[i] * e6) + k7[i] * e7;
        const double scale = atol + rtol * std::max(std::abs(yv[i]), std::abs(y5v[i]));
        const double q = err / scale;
        sum += q * q;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

// Factor for the next step: 0.9 * norm^-0.2, kept within [0.1, 10]; a zero
// norm grows by the most, a NaN norm (or factor) shrinks by the most.
double step_factor(double norm) {
    double factor = (norm == 0.0) ? kMaxGrowth : kSafety * velmora::math::pow(norm, kExponent);
    if (factor > kMaxGrowth) {
        factor = kMaxGrowth;
    }
    if (!(factor >= kMinShrink)) {
        factor = kMinShrink;
    }
    return factor;
}

}  // namespace

Odesoln euler(VectorField f, double t0, double t_end, Vector y0, double dt) {
    const fpenv::DefaultEnvironment fp_env;
    return fixed_step(t0, t_end, std::move(y0), dt, [&f](double t, Vector& y, double h, double /*t_new*/) {
        const Vector k = fpenv::call(f, t, y);
        require_state_size(y, k);
        // y + k * h, element by element.
        double* yv = y.data();
        const double* kv = k.data();
        for (std::size_t i = 0, n = y.size(); i < n; ++i) {
            yv[i] = yv[i] + kv[i] * h;
        }
    });
}

Odesoln rk4(VectorField f, double t0, double t_end, Vector y0, double dt) {
    const fpenv::DefaultEnvironment fp_env;
    // The double nearest 1/6; the weighted sum is multiplied by it, not divided by 6.
    constexpr double w = 1.0 / 6.0;
    Vector stage(y0.size());
    return fixed_step(t0, t_end, std::move(y0), dt, [&f, &stage](double t, Vector& y, double h, double t_new) {
        const double t_mid = t + h * 0.5;
        Vector k1 = fpenv::call(f, t, y);
        scale(k1, h);
        require_state_size(y, k1);
        combine<1>(stage, y, {&k1}, {0.5});
        Vector k2 = fpenv::call(f, t_mid, stage);
        scale(k2, h);
        require_state_size(y, k2);
        combine<1>(stage, y, {&k2}, {0.5});
        Vector k3 = fpenv::call(f, t_mid, stage);
        scale(k3, h);
        require_state_size(y, k3);
        combine<1>(stage, y, {&k3}, {1.0});  // y + k3: k3[i] * 1.0 is exact
        Vector k4 = fpenv::call(f, t_new, stage);
        scale(k4, h);
        require_state_size(y, k4);
        // s = ((k1 + (k2 + k2)) + (k3 + k3)) + k4, the doublings as additions;
        // then y + s * w.
        double* yv = y.data();
        const double *a = k1.data(), *b = k2.data(), *c = k3.data(), *d = k4.data();
        for (std::size_t i = 0, n = y.size(); i < n; ++i) {
            const double s = ((a[i] + (b[i] + b[i])) + (c[i] + c[i])) + d[i];
            yv[i] = yv[i] + s * w;
        }
    });
}

std::vector<double> extract_component(const Odesoln& sol, std::size_t idx) {
    std::vector<double> out;
    out.reserve(sol.y.size());
    for (const Vector& state : sol.y) {
        if (idx >= state.size()) {
            throw std::out_of_range(kComponentOutOfRange);
        }
        out.push_back(state[idx]);
    }
    return out;
}

Odesoln rk45(VectorField f, double t0, double t_end, Vector y0, RK45Option opts) {
    const fpenv::DefaultEnvironment fp_env;
    Odesoln sol;
    sol.t.push_back(t0);
    sol.y.push_back(y0);

    const double t_stop = t_end - kStopMargin;
    if (opts.max_steps == 0 || t_stop <= t0) {
        return sol;
    }

    double t = t0;
    Vector y = std::move(y0);
    double dt = opts.dt_init;  // the bounds apply from the second attempt on
    std::size_t attempts = 0;
    Vector stage(y.size());
    Vector y5(y.size());
    // The evaluation, scaled by h; its size tested where the Vector addition
    // that first uses it would test it: before anything else happens.
    const auto evaluate = [&f, &y](double time, const Vector& state, double h) {
        Vector k = fpenv::call(f, time, state);
        scale(k, h);
        require_state_size(y, k);
        return k;
    };
    // Every pass is one attempt, so max_steps bounds the work whatever the
    // options hold (a step that cannot move t, NaN sizes, negative sizes).
    do {
        const double h = step_size(t, t_end, dt);
        // Time arguments as written: numerator multiplied in before the division.
        const Vector k1 = evaluate(t, y, h);
        combine<1>(stage, y, {&k1}, {a21});
        const Vector k2 = evaluate(t + h / 5.0, stage, h);
        combine<2>(stage, y, {&k1, &k2}, {a31, a32});
        const Vector k3 = evaluate(t + (h * 3.0) / 10.0, stage, h);
        combine<3>(stage, y, {&k1, &k2, &k3}, {a41, a42, a43});
        const Vector k4 = evaluate(t + (h * 4.0) / 5.0, stage, h);
        combine<4>(stage, y, {&k1, &k2, &k3, &k4}, {a51, a52, a53, a54});
        const Vector k5 = evaluate(t + (h * 8.0) / 9.0, stage, h);
        const double t_new = t + h;
        combine<5>(stage, y, {&k1, &k2, &k3, &k4, &k5}, {a61, a62, a63, a64, a65});
        const Vector k6 = evaluate(t_new, stage, h);
        combine<5>(y5, y, {&k1, &k3, &k4, &k5, &k6}, {b1, b3, b4, b5, b6});  // b2 = 0 is skipped
        // Not reused as the next attempt's k1: every attempt evaluates seven times.
        const Vector k7 = evaluate(t_new, y5, h);

        const double norm = error_norm({&k1, &k2, &k3, &k4, &k5, &k6, &k7}, y, y5, opts.atol, opts.rtol);
        if (norm <= 1.0) {     // a NaN norm is never accepted
            std::swap(y, y5);  // y5's old storage is the next attempt's buffer
            t = t_new;
            sol.t.push_back(t);
            sol.y.push_back(y);
        }

        // Based on the step just attempted, even when it was shortened to land
        // on t_end. The lower bound first, so dt_min > dt_max gives dt_max.
        dt = h * step_factor(norm);
        if (dt < opts.dt_min) {
            dt = opts.dt_min;
        }
        if (dt > opts.dt_max) {
            dt = opts.dt_max;
        }
        ++attempts;
    } while (attempts < opts.max_steps && t < t_stop);
    return sol;
}

}  // namespace velmora::ode
