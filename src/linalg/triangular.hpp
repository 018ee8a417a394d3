// The triangular solves the factorizations share: one blocked forward
// substitution over many right-hand sides, and the back substitution as the
// same recurrence run on the reversed system.
#pragma once

#include <cstddef>

namespace velmora::linalg::detail {

/// x (n x k, row-major) := T^-1 x for the lower-triangular T (n x n, row stride
/// ldt), reading only T's lower triangle (and not its diagonal when unit).
/// Each x[i][c] is its value minus T[i][j] * x[j][c] for j = 0 ... i-1 in
/// increasing order, each a separate multiply and subtract, then divided by
/// T[i][i]: the plain recurrence, bit for bit, whatever the blocking, the
/// instruction set or the thread count. Throws only std::bad_alloc.
void lower_solve(const double* t, std::size_t ldt, std::size_t n, bool unit, double* x, std::size_t k);

/// The same for an upper-triangular T (row stride ldt), or for the transpose of
/// a lower-triangular one when `transposed` (T = L^T, L read at t): each x[i]
/// subtracts its known terms from j = n-1 down to i+1, the order in which back
/// substitution finds them. Throws only std::bad_alloc.
void upper_solve(const double* t, std::size_t ldt, std::size_t n, bool unit, bool transposed, double* x, std::size_t k);

}  // namespace velmora::linalg::detail
