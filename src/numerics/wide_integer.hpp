// Unsigned integers of 192 bits in six 32-bit limbs (least significant
// first): enough for the exact comparisons that decide cbrt's and hypot's
// rounding (the cube of a 55-bit number, the sum of two squares of 53-bit
// numbers 28 binades apart, times 4). Portable integer arithmetic, no
// 128-bit type.
#pragma once

#include <cstdint>

namespace velmora::math::wide {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct U192 {
    u32 w[6] = {};
};

[[nodiscard]] inline U192 from_u64(u64 v) {
    U192 r;
    r.w[0] = static_cast<u32>(v);
    r.w[1] = static_cast<u32>(v >> 32);
    return r;
}

/// a * v; the caller keeps the product below 2^192.
[[nodiscard]] inline U192 mul(const U192& a, u64 v) {
    U192 r;
    const u32 parts[2] = {static_cast<u32>(v), static_cast<u32>(v >> 32)};
    for (int j = 0; j < 2; ++j) {
        u64 carry = 0;
        for (int i = 0; i + j < 6; ++i) {
            carry += u64{a.w[i]} * parts[j] + r.w[i + j];
            r.w[i + j] = static_cast<u32>(carry);
            carry >>= 32;
        }
    }
    return r;
}

/// a * 2^s; the caller keeps it below 2^192.
[[nodiscard]] inline U192 shl(const U192& a, int s) {
    U192 r;
    const int limbs = s / 32;
    const int bits = s % 32;
    for (int i = 5; i >= limbs; --i) {
        u64 v = u64{a.w[i - limbs]} << bits;
        if (bits != 0 && i - limbs - 1 >= 0) v |= u64{a.w[i - limbs - 1]} >> (32 - bits);
        r.w[i] = static_cast<u32>(v);
    }
    return r;
}

[[nodiscard]] inline U192 add(const U192& a, const U192& b) {
    U192 r;
    u64 carry = 0;
    for (int i = 0; i < 6; ++i) {
        carry += u64{a.w[i]} + b.w[i];
        r.w[i] = static_cast<u32>(carry);
        carry >>= 32;
    }
    return r;
}

/// -1, 0 or 1 as a < b, a == b, a > b.
[[nodiscard]] inline int cmp(const U192& a, const U192& b) {
    for (int i = 5; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

/// The number of significant bits (0 for 0).
[[nodiscard]] inline int bit_length(const U192& a) {
    for (int i = 5; i >= 0; --i) {
        if (a.w[i] != 0) {
            int b = 32;
            while ((a.w[i] >> (b - 1)) == 0) --b;
            return 32 * i + b;
        }
    }
    return 0;
}

/// The value as a double, rounded (towards zero on its low bits: close enough
/// for a first approximation).
[[nodiscard]] inline double approx(const U192& a) {
    double v = 0.0;
    for (int i = 5; i >= 0; --i) v = v * 4294967296.0 + static_cast<double>(a.w[i]);
    return v;
}

}  // namespace velmora::math::wide
