// Vector and Matrix: construction, checked element access, elementwise
// arithmetic, reductions, products and text forms.
#include "velmora/dense.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "kernels.hpp"

namespace velmora {

namespace {

constexpr double kNormalizeThreshold = 1e-18;

// Every allocation of elements goes through here, so that an impossible size
// is reported the same way wherever it comes from.
std::vector<double> make_storage(std::size_t n, double fill) {
    std::vector<double> out = kernels::reserve_storage(n);
    out.assign(n, fill);
    return out;
}

// rows * cols, refusing a product that wraps around.
std::size_t checked_element_count(std::size_t rows, std::size_t cols) {
    if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) {
        throw std::invalid_argument("matrix shape (" + std::to_string(rows) + "," + std::to_string(cols) +
                                    ") has too many elements");
    }
    return rows * cols;
}

std::string vector_index_error(std::size_t i) {
    return "vector index " + std::to_string(i) + "is out of range";
}

void check_same_size(const Vector& a, const Vector& b) {
    if (a.size() != b.size()) {
        throw std::invalid_argument("vector size mismatch: " + std::to_string(a.size()) + " vs " +
                                    std::to_string(b.size()));
    }
}

std::string shape_text(std::size_t rows, std::size_t cols) {
    return "(" + std::to_string(rows) + "," + std::to_string(cols) + ")";
}

void check_same_shape(const Matrix& a, const Matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) {
        throw std::invalid_argument("Shape mismatch: " + shape_text(a.rows(), a.cols()) + " vs " +
                                    shape_text(b.rows(), b.cols()));
    }
}

// printf-style formatting of one double, however long the result.
void append_formatted(std::string& out, const char* format, double x) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, format, x);
    if (length < static_cast<int>(sizeof buffer)) {
        out.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string wide(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(wide.data(), wide.size(), format, x);
    out.append(wide.data(), static_cast<std::size_t>(length));
}

// Sums in index order from 0.0: the order is part of the result.
double ordered_sum(const double* a, std::size_t n) {
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) acc = acc + a[i];
    return acc;
}

double ordered_dot(const double* a, const double* b, std::size_t n) {
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) acc = acc + a[i] * b[i];
    return acc;
}

}  // namespace

// ---------------------------------------------------------------- Vector

Vector::Vector(std::size_t n, double fill) : data_(make_storage(n, fill)) {}

Vector::Vector(std::vector<double> values) noexcept : data_(std::move(values)) {}

double Vector::operator[](std::size_t i) const {
    if (i >= data_.size()) throw std::out_of_range(vector_index_error(i));
    return data_[i];
}

double& Vector::operator[](std::size_t i) {
    if (i >= data_.size()) throw std::out_of_range(vector_index_error(i));
    return data_[i];
}

Vector Vector::operator+(const Vector& other) const {
    check_same_size(*this, other);
    return Vector(kernels::add(kernels::best_isa(), data(), other.data(), size()));
}

Vector Vector::operator-(const Vector& other) const {
    check_same_size(*this, other);
    return Vector(kernels::subtract(kernels::best_isa(), data(), other.data(), size()));
}

Vector Vector::operator*(double s) const {
    return Vector(kernels::scale(kernels::best_isa(), data(), s, size()));
}

Vector operator*(double s, const Vector& v) { return v * s; }

Vector Vector::operator/(double s) const {
    if (s == 0.0) throw std::invalid_argument("division by zero");
    // Division is multiplication by one reciprocal.
    return *this * (1.0 / s);
}

Vector Vector::operator-() const {
    return Vector(kernels::negate(kernels::best_isa(), data(), size()));
}

double Vector::dot(const Vector& other) const {
    check_same_size(*this, other);
    return ordered_dot(data(), other.data(), size());
}

double Vector::norm() const { return std::sqrt(dot(*this)); }

Vector Vector::normalized() const {
    const double k = norm();
    if (k < kNormalizeThreshold) throw std::runtime_error("Cannot normalize zero vector");
    return *this / k;
}

Vector Vector::cross(const Vector& other) const {
    if (size() != 3 || other.size() != 3) {
        throw std::invalid_argument("3D cross product requires 3D vectors");
    }
    const double* a = data();
    const double* b = other.data();
    return Vector(std::vector<double>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                      a[0] * b[1] - a[1] * b[0]});
}

double Vector::sum() const noexcept { return ordered_sum(data(), size()); }

double Vector::mean() const {
    if (empty()) throw std::runtime_error("Cannot take mean of empty vector");
    return sum() / static_cast<double>(size());
}

double Vector::max() const {
    if (empty()) throw std::runtime_error("Cannot take max of empty vector");
    return kernels::max_element(kernels::best_isa(), data(), size());
}

double Vector::min() const {
    if (empty()) throw std::runtime_error("Cannot take min of empty vector");
    return kernels::min_element(kernels::best_isa(), data(), size());
}

Vector Vector::apply(const ScalarFunction& f) const {
    Vector r(size());
    // The callback may write into this vector; read each element afresh.
    for (std::size_t i = 0; i < size(); ++i) r.data_[i] = f(data_[i]);
    return r;
}

Matrix Vector::as_column() const { return Matrix(size(), 1, data_); }

Matrix Vector::as_row() const { return Matrix(1, size(), data_); }

std::string Vector::repr() const {
    std::string out = "Vector([";
    for (std::size_t i = 0; i < size(); ++i) {
        if (i != 0) out += ", ";
        append_formatted(out, "%.4f", data_[i]);
    }
    out += "])";
    return out;
}

// ---------------------------------------------------------------- Matrix

Matrix::Matrix(std::size_t rows, std::size_t cols, double fill)
    : rows_(rows), cols_(cols), data_(make_storage(checked_element_count(rows, cols), fill)) {}

Matrix::Matrix(std::size_t rows, std::size_t cols, std::vector<double> data)
    : rows_(rows), cols_(cols), data_(std::move(data)) {
    const std::size_t expected = checked_element_count(rows, cols);
    if (data_.size() != expected) {
        throw std::invalid_argument("data size mismatch expected : " + std::to_string(expected) + " got " +
                                    std::to_string(data_.size()));
    }
}

Matrix Matrix::zeros(std::size_t rows, std::size_t cols) { return Matrix(rows, cols, 0.0); }

Matrix Matrix::ones(std::size_t rows, std::size_t cols) { return Matrix(rows, cols, 1.0); }

Matrix Matrix::eye(std::size_t n) {
    Matrix r(n, n, 0.0);
    for (std::size_t i = 0; i < n; ++i) r.data_[i * n + i] = 1.0;
    return r;
}

namespace {

std::string matrix_index_error(std::size_t i, std::size_t j, std::size_t rows, std::size_t cols) {
    return "Index (" + std::to_string(i) + "," + std::to_string(j) + ") out of range for " + std::to_string(rows) +
           "x" + std::to_string(cols);
}

}  // namespace

double Matrix::operator()(std::size_t i, std::size_t j) const {
    if (i >= rows_ || j >= cols_) throw std::out_of_range(matrix_index_error(i, j, rows_, cols_));
    return data_[i * cols_ + j];
}

double& Matrix::operator()(std::size_t i, std::size_t j) {
    if (i >= rows_ || j >= cols_) throw std::out_of_range(matrix_index_error(i, j, rows_, cols_));
    return data_[i * cols_ + j];
}

Matrix Matrix::operator+(const Matrix& other) const {
    check_same_shape(*this, other);
    return Matrix(rows_, cols_, kernels::add(kernels::best_isa(), data(), other.data(), element_count()));
}

Matrix Matrix::operator-(const Matrix& other) const {
    check_same_shape(*this, other);
    return Matrix(rows_, cols_, kernels::subtract(kernels::best_isa(), data(), other.data(), element_count()));
}

Matrix Matrix::operator*(double s) const {
    return Matrix(rows_, cols_, kernels::scale(kernels::best_isa(), data(), s, element_count()));
}

Matrix operator*(double s, const Matrix& m) { return m * s; }

Matrix Matrix::operator/(double s) const {
    // No test of s: a zero divisor yields infinities and NaNs.
    return *this * (1.0 / s);
}

Matrix Matrix::operator-() const {
    return Matrix(rows_, cols_, kernels::negate(kernels::best_isa(), data(), element_count()));
}

Matrix Matrix::matmul(const Matrix& other) const {
    if (cols_ != other.rows_) {
        throw std::invalid_argument("matmul shape mismatch: " + shape_text(rows_, cols_) + " @ " +
                                    shape_text(other.rows_, other.cols_));
    }
    const std::size_t p = rows_;
    const std::size_t q = cols_;
    const std::size_t q2 = other.cols_;
    Matrix r(p, q2, 0.0);
    // Every r(i, j) is one running sum over k in increasing order from 0.0,
    // with a separate multiply and add at each step (the i-k-j loop's order).
    kernels::matmul_accumulate(kernels::best_isa(), data(), other.data(), r.data(), p, q, q2);
    return r;
}

Matrix Matrix::T() const {
    Matrix r(cols_, rows_);
    for (std::size_t i = 0; i < rows_; ++i) {
        for (std::size_t j = 0; j < cols_; ++j) r.data_[j * rows_ + i] = data_[i * cols_ + j];
    }
    return r;
}

Matrix Matrix::apply(const ScalarFunction& f) const {
    Matrix r(rows_, cols_);
    // The callback may write into this matrix; read each element afresh.
    for (std::size_t t = 0; t < data_.size(); ++t) r.data_[t] = f(data_[t]);
    return r;
}

double Matrix::sum() const noexcept { return ordered_sum(data(), element_count()); }

double Matrix::norm_frobenius() const noexcept {
    return std::sqrt(ordered_dot(data(), data(), element_count()));
}

double Matrix::max() const {
    if (data_.empty()) throw std::runtime_error("Cannot take max of empty matrix");
    return kernels::max_element(kernels::best_isa(), data(), element_count());
}

double Matrix::min() const {
    if (data_.empty()) throw std::runtime_error("Cannot take min of empty matrix");
    return kernels::min_element(kernels::best_isa(), data(), element_count());
}

std::vector<double> Matrix::row(std::size_t i) const {
    if (i >= rows_) throw std::out_of_range("row index out of range");
    const auto first = data_.begin() + static_cast<std::ptrdiff_t>(i * cols_);
    return std::vector<double>(first, first + static_cast<std::ptrdiff_t>(cols_));
}

std::vector<double> Matrix::col(std::size_t j) const {
    if (j >= cols_) throw std::out_of_range("col index out of range");
    std::vector<double> out(rows_);
    for (std::size_t i = 0; i < rows_; ++i) out[i] = data_[i * cols_ + j];
    return out;
}

std::string Matrix::repr() const {
    std::string out = "Matrix(" + std::to_string(rows_) + "x" + std::to_string(cols_) + "):\n";
    for (std::size_t i = 0; i < rows_; ++i) {
        out += "  [";
        for (std::size_t j = 0; j < cols_; ++j) {
            if (j != 0) out += ", ";
            append_formatted(out, "%9.4f", data_[i * cols_ + j]);
        }
        out += "]\n";
    }
    return out;
}

Vector matvec(const Matrix& A, const Vector& x) {
    if (A.cols() != x.size()) throw std::invalid_argument("mat-vec shape argument mismatch");
    const std::size_t p = A.rows();
    const std::size_t q = A.cols();
    Vector y(p);
    const double* a = A.data();
    const double* xs = x.data();
    double* ys = y.data();
    // Each y[i] is one running sum over j in increasing order from 0.0. Four
    // rows run side by side so that their independent sums overlap in time.
    std::size_t i = 0;
    for (; i + 4 <= p; i += 4) {
        const double* a0 = a + i * q;
        const double* a1 = a0 + q;
        const double* a2 = a1 + q;
        const double* a3 = a2 + q;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t j = 0; j < q; ++j) {
            s0 = s0 + a0[j] * xs[j];
            s1 = s1 + a1[j] * xs[j];
            s2 = s2 + a2[j] * xs[j];
            s3 = s3 + a3[j] * xs[j];
        }
        ys[i] = s0;
        ys[i + 1] = s1;
        ys[i + 2] = s2;
        ys[i + 3] = s3;
    }
    for (; i < p; ++i) ys[i] = ordered_dot(a + i * q, xs, q);
    return y;
}

}  // namespace velmora
