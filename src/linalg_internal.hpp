// What the core's other files share with linalg.cpp beyond the public API:
// the factorisation and the solver with a singular matrix as a plain outcome,
// for the callers that branch on it (det, Newton's method) instead of
// catching an exception.
#pragma once

#include <optional>

#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"

namespace velmora::linalg::detail {

/// lu(A) for a square A, bit for bit, with nothing instead of the singular
/// error when the best pivot of some column is below the threshold. Throws
/// only what allocation throws (std::bad_alloc).
[[nodiscard]] std::optional<LUResult> try_lu(const Matrix& A);

/// solve(A, b) with the same shape tests and errors, bit for bit, with
/// nothing instead of the singular error.
[[nodiscard]] std::optional<Vector> try_solve(const Matrix& A, const Vector& b);

}  // namespace velmora::linalg::detail
