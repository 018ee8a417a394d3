// velmora::math::soft_fma against the C library's fma, bit for bit. On glibc
// std::fma is correctly rounded (the hardware instruction or an exact
// emulation), so it is the oracle here. The default run checks about 9
// million triples: random bit patterns, products near overflow and underflow,
// subnormal results, exact and near cancellation, a c far above or below a * b,
// results exactly halfway between two doubles or two subnormals and just off
// those midpoints, and every combination of zeros, infinities and NaN.
// VELMORA_FMA_SCALE=k multiplies the random counts by k.
//
// For platforms whose own fma cannot be the oracle (Windows):
//   test_fma --write FILE [per-class]   writes triples and glibc's results
//   test_fma --check FILE               checks soft_fma and math::fma against them
// and test_fma --bench times soft_fma and std::fma (not run by ctest).
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "numerics/fma.hpp"

namespace {

using u64 = std::uint64_t;

u64 bits(double d) { return std::bit_cast<u64>(d); }
double from_bits(u64 b) { return std::bit_cast<double>(b); }
bool same_bits(double x, double y) { return (std::isnan(x) && std::isnan(y)) || bits(x) == bits(y); }

std::mt19937_64 rng(20261214);

// sign * (1 + fraction / 2^52) * 2^e for -1022 <= e <= 1023, or the subnormal
// fraction * 2^-1074 (sign applied) when e < -1022 (then only the fraction's
// bits that fit survive, shifted).
double make(bool negative, int e, u64 fraction) {
    fraction &= 0x000FFFFFFFFFFFFFULL;
    const u64 sign = negative ? 0x8000000000000000ULL : 0;
    if (e >= -1022) return from_bits(sign | (static_cast<u64>(e + 1023) << 52) | fraction);
    const int shift = -1022 - e;  // subnormal: (2^52 + fraction) >> shift
    const u64 m = shift > 53 ? 0 : ((fraction | (1ULL << 52)) >> shift);
    return from_bits(sign | m);
}

int uniform_int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool coin() { return (rng() & 1) != 0; }
// A random double with exponent in [lo, hi] and a random 52-bit fraction.
double random_double(int lo, int hi) { return make(coin(), uniform_int(lo, hi), rng()); }
// The same with only the top `keep` fraction bits random (a short significand).
double short_double(int lo, int hi, int keep) {
    const u64 f = keep == 0 ? 0 : (rng() >> (64 - keep)) << (52 - keep);
    return make(coin(), uniform_int(lo, hi), f);
}

struct Triple {
    double a, b, c;
};

long scale() {
    const char* s = std::getenv("VELMORA_FMA_SCALE");
    return s ? std::atol(s) : 1;
}

// Each generator gives one random triple of its class.
using Generator = Triple (*)();

const struct {
    const char* name;
    Generator next;
} kClasses[] = {
    {"random bit patterns", [] { return Triple{from_bits(rng()), from_bits(rng()), from_bits(rng())}; }},
    {"random finite, all exponents",
     [] { return Triple{random_double(-1074, 1023), random_double(-1074, 1023), random_double(-1074, 1023)}; }},
    {"product and sum near overflow",
     [] {
         const int ea = uniform_int(-60, 1023);
         const int eb = uniform_int(1000, 1026) - ea;
         return Triple{random_double(ea, ea), random_double(eb, eb), random_double(960, 1023)};
     }},
    {"product near underflow, subnormal results",
     [] {
         const int ea = uniform_int(-1074, 200);
         const int eb = uniform_int(-1130, -1000) - ea;
         const int ec = uniform_int(-1074, -1000);
         return Triple{random_double(ea, ea), random_double(std::max(eb, -1074), std::max(eb, -1074)),
                       random_double(ec, ec)};
     }},
    {"cancellation: c = -RN(a * b) and exact products",
     [] {
         // Short significands make a * b exact often, so the sum is exactly zero.
         const bool exact = coin();
         const int ea = uniform_int(-700, 700);
         const int eb = uniform_int(-700, 700);
         const double a = exact ? short_double(ea, ea, 20) : random_double(ea, ea);
         const double b = exact ? short_double(eb, eb, 20) : random_double(eb, eb);
         const double p = a * b;
         return Triple{a, b, coin() ? -p : -p * (1.0 + 0x1p-52 * uniform_int(-3, 3))};
     }},
    {"c far above or below a * b",
     [] {
         const int ea = uniform_int(-500, 500);
         const int eb = uniform_int(-500, 500);
         const int gap = coin() ? uniform_int(40, 130) : -uniform_int(40, 130);
         const int ec = std::clamp(ea + eb + gap, -1074, 1023);
         return Triple{random_double(ea, ea), random_double(eb, eb), random_double(ec, ec)};
     }},
    {"halfway between two doubles, and just off",
     [] {
         // a * b = odd * ulp(c) / 2 (times 1 + tiny when b is not a power of two).
         const int ec = uniform_int(-900, 1000);
         const double c = random_double(ec, ec);
         const double a = static_cast<double>(2 * uniform_int(0, 1 << 20) + 1) * (coin() ? 1.0 : -1.0);
         const int eb = ec - 53;
         const u64 off = coin() ? 0 : static_cast<u64>(uniform_int(1, 3));
         return Triple{a, make(coin(), eb, off), c};
     }},
    {"halfway between two subnormals, and just off",
     [] {
         // c = J * 2^-1074, a * b = odd * 2^-1075 * (1 + k * 2^-52): the scaled
         // first rounding can land on the midpoint of the subnormal grid.
         const u64 j = rng() >> uniform_int(12, 63);
         const double c = from_bits((coin() ? 0x8000000000000000ULL : 0) | std::max<u64>(j, 1));
         const double odd = static_cast<double>(2 * uniform_int(0, 1 << 10) + 1);
         const double a = odd * make(coin(), -30, static_cast<u64>(uniform_int(0, 3)));
         return Triple{a, make(false, -1045, 0), c};
     }},
    {"subnormal results from normal operands",
     [] {
         const int ea = uniform_int(-560, -460);
         const int eb = uniform_int(-1075, -1022) - ea;
         const double a = random_double(ea, ea);
         const double b = random_double(eb, eb);
         // c cancels most of a * b, or sits anywhere in the subnormals
         return Triple{a, b, coin() ? -(a * b) * (1.0 + 0x1p-40 * uniform_int(-9, 9)) : random_double(-1074, -1023)};
     }},
};

constexpr long kPerClass = 1'000'000;

long checked = 0;
int shown = 0;

void report_mismatch(const char* what, const Triple& t, double got, double want) {
    char text[256];
    std::snprintf(text, sizeof text, "%s: fma(%a, %a, %a) = %a, want %a", what, t.a, t.b, t.c, got, want);
    if (shown++ < 20)
        velmora::test::fail(__FILE__, __LINE__, text);
    else
        ++velmora::test::failures;
}

void compare(const Triple& t) {
    ++checked;
    const double want = std::fma(t.a, t.b, t.c);
    const double got = velmora::math::soft_fma(t.a, t.b, t.c);
    if (!same_bits(got, want)) report_mismatch("soft_fma", t, got, want);
}

// Every combination of values where the special cases live.
void check_specials() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double least = std::numeric_limits<double>::min();
    const double most = std::numeric_limits<double>::max();
    // The last three: 1 + ulp(1), 1 - ulp(1)/2 and the largest subnormal.
    // clang-format off
    const double values[] = {0.0, -0.0, inf, -inf, nan, 1.0, -1.0, 0.5, 3.0, tiny, -tiny, least, -least, most, -most,
                             0x1p-537, 0x1p-538, 0x1p512, -0x1p512, 0x1.8p-1074,
                             0x1.0000000000001p0, 0x1.fffffffffffffp-1, 0x0.fffffffffffffp-1022};
    // clang-format on
    for (double a : values)
        for (double b : values)
            for (double c : values) compare({a, b, c});
    // Named cases with their results written out.
    CHECK(bits(velmora::math::soft_fma(1.0, -0.0, 0.0)) == bits(0.0));
    CHECK(bits(velmora::math::soft_fma(-1.0, 0.0, -0.0)) == bits(-0.0));
    CHECK(bits(velmora::math::soft_fma(2.0, 3.0, -6.0)) == bits(0.0));  // exact cancellation is +0
    CHECK(std::isnan(velmora::math::soft_fma(inf, 0.0, 1.0)));
    CHECK(std::isnan(velmora::math::soft_fma(inf, 1.0, -inf)));
    CHECK(velmora::math::soft_fma(most, 2.0, -inf) == -inf);  // the finite product does not overflow first
    CHECK(velmora::math::soft_fma(most, 2.0, -most) == most);
    CHECK(velmora::math::soft_fma(0x1p-600, 0x1p-600, 0x1p-1074) == 0x1p-1074);
    CHECK(velmora::math::soft_fma(1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0) == -0x1p-104);
    // 2^-1075 + 2^-1127 lies just above halfway to the least subnormal.
    CHECK(velmora::math::soft_fma(0x1p-538 * (1.0 + 0x1p-52), 0x1p-537, 0.0) == 0x1p-1074);
    CHECK(velmora::math::soft_fma(0x1p-538 * (1.0 + 0x1p-52), 0x1p-537, 0x1p-1073) == 0x1.8p-1073);
}

void check_random() {
    const long n = kPerClass * scale();
    for (const auto& cls : kClasses) {
        const long before = velmora::test::failures;
        for (long i = 0; i < n; ++i) compare(cls.next());
        std::printf("%-48s %ld triples, %ld mismatches\n", cls.name, n, velmora::test::failures - before);
    }
}

// The table stores each double as 8 bytes, least significant first, so that
// one written on one machine can be read on any other.
void put(std::FILE* f, double x) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits(x) >> (8 * i));
    std::fwrite(b, sizeof b, 1, f);
}

bool get(std::FILE* f, double& x) {
    unsigned char b[8];
    if (std::fread(b, sizeof b, 1, f) != 1) return false;
    u64 u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<u64>(b[i]) << (8 * i);
    x = from_bits(u);
    return true;
}

int write_table(const char* path, long per_class) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 2;
    long rows = 0;
    for (const auto& cls : kClasses)
        for (long i = 0; i < per_class; ++i) {
            const Triple t = cls.next();
            for (double x : {t.a, t.b, t.c, std::fma(t.a, t.b, t.c)}) put(f, x);
            ++rows;
        }
    std::fclose(f);
    std::printf("wrote %ld triples with glibc's fma to %s\n", rows, path);
    return 0;
}

int check_table(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 2;
    double row[4];
    long rows = 0, library_wrong = 0;
    while (get(f, row[0]) && get(f, row[1]) && get(f, row[2]) && get(f, row[3])) {
        ++rows;
        const Triple t{row[0], row[1], row[2]};
        const double soft = velmora::math::soft_fma(t.a, t.b, t.c);
        const double chosen = velmora::math::fma(t.a, t.b, t.c);
        if (!same_bits(soft, row[3])) report_mismatch("soft_fma", t, soft, row[3]);
        if (!same_bits(chosen, row[3])) report_mismatch("math::fma", t, chosen, row[3]);
        if (!same_bits(std::fma(t.a, t.b, t.c), row[3])) ++library_wrong;
    }
    std::fclose(f);
    std::printf("checked %ld triples: %d mismatches of soft_fma or math::fma; the C library's fma differs on %ld\n",
                rows, velmora::test::failures, library_wrong);
    CHECK(rows > 0);
    return velmora::test::report();
}

// ns per call over normal-range triples (a timing, so never part of ctest).
void bench() {
    constexpr int kN = 1 << 16;
    std::vector<double> a(kN), b(kN), c(kN);
    for (int i = 0; i < kN; ++i) {
        a[i] = random_double(-20, 20);
        b[i] = random_double(-20, 20);
        c[i] = random_double(-40, 40);
    }
    auto time = [&](const char* name, auto f) {
        double sink = 0.0;
        const auto start = std::chrono::steady_clock::now();
        constexpr int kRounds = 200;
        for (int r = 0; r < kRounds; ++r)
            for (int i = 0; i < kN; ++i) sink += f(a[i], b[i], c[i]);
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        std::printf("%-10s %.2f ns/call (checksum %a)\n", name, spent.count() / (double(kRounds) * kN), sink);
    };
    time("std::fma", [](double x, double y, double z) { return std::fma(x, y, z); });
    time("soft_fma", [](double x, double y, double z) { return velmora::math::soft_fma(x, y, z); });
    time("math::fma", [](double x, double y, double z) { return velmora::math::fma(x, y, z); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
        return write_table(argv[2], argc >= 4 ? std::atol(argv[3]) : 100'000);
    if (argc >= 3 && std::strcmp(argv[1], "--check") == 0) return check_table(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--bench") == 0) {
        bench();
        return 0;
    }
    check_specials();
    check_random();
    std::printf("checked %ld triples\n", checked);
    return velmora::test::report();
}
