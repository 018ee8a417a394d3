// Writes trig_tables.hpp, the tables and constants of sin, cos, tan, atan and
// atan2 (trig.cpp), from MPFR at 2000 bits: the header as committed is this
// program's output, and the ctest trig_tables regenerates it and compares the
// two byte for byte.
//
//   trig_tables_gen                  print the header
//   trig_tables_gen --write FILE     write it to FILE
//   trig_tables_gen --check FILE     exit 1, naming the first differing line,
//                                    unless FILE is exactly the output
//
// Doubles are rounded to nearest (ties to even) from the 2000-bit value, a
// double-double's low part is the rest rounded to nearest, and the Cody-Waite
// parts of pi/2 are rounded to 33 bits; fixed-point constants are truncated
// (rounded down) to their last 32-bit limb. Every literal is checked to be
// exact before it is written.
#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr mpfr_prec_t kBits = 2000;
// The accurate path's fixed point: 12 fraction limbs of 32 bits.
constexpr int kFracLimbs = 12;
// 2/pi to 48 limbs (1536 bits): enough for the reduction of 2^1024 with 12
// fraction limbs and 3 guard limbs (trig.cpp, payne_hanek).
constexpr int kTwoOverPiLimbs = 48;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "trig_tables_gen: %s\n", what.c_str());
    std::exit(2);
}

/// A 2000-bit MPFR number that frees itself.
class Big {
public:
    Big() { mpfr_init2(v_, kBits); }
    ~Big() { mpfr_clear(v_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

double exact_double(const Big& v) {
    const double d = mpfr_get_d(v.get(), MPFR_RNDN);
    if (mpfr_cmp_d(v.get(), d) != 0) die("not exact as a double");
    return d;
}

/// v rounded to nearest with `bits` significant bits.
double nearest_with_bits(const Big& v, mpfr_prec_t bits) {
    Big t;
    mpfr_set(t.get(), v.get(), MPFR_RNDN);
    mpfr_prec_round(t.get(), bits, MPFR_RNDN);
    const double d = exact_double(t);
    mpfr_set_prec(t.get(), kBits);
    return d;
}

struct Pair {
    double hi, lo;
};

/// hi = v rounded to nearest double, lo = the rest rounded to nearest.
Pair split(const Big& v) {
    Big rest;
    const double hi = mpfr_get_d(v.get(), MPFR_RNDN);
    if (mpfr_sub_d(rest.get(), v.get(), hi, MPFR_RNDN) != 0) die("inexact subtraction");
    return {hi, mpfr_get_d(rest.get(), MPFR_RNDN)};
}

/// floor(v 2^(32 k)) mod 2^32 for k = first..first + count - 1: the limbs of v
/// from the most significant fraction limb down when first = 1.
std::vector<std::uint32_t> limbs(const Big& v, int first, int count) {
    std::vector<std::uint32_t> out;
    Big t;
    for (int k = first; k < first + count; ++k) {
        mpfr_mul_2si(t.get(), v.get(), 32 * k, MPFR_RNDN);
        mpfr_rint_floor(t.get(), t.get(), MPFR_RNDN);
        mpfr_div_2si(t.get(), t.get(), 32, MPFR_RNDN);
        mpfr_frac(t.get(), t.get(), MPFR_RNDN);
        mpfr_mul_2si(t.get(), t.get(), 32, MPFR_RNDN);
        out.push_back(static_cast<std::uint32_t>(mpfr_get_ui(t.get(), MPFR_RNDN)));
    }
    return out;
}

/// v in the accurate path's layout: least significant limb first, 12
/// fraction limbs then the integer limb (v < 2^32), truncated.
std::vector<std::uint32_t> fixed(const Big& v) {
    std::vector<std::uint32_t> out = limbs(v, 0, kFracLimbs + 1);
    std::vector<std::uint32_t> little(out.rbegin(), out.rend());
    return little;
}

std::string hex(double d) {
    if (d == 0.0) return "0x0.0p+0";
    const std::uint64_t b = std::bit_cast<std::uint64_t>(d);
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) die("not a normal number");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s0x1.%013llxp%+d", (b >> 63) != 0 ? "-" : "",
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFFULL), biased - 1023);
    return buf;
}

std::string hex32(std::uint32_t w) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(w));
    return buf;
}

void words(std::ostringstream& out, const std::vector<std::uint32_t>& w, const char* indent) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        out << (i % 6 == 0 ? indent : " ") << hex32(w[i]) << ',' << (i % 6 == 5 || i + 1 == w.size() ? "\n" : "");
    }
}

std::string header() {
    Big pi, half_pi, v, t;
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_div_2ui(half_pi.get(), pi.get(), 1, MPFR_RNDN);

    std::ostringstream out;
    out << "// The tables and constants of sin, cos, tan, atan and atan2 (trig.cpp), as\n"
           "// hexadecimal literals: 2/pi for the Payne-Hanek reduction, pi/2 in parts\n"
           "// for Cody-Waite's, sin and cos at j/256 and atan at j/256 for the fast\n"
           "// paths, and pi, pi/2 and atan(j/64) in fixed point for the accurate path.\n"
           "// Written by trig_tables_gen.cpp from MPFR at 2000 bits: change the\n"
           "// generator and regenerate, never edit by hand (ctest trig_tables checks\n"
           "// that this file is the generator's output).\n"
           "#pragma once\n"
           "\n"
           "#include <cstdint>\n"
           "\n"
           "#include \"numerics/exact.hpp\"\n"
           "\n"
           "namespace velmora::math::trig_tables {\n"
           "\n"
           "// clang-format off\n"
           "// 2/pi = sum kTwoOverPi[i] 2^(-32 (i + 1)), truncated: the first 1536 bits.\n"
           "constexpr std::uint32_t kTwoOverPi[] = {\n";
    Big two_over_pi;
    mpfr_ui_div(two_over_pi.get(), 2, pi.get(), MPFR_RNDN);
    words(out, limbs(two_over_pi, 1, kTwoOverPiLimbs), "    ");
    out << "};\n"
           "\n"
           "// sin(j/256) and cos(j/256), j = 0..203, each as (hi, lo).\n"
           "struct SinCosEntry {\n"
           "    double sin_hi, sin_lo, cos_hi, cos_lo;\n"
           "};\n"
           "constexpr SinCosEntry kSinCos[] = {\n";
    for (int j = 0; j <= 203; ++j) {
        mpfr_set_si(v.get(), j, MPFR_RNDN);
        mpfr_div_2ui(v.get(), v.get(), 8, MPFR_RNDN);
        mpfr_sin(t.get(), v.get(), MPFR_RNDN);
        const Pair s = split(t);
        mpfr_cos(t.get(), v.get(), MPFR_RNDN);
        const Pair c = split(t);
        out << "    {" << hex(s.hi) << ", " << hex(s.lo) << ", " << hex(c.hi) << ", " << hex(c.lo) << "},\n";
    }
    out << "};\n"
           "\n"
           "// atan(j/256), j = 0..256, as (hi, lo).\n"
           "constexpr exact::Pair kAtan[] = {\n";
    for (int j = 0; j <= 256; ++j) {
        mpfr_set_si(v.get(), j, MPFR_RNDN);
        mpfr_div_2ui(v.get(), v.get(), 8, MPFR_RNDN);
        mpfr_atan(t.get(), v.get(), MPFR_RNDN);
        const Pair a = split(t);
        out << (j % 2 == 0 ? "    " : " ") << '{' << hex(a.hi) << ", " << hex(a.lo) << "},"
            << (j % 2 == 1 || j == 256 ? "\n" : "");
    }
    out << "};\n"
           "\n"
           "// The accurate path's fixed point: 12 fraction limbs and the integer limb,\n"
           "// least significant first, truncated. atan(j/64), j = 0..64; pi/2; pi.\n"
           "constexpr std::uint32_t kAtanFixed[][13] = {\n";
    for (int j = 0; j <= 64; ++j) {
        mpfr_set_si(v.get(), j, MPFR_RNDN);
        mpfr_div_2ui(v.get(), v.get(), 6, MPFR_RNDN);
        mpfr_atan(t.get(), v.get(), MPFR_RNDN);
        out << "    {\n";
        words(out, fixed(t), "        ");
        out << "    },\n";
    }
    out << "};\n"
           "constexpr std::uint32_t kHalfPiFixed[] = {\n";
    words(out, fixed(half_pi), "    ");
    out << "};\n"
           "constexpr std::uint32_t kPiFixed[] = {\n";
    words(out, fixed(pi), "    ");
    out << "};\n"
           "// clang-format on\n"
           "\n";

    // Cody-Waite: pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3 + kHalfPi4 + (< 2^-170),
    // the first two with 33 bits so that k * part is exact for k < 2^20.
    Big rest;
    mpfr_set(rest.get(), half_pi.get(), MPFR_RNDN);
    double parts[4];
    for (int i = 0; i < 4; ++i) {
        parts[i] = i < 2 ? nearest_with_bits(rest, 33) : mpfr_get_d(rest.get(), MPFR_RNDN);
        if (mpfr_sub_d(rest.get(), rest.get(), parts[i], MPFR_RNDN) != 0) die("inexact subtraction");
    }
    const Pair hp = split(half_pi);
    const Pair p = split(pi);
    mpfr_ui_div(t.get(), 2, pi.get(), MPFR_RNDN);
    const double two_over_pi_d = mpfr_get_d(t.get(), MPFR_RNDN);
    mpfr_mul_ui(t.get(), pi.get(), 3, MPFR_RNDN);
    mpfr_div_2ui(t.get(), t.get(), 2, MPFR_RNDN);
    const double three_quarter_pi = mpfr_get_d(t.get(), MPFR_RNDN);

    out << "// pi/2 for Cody-Waite's reduction: kHalfPi1 and kHalfPi2 have 33 bits, so\n"
           "// that k kHalfPi1 and k kHalfPi2 are exact for |k| < 2^20; the four parts\n"
           "// sum to pi/2 within 2^-170.\n"
           "constexpr double kHalfPi1 = "
        << hex(parts[0]) << ";\nconstexpr double kHalfPi2 = " << hex(parts[1])
        << ";\nconstexpr double kHalfPi3 = " << hex(parts[2]) << ";\nconstexpr double kHalfPi4 = " << hex(parts[3])
        << ";\n"
           "// 2/pi rounded; pi/2 and pi as (hi, lo); 3 pi/4 rounded.\n"
           "constexpr double kTwoOverPiDouble = "
        << hex(two_over_pi_d) << ";\nconstexpr exact::Pair kHalfPi = {" << hex(hp.hi) << ", " << hex(hp.lo)
        << "};\nconstexpr exact::Pair kPi = {" << hex(p.hi) << ", " << hex(p.lo)
        << "};\nconstexpr double kThreeQuarterPi = " << hex(three_quarter_pi)
        << ";\n"
           "\n"
           "}  // namespace velmora::math::trig_tables\n";
    return out.str();
}

/// The first line where want and have differ (1-based), 0 if they are equal.
std::size_t first_difference(const std::string& want, const std::string& have) {
    std::istringstream a(want), b(have);
    std::string la, lb;
    for (std::size_t line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) return want == have ? 0 : line;
        if (more_a != more_b || la != lb) {
            std::fprintf(stderr, "line %zu:\n  generated: %s\n  file:      %s\n", line, more_a ? la.c_str() : "(end)",
                         more_b ? lb.c_str() : "(end)");
            return line;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(argc == 1 || (argc == 3 && (mode == "--write" || mode == "--check")))) {
        std::fprintf(stderr, "usage: trig_tables_gen [--write FILE | --check FILE]\n");
        return 2;
    }
    const std::string text = header();
    mpfr_free_cache();
    if (argc == 1) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    const std::string path = argv[2];
    if (mode == "--write") {
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out) die("cannot write " + path);
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::ostringstream have;
    have << in.rdbuf();
    if (const std::size_t line = first_difference(text, have.str()); line != 0) {
        std::fprintf(stderr,
                     "%s differs from the generated tables at line %zu; regenerate it with "
                     "trig_tables_gen --write %s\n",
                     path.c_str(), line, path.c_str());
        return 1;
    }
    std::printf("%s: the generated tables, byte for byte\n", path.c_str());
    return 0;
}
