// linalg from C++: the factors of a small LU, solve/inv agreement and the
// messages of the failures.
#include <stdexcept>

#include "check.hpp"
#include "velmora/linalg.hpp"

using velmora::Matrix;
using velmora::Vector;
using velmora::test::vec;
namespace linalg = velmora::linalg;

int main() {
    // A tie in the pivot search keeps the first row: no exchange.
    const linalg::LUResult f = linalg::lu(Matrix(2, 2, {1.0, 2.0, -1.0, 3.0}));
    CHECK(f.perm == (std::vector<std::size_t>{0, 1}));
    CHECK(f.sign == 1);
    CHECK(f.L(1, 0) == -1.0 && f.L(0, 1) == 0.0);
    CHECK(f.U(0, 0) == 1.0 && f.U(0, 1) == 2.0 && f.U(1, 0) == 0.0 && f.U(1, 1) == 5.0);

    CHECK(linalg::det(Matrix(2, 2, {0.0, 1.0, 1.0, 0.0})) == -1.0);
    CHECK(linalg::det(Matrix(2, 2, {1.0, 2.0, 2.0, 4.0})) == 0.0);

    // Column i of the inverse is bit for bit solve(A, e_i).
    const Matrix a(2, 2, {2.0, 1.0, 1.0, 3.0});
    const Matrix inverse = linalg::inv(a);
    const Vector column1 = linalg::solve(a, vec({0.0, 1.0}));
    CHECK(inverse(0, 1) == column1[0] && inverse(1, 1) == column1[1]);

    const Vector x = linalg::gauss_jordan(Matrix(2, 2, {0.0, 2.0, 3.0, 1.0}), vec({2.0, 4.0}));
    CHECK(x[0] == 1.0 && x[1] == 1.0);

    const Matrix singular(2, 2, {1.0, 2.0, 2.0, 4.0});
    CHECK_THROWS(std::runtime_error, linalg::solve(singular, Vector(2)), "matrix is singular (pivot ~ 0)");
    CHECK_THROWS(std::runtime_error, linalg::gauss_jordan(singular, Vector(2)), "Singular matrix in Gauss-Jordan");
    CHECK_THROWS(std::invalid_argument, linalg::lu(Matrix(2, 3)), "LU decomposition requires square matrices");
    CHECK_THROWS(std::invalid_argument, linalg::det(Matrix(2, 3)), "argument requires sqaure matrix");
    CHECK_THROWS(std::invalid_argument, linalg::solve(Matrix(3, 3), Vector(2)), "argument size mismatch");
    CHECK_THROWS(std::invalid_argument, linalg::lstsq(Matrix(3, 2), Vector(2)), "lstsq: A rows must match b size");
    return velmora::test::report();
}
