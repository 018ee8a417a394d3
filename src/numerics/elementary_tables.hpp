// Constants of exp2, log2 and log10 (exp.cpp, log.cpp) beyond pow's tables
// (pow_tables.hpp), as hexadecimal literals. Written by
// elementary_tables_gen.cpp: change the generator and regenerate, never edit
// by hand (ctest elementary_tables checks that this file is the generator's output).
#pragma once

#include <cstdint>

#include "numerics/exact.hpp"

namespace velmora::math::elementary_tables {

// Double-double constants of the fast paths: hi rounded to nearest, lo the
// rest rounded to nearest (relative error below 2^-106).
constexpr exact::Pair kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr exact::Pair kInvLn2 = {0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};
constexpr exact::Pair kInvLn10 = {0x1.bcb7b1526e50ep-2, 0x1.95355baaafad3p-57};

// The accurate path's constants: the integer limb, then 64 fraction limbs
// (most significant first) of the binary expansion, truncated.
constexpr int kConstantLimbs = 64;
// clang-format off
constexpr std::uint32_t kInvLn2Limbs[] = {
    0x00000001, 0x71547652, 0xb82fe177, 0x7d0ffda0, 0xd23a7d11, 0xd6aef551,
    0xbad2b4b1, 0x164a2cd9, 0xa342648f, 0xbc3887ee, 0xaa2ed9ac, 0x49b25eeb,
    0x82d7c167, 0xd52173cc, 0x1895213f, 0x897f5e06, 0xa7be7366, 0x5fc52926,
    0x4c2fb3ab, 0x643687aa, 0xf3ab440c, 0x16bd777e, 0x75050a8d, 0x1a39e8af,
    0x56c64a78, 0x33352906, 0xdeb692ce, 0x4f199e10, 0x8cf39281, 0x9cfc406b,
    0x19abb71e, 0xc25e11f7, 0x5c6142e6, 0x4ca16da2, 0x0b1d74a1, 0x2c719098,
    0xb4040cbe, 0x82351bd8, 0xbd422427, 0x231f9ee2, 0x5bd0c470, 0xfe2464b8,
    0x92824c12, 0x0f2d07db, 0x43448b6b, 0xdd358165, 0xf1a2b3d8, 0x675f9ee1,
    0xd8d19ce2, 0x2ece1d8e, 0x1cf2ed95, 0x025c73a0, 0xb608ecb0, 0xac9cb843,
    0xa1c53b02, 0x1698c0eb, 0xa217677f, 0x7d0b9c4b, 0x6e004ca5, 0x169aedd5,
    0xb0fbf792, 0x20755e08, 0x27ae421a, 0xf38c350d, 0xbfd200f5,
};
constexpr std::uint32_t kInvLn10Limbs[] = {
    0x00000000, 0x6f2dec54, 0x9b9438ca, 0x9aadd557, 0xd699ee19, 0x1f71a301,
    0x22e4d101, 0x1d1f96a2, 0x7bc7529e, 0x3aa1277d, 0x0a0179f9, 0x4911aac9,
    0x6323250a, 0x8c671dec, 0xfe9c6e5e, 0x37d15c69, 0x6466d3d9, 0xa1ab5e8c,
    0xa46837fc, 0xa0039002, 0xc60ee26d, 0x32c5b0f5, 0x216426b5, 0x2859b6f6,
    0x979b9cea, 0xaa181095, 0x7346026a, 0x32476644, 0xe628fc9a, 0x6bca6b27,
    0x93e4b475, 0xd9ff2061, 0x766d8fb6, 0x6890d6e3, 0x28632f4a, 0x3eeb6043,
    0x8f3fb164, 0x1589c2a3, 0x37e6e2cc, 0x6b892ef8, 0x90a72b2f, 0x15d285ec,
    0x76de0544, 0xddc9254d, 0xd9bd4601, 0x6393aa8b, 0x7e1d3e8e, 0x0be62671,
    0x0264fb04, 0x33b4a146, 0xbc6ab49b, 0x130a5886, 0xe5e29869, 0x9333bdfa,
    0x95f0b39b, 0x0fd7768f, 0x99b6b0a0, 0xc424a9dd, 0x4f8bef2b, 0x1fe8d8e3,
    0x67317b4a, 0xee29fdac, 0xdd143b20, 0xd769e0a5, 0x7a3fdda0,
};
// clang-format on

}  // namespace velmora::math::elementary_tables
