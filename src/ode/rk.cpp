// Explicit Runge-Kutta steppers for solve_ivp: Dormand-Prince 5(4) (Dormand and
// Prince 1980) and DOP853 (Hairer, Norsett and Wanner, "Solving ODEs I", II.10),
// with the step-size control of Hairer and Wanner (II.4): safety factor 0.9,
// growth within [0.2, 10], no growth right after a rejection.
//
// Every sum over stages is formed element by element in increasing stage
// order, each coefficient times its stage rounded and then added; zero
// coefficients are skipped. The compiler may vectorise across elements, never
// within one element's sum, so the bits are the same on every build.
#include "ode/rk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "numerics/pow.hpp"
#include "ode/common.hpp"
#include "ode/rk_tables.hpp"

namespace velmora::ode::ivp {

namespace {

constexpr double kSafety = 0.9;
constexpr double kMinFactor = 0.2;
constexpr double kMaxFactor = 10.0;

// out := sum_j w[j] * K[j] over the stages j with w[j] != 0, in increasing j.
void weighted_sum(std::span<double> out, const std::vector<double>& K, std::size_t n, std::span<const double> w) {
    bool first = true;
    for (std::size_t j = 0; j < w.size(); ++j) {
        if (w[j] == 0.0) continue;
        const double* k = K.data() + j * n;
        const double c = w[j];
        if (first) {
            for (std::size_t i = 0; i < n; ++i) out[i] = c * k[i];
            first = false;
        } else {
            for (std::size_t i = 0; i < n; ++i) out[i] = out[i] + c * k[i];
        }
    }
    if (first) std::fill(out.begin(), out.end(), 0.0);
}

// The interpolant both pairs share: with theta = (t - t_old) / h and
// r[0] = y_old, r[1] = y_new - y_old, r[2] = h f_old - r[1],
// r[3] = r[1] - h f_new - r[2] and higher terms r[4], r[5], ...:
// y = r0 + theta (r1 + (1 - theta) (r2 + theta (r3 + (1 - theta) p))), with
// p = r4 + theta (r5 + (1 - theta) (r6 + theta r7)) for DOP853 and p = r4 for RK45.
class RkInterpolant final : public StepInterpolant {
public:
    RkInterpolant(double t_old, double h, std::size_t n, std::vector<double> r)
        : t_old_(t_old), h_(h), n_(n), r_(std::move(r)) {}

    void evaluate(double t, std::span<double> y) const override {
        if (h_ == 0.0) {  // a step of length zero: the point itself
            std::copy_n(r_.begin(), n_, y.begin());
            return;
        }
        const double s = (t - t_old_) / h_;
        const double s1 = 1.0 - s;
        const std::size_t terms = r_.size() / std::max<std::size_t>(n_, 1);
        const double* r = r_.data();
        for (std::size_t i = 0; i < n_; ++i) {
            double p;
            if (terms == 8) {
                p = r[4 * n_ + i] + s * (r[5 * n_ + i] + s1 * (r[6 * n_ + i] + s * r[7 * n_ + i]));
            } else {
                p = r[4 * n_ + i];
            }
            y[i] = r[i] + s * (r[n_ + i] + s1 * (r[2 * n_ + i] + s * (r[3 * n_ + i] + s1 * p)));
        }
    }

private:
    double t_old_;
    double h_;
    std::size_t n_;
    std::vector<double> r_;  // the terms, n values each
};

// One explicit pair: Method gives the tableau (kStages, c, a, b), the error
// norm and the interpolant's terms.
template <class Method>
class ExplicitRungeKutta final : public Stepper {
    static constexpr std::size_t kStages = Method::kStages;
    static constexpr std::size_t kSlots = kStages + 1 + Method::kDenseStages;

public:
    explicit ExplicitRungeKutta(const Problem& problem)
        : problem_(problem),
          n_(problem.n),
          direction_(problem.t_bound >= problem.t0 ? 1.0 : -1.0),
          K_(kSlots * problem.n),
          y_old_(problem.n),
          stage_(problem.n),
          sum_(problem.n),
          y_new_(problem.n) {
        t_ = t_old_ = problem.t0;
        y_ = problem.y0;
        if (n_ == 0 || problem.t0 == problem.t_bound) return;
        evaluate(t_, y_, slot(0));
        if (!all_finite(slot(0))) {
            fail_non_finite(t_);
            return;
        }
        if (problem.first_step > 0.0) {
            h_abs_ = problem.first_step;
        } else {
            h_abs_ = select_initial_step(problem_, slot(0), direction_, Method::kErrorOrder, counters_);
        }
    }

    bool step() override {
        if (failed_) return false;
        if (n_ == 0 || t_ == problem_.t_bound) {
            t_old_ = t_;
            t_ = problem_.t_bound;
            h_ = 0.0;
            y_old_ = y_;
            f_old_.assign(n_, 0.0);
            f_new_.assign(n_, 0.0);
            dense_ready_ = true;
            return true;
        }
        // The slope at the accepted point is every attempt's first stage: no
        // smaller step can make it finite.
        if (!all_finite(slot(0))) {
            fail_non_finite(t_);
            return false;
        }
        const double t = t_;
        const double smallest = min_step(t, direction_);
        double h_abs = std::min(std::max(h_abs_, smallest), problem_.max_step);
        bool rejected = false;
        bool non_finite = false;  // whether the last attempt's error was not finite
        const double exponent = -1.0 / static_cast<double>(Method::kErrorOrder + 1);
        for (;;) {
            if (!(h_abs >= smallest)) {
                failed_ = true;
                message_ = non_finite
                               ? "fun returned a value that is not finite in every step from t = " + shortest(t) +
                                     ", down to the smallest step."
                               : "The step size fell below the spacing of numbers near t = " + shortest(t) + ".";
                return false;
            }
            double t_new = t + h_abs * direction_;
            if (direction_ * (t_new - problem_.t_bound) > 0.0) t_new = problem_.t_bound;
            const double h = t_new - t;
            h_abs = std::fabs(h);

            attempt(t, h);
            const double norm = Method::error_norm(K_, n_, h, y_, y_new_, problem_.rtol, problem_.atol, sum_, stage_);
            if (norm < 1.0) {
                double factor =
                    (norm == 0.0) ? kMaxFactor : std::min(kMaxFactor, kSafety * velmora::math::pow(norm, exponent));
                if (rejected) factor = std::min(1.0, factor);
                h_abs_ = h_abs * factor;
                h_ = h;
                t_old_ = t;
                t_ = t_new;
                std::swap(y_old_, y_);
                std::swap(y_, y_new_);
                last_.assign(K_.begin(), K_.begin() + static_cast<std::ptrdiff_t>((kStages + 1) * n_));
                f_old_.assign(K_.begin(), K_.begin() + static_cast<std::ptrdiff_t>(n_));
                // The evaluation at the new point starts the next step.
                std::copy_n(K_.begin() + static_cast<std::ptrdiff_t>(kStages * n_), n_, K_.begin());
                f_new_.assign(K_.begin(), K_.begin() + static_cast<std::ptrdiff_t>(n_));
                dense_ready_ = Method::kDenseStages == 0;
                return true;
            }
            non_finite = !std::isfinite(norm);
            // A NaN norm shrinks by the most: max(0.2, NaN) is 0.2.
            const double shrink = kSafety * velmora::math::pow(norm, exponent);
            h_abs = h_abs * (shrink > kMinFactor ? shrink : kMinFactor);
            rejected = true;
        }
    }

    void prepare_interpolant() override {
        if constexpr (Method::kDenseStages > 0) {
            if (dense_ready_) return;
            dense_.assign(last_.begin(), last_.end());
            dense_.resize(kSlots * n_);
            for (std::size_t s = 0; s < Method::kDenseStages; ++s) {
                const std::size_t j = kStages + 1 + s;
                weighted_sum(sum_, dense_, n_, std::span<const double>(Method::a_dense[s]).first(j));
                for (std::size_t i = 0; i < n_; ++i) stage_[i] = y_old_[i] + h_ * sum_[i];
                evaluate(t_old_ + Method::c_dense[s] * h_, stage_, std::span<double>(dense_.data() + j * n_, n_));
            }
            dense_ready_ = true;
        }
    }

    [[nodiscard]] std::unique_ptr<StepInterpolant> interpolant() const override {
        std::vector<double> r(Method::kTerms * n_);
        for (std::size_t i = 0; i < n_; ++i) {
            const double dy = y_[i] - y_old_[i];
            const double bspl = h_ * f_old_[i] - dy;
            r[i] = y_old_[i];
            r[n_ + i] = dy;
            r[2 * n_ + i] = bspl;
            r[3 * n_ + i] = dy - h_ * f_new_[i] - bspl;
        }
        std::vector<double> w(n_);
        for (std::size_t term = 4; term < Method::kTerms; ++term) {
            weighted_sum(w, stages_of_last_step(), n_, Method::d[term - 4]);
            for (std::size_t i = 0; i < n_; ++i) r[term * n_ + i] = h_ * w[i];
        }
        return std::make_unique<RkInterpolant>(t_old_, h_, n_, std::move(r));
    }

private:
    std::span<double> slot(std::size_t j) { return {K_.data() + j * n_, n_}; }

    void evaluate(double t, std::span<const double> y, std::span<double> out) {
        evaluate_rhs(problem_.fun, counters_, t, y, out);
    }

    void fail_non_finite(double t) {
        failed_ = true;
        message_ = "fun returned a value that is not finite at t = " + shortest(t) + ".";
    }

    // The stages of one attempt from (t, y_) with step h; y_new_ and the
    // evaluation at the new point (slot kStages) follow.
    void attempt(double t, double h) {
        for (std::size_t s = 1; s < kStages; ++s) {
            weighted_sum(sum_, K_, n_, std::span<const double>(Method::a[s]).first(s));
            for (std::size_t i = 0; i < n_; ++i) stage_[i] = y_[i] + h * sum_[i];
            evaluate(t + Method::c[s] * h, stage_, slot(s));
        }
        weighted_sum(sum_, K_, n_, Method::b);
        for (std::size_t i = 0; i < n_; ++i) y_new_[i] = y_[i] + h * sum_[i];
        evaluate(t + h, y_new_, slot(kStages));
    }

    // The stages of the last accepted step with the extra dense stages after them.
    [[nodiscard]] const std::vector<double>& stages_of_last_step() const {
        if constexpr (Method::kDenseStages > 0) {
            return dense_;
        } else {
            return last_;
        }
    }

    const Problem& problem_;
    std::size_t n_;
    double direction_;
    double h_abs_ = 0.0;
    double h_ = 0.0;
    bool failed_ = false;
    bool dense_ready_ = true;
    std::vector<double> K_;      // the stages of the current attempt, n values each
    std::vector<double> last_;   // the stages of the last attempt (accepted when step() returned)
    std::vector<double> dense_;  // those stages followed by the dense ones (DOP853)
    std::vector<double> f_old_;
    std::vector<double> f_new_;
    std::vector<double> y_old_;
    std::vector<double> stage_;
    std::vector<double> sum_;
    std::vector<double> y_new_;
};

struct Dopri5 {
    static constexpr std::size_t kStages = tables::dopri5::kStages;
    static constexpr std::size_t kDenseStages = 0;
    static constexpr std::size_t kTerms = 5;
    static constexpr int kErrorOrder = 4;
    static constexpr const auto& c = tables::dopri5::c;
    static constexpr const auto& a = tables::dopri5::a;
    static constexpr const auto& b = tables::dopri5::b;
    static constexpr std::array<std::array<double, kStages + 1>, 1> d{{tables::dopri5::d}};

    // RMS of h * sum_j e_j K_j over atol + rtol max(|y|, |y_new|).
    static double error_norm(const std::vector<double>& K, std::size_t n, double h, std::span<const double> y,
                             std::span<const double> y_new, double rtol, std::span<const double> atol,
                             std::span<double> err, std::span<double> /*work*/) {
        weighted_sum(err, K, n, tables::dopri5::e);
        for (std::size_t i = 0; i < n; ++i) err[i] = h * err[i];
        return ivp::error_norm(err, y, y_new, rtol, atol);
    }
};

struct Dop853 {
    static constexpr std::size_t kStages = tables::dop853::kStages;
    static constexpr std::size_t kDenseStages = tables::dop853::kDenseStages;
    static constexpr std::size_t kTerms = 8;
    static constexpr int kErrorOrder = 7;
    static constexpr const auto& c = tables::dop853::c;
    static constexpr const auto& a = tables::dop853::a;
    static constexpr const auto& b = tables::dop853::b;
    static constexpr const auto& d = tables::dop853::d;
    static constexpr const auto& c_dense = tables::dop853::c_dense;
    static constexpr const auto& a_dense = tables::dop853::a_dense;

    // The fifth-order estimate, damped by the third-order one as Hairer's
    // DOP853 does: |h| e5^2 / sqrt(n (e5^2 + 0.01 e3^2)), both scaled sums of squares.
    static double error_norm(const std::vector<double>& K, std::size_t n, double h, std::span<const double> y,
                             std::span<const double> y_new, double rtol, std::span<const double> atol,
                             std::span<double> e5, std::span<double> e3) {
        if (n == 0) return 0.0;
        weighted_sum(e5, K, n, tables::dop853::e5);
        weighted_sum(e3, K, n, tables::dop853::b);
        const double* k0 = K.data();
        const double* k8 = K.data() + 8 * n;
        const double* k11 = K.data() + 11 * n;
        double sum5 = 0.0, sum3 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double scale = atol[i] + std::max(std::fabs(y[i]), std::fabs(y_new[i])) * rtol;
            const double err3 = ((e3[i] - tables::dop853::bhh0 * k0[i]) - tables::dop853::bhh8 * k8[i]) -
                                tables::dop853::bhh11 * k11[i];
            const double q5 = e5[i] / scale;
            const double q3 = err3 / scale;
            sum5 += q5 * q5;
            sum3 += q3 * q3;
        }
        if (sum5 == 0.0 && sum3 == 0.0) return 0.0;
        const double denominator = sum5 + 0.01 * sum3;
        return std::fabs(h) * sum5 / std::sqrt(denominator * static_cast<double>(n));
    }
};

}  // namespace

std::unique_ptr<Stepper> make_rk45(const Problem& problem) {
    return std::make_unique<ExplicitRungeKutta<Dopri5>>(problem);
}

std::unique_ptr<Stepper> make_dop853(const Problem& problem) {
    return std::make_unique<ExplicitRungeKutta<Dop853>>(problem);
}

}  // namespace velmora::ode::ivp
