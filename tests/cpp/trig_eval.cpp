// Prints velmora::math's sin, cos, tan, atan or atan2 of arguments read from
// stdin, for a check against MPFR outside C++ (tests/test_trig_mpfr.py,
// tools/check_trig.py). Every argument and result is the 16 hexadecimal
// digits of a double's bits, one call per line:
//
//   trig_eval sin|cos|tan|atan     reads "xbits", writes "resultbits"
//   trig_eval atan2                reads "ybits xbits", writes "resultbits"
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numerics/trig.hpp"

namespace {

double from_hex(const char* s) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(std::strtoull(s, nullptr, 16)));
}

}  // namespace

int main(int argc, char** argv) {
    namespace vm = velmora::math;
    const char* name = argc == 2 ? argv[1] : "";
    double (*unary)(double) noexcept = nullptr;
    if (std::strcmp(name, "sin") == 0) unary = vm::sin;
    if (std::strcmp(name, "cos") == 0) unary = vm::cos;
    if (std::strcmp(name, "tan") == 0) unary = vm::tan;
    if (std::strcmp(name, "atan") == 0) unary = vm::atan;
    const bool binary = std::strcmp(name, "atan2") == 0;
    if (unary == nullptr && !binary) {
        std::fprintf(stderr, "usage: trig_eval sin|cos|tan|atan|atan2 < arguments\n");
        return 2;
    }
    char a[64], b[64];
    while (std::scanf("%63s", a) == 1) {
        double r;
        if (binary) {
            if (std::scanf("%63s", b) != 1) return 2;
            r = vm::atan2(from_hex(a), from_hex(b));
        } else {
            r = unary(from_hex(a));
        }
        std::printf("%016" PRIx64 "\n", std::bit_cast<std::uint64_t>(r));
    }
    return 0;
}
