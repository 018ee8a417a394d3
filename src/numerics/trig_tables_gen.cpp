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
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/tables_gen.hpp"

namespace {

using namespace velmora::tables_gen;
constexpr mpfr_prec_t kBits = 2000;
using Big = velmora::tables_gen::Big<kBits>;
// The accurate path's fixed point: 12 fraction limbs of 32 bits.
constexpr int kFracLimbs = 12;
// 2/pi to 48 limbs (1536 bits): enough for the reduction of 2^1024 with 12
// fraction limbs and 3 guard limbs (trig.cpp, payne_hanek).
constexpr int kTwoOverPiLimbs = 48;

/// v in the accurate path's layout: least significant limb first, 12
/// fraction limbs then the integer limb (v < 2^32), truncated.
std::vector<std::uint32_t> fixed(const Big& v) {
    std::vector<std::uint32_t> out = limbs(v, 0, kFracLimbs + 1);
    std::vector<std::uint32_t> little(out.rbegin(), out.rend());
    return little;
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
        parts[i] = i < 2 ? nearest_with_bits(rest, 33) : nearest_double(rest);
        subtract(rest, parts[i]);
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

}  // namespace

int main(int argc, char** argv) { return run(argc, argv, "trig_tables_gen", header); }
