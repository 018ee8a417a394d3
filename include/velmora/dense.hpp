// Dense value types: Vector and Matrix of doubles, the matrix-vector product,
// and the callable shapes through which algorithms call back into user code.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class Vector;
class Matrix;

/// double -> double, used by Vector::apply and Matrix::apply.
using ScalarFunction = std::function<double(double)>;
/// (t, y) -> y', the right-hand side of an ODE.
using VectorField = std::function<Vector(double, const Vector&)>;
/// x -> f(x), the objective of a minimiser.
using ObjectiveFunction = std::function<double(const Vector&)>;
/// x -> grad f(x).
using GradientFunction = std::function<Vector(const Vector&)>;

/// Dense vector of doubles with value semantics. Element access through
/// operator[] always checks the index; whole-vector operations sweep the
/// storage directly, in increasing index order.
class Vector {
public:
    Vector() = default;
    /// n copies of fill. Throws std::length_error("vector") if n exceeds what
    /// the storage can hold, std::bad_alloc if the allocation fails.
    explicit Vector(std::size_t n, double fill = 0.0);
    /// Takes over the storage of values.
    explicit Vector(std::vector<double> values) noexcept;
    /// n elements read from memory laid out as an array library describes a
    /// buffer: element i is the double at byte offset i * stride from base (the
    /// stride may be negative, zero or not a multiple of the element size). Each
    /// element is read once, in index order, into storage of the final size.
    /// Throws std::length_error("vector") if n exceeds what the storage can hold.
    [[nodiscard]] static Vector from_strided(const void* base, std::size_t n, std::ptrdiff_t stride);

    [[nodiscard]] std::size_t size() const noexcept { return data_.size(); }
    [[nodiscard]] bool empty() const noexcept { return data_.empty(); }

    /// Checked element access; throws std::out_of_range(vector_index_error(i))
    /// for i >= size().
    [[nodiscard]] double operator[](std::size_t i) const;
    [[nodiscard]] double& operator[](std::size_t i);

    /// Unchecked access to the contiguous storage, for whole-vector sweeps.
    [[nodiscard]] const double* data() const noexcept { return data_.data(); }
    [[nodiscard]] double* data() noexcept { return data_.data(); }
    [[nodiscard]] const std::vector<double>& values() const& noexcept { return data_; }
    [[nodiscard]] std::vector<double> values() && noexcept { return std::move(data_); }

    /// Elementwise sum and difference; throw std::invalid_argument on a size mismatch.
    [[nodiscard]] Vector operator+(const Vector& other) const;
    [[nodiscard]] Vector operator-(const Vector& other) const;
    /// v[i] * s.
    [[nodiscard]] Vector operator*(double s) const;
    /// Multiplies by the reciprocal 1/s; throws std::invalid_argument if s == 0.
    [[nodiscard]] Vector operator/(double s) const;
    /// Sign flip (0.0 becomes -0.0).
    [[nodiscard]] Vector operator-() const;

    /// Sum of products from 0.0 in index order; throws std::invalid_argument on a size mismatch.
    [[nodiscard]] double dot(const Vector& other) const;
    /// sqrt(dot(*this, *this)), unscaled.
    [[nodiscard]] double norm() const;
    /// *this / norm(); throws std::runtime_error if norm() < 1e-18.
    [[nodiscard]] Vector normalized() const;
    /// 3-D cross product; throws std::invalid_argument unless both sizes are 3.
    [[nodiscard]] Vector cross(const Vector& other) const;
    [[nodiscard]] double sum() const noexcept;
    /// Throw std::runtime_error for the empty vector.
    [[nodiscard]] double mean() const;
    [[nodiscard]] double max() const;
    [[nodiscard]] double min() const;
    /// f applied to each element in index order; f is invoked exactly size() times.
    [[nodiscard]] Vector apply(const ScalarFunction& f) const;
    /// n x 1 and 1 x n matrices holding the elements.
    [[nodiscard]] Matrix as_column() const;
    [[nodiscard]] Matrix as_row() const;
    /// "Vector([1.0000, -2.5000])".
    [[nodiscard]] std::string repr() const;

private:
    std::vector<double> data_;
};

/// s * v, the same result as v * s.
[[nodiscard]] Vector operator*(double s, const Vector& v);

/// Dense row-major matrix of doubles with value semantics. Element (i, j) is
/// data()[i * cols() + j]; operator() checks both indices.
class Matrix {
public:
    Matrix() = default;
    /// rows x cols copies of fill. Throws std::invalid_argument if rows * cols
    /// overflows, std::length_error("vector") if the storage cannot hold it.
    Matrix(std::size_t rows, std::size_t cols, double fill = 0.0);
    /// Takes over data (row-major); throws std::invalid_argument if its size
    /// is not rows * cols.
    Matrix(std::size_t rows, std::size_t cols, std::vector<double> data);
    /// rows x cols elements read from strided memory: element (i, j) is the
    /// double at byte offset i * row_stride + j * col_stride from base (strides
    /// of any sign or size). Each element is read once, in row-major order, into
    /// storage of the final size. Throws as Matrix(rows, cols, fill) does for a
    /// shape that is too large.
    [[nodiscard]] static Matrix from_strided(const void* base, std::size_t rows, std::size_t cols,
                                             std::ptrdiff_t row_stride, std::ptrdiff_t col_stride);

    [[nodiscard]] static Matrix zeros(std::size_t rows, std::size_t cols);
    [[nodiscard]] static Matrix ones(std::size_t rows, std::size_t cols);
    [[nodiscard]] static Matrix eye(std::size_t n);

    [[nodiscard]] std::size_t rows() const noexcept { return rows_; }
    [[nodiscard]] std::size_t cols() const noexcept { return cols_; }
    [[nodiscard]] std::pair<std::size_t, std::size_t> shape() const noexcept { return {rows_, cols_}; }
    [[nodiscard]] std::size_t element_count() const noexcept { return data_.size(); }

    /// Checked element access; throws std::out_of_range.
    [[nodiscard]] double operator()(std::size_t i, std::size_t j) const;
    [[nodiscard]] double& operator()(std::size_t i, std::size_t j);

    /// Unchecked access to the row-major storage.
    [[nodiscard]] const double* data() const noexcept { return data_.data(); }
    [[nodiscard]] double* data() noexcept { return data_.data(); }

    /// Elementwise sum and difference; throw std::invalid_argument if the shapes differ.
    [[nodiscard]] Matrix operator+(const Matrix& other) const;
    [[nodiscard]] Matrix operator-(const Matrix& other) const;
    [[nodiscard]] Matrix operator*(double s) const;
    /// Multiplies by the reciprocal 1/s; no test of s.
    [[nodiscard]] Matrix operator/(double s) const;
    [[nodiscard]] Matrix operator-() const;

    /// this * other; each element summed over k in increasing order from 0.0,
    /// separate multiply and add. Throws std::invalid_argument if cols() != other.rows().
    [[nodiscard]] Matrix matmul(const Matrix& other) const;
    /// Transpose.
    [[nodiscard]] Matrix T() const;
    /// f applied to each element in storage order.
    [[nodiscard]] Matrix apply(const ScalarFunction& f) const;
    [[nodiscard]] double sum() const noexcept;
    [[nodiscard]] double norm_frobenius() const noexcept;
    /// Throw std::runtime_error for a matrix without elements.
    [[nodiscard]] double max() const;
    [[nodiscard]] double min() const;
    /// Copies of row i and column j; throw std::out_of_range.
    [[nodiscard]] std::vector<double> row(std::size_t i) const;
    [[nodiscard]] std::vector<double> col(std::size_t j) const;
    /// "Matrix(2x2):\n  [   1.0000,    2.0000]\n ..." (format %9.4f per element).
    [[nodiscard]] std::string repr() const;

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> data_;
};

[[nodiscard]] Matrix operator*(double s, const Matrix& m);

/// The message of Vector's checked element access for index i, "vector index
/// <i>is out of range": frozen as users match it, the missing space before
/// "is" included. Code beside the core that fails as that access would (the
/// bindings' bulk reads) throws std::out_of_range with it.
[[nodiscard]] std::string vector_index_error(std::size_t i);

/// A * x, each y[i] summed over j in increasing order from 0.0. Throws
/// std::invalid_argument if A.cols() != x.size().
[[nodiscard]] Vector matvec(const Matrix& A, const Vector& x);

}  // namespace velmora
