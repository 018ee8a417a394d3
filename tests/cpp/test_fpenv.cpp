// The floating-point environment from C++: whatever rounding mode and
// flush-to-zero / denormals-are-zero setting the caller has, results are the
// bits of the default environment, the caller's environment is restored after
// normal returns and after throws, and callbacks run in the caller's environment.
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define HAVE_MXCSR 1
#else
#define HAVE_MXCSR 0
#endif

#include "check.hpp"
#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"
#include "velmora/ode.hpp"
#include "velmora/optim.hpp"
#include "velmora/runtime.hpp"

using velmora::Matrix;
using velmora::Vector;
using velmora::test::vec;
namespace linalg = velmora::linalg;
namespace ode = velmora::ode;
namespace optim = velmora::optim;

namespace {

// What a test environment sets, and reads back.
struct Env {
    const char* name;
    int round;
    unsigned ftz_daz;  // MXCSR bits 15 (FTZ) and 6 (DAZ)
};

constexpr unsigned kFtz = 1u << 15;
constexpr unsigned kDaz = 1u << 6;

void set_env(const Env& e) {
    std::fesetround(e.round);
#if HAVE_MXCSR
    _mm_setcsr((_mm_getcsr() & ~(kFtz | kDaz)) | e.ftz_daz);
#endif
}

// The control state of the thread: rounding mode and FTZ/DAZ bits.
std::pair<int, unsigned> current() {
#if HAVE_MXCSR
    return {std::fegetround(), _mm_getcsr() & (kFtz | kDaz)};
#else
    return {std::fegetround(), 0u};
#endif
}

std::uint64_t bits(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Every result as its bits, strings as their characters.
struct Results {
    std::vector<std::uint64_t> values;
    std::vector<std::string> texts;
    void add(double x) { values.push_back(bits(x)); }
    void add(const Vector& v) {
        for (double x : v.values()) add(x);
    }
    void add(const Matrix& m) {
        for (std::size_t t = 0; t < m.element_count(); ++t) add(m.data()[t]);
    }
    bool operator==(const Results&) const = default;
};

// Rounding-sensitive and subnormal-producing work through every area.
Results battery() {
    Results r;
    const Vector third = vec({1.0 / 3.0, 2.0 / 3.0, 0.1, 1e-17, -0.7});
    const Vector sub = vec({5e-324, 1e-310, -2.5e-308, 2.2250738585072014e-308, 0.0});
    r.add(third + vec({1.0, 1.0, 1.0, 1.0, 1.0}));  // 1 + 1e-17 rounds up under FE_UPWARD
    r.add(third - vec({1e-20, 1e-20, 1e-20, 1e-20, 1e-20}));
    r.add(third * 3.0);
    r.add(third / 7.0);
    r.add(sub + sub);  // DAZ would read zeros
    r.add(sub * 0.5);  // FTZ would flush the results
    r.add(sub / 3.0);
    r.add(sub.dot(sub));
    r.add(third.dot(third));
    r.add(third.norm());
    r.add(third.normalized());
    r.add(third.sum());
    r.add(third.mean());
    r.add(vec({0.0, 5e-324}).max());  // DAZ makes them equal
    r.add(vec({0.0, -5e-324}).min());
    r.add(vec({1.0 / 3.0, 0.1, 1e-310}).cross(vec({0.7, 1e-300, 3.0})));
    r.add(third.apply([](double x) { return x; }));
    Matrix a(3, 3, std::vector<double>{4.0, 1.0 / 3.0, 0.1, 2.0 / 3.0, 5.0, 1e-310, 0.3, 0.7, 6.0});
    r.add(a + a);
    r.add(a * (1.0 / 3.0));
    r.add(a / 3.0);
    r.add(a.matmul(a));
    r.add(a.sum());
    r.add(a.norm_frobenius());
    r.add(velmora::matvec(a, vec({0.1, 1.0 / 3.0, 1e-310})));
    Matrix big(20, 20);
    for (std::size_t i = 0; i < 20; ++i) {
        for (std::size_t j = 0; j < 20; ++j)
            big(i, j) = static_cast<double>((7 * i + 3 * j) % 11) * 0.125 + (i == j ? 3.0 : 0.0);  // exact
    }
    r.add(big.matmul(big));
    const linalg::LUResult f = linalg::lu(big);
    r.add(f.L);
    r.add(f.U);
    const Vector b(20, 1.0 / 3.0);
    r.add(linalg::solve(big, b));
    r.add(linalg::det(big));
    r.add(linalg::inv(big));
    r.add(linalg::lstsq(big, b));
    r.add(linalg::gauss_jordan(big, b));
    // Large enough that the parallel kernels split the work over the pool's
    // threads, whose control registers are their own.
    Matrix large(300, 300);
    for (std::size_t i = 0; i < 300; ++i) {
        for (std::size_t j = 0; j < 300; ++j) {
            // exact: inputs must not depend on the environment they are made in
            large(i, j) = static_cast<double>((7 * i + 3 * j) % 11) * 0.125 + (i == j ? 9.0 : 0.0);
        }
    }
    large(7, 5) = 1e-310;  // DAZ would read a zero
    const Vector large_b(300, 1.0 / 3.0);
    r.add(large.matmul(large));
    r.add(linalg::lu(large).U);
    r.add(linalg::inv(large));
    r.add(linalg::gauss_jordan(large, large_b));
    const auto decay = [](double, const Vector& y) { return y * -0.3; };
    r.add(ode::euler(decay, 0.0, 1.0, third, 0.1).y.back());
    r.add(ode::rk4(decay, 0.0, 1.0, third, 0.1).y.back());
    const ode::Odesoln s = ode::rk45(decay, 0.0, 5.0, third, ode::RK45Option{});
    r.add(s.y.back());
    for (double t : s.t) r.add(t);
    // The callbacks compute only with the library's own operations, which round
    // to nearest whatever the caller set; their own arithmetic would follow the caller.
    const auto f2 = [](const Vector& x) {
        const Vector d = x - vec({1.0 / 3.0, 0.1});
        return d.dot(d);
    };
    const auto g2 = [](const Vector& x) { return (x - vec({1.0 / 3.0, 0.1})) * 2.0; };
    r.add(optim::numerical_grad(f2, vec({0.1, 0.2})));
    r.add(optim::gradient_descent(f2, g2, vec({1.0, 1.0}), optim::GDOption{0.01, 1e-8, 200}).x);
    r.add(optim::adam(f2, g2, vec({1.0, 1.0}), optim::AdamOptim{0.01, 0.9, 0.999, 1e-8, 1e-10, 300}).x);
    r.add(optim::newton(f2, vec({1.0, 1.0}), optim::NewtonOptim{}).x);
    r.add(optim::bfgs(f2, g2, vec({1.0, 1.0}), optim::BFGSOptions{}).x);
    r.texts.push_back(vec({1.0 / 3.0, 2.00005, -1e-310, 0.03125}).repr());
    r.texts.push_back(a.repr());
    return r;
}

}  // namespace

int main() {
    const Env standard{"default", FE_TONEAREST, 0};
    set_env(standard);
    // The expected results on one thread; every other environment on three.
    velmora::set_num_threads(1);
    const Results expected = battery();
    velmora::set_num_threads(3);
    CHECK(current() == std::make_pair(FE_TONEAREST, 0u));

    std::vector<Env> envs = {{"upward", FE_UPWARD, 0}, {"downward", FE_DOWNWARD, 0}, {"toward zero", FE_TOWARDZERO, 0}};
#if HAVE_MXCSR
    envs.push_back({"FTZ", FE_TONEAREST, kFtz});
    envs.push_back({"DAZ", FE_TONEAREST, kDaz});
    envs.push_back({"FTZ+DAZ upward", FE_UPWARD, kFtz | kDaz});
    envs.push_back({"FTZ+DAZ toward zero", FE_TOWARDZERO, kFtz | kDaz});
#endif
    for (const Env& e : envs) {
        set_env(e);
        const auto set = current();
        const Results got = battery();
        const auto after = current();
        set_env(standard);
        for (std::size_t i = 0; i < expected.values.size(); ++i) {
            if (i >= got.values.size() || got.values[i] != expected.values[i]) {
                velmora::test::fail(__FILE__, __LINE__,
                                    std::string("result ") + std::to_string(i) + " differs under " + e.name);
                break;
            }
        }
        if (got.texts != expected.texts)
            velmora::test::fail(__FILE__, __LINE__, std::string("texts differ under ") + e.name);
        if (after != set) velmora::test::fail(__FILE__, __LINE__, std::string("environment not restored: ") + e.name);

        // Restored after throws, from the operation and from a callback.
        set_env(e);
        CHECK_THROWS(std::invalid_argument, vec({1.0, 2.0}) + vec({1.0}), "vector size mismatch: 2 vs 1");
        CHECK(current() == set);
        CHECK_THROWS(std::runtime_error, linalg::solve(Matrix(2, 2), vec({1.0, 1.0})),
                     "matrix is singular (pivot ~ 0)");
        CHECK(current() == set);
        const auto throwing = [](double, const Vector&) -> Vector { throw std::runtime_error("stop"); };
        CHECK_THROWS(std::runtime_error, ode::rk45(throwing, 0.0, 1.0, vec({1.0}), ode::RK45Option{}), "stop");
        CHECK(current() == set);

        // Callbacks see the caller's environment, also after a nested call
        // into the library; the library call inside computes in the default one.
        std::vector<std::pair<int, unsigned>> seen;
        double inner = 0.0;
        const Vector applied = vec({1.0, 2.0}).apply([&](double x) {
            seen.push_back(current());
            inner = (vec({1.0}) + vec({1e-17}))[0];
            seen.push_back(current());
            return x;
        });
        const auto field = [&](double, const Vector& y) {
            seen.push_back(current());
            return -y;
        };
        (void)ode::rk4(field, 0.0, 0.2, vec({1.0}), 0.1);
        const auto objective = [&](const Vector& x) {
            seen.push_back(current());
            return x.dot(x);
        };
        const auto gradient = [&](const Vector& x) {
            seen.push_back(current());
            return x * 2.0;
        };
        (void)optim::bfgs(objective, gradient, vec({1.0}), optim::BFGSOptions{1e-6, 3});
        (void)optim::newton(objective, vec({1.0}), optim::NewtonOptim{1e-8, 2, 1e-5, 1e-6});
        CHECK(current() == set);
        set_env(standard);
        CHECK(seen.size() > 10);
        for (const auto& s : seen) {
            if (s != set) velmora::test::fail(__FILE__, __LINE__, std::string("callback environment: ") + e.name);
        }
        CHECK(inner == 1.0);
    }
    return velmora::test::report();
}
