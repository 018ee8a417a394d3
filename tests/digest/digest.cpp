// The bit digest: a fixed battery of calls through the public C++ API whose
// results are hashed bit for bit. Every machine, compiler and instruction-set
// path must give the hashes in golden.txt.
//
//   velmora_digest [golden.txt]          compare; exit 1 on any difference
//   velmora_digest --write golden.txt    regenerate the golden file
//   velmora_digest --print               only print "name hash" lines
//   VELMORA_DIGEST_TRACE=<case> ...      also print the running hash after
//                                        every result of that case
//
// Each double is hashed as the 8 little-endian bytes of its IEEE bits (FNV-1a,
// 64 bits), so a big-endian machine hashes the same bytes; every NaN is hashed
// as the one quiet NaN 0x7ff8000000000000. Inputs come from a
// fixed integer generator and exact arithmetic only; the callbacks use + - * /
// and sqrt, never the platform's math library.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "velmora/dense.hpp"
#include "velmora/ivp.hpp"
#include "velmora/linalg.hpp"
#include "velmora/math.hpp"
#include "velmora/ode.hpp"
#include "velmora/optim.hpp"
// The stiff steppers are reached through their own headers (the core's
// internal ones) until solve_ivp gives them a public face.
#include "ode/bdf.hpp"
#include "ode/radau.hpp"
#include "ode/stepper.hpp"

using velmora::Matrix;
using velmora::Vector;
namespace linalg = velmora::linalg;
namespace ode = velmora::ode;
namespace optim = velmora::optim;
namespace ivp = velmora::ode::ivp;
namespace vmath = velmora::math;

namespace {

// ------------------------------------------------------------------ hashing

class Hash {
public:
    // FNV-1a takes the xor first and the multiplication second; swapping them gives another hash.
    // The product wraps modulo 2^64, which unsigned arithmetic guarantees. With n = 0 the state
    // stays as it is, so callers that hash variable-length data add the length first.
    void bytes(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= p[i];
            h_ *= 0x100000001b3ULL;
        }
    }
    void u64(std::uint64_t v) {
        unsigned char b[8];
        // Shifting takes the bytes out by value, not by memory layout: v = 258 gives 2, 1, 0, 0,
        // 0, 0, 0, 0 on a machine of either byte order.
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 8);
    }
    // Every NaN hashes alike: NaN signs and payloads are outside the promise
    // (x86 makes a negative default NaN, aarch64 a positive one).
    void f64(double x) {
        // The preset pattern survives when x is NaN, because x == x is false for NaN alone. Other
        // values overwrite it with their own bits, so 0.0 and -0.0 hash differently although they
        // compare equal. Compiler flags that assume there are no NaNs would break this test.
        std::uint64_t bits = 0x7ff8000000000000ULL;
        if (x == x) std::memcpy(&bits, &x, sizeof bits);
        u64(bits);
    }
    void str(const std::string& s) {
        // The length goes in first so that neighbouring strings cannot run together: "ab" then "c"
        // hashes differently from "a" then "bc".
        u64(s.size());
        bytes(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }
    void doubles(const double* p, std::size_t n) {
        // An empty array still adds eight zero bytes for its length, so a result that becomes
        // empty is noticed instead of leaving no trace in the hash.
        u64(n);
        for (std::size_t i = 0; i < n; ++i) f64(p[i]);
    }
    void add(double x) { f64(x); }
    void add(const std::vector<double>& v) { doubles(v.data(), v.size()); }
    void add(const Vector& v) { doubles(v.data(), v.size()); }
    void add(const Matrix& m) {
        // Both dimensions are hashed before the elements, since a 2 x 3 and a 3 x 2 matrix can
        // hold the same six numbers. The elements follow in the storage order of data(), so a
        // change of layout would change the hashes too.
        u64(m.rows());
        u64(m.cols());
        doubles(m.data(), m.element_count());
    }
    void add(const ode::Odesoln& s) {
        add(s.t);
        // The number of states comes before the states, and each state then adds its own length
        // through add(Vector).
        u64(s.y.size());
        for (const Vector& y : s.y) add(y);
    }
    void add(const ode::IvpResult& r) {
        add(r.t);
        add(r.y);
        // One count serves both event lists, as y_events is hashed without a count of its own. The
        // result's message is left out here; cases that want it pinned pass it to str()
        // themselves.
        u64(r.t_events.size());
        for (const auto& t : r.t_events) add(t);
        for (const auto& y : r.y_events) add(y);
        u64(r.nfev);
        u64(r.njev);
        u64(r.nlu);
        // Going through int64_t sign-extends the status, so -1 becomes 0xffffffffffffffff whatever
        // the width of the original type.
        u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.status)));
        // Just the breakpoints of the dense solution are hashed. Cases that care about the
        // interpolant evaluate it at chosen times and add those values. Without a solution object
        // nothing is added.
        if (r.sol) add(r.sol->ts());
    }
    void add(const optim::OptimResult& r) {
        add(r.x);
        f64(r.f_val);
        u64(r.iterations);
        u64(r.converged ? 1 : 0);
        // Here the message is part of the hash, in contrast to the text of an exception in
        // record(). Rewording an optimiser's message therefore changes the hashes of the cases
        // that use it.
        str(r.message);
    }
    void add(const linalg::LUResult& r) {
        add(r.L);
        add(r.U);
        u64(r.perm.size());
        // The permutation is hashed as integers in order, so a different choice among equally
        // large pivots shows up even when the solution of the system would agree.
        for (std::size_t p : r.perm) u64(p);
        u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.sign)));
    }
    void add(const linalg::EighResult& r) {
        add(r.w);
        // Eigenvectors are determined just up to sign, and more loosely for repeated eigenvalues.
        // Hashing V bit for bit pins the choice that the code makes, so an equally valid vector of
        // opposite sign counts as a difference.
        add(r.V);
    }
    void add(const linalg::SVDResult& r) {
        add(r.U);
        add(r.s);
        add(r.Vt);
    }
    void add(const linalg::QRResult& r) {
        add(r.Q);
        add(r.R);
    }
    [[nodiscard]] std::uint64_t value() const { return h_; }

private:
    // The 64-bit FNV offset basis. A case that added nothing would report exactly this value.
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Adds what fn returns, or the kind of exception it throws (not the message:
// the wording may change without changing a result).
const char* trace_case = nullptr;  // VELMORA_DIGEST_TRACE: the case whose steps are printed
// Counts printed steps from 0. It advances inside the guarded printf, so results of cases that are
// not traced do not use up numbers.
int trace_step = 0;

// Overload resolution on Hash::add picks the way fn's result is hashed, so fn must return one of
// the types that add accepts. The callable runs once, immediately, which is why the call sites may
// capture their locals by reference.
template <class Fn>
void record(Hash& h, Fn fn) {
    // A local object with a destructor covers the normal path and each catch branch with one piece
    // of code. It is destroyed after the try statement has ended, so the printed hash already
    // includes the "ok" or the exception's name.
    struct Trace {
        Hash& h;
        ~Trace() {
            if (trace_case != nullptr)
                std::printf("  step %d: %016llx\n", trace_step++, static_cast<unsigned long long>(h.value()));
        }
    } trace{h};
    // If fn throws, h.add has not started, so nothing of a half-made result gets into the hash.
    // The closing "ok" separates a returned value from a failure. An exception not derived from
    // std::exception would pass through and end the program.
    try {
        h.add(fn());
        h.str("ok");
    } catch (const std::invalid_argument&) {
        // The handlers run from specific to general. invalid_argument and out_of_range are both
        // logic errors and must come before std::exception, which would otherwise swallow them and
        // hide a change from one kind to the other.
        h.str("invalid_argument");
    } catch (const std::out_of_range&) {
        h.str("out_of_range");
    } catch (const std::runtime_error&) {
        h.str("runtime_error");
    } catch (const std::exception&) {
        h.str("exception");
    }
}

// ------------------------------------------------------------------ inputs

// SplitMix64: integers only, the same sequence everywhere.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        // The state moves by plain addition and the mixing works on a copy. Adding first matters
        // for seed 0: the mixing steps map 0 to 0, so mixing before adding would make the first
        // output 0. All operations wrap modulo 2^64.
        std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1): an exact multiple of 2^-52.
    double uniform() { return static_cast<double>(static_cast<std::int64_t>(next() >> 11)) * 0x1p-52 - 1.0; }

private:
    // The whole state of the generator. Each input builder makes its own Rng from a seed, so cases
    // neither share a sequence nor depend on the order in which they run.
    std::uint64_t s_;
};

Vector random_vector(std::size_t n, std::uint64_t seed) {
    Rng r(seed);
    std::vector<double> v(n);
    // One draw per element in index order, so for the same seed a shorter vector is a prefix of a
    // longer one. uniform() keeps 53 bits of each draw, which a double holds exactly: 0 becomes
    // -1, 2^52 becomes 0, and 2^53 - 1 becomes 1 - 2^-52.
    for (double& x : v) x = r.uniform();
    return Vector(std::move(v));
}

Matrix random_matrix(std::size_t rows, std::size_t cols, std::uint64_t seed) {
    Rng r(seed);
    std::vector<double> v(rows * cols);
    // The draws fill the storage in order, so random_matrix(r, c, s) holds the same numbers as
    // random_vector(r * c, s). With a zero dimension there are no draws and the matrix is empty.
    for (double& x : v) x = r.uniform();
    return Matrix(rows, cols, std::move(v));
}

// Random with a dominant diagonal shift, so that pivoting still has work to do
// but the factorisation succeeds.
Matrix well_posed(std::size_t n, std::uint64_t seed) {
    Matrix a = random_matrix(n, n, seed);
    // Diagonal entries end up in [-0.75, 1.25) while the others stay in [-1, 1), so a larger entry
    // can still stand below the diagonal and make the factorisation swap rows.
    for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + 0.25;
    return a;
}

Matrix hilbert(std::size_t n) {
    Matrix a(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        // The index sum is formed in integers and each entry has a single rounded division: i = 1,
        // j = 2 gives 1/4. Since i + j is symmetric, the matrix is symmetric to the last bit.
        for (std::size_t j = 0; j < n; ++j) a(i, j) = 1.0 / static_cast<double>(i + j + 1);
    }
    return a;
}

// Values that probe the edges: signed zeros, subnormals, huge, infinities, NaN.
Vector edge_vector() {
    // There are 21 values, and several cases reshape them with Matrix(3, 7, ...). Adding or
    // removing one means changing those shapes as well.
    return Vector(std::vector<double>{0.0,       -0.0,    5e-324,   -5e-324,   2.2250738585072014e-308,
                                      1e308,     -1e308,  INFINITY, -INFINITY, NAN,
                                      1.0,       -1.0,    0.1,      1.0 / 3.0, 123456.789,
                                      -2.5e-310, 0.00005, 0.00015,  -0.00005,  9.99995,
                                      1e22});
}

// Sizes around every blocking edge: SIMD widths 2/4/8, the two-vector unroll,
// the lanes threshold, the LU panel 48, tile 6 x 8, row block 96 and strip 32.
const std::vector<std::size_t> kVectorSizes = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 300};
// Each size here becomes a case of its own, named after n, so a new size adds a line to the golden
// file. A new entry in kVectorSizes instead changes the hashes of existing cases, because those
// loop over all sizes inside one case.
const std::vector<std::size_t> kSquareSizes = {1,  2,  3,  5,  6,  7,  8,  9,  13,  31,  32,
                                               33, 47, 48, 49, 50, 95, 96, 97, 100, 145, 200};

// ------------------------------------------------------------------ the battery

struct Case {
    // Must be unique and free of white space. main() reads the golden file as two fields separated
    // by blanks and erases a name once it is matched, so a second case of the same name would be
    // reported as not in the file.
    std::string name;
    // Runs after battery() has returned. Anything taken from battery()'s own scope must therefore
    // be captured by value; a reference would dangle.
    std::function<void(Hash&)> run;
};

// Van der Pol, mu = 5, and the Arenstorf orbit: stiff-ish and sharply curved,
// so rk45 at a tight tolerance takes thousands of steps and step-factor powers.
Vector van_der_pol(double /*t*/, const Vector& y) {
    // The second-order equation x'' = mu * (1 - x^2) * x' - x written as a first-order system with
    // y = (x, x'). The time argument is unused because the equation does not depend on it.
    const double mu = 5.0;
    return Vector(std::vector<double>{y[1], mu * (1.0 - y[0] * y[0]) * y[1] - y[0]});
}

Vector arenstorf(double /*t*/, const Vector& y) {
    const double mu = 0.012277471;
    const double nu = 1.0 - mu;
    // The state is (x, y, x', y'). a and b are the squared distances to the two bodies at (-mu, 0)
    // and (nu, 0), and d1 and d2 are their 3/2 powers, formed as a * sqrt(a) so that no pow call
    // is needed.
    const double a = (y[0] + mu) * (y[0] + mu) + y[1] * y[1];
    const double b = (y[0] - nu) * (y[0] - nu) + y[1] * y[1];
    const double d1 = a * std::sqrt(a);
    const double d2 = b * std::sqrt(b);
    return Vector(std::vector<double>{y[2], y[3], y[0] + 2.0 * y[3] - nu * (y[0] + mu) / d1 - mu * (y[0] - nu) / d2,
                                      y[1] - 2.0 * y[2] - nu * y[1] / d1 - mu * y[1] / d2});
}

double rosenbrock(const Vector& x) {
    double s = 0.0;
    // Written as i + 1 < size because size - 1 would wrap around for an empty vector. Vectors of
    // length 0 or 1 have no terms and give 0.
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        const double b = 1.0 - x[i];
        // The additions run from left to right: first the 100 a^2 term, then b^2. Grouping them as
        // s += (100 a^2 + b^2) could round differently and change the hashes. At (-1.2, 1), a =
        // -0.44 and b = 2.2, so the value is 19.36 + 4.84 = 24.2.
        s = s + 100.0 * a * a + b * b;
    }
    return s;
}

Vector rosenbrock_grad(const Vector& x) {
    const std::size_t n = x.size();
    Vector g(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        // Term i of the sum depends on x[i] and x[i + 1], so each pass adds to two entries and
        // inner entries collect from two passes. That is why g starts at zero. At (-1.2, 1) the
        // result is (-211.2 - 4.4, -88) = (-215.6, -88).
        g[i] = g[i] - 400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
        g[i + 1] = g[i + 1] + 200.0 * a;
    }
    return g;
}

// f(x) = sum_i (i + 1) * (x_i - c_i)^2 / 2, a badly scaled quadratic bowl.
double bowl(const Vector& x) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The centre of coordinate i is 0.1 * i and its curvature is i + 1. bowl_grad repeats the
        // same expression for the centre, so the gradient vanishes exactly where the value does.
        const double d = x[i] - 0.1 * static_cast<double>(i);
        s = s + 0.5 * static_cast<double>(i + 1) * d * d;
    }
    return s;
}

Vector bowl_grad(const Vector& x) {
    Vector g(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        g[i] = static_cast<double>(i + 1) * (x[i] - 0.1 * static_cast<double>(i));
    return g;
}

// Robertson's chemical kinetics and Van der Pol with mu = 1000, with + - * /
// only, each with its analytic Jacobian or none (finite differences).
ivp::Problem stiff_robertson(bool with_jac) {
    ivp::Problem p;
    p.n = 3;
    p.fun = [](double, std::span<const double> y, std::span<double> f) {
        // The three rates add up to zero, as the reactions only convert one species into another.
        // The sum of y therefore stays at its starting value 1 in the exact solution.
        f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
        f[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
        f[2] = 3e7 * y[1] * y[1];
    };
    if (with_jac) {
        p.jac = [](double, std::span<const double> y, std::span<double> J) {
            // Row by row: entry 3 * i + j is the derivative of f[i] with respect to y[j]. Each
            // column sums to zero, matching the conserved total, which is a quick check after an
            // edit.
            const double j[9] = {-0.04,       1e4 * y[2], 1e4 * y[1], 0.04, -1e4 * y[2] - 6e7 * y[1],
                                 -1e4 * y[1], 0.0,        6e7 * y[1], 0.0};
            std::copy(j, j + 9, J.begin());
        };
    }
    p.y0 = {1.0, 0.0, 0.0};
    p.t_bound = 1e5;
    p.rtol = 1e-6;
    // One tolerance per component. The middle species stays around 1e-5 or below, so a tolerance
    // like that of the other two would barely control it.
    p.atol = {1e-8, 1e-14, 1e-6};
    return p;
}

ivp::Problem stiff_van_der_pol(bool with_jac) {
    ivp::Problem p;
    p.n = 2;
    p.fun = [](double, std::span<const double> y, std::span<double> f) {
        f[0] = y[1];
        f[1] = 1000.0 * (1.0 - y[0] * y[0]) * y[1] - y[0];
    };
    if (with_jac) {
        p.jac = [](double, std::span<const double> y, std::span<double> J) {
            J[0] = 0.0;
            J[1] = 1.0;
            // The 2 x 2 Jacobian is stored by rows, so J[2] and J[3] belong to f[1]. At the start
            // (2, 0) they are -1 and 1000 * (1 - 4) = -3000, which shows how stiff the problem is
            // from the beginning.
            J[2] = -2000.0 * y[0] * y[1] - 1.0;
            J[3] = 1000.0 * (1.0 - y[0] * y[0]);
        };
    }
    p.y0 = {2.0, 0.0};
    p.t_bound = 3000.0;
    p.rtol = 1e-3;
    p.atol = {1e-6, 1e-6};
    return p;
}

// Every accepted step's time, state and interpolant at the step's middle,
// then whether the run failed, the counters and the message.
void hash_steps(Hash& h, ivp::Stepper& stepper, double t_bound) {
    // One buffer of the state's length, reused for the interpolant of each step.
    std::vector<double> middle(stepper.y().size());
    bool ok = true;
    // The test is != rather than <, so the loop also serves runs that go backwards in time. It
    // needs the final step to end on t_bound itself, to the last bit.
    while (stepper.t() != t_bound) {
        // A failed step ends the loop but not the hashing: the flag, the counters and the message
        // below still go in, so the cases that are meant to fail pin how and when they do.
        if (!stepper.step()) {
            ok = false;
            break;
        }
        h.f64(stepper.t());
        h.doubles(stepper.y().data(), stepper.y().size());
        // Measured from t_old, the midpoint comes out right for negative steps too. The
        // interpolant is asked for inside the loop, while the step just taken is still the current
        // one.
        stepper.interpolant()->evaluate(stepper.t_old() + 0.5 * (stepper.t() - stepper.t_old()), middle);
        h.add(middle);
    }
    h.u64(ok ? 1 : 0);
    h.u64(stepper.counters().nfev);
    h.u64(stepper.counters().njev);
    h.u64(stepper.counters().nlu);
    // The stepper's message is hashed word for word, so a change of wording changes the stiff
    // cases' hashes.
    h.str(stepper.message());
}

using StiffFactory = std::unique_ptr<ivp::Stepper> (*)(const ivp::Problem&);

// Arguments of the elementary functions: doubles built from random bits with
// biased exponents in [lowest, highest] (every binade of the domain, negative
// too when asked), then the special values.
std::vector<double> math_arguments(std::size_t n, std::uint64_t seed, int lowest, int highest, bool negative) {
    Rng r(seed);
    std::vector<double> v;
    v.reserve(n + 16);
    // The range includes both ends, hence the + 1. Callers must keep lowest <= highest and highest
    // <= 2046; the biased exponent 2047 would give infinities and NaNs instead of finite
    // arguments.
    const auto span = static_cast<std::uint64_t>(highest - lowest + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t bits = r.next();
        // The top 12 bits, 0 to 4095, are reduced into the range. With lowest 1013 and highest
        // 1033 the span is 21; top bits of 100 leave 100 % 21 = 16, so the biased exponent is 1029
        // and the magnitude lies in [64, 128).
        const std::uint64_t biased = static_cast<std::uint64_t>(lowest) + (bits >> 52) % span;
        const std::uint64_t sign = negative && (bits & 1) != 0 ? 0x8000000000000000ULL : 0;
        // The sign comes from bit 0 and the fraction from the bits just above it. A biased
        // exponent of 0 has no implicit leading one, so those arguments are subnormal, or zero if
        // the fraction is zero too.
        v.push_back(std::bit_cast<double>(sign | (biased << 52) | ((bits >> 1) & 0x000FFFFFFFFFFFFFULL)));
    }
    // Sixteen values, appended whatever the flag for negative arguments says, so log and its
    // relatives also see -1 and -infinity. The scalar check in the math cases reads the last 16
    // entries; a change in this count must be made there and in the reserve above.
    for (const double s : {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 10.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 0x1p-1074,
                           -0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp+1023, 709.782712893384, -745.1332191019411})
        v.push_back(s);
    return v;
}

// Arguments for the trigonometric functions: special values, every exponent
// (random bit patterns), the common range, near multiples of pi/2 and the
// largest doubles; all built from integers and exact operations.
std::vector<double> trig_arguments(std::uint64_t seed) {
    const double inf = std::numeric_limits<double>::infinity();
    // Nineteen special values come first. The atan2 case relies on that number when it pairs all
    // of them with each other, so adding one here means changing its loops.
    std::vector<double> v = {0.0,
                             -0.0,
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             0x1p-1074,
                             -0x1p-1074,
                             0x1p-1022,
                             0x1p-27,
                             0x1p-26,
                             0.5,
                             1.0,
                             -1.0,
                             2.0,
                             1e22,
                             0x1p1023,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             6381956970095103.0 * 0x1p797};
    // One generator feeds the loops below in turn. An extra draw in an early loop would shift the
    // random arguments of all the later ones.
    Rng r(seed);
    // Raw 64-bit patterns spread over all exponents and both signs. They may also be infinities or
    // NaNs, as nothing holds the exponent below 2047.
    for (int i = 0; i < 400; ++i) v.push_back(std::bit_cast<double>(r.next()));
    for (int i = 0; i < 400; ++i) v.push_back(10.0 * r.uniform());
    // The constant is the double nearest to pi/2. k * 7919 is at most 1583800 and exact as a
    // double, so the product is rounded once and falls very close to a true multiple of pi/2,
    // where sin, cos or tan lose leading digits by cancellation. k = 1 gives about 12439.14.
    for (int k = 1; k <= 200; ++k) v.push_back(static_cast<double>(k * 7919) * 0x1.921fb54442d18p+0);
    // The shift leaves 52 random fraction bits, which cannot reach the exponent field set by the
    // constant. Each value is therefore finite and lies in [2^1023, 2^1024).
    for (int i = 0; i < 100; ++i) v.push_back(std::bit_cast<double>(0x7fe0000000000000ULL | (r.next() >> 12)));
    return v;
}

std::vector<Case> battery() {
    std::vector<Case> cases;
    // Collects the cases without running them; main() calls each one later with a fresh Hash. The
    // reference to the local list is harmless because this helper is used only while battery()
    // runs.
    auto add = [&cases](std::string name, std::function<void(Hash&)> run) {
        cases.push_back({std::move(name), std::move(run)});
    };

    // ---- Vector
    using VecBinary = std::function<Vector(const Vector&, const Vector&)>;
    // std::function gives the two lambdas one type, so that they fit in one table and share the
    // loop below.
    const std::vector<std::pair<std::string, VecBinary>> vector_binary = {
        {"add", [](const Vector& a, const Vector& b) { return a + b; }},
        {"sub", [](const Vector& a, const Vector& b) { return a - b; }},
    };
    for (const auto& named : vector_binary) {
        const std::string& name = named.first;
        // A copy, because the table is gone by the time the case runs. The name can stay a
        // reference, since it is used up at once in building the case's name.
        const VecBinary op = named.second;
        add("vector." + name, [op](Hash& h) {
            for (std::size_t n : kVectorSizes)
                record(h, [&] { return op(random_vector(n, n), random_vector(n, n + 1000)); });
            const Vector e = edge_vector();
            // Adding or subtracting the edge values from themselves covers overflow (1e308 +
            // 1e308), infinity minus infinity, which is NaN, and the sign of a zero sum.
            record(h, [&] { return op(e, e); });
            record(h, [&] { return op(e, random_vector(e.size(), 7)); });
            record(h, [&] { return op(e, Vector(3)); });
        });
    }
    add("vector.scale_div_neg", [](Hash& h) {
        for (std::size_t n : kVectorSizes) {
            const Vector v = random_vector(n, n + 2000);
            record(h, [&] { return v * 3.7; });
            record(h, [&] { return 0.1 * v; });
            // Division by 3 is hashed as its own operation. Multiplying by the rounded 1.0 / 3.0
            // instead would round twice and could differ in the last bit.
            record(h, [&] { return v / 3.0; });
            record(h, [&] { return v / 0.0; });
            record(h, [&] { return -v; });
        }
        const Vector e = edge_vector();
        for (double s : {0.0, -0.0, 1e-300, 1e300, 5e-324, 3.0, -HUGE_VAL}) {
            record(h, [&] { return e * s; });
            record(h, [&] { return e / s; });
        }
        record(h, [&] { return -e; });
    });
    add("vector.reductions", [](Hash& h) {
        for (std::size_t n : kVectorSizes) {
            const Vector v = random_vector(n, n + 3000);
            const Vector w = random_vector(n, n + 4000);
            // Floating-point addition is not associative, so the hash pins the order in which the
            // terms are summed, including how partial sums from several lanes are combined at the
            // end.
            record(h, [&] { return v.dot(w); });
            record(h, [&] { return v.norm(); });
            record(h, [&] { return v.sum(); });
            record(h, [&] { return v.mean(); });
            record(h, [&] { return v.normalized(); });
        }
        const Vector e = edge_vector();
        record(h, [&] { return e.dot(e); });
        record(h, [&] { return e.sum(); });
        // The norm is sqrt(5) * 1e-20, about 2.2e-20: tiny but not zero, so this result shows how
        // small vectors are treated when they are normalised.
        record(h, [&] { return Vector(5, 1e-20).normalized(); });
        // The squares are 1e-320, in the subnormal range where few significant bits remain. A
        // processor set to flush subnormals to zero would give a different result, as it would for
        // the dot product in the next call.
        record(h, [&] { return Vector(std::vector<double>{1e-160, 1e-160}).norm(); });
        record(h, [&] { return Vector(std::vector<double>{3e-320, 4e-320}).dot(Vector(2, 0.5)); });
        record(h, [&] { return Vector(3).dot(Vector(4)); });
    });
    add("vector.max_min", [](Hash& h) {
        for (std::size_t n : kVectorSizes) {
            const Vector v = random_vector(n, n + 5000);
            record(h, [&] { return v.max(); });
            record(h, [&] { return v.min(); });
        }
        // Signed zeros and NaN in every position of a lane-sized input.
        for (std::size_t n : {5u, 16u, 33u, 64u, 65u}) {
            // A stride of 3 shares no factor with the SIMD widths 2, 4 and 8, so the odd element
            // moves through the lanes. For n = 33 the positions 0, 3, ..., 30 cover all eight
            // remainders modulo 8.
            for (std::size_t at = 0; at < n; at += 3) {
                Vector z(n, 0.0);
                // 0.0 and -0.0 compare equal, so which of them max and min return depends on how
                // the comparison is written and on the order of the lanes. The hash tells the two
                // apart.
                z[at] = -0.0;
                record(h, [&] { return z.max(); });
                record(h, [&] { return z.min(); });
                Vector q = random_vector(n, at);
                q[at] = NAN;
                record(h, [&] { return q.max(); });
                record(h, [&] { return q.min(); });
            }
        }
        const Vector e = edge_vector();
        record(h, [&] { return e.max(); });
        record(h, [&] { return e.min(); });
    });
    add("vector.cross_apply_shapes", [](Hash& h) {
        const Vector a = random_vector(3, 1), b = random_vector(3, 2);
        record(h, [&] { return a.cross(b); });
        // Each component is a product minus the same product with its factors swapped. If both are
        // rounded, the difference is exactly zero; a fused multiply-subtract would leave the
        // rounding error of one of them, and the hash would show it.
        record(h, [&] { return a.cross(a); });
        record(h, [&] {
            // The third component contains 1e308 * 1e308, which overflows to infinity, and the
            // first contains 1e-308 * 5e-324, which underflows to zero.
            return Vector(std::vector<double>{1e308, 1e-308, 1.0})
                .cross(Vector(std::vector<double>{2.0, 1e308, 5e-324}));
        });
        record(h, [&] { return a.cross(Vector(4)); });
        for (std::size_t n : kVectorSizes) {
            const Vector v = random_vector(n, n + 6000);
            record(h, [&] { return v.apply([](double x) { return x * x - 0.5 * x + 1.0 / 7.0; }); });
            record(h, [&] { return v.as_column(); });
            record(h, [&] { return v.as_row(); });
        }
        record(h, [&] { return Vector().mean(); });
        record(h, [&] { return Vector().max(); });
        record(h, [&] { return Vector(3)[3]; });
    });
    add("vector.repr", [](Hash& h) {
        // Text goes straight to str(), since Hash has no add for strings that record() could use.
        // An exception here is not caught and would end the whole program.
        h.str(edge_vector().repr());
        h.str(random_vector(17, 42).repr());
        h.str(Vector().repr());
    });

    // ---- Matrix
    add("matrix.elementwise", [](Hash& h) {
        for (const auto& pair : std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, 0}, {1, 1}, {3, 3}, {2, 5}, {7, 9}, {16, 16}, {33, 17}, {100, 3}}) {
            const std::size_t r = pair.first, c = pair.second;
            // The seeds depend on the shape and differ by 7 between a and b, so the two operands
            // are never the same matrix.
            const Matrix a = random_matrix(r, c, r * 100 + c), b = random_matrix(r, c, r * 100 + c + 7);
            record(h, [&] { return a + b; });
            record(h, [&] { return a - b; });
            record(h, [&] { return a * 2.5; });
            record(h, [&] { return 0.3 * a; });
            record(h, [&] { return a / 7.0; });
            record(h, [&] { return a / 0.0; });
            record(h, [&] { return -a; });
            record(h, [&] { return a.T(); });
            record(h, [&] { return a.apply([](double x) { return 1.0 / (1.0 + x * x); }); });
            record(h, [&] { return a + Matrix(r + 1, c); });
        }
        record(h, [] { return Matrix::zeros(3, 4); });
        record(h, [] { return Matrix::ones(4, 3); });
        record(h, [] { return Matrix::eye(5); });
        record(h, [] { return Matrix::eye(0); });
    });
    add("matrix.reductions", [](Hash& h) {
        for (const auto& pair : std::vector<std::pair<std::size_t, std::size_t>>{
                 {1, 1}, {3, 3}, {2, 5}, {7, 9}, {16, 16}, {33, 17}, {100, 3}}) {
            const std::size_t r = pair.first, c = pair.second;
            const Matrix a = random_matrix(r, c, r * 31 + c);
            record(h, [&] { return a.sum(); });
            record(h, [&] { return a.norm_frobenius(); });
            record(h, [&] { return a.max(); });
            record(h, [&] { return a.min(); });
            // r - 1 and c - 1 are unsigned and would wrap for an empty matrix, so this case's list
            // of shapes has no zero dimension, unlike the elementwise one.
            record(h, [&] { return a.row(r - 1); });
            record(h, [&] { return a.col(c - 1); });
            record(h, [&] { return a.row(r); });
        }
        const Vector e = edge_vector();
        const Matrix m(3, 7, e.values());
        record(h, [&] { return m.sum(); });
        record(h, [&] { return m.norm_frobenius(); });
        record(h, [&] { return m.max(); });
        record(h, [&] { return m.min(); });
        record(h, [] { return Matrix().max(); });
    });
    add("matrix.repr", [](Hash& h) {
        h.str(Matrix(3, 7, edge_vector().values()).repr());
        h.str(random_matrix(4, 5, 9).repr());
        h.str(Matrix(0, 3).repr());
    });
    // Products: the plain loop, and the packed kernel across its register tile
    // (MR 4/6/8, NR 4/8/16), KC 256, MC 96 and NC 2048.
    for (const std::array<std::size_t, 3>& shape : std::vector<std::array<std::size_t, 3>>{{1, 1, 1},
                                                                                           {3, 3, 3},
                                                                                           {1, 300, 7},
                                                                                           {5, 3, 2},
                                                                                           {7, 9, 11},
                                                                                           {16, 16, 16},
                                                                                           {17, 33, 65},
                                                                                           {64, 64, 64},
                                                                                           {96, 256, 16},
                                                                                           {97, 257, 33},
                                                                                           {95, 255, 17},
                                                                                           {128, 129, 130},
                                                                                           {200, 300, 100},
                                                                                           {8, 8, 2050},
                                                                                           {13, 600, 9},
                                                                                           {300, 2, 300}}) {
        const std::size_t p = shape[0], q = shape[1], r = shape[2];
        // Each shape is a case of its own, so a difference names the product that caused it. The
        // sizes are copied into the closure because the loop variables are gone when it runs.
        add("matmul." + std::to_string(p) + "x" + std::to_string(q) + "x" + std::to_string(r), [p, q, r](Hash& h) {
            const Matrix a = random_matrix(p, q, p * 7 + q), b = random_matrix(q, r, q * 11 + r);
            record(h, [&] { return a.matmul(b); });
        });
    }
    add("matmul.special", [](Hash& h) {
        const Matrix e(3, 7, edge_vector().values());
        record(h, [&] { return e.matmul(e.T()); });
        record(h, [&] { return e.T().matmul(e); });
        record(h, [] { return random_matrix(3, 4, 1).matmul(random_matrix(3, 4, 2)); });
        record(h, [] { return Matrix(0, 5).matmul(Matrix(5, 0)); });
        // The inner dimension is 0 but the product still has the shape 4 x 6, so its 24 entries
        // are all empty sums. The previous call is the opposite: a 0 x 0 result with nothing to
        // compute.
        record(h, [] { return Matrix(4, 0).matmul(Matrix(0, 6)); });
    });
    add("matvec", [](Hash& h) {
        for (const auto& pair : std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, 3}, {1, 1}, {3, 3}, {4, 4}, {5, 7}, {6, 2}, {7, 9}, {33, 65}, {100, 100}, {257, 31}}) {
            const std::size_t p = pair.first, q = pair.second;
            const Matrix a = random_matrix(p, q, p + 13 * q);
            const Vector x = random_vector(q, q + 77);
            record(h, [&] { return velmora::matvec(a, x); });
        }
        record(h, [] { return velmora::matvec(Matrix(3, 7, edge_vector().values()), Vector(7, 0.5)); });
        record(h, [] { return velmora::matvec(Matrix(2, 3), Vector(4)); });
    });

    // ---- linalg
    for (std::size_t n : kSquareSizes) {
        add("linalg.n" + std::to_string(n), [n](Hash& h) {
            const Matrix a = well_posed(n, n * 17);
            const Vector b = random_vector(n, n * 19);
            // The calls below each start again from a, so they hash separate factorisations and
            // not one shared result. A difference in the pivoting would thus reach several of
            // these results.
            record(h, [&] { return linalg::lu(a); });
            record(h, [&] { return linalg::solve(a, b); });
            record(h, [&] { return linalg::det(a); });
            record(h, [&] { return linalg::gauss_jordan(a, b); });
            // Sizes 145 and 200 get no inverse here; the parallel cases further down cover inv at
            // 260 and 513.
            if (n <= 100) record(h, [&] { return linalg::inv(a); });
        });
    }
    // Large enough for the parallel kernels to split the work at two threads
    // and more: panels of LU and their updates, the inverse's strips,
    // Gauss-Jordan's row updates, the packed product.
    for (std::size_t n : {260u, 513u}) {
        add("linalg.parallel.n" + std::to_string(n), [n](Hash& h) {
            const Matrix a = well_posed(n, n * 23);
            const Vector b = random_vector(n, n * 29);
            record(h, [&] { return linalg::lu(a); });
            record(h, [&] { return linalg::solve(a, b); });
            record(h, [&] { return linalg::det(a); });
            record(h, [&] { return linalg::inv(a); });
            record(h, [&] { return linalg::gauss_jordan(a, b); });
        });
    }
    add("matmul.parallel", [](Hash& h) {
        const Matrix a = random_matrix(700, 300, 31), b = random_matrix(300, 530, 37);
        record(h, [&] { return a.matmul(b); });
        const Matrix tall = random_matrix(1500, 40, 41), wide = random_matrix(40, 1500, 43);
        record(h, [&] { return tall.matmul(wide); });
        record(h, [&] { return wide.matmul(tall); });
        record(h, [&] { return linalg::lstsq(tall, random_vector(1500, 47)); });
    });
    add("linalg.lstsq", [](Hash& h) {
        for (const auto& pair :
             std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {5, 3}, {20, 7}, {60, 49}, {150, 33}, {3, 5}}) {
            const std::size_t m = pair.first, n = pair.second;
            const Matrix a = random_matrix(m, n, m * 3 + n);
            const Vector b = random_vector(m, m + n);
            record(h, [&] { return linalg::lstsq(a, b); });
        }
    });
    add("linalg.hilbert", [](Hash& h) {
        // The condition number of Hilbert matrices rises from about 1e4 at n = 4 to above 1e16 at
        // n = 12. At the larger sizes the computed solution is dominated by rounding error, so
        // even a small change in the order of operations alters the hash.
        for (std::size_t n : {4u, 8u, 10u, 12u, 13u}) {
            const Matrix a = hilbert(n);
            const Vector b(n, 1.0);
            record(h, [&] { return linalg::lu(a); });
            record(h, [&] { return linalg::solve(a, b); });
            record(h, [&] { return linalg::det(a); });
            record(h, [&] { return linalg::inv(a); });
            record(h, [&] { return linalg::gauss_jordan(a, b); });
            record(h, [&] { return linalg::lstsq(a, b); });
        }
    });
    add("linalg.singular", [](Hash& h) {
        for (std::size_t n : {2u, 5u, 49u, 97u}) {
            Matrix dup = well_posed(n, n);  // last row repeats the first
            // Copying row 0 over the last row makes the matrix exactly singular, though rounding
            // during elimination may leave a tiny last pivot instead of zero.
            for (std::size_t j = 0; j < n; ++j) dup(n - 1, j) = dup(0, j);
            Matrix zero_col = well_posed(n, n + 1);
            for (std::size_t i = 0; i < n; ++i) zero_col(i, n / 2) = 0.0;
            Matrix tiny = Matrix::eye(n);  // pivots just either side of the threshold
            // Of the sizes used, n = 2 takes 9e-16, while 5, 49 and 97 take 1.1e-15. The rest of
            // the matrix is the identity, so elimination leaves this value unchanged as the last
            // pivot.
            tiny(n - 1, n - 1) = (n % 2 == 0) ? 9e-16 : 1.1e-15;
            // Pointers avoid copying three matrices into the initializer list. They stay valid
            // because the matrices live to the end of the outer loop's body.
            for (const Matrix* a : {&dup, &zero_col, &tiny}) {
                const Vector b(n, 1.0);
                record(h, [&] { return linalg::lu(*a); });
                record(h, [&] { return linalg::solve(*a, b); });
                record(h, [&] { return linalg::det(*a); });
                record(h, [&] { return linalg::inv(*a); });
                record(h, [&] { return linalg::gauss_jordan(*a, b); });
            }
        }
        record(h, [] { return linalg::det(Matrix(2, 3)); });
        record(h, [] { return linalg::lstsq(Matrix(4, 2, 1.0), Vector(4, 1.0)); });
        record(h, [] {
            // The determinant is 2e900, far outside the range of a double, so a plain product of
            // the pivots overflows although each entry is finite.
            return linalg::det(Matrix(3, 3, std::vector<double>{1e300, 1e300, 0, 0, 1e300, 1e300, 1e300, 0, 1e300}));
        });
        // The NaN sits in the first pivot column. Comparisons with NaN are false, so the outcome
        // depends on how the pivot search is written.
        record(h, [] { return linalg::solve(Matrix(2, 2, std::vector<double>{NAN, 1, 1, 1}), Vector(2, 1.0)); });
    });

    // ---- ode
    add("ode.euler", [](Hash& h) {
        const auto decay = [](double t, const Vector& y) { return y * -0.5 + Vector(y.size(), t); };
        record(h, [&] { return ode::euler(decay, 0.0, 10.0, random_vector(3, 1), 0.01); });
        // 3 / 0.0007 is about 4285.7, not a whole number, so the handling of a last, shorter step
        // is part of the result.
        record(h, [&] { return ode::euler(van_der_pol, 0.0, 3.0, Vector(std::vector<double>{2.0, 0.0}), 0.0007); });
        record(h, [&] { return ode::euler(decay, 0.0, 1.0, Vector(2), 0.0); });
    });
    add("ode.rk4", [](Hash& h) {
        record(h, [] { return ode::rk4(van_der_pol, 0.0, 10.0, Vector(std::vector<double>{2.0, 0.0}), 0.001); });
        record(h, [] {
            return ode::rk4(arenstorf, 0.0, 2.0,
                            Vector(std::vector<double>{0.994, 0.0, 0.0, -2.00158510637908252240537862224}), 0.0003);
        });
    });
    add("ode.rk45.vanderpol", [](Hash& h) {
        ode::RK45Option o;
        o.rtol = 1e-10;
        o.atol = 1e-12;
        o.dt_max = 0.5;
        // Computed outside record() because the next two calls need the solution. The states have
        // components 0 and 1, so asking for component 2 records what happens just past the last
        // one.
        const ode::Odesoln s = ode::rk45(van_der_pol, 0.0, 20.0, Vector(std::vector<double>{2.0, 0.0}), o);
        h.add(s);
        record(h, [&] { return ode::extract_component(s, 1); });
        record(h, [&] { return ode::extract_component(s, 2); });
    });
    add("ode.rk45.arenstorf", [](Hash& h) {
        ode::RK45Option o;
        o.rtol = 1e-10;
        o.atol = 1e-12;
        record(h, [&] {
            // The end time is the orbit's period, so the exact solution comes back to its starting
            // point. The close passage by a body there forces very small steps, and the step
            // control has much influence on the result.
            return ode::rk45(arenstorf, 0.0, 17.0652165601579625588917206249,
                             Vector(std::vector<double>{0.994, 0.0, 0.0, -2.00158510637908252240537862224}), o);
        });
    });
    add("ode.rk45.options", [](Hash& h) {
        const auto decay = [](double, const Vector& y) { return -y; };
        record(h, [&] { return ode::rk45(decay, 0.0, 5.0, Vector(3, 1.0), ode::RK45Option{}); });
        record(h, [&] {
            // The options are filled in by position, so reordering the fields of RK45Option would
            // change the meaning of these numbers without a compile error. The same holds for the
            // option structs in the optim cases.
            return ode::rk45(decay, 0.0, 5.0, Vector(3, 1.0), ode::RK45Option{1e-3, 1e-6, 0.5, 1e-12, 1.0, 7});
        });
        record(h, [&] {
            return ode::rk45(decay, 0.0, 5.0, Vector(3, 1.0), ode::RK45Option{1e-6, 1e-8, 0.1, 2.0, 1.0, 100});
        });
        record(h, [&] {
            // The callback returns two components for a state of three, so this records how a
            // right-hand side of the wrong length is handled.
            return ode::rk45([](double, const Vector&) { return Vector(2); }, 0.0, 1.0, Vector(3), ode::RK45Option{});
        });
    });

    // ---- optim
    add("optim.numerical_grad", [](Hash& h) {
        for (std::size_t n : {1u, 2u, 5u, 10u}) {
            const Vector x = random_vector(n, n);
            // For n = 1 rosenbrock has no terms and is the constant 0, so its differences are zero
            // as well.
            record(h, [&] { return optim::numerical_grad(rosenbrock, x); });
            record(h, [&] { return optim::numerical_grad(bowl, x, 1e-4); });
        }
    });
    add("optim.gradient_descent", [](Hash& h) {
        record(h, [] {
            return optim::gradient_descent(bowl, bowl_grad, Vector(6, 1.0), optim::GDOption{0.1, 1e-10, 5000});
        });
        record(h, [] {
            return optim::gradient_descent(rosenbrock, rosenbrock_grad, Vector(std::vector<double>{-1.2, 1.0}),
                                           optim::GDOption{});
        });
    });
    add("optim.adam", [](Hash& h) {
        // Long runs: a bias-correction power for every one of 20000 iterations.
        record(h, [] {
            return optim::adam(rosenbrock, rosenbrock_grad, Vector(std::vector<double>{-1.2, 1.0}),
                               optim::AdamOptim{0.01, 0.9, 0.999, 1e-8, 1e-12, 20000});
        });
        record(h, [] {
            return optim::adam(bowl, bowl_grad, Vector(5, 2.0), optim::AdamOptim{0.05, 0.8, 0.9999, 1e-8, 1e-9, 20000});
        });
        record(h, [] { return optim::adam(bowl, bowl_grad, Vector(3, 1.0), optim::AdamOptim{}); });
    });
    add("optim.newton", [](Hash& h) {
        record(h,
               [] { return optim::newton(rosenbrock, Vector(std::vector<double>{-1.2, 1.0}), optim::NewtonOptim{}); });
        record(h, [] { return optim::newton(bowl, Vector(7, 1.0), optim::NewtonOptim{}); });
        record(h, [] {
            // The function is linear and its true Hessian is zero. Newton's system is singular
            // apart from rounding noise in the finite differences, which makes this a test of the
            // way out when no step can be computed.
            return optim::newton([](const Vector& x) { return x[0] + x[1]; }, Vector(2, 1.0),
                                 optim::NewtonOptim{1e-8, 100, 1e-5, 0.0});
        });
    });
    add("optim.bfgs", [](Hash& h) {
        record(h, [] {
            return optim::bfgs(rosenbrock, rosenbrock_grad, Vector(std::vector<double>{-1.2, 1.0}),
                               optim::BFGSOptions{1e-10, 1000});
        });
        record(h, [] { return optim::bfgs(rosenbrock, rosenbrock_grad, random_vector(10, 3), optim::BFGSOptions{}); });
        record(h, [] { return optim::bfgs(bowl, bowl_grad, Vector(20, 1.0), optim::BFGSOptions{1e-12, 500}); });
    });

    // ode: stiff methods
    // Named copies rather than structured bindings: clang 14 cannot capture those.
    for (const auto& stiff : {std::pair<const char*, StiffFactory>{"radau", ivp::make_radau}, {"bdf", ivp::make_bdf}}) {
        // A string literal, so the pointer remains good after battery() returns, as does the
        // function pointer below it.
        const char* const method = stiff.first;
        const StiffFactory make = stiff.second;
        const std::string prefix = std::string("ode.stiff.") + method;
        add(prefix + ".robertson", [make](Hash& h) {
            for (bool with_jac : {false, true}) {
                const ivp::Problem p = stiff_robertson(with_jac);
                // The temporary returned by make(p) lives until the end of this full expression,
                // so the stepper outlasts hash_steps. p is a named local for the same reason: it
                // stays alive throughout, whether or not the stepper keeps a reference to it.
                hash_steps(h, *make(p), p.t_bound);
            }
        });
        add(prefix + ".vanderpol", [make](Hash& h) {
            for (bool with_jac : {false, true}) {
                const ivp::Problem p = stiff_van_der_pol(with_jac);
                hash_steps(h, *make(p), p.t_bound);
            }
        });
        add(prefix + ".edges", [make](Hash& h) {
            // Backwards with a constant Jacobian, a first step and a max_step.
            ivp::Problem back;
            back.n = 2;
            back.fun = [](double t, std::span<const double> y, std::span<double> f) {
                f[0] = -50.0 * (y[0] - y[1]) + t;
                f[1] = y[0] * 0.5 - y[1];
            };
            back.jac = [](double, std::span<const double>, std::span<double> J) {
                // The derivatives of the right-hand side above, by rows. They do not depend on t
                // or y, which is what allows jac_constant to be set; changing the equations means
                // changing these four numbers as well.
                const double j[4] = {-50.0, 50.0, 0.5, -1.0};
                std::copy(j, j + 4, J.begin());
            };
            back.jac_constant = true;
            back.t0 = 2.0;
            back.y0 = {1.0, -1.0};
            // Smaller than t0, so the integration runs from 2 down to -3. With max_step at 0.5 the
            // interval of length 5 needs at least ten steps.
            back.t_bound = -3.0;
            back.rtol = 1e-9;
            back.atol = {1e-12, 1e-12};
            back.first_step = 0.001;
            back.max_step = 0.5;
            hash_steps(h, *make(back), back.t_bound);
            // y' = y^2 to its pole, where the step size underflows.
            ivp::Problem pole;
            pole.n = 1;
            pole.fun = [](double, std::span<const double> y, std::span<double> f) { f[0] = y[0] * y[0]; };
            // From y = 1 the solution of y' = y^2 grows without bound after one unit of time. The
            // run is meant to leave hash_steps through its failure branch, never reaching t_bound.
            pole.y0 = {1.0};
            pole.t_bound = 2.0;
            pole.rtol = 1e-6;
            pole.atol = {1e-9};
            hash_steps(h, *make(pole), pole.t_bound);
            // A right-hand side that turns NaN after t = 0.5.
            ivp::Problem nan = pole;
            // The copy of pole keeps the size, start value, tolerances and end time; just the
            // right-hand side is replaced, by a decay that turns NaN.
            nan.fun = [](double t, std::span<const double> y, std::span<double> f) {
                f[0] = t > 0.5 ? std::numeric_limits<double>::quiet_NaN() : -y[0];
            };
            hash_steps(h, *make(nan), nan.t_bound);
        });
    }
    // ---- ode: solve_ivp
    // Right-hand sides with + - * / only: the user's own functions are theirs.
    const ode::IvpFunction ivp_van_der_pol = [](double, std::span<const double> y, std::span<double> f) {
        f[0] = y[1];
        f[1] = 5.0 * (1.0 - y[0] * y[0]) * y[1] - y[0];
    };
    const ode::IvpFunction ivp_lotka = [](double, std::span<const double> y, std::span<double> f) {
        f[0] = 1.5 * y[0] - y[0] * y[1];
        f[1] = -3.0 * y[1] + y[0] * y[1];
    };
    const ode::IvpFunction ivp_oscillator = [](double t, std::span<const double> y, std::span<double> f) {
        f[0] = y[1];
        f[1] = -y[0] + 0.1 * t;
    };
    const auto ivp_options = [](const char* method, double rtol, double atol) {
        ode::IvpOptions o;
        o.method = method;
        o.rtol = rtol;
        // A single tolerance even for systems with several components. Cases that want one value
        // per component overwrite atol afterwards.
        o.atol = {atol};
        return o;
    };
    for (const char* method : {"RK45", "DOP853"}) {
        // [=] copies the right-hand sides, the ivp_options helper and the method pointer into the
        // closure, as all of them are locals of battery() and the case runs later.
        add(std::string("ode.solve_ivp.") + method, [=](Hash& h) {
            record(h, [&] {
                return ode::solve_ivp(ivp_van_der_pol, 0.0, 20.0, {2.0, 0.0}, ivp_options(method, 1e-8, 1e-10));
            });
            record(h,
                   [&] { return ode::solve_ivp(ivp_lotka, 0.0, 15.0, {10.0, 5.0}, ivp_options(method, 1e-3, 1e-6)); });
            ode::IvpOptions backwards = ivp_options(method, 1e-6, 1e-9);
            backwards.has_t_eval = true;
            // The output times fall from 10 to 0, in the direction of integration. Multiples of
            // 0.25 are exact in binary, so both ends of the interval are hit exactly.
            for (int k = 0; k <= 40; ++k) backwards.t_eval.push_back(10.0 - 0.25 * k);
            backwards.max_step = 0.7;
            record(h, [&] { return ode::solve_ivp(ivp_oscillator, 10.0, 0.0, {1.0, -0.5}, backwards); });
            ode::IvpOptions first = ivp_options(method, 1e-5, 1e-7);
            first.first_step = 0.01;
            first.atol = {1e-7, 1e-9};
            record(h, [&] { return ode::solve_ivp(ivp_lotka, 0.0, 3.0, {10.0, 5.0}, first); });
        });
        add(std::string("ode.solve_ivp.events.") + method, [=](Hash& h) {
            const ode::IvpFunction falling = [](double, std::span<const double> y, std::span<double> f) {
                f[0] = y[1];
                f[1] = -9.81;
            };
            // The 1 ends the run at the first hit and the -1 accepts just falling zeros. From
            // height 10 the ground is reached after sqrt(20 / 9.81), about 1.43, well before the
            // end time of 10.
            const ode::IvpEvent ground{[](double, std::span<const double> y) { return y[0]; }, 1, -1};
            record(h, [&] {
                return ode::solve_ivp(falling, 0.0, 10.0, {10.0, 0.0}, ivp_options(method, 1e-3, 1e-6), {ground});
            });
            // Three zeros inside one step of y = t, and the oscillator's zeros by direction.
            const ode::IvpFunction line = [](double, std::span<const double>, std::span<double> f) { f[0] = 1.0; };
            // A step from below 4.1 to above 4.9 sees one sign change between its ends although
            // there are three zeros inside, so the hash pins which of them is found.
            const ode::IvpEvent cubic{
                [](double, std::span<const double> y) { return (y[0] - 4.1) * (y[0] - 4.5) * (y[0] - 4.9); }, 0, 0};
            record(h, [&] { return ode::solve_ivp(line, 0.0, 10.0, {0.0}, ivp_options(method, 1e-3, 1e-6), {cubic}); });
            std::vector<ode::IvpEvent> crossings;
            for (int direction : {-1, 0, 1}) {
                // The same function three times with a different direction: -1 for falling, 1 for
                // rising and 0 for both. Each list of event times is hashed on its own.
                crossings.push_back({[](double, std::span<const double> y) { return y[0] - 0.25; }, 0, direction});
            }
            // Ends the run at the third zero of y[1], so all the other event lists stop there as
            // well.
            crossings.push_back({[](double, std::span<const double> y) { return y[1]; }, 3, 0});
            record(h, [&] {
                return ode::solve_ivp(ivp_oscillator, 0.0, 30.0, {1.0, 0.0}, ivp_options(method, 1e-9, 1e-12),
                                      crossings);
            });
        });
        add(std::string("ode.solve_ivp.dense.") + method, [=](Hash& h) {
            ode::IvpOptions o = ivp_options(method, 1e-6, 1e-9);
            o.dense_output = true;
            const ode::IvpResult r = ode::solve_ivp(ivp_lotka, 0.0, 15.0, {10.0, 5.0}, o);
            h.add(r);
            std::vector<double> y(2), all;
            // The times run from -0.2 to 15.2 and leave the interval [0, 15] at both ends, so the
            // hash also covers how the dense solution extrapolates.
            for (int k = -2; k <= 152; ++k) {
                r.sol->evaluate(0.1 * k, y);
                all.insert(all.end(), y.begin(), y.end());
            }
            h.add(all);
        });
    }
    add("ode.solve_ivp.failures", [=](Hash& h) {
        const ode::IvpFunction breaks = [](double t, std::span<const double>, std::span<double> f) {
            f[0] = t > 1.0 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
        };
        const ode::IvpFunction blows_up = [](double, std::span<const double> y, std::span<double> f) {
            f[0] = y[0] * y[0];
        };
        for (const char* method : {"RK45", "DOP853"}) {
            record(h, [&] { return ode::solve_ivp(breaks, 0.0, 10.0, {0.0}, ivp_options(method, 1e-3, 1e-6)); });
            record(h, [&] { return ode::solve_ivp(blows_up, 0.0, 2.0, {1.0}, ivp_options(method, 1e-3, 1e-6)); });
        }
        // A method name that no other case uses, followed by a negative absolute tolerance. Both
        // calls pin how solve_ivp answers such arguments.
        record(h, [&] { return ode::solve_ivp(ivp_lotka, 0.0, 1.0, {1.0, 1.0}, ivp_options("RK23", 1e-3, 1e-6)); });
        record(h, [&] { return ode::solve_ivp(ivp_lotka, 0.0, 1.0, {1.0, 1.0}, ivp_options("RK45", 1e-3, -1.0)); });
    });
    // linalg: spectral
    // Sizes around the compact WY blocks of 48 reflectors and past the
    // product kernel's thread split; eigh reads the lower triangle only, so
    // a random square matrix is a symmetric input.
    const std::vector<std::size_t> spectral_sizes = {1, 2, 3, 5, 8, 13, 31, 47, 48, 49, 50, 97, 100, 145, 300};
    add("linalg.eigh", [spectral_sizes](Hash& h) {
        for (std::size_t n : spectral_sizes) {
            const Matrix a = random_matrix(n, n, 2700 + n);
            record(h, [&] { return linalg::eigh(a); });
            // The eigenvalues-only call is hashed separately and not compared with eigh, so the
            // two may differ in the last bits as long as each stays the same.
            record(h, [&] { return linalg::eigvalsh(a); });
        }
        record(h, [] { return linalg::eigh(hilbert(12)); });
        record(h, [] { return linalg::eigh(Matrix(5, 5)); });
        // The entries are 2^-1000 and their squares, 2^-2000, underflow to zero. A norm taken
        // without rescaling would treat the matrix as zero.
        record(h, [] { return linalg::eigh(Matrix::eye(4) * 0x1p-1000); });
        record(h, [] { return linalg::eigh(Matrix(0, 0)); });
        record(h, [] {
            // A 1 beside a block of subnormal entries: reflectors formed from
            // rescaled inputs.
            Matrix a = random_matrix(12, 12, 9) * 0x1p-1030;
            a(0, 0) = 1.0;
            // Clears the column below the 1, so that the tiny block is decoupled from it. Row 0
            // can keep its entries because eigh does not read the upper triangle; the matching SVD
            // input has to clear both.
            for (std::size_t i = 1; i < 12; ++i) a(i, 0) = 0.0;
            return linalg::eigh(a);
        });
        record(h, [] { return linalg::eigh(Matrix(2, 3)); });
        record(h, [] {
            Matrix a = random_matrix(6, 6, 5);
            // Row 4, column 1 lies below the diagonal, in the half that eigh reads. In the upper
            // triangle the NaN would have no effect.
            a(4, 1) = NAN;
            return linalg::eigh(a);
        });
    });
    add("linalg.svd", [](Hash& h) {
        const std::vector<std::pair<std::size_t, std::size_t>> shapes = {
            {1, 1}, {3, 2}, {2, 3}, {1, 7}, {7, 1}, {50, 30}, {30, 50}, {97, 48}, {49, 145}, {100, 100}, {260, 200}};
        for (const auto& [m, n] : shapes) {
            const Matrix a = random_matrix(m, n, 2800 + m * 7 + n);
            record(h, [&] { return linalg::svd(a); });
            record(h, [&] { return linalg::svd(a, true); });
            record(h, [&] { return linalg::svdvals(a); });
        }
        // Rank 3 of 20 x 12, zero and empty.
        const Matrix low = random_matrix(20, 3, 1).matmul(random_matrix(3, 12, 2));
        // At most 3 of the 12 singular values differ from zero in exact arithmetic. The rest are
        // rounding noise and their vectors are not determined mathematically, so this pins how the
        // code completes the basis.
        record(h, [&] { return linalg::svd(low, true); });
        record(h, [] { return linalg::svd(Matrix(6, 4)); });
        record(h, [] {
            Matrix a = random_matrix(20, 10, 8) * 0x1p-1030;
            a(0, 0) = 1.0;
            for (std::size_t i = 1; i < 20; ++i) a(i, 0) = 0.0;
            for (std::size_t j = 1; j < 10; ++j) a(0, j) = 0.0;
            return linalg::svd(a, true);
        });
        record(h, [] { return linalg::svd(Matrix(0, 3), true); });
        record(h, [] {
            Matrix a = random_matrix(4, 5, 3);
            a(2, 2) = INFINITY;
            return linalg::svd(a);
        });
    });
    add("linalg.cond_pinv_rank", [](Hash& h) {
        const Matrix low = random_matrix(20, 3, 1).matmul(random_matrix(3, 12, 2));
        for (const Matrix& a : {random_matrix(9, 9, 4), random_matrix(12, 30, 5), hilbert(10), low}) {
            record(h, [&] { return linalg::cond(a); });
            record(h, [&] { return linalg::pinv(a); });
            record(h, [&] { return linalg::pinv(a, 1e-6); });
            // The rank is converted to double because Hash has no add for integers.
            record(h, [&] { return static_cast<double>(linalg::matrix_rank(a)); });
            record(h, [&] { return static_cast<double>(linalg::matrix_rank(a, 1e-3)); });
        }
        // All singular values are zero, so the ratio that defines the condition number would be 0
        // / 0; the result depends on how this is special-cased.
        record(h, [] { return linalg::cond(Matrix(3, 3)); });
        record(h, [] { return linalg::cond(Matrix(0, 2)); });
        record(h, [] { return linalg::pinv(Matrix(0, 2)); });
    });
    add("ode.solve_ivp.stiff", [=](Hash& h) {
        // The implicit methods through solve_ivp: events and the dense solution
        // on Robertson's kinetics, enzyme kinetics with a division (its
        // Jacobian given), and a linear system backwards with a constant
        // Jacobian, t_eval and a terminal count; each run's message too.
        const ode::IvpFunction robertson = [](double, std::span<const double> y, std::span<double> f) {
            f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
            f[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
            f[2] = 3e7 * y[1] * y[1];
        };
        // Michaelis-Menten with fast binding: substrate s, complex c.
        const ode::IvpFunction enzyme = [](double, std::span<const double> y, std::span<double> f) {
            f[0] = -1e3 * y[0] / (1.0 + y[0]) + 0.5 * y[1];
            f[1] = 1e3 * y[0] / (1.0 + y[0]) - 1.5 * y[1];
        };
        const ode::IvpJacobian enzyme_jac = [](double, std::span<const double> y, std::span<double> J) {
            // The derivative of 1e3 * s / (1 + s) is 1e3 / (1 + s)^2; at s = 2 it is about 111.1.
            // It enters the two rows with opposite signs, as the same rate leaves s and feeds c.
            const double d = 1e3 / ((1.0 + y[0]) * (1.0 + y[0]));
            J[0] = -d;
            J[1] = 0.5;
            J[2] = d;
            J[3] = -1.5;
        };
        const ode::IvpFunction linear = [](double t, std::span<const double> y, std::span<double> f) {
            // Without the t / 4 term the matrix has the eigenvalues 1 and 1000. Forwards the
            // solution would grow; run backwards, both parts decay at very different rates, which
            // makes the problem stiff.
            f[0] = 500.5 * y[0] - 499.5 * y[1] + t / 4.0;
            f[1] = -499.5 * y[0] + 500.5 * y[1];
        };
        for (const char* method : {"Radau", "BDF"}) {
            ode::IvpOptions o = ivp_options(method, 1e-6, 1e-8);
            o.atol = {1e-8, 1e-14, 1e-6};
            o.dense_output = true;
            // A count of 0 lets the run go on after a hit, so the integration reaches 1e5. The
            // last function has two zeros: y[1] climbs from 0 past 3e-5 and later sinks below it,
            // and direction 0 accepts both.
            const std::vector<ode::IvpEvent> thresholds{
                {[](double, std::span<const double> y) { return y[0] - 0.5; }, 0, -1},
                {[](double, std::span<const double> y) { return y[2] - y[0]; }, 0, 0},
                {[](double, std::span<const double> y) { return y[1] - 3e-5; }, 0, 0},
            };
            const ode::IvpResult r = ode::solve_ivp(robertson, 0.0, 1e5, {1.0, 0.0, 0.0}, o, thresholds);
            h.add(r);
            h.str(r.message);
            std::vector<double> y(3), all;
            for (int k = -21; k <= 17; ++k) {  // t = 0 and 2^-20 ... 2^17, past the end too
                // ldexp scales by a power of two exactly, so the sample times are the same on
                // every platform. The last one, 2^17 = 131072, lies past the end at 1e5, while the
                // 0.75 * 2^17 = 98304 below is still inside.
                r.sol->evaluate(k < -20 ? 0.0 : std::ldexp(1.0, k), y);
                all.insert(all.end(), y.begin(), y.end());
                r.sol->evaluate(k < -20 ? 0.0 : 0.75 * std::ldexp(1.0, k), y);
                all.insert(all.end(), y.begin(), y.end());
            }
            h.add(all);

            ode::IvpOptions e = ivp_options(method, 1e-7, 1e-10);
            e.jac = enzyme_jac;
            e.dense_output = true;
            // The two rates add up to -y[1], so the total falls steadily from 2 while c is
            // positive. The run stops at the first moment it passes 1.
            const ode::IvpEvent half{[](double, std::span<const double> y) { return y[0] + y[1] - 1.0; }, 1, -1};
            const ode::IvpResult re = ode::solve_ivp(enzyme, 0.0, 50.0, {2.0, 0.0}, e, {half});
            h.add(re);
            h.str(re.message);
            std::vector<double> z(2), mid;
            const std::vector<double>& ts = re.sol->ts();
            for (std::size_t i = 1; i < ts.size(); ++i) {
                // One sample a third of the way into each step. The loop starts at 1 because it
                // looks back at ts[i - 1], and ts refers to data inside re.sol, so re has to stay
                // alive.
                re.sol->evaluate(ts[i - 1] + (ts[i] - ts[i - 1]) / 3.0, z);
                mid.insert(mid.end(), z.begin(), z.end());
            }
            h.add(mid);

            ode::IvpOptions b = ivp_options(method, 1e-8, 1e-11);
            b.jac = [](double, std::span<const double>, std::span<double> J) {
                const double j[4] = {500.5, -499.5, -499.5, 500.5};
                std::copy(j, j + 4, J.begin());
            };
            b.jac_constant = true;
            b.has_t_eval = true;
            // From 0 down to -7.5 in exact quarters, following the backward direction of the run
            // below.
            for (int k = 0; k <= 30; ++k) b.t_eval.push_back(-0.25 * k);
            const ode::IvpEvent zero{[](double, std::span<const double> y) { return y[1] - 0.5; }, 2, 0};
            record(h, [&] { return ode::solve_ivp(linear, 0.0, -7.5, {2.0, 0.0}, b, {zero}); });
        }
    });
    // ---- math
    // math: each correctly rounded function through its array form (split over
    // the pool: 40000 arguments) and its scalar form on the special values.
    using ArrayForm = void (*)(const double*, double*, std::size_t);
    using ScalarForm = double (*)(double) noexcept;
    struct MathCase {
        const char* name;
        // The table gives the same function name twice; the type of the member being initialised
        // selects the array overload here and the scalar overload in the next field.
        ArrayForm array;
        ScalarForm scalar;
        // Biased exponents for math_arguments. An upper limit of 1032 allows magnitudes just under
        // 2^10, enough to pass the overflow point of exp near 709.8; exp2 goes one binade further,
        // because its results stay nonzero down to about -1074.
        int lowest, highest;
        bool negative;
    };
    const MathCase math_cases[] = {
        {"exp", vmath::exp, vmath::exp, 0, 1032, true},       {"exp2", vmath::exp2, vmath::exp2, 0, 1033, true},
        {"expm1", vmath::expm1, vmath::expm1, 0, 1032, true}, {"log", vmath::log, vmath::log, 0, 2046, false},
        {"log2", vmath::log2, vmath::log2, 0, 2046, false},   {"log10", vmath::log10, vmath::log10, 0, 2046, false},
        {"log1p", vmath::log1p, vmath::log1p, 0, 2046, true}, {"sinh", vmath::sinh, vmath::sinh, 0, 1032, true},
        {"cosh", vmath::cosh, vmath::cosh, 0, 1032, true},    {"tanh", vmath::tanh, vmath::tanh, 0, 1030, true},
        {"cbrt", vmath::cbrt, vmath::cbrt, 0, 2046, true},
    };
    for (const MathCase& mc : math_cases) {
        add(std::string("math.") + mc.name, [mc](Hash& h) {
            // The seed depends only on the exponent range, so functions with equal limits, such as
            // exp and sinh, are given the same arguments. Changing a limit changes the whole set
            // of arguments, not just its ends.
            const std::vector<double> x = math_arguments(
                40000, 2900 + static_cast<std::uint64_t>(mc.lowest + mc.highest), mc.lowest, mc.highest, mc.negative);
            record(h, [&] {
                std::vector<double> y(x.size());
                mc.array(x.data(), y.data(), x.size());
                return y;
            });
            record(h, [&] {
                std::vector<double> y;
                // Goes through the 16 special values that math_arguments puts at the end. The
                // subtraction is unsigned and needs at least 16 arguments, which that function
                // guarantees.
                for (std::size_t i = x.size() - 16; i < x.size(); ++i) y.push_back(mc.scalar(x[i]));
                return y;
            });
        });
    }
    add("math.hypot", [](Hash& h) {
        const std::vector<double> x = math_arguments(20000, 2990, 0, 2046, true);
        const std::vector<double> y = math_arguments(20000, 2991, 0, 2046, true);
        record(h, [&] {
            std::vector<double> r;
            for (std::size_t i = 0; i < x.size(); ++i) {
                r.push_back(vmath::hypot(x[i], y[i]));
                // Except where the y term matters, the second leg is about 2^-20 of the first. It
                // then changes the result by a relative 2^-41, small but well above the last bit,
                // so it must not be dropped.
                r.push_back(vmath::hypot(x[i], x[i] * 0x1p-20 + y[i] * 0x1p-1000));
            }
            return r;
        });
    });
    add("math.pow", [](Hash& h) {
        const std::vector<double> x = math_arguments(20000, 2992, 0, 2046, true);
        // Exponents between 2^-10 and just under 2^11 in size, since with larger ones nearly all
        // powers would overflow or underflow. The 16 special values stand at the same places in
        // both lists and so meet themselves, as in pow(0, 0).
        const std::vector<double> y = math_arguments(20000, 2993, 1013, 1033, true);
        record(h, [&] {
            std::vector<double> r;
            for (std::size_t i = 0; i < x.size(); ++i) r.push_back(vmath::pow(x[i], y[i]));
            return r;
        });
    });
    // math: trigonometric
    const std::pair<const char*, double (*)(double) noexcept> trig[] = {{"math.sin", velmora::math::sin},
                                                                        {"math.cos", velmora::math::cos},
                                                                        {"math.tan", velmora::math::tan},
                                                                        {"math.atan", velmora::math::atan}};
    for (const auto& named : trig) {
        const auto f = named.second;
        add(named.first, [f](Hash& h) {
            // Each argument gets its own record, so a trace of this case prints one line per
            // argument: step 0 is the first special value, step 19 the first random one.
            for (double x : trig_arguments(29)) record(h, [&] { return f(x); });
        });
    }
    add("math.atan2", [](Hash& h) {
        const std::vector<double> ys = trig_arguments(30);
        const std::vector<double> xs = trig_arguments(31);
        // All 19 x 19 = 361 pairs of special values, which covers the combinations of signed zeros
        // and infinities that atan2 treats separately. The remaining arguments are then paired by
        // index, which works because both lists have the same length.
        for (std::size_t i = 0; i < 19; ++i)
            for (std::size_t j = 0; j < 19; ++j) record(h, [&] { return velmora::math::atan2(ys[i], xs[j]); });
        for (std::size_t i = 19; i < ys.size(); ++i) record(h, [&] { return velmora::math::atan2(ys[i], xs[i]); });
        for (std::size_t i = 19; i < ys.size(); ++i) {
            record(h, [&] { return velmora::math::atan2(ys[i], 1.0); });
            record(h, [&] { return velmora::math::atan2(0x1p-1000, xs[i]); });
        }
    });
    // linalg: factorizations
    // Symmetric positive definite: G * G^T + n * I. Sizes past Cholesky's
    // panels (96 columns) and their halves (down to 16), the triangular
    // solves' blocks of 64 rows, QR's blocks of 64 reflectors, and past the
    // point where the products run on several threads.
    const auto spd = [](std::size_t n, std::uint64_t seed) {
        const Matrix g = random_matrix(n, n, seed);
        Matrix a = g.matmul(g.T());
        // G * G^T alone can be nearly singular. Adding n to the diagonal lifts each eigenvalue by
        // n, so the factorisation succeeds with room to spare.
        for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + static_cast<double>(n);
        return a;
    };
    for (std::size_t n : {1u, 2u, 7u, 16u, 17u, 33u, 64u, 65u, 129u, 300u, 520u}) {
        add("linalg.cholesky.n" + std::to_string(n), [n, spd](Hash& h) {
            const Matrix a = spd(n, n * 53);
            const Vector b = random_vector(n, n * 59);
            const Matrix B = random_matrix(n, 5, n * 61);
            record(h, [&] { return linalg::cholesky(a); });
            // Factored a second time outside record(), because both solves below need the factor
            // itself. An exception here would not be caught.
            const Matrix L = linalg::cholesky(a);
            record(h, [&] { return linalg::cho_solve(L, b); });
            record(h, [&] { return linalg::cho_solve(L, B); });
            for (bool lower : {true, false}) {
                for (bool unit : {false, true}) {
                    // a is a full matrix, not a triangular one, so the solution depends on which
                    // half is used and on whether its diagonal is read or taken as ones. The four
                    // combinations must hash differently from each other's path.
                    record(h, [&] { return linalg::solve_triangular(a, b, lower, unit); });
                    record(h, [&] { return linalg::solve_triangular(a, B, lower, unit); });
                }
            }
            const linalg::LUResult F = linalg::lu(a);
            record(h, [&] { return linalg::lu_solve(F, b); });
            record(h, [&] { return linalg::lu_solve(F, B); });
        });
    }
    add("linalg.cholesky.failures", [](Hash& h) {
        record(h, [] { return linalg::cholesky(random_matrix(40, 40, 3)); });  // indefinite
        record(h, [] { return linalg::cholesky(Matrix(3, 3)); });
        record(h, [] { return linalg::cholesky(Matrix(2, 3)); });
        record(h, [] { return linalg::cholesky(Matrix(0, 0)); });
        // Positive definite in exact arithmetic, but its smallest eigenvalue is around the
        // rounding level, so the last bits of the elimination decide whether a pivot stays
        // positive.
        record(h, [] { return linalg::cholesky(hilbert(12)); });
        record(h, [] { return linalg::cholesky(Matrix(3, 3, edge_vector().values())); });
        record(h, [] { return linalg::solve_triangular(Matrix(2, 2), Vector(2, 1.0)); });
        record(h, [] { return linalg::solve_triangular(Matrix(2, 3), Vector(2, 1.0)); });
        record(h, [] { return linalg::cho_solve(Matrix::eye(2), Vector(3, 1.0)); });
        record(h, [] { return linalg::lu_solve(linalg::lu(Matrix::eye(3)), Matrix(2, 2)); });
    });
    using Shape = std::pair<std::size_t, std::size_t>;
    for (const Shape& shape : std::vector<Shape>{{1, 1},
                                                 {2, 2},
                                                 {5, 3},
                                                 {3, 5},
                                                 {64, 64},
                                                 {65, 65},
                                                 {100, 1},
                                                 {1, 100},
                                                 {150, 129},
                                                 {129, 150},
                                                 {400, 300}}) {
        const std::size_t m = shape.first, n = shape.second;
        add("linalg.qr." + std::to_string(m) + "x" + std::to_string(n), [m, n](Hash& h) {
            const Matrix a = random_matrix(m, n, m * 67 + n);
            for (linalg::QRMode mode : {linalg::QRMode::reduced, linalg::QRMode::complete, linalg::QRMode::r}) {
                record(h, [&] { return linalg::qr(a, mode); });
            }
            const Vector b = random_vector(m, m * 71 + n);
            const Matrix B = random_matrix(m, 3, m * 73 + n);
            // Shapes with fewer rows than columns pass through here too, and record() hashes
            // whichever outcome they have. B repeats the call with three right-hand sides.
            record(h, [&] { return linalg::lstsq_qr(a, b); });
            record(h, [&] { return linalg::lstsq_qr(a, B); });
        });
    }
    add("linalg.qr.special", [](Hash& h) {
        record(h, [] { return linalg::qr(Matrix(7, 5), linalg::QRMode::complete); });
        record(h, [] { return linalg::qr(Matrix(3, 7, edge_vector().values())); });
        record(h, [] { return linalg::qr(hilbert(13)); });
        Matrix dup = random_matrix(90, 70, 79);  // rank-deficient: column 69 repeats column 0
        for (std::size_t i = 0; i < 90; ++i) dup(i, 69) = dup(i, 0);
        record(h, [&] { return linalg::qr(dup); });
        record(h, [&] { return linalg::lstsq_qr(dup, Vector(90, 1.0)); });
        Matrix scaled = random_matrix(20, 4, 83);  // a column near overflow, one near underflow
        for (std::size_t i = 0; i < 20; ++i) {
            // The squares of these entries are near 1e600 and those of the next column near
            // 1e-600, both outside the range of a double. Column norms therefore come out right
            // just when the code scales before squaring.
            scaled(i, 1) = scaled(i, 1) * 1e300;
            scaled(i, 2) = scaled(i, 2) * 1e-300;
        }
        record(h, [&] { return linalg::qr(scaled); });
        record(h, [] { return linalg::lstsq_qr(hilbert(8), Vector(8, 1.0)); });
        record(h, [] { return linalg::lstsq_qr(Matrix(2, 3), Vector(2)); });
        record(h, [] { return linalg::lstsq_qr(Matrix(3, 2), Vector(2)); });
    });
    // math: the trigonometric array forms, split over the pool (40000 arguments
    // over every exponent), whose serial loops are copies of their own.
    struct TrigArray {
        const char* name;
        ArrayForm array;
    };
    const TrigArray trig_arrays[] = {
        {"math.sin.array", vmath::sin},
        {"math.cos.array", vmath::cos},
        {"math.tan.array", vmath::tan},
        {"math.atan.array", vmath::atan},
    };
    for (const TrigArray& ta : trig_arrays) {
        add(ta.name, [ta](Hash& h) {
            const std::vector<double> x = math_arguments(40000, 2994, 0, 2046, true);
            record(h, [&] {
                std::vector<double> y(x.size());
                // The output vector has its full length beforehand, because the array form writes
                // through a raw pointer and cannot grow it.
                ta.array(x.data(), y.data(), x.size());
                return y;
            });
        });
    }
    add("math.atan2.array", [](Hash& h) {
        const std::vector<double> y = math_arguments(40000, 2995, 0, 2046, true);
        const std::vector<double> x = math_arguments(40000, 2996, 0, 2046, true);
        record(h, [&] {
            std::vector<double> r(x.size());
            vmath::atan2(y.data(), x.data(), r.data(), x.size());
            return r;
        });
    });
    return cases;
}

std::string hex(std::uint64_t v) {
    // Sixteen digits and the terminating zero. The padding to full width matters because hashes
    // are compared as text with the golden file.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = "check";
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write") {
            mode = "write";
        } else if (arg == "--print") {
            mode = "print";
        } else {
            // Anything that is not one of the two flags counts as the path, and the last one given
            // wins. A mistyped option is therefore treated as a file name.
            path = arg;
        }
    }
    // Exit code 2 stands for a usage or file error, and 1 for differing hashes, so a calling
    // script can tell the two apart.
    if (mode != "print" && path.empty()) {
        std::fprintf(stderr, "usage: velmora_digest [--write] golden.txt | --print\n");
        return 2;
    }

    std::vector<std::pair<std::string, std::string>> results;
    const char* trace = std::getenv("VELMORA_DIGEST_TRACE");
    // The temporary list lives until the loop ends, so the reference c stays valid. The hashes are
    // printed as the cases finish, before any file is opened.
    for (const Case& c : battery()) {
        Hash h;
        // Set before the case runs, as record() reads it after each result, and reset to null for
        // all other cases. The name has to match in full.
        trace_case = (trace != nullptr && c.name == trace) ? trace : nullptr;
        c.run(h);
        results.emplace_back(c.name, hex(h.value()));
        std::printf("%s %s\n", c.name.c_str(), results.back().second.c_str());
    }

    if (mode == "print") return 0;
    if (mode == "write") {
        // Binary mode keeps the plain '\n' line ends on platforms that would translate them, so
        // the file has the same bytes wherever it is written.
        std::ofstream out(path, std::ios::binary);
        for (const auto& [name, hash] : results) out << name << ' ' << hash << '\n';
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 2;
        }
        std::printf("wrote %zu cases to %s\n", results.size(), path.c_str());
        return 0;
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    std::map<std::string, std::string> golden;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string name, hash;
        // Lines with fewer than two fields are skipped, so blank lines do no harm. If a name
        // occurs twice, the later hash replaces the earlier one.
        if (fields >> name >> hash) golden[name] = hash;
    }
    int differences = 0;
    for (const auto& [name, hash] : results) {
        const auto it = golden.find(name);
        if (it == golden.end()) {
            std::printf("DIFFERS %s: not in the golden file\n", name.c_str());
            ++differences;
        } else {
            if (it->second != hash) {
                std::printf("DIFFERS %s: %s, golden %s\n", name.c_str(), hash.c_str(), it->second.c_str());
                ++differences;
            }
            // Matched names are removed, whether or not the hash agreed, so what remains after the
            // loop are golden entries that no case produced. These count as differences as well,
            // so dropping a case cannot go unnoticed.
            golden.erase(it);
        }
    }
    for (const auto& [name, hash] : golden) {
        std::printf("DIFFERS %s: in the golden file, not run\n", name.c_str());
        ++differences;
    }
    if (differences != 0) {
        std::printf("digest: %d of %zu cases differ from %s\n", differences, results.size(), path.c_str());
        return 1;
    }
    std::printf("digest: all %zu cases match %s\n", results.size(), path.c_str());
    return 0;
}
