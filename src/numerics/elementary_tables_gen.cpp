// Writes elementary_tables.hpp, the constants of exp2, log2, log10 and their
// relatives beyond pow's tables, from MPFR at 2400 bits: the header as
// committed is this program's output, and the ctest elementary_tables
// regenerates it and compares the two byte for byte.
//
//   elementary_tables_gen                  print the header
//   elementary_tables_gen --write FILE     write it to FILE
//   elementary_tables_gen --check FILE     exit 1, naming the first differing
//                                          line, unless FILE is exactly the output
//
// Each double pair is the 2400-bit value rounded to nearest, then the rest
// rounded to nearest; each limb table is the value's binary expansion cut
// (truncated) after kLimbs 32-bit fraction limbs, the integer part first.
#include <sstream>
#include <string>

#include "numerics/tables_gen.hpp"

namespace {

using namespace velmora::tables_gen;
constexpr mpfr_prec_t kBits = 2400;
using Big = velmora::tables_gen::Big<kBits>;
constexpr int kLimbs = 64;  // fraction limbs of the accurate path's constants: 2048 bits

/// v as hi + lo, both rounded to nearest.
std::string pair(const Big& v) {
    const Pair p = split(v);
    std::ostringstream out;  // not "{" + ...: GCC 12 warns falsely (-Wrestrict) on that
    out << '{' << hex(p.hi) << ", " << hex(p.lo) << '}';
    return out.str();
}

/// v >= 0 as its integer limb and kLimbs fraction limbs, most significant first.
std::string integer_and_fraction_limbs(const Big& v) {
    std::ostringstream out;
    words(out, limbs(v, 0, kLimbs + 1), "    ");
    return out.str();
}

std::string header() {
    Big ln2, ln10, inv_ln2, inv_ln10;
    mpfr_const_log2(ln2.get(), MPFR_RNDN);
    mpfr_set_ui(ln10.get(), 10, MPFR_RNDN);
    mpfr_log(ln10.get(), ln10.get(), MPFR_RNDN);
    mpfr_ui_div(inv_ln2.get(), 1, ln2.get(), MPFR_RNDN);
    mpfr_ui_div(inv_ln10.get(), 1, ln10.get(), MPFR_RNDN);

    std::ostringstream out;
    out << "// Constants of exp2, log2 and log10 (exp.cpp, log.cpp) beyond pow's tables\n"
           "// (pow_tables.hpp), as hexadecimal literals. Written by\n"
           "// elementary_tables_gen.cpp: change the generator and regenerate, never edit\n"
           "// by hand (ctest elementary_tables checks that this file is the generator's output).\n"
           "#pragma once\n"
           "\n"
           "#include <cstdint>\n"
           "\n"
           "#include \"numerics/exact.hpp\"\n"
           "\n"
           "namespace velmora::math::elementary_tables {\n"
           "\n"
           "// Double-double constants of the fast paths: hi rounded to nearest, lo the\n"
           "// rest rounded to nearest (relative error below 2^-106).\n"
           "constexpr exact::Pair kLn2 = "
        << pair(ln2) << ";\nconstexpr exact::Pair kInvLn2 = " << pair(inv_ln2)
        << ";\nconstexpr exact::Pair kInvLn10 = " << pair(inv_ln10)
        << ";\n"
           "\n"
           "// The accurate path's constants: the integer limb, then "
        << kLimbs
        << " fraction limbs\n"
           "// (most significant first) of the binary expansion, truncated.\n"
           "constexpr int kConstantLimbs = "
        << kLimbs
        << ";\n"
           "// clang-format off\n"
           "constexpr std::uint32_t kInvLn2Limbs[] = {\n"
        << integer_and_fraction_limbs(inv_ln2)
        << "};\n"
           "constexpr std::uint32_t kInvLn10Limbs[] = {\n"
        << integer_and_fraction_limbs(inv_ln10)
        << "};\n"
           "// clang-format on\n"
           "\n"
           "}  // namespace velmora::math::elementary_tables\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv, "elementary_tables_gen", header); }
