// Module entry of velmora._linalg, compiled into _Velmora's binary: the
// linear algebra beyond _Velmora.linalg's fixed surface, which the package
// module velmora.linalg wraps. One call per group of functions.
#include "bindings.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_linalg, m) {
    m.doc() = "Velmora's linear algebra beyond _Velmora.linalg (wrapped by velmora.linalg)";
    // cholesky, cho_solve, solve_triangular, lu_solve, qr, lstsq_qr
    velmora::bindings::register_factorizations(m);
    // eigh, eigvalsh, svd, svdvals, cond, pinv, matrix_rank
    velmora::bindings::register_spectral(m);
}
