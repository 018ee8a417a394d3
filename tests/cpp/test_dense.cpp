// Vector and Matrix from C++: exact arithmetic, text forms and error messages.
#include <stdexcept>

#include "check.hpp"
#include "velmora/dense.hpp"

using velmora::Matrix;
using velmora::Vector;
using velmora::test::vec;

// Runs small vectors and matrices through the library and compares results with ==, which works
// because the inputs are chosen so that sums and products come out exact in binary. Later checks
// provoke each rejected argument and pin both the exception type and its text.
int main() {
    const Vector v = vec({1.0, -2.5});
    CHECK(v.repr() == "Vector([1.0000, -2.5000])");
    CHECK((v + v).repr() == "Vector([2.0000, -5.0000])");
    // 1 * 1 + (-2.5) * (-2.5) = 1 + 6.25, with no rounding.
    CHECK(v.dot(v) == 7.25);

    // Division multiplies by the reciprocal, computed once.
    const Vector third = vec({1.0, 3.0}) / 3.0;
    CHECK(third[0] == 1.0 * (1.0 / 3.0));
    CHECK(third[1] == 3.0 * (1.0 / 3.0));

    CHECK_THROWS(std::out_of_range, v[5], "vector index 5is out of range");
    CHECK_THROWS(std::invalid_argument, v + Vector(1), "vector size mismatch: 2 vs 1");
    CHECK_THROWS(std::invalid_argument, v / 0.0, "division by zero");
    // Relies on Vector(2) starting out as zeros, so its norm is 0.
    CHECK_THROWS(std::runtime_error, Vector(2).normalized(), "Cannot normalize zero vector");
    CHECK_THROWS(std::runtime_error, Vector().mean(), "Cannot take mean of empty vector");

    const Matrix m(2, 2, {1.0, 2.0, 3.0, 4.0});
    // The initializer fills row by row; each entry is padded to nine characters.
    CHECK(m.repr() == "Matrix(2x2):\n  [   1.0000,    2.0000]\n  [   3.0000,    4.0000]\n");
    const Matrix square = m.matmul(m);
    // For example, entry (1, 0) is 3 * 1 + 4 * 3 = 15.
    CHECK(square(0, 0) == 7.0 && square(0, 1) == 10.0 && square(1, 0) == 15.0 && square(1, 1) == 22.0);
    CHECK(m.T()(0, 1) == 3.0);
    const Vector y = velmora::matvec(m, vec({1.0, 1.0}));
    CHECK(y[0] == 3.0 && y[1] == 7.0);

    // Valid indices are 0 and 1, so row 2 is the first past the end.
    CHECK_THROWS(std::out_of_range, m(2, 0), "Index (2,0) out of range for 2x2");
    CHECK_THROWS(std::invalid_argument, m + Matrix(2, 3), "Shape mismatch: (2,2) vs (2,3)");
    // The inner dimensions, 3 and 2, must be equal.
    CHECK_THROWS(std::invalid_argument, Matrix(2, 3).matmul(Matrix(2, 3)), "matmul shape mismatch: (2,3) @ (2,3)");
    CHECK_THROWS(std::invalid_argument, Matrix(2, 2, std::vector<double>{1.0, 2.0, 3.0}),
                 "data size mismatch expected : 4 got 3");
    CHECK_THROWS(std::invalid_argument, velmora::matvec(Matrix(2, 3), Vector(2)), "mat-vec shape argument mismatch");
    return velmora::test::report();
}
