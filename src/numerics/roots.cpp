// Correctly rounded cbrt and hypot (round to nearest, ties to even, every
// double): a double approximation within a few units in the last place, then
// the exact decision with integers. The rounded root Y of a value N is the
// integer with (2Y - 1)^k < 2^k N < (2Y + 1)^k (k = 3 for cbrt, 2 for
// hypot), compared exactly in 192-bit integers (wide_integer.hpp); a tie
// (equality) can only occur for hypot and goes to the even neighbour.
#include <cmath>
#include <cstdint>
#include <utility>

#include "numerics/elementary.hpp"
#include "numerics/fpenv.hpp"
#include "numerics/ieee.hpp"
#include "numerics/wide_integer.hpp"

namespace velmora::math {

namespace {

using u64 = std::uint64_t;
using wide::U192;

// |x| = m 2^e with m a 53-bit integer, 2^52 <= m < 2^53 (x finite, nonzero).
void integer_split(double x, u64& m, int& e) {
    u64 b = ieee::bits(x) & ~ieee::kSignBit;
    e = -1075;
    if ((b & ieee::kExponentBits) == 0) {  // subnormal: normalise exactly
        b = ieee::bits(ieee::from_bits(b) * 0x1p64);
        e -= 64;
    }
    e += static_cast<int>(b >> 52);
    m = (b & ieee::kFractionBits) | (u64{1} << 52);
}

U192 cube(u64 t) { return wide::mul(wide::mul(wide::from_u64(t), t), t); }

}  // namespace

double cbrt(double x) noexcept {
    const fpenv::DefaultEnvironment fp_env;
    if (x == 0.0 || !std::isfinite(x)) return x + x;
    u64 m;
    int e;
    integer_split(x, m, e);
    // |x| = m 2^e = a 2^(3q) with a = m 2^(e - 3q) = (m / 2^52) 2^r, r in {0, 1, 2}.
    int r = (e + 52) % 3;
    if (r < 0) r += 3;
    const int q = (e + 52 - r) / 3;
    const double a = static_cast<double>(m) * 0x1p-52 * static_cast<double>(1 << r);  // in [1, 8), exact
    // A cubic fit (error below 0.02), then Newton's iteration to a few ulps.
    double y =
        ((0x1.c172c03addb18p-10 * a - 0x1.1c957fadaf455p-5) * a + 0x1.50dcb1328503ep-2) * a + 0x1.71562dd6b71f5p-1;
    for (int i = 0; i < 4; ++i) y = y - (y * y * y - a) / (3.0 * y * y);
    // The root of a as Y / 2^52 with Y in [2^52, 2^53]: the integer with
    // (2Y - 1)^3 < 8 a 2^156 = m 2^(107 + r) < (2Y + 1)^3 (no tie: left odd, right even).
    const U192 target = wide::shl(wide::from_u64(m), 107 + r);
    u64 big_y = static_cast<u64>(y * 0x1p52 + 0.5);
    while (wide::cmp(cube(2 * big_y + 1), target) < 0) ++big_y;
    while (wide::cmp(cube(2 * big_y - 1), target) > 0) --big_y;
    const double root = static_cast<double>(big_y) * 0x1p-52 * ieee::pow2(q);  // exact: q is in the normal range
    return x < 0.0 ? -root : root;
}

double hypot(double x, double y) noexcept {
    const fpenv::DefaultEnvironment fp_env;
    if (std::isinf(x) || std::isinf(y)) return HUGE_VAL;  // even when the other is NaN
    if (std::isnan(x) || std::isnan(y)) return x + y;
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    if (ax < ay) std::swap(ax, ay);
    if (ay == 0.0) return ax;
    u64 a, b;
    int ea, eb;
    integer_split(ax, a, ea);
    integer_split(ay, b, eb);
    const int d = ea - eb;
    // ay / ax < 2^(1 - d): from d = 28 on, hypot = ax (1 + delta) with
    // delta < 2^-55, less than half an ulp of ax.
    if (d >= 28) return ax;
    // hypot = sqrt(S) 2^eb with S = a^2 4^d + b^2 < 2^161, exactly.
    const U192 s = wide::add(wide::shl(wide::mul(wide::from_u64(a), a), 2 * d), wide::mul(wide::from_u64(b), b));
    // Round sqrt(S) 2^-t to an integer Y: t leaves 53 bits (floor(sqrt S) has
    // floor((L - 1) / 2) + 1 bits for S of L bits), or the subnormal grid.
    const int root_bits = (wide::bit_length(s) - 1) / 2 + 1;
    int t = root_bits - 53;
    if (t < -1074 - eb) t = -1074 - eb;
    const double estimate = std::sqrt(wide::approx(s)) * ieee::pow2(-t);  // |t| < 60 here
    u64 big_y = static_cast<u64>(estimate + 0.5);
    // (2Y - 1)^2 4^t <= 4 S < (2Y + 1)^2 4^t, ties to even.
    const U192 four_s = wide::shl(s, 2);
    auto side = [&](u64 odd) { return wide::shl(wide::mul(wide::from_u64(odd), odd), 2 * t); };
    while (wide::cmp(side(2 * big_y + 1), four_s) <= 0) {
        if (wide::cmp(side(2 * big_y + 1), four_s) == 0) {
            if ((big_y & 1) != 0) ++big_y;
            break;
        }
        ++big_y;
    }
    while (big_y > 0 && wide::cmp(side(2 * big_y - 1), four_s) >= 0) {
        if (wide::cmp(side(2 * big_y - 1), four_s) == 0) {
            if ((big_y & 1) != 0) --big_y;
            break;
        }
        --big_y;
    }
    return std::ldexp(static_cast<double>(big_y), t + eb);  // one rounding at most: overflow to inf
}

}  // namespace velmora::math
