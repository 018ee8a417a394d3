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
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"
#include "velmora/ode.hpp"
#include "velmora/optim.hpp"

using velmora::Matrix;
using velmora::Vector;
namespace linalg = velmora::linalg;
namespace ode = velmora::ode;
namespace optim = velmora::optim;

namespace {

// ------------------------------------------------------------------ hashing

class Hash {
public:
    void bytes(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= p[i];
            h_ *= 0x100000001b3ULL;
        }
    }
    void u64(std::uint64_t v) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 8);
    }
    // Every NaN hashes alike: NaN signs and payloads are outside the promise
    // (x86 makes a negative default NaN, aarch64 a positive one).
    void f64(double x) {
        std::uint64_t bits = 0x7ff8000000000000ULL;
        if (x == x) std::memcpy(&bits, &x, sizeof bits);
        u64(bits);
    }
    void str(const std::string& s) {
        u64(s.size());
        bytes(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }
    void doubles(const double* p, std::size_t n) {
        u64(n);
        for (std::size_t i = 0; i < n; ++i) f64(p[i]);
    }
    void add(double x) { f64(x); }
    void add(const std::vector<double>& v) { doubles(v.data(), v.size()); }
    void add(const Vector& v) { doubles(v.data(), v.size()); }
    void add(const Matrix& m) {
        u64(m.rows());
        u64(m.cols());
        doubles(m.data(), m.element_count());
    }
    void add(const ode::Odesoln& s) {
        add(s.t);
        u64(s.y.size());
        for (const Vector& y : s.y) add(y);
    }
    void add(const optim::OptimResult& r) {
        add(r.x);
        f64(r.f_val);
        u64(r.iterations);
        u64(r.converged ? 1 : 0);
        str(r.message);
    }
    void add(const linalg::LUResult& r) {
        add(r.L);
        add(r.U);
        u64(r.perm.size());
        for (std::size_t p : r.perm) u64(p);
        u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(r.sign)));
    }
    void add(const linalg::QRResult& r) {
        add(r.Q);
        add(r.R);
    }
    [[nodiscard]] std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Adds what fn returns, or the kind of exception it throws (not the message:
// the wording may change without changing a result).
const char* trace_case = nullptr;  // VELMORA_DIGEST_TRACE: the case whose steps are printed
int trace_step = 0;

template <class Fn>
void record(Hash& h, Fn fn) {
    struct Trace {
        Hash& h;
        ~Trace() {
            if (trace_case != nullptr)
                std::printf("  step %d: %016llx\n", trace_step++, static_cast<unsigned long long>(h.value()));
        }
    } trace{h};
    try {
        h.add(fn());
        h.str("ok");
    } catch (const std::invalid_argument&) {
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
        std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1): an exact multiple of 2^-52.
    double uniform() { return static_cast<double>(static_cast<std::int64_t>(next() >> 11)) * 0x1p-52 - 1.0; }

private:
    std::uint64_t s_;
};

Vector random_vector(std::size_t n, std::uint64_t seed) {
    Rng r(seed);
    std::vector<double> v(n);
    for (double& x : v) x = r.uniform();
    return Vector(std::move(v));
}

Matrix random_matrix(std::size_t rows, std::size_t cols, std::uint64_t seed) {
    Rng r(seed);
    std::vector<double> v(rows * cols);
    for (double& x : v) x = r.uniform();
    return Matrix(rows, cols, std::move(v));
}

// Random with a dominant diagonal shift, so that pivoting still has work to do
// but the factorisation succeeds.
Matrix well_posed(std::size_t n, std::uint64_t seed) {
    Matrix a = random_matrix(n, n, seed);
    for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + 0.25;
    return a;
}

Matrix hilbert(std::size_t n) {
    Matrix a(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) a(i, j) = 1.0 / static_cast<double>(i + j + 1);
    }
    return a;
}

// Values that probe the edges: signed zeros, subnormals, huge, infinities, NaN.
Vector edge_vector() {
    return Vector(std::vector<double>{0.0,       -0.0,    5e-324,   -5e-324,   2.2250738585072014e-308,
                                      1e308,     -1e308,  INFINITY, -INFINITY, NAN,
                                      1.0,       -1.0,    0.1,      1.0 / 3.0, 123456.789,
                                      -2.5e-310, 0.00005, 0.00015,  -0.00005,  9.99995,
                                      1e22});
}

// Sizes around every blocking edge: SIMD widths 2/4/8, the two-vector unroll,
// the lanes threshold, the LU panel 48, tile 6 x 8, row block 96 and strip 32.
const std::vector<std::size_t> kVectorSizes = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 300};
const std::vector<std::size_t> kSquareSizes = {1,  2,  3,  5,  6,  7,  8,  9,  13,  31,  32,
                                               33, 47, 48, 49, 50, 95, 96, 97, 100, 145, 200};

// ------------------------------------------------------------------ the battery

struct Case {
    std::string name;
    std::function<void(Hash&)> run;
};

// Van der Pol, mu = 5, and the Arenstorf orbit: stiff-ish and sharply curved,
// so rk45 at a tight tolerance takes thousands of steps and step-factor powers.
Vector van_der_pol(double /*t*/, const Vector& y) {
    const double mu = 5.0;
    return Vector(std::vector<double>{y[1], mu * (1.0 - y[0] * y[0]) * y[1] - y[0]});
}

Vector arenstorf(double /*t*/, const Vector& y) {
    const double mu = 0.012277471;
    const double nu = 1.0 - mu;
    const double a = (y[0] + mu) * (y[0] + mu) + y[1] * y[1];
    const double b = (y[0] - nu) * (y[0] - nu) + y[1] * y[1];
    const double d1 = a * std::sqrt(a);
    const double d2 = b * std::sqrt(b);
    return Vector(std::vector<double>{y[2], y[3], y[0] + 2.0 * y[3] - nu * (y[0] + mu) / d1 - mu * (y[0] - nu) / d2,
                                      y[1] - 2.0 * y[2] - nu * y[1] / d1 - mu * y[1] / d2});
}

double rosenbrock(const Vector& x) {
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        const double b = 1.0 - x[i];
        s = s + 100.0 * a * a + b * b;
    }
    return s;
}

Vector rosenbrock_grad(const Vector& x) {
    const std::size_t n = x.size();
    Vector g(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        g[i] = g[i] - 400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
        g[i + 1] = g[i + 1] + 200.0 * a;
    }
    return g;
}

// f(x) = sum_i (i + 1) * (x_i - c_i)^2 / 2, a badly scaled quadratic bowl.
double bowl(const Vector& x) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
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

std::vector<Case> battery() {
    std::vector<Case> cases;
    auto add = [&cases](std::string name, std::function<void(Hash&)> run) {
        cases.push_back({std::move(name), std::move(run)});
    };

    // ---- Vector
    using VecBinary = std::function<Vector(const Vector&, const Vector&)>;
    const std::vector<std::pair<std::string, VecBinary>> vector_binary = {
        {"add", [](const Vector& a, const Vector& b) { return a + b; }},
        {"sub", [](const Vector& a, const Vector& b) { return a - b; }},
    };
    for (const auto& named : vector_binary) {
        const std::string& name = named.first;
        const VecBinary op = named.second;
        add("vector." + name, [op](Hash& h) {
            for (std::size_t n : kVectorSizes)
                record(h, [&] { return op(random_vector(n, n), random_vector(n, n + 1000)); });
            const Vector e = edge_vector();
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
            record(h, [&] { return v.dot(w); });
            record(h, [&] { return v.norm(); });
            record(h, [&] { return v.sum(); });
            record(h, [&] { return v.mean(); });
            record(h, [&] { return v.normalized(); });
        }
        const Vector e = edge_vector();
        record(h, [&] { return e.dot(e); });
        record(h, [&] { return e.sum(); });
        record(h, [&] { return Vector(5, 1e-20).normalized(); });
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
            for (std::size_t at = 0; at < n; at += 3) {
                Vector z(n, 0.0);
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
        record(h, [&] { return a.cross(a); });
        record(h, [&] {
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
        h.str(edge_vector().repr());
        h.str(random_vector(17, 42).repr());
        h.str(Vector().repr());
    });

    // ---- Matrix
    add("matrix.elementwise", [](Hash& h) {
        for (const auto& pair : std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, 0}, {1, 1}, {3, 3}, {2, 5}, {7, 9}, {16, 16}, {33, 17}, {100, 3}}) {
            const std::size_t r = pair.first, c = pair.second;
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
            record(h, [&] { return linalg::lu(a); });
            record(h, [&] { return linalg::solve(a, b); });
            record(h, [&] { return linalg::det(a); });
            record(h, [&] { return linalg::gauss_jordan(a, b); });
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
            for (std::size_t j = 0; j < n; ++j) dup(n - 1, j) = dup(0, j);
            Matrix zero_col = well_posed(n, n + 1);
            for (std::size_t i = 0; i < n; ++i) zero_col(i, n / 2) = 0.0;
            Matrix tiny = Matrix::eye(n);  // pivots just either side of the threshold
            tiny(n - 1, n - 1) = (n % 2 == 0) ? 9e-16 : 1.1e-15;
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
            return linalg::det(Matrix(3, 3, std::vector<double>{1e300, 1e300, 0, 0, 1e300, 1e300, 1e300, 0, 1e300}));
        });
        record(h, [] { return linalg::solve(Matrix(2, 2, std::vector<double>{NAN, 1, 1, 1}), Vector(2, 1.0)); });
    });

    // ---- ode
    add("ode.euler", [](Hash& h) {
        const auto decay = [](double t, const Vector& y) { return y * -0.5 + Vector(y.size(), t); };
        record(h, [&] { return ode::euler(decay, 0.0, 10.0, random_vector(3, 1), 0.01); });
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
            return ode::rk45(arenstorf, 0.0, 17.0652165601579625588917206249,
                             Vector(std::vector<double>{0.994, 0.0, 0.0, -2.00158510637908252240537862224}), o);
        });
    });
    add("ode.rk45.options", [](Hash& h) {
        const auto decay = [](double, const Vector& y) { return -y; };
        record(h, [&] { return ode::rk45(decay, 0.0, 5.0, Vector(3, 1.0), ode::RK45Option{}); });
        record(h, [&] {
            return ode::rk45(decay, 0.0, 5.0, Vector(3, 1.0), ode::RK45Option{1e-3, 1e-6, 0.5, 1e-12, 1.0, 7});
        });
        record(h, [&] {
            return ode::rk45(decay, 0.0, 5.0, Vector(3, 1.0), ode::RK45Option{1e-6, 1e-8, 0.1, 2.0, 1.0, 100});
        });
        record(h, [&] {
            return ode::rk45([](double, const Vector&) { return Vector(2); }, 0.0, 1.0, Vector(3), ode::RK45Option{});
        });
    });

    // ---- optim
    add("optim.numerical_grad", [](Hash& h) {
        for (std::size_t n : {1u, 2u, 5u, 10u}) {
            const Vector x = random_vector(n, n);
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

    // linalg: factorizations
    // Symmetric positive definite: G * G^T + n * I. Sizes past Cholesky's
    // panels (96 columns) and their halves (down to 16), the triangular
    // solves' blocks of 64 rows, QR's blocks of 64 reflectors, and past the
    // point where the products run on several threads.
    const auto spd = [](std::size_t n, std::uint64_t seed) {
        const Matrix g = random_matrix(n, n, seed);
        Matrix a = g.matmul(g.T());
        for (std::size_t i = 0; i < n; ++i) a(i, i) = a(i, i) + static_cast<double>(n);
        return a;
    };
    for (std::size_t n : {1u, 2u, 7u, 16u, 17u, 33u, 64u, 65u, 129u, 300u, 520u}) {
        add("linalg.cholesky.n" + std::to_string(n), [n, spd](Hash& h) {
            const Matrix a = spd(n, n * 53);
            const Vector b = random_vector(n, n * 59);
            const Matrix B = random_matrix(n, 5, n * 61);
            record(h, [&] { return linalg::cholesky(a); });
            const Matrix L = linalg::cholesky(a);
            record(h, [&] { return linalg::cho_solve(L, b); });
            record(h, [&] { return linalg::cho_solve(L, B); });
            for (bool lower : {true, false}) {
                for (bool unit : {false, true}) {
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
            scaled(i, 1) = scaled(i, 1) * 1e300;
            scaled(i, 2) = scaled(i, 2) * 1e-300;
        }
        record(h, [&] { return linalg::qr(scaled); });
        record(h, [] { return linalg::lstsq_qr(hilbert(8), Vector(8, 1.0)); });
        record(h, [] { return linalg::lstsq_qr(Matrix(2, 3), Vector(2)); });
        record(h, [] { return linalg::lstsq_qr(Matrix(3, 2), Vector(2)); });
    });
    return cases;
}

std::string hex(std::uint64_t v) {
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
            path = arg;
        }
    }
    if (mode != "print" && path.empty()) {
        std::fprintf(stderr, "usage: velmora_digest [--write] golden.txt | --print\n");
        return 2;
    }

    std::vector<std::pair<std::string, std::string>> results;
    const char* trace = std::getenv("VELMORA_DIGEST_TRACE");
    for (const Case& c : battery()) {
        Hash h;
        trace_case = (trace != nullptr && c.name == trace) ? trace : nullptr;
        c.run(h);
        results.emplace_back(c.name, hex(h.value()));
        std::printf("%s %s\n", c.name.c_str(), results.back().second.c_str());
    }

    if (mode == "print") return 0;
    if (mode == "write") {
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
