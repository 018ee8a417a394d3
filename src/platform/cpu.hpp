// The processor's instruction sets, and the one choice of which the core uses:
// the kernels and pow both take it from here, so VELMORA_ISA governs every
// run-time choice of code path.
//
// The core is built for the architecture's baseline. On x86-64 (GCC and clang,
// not Windows, where GCC cannot keep 32- and 64-byte stack slots aligned) the
// kernels are compiled again for AVX2 and AVX-512 and pow again for FMA, and
// the path is chosen at run time; every path gives the same bits. Elsewhere
// (aarch64, s390x, i686, Windows) there is the baseline path only.
#pragma once

#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
/// Whether wider copies of the kernels and pow are built and dispatched at run time.
#define VELMORA_X86_DISPATCH 1
#else
#define VELMORA_X86_DISPATCH 0
#endif

#if defined(__FMA__) || defined(__ARM_FEATURE_FMA) || defined(__FP_FAST_FMA)
/// Whether the compiler may use a fused multiply-add instruction in every
/// function (aarch64; x86-64 built with -mfma or -march=haswell and later).
#define VELMORA_BASELINE_FMA 1
#else
#define VELMORA_BASELINE_FMA 0
#endif

namespace velmora::cpu {

/// Instruction sets with code paths of their own, narrowest first. avx2
/// includes FMA.
enum class Isa { baseline, avx2, avx512 };

/// Every path, narrowest first.
inline constexpr Isa kAllIsas[] = {Isa::baseline, Isa::avx2, Isa::avx512};

/// Whether this build has code for isa (baseline always; the wider paths on
/// x86-64 with GCC or clang, not on Windows).
[[nodiscard]] constexpr bool built(Isa isa) noexcept { return isa == Isa::baseline || VELMORA_X86_DISPATCH; }

/// Whether this build has code for isa and this processor and its operating
/// system can run it.
[[nodiscard]] bool supports(Isa isa) noexcept;

/// The path the core uses: the widest this processor supports, capped by the
/// environment variable VELMORA_ISA (read once, on first use).
[[nodiscard]] Isa best_isa() noexcept;

/// The rule best_isa() applies to VELMORA_ISA's value (nullptr when unset):
/// "baseline", "avx2" or "avx512" caps the choice (a path this processor
/// cannot run falls back to the widest it can); anything else is ignored.
[[nodiscard]] Isa choose_isa(const char* setting) noexcept;

/// "baseline", "avx2" or "avx512".
[[nodiscard]] const char* isa_name(Isa isa) noexcept;

/// The processor features the wider paths rest on ("avx2", "fma", "avx512f",
/// "avx512vl", "avx512dq") that this processor has, in that order.
[[nodiscard]] std::vector<std::string> features();

/// The value of VELMORA_ISA that best_isa() read, or nullptr when it was unset.
[[nodiscard]] const char* isa_setting() noexcept;

}  // namespace velmora::cpu
