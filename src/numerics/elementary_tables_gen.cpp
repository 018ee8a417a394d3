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
#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr mpfr_prec_t kBits = 2400;
constexpr int kLimbs = 64;  // fraction limbs of the accurate path's constants: 2048 bits

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "elementary_tables_gen: %s\n", what.c_str());
    std::exit(2);
}

/// A 2400-bit MPFR number that frees itself.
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

/// v as hi + lo, both rounded to nearest.
std::string pair(const Big& v) {
    const double hi = mpfr_get_d(v.get(), MPFR_RNDN);
    Big rest;
    if (mpfr_sub_d(rest.get(), v.get(), hi, MPFR_RNDN) != 0) die("inexact subtraction");
    const double lo = mpfr_get_d(rest.get(), MPFR_RNDN);
    return "{" + hex(hi) + ", " + hex(lo) + "}";
}

/// v >= 0 as its integer limb and kLimbs fraction limbs, most significant first.
std::string limbs(const Big& v) {
    Big t;
    mpfr_set(t.get(), v.get(), MPFR_RNDN);
    std::ostringstream out;
    for (int i = 0; i <= kLimbs; ++i) {
        Big whole;
        mpfr_floor(whole.get(), t.get());
        const unsigned long limb = mpfr_get_ui(whole.get(), MPFR_RNDN);
        if (limb > 0xFFFFFFFFUL) die("limb out of range");
        mpfr_sub(t.get(), t.get(), whole.get(), MPFR_RNDN);
        mpfr_mul_2si(t.get(), t.get(), 32, MPFR_RNDN);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08lx", limb);
        out << (i % 6 == 0 ? "    " : " ") << buf << ',' << (i % 6 == 5 || i == kLimbs ? "\n" : "");
    }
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
        << limbs(inv_ln2)
        << "};\n"
           "constexpr std::uint32_t kInvLn10Limbs[] = {\n"
        << limbs(inv_ln10)
        << "};\n"
           "// clang-format on\n"
           "\n"
           "}  // namespace velmora::math::elementary_tables\n";
    return out.str();
}

/// The first line where want and have differ (1-based), 0 if they are equal.
std::size_t first_difference(const std::string& want, const std::string& have) {
    std::istringstream a(want), b(have);
    std::string la, lb;
    for (std::size_t line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) return want == have ? 0 : line;  // a missing last newline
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
        std::fprintf(stderr, "usage: elementary_tables_gen [--write FILE | --check FILE]\n");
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
                     "elementary_tables_gen --write %s\n",
                     path.c_str(), line, path.c_str());
        return 1;
    }
    std::printf("%s: the generated tables, byte for byte\n", path.c_str());
    return 0;
}
