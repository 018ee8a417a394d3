// What the core's other files share with dense.cpp beyond the public types:
// Vector's size test, so that a size error reads the same wherever it is found.
#pragma once

#include <cstddef>

namespace velmora::detail {

/// The size test of Vector's elementwise operations: throws
/// std::invalid_argument("vector size mismatch: " + left + " vs " + right)
/// if left != right.
void check_same_size(std::size_t left, std::size_t right);

}  // namespace velmora::detail
