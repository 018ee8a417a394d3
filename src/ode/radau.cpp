// Radau IIA of order 5: three-stage collocation at the Radau points, solved by
// simplified Newton iterations on the system transformed to one real and one
// complex block (Hairer and Wanner, "Solving Ordinary Differential Equations
// II", IV.8). The error estimate is the embedded formula filtered through
// (I - h gamma0 J)^-1, the step size follows the predictive controller of
// Gustafsson, and the Jacobian and the LU factors are kept across steps while
// the iterations converge fast and the step size stays put.
//
// The iteration matrices are factored multiplied by h, kMuReal I - h J and
// mu_c I - h J (the systems' right-hand sides multiplied by h to match), so
// that their pivots keep the size of the eigenvalues mu however long the step:
// (mu / h) I - J itself falls below the LU's absolute pivot threshold of 1e-15
// once h passes about 1e15 |mu| on a slowly varying problem. The complex
// block is factored in its real 2n x 2n form [[a I - h J, -b I], [b I, a I - h J]]
// for mu_c = a + i b, by the library's LU; every operation is + - * / or sqrt in a fixed order, and the powers of
// the step control are the library's pow, so the bits are the same everywhere.
#include "ode/radau.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "numerics/fpenv.hpp"
#include "numerics/pow.hpp"
#include "ode/jacobian.hpp"
#include "ode/stiff_common.hpp"

namespace velmora::ode::ivp {
namespace {

// The nodes c = ((4 - sqrt 6) / 10, (4 + sqrt 6) / 10, 1) and the constants
// below, each the double nearest the exact value (computed to 50 digits).
constexpr double kC[3] = {0.1550510257216822, 0.6449489742783178, 1.0};
// Error weights: (-13 - 7 sqrt 6, -13 + 7 sqrt 6, -1) / 3, Hairer-Wanner's
// (e1, e2, e3) divided by gamma0 = 1 / kMuReal.
constexpr double kE[3] = {-10.048809399827416, 1.382142733160749, -0.3333333333333333};
// The eigenvalues of A^-1 (A the Radau IIA matrix): 3 + 3^(2/3) - 3^(1/3),
// and the complex pair mu_c = kMuComplexRe + i kMuComplexIm and its conjugate.
constexpr double kMuReal = 3.637834252744496;
constexpr double kMuComplexRe = 2.6810828736277523;
constexpr double kMuComplexIm = -3.0504301992474105;
// A^-1 = T * Lambda * T^-1 with Lambda = diag(kMuReal, [[a, -b], [b, a]]) for
// mu_c = a + i b: column 0 of T is the real eigenvector, columns 1 and 2 the
// real and imaginary parts of a complex one, scaled so that T's last row is
// (1, 1, 0).
constexpr double kT[3][3] = {{0.09443876248897524, -0.1412552950209542, 0.030029194105147424},
                             {0.2502131229653333, 0.20412935229379994, -0.3829421127572619},
                             {1.0, 1.0, 0.0}};
constexpr double kTI[3][3] = {{4.178718591551905, 0.32768282076106237, 0.5233764454994495},
                              {-4.178718591551905, -0.32768282076106237, 0.47662355450055044},
                              {0.5028726349457868, -2.571926949855605, 0.5960392048282249}};
// The collocation polynomial u(t_old + x h) = y_old + q0 x + q1 x^2 + q2 x^3
// through the stages: q_k = sum_i kInterp[k][i] * Z_i (the inverse of the
// matrix c_i^(k+1)).
constexpr double kInterp[3][3] = {{10.048809399827416, -1.382142733160749, 0.3333333333333333},
                                  {-25.62959144707664, 10.296258113743306, -2.6666666666666665},
                                  {15.580782047249224, -8.914115380582556, 3.3333333333333335}};

// Newton iterations and step control (Hairer-Wanner's RADAU5 choices).
constexpr int kNewtonMaxIter = 6;
constexpr double kSafety = 0.9;
constexpr double kMinFactor = 0.2;
constexpr double kMaxFactor = 10.0;
constexpr double kKeepStep = 1.2;   // a proposed growth below this keeps h and the LU factors
constexpr double kSlowRate = 1e-3;  // a contraction rate above this refreshes the Jacobian

/// y_old + x (q0 + x (q1 + x q2)) for component k of a polynomial of n components.
inline double polynomial(const std::vector<double>& y_old, const std::vector<double>& q, std::size_t n, std::size_t k,
                         double x) {
    return y_old[k] + x * (q[k] + x * (q[n + k] + x * q[2 * n + k]));
}

class RadauInterpolant final : public StepInterpolant {
public:
    RadauInterpolant(double t_old, double t, std::vector<double> y_old, std::vector<double> y, std::vector<double> q)
        : t_old_(t_old), t_(t), y_old_(std::move(y_old)), y_(std::move(y)), q_(std::move(q)) {}

    // The step's ends give the stored states exactly; before the first step
    // (t_old == t) the extension is the constant y0.
    void evaluate(double t, std::span<double> y) const override {
        const std::size_t n = y_.size();
        if (t == t_ || t_old_ == t_) {
            std::copy(y_.begin(), y_.end(), y.begin());
            return;
        }
        if (t == t_old_) {
            std::copy(y_old_.begin(), y_old_.end(), y.begin());
            return;
        }
        const double x = (t - t_old_) / (t_ - t_old_);
        for (std::size_t k = 0; k < n; ++k) y[k] = polynomial(y_old_, q_, n, k, x);
    }

private:
    double t_old_, t_;
    std::vector<double> y_old_, y_, q_;
};

class RadauStepper final : public StiffStepper {
public:
    explicit RadauStepper(const Problem& problem);
    [[nodiscard]] bool step() override;
    [[nodiscard]] std::unique_ptr<StepInterpolant> interpolant() const override;

private:
    [[nodiscard]] bool factor_iteration_matrices(double h);
    [[nodiscard]] Newton solve_collocation(double t, double h, double t_new, bool first_known, int& iterations,
                                           double& rate);
    void reset_factors() {
        lu_real_.reset();
        lu_complex_.reset();
    }

    bool current_jac_ = true;  // J_ belongs to the current point (t_, y_)
    LuFactors lu_real_, lu_complex_;
    std::vector<double> real_matrix_, complex_matrix_;
    double h_abs_old_ = 0.0;  // the last accepted step; 0: none yet (or the history was cut)
    double err_old_ = 0.0;    // its error norm; 0: none
    // The last accepted step's collocation polynomial, over [t_old_, t_old_ + h_last_].
    bool have_polynomial_ = false;
    double h_last_ = 0.0;
    std::vector<double> y_old_, q_;
    // Work space: stages Z (3 x n), transformed W, its update, residuals.
    // z0_ and f0_: the predicted stages and fun at them, kept for a rerun.
    std::vector<double> z0_, f0_, z_, w_, dw_, stage_, f_stage_, scale_, rhs_complex_, dw_complex_, y_new_, ze_, err_;
};

RadauStepper::RadauStepper(const Problem& problem) : StiffStepper(problem, "Radau", 3) {
    const std::size_t n = n_;
    real_matrix_.resize(n * n);
    complex_matrix_.resize(4 * n * n);
    for (auto* v : {&z0_, &f0_, &z_, &w_, &dw_, &f_stage_}) v->resize(3 * n);
    for (auto* v : {&stage_, &scale_, &y_new_, &ze_, &err_}) v->resize(n);
    for (auto* v : {&rhs_complex_, &dw_complex_}) v->resize(2 * n);
}

bool RadauStepper::factor_iteration_matrices(double h) {
    const std::size_t n = n_;
    const std::size_t m = 2 * n;
    const double mr = kMuReal;
    const double a = kMuComplexRe;
    const double b = kMuComplexIm;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double jij = h * J_[i * n + j];
            real_matrix_[i * n + j] = i == j ? mr - jij : -jij;
            const double c = i == j ? a - jij : -jij;
            complex_matrix_[i * m + j] = c;
            complex_matrix_[(n + i) * m + n + j] = c;
            complex_matrix_[i * m + n + j] = i == j ? -b : 0.0;
            complex_matrix_[(n + i) * m + j] = i == j ? b : 0.0;
        }
    }
    return lu_real_.factor(real_matrix_, n, counters_) && lu_complex_.factor(complex_matrix_, m, counters_);
}

// Simplified Newton iterations for the stages Z from the prediction z0_ (fun
// at it in f0_ when first_known: a rerun with a fresh Jacobian), in the variables W = T^-1 Z, where the iteration matrix splits into
// kMuReal I - h J and the complex mu_c I - h J (each h times the textbook's
// (mu / h) I - J, the residuals likewise). Stops when the
// estimated remaining error rate / (1 - rate) * |dW| is below newton_tol_, or
// gives up when the iterations diverge or would not get there in time.
Newton RadauStepper::solve_collocation(double t, double h, double t_new, bool first_known, int& iterations,
                                       double& rate) {
    const std::size_t n = n_;
    z_ = z0_;
    const double mr = kMuReal;
    const double a = kMuComplexRe;
    const double b = kMuComplexIm;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            w_[i * n + k] = (kTI[i][0] * z_[k] + kTI[i][1] * z_[n + k]) + kTI[i][2] * z_[2 * n + k];
        }
    }
    double dw_norm_old = -1.0;  // none yet
    rate = -1.0;
    iterations = 0;
    for (int it = 0; it < kNewtonMaxIter; ++it) {
        iterations = it + 1;
        if (it == 0 && first_known) {
            f_stage_ = f0_;
        } else {
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t k = 0; k < n; ++k) stage_[k] = y_[k] + z_[i * n + k];
                const double time = i == 2 ? t_new : t + h * kC[i];
                const std::span<double> fi(f_stage_.data() + i * n, n);
                evaluate_rhs(p_.fun, counters_, time, stage_, fi);
                if (!all_finite(fi)) return Newton::not_finite;
            }
            if (it == 0) f0_ = f_stage_;
        }
        // Residuals of the transformed system, times h: h T^-1 F - Lambda W.
        for (std::size_t k = 0; k < n; ++k) {
            const double f0 = f_stage_[k], f1 = f_stage_[n + k], f2 = f_stage_[2 * n + k];
            const double w0 = w_[k], w1 = w_[n + k], w2 = w_[2 * n + k];
            ze_[k] = h * ((kTI[0][0] * f0 + kTI[0][1] * f1) + kTI[0][2] * f2) - mr * w0;
            const double g1 = h * ((kTI[1][0] * f0 + kTI[1][1] * f1) + kTI[1][2] * f2);
            const double g2 = h * ((kTI[2][0] * f0 + kTI[2][1] * f1) + kTI[2][2] * f2);
            rhs_complex_[k] = g1 - (a * w1 - b * w2);
            rhs_complex_[n + k] = g2 - (b * w1 + a * w2);
        }
        lu_real_.solve(ze_, std::span<double>(dw_.data(), n));
        lu_complex_.solve(rhs_complex_, dw_complex_);
        std::copy(dw_complex_.begin(), dw_complex_.end(), dw_.begin() + static_cast<std::ptrdiff_t>(n));
        double sum = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                const double q = dw_[i * n + k] / scale_[k];
                sum += q * q;
            }
        }
        const double dw_norm = n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(3 * n));
        if (!std::isfinite(dw_norm)) return Newton::slow;
        if (dw_norm_old >= 0.0) rate = dw_norm / dw_norm_old;
        if (newton_too_slow(rate, it, kNewtonMaxIter, dw_norm, newton_tol_)) return Newton::slow;
        for (std::size_t j = 0; j < 3 * n; ++j) w_[j] = w_[j] + dw_[j];
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                z_[i * n + k] = (kT[i][0] * w_[k] + kT[i][1] * w_[n + k]) + kT[i][2] * w_[2 * n + k];
            }
        }
        if (newton_converged(rate, dw_norm, newton_tol_)) return Newton::converged;
        dw_norm_old = dw_norm;
    }
    return Newton::slow;
}

// Gustafsson's predictive controller, limited to the classical factor
// err^(-1/4): min(1, (h / h_old) (err_old / err)^(1/4)) * err^(-1/4).
double predict_factor(double h_abs, double h_abs_old, double err, double err_old) {
    double multiplier = 1.0;
    if (h_abs_old > 0.0 && err_old > 0.0 && err != 0.0) {
        multiplier = h_abs / h_abs_old * math::pow(err_old / err, 0.25);
    }
    return (multiplier < 1.0 ? multiplier : 1.0) * math::pow(err, -0.25);
}

bool RadauStepper::step() {
    const fpenv::DefaultEnvironment fp_env;
    if (const std::optional<bool> done = stop_before_step()) return *done;
    const std::size_t n = n_;
    const double t = t_;
    const double smallest = min_step(t, direction_);
    const double max_step = step_bound(p_);
    double h_abs = h_abs_;
    double h_abs_old = h_abs_old_;
    double err_old = err_old_;
    if (h_abs > max_step || h_abs < smallest) {  // the controller's history no longer applies
        h_abs = h_abs > max_step ? max_step : smallest;
        h_abs_old = 0.0;
        err_old = 0.0;
    }
    bool rejected = false;
    Rejection why = Rejection::none;
    double h = 0.0, t_new = t, err_norm = 0.0, rate = -1.0, safety = kSafety;
    int iterations = 0;
    for (;;) {
        if (!(h_abs >= smallest)) return fail(step_too_small(why, t));
        t_new = t + h_abs * direction_;
        if (direction_ * (t_new - p_.t_bound) > 0.0) t_new = p_.t_bound;
        h = t_new - t;
        h_abs = std::fabs(h);

        // Predict the stages from the last step's collocation polynomial.
        for (std::size_t i = 0; i < 3; ++i) {
            const double x = have_polynomial_ ? ((i == 2 ? t_new : t + h * kC[i]) - t_old_) / h_last_ : 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                z0_[i * n + k] = have_polynomial_ ? polynomial(y_old_, q_, n, k, x) - y_[k] : 0.0;
            }
        }
        for (std::size_t k = 0; k < n; ++k) scale_[k] = p_.atol[k] + std::fabs(y_[k]) * p_.rtol;

        Newton outcome = Newton::singular;
        bool first_known = false;
        for (;;) {
            if (!lu_real_.valid() || !lu_complex_.valid()) {
                if (!factor_iteration_matrices(h)) {
                    outcome = Newton::singular;
                    break;
                }
            }
            outcome = solve_collocation(t, h, t_new, first_known, iterations, rate);
            first_known = true;  // a rerun starts from the same prediction
            // Slow convergence with an old Jacobian: refresh it and try again.
            if (outcome != Newton::slow || current_jac_) break;
            if (!jac_.evaluate(t, y_, f_, J_, counters_)) return fail(jac_not_finite(t));
            current_jac_ = true;
            reset_factors();
        }
        if (outcome != Newton::converged) {
            why = outcome == Newton::not_finite ? Rejection::not_finite : Rejection::newton;
            h_abs = h_abs * 0.5;
            reset_factors();
            continue;
        }

        // The embedded error estimate, filtered by ((kMuReal / h) I - J)^-1:
        // (kMuReal I - h J)^-1 (h f + E Z).
        for (std::size_t k = 0; k < n; ++k) {
            y_new_[k] = y_[k] + z_[2 * n + k];
            ze_[k] = (kE[0] * z_[k] + kE[1] * z_[n + k]) + kE[2] * z_[2 * n + k];
            stage_[k] = h * f_[k] + ze_[k];
            const double big = std::fabs(y_[k]) > std::fabs(y_new_[k]) ? std::fabs(y_[k]) : std::fabs(y_new_[k]);
            scale_[k] = p_.atol[k] + big * p_.rtol;
        }
        lu_real_.solve(stage_, err_);
        err_norm = scaled_rms_norm(err_, scale_);
        safety = newton_safety(kSafety, kNewtonMaxIter, iterations);
        // After a rejection a stiff error component may be overestimated:
        // filter once more, from f at y + err (Hairer-Wanner IV.8).
        if (rejected && err_norm > 1.0) {
            for (std::size_t k = 0; k < n; ++k) stage_[k] = y_[k] + err_[k];
            const std::span<double> f_err(f_stage_.data(), n);
            evaluate_rhs(p_.fun, counters_, t, stage_, f_err);
            for (std::size_t k = 0; k < n; ++k) stage_[k] = h * f_err[k] + ze_[k];
            lu_real_.solve(stage_, err_);
            err_norm = scaled_rms_norm(err_, scale_);
        }
        if (err_norm <= 1.0) break;
        // Rejected (also for a NaN norm).
        const double factor = safety * predict_factor(h_abs, h_abs_old, err_norm, err_old);
        h_abs = h_abs * (factor > kMinFactor ? factor : kMinFactor);
        reset_factors();
        rejected = true;
        why = Rejection::error_test;
    }

    // Accepted. Refresh J where the iterations converged slowly; the next h is
    // h times a factor within [kMinFactor, kMaxFactor], except that h (and the
    // factors) stay when the factor is in [1, kKeepStep) and J stays (RADAU5's
    // quot1 = 1, quot2 = 1.2).
    const bool refresh_jac = !jac_.constant() && iterations > 2 && rate > kSlowRate;
    double factor = safety * predict_factor(h_abs, h_abs_old, err_norm, err_old);
    if (!(factor < kMaxFactor)) factor = kMaxFactor;
    if (factor < kMinFactor) factor = kMinFactor;
    if (!refresh_jac && factor >= 1.0 && factor < kKeepStep) {
        factor = 1.0;
    } else {
        reset_factors();
    }

    y_old_.assign(y_.begin(), y_.end());
    q_.resize(3 * n);
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            q_[k * n + j] = (kInterp[k][0] * z_[j] + kInterp[k][1] * z_[n + j]) + kInterp[k][2] * z_[2 * n + j];
        }
    }
    have_polynomial_ = true;
    h_last_ = h;
    t_old_ = t;
    t_ = t_new;
    y_.swap(y_new_);

    evaluate_rhs(p_.fun, counters_, t_, y_, f_);
    f_finite_ = all_finite(f_);
    if (refresh_jac && f_finite_) {
        J_finite_ = jac_.evaluate(t_, y_, f_, J_, counters_);
        current_jac_ = true;
    } else if (!jac_.constant()) {
        current_jac_ = false;
    }
    h_abs_old_ = h_abs;
    err_old_ = err_norm;
    h_abs_ = h_abs * factor;
    return true;
}

std::unique_ptr<StepInterpolant> RadauStepper::interpolant() const {
    if (!have_polynomial_) {  // no step yet: the constant y0
        return std::make_unique<RadauInterpolant>(t_, t_, y_, y_, std::vector<double>(3 * n_, 0.0));
    }
    return std::make_unique<RadauInterpolant>(t_old_, t_, y_old_, y_, q_);
}

}  // namespace

std::unique_ptr<Stepper> make_radau(const Problem& problem) { return std::make_unique<RadauStepper>(problem); }

}  // namespace velmora::ode::ivp
