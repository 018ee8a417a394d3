// velmora::math's array forms (velmora/math.hpp): the correctly rounded
// functions of src/numerics over n doubles, split over the core's threads in
// chunks of whole elements; each element is computed alone, so the bits do not
// depend on the split or the thread count.
#include "velmora/math.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernels/parallel.hpp"
#include "numerics/elementary.hpp"
#include "numerics/fpenv.hpp"
#include "numerics/trig.hpp"

namespace velmora::math {

namespace {

// Elements per task, and the fewest elements per thread: one element costs
// 10 to 40 ns on one core, a hand-over to the pool some microseconds, so work
// below 2^14 elements per thread stays on the calling thread.
constexpr std::size_t kChunk = 4096;
constexpr double kElementsPerThread = 16384.0;

// body(begin, end) over [0, n) in chunks of whole elements: on the calling
// thread when the work is small, over the pool otherwise.
template <class Body>
void split_range(std::size_t n, Body body) {
    namespace parallel = kernels::parallel;
    const std::size_t width = parallel::fit(parallel::call_width(), static_cast<double>(n), kElementsPerThread);
    if (width <= 1) {
        body(std::size_t{0}, n);
        return;
    }
    parallel::for_strips(width, n, kChunk, 0,
                         [&body](std::size_t begin, std::size_t end, double*) { body(begin, end); });
}

template <void (*Serial)(const double*, double*, std::size_t) noexcept>
void split(const double* x, double* out, std::size_t n) {
    split_range(n, [x, out](std::size_t begin, std::size_t end) { Serial(x + begin, out + begin, end - begin); });
}

template <void (*Serial)(const double*, const double*, double*, std::size_t) noexcept>
void split(const double* y, const double* x, double* out, std::size_t n) {
    split_range(
        n, [y, x, out](std::size_t begin, std::size_t end) { Serial(y + begin, x + begin, out + begin, end - begin); });
}

template <double (*F)(double) noexcept>
void each(const double* x, double* out, std::size_t n) noexcept {
    const fpenv::DefaultEnvironment fp_env;
    for (std::size_t i = 0; i < n; ++i) out[i] = F(x[i]);
}

}  // namespace

double sqrt(double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
    return std::sqrt(x);
}

void exp(const double* x, double* out, std::size_t n) { split<serial::exp>(x, out, n); }
void exp2(const double* x, double* out, std::size_t n) { split<serial::exp2>(x, out, n); }
void expm1(const double* x, double* out, std::size_t n) { split<serial::expm1>(x, out, n); }
void log(const double* x, double* out, std::size_t n) { split<serial::log>(x, out, n); }
void log2(const double* x, double* out, std::size_t n) { split<serial::log2>(x, out, n); }
void log10(const double* x, double* out, std::size_t n) { split<serial::log10>(x, out, n); }
void log1p(const double* x, double* out, std::size_t n) { split<serial::log1p>(x, out, n); }
void sinh(const double* x, double* out, std::size_t n) { split<each<sinh>>(x, out, n); }
void cosh(const double* x, double* out, std::size_t n) { split<each<cosh>>(x, out, n); }
void tanh(const double* x, double* out, std::size_t n) { split<each<tanh>>(x, out, n); }
void cbrt(const double* x, double* out, std::size_t n) { split<each<cbrt>>(x, out, n); }
void sqrt(const double* x, double* out, std::size_t n) { split<each<sqrt>>(x, out, n); }
void sin(const double* x, double* out, std::size_t n) { split<serial::sin>(x, out, n); }
void cos(const double* x, double* out, std::size_t n) { split<serial::cos>(x, out, n); }
void tan(const double* x, double* out, std::size_t n) { split<serial::tan>(x, out, n); }
void atan(const double* x, double* out, std::size_t n) { split<serial::atan>(x, out, n); }
void atan2(const double* y, const double* x, double* out, std::size_t n) { split<serial::atan2>(y, x, out, n); }

}  // namespace velmora::math
