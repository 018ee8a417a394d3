// The floating-point environment every result of the core is computed in.
// Included by every computing source file of the core, right after its own
// header, with the build guards of numerics/ieee.hpp.
#pragma once

#include "numerics/ieee.hpp"

// ------------------------------------------------------------------ environment
// Every public operation that computes runs in the IEEE default environment
// (round to nearest, no flush-to-zero, no denormals-are-zero, exceptions
// masked), whatever the calling thread has set, and leaves the caller's
// environment as it found it, also when it throws; the status flags it raised
// stay raised, as after any arithmetic. User callbacks run in the caller's
// environment, not in ours.
//
//   Vector Vector::operator+(...) const {
//       const fpenv::DefaultEnvironment fp_env;   // first line of the operation
//       ... fpenv::call(f, x) ...                 // each callback invocation
//
// The control register is read once per operation and written only when it
// differs from the default, so a caller in the default environment (nearly
// every caller) pays one register read.

#include <cstdint>
#include <utility>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VELMORA_FPENV_MXCSR 1
#elif defined(__aarch64__)
#define VELMORA_FPENV_FPCR 1
#else
#include <cfenv>
#if defined(__clang__)
#pragma STDC FENV_ACCESS ON
#endif
#define VELMORA_FPENV_PORTABLE 1
#endif

namespace velmora::fpenv {

#if defined(VELMORA_FPENV_MXCSR)
// MXCSR: status flags in bits 0-5 (left alone), DAZ 6, exception masks 7-12,
// rounding 13-14, FTZ 15. The default masks every exception and rounds to nearest.
using Control = std::uint32_t;
constexpr Control kControlBits = 0xFFC0;
constexpr Control kDefault = 0x1F80;
[[gnu::always_inline]] inline Control read() noexcept { return _mm_getcsr(); }
[[gnu::always_inline]] inline void write(Control c) noexcept { _mm_setcsr(c); }
#elif defined(VELMORA_FPENV_FPCR)
// FPCR: trap enables in bits 8-12 and 15, FZ16 19, rounding 22-23, FZ 24,
// default NaN 25, alternative half precision 26; all clear by default.
using Control = std::uint64_t;
constexpr Control kControlBits =
    (Control{0x1F} << 8) | (Control{1} << 15) | (Control{1} << 19) | (Control{3} << 22) | (Control{7} << 24);
constexpr Control kDefault = 0;
[[gnu::always_inline]] inline Control read() noexcept {
    Control c;
    asm volatile("mrs %0, fpcr" : "=r"(c));
    return c;
}
[[gnu::always_inline]] inline void write(Control c) noexcept { asm volatile("msr fpcr, %0" : : "r"(c) : "memory"); }
#else
// Elsewhere the rounding mode is what the C library lets us see and set.
using Control = int;
constexpr Control kControlBits = ~0;
constexpr Control kDefault = FE_TONEAREST;
inline Control read() noexcept { return std::fegetround(); }
inline void write(Control c) noexcept { std::fesetround(c); }
#endif

class DefaultEnvironment;

/// The outermost scope on this thread that switched to the default
/// environment, while no callback runs; callbacks switch back to its caller's.
inline thread_local const DefaultEnvironment* active_scope = nullptr;

/// Computes in the default environment for its lifetime.
class DefaultEnvironment {
public:
    [[gnu::always_inline]] DefaultEnvironment() noexcept : saved_(read()) {
        if ((saved_ & kControlBits) != kDefault) [[unlikely]] {
            enter();
        }
    }
    [[gnu::always_inline]] ~DefaultEnvironment() {
        if (outer_ != this) [[unlikely]] {
            leave();
        }
    }
    DefaultEnvironment(const DefaultEnvironment&) = delete;
    DefaultEnvironment& operator=(const DefaultEnvironment&) = delete;

    /// The caller's control bits.
    [[nodiscard]] Control caller() const noexcept { return saved_ & kControlBits; }

private:
    [[gnu::noinline, gnu::cold]] void enter() noexcept {
        outer_ = active_scope;
        active_scope = this;
        write((saved_ & ~kControlBits) | kDefault);
    }
    [[gnu::noinline, gnu::cold]] void leave() noexcept {
        active_scope = outer_;
        write((read() & ~kControlBits) | (saved_ & kControlBits));
    }

    Control saved_;
    const DefaultEnvironment* outer_ = this;  // this: nothing was changed
};

/// Runs a user callback in the caller's environment (a no-op when the
/// environments are the same), and returns to the default one afterwards,
/// also when the callback throws.
class CallerEnvironment {
public:
    CallerEnvironment() noexcept : scope_(active_scope) {
        if (scope_ != nullptr) [[unlikely]] {
            active_scope = nullptr;
            write((read() & ~kControlBits) | scope_->caller());
        }
    }
    ~CallerEnvironment() {
        if (scope_ != nullptr) [[unlikely]] {
            write((read() & ~kControlBits) | kDefault);
            active_scope = scope_;
        }
    }
    CallerEnvironment(const CallerEnvironment&) = delete;
    CallerEnvironment& operator=(const CallerEnvironment&) = delete;

private:
    const DefaultEnvironment* scope_;
};

/// f(args...) in the caller's environment. The arguments are computed before,
/// in ours.
template <class F, class... Args>
decltype(auto) call(const F& f, Args&&... args) {
    const CallerEnvironment scope;
    return f(std::forward<Args>(args)...);
}

}  // namespace velmora::fpenv
