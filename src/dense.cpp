// Vector and Matrix: construction, checked element access, elementwise
// arithmetic, reductions, products and text forms.
#include "velmora/dense.hpp"
#include "numerics/fpenv.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "dense_internal.hpp"
#include "kernels/kernels.hpp"

namespace velmora {

namespace {

// Compared with the norm itself, not its square, and with a strict less-than: a norm of exactly
// 1e-18 still counts as usable.
constexpr double kNormalizeThreshold = 1e-18;

constexpr const char* kDivisionByZero = "division by zero";
constexpr const char* kNormalizeZero = "Cannot normalize zero vector";
constexpr const char* kCrossNot3D = "3D cross product requires 3D vectors";
constexpr const char* kMeanOfEmptyVector = "Cannot take mean of empty vector";
constexpr const char* kMaxOfEmptyVector = "Cannot take max of empty vector";
constexpr const char* kMinOfEmptyVector = "Cannot take min of empty vector";
constexpr const char* kMaxOfEmptyMatrix = "Cannot take max of empty matrix";
constexpr const char* kMinOfEmptyMatrix = "Cannot take min of empty matrix";
constexpr const char* kRowOutOfRange = "row index out of range";
constexpr const char* kColOutOfRange = "col index out of range";
constexpr const char* kMatvecMismatch = "mat-vec shape argument mismatch";

// Every allocation of elements goes through here, so that an impossible size
// is reported the same way wherever it comes from.
std::vector<double> make_storage(std::size_t n, double fill) {
    // Allocation and filling are separate steps: assign stays within the capacity reserved here,
    // so the elements are written once and the block is not allocated again.
    std::vector<double> out = kernels::reserve_storage(n);
    out.assign(n, fill);
    return out;
}

std::string too_many_elements_error(std::size_t rows, std::size_t cols) {
    return "matrix shape (" + std::to_string(rows) + "," + std::to_string(cols) + ") has too many elements";
}

// rows * cols, refusing a product that wraps around.
std::size_t checked_element_count(std::size_t rows, std::size_t cols) {
    // The limit is tested by division because the product itself could already have wrapped. With
    // a 64-bit size_t, 2^31 rows and 2^33 cols give a limit of 2^31 - 1, so the shape is refused,
    // whereas the multiplication would have returned 0. The test for zero cols comes first to keep
    // the division defined; such a shape simply has 0 elements.
    if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) {
        throw std::invalid_argument(too_many_elements_error(rows, cols));
    }
    return rows * cols;
}

// A frozen text, spaced as users match it: the space before the colon is not
// to be corrected (nor the missing one before "is" in vector_index_error()).
std::string data_size_error(std::size_t expected, std::size_t got) {
    return "data size mismatch expected : " + std::to_string(expected) + " got " + std::to_string(got);
}

std::string vector_size_error(std::size_t left, std::size_t right) {
    return "vector size mismatch: " + std::to_string(left) + " vs " + std::to_string(right);
}

void check_same_size(const Vector& a, const Vector& b) { detail::check_same_size(a.size(), b.size()); }

std::string shape_text(std::size_t rows, std::size_t cols) {
    return "(" + std::to_string(rows) + "," + std::to_string(cols) + ")";
}

std::string shape_mismatch_error(const Matrix& a, const Matrix& b) {
    return "Shape mismatch: " + shape_text(a.rows(), a.cols()) + " vs " + shape_text(b.rows(), b.cols());
}

void check_same_shape(const Matrix& a, const Matrix& b) {
    // Both dimensions must agree, not just the element count: 2x3 and 3x2 hold six elements each,
    // yet their elements do not correspond.
    if (a.rows() != b.rows() || a.cols() != b.cols()) {
        throw std::invalid_argument(shape_mismatch_error(a, b));
    }
}

// x in fixed-point notation with four digits after the point, right-aligned in
// a field of at least width characters: what printf's "%.4f" (width 0) and
// "%9.4f" (width 9) write for a finite value, computed exactly by to_chars and
// independent of the C library and of the rounding mode. NaN of either sign is
// "nan", the infinities "inf" and "-inf".
void append_fixed4(std::string& out, double x, std::size_t width) {
    // The longest finite form: sign, 309 integer digits, point, four decimals.
    char buffer[320];
    const char* text = buffer;
    std::size_t length = 0;
    // NaN and the infinities are taken out before to_chars, which may write the sign of a NaN. The
    // texts here are fixed, so output does not depend on the sign bit.
    if (std::isnan(x)) {
        text = "nan";
        length = 3;
    } else if (std::isinf(x)) {
        text = x < 0 ? "-inf" : "inf";
        length = x < 0 ? 4 : 3;
    } else {
        // The longest result is 1 + 309 + 1 + 4 = 315 characters, which fits the buffer, so r.ec
        // needs no test. to_chars writes no terminating null, so the length has to come from
        // r.ptr.
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 4);
        length = static_cast<std::size_t>(r.ptr - buffer);
    }
    // The comparison also keeps the unsigned subtraction from wrapping. For width 9, -1.5 becomes
    // "-1.5000", seven characters, and gets two spaces; 123456.0 becomes "123456.0000", eleven
    // characters, and is written whole without padding.
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

// Sums in index order from 0.0: the order is part of the result.
double ordered_sum(const double* a, std::size_t n) {
    // No elements give 0.0. Reordering or splitting the loop would change results: 1e16, 1.0,
    // -1e16 sums to 0.0 because the 1.0 is lost in rounding, while 1e16, -1e16, 1.0 sums to 1.0.
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) acc = acc + a[i];
    return acc;
}

double ordered_dot(const double* a, const double* b, std::size_t n) {
    // The product and the sum are rounded separately at each step, so a fused multiply-add here
    // could change the last bits. Both pointers may name the same storage, as they do for the
    // norms.
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) acc = acc + a[i] * b[i];
    return acc;
}

}  // namespace

namespace detail {

void check_same_size(std::size_t left, std::size_t right) {
    if (left != right) {
        throw std::invalid_argument(vector_size_error(left, right));
    }
}

}  // namespace detail

// Frozen, spaced as users match it: the missing space before "is" is not to be
// corrected.
std::string vector_index_error(std::size_t i) { return "vector index " + std::to_string(i) + "is out of range"; }

// ---------------------------------------------------------------- Vector

Vector::Vector(std::size_t n, double fill) : data_(make_storage(n, fill)) {}

// Taking the vector by value puts any copy, and any allocation failure, on the caller's side; the
// move itself allocates nothing, which is what lets this constructor be noexcept.
Vector::Vector(std::vector<double> values) noexcept : data_(std::move(values)) {}

double Vector::operator[](std::size_t i) const {
    // The index is unsigned, so a negative value converted by the caller arrives as a huge one and
    // fails this single test.
    if (i >= data_.size()) throw std::out_of_range(vector_index_error(i));
    return data_[i];
}

// The reference points straight into data_, so it must not be used after that storage is gone.
double& Vector::operator[](std::size_t i) {
    if (i >= data_.size()) throw std::out_of_range(vector_index_error(i));
    return data_[i];
}

Vector Vector::operator+(const Vector& other) const {
    // The object is named so that it lives until the method returns; an unnamed temporary would be
    // destroyed at the semicolon, before any arithmetic. The same pattern opens the other
    // arithmetic methods.
    const fpenv::DefaultEnvironment fp_env;
    // This must come before the kernel call: the kernel gets two raw pointers but one length, so
    // it has no means of noticing a shorter second operand.
    check_same_size(*this, other);
    return Vector(kernels::add(cpu::best_isa(), data(), other.data(), size()));
}

Vector Vector::operator-(const Vector& other) const {
    const fpenv::DefaultEnvironment fp_env;
    check_same_size(*this, other);
    return Vector(kernels::subtract(cpu::best_isa(), data(), other.data(), size()));
}

Vector Vector::operator*(double s) const {
    const fpenv::DefaultEnvironment fp_env;
    return Vector(kernels::scale(cpu::best_isa(), data(), s, size()));
}

// Forwards to the member operator, so both operand orders give the same result.
Vector operator*(double s, const Vector& v) { return v * s; }

Vector Vector::operator/(double s) const {
    const fpenv::DefaultEnvironment fp_env;
    // The comparison is true for -0.0 as well, and the test applies to an empty vector too. A NaN
    // divisor passes and spreads into the result.
    if (s == 0.0) throw std::invalid_argument(kDivisionByZero);
    // Division is multiplication by one reciprocal.
    return *this * (1.0 / s);
}

Vector Vector::operator-() const {
    const fpenv::DefaultEnvironment fp_env;
    return Vector(kernels::negate(cpu::best_isa(), data(), size()));
}

double Vector::dot(const Vector& other) const {
    const fpenv::DefaultEnvironment fp_env;
    check_same_size(*this, other);
    return ordered_dot(data(), other.data(), size());
}

double Vector::norm() const {
    const fpenv::DefaultEnvironment fp_env;
    // The squares are summed without scaling: (3, 4) gives sqrt(9 + 16) = 5, but an element of
    // 1e200 squares to infinity and one of 1e-200 squares to 0.
    return std::sqrt(dot(*this));
}

Vector Vector::normalized() const {
    const fpenv::DefaultEnvironment fp_env;
    const double k = norm();
    // An empty vector has norm 0.0 and ends up here, as does one whose squares all underflow to
    // zero. A NaN norm compares false, so that vector goes on to the division and comes back as
    // NaNs.
    if (k < kNormalizeThreshold) throw std::runtime_error(kNormalizeZero);
    return *this / k;
}

Vector Vector::cross(const Vector& other) const {
    const fpenv::DefaultEnvironment fp_env;
    if (size() != 3 || other.size() != 3) {
        throw std::invalid_argument(kCrossNot3D);
    }
    // Raw pointers skip the range check of operator[]; the size test above is what makes indices 0
    // to 2 valid.
    const double* a = data();
    const double* b = other.data();
    // Each component uses the other two indices in cyclic order, so swapping the operands flips
    // the sign. (1, 0, 0) x (0, 1, 0) gives (0*0 - 0*1, 0*0 - 1*0, 1*1 - 0*0) = (0, 0, 1).
    return Vector(std::vector<double>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
}

double Vector::sum() const noexcept {
    const fpenv::DefaultEnvironment fp_env;
    return ordered_sum(data(), size());
}

double Vector::mean() const {
    const fpenv::DefaultEnvironment fp_env;
    // Without this test an empty vector would give 0.0 / 0.0, a silent NaN instead of an error.
    if (empty()) throw std::runtime_error(kMeanOfEmptyVector);
    return sum() / static_cast<double>(size());
}

double Vector::max() const {
    const fpenv::DefaultEnvironment fp_env;
    // max_element requires at least one element, so the empty case has to be refused before the
    // call.
    if (empty()) throw std::runtime_error(kMaxOfEmptyVector);
    return kernels::max_element(cpu::best_isa(), data(), size());
}

double Vector::min() const {
    const fpenv::DefaultEnvironment fp_env;
    if (empty()) throw std::runtime_error(kMinOfEmptyVector);
    // An element replaces the minimum only when strictly smaller, so of 0.0 followed by -0.0 the
    // first is returned, and a NaN after the first element is passed over.
    return kernels::min_element(cpu::best_isa(), data(), size());
}

Vector Vector::apply(const ScalarFunction& f) const {
    const fpenv::DefaultEnvironment fp_env;
    // Results go to separate storage, so if f throws, the partial result is dropped and this
    // vector keeps its elements, apart from what f itself wrote.
    Vector r(size());
    // The callback may write into this vector; read each element afresh.
    for (std::size_t i = 0; i < size(); ++i) r.data_[i] = fpenv::call(f, data_[i]);
    return r;
}

// data_ is copied into the constructor's by-value parameter, so the matrix shares no storage with
// this vector.
Matrix Vector::as_column() const { return Matrix(size(), 1, data_); }

Matrix Vector::as_row() const { return Matrix(1, size(), data_); }

std::string Vector::repr() const {
    std::string out = "Vector([";
    for (std::size_t i = 0; i < size(); ++i) {
        if (i != 0) out += ", ";
        // Width 0 means no padding: elements 1 and -2.5 print as "Vector([1.0000, -2.5000])", and
        // an empty vector as "Vector([])".
        append_fixed4(out, data_[i], 0);
    }
    out += "])";
    return out;
}

// ---------------------------------------------------------------- Matrix

Matrix::Matrix(std::size_t rows, std::size_t cols, double fill)
    : rows_(rows), cols_(cols), data_(make_storage(checked_element_count(rows, cols), fill)) {}

Matrix::Matrix(std::size_t rows, std::size_t cols, std::vector<double> data)
    : rows_(rows), cols_(cols), data_(std::move(data)) {
    // By now the parameter has been moved from, so the check must read data_. A throw here
    // destroys the members already built. A shape such as 0x5 is accepted with no data.
    const std::size_t expected = checked_element_count(rows, cols);
    if (data_.size() != expected) {
        throw std::invalid_argument(data_size_error(expected, data_.size()));
    }
}

// ---------------------------------------------------------------- construction from strided memory

namespace {

// The double at byte offset k * stride from base, whatever the alignment.
double strided_element(const char* base, std::ptrdiff_t stride, std::size_t k) noexcept {
    // Copying the bytes avoids dereferencing a misaligned double pointer, which is undefined. The
    // index is cast to a signed type so that negative strides work: with stride -8 and k = 2 the
    // read starts 16 bytes before base.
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
    // Returning here means that base is never read for an empty result.
    if (count == 0) return out;
    const bool aligned = reinterpret_cast<std::uintptr_t>(base) % alignof(double) == 0;
    // True when the elements already lie back to back in row-major order, so one bulk insert
    // suffices. For 2x3 doubles that means strides of 24 and 8 bytes. With a single row the row
    // stride is never stepped over, so its value does not matter. Other layouts, including
    // transposed and reversed ones, take the loop below.
    if (aligned && col_stride == kItem && (rows == 1 || row_stride == static_cast<std::ptrdiff_t>(cols) * kItem)) {
        const auto* first = reinterpret_cast<const double*>(base);
        out.insert(out.end(), first, first + count);
        return out;
    }
    // Each row is appended in one insert: one capacity check, a tight loop.
    for (std::size_t i = 0; i < rows; ++i) {
        const char* row = base + static_cast<std::ptrdiff_t>(i) * row_stride;
        // This has to be a named local: the iterators hold only a pointer to it and call through
        // that pointer during the insert.
        const auto element = [row, col_stride](std::size_t j) { return strided_element(row, col_stride, j); };
        using Walk = kernels::Generated<decltype(element)>;
        out.insert(out.end(), Walk(&element, 0), Walk(&element, cols));
    }
    return out;
}

}  // namespace

Vector Vector::from_strided(const void* base, std::size_t n, std::ptrdiff_t stride) {
    // The vector is read as a single row of n elements; the row stride of 0 is only ever
    // multiplied by row index 0.
    return Vector(read_strided(static_cast<const char*>(base), 1, n, n, 0, stride));
}

Matrix Matrix::from_strided(const void* base, std::size_t rows, std::size_t cols, std::ptrdiff_t row_stride,
                            std::ptrdiff_t col_stride) {
    // The product is checked before any memory is read, since a wrapped count would reserve
    // storage for fewer elements than the loops go through.
    const std::size_t count = checked_element_count(rows, cols);
    return Matrix(rows, cols, read_strided(static_cast<const char*>(base), rows, cols, count, row_stride, col_stride));
}

Matrix Matrix::zeros(std::size_t rows, std::size_t cols) { return Matrix(rows, cols, 0.0); }

Matrix Matrix::ones(std::size_t rows, std::size_t cols) { return Matrix(rows, cols, 1.0); }

Matrix Matrix::eye(std::size_t n) {
    Matrix r(n, n, 0.0);
    // Stepping by n + 1 walks the diagonal: for n = 3 the offsets are 0, 4 and 8.
    for (std::size_t i = 0; i < n; ++i) r.data_[i * n + i] = 1.0;
    return r;
}

namespace {

std::string matmul_shape_error(const Matrix& a, const Matrix& b) {
    return "matmul shape mismatch: " + shape_text(a.rows(), a.cols()) + " @ " + shape_text(b.rows(), b.cols());
}

std::string matrix_index_error(std::size_t i, std::size_t j, std::size_t rows, std::size_t cols) {
    return "Index (" + std::to_string(i) + "," + std::to_string(j) + ") out of range for " + std::to_string(rows) +
           "x" + std::to_string(cols);
}

}  // namespace

double Matrix::operator()(std::size_t i, std::size_t j) const {
    // Each index is tested against its own bound, because a test of the offset alone would let
    // wrong columns through: in a 2x3 matrix (0, 3) maps to offset 3, which is element (1, 0).
    if (i >= rows_ || j >= cols_) throw std::out_of_range(matrix_index_error(i, j, rows_, cols_));
    return data_[i * cols_ + j];
}

double& Matrix::operator()(std::size_t i, std::size_t j) {
    if (i >= rows_ || j >= cols_) throw std::out_of_range(matrix_index_error(i, j, rows_, cols_));
    return data_[i * cols_ + j];
}

Matrix Matrix::operator+(const Matrix& other) const {
    const fpenv::DefaultEnvironment fp_env;
    check_same_shape(*this, other);
    return Matrix(rows_, cols_, kernels::add(cpu::best_isa(), data(), other.data(), element_count()));
}

Matrix Matrix::operator-(const Matrix& other) const {
    const fpenv::DefaultEnvironment fp_env;
    check_same_shape(*this, other);
    return Matrix(rows_, cols_, kernels::subtract(cpu::best_isa(), data(), other.data(), element_count()));
}

Matrix Matrix::operator*(double s) const {
    const fpenv::DefaultEnvironment fp_env;
    return Matrix(rows_, cols_, kernels::scale(cpu::best_isa(), data(), s, element_count()));
}

Matrix operator*(double s, const Matrix& m) { return m * s; }

// Differs from Vector's division, which throws on zero. Here 1.0 / 0.0 is infinity, so an element
// 2 becomes infinity and an element 0 becomes NaN.
Matrix Matrix::operator/(double s) const {
    const fpenv::DefaultEnvironment fp_env;
    // No test of s: a zero divisor yields infinities and NaNs.
    return *this * (1.0 / s);
}

Matrix Matrix::operator-() const {
    const fpenv::DefaultEnvironment fp_env;
    return Matrix(rows_, cols_, kernels::negate(cpu::best_isa(), data(), element_count()));
}

Matrix Matrix::matmul(const Matrix& other) const {
    const fpenv::DefaultEnvironment fp_env;
    if (cols_ != other.rows_) {
        throw std::invalid_argument(matmul_shape_error(*this, other));
    }
    const std::size_t p = rows_;
    const std::size_t q = cols_;
    const std::size_t q2 = other.cols_;
    // The zero fill is required, not just tidy: the kernel adds to what r already holds. It is
    // also the whole answer when the shared dimension is 0, so 2x0 times 0x3 gives a 2x3 matrix of
    // zeros.
    Matrix r(p, q2, 0.0);
    // Every r(i, j) is one running sum over k in increasing order from 0.0,
    // with a separate multiply and add at each step (the i-k-j loop's order).
    kernels::matmul_accumulate(cpu::best_isa(), data(), other.data(), r.data(), p, q, q2);
    return r;
}

Matrix Matrix::T() const {
    Matrix r(cols_, rows_);
    // The result's rows are rows_ long, hence the factor rows_ in the target offset. For a 2x3
    // matrix, element (0, 2) moves from offset 2 to 2 * 2 + 0 = 4.
    for (std::size_t i = 0; i < rows_; ++i) {
        for (std::size_t j = 0; j < cols_; ++j) r.data_[j * rows_ + i] = data_[i * cols_ + j];
    }
    return r;
}

Matrix Matrix::apply(const ScalarFunction& f) const {
    const fpenv::DefaultEnvironment fp_env;
    Matrix r(rows_, cols_);
    // The callback may write into this matrix; read each element afresh.
    for (std::size_t t = 0; t < data_.size(); ++t) r.data_[t] = fpenv::call(f, data_[t]);
    return r;
}

double Matrix::sum() const noexcept {
    const fpenv::DefaultEnvironment fp_env;
    return ordered_sum(data(), element_count());
}

double Matrix::norm_frobenius() const noexcept {
    const fpenv::DefaultEnvironment fp_env;
    // The matrix is treated as one long row-major vector multiplied with itself, with the same
    // unscaled squares as Vector::norm.
    return std::sqrt(ordered_dot(data(), data(), element_count()));
}

double Matrix::max() const {
    const fpenv::DefaultEnvironment fp_env;
    // Testing the storage covers every empty shape, since 0x5 and 5x0 both hold no elements.
    if (data_.empty()) throw std::runtime_error(kMaxOfEmptyMatrix);
    return kernels::max_element(cpu::best_isa(), data(), element_count());
}

double Matrix::min() const {
    const fpenv::DefaultEnvironment fp_env;
    if (data_.empty()) throw std::runtime_error(kMinOfEmptyMatrix);
    return kernels::min_element(cpu::best_isa(), data(), element_count());
}

std::vector<double> Matrix::row(std::size_t i) const {
    if (i >= rows_) throw std::out_of_range(kRowOutOfRange);
    // Rows are contiguous, so one range copy is enough. A matrix with rows but no columns gives an
    // empty vector for a valid i.
    const auto first = data_.begin() + static_cast<std::ptrdiff_t>(i * cols_);
    return std::vector<double>(first, first + static_cast<std::ptrdiff_t>(cols_));
}

std::vector<double> Matrix::col(std::size_t j) const {
    if (j >= cols_) throw std::out_of_range(kColOutOfRange);
    std::vector<double> out(rows_);
    // A column is not contiguous: consecutive elements lie cols_ apart, so they are gathered one
    // by one.
    for (std::size_t i = 0; i < rows_; ++i) out[i] = data_[i * cols_ + j];
    return out;
}

std::string Matrix::repr() const {
    std::string out = "Matrix(" + std::to_string(rows_) + "x" + std::to_string(cols_) + "):\n";
    for (std::size_t i = 0; i < rows_; ++i) {
        out += "  [";
        for (std::size_t j = 0; j < cols_; ++j) {
            if (j != 0) out += ", ";
            // Columns line up as long as each number fits nine characters, such as "-999.9999"; a
            // longer one is printed in full and shifts the rest of its row.
            append_fixed4(out, data_[i * cols_ + j], 9);
        }
        out += "]\n";
    }
    return out;
}

Vector matvec(const Matrix& A, const Vector& x) {
    const fpenv::DefaultEnvironment fp_env;
    if (A.cols() != x.size()) throw std::invalid_argument(kMatvecMismatch);
    const std::size_t p = A.rows();
    const std::size_t q = A.cols();
    Vector y(p);
    const double* a = A.data();
    const double* xs = x.data();
    double* ys = y.data();
    // Each y[i] is one running sum over j in increasing order from 0.0. Four
    // rows run side by side so that their independent sums overlap in time.
    std::size_t i = 0;
    // Written as i + 4 <= p because p - 4 would wrap for fewer than four rows. With p = 10 this
    // loop handles rows 0 to 7 and leaves 8 and 9 to the loop after it.
    for (; i + 4 <= p; i += 4) {
        const double* a0 = a + i * q;
        const double* a1 = a0 + q;
        const double* a2 = a1 + q;
        const double* a3 = a2 + q;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t j = 0; j < q; ++j) {
            // The steps must stay the same as in ordered_dot, which handles the leftover rows;
            // otherwise a row's result would depend on its position in the matrix.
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
    // Continues from where the blocks of four stopped, at most three rows; a matrix with fewer
    // than four rows is computed entirely here.
    for (; i < p; ++i) ys[i] = ordered_dot(a + i * q, xs, q);
    return y;
}

}  // namespace velmora
