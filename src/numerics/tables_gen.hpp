// What the MPFR table generators (pow_tables_gen.cpp, elementary_tables_gen.cpp,
// trig_tables_gen.cpp) share: the self-freeing MPFR number, exact conversion
// to doubles and 32-bit limbs, hexadecimal literals, and the command line
// (print, --write FILE, --check FILE). Built only into the generators.
#pragma once

#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::tables_gen {

/// The running generator's name, for its messages (set by run).
inline std::string program = "tables_gen";

/// Reports what went wrong and exits with status 2.
[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    std::exit(2);
}

/// A Bits-bit MPFR number that frees itself.
template <mpfr_prec_t Bits>
class Big {
public:
    Big() { mpfr_init2(v_, Bits); }
    explicit Big(double d) : Big() { mpfr_set_d(v_, d, MPFR_RNDN); }
    ~Big() { mpfr_clear(v_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

/// v as a double; the caller has made it one already, so nothing may be lost.
template <mpfr_prec_t Bits>
double exact_double(const Big<Bits>& v, const char* what) {
    const double d = mpfr_get_d(v.get(), MPFR_RNDN);
    if (mpfr_cmp_d(v.get(), d) != 0) die(std::string("not exact as a double: ") + what);
    return d;
}

/// v rounded to nearest double.
template <mpfr_prec_t Bits>
double nearest_double(const Big<Bits>& v) {
    return mpfr_get_d(v.get(), MPFR_RNDN);
}

/// v rounded to nearest with `bits` significant bits.
template <mpfr_prec_t Bits>
double nearest_with_bits(const Big<Bits>& v, mpfr_prec_t bits) {
    Big<Bits> t;
    mpfr_set(t.get(), v.get(), MPFR_RNDN);
    mpfr_prec_round(t.get(), bits, MPFR_RNDN);
    return exact_double(t, "short significand");
}

/// v - part, exactly (the working precision holds it for every value here).
template <mpfr_prec_t Bits>
void subtract(Big<Bits>& v, double part) {
    if (mpfr_sub_d(v.get(), v.get(), part, MPFR_RNDN) != 0) die("inexact subtraction");
}

struct Pair {
    double hi, lo;
};

/// hi = v rounded to nearest double, lo = the rest rounded to nearest.
template <mpfr_prec_t Bits>
Pair split(const Big<Bits>& v) {
    Big<Bits> rest;
    mpfr_set(rest.get(), v.get(), MPFR_RNDN);
    const double hi = nearest_double(v);
    subtract(rest, hi);
    return {hi, nearest_double(rest)};
}

/// floor(v 2^(32 k)) mod 2^32 for k = first..first + count - 1: the limbs of
/// v >= 0 from the most significant fraction limb down when first = 1, from
/// the integer limb (v < 2^32) when first = 0.
template <mpfr_prec_t Bits>
std::vector<std::uint32_t> limbs(const Big<Bits>& v, int first, int count) {
    if (first == 0 && mpfr_cmp_d(v.get(), 4294967296.0) >= 0) die("limb out of range");
    std::vector<std::uint32_t> out;
    Big<Bits> t;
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

/// A double as a C++ hexadecimal literal with 13 fraction digits
/// ("-0x1.82448a3880000p-7"), zero as "0x0.0p+0"; normal numbers only.
inline std::string hex(double d) {
    if (d == 0.0) return "0x0.0p+0";
    const std::uint64_t b = std::bit_cast<std::uint64_t>(d);
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) die("not a normal number");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s0x1.%013llxp%+d", (b >> 63) != 0 ? "-" : "",
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFFULL), biased - 1023);
    return buf;
}

/// A 32-bit word as "0x%08x".
inline std::string hex32(std::uint32_t w) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(w));
    return buf;
}

/// w as rows of six comma-terminated hexadecimal words, each row after indent.
inline void words(std::ostringstream& out, const std::vector<std::uint32_t>& w, const char* indent) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        out << (i % 6 == 0 ? indent : " ") << hex32(w[i]) << ',' << (i % 6 == 5 || i + 1 == w.size() ? "\n" : "");
    }
}

/// The first line where want and have differ (1-based), 0 if they are equal.
inline std::size_t first_difference(const std::string& want, const std::string& have) {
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

/// The generator's main: with no argument prints header(), with --write FILE
/// writes it to FILE, with --check FILE exits 1, naming the first differing
/// line, unless FILE is exactly header(); 2 on a usage or file error.
template <class MakeHeader>
int run(int argc, char** argv, const char* name, MakeHeader header) {
    program = name;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(argc == 1 || (argc == 3 && (mode == "--write" || mode == "--check")))) {
        std::fprintf(stderr, "usage: %s [--write FILE | --check FILE]\n", name);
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
                     "%s --write %s\n",
                     path.c_str(), line, name, path.c_str());
        return 1;
    }
    std::printf("%s: the generated tables, byte for byte\n", path.c_str());
    return 0;
}

}  // namespace velmora::tables_gen
