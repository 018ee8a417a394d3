// The processor's instruction sets and the core's choice among them.
#include "platform/cpu.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmora::cpu {

namespace {

/// The widest instruction set this processor supports.
Isa widest_supported() noexcept {
    // Tested widest first: a processor that passes the avx512 test passes the avx2 one too, so the
    // reverse order would never reach avx512.
    if (supports(Isa::avx512)) return Isa::avx512;
    if (supports(Isa::avx2)) return Isa::avx2;
    return Isa::baseline;
}

/// VELMORA_ISA as it was when first read; empty and unset are told apart.
struct Setting {
    bool present = false;
    std::string value;
};

const Setting& setting() noexcept {
    // Read once; C++ makes the first initialisation thread-safe.
    static const Setting read = [] {
        Setting s;
        if (const char* v = std::getenv("VELMORA_ISA")) {
            s.present = true;
            // Copied because a later setenv may invalidate getenv's pointer, while isa_setting()
            // hands out a pointer that must last.
            s.value = v;
        }
        return s;
    }();
    return read;
}

}  // namespace

bool supports(Isa isa) noexcept {
#if VELMORA_X86_DISPATCH
    // Fills the data __builtin_cpu_supports reads; needed if a static initialiser gets here early,
    // harmless when repeated.
    __builtin_cpu_init();
    switch (isa) {
        case Isa::baseline:
            return true;
        case Isa::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case Isa::avx512:
            // Requiring avx2 and fma as well keeps the sets nested, so any path narrower than a
            // supported one can run too.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx2") &&
                   __builtin_cpu_supports("fma");
    }
    return false;
#else
    return isa == Isa::baseline;
#endif
}

Isa choose_isa(const char* value) noexcept {
    const Isa widest = widest_supported();
    if (value == nullptr) return widest;
    for (Isa cap : kAllIsas) {
        // The match is exact and case-sensitive. min relies on the enum running narrowest first:
        // with widest avx2, "avx512" gives avx2 and "baseline" gives baseline.
        if (std::strcmp(value, isa_name(cap)) == 0) return std::min(cap, widest);
    }
    return widest;  // not a name we know: ignored
}

Isa best_isa() noexcept {
    static const Isa chosen = choose_isa(isa_setting());
    return chosen;
}

std::vector<std::string> features() {
    std::vector<std::string> found;
#if VELMORA_X86_DISPATCH
    __builtin_cpu_init();
    // Each feature is tested alone, so "avx2" can be listed without "fma" although
    // supports(Isa::avx2) is then false.
    if (__builtin_cpu_supports("avx2")) found.emplace_back("avx2");
    if (__builtin_cpu_supports("fma")) found.emplace_back("fma");
    if (__builtin_cpu_supports("avx512f")) found.emplace_back("avx512f");
    if (__builtin_cpu_supports("avx512vl")) found.emplace_back("avx512vl");
    if (__builtin_cpu_supports("avx512dq")) found.emplace_back("avx512dq");
#endif
    return found;
}

const char* isa_setting() noexcept {
    const Setting& s = setting();
    return s.present ? s.value.c_str() : nullptr;
}

// choose_isa() compares against these strings, so changing one changes what VELMORA_ISA accepts.
const char* isa_name(Isa isa) noexcept {
    switch (isa) {
        case Isa::baseline:
            return "baseline";
        case Isa::avx2:
            return "avx2";
        case Isa::avx512:
            return "avx512";
    }
    return "baseline";
}

}  // namespace velmora::cpu
