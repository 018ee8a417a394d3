// Writes pow_tables.hpp, the tables and constants of pow's fast path, from
// MPFR at 300 bits: the header as committed is this program's output, and the
// ctest pow_tables regenerates it and compares the two byte for byte.
//
//   pow_tables_gen                  print the header
//   pow_tables_gen --write FILE     write it to FILE
//   pow_tables_gen --check FILE     exit 1, naming the first differing line,
//                                   unless FILE is exactly the output
//
// Each value is made the way the header's comments say: an exact multiple of
// a power of two or a 9-bit number where the reduction needs one, rounded to
// nearest (ties to even) from the 300-bit value, and the rest of the 300-bit
// value rounded to nearest double. Every literal is checked to be exact before
// it is written.
#include <sstream>
#include <string>
#include <vector>

#include "numerics/tables_gen.hpp"

namespace {

using namespace velmora::tables_gen;
constexpr mpfr_prec_t kBits = 300;
using Big = velmora::tables_gen::Big<kBits>;

/// v rounded to the nearest multiple of 2^-q.
double nearest_multiple(const Big& v, int q) {
    Big t;
    mpfr_mul_2si(t.get(), v.get(), q, MPFR_RNDN);
    mpfr_rint(t.get(), t.get(), MPFR_RNDN);
    mpfr_div_2si(t.get(), t.get(), q, MPFR_RNDN);
    return exact_double(t, "multiple of a power of two");
}

/// hi = v rounded to a multiple of 2^-q (q = 0: to a double), lo = the rest
/// rounded to a double.
Pair split(const Big& v, int q) {
    Big rest;
    mpfr_set(rest.get(), v.get(), MPFR_RNDN);
    const double hi = q == 0 ? nearest_double(v) : nearest_multiple(v, q);
    subtract(rest, hi);
    return {hi, nearest_double(rest)};
}

// ----------------------------------------------------------------- the values

/// ln 2 at 300 bits.
void ln2(Big& out) { mpfr_const_log2(out.get(), MPFR_RNDN); }

/// kLogR1[i]: 1/m for the middle m of the i-th of 128 intervals of the
/// mantissa [1, 2), with nine bits; for i >= 53 (m >= 1.4140625) the reduction
/// takes m / 2, so the value is 2/m. Exactly 1 at both ends.
double log_r1(int i) {
    if (i == 0 || i == 127) return 1.0;
    Big m;
    mpfr_set_si(m.get(), 2 * i + 1, MPFR_RNDN);
    mpfr_div_2si(m.get(), m.get(), 8, MPFR_RNDN);  // (i + 1/2) / 128
    mpfr_add_ui(m.get(), m.get(), 1, MPFR_RNDN);
    Big r;
    mpfr_ui_div(r.get(), i >= 53 ? 2 : 1, m.get(), MPFR_RNDN);
    return nearest_with_bits(r, 9);
}

/// kLogR2[j + 80]: 1/(1 + j 2^-14) as a multiple of 2^-16, j = -80..175.
double log_r2(int j) {
    Big d;
    mpfr_set_si(d.get(), j, MPFR_RNDN);
    mpfr_div_2si(d.get(), d.get(), 14, MPFR_RNDN);
    mpfr_add_ui(d.get(), d.get(), 1, MPFR_RNDN);
    Big r;
    mpfr_ui_div(r.get(), 1, d.get(), MPFR_RNDN);
    return nearest_multiple(r, 16);
}

/// -log(r), hi a multiple of 2^-42.
Pair minus_log(double r) {
    Big v(r);
    mpfr_log(v.get(), v.get(), MPFR_RNDN);
    mpfr_neg(v.get(), v.get(), MPFR_RNDN);
    return split(v, 42);
}

/// 2^(i/256).
Pair exp2_step(int i) {
    Big v;
    mpfr_set_si(v.get(), i, MPFR_RNDN);
    mpfr_div_2si(v.get(), v.get(), 8, MPFR_RNDN);
    mpfr_exp2(v.get(), v.get(), MPFR_RNDN);
    return split(v, 0);
}

// ------------------------------------------------------------------- the text

void table(std::ostringstream& out, const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i % 4 == 0 ? "    " : " ") << hex(values[i]) << ',' << (i % 4 == 3 ? "\n" : "");
    }
}

void table(std::ostringstream& out, const std::vector<Pair>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i % 2 == 0 ? "    " : " ") << '{' << hex(values[i].hi) << ", " << hex(values[i].lo) << "},"
            << (i % 2 == 1 ? "\n" : "");
    }
}

std::string header() {
    std::vector<double> r1, r2;
    std::vector<Pair> t1, t2, e;
    for (int i = 0; i < 128; ++i) {
        r1.push_back(log_r1(i));
        t1.push_back(minus_log(r1.back()));
    }
    for (int j = -80; j <= 175; ++j) {
        r2.push_back(log_r2(j));
        t2.push_back(minus_log(r2.back()));
    }
    for (int i = 0; i < 256; ++i) e.push_back(exp2_step(i));

    Big l;
    ln2(l);
    const Pair ln2_parts = split(l, 42);
    Big step;
    mpfr_div_2si(step.get(), l.get(), 8, MPFR_RNDN);  // ln 2 / 256
    const double step_hi = nearest_multiple(step, 40);
    subtract(step, step_hi);
    const double step_mid = nearest_multiple(step, 72);
    subtract(step, step_mid);
    const double step_lo = nearest_double(step);
    Big inv;
    mpfr_ui_div(inv.get(), 256, l.get(), MPFR_RNDN);
    const double inv_step = nearest_double(inv);

    std::ostringstream out;
    out << "// The tables and constants of pow's fast path (pow.cpp), as hexadecimal\n"
           "// literals: 1/m approximations and their logarithms for the two-step log\n"
           "// reduction, 2^(i/256) for exp, and ln 2 in parts. Written by\n"
           "// pow_tables_gen.cpp: change the generator and regenerate, never edit by\n"
           "// hand (ctest pow_tables checks that this file is the generator's output).\n"
           "#pragma once\n"
           "\n"
           "#include \"numerics/exact.hpp\"\n"
           "\n"
           "namespace velmora::math::pow_tables {\n"
           "\n"
           "// Tables (computed at 300 bits with MPFR by pow_tables_gen.cpp, and\n"
           "// written out as hexadecimal literals). The log reduction: x = 2^e m with\n"
           "// m in [sqrt(2)/2, sqrt(2)), indexed by the top seven bits of the mantissa;\n"
           "// kLogR1[i] approximates 1/m with nine bits (exactly 1 at both ends, so that\n"
           "// log x near 1 carries no table term), leaving 1 + z with |z| < 2^-7; then\n"
           "// kLogR2[j] ~ 1/(1 + j 2^-14), j = -80..175, a multiple of 2^-16, leaving\n"
           "// |z2| < 2^-14.6. With these widths every product of the reduction is exact.\n"
           "// The high parts of the log tables are multiples of 2^-42, like kLn2Hi, so\n"
           "// that e ln 2 + log(1/r1) + log(1/r2) is exact in its high part.\n"
           "\n"
           "// clang-format off\n"
           "constexpr double kLogR1[] = {\n";
    table(out, r1);
    out << "};\n"
           "\n"
           "// -log(kLogR1[i]): hi a multiple of 2^-42, lo the rest.\n"
           "constexpr exact::Pair kLogT1[] = {\n";
    table(out, t1);
    out << "};\n"
           "\n"
           "constexpr double kLogR2[] = {\n";
    table(out, r2);
    out << "};\n"
           "\n"
           "// -log(kLogR2[j]): hi a multiple of 2^-42, lo the rest.\n"
           "constexpr exact::Pair kLogT2[] = {\n";
    table(out, t2);
    out << "};\n"
           "\n"
           "// 2^(i/256) as (hi, lo).\n"
           "constexpr exact::Pair kExp[] = {\n";
    table(out, e);
    out << "};\n"
           "// clang-format on\n"
           "\n"
           "// ln 2 = kLn2Hi + kLn2Lo, kLn2Hi a multiple of 2^-42: e * kLn2Hi is exact.\n"
           "constexpr double kLn2Hi = "
        << hex(ln2_parts.hi) << ";\nconstexpr double kLn2Lo = " << hex(ln2_parts.lo)
        << ";\n"
           "// ln 2 / 256 = kStepHi + kStepMid + kStepLo, kStepHi a multiple of 2^-40 and\n"
           "// kStepMid of 2^-72, so k * kStepHi and k * kStepMid are exact for |k| < 2^20.\n"
           "constexpr double kStepHi = "
        << hex(step_hi) << ";\nconstexpr double kStepMid = " << hex(step_mid)
        << ";\nconstexpr double kStepLo = " << hex(step_lo) << ";\nconstexpr double kInvStep = " << hex(inv_step)
        << ";  // 256 / ln 2\n"
           "\n"
           "}  // namespace velmora::math::pow_tables\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv, "pow_tables_gen", header); }
