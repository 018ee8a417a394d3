// Variable-order numerical differentiation formulas NDF1 to NDF5 (BDF with
// Klopfenstein-Shampine's kappa terms) in the quasi-constant step size form of
// Shampine and Reichelt, "The MATLAB ODE suite" (SIAM J. Sci. Comput. 18,
// 1997): the backward differences D of the solution on an equally spaced grid,
// rescaled through R(rho) U when the step size changes, simplified Newton
// iterations with the iteration matrix I - (h / alpha_k) J, the error
// estimated from the last difference, and the order moved by one where the
// neighbouring order's error predicts a larger step.
//
// The Jacobian is kept until the iterations fail to converge; the LU factors
// of I - c J (c = h / alpha_k) until the step size or the order changes, also
// after a failed error test, as MATLAB's ode15s does. Every operation is + - * / or sqrt
// in a fixed order, the powers the library's pow: the same bits everywhere.
#include "ode/bdf.hpp"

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

constexpr int kMaxOrder = 5;
constexpr int kNewtonMaxIter = 4;
constexpr double kSafety = 0.9;
constexpr double kMinFactor = 0.2;
constexpr double kMaxFactor = 10.0;

// Shampine-Reichelt's kappa for NDF1 ... NDF4 (order 5 is the plain BDF5).
constexpr double kKappa[kMaxOrder + 1] = {0.0, -0.1850, -1.0 / 9.0, -0.0823, -0.0415, 0.0};

struct Coefficients {
    double gamma[kMaxOrder + 1];        ///< gamma_k = 1 + 1/2 + ... + 1/k, summed in that order
    double alpha[kMaxOrder + 1];        ///< (1 - kappa_k) gamma_k
    double error_const[kMaxOrder + 1];  ///< kappa_k gamma_k + 1 / (k + 1)
};

constexpr Coefficients make_coefficients() {
    Coefficients c{};
    double sum = 0.0;
    for (int k = 0; k <= kMaxOrder; ++k) {
        if (k > 0) sum = sum + 1.0 / static_cast<double>(k);
        c.gamma[k] = sum;
        c.alpha[k] = (1.0 - kKappa[k]) * sum;
        c.error_const[k] = kKappa[k] * sum + 1.0 / static_cast<double>(k + 1);
    }
    return c;
}
constexpr Coefficients kCoef = make_coefficients();

/// The polynomial interpolating the step's backward differences:
/// y(t) = D_0 + sum_{j=1..k} D_j prod_{m<j} (t - (t_n - m h)) / ((m + 1) h).
class BdfInterpolant final : public StepInterpolant {
public:
    BdfInterpolant(double t_old, double t, double h, int order, std::vector<double> D, std::vector<double> y_old,
                   std::vector<double> y)
        : t_old_(t_old), t_(t), order_(order), D_(std::move(D)), y_old_(std::move(y_old)), y_(std::move(y)) {
        for (int j = 0; j < order; ++j) {
            shift_[j] = t - h * static_cast<double>(j);
            denom_[j] = h * static_cast<double>(j + 1);
        }
    }

    // The step's ends give the stored states exactly.
    void evaluate(double t, std::span<double> y) const override {
        const std::size_t n = y_.size();
        if (t == t_) {
            std::copy(y_.begin(), y_.end(), y.begin());
            return;
        }
        if (t == t_old_) {
            std::copy(y_old_.begin(), y_old_.end(), y.begin());
            return;
        }
        double p[kMaxOrder];
        double product = 1.0;
        for (int j = 0; j < order_; ++j) {
            product = product * ((t - shift_[j]) / denom_[j]);
            p[j] = product;
        }
        for (std::size_t k = 0; k < n; ++k) {
            double sum = 0.0;
            for (int j = 0; j < order_; ++j) sum += D_[static_cast<std::size_t>(j + 1) * n + k] * p[j];
            y[k] = sum + D_[k];
        }
    }

private:
    double t_old_, t_;
    int order_;
    double shift_[kMaxOrder] = {};
    double denom_[kMaxOrder] = {};
    std::vector<double> D_, y_old_, y_;
};

/// R(rho) of Shampine-Reichelt: R_ij = prod_{m=1..i} (m - 1 - rho j) / m for
/// i, j >= 1, R_0j = 1 and R_i0 = 0 (i >= 1), for i, j = 0 ... order.
void difference_change(double (&R)[kMaxOrder + 1][kMaxOrder + 1], int order, double rho) {
    for (int j = 0; j <= order; ++j) R[0][j] = 1.0;
    for (int i = 1; i <= order; ++i) {
        R[i][0] = 0.0;
        for (int j = 1; j <= order; ++j) {
            const double di = static_cast<double>(i);
            R[i][j] = R[i - 1][j] * ((di - 1.0 - rho * static_cast<double>(j)) / di);
        }
    }
}

class BdfStepper final : public StiffStepper {
public:
    explicit BdfStepper(const Problem& problem);
    [[nodiscard]] bool step() override;
    [[nodiscard]] std::unique_ptr<StepInterpolant> interpolant() const override;

private:
    [[nodiscard]] double* difference(int i) { return D_.data() + static_cast<std::size_t>(i) * n_; }
    void rescale(int order, double factor);
    [[nodiscard]] Newton solve_bdf_system(double t_new, double c, bool first_known, int& iterations);

    std::vector<double> D_;  // (kMaxOrder + 3) x n backward differences
    int order_ = 1;
    int n_equal_steps_ = 0;
    LuFactors lu_;  // of I - c J, for the c of the current step size and order
    std::vector<double> matrix_;
    // The last accepted step, for interpolant().
    std::vector<double> y_old_, step_D_;
    int step_order_ = 0;
    double step_h_ = 0.0;
    // Work space.
    std::vector<double> y_predict_, psi_, y_new_, d_, dy_, rhs_, scale_, f_predict_, error_;
};

BdfStepper::BdfStepper(const Problem& problem) : StiffStepper(problem, "BDF", 1) {
    const std::size_t n = n_;
    D_.assign(static_cast<std::size_t>(kMaxOrder + 3) * n, 0.0);
    matrix_.resize(n * n);
    for (auto* v : {&y_predict_, &psi_, &y_new_, &d_, &dy_, &rhs_, &scale_, &f_predict_, &error_}) v->resize(n);
    if (!f_finite_) return;  // the first step reports it
    const fpenv::DefaultEnvironment fp_env;
    for (std::size_t k = 0; k < n; ++k) {
        D_[k] = y_[k];
        D_[n + k] = f_[k] * h_abs_ * direction_;
    }
}

// D_0 ... D_order := (R(factor) U)^T D, for a new step size factor * h (U = R(1)).
// The new step size needs a new iteration matrix.
void BdfStepper::rescale(int order, double factor) {
    lu_.reset();
    double R[kMaxOrder + 1][kMaxOrder + 1];
    double U[kMaxOrder + 1][kMaxOrder + 1];
    double RU[kMaxOrder + 1][kMaxOrder + 1];
    difference_change(R, order, factor);
    difference_change(U, order, 1.0);
    for (int i = 0; i <= order; ++i) {
        for (int j = 0; j <= order; ++j) {
            double sum = 0.0;
            for (int m = 0; m <= order; ++m) sum += R[i][m] * U[m][j];
            RU[i][j] = sum;
        }
    }
    const std::size_t n = n_;
    double old[kMaxOrder + 1];
    for (std::size_t k = 0; k < n; ++k) {
        for (int i = 0; i <= order; ++i) old[i] = difference(i)[k];
        for (int j = 0; j <= order; ++j) {
            double sum = 0.0;
            for (int i = 0; i <= order; ++i) sum += RU[i][j] * old[i];
            difference(j)[k] = sum;
        }
    }
}

// Simplified Newton iterations for y_new = y_predict + d with
// (I - c J) dy = c f(t_new, y) - psi - d, from y = y_predict, d = 0; fun at
// y_predict is f_predict_, already known when first_known (a rerun).
Newton BdfStepper::solve_bdf_system(double t_new, double c, bool first_known, int& iterations) {
    const std::size_t n = n_;
    std::copy(y_predict_.begin(), y_predict_.end(), y_new_.begin());
    std::fill(d_.begin(), d_.end(), 0.0);
    double dy_norm_old = -1.0;
    double rate = -1.0;
    iterations = 0;
    for (int it = 0; it < kNewtonMaxIter; ++it) {
        iterations = it + 1;
        const std::span<double> f = it == 0 ? std::span<double>(f_predict_) : std::span<double>(f_);
        if (it > 0 || !first_known) evaluate_rhs(p_.fun, counters_, t_new, y_new_, f);
        if (!all_finite(f)) return Newton::not_finite;
        for (std::size_t k = 0; k < n; ++k) rhs_[k] = (c * f[k] - psi_[k]) - d_[k];
        lu_.solve(rhs_, dy_);
        const double dy_norm = scaled_rms_norm(dy_, scale_);
        if (!std::isfinite(dy_norm)) return Newton::slow;
        if (dy_norm_old >= 0.0) rate = dy_norm / dy_norm_old;
        if (newton_too_slow(rate, it, kNewtonMaxIter, dy_norm, newton_tol_)) return Newton::slow;
        for (std::size_t k = 0; k < n; ++k) {
            y_new_[k] = y_new_[k] + dy_[k];
            d_[k] = d_[k] + dy_[k];
        }
        if (newton_converged(rate, dy_norm, newton_tol_)) return Newton::converged;
        dy_norm_old = dy_norm;
    }
    return Newton::slow;
}

bool BdfStepper::step() {
    const fpenv::DefaultEnvironment fp_env;
    if (const std::optional<bool> done = stop_before_step()) return *done;
    const std::size_t n = n_;
    const double t = t_;
    const double smallest = min_step(t, direction_);
    const double max_step = step_bound(p_);
    double h_abs = h_abs_;
    if (h_abs > max_step || h_abs < smallest) {
        const double bounded = h_abs > max_step ? max_step : smallest;
        rescale(order_, bounded / h_abs);
        h_abs = bounded;
        n_equal_steps_ = 0;
    }
    const int order = order_;
    const double alpha = kCoef.alpha[order];
    // The Jacobian is current only while it cannot change.
    bool current_jac = jac_.constant();
    Rejection why = Rejection::none;
    double t_new = t, err_norm = 0.0;
    int iterations = 0;
    for (;;) {
        if (!(h_abs >= smallest)) return fail(step_too_small(why, t));
        t_new = t + h_abs * direction_;
        if (direction_ * (t_new - p_.t_bound) > 0.0) {
            t_new = p_.t_bound;
            rescale(order, std::fabs(t_new - t) / h_abs);
            n_equal_steps_ = 0;
        }
        const double h = t_new - t;
        h_abs = std::fabs(h);

        for (std::size_t k = 0; k < n; ++k) {
            double sum = D_[k];
            for (int i = 1; i <= order; ++i) sum += difference(i)[k];
            y_predict_[k] = sum;
            scale_[k] = p_.atol[k] + p_.rtol * std::fabs(sum);
            double weighted = 0.0;
            for (int i = 1; i <= order; ++i) weighted += difference(i)[k] * kCoef.gamma[i];
            psi_[k] = weighted / alpha;
        }
        const double c = h / alpha;

        Newton outcome = Newton::singular;
        bool first_known = false;
        for (;;) {
            if (!lu_.valid()) {
                for (std::size_t i = 0; i < n; ++i) {
                    for (std::size_t j = 0; j < n; ++j) {
                        const double cj = c * J_[i * n + j];
                        matrix_[i * n + j] = i == j ? 1.0 - cj : -cj;
                    }
                }
                if (!lu_.factor(matrix_, n, counters_)) break;
            }
            outcome = solve_bdf_system(t_new, c, first_known, iterations);
            first_known = true;
            if (outcome != Newton::slow || current_jac) break;
            // Slow convergence with an old Jacobian: refresh it at the
            // prediction (f there is the first iteration's) and try again.
            if (!jac_.evaluate(t_new, y_predict_, f_predict_, J_, counters_)) return fail(jac_not_finite(t_new));
            current_jac = true;
            lu_.reset();
        }
        if (outcome != Newton::converged) {
            why = outcome == Newton::not_finite ? Rejection::not_finite : Rejection::newton;
            h_abs = h_abs * 0.5;
            rescale(order, 0.5);
            n_equal_steps_ = 0;
            continue;
        }

        for (std::size_t k = 0; k < n; ++k) {
            scale_[k] = p_.atol[k] + p_.rtol * std::fabs(y_new_[k]);
            error_[k] = kCoef.error_const[order] * d_[k];
        }
        err_norm = scaled_rms_norm(error_, scale_);
        if (err_norm <= 1.0) break;
        // Rejected (also for a NaN norm).
        const double safety = newton_safety(kSafety, kNewtonMaxIter, iterations);
        double factor = safety * math::pow(err_norm, -1.0 / static_cast<double>(order + 1));
        if (!(factor > kMinFactor)) factor = kMinFactor;
        h_abs = h_abs * factor;
        rescale(order, factor);
        n_equal_steps_ = 0;
        why = Rejection::error_test;
    }

    // Accepted: y_new = y_predict + d; update the differences.
    ++n_equal_steps_;
    y_old_.assign(y_.begin(), y_.end());
    t_old_ = t;
    t_ = t_new;
    y_.swap(y_new_);
    h_abs_ = h_abs;
    double* d_next = difference(order + 1);
    double* d_after = difference(order + 2);
    for (std::size_t k = 0; k < n; ++k) {
        d_after[k] = d_[k] - d_next[k];
        d_next[k] = d_[k];
    }
    for (int i = order; i >= 0; --i) {
        double* di = difference(i);
        const double* dn = difference(i + 1);
        for (std::size_t k = 0; k < n; ++k) di[k] = di[k] + dn[k];
    }
    step_order_ = order;
    step_h_ = h_abs * direction_;
    step_D_.assign(D_.begin(), D_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(order + 1) * n));

    if (n_equal_steps_ < order + 1) return true;

    // Enough equal steps at this order: choose order and step for the next.
    const double safety = newton_safety(kSafety, kNewtonMaxIter, iterations);
    const auto norm_of = [&](int k, int i) {
        for (std::size_t m = 0; m < n; ++m) error_[m] = kCoef.error_const[k] * difference(i)[m];
        return scaled_rms_norm(error_, scale_);
    };
    const double err_lower = order > 1 ? norm_of(order - 1, order) : kInf;
    const double err_higher = order < kMaxOrder ? norm_of(order + 1, order + 2) : kInf;
    const double factors[3] = {math::pow(err_lower, -1.0 / static_cast<double>(order)),
                               math::pow(err_norm, -1.0 / static_cast<double>(order + 1)),
                               math::pow(err_higher, -1.0 / static_cast<double>(order + 2))};
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        if (factors[i] > factors[best]) best = i;
    }
    order_ = order + best - 1;
    double factor = safety * factors[best];
    if (!(factor < kMaxFactor)) factor = kMaxFactor;
    h_abs_ = h_abs * factor;
    rescale(order_, factor);
    n_equal_steps_ = 0;
    return true;
}

std::unique_ptr<StepInterpolant> BdfStepper::interpolant() const {
    if (step_order_ == 0) {  // no step yet: the constant y0
        return std::make_unique<BdfInterpolant>(t_, t_, 0.0, 0, y_, y_, y_);
    }
    return std::make_unique<BdfInterpolant>(t_old_, t_, step_h_, step_order_, step_D_, y_old_, y_);
}

}  // namespace

std::unique_ptr<Stepper> make_bdf(const Problem& problem) { return std::make_unique<BdfStepper>(problem); }

}  // namespace velmora::ode::ivp
