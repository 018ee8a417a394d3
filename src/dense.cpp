// Vector and Matrix: construction, checked element access, elementwise
// arithmetic, reductions, products and text forms.
#include "velmora/dense.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "kernels.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

// Appends f(0) ... f(n-1) to out, whose capacity is already sufficient; the
// loop is compiled once per instruction set. Elements are independent, so the
// width of the vector instructions changes no bit.
template <class F>
[[gnu::flatten]] void append_generated(std::vector<double>& out, std::size_t n, const F& f) {
    out.insert(out.end(), kernels::Generated<F>(&f, 0), kernels::Generated<F>(&f, n));
}

#if VELMORA_X86_DISPATCH
template <class F>
[[gnu::flatten]] VELMORA_TARGET_AVX2 void append_generated_avx2(std::vector<double>& out, std::size_t n,
                                                                 const F& f) {
    out.insert(out.end(), kernels::Generated<F>(&f, 0), kernels::Generated<F>(&f, n));
}

template <class F>
[[gnu::flatten]] VELMORA_TARGET_AVX512 void append_generated_avx512(std::vector<double>& out, std::size_t n,
                                                                     const F& f) {
    out.insert(out.end(), kernels::Generated<F>(&f, 0), kernels::Generated<F>(&f, n));
}
#endif

// Storage of n elements, element i being f(i).
template <class F>
std::vector<double> generate(std::size_t n, const F& f) {
    std::vector<double> out = kernels::reserve_storage(n);
#if VELMORA_X86_DISPATCH
    switch (kernels::best_isa()) {
        case kernels::Isa::avx512:
            append_generated_avx512(out, n, f);
            return out;
        case kernels::Isa::avx2:
            append_generated_avx2(out, n, f);
            return out;
        case kernels::Isa::baseline:
            break;
    }
#endif
    append_generated(out, n, f);
    return out;
}

// Elementwise kernels over raw storage; each element is one independent
// operation, so the compiler may vectorise freely without changing a bit.
template <class Op>
std::vector<double> map_values(const double* a, std::size_t n, Op op) {
    return generate(n, [a, op](std::size_t i) { return op(a[i]); });
}

template <class Op>
std::vector<double> zip_values(const double* a, const double* b, std::size_t n, Op op) {
    return generate(n, [a, b, op](std::size_t i) { return op(a[i], b[i]); });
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
    return Vector(zip_values(data(), other.data(), size(), [](double a, double b) { return a + b; }));
}

Vector Vector::operator-(const Vector& other) const {
    check_same_size(*this, other);
    return Vector(zip_values(data(), other.data(), size(), [](double a, double b) { return a - b; }));
}

Vector Vector::operator*(double s) const {
    return Vector(map_values(data(), size(), [s](double a) { return a * s; }));
}

Vector operator*(double s, const Vector& v) { return v * s; }

Vector Vector::operator/(double s) const {
    if (s == 0.0) throw std::invalid_argument("division by zero");
    // Division is multiplication by one reciprocal.
    return *this * (1.0 / s);
}

Vector Vector::operator-() const {
    return Vector(map_values(data(), size(), [](double a) { return -a; }));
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

// ---------------------------------------------------------------- construction from strided memory

namespace {

// The double at byte offset k * stride from base, whatever the alignment.
double strided_element(const char* base, std::ptrdiff_t stride, std::size_t k) noexcept {
    double x;
    std::memcpy(&x, base + static_cast<std::ptrdiff_t>(k) * stride, sizeof x);
    return x;
}

// rows x cols elements at byte offsets i * row_stride + j * col_stride, in
// row-major order, appended to storage reserved for exactly count of them.
std::vector<double> read_strided(const char* base, std::size_t rows, std::size_t cols, std::size_t count,
                                 std::ptrdiff_t row_stride, std::ptrdiff_t col_stride) {
    constexpr auto kItem = static_cast<std::ptrdiff_t>(sizeof(double));
    std::vector<double> out = kernels::reserve_storage(count);
    if (count == 0) return out;
    const bool aligned = reinterpret_cast<std::uintptr_t>(base) % alignof(double) == 0;
    if (aligned && col_stride == kItem && (rows == 1 || row_stride == static_cast<std::ptrdiff_t>(cols) * kItem)) {
        const auto* first = reinterpret_cast<const double*>(base);
        out.insert(out.end(), first, first + count);
        return out;
    }
    // Each row is appended in one insert: one capacity check, a tight loop.
    for (std::size_t i = 0; i < rows; ++i) {
        const char* row = base + static_cast<std::ptrdiff_t>(i) * row_stride;
        const auto element = [row, col_stride](std::size_t j) { return strided_element(row, col_stride, j); };
        using Walk = kernels::Generated<decltype(element)>;
        out.insert(out.end(), Walk(&element, 0), Walk(&element, cols));
    }
    return out;
}

}  // namespace

Vector Vector::from_strided(const void* base, std::size_t n, std::ptrdiff_t stride) {
    return Vector(read_strided(static_cast<const char*>(base), 1, n, n, 0, stride));
}

Matrix Matrix::from_strided(const void* base, std::size_t rows, std::size_t cols, std::ptrdiff_t row_stride,
                            std::ptrdiff_t col_stride) {
    const std::size_t count = checked_element_count(rows, cols);
    return Matrix(rows, cols, read_strided(static_cast<const char*>(base), rows, cols, count, row_stride, col_stride));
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
    return Matrix(rows_, cols_,
                  zip_values(data(), other.data(), element_count(), [](double a, double b) { return a + b; }));
}

Matrix Matrix::operator-(const Matrix& other) const {
    check_same_shape(*this, other);
    return Matrix(rows_, cols_,
                  zip_values(data(), other.data(), element_count(), [](double a, double b) { return a - b; }));
}

Matrix Matrix::operator*(double s) const {
    return Matrix(rows_, cols_, map_values(data(), element_count(), [s](double a) { return a * s; }));
}

Matrix operator*(double s, const Matrix& m) { return m * s; }

Matrix Matrix::operator/(double s) const {
    // No test of s: a zero divisor yields infinities and NaNs.
    return *this * (1.0 / s);
}

Matrix Matrix::operator-() const {
    return Matrix(rows_, cols_, map_values(data(), element_count(), [](double a) { return -a; }));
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

// ---------------------------------------------------------------- kernels

namespace kernels {

namespace {

// Below this many multiply-adds, or with very few rows or columns, packing
// costs more than it saves.
constexpr std::size_t kSmallProduct = 16384;

// The reference order itself: i-k-j, each c(i, j) one running sum over k.
void matmul_plain(const double* a, const double* b, double* c, std::size_t p, std::size_t q, std::size_t r) {
    for (std::size_t i = 0; i < p; ++i) {
        double* ci = c + i * r;
        for (std::size_t k = 0; k < q; ++k) {
            const double aik = a[i * q + k];
            const double* bk = b + k * r;
            for (std::size_t j = 0; j < r; ++j) ci[j] = ci[j] + aik * bk[j];
        }
    }
}

[[gnu::flatten]] void matmul_baseline(const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                                      std::size_t r) {
    gemm_accumulate<BaselineGemm>(a, b, c, p, q, r);
}

#if VELMORA_X86_DISPATCH
[[gnu::flatten]] VELMORA_TARGET_AVX2 void matmul_avx2(const double* a, const double* b, double* c, std::size_t p,
                                                       std::size_t q, std::size_t r) {
    gemm_accumulate<Avx2Gemm>(a, b, c, p, q, r);
}

[[gnu::flatten]] VELMORA_TARGET_AVX512 void matmul_avx512(const double* a, const double* b, double* c,
                                                           std::size_t p, std::size_t q, std::size_t r) {
    gemm_accumulate<Avx512Gemm>(a, b, c, p, q, r);
}
#endif

// Running extreme over W interleaved lanes, exact for the sequential rule
// "better(x, best) replaces best": every lane starts from x[0] and applies the
// rule to its own elements, so the lanes' winner has the value of the
// sequential result. Only signed zeros compare equal with different bits; when
// the winner is zero the sequential scan decides which zero comes first.
template <bool Max>
[[gnu::always_inline]] inline bool better(double x, double best) {
    return Max ? best < x : x < best;
}

template <bool Max>
[[gnu::always_inline]] inline double extreme_sequential(const double* x, std::size_t n) {
    double best = x[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (better<Max>(x[i], best)) best = x[i];
    }
    return best;
}

template <std::size_t W, bool Max>
[[gnu::always_inline]] inline double extreme_lanes(const double* x, std::size_t n) {
    using V = typename SimdOf<W>::type;
    const double first = x[0];
    // A NaN first element is never replaced; short inputs gain nothing.
    if (first != first || n < 4 * W) return extreme_sequential<Max>(x, n);
    V best0 = first - V{}, best1 = best0;  // first in every lane (first - 0.0 == first)
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        V v0, v1;
        std::memcpy(&v0, x + i, sizeof(V));
        std::memcpy(&v1, x + i + W, sizeof(V));
        best0 = (Max ? best0 < v0 : v0 < best0) ? v0 : best0;
        best1 = (Max ? best1 < v1 : v1 < best1) ? v1 : best1;
    }
    double best = first;
    for (std::size_t l = 0; l < W; ++l) {
        if (better<Max>(best0[l], best)) best = best0[l];
        if (better<Max>(best1[l], best)) best = best1[l];
    }
    for (; i < n; ++i) {
        if (better<Max>(x[i], best)) best = x[i];
    }
    return best == 0.0 ? extreme_sequential<Max>(x, n) : best;
}

template <bool Max>
double extreme_baseline(const double* x, std::size_t n) {
    return extreme_lanes<2, Max>(x, n);
}

#if VELMORA_X86_DISPATCH
template <bool Max>
VELMORA_TARGET_AVX2 double extreme_avx2(const double* x, std::size_t n) {
    return extreme_lanes<4, Max>(x, n);
}

template <bool Max>
VELMORA_TARGET_AVX512 double extreme_avx512(const double* x, std::size_t n) {
    return extreme_lanes<8, Max>(x, n);
}
#endif

template <bool Max>
double extreme(Isa isa, const double* x, std::size_t n) {
#if VELMORA_X86_DISPATCH
    if (isa == Isa::avx512) return extreme_avx512<Max>(x, n);
    if (isa == Isa::avx2) return extreme_avx2<Max>(x, n);
#else
    (void)isa;
#endif
    return extreme_baseline<Max>(x, n);
}

}  // namespace

std::vector<double> reserve_storage(std::size_t n) {
    std::vector<double> out;
    if (n > out.max_size()) throw std::length_error("vector");
    out.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;
    constexpr std::uintptr_t kPage = 4096;
    const std::size_t bytes = n * sizeof(double);
    if (bytes >= kHugeThreshold) {
        // Only whole pages inside the block may be advised; the hint is
        // advisory, so a refusal changes nothing.
        const auto start = reinterpret_cast<std::uintptr_t>(out.data());
        const std::uintptr_t first_page = (start + kPage - 1) & ~(kPage - 1);
        ::madvise(reinterpret_cast<void*>(first_page), bytes - (first_page - start), MADV_HUGEPAGE);
    }
#endif
    return out;
}

void matmul_accumulate(Isa isa, const double* a, const double* b, double* c, std::size_t p, std::size_t q,
                       std::size_t r) {
    if (p == 0 || q == 0 || r == 0) return;
    if (p < 2 || r < 4 || p * q < kSmallProduct / r) {
        matmul_plain(a, b, c, p, q, r);
        return;
    }
#if VELMORA_X86_DISPATCH
    if (isa == Isa::avx512) return matmul_avx512(a, b, c, p, q, r);
    if (isa == Isa::avx2) return matmul_avx2(a, b, c, p, q, r);
#else
    (void)isa;
#endif
    matmul_baseline(a, b, c, p, q, r);
}

double max_element(Isa isa, const double* x, std::size_t n) noexcept { return extreme<true>(isa, x, n); }

double min_element(Isa isa, const double* x, std::size_t n) noexcept { return extreme<false>(isa, x, n); }

}  // namespace kernels

}  // namespace velmora
