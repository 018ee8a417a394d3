// The solve_ivp driver: runs any Stepper from t0 to t_bound and does what is
// the same for every method on each accepted step's continuous extension:
// events (sampled inside every step, each zero located by Brent's method to
// full precision), output at t_eval, and the dense solution.
#include "velmora/ivp.hpp"
#include "numerics/fpenv.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ode/bdf.hpp"
#include "ode/common.hpp"
#include "ode/driver.hpp"
#include "ode/radau.hpp"
#include "ode/rk.hpp"
#include "ode/stepper.hpp"

namespace velmora::ode {

using ivp::Problem;
using ivp::StepInterpolant;
using ivp::Stepper;

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// rtol below this asks for more than double precision can give.
constexpr double kSmallestRtol = 100.0 * kEpsilon;
// Each step is cut into this many pieces on its continuous extension, and an
// event function is evaluated at their ends and midpoints. A piece over which
// the event function is far from linear (its midpoint value off the chord by
// more than kLinearity of the values) is halved again, down to kMaxDepth
// halvings (pieces of 1/256 of the step), so that several sign changes in one
// step are each seen as a sign change between samples of their own. Two zeros
// closer than about that can fall into one piece and hide each other.
constexpr int kEventPieces = 4;
constexpr double kLinearity = 0.1;
constexpr int kMaxDepth = 6;
constexpr int kMaxRootIterations = 200;

using Factory = std::unique_ptr<Stepper> (*)(const Problem&);

struct Method {
    const char* name;
    Factory make;  ///< nullptr: known to SciPy users, not built yet
};

// The methods, in the order messages list them.
constexpr std::array<Method, 4> kMethods{{
    {"RK45", &ivp::make_rk45},
    {"DOP853", &ivp::make_dop853},
    {"Radau", &ivp::make_radau},
    {"BDF", &ivp::make_bdf},
}};

constexpr const char* kFinished = "The solver reached the end of the integration interval.";
constexpr const char* kTerminated = "A terminal event occurred.";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

Factory factory(const std::string& name) {
    std::string names;
    for (const Method& m : kMethods) {
        if (name == m.name) return m.make;
        names += (names.empty() ? "" : ", ") + quoted(m.name);
    }
    throw std::invalid_argument("method must be one of " + names + ", not " + quoted(name));
}

// The problem as the steppers see it, the options checked.
Problem make_problem(IvpFunction fun, double t0, double t_bound, std::vector<double> y0, const IvpOptions& o) {
    if (!std::isfinite(t0) || !std::isfinite(t_bound)) throw std::invalid_argument("t_span must be finite");
    const std::size_t n = y0.size();
    Problem p;
    p.n = n;
    p.fun = std::move(fun);
    p.fun_vectorized = o.fun_vectorized;
    p.jac = o.jac;
    p.jac_constant = o.jac_constant;
    p.t0 = t0;
    p.t_bound = t_bound;
    p.y0 = std::move(y0);
    if (!(o.rtol >= 0.0)) throw std::invalid_argument("rtol must be non-negative");
    p.rtol = std::max(o.rtol, kSmallestRtol);
    if (o.atol.size() == 1) {
        p.atol.assign(n, o.atol[0]);
    } else if (o.atol.size() == n) {
        p.atol = o.atol;
    } else {
        throw std::invalid_argument("atol must be a number or hold one value per component: " +
                                    std::to_string(o.atol.size()) + " values for " + std::to_string(n));
    }
    for (const double a : p.atol) {
        if (!(a >= 0.0)) throw std::invalid_argument("atol must be non-negative");
    }
    if (!(o.max_step > 0.0)) throw std::invalid_argument("max_step must be positive");
    p.max_step = o.max_step;
    if (o.first_step != 0.0) {
        if (!(o.first_step > 0.0)) throw std::invalid_argument("first_step must be positive");
        if (o.first_step > std::fabs(t_bound - t0))
            throw std::invalid_argument("first_step exceeds the span of t_span");
    }
    p.first_step = o.first_step;
    for (const double x : p.y0) {
        if (!std::isfinite(x)) throw std::invalid_argument("y0 must be finite");
    }
    return p;
}

void check_t_eval(const std::vector<double>& t_eval, double t0, double t_bound) {
    const double lo = std::min(t0, t_bound), hi = std::max(t0, t_bound);
    const double direction = t_bound >= t0 ? 1.0 : -1.0;
    for (std::size_t i = 0; i < t_eval.size(); ++i) {
        if (!(t_eval[i] >= lo && t_eval[i] <= hi)) throw std::invalid_argument("t_eval values must lie within t_span");
        if (i > 0 && !(direction * (t_eval[i] - t_eval[i - 1]) > 0.0)) {
            throw std::invalid_argument(direction > 0.0 ? "t_eval must be increasing (t_span runs forwards)"
                                                        : "t_eval must be decreasing (t_span runs backwards)");
        }
    }
}

// A zero of g on [a, b], where g(a) and g(b) have opposite signs and neither
// is zero (Brent, "Algorithms for Minimization without Derivatives", 1973,
// ch. 4): inverse quadratic interpolation or the secant, with bisection
// whenever they would converge slowly, to within a few units in the last place.
template <class G>
double brent_zero(const G& g, double a, double b, double fa, double fb, double resolution) {
    double c = a, fc = fa;
    double d = b - a, e = d;
    for (int iteration = 0; iteration < kMaxRootIterations; ++iteration) {
        if ((fb > 0.0) == (fc > 0.0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol = 2.0 * kEpsilon * std::fabs(b) + 0.5 * resolution;
        const double m = 0.5 * (c - b);
        if (std::fabs(m) <= tol || fb == 0.0) return b;
        if (std::fabs(e) < tol || std::fabs(fa) <= std::fabs(fb)) {
            d = e = m;
        } else {
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                p = 2.0 * m * s;
                q = 1.0 - s;
            } else {
                const double qa = fa / fc, r = fb / fc;
                p = s * (2.0 * m * qa * (qa - r) - (b - a) * (r - 1.0));
                q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0) {
                q = -q;
            } else {
                p = -p;
            }
            if (2.0 * p < std::min(3.0 * m * q - std::fabs(tol * q), std::fabs(e * q))) {
                e = d;
                d = p / q;
            } else {
                d = e = m;
            }
        }
        a = b;
        fa = fb;
        b = b + (std::fabs(d) > tol ? d : (m > 0.0 ? tol : -tol));
        fb = g(b);
    }
    return b;
}

// Whether g goes from g_a to g_b in a way the event counts: from a sign to
// zero or the other sign. A zero at the start of a piece was counted with the
// piece before (or is the initial point), so each zero is counted once.
bool crosses(double g_a, double g_b, int direction) {
    const bool rising = g_a < 0.0 && g_b >= 0.0;
    const bool falling = g_a > 0.0 && g_b <= 0.0;
    return direction > 0 ? rising : direction < 0 ? falling : (rising || falling);
}

struct Occurrence {
    double t;
    std::size_t event;
};

struct Sample {
    double t;
    double g;
};

// Appends the samples of g strictly inside (a, b), in order, then b itself.
template <class G>
void refine(const G& g, Sample a, Sample b, int depth, std::vector<Sample>& out) {
    if (depth < kMaxDepth) {
        const Sample m{a.t + (b.t - a.t) * 0.5, 0.0};
        const Sample mid{m.t, g(m.t)};
        const double chord = 0.5 * (a.g + b.g);
        const double spread = std::max({std::fabs(a.g), std::fabs(b.g), std::fabs(mid.g)});
        if (std::fabs(mid.g - chord) > kLinearity * spread) {
            refine(g, a, mid, depth + 1, out);
            refine(g, mid, b, depth + 1, out);
            return;
        }
        out.push_back(mid);
    }
    out.push_back(b);
}

}  // namespace

// ------------------------------------------------------------------ dense solution

struct IvpDenseSolution::Impl {
    std::size_t n = 0;
    std::vector<double> ts;                                // as reached
    std::vector<double> sorted;                            // ts ascending
    std::vector<std::unique_ptr<StepInterpolant>> pieces;  // piece k spans sorted[k], sorted[k + 1]
    std::vector<double> y0;                                // for a solution without steps
};

IvpDenseSolution::IvpDenseSolution(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

void IvpDenseSolution::evaluate(double t, std::span<double> y) const {
    const fpenv::DefaultEnvironment fp_env;
    const Impl& s = *impl_;
    if (s.pieces.empty()) {
        std::copy(s.y0.begin(), s.y0.end(), y.begin());
        return;
    }
    // The piece whose interval holds t; outside the span, the nearest one.
    const auto it = std::lower_bound(s.sorted.begin(), s.sorted.end(), t);
    const std::ptrdiff_t index = (it - s.sorted.begin()) - 1;
    const auto last = static_cast<std::ptrdiff_t>(s.pieces.size()) - 1;
    s.pieces[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, last))]->evaluate(t, y);
}

const std::vector<double>& IvpDenseSolution::ts() const { return impl_->ts; }

std::size_t IvpDenseSolution::n() const { return impl_->n; }

// ------------------------------------------------------------------ the driver

std::vector<std::string> ivp_methods() {
    std::vector<std::string> names;
    for (const Method& m : kMethods) names.emplace_back(m.name);
    return names;
}

IvpResult solve_ivp(IvpFunction fun, double t0, double t_bound, std::vector<double> y0, const IvpOptions& options,
                    const std::vector<IvpEvent>& events) {
    const fpenv::DefaultEnvironment fp_env;
    const Factory make = factory(options.method);
    const Problem problem = make_problem(std::move(fun), t0, t_bound, std::move(y0), options);
    if (options.has_t_eval) check_t_eval(options.t_eval, t0, t_bound);
    for (const IvpEvent& event : events) {
        if (!event.fun) throw std::invalid_argument("an event function is empty");
    }
    const std::unique_ptr<Stepper> stepper = make(problem);
    return ivp::drive(*stepper, problem, options, events);
}

namespace ivp {

IvpResult drive(Stepper& stepper, const Problem& problem, const IvpOptions& options,
                const std::vector<IvpEvent>& events) {
    const fpenv::DefaultEnvironment fp_env;
    const double t0 = problem.t0, t_bound = problem.t_bound;
    const std::size_t n = problem.n;
    const double direction = t_bound >= t0 ? 1.0 : -1.0;
    IvpResult result;
    result.t_events.resize(events.size());
    result.y_events.resize(events.size());
    const auto record = [&result](double t, std::span<const double> y) {
        result.t.push_back(t);
        result.y.insert(result.y.end(), y.begin(), y.end());
    };

    if (!options.has_t_eval) record(t0, problem.y0);
    const auto dense = std::make_shared<IvpDenseSolution::Impl>();
    dense->n = n;
    dense->y0 = problem.y0;
    dense->ts.push_back(t0);
    std::vector<std::unique_ptr<StepInterpolant>> pieces;

    std::vector<double> g_old(events.size());
    std::vector<std::size_t> counts(events.size(), 0);
    for (std::size_t k = 0; k < events.size(); ++k) {
        g_old[k] = fpenv::call(events[k].fun, t0, std::span<const double>(problem.y0));
    }

    std::size_t next_eval = 0;
    std::vector<double> work(n);
    std::vector<Occurrence> occurrences;
    std::vector<Sample> samples;
    for (;;) {
        if (!stepper.step()) {
            result.status = -1;
            result.message = stepper.message();
            break;
        }
        const double t_old = stepper.t_old();
        double t = stepper.t();
        const std::span<const double> y_step = stepper.y();
        const bool eval_here = options.has_t_eval && next_eval < options.t_eval.size() &&
                               direction * (options.t_eval[next_eval] - t) <= 0.0;
        std::unique_ptr<StepInterpolant> interpolant;
        if (options.dense_output || !events.empty() || eval_here) {
            stepper.prepare_interpolant();
            interpolant = stepper.interpolant();
        }

        // Events: every sign change on the pieces of this step, in time order.
        bool terminated = false;
        if (!events.empty() && t != t_old) {
            occurrences.clear();
            const auto g_at = [&](std::size_t k, double time) {
                interpolant->evaluate(time, work);
                return fpenv::call(events[k].fun, time, std::span<const double>(work));
            };
            const double resolution = kEpsilon * std::fabs(t - t_old);
            for (std::size_t k = 0; k < events.size(); ++k) {
                const auto g = [&](double time) { return g_at(k, time); };
                samples.clear();
                samples.push_back({t_old, g_old[k]});
                for (int piece = 1; piece <= kEventPieces; ++piece) {
                    const double t_b = piece == kEventPieces ? t : t_old + (t - t_old) * piece / kEventPieces;
                    const double g_b = piece == kEventPieces ? fpenv::call(events[k].fun, t_b, y_step) : g(t_b);
                    refine(g, samples.back(), Sample{t_b, g_b}, 0, samples);
                }
                for (std::size_t j = 1; j < samples.size(); ++j) {
                    const Sample a = samples[j - 1], b = samples[j];
                    if (crosses(a.g, b.g, events[k].direction)) {
                        const double root = b.g == 0.0 ? b.t : brent_zero(g, a.t, b.t, a.g, b.g, resolution);
                        occurrences.push_back({root, k});
                    }
                }
                g_old[k] = samples.back().g;
            }
            std::stable_sort(
                occurrences.begin(), occurrences.end(),
                [direction](const Occurrence& x, const Occurrence& y) { return direction * x.t < direction * y.t; });
            for (const Occurrence& o : occurrences) {
                interpolant->evaluate(o.t, work);
                result.t_events[o.event].push_back(o.t);
                result.y_events[o.event].insert(result.y_events[o.event].end(), work.begin(), work.end());
                const std::size_t terminal = events[o.event].terminal;
                if (terminal > 0 && ++counts[o.event] >= terminal) {
                    terminated = true;
                    t = o.t;
                    break;
                }
            }
        }

        // The state where this step's output ends: the step's end, or the terminal event.
        const std::span<const double> y_end = terminated ? std::span<const double>(work) : y_step;
        if (options.has_t_eval) {
            std::vector<double> at(n);
            while (next_eval < options.t_eval.size() && direction * (options.t_eval[next_eval] - t) <= 0.0) {
                const double te = options.t_eval[next_eval++];
                if (te == t) {
                    record(te, y_end);
                } else {
                    interpolant->evaluate(te, at);
                    record(te, at);
                }
            }
        } else {
            record(t, y_end);
        }
        if (options.dense_output) {
            dense->ts.push_back(t);
            pieces.push_back(std::move(interpolant));
        }
        if (terminated) {
            result.status = 1;
            result.message = kTerminated;
            break;
        }
        if (t == t_bound) {
            result.status = 0;
            result.message = kFinished;
            break;
        }
    }

    const ivp::Counters& c = stepper.counters();
    result.nfev = c.nfev;
    result.njev = c.njev;
    result.nlu = c.nlu;
    if (options.dense_output) {
        dense->sorted = dense->ts;
        if (direction < 0.0) {
            std::reverse(dense->sorted.begin(), dense->sorted.end());
            std::reverse(pieces.begin(), pieces.end());
        }
        dense->pieces = std::move(pieces);
        result.sol = std::make_shared<IvpDenseSolution>(dense);
    }
    return result;
}

}  // namespace ivp

}  // namespace velmora::ode
