// Every public operation of the core with its allocations made to fail one at
// a time: for k = 1, 2, ... the k-th allocation of the operation throws (or,
// for a nothrow form, returns null) until a run completes without reaching k.
// Each failure must come out of the operation as std::bad_alloc, never as an
// ordinary result or another error; the arguments must be as they were; and
// every block allocated during the run must have been freed.
//
// The replaced global operator new and delete below take their memory from
// malloc, behind a small header that records the size, so that the live
// blocks and bytes can be counted and so that the test behaves the same under
// AddressSanitizer, whose own operator new these definitions override (ASan
// still watches every block through malloc and free).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "check.hpp"
#include "velmora/dense.hpp"
#include "velmora/linalg.hpp"
#include "velmora/ode.hpp"
#include "velmora/optim.hpp"
#include "velmora/runtime.hpp"

// ---------------------------------------------------------------- the allocator

namespace {

// The bookkeeping shared by the replaced operators and the harness. allocate() counts each request
// and fails the one whose number equals fail_at, while release() takes blocks off the live counts.
// exercise() sets the first three members before each run and reads them after it. The live counts
// are not reset and include the harness's own blocks, so only their difference across a run has a
// meaning.
struct AllocationState {
    std::size_t count = 0;    // allocations since the last arm()
    std::size_t fail_at = 0;  // the allocation that fails (1-based); 0 for none
    bool fired = false;       // whether it has failed since the last arm()
    std::size_t live_blocks = 0;
    std::size_t live_bytes = 0;
};

// Initialised with constants, so it is ready before any static initialiser of the program
// allocates.
AllocationState state;

// The header in front of every block holds its size and keeps the block's
// alignment: one fundamental alignment, or the block's own if that is larger.
constexpr std::size_t kHeader = alignof(std::max_align_t);
// The size is stored in the last bytes of the header, so the header must be large enough to hold
// it.
static_assert(kHeader >= sizeof(std::size_t));

// Alignments are powers of two, so the larger of the two is a multiple of the smaller and the
// block behind the header keeps its alignment. With a fundamental alignment of 16, an alignment of
// 8 gives a header of 16 and an alignment of 64 gives one of 64.
std::size_t header_for(std::size_t align) { return align > kHeader ? align : kHeader; }

// nullptr when the injected failure is due or malloc fails.
void* allocate(std::size_t size, std::size_t align) noexcept {
    // Counted before the comparison, so the first request is number 1 and a fail_at of 0 matches
    // none. The test is for equality: exactly one request fails and later ones, such as those made
    // while an error is being handled, go through.
    ++state.count;
    if (state.count == state.fail_at) {
        // Recorded here because the result of an operation that swallows the failure would not
        // show that it happened.
        state.fired = true;
        return nullptr;
    }
    const std::size_t header = header_for(align);
    // Without this, header + size could wrap round to a small number and malloc would succeed with
    // far too little memory: with a header of 16, the largest size would ask for 15 bytes.
    if (size > std::numeric_limits<std::size_t>::max() - header) return nullptr;
    void* base = nullptr;
    // malloc already gives the fundamental alignment. Only stricter ones go to posix_memalign,
    // which needs a power of two that is a multiple of the pointer size.
    if (align <= alignof(std::max_align_t)) {
        base = std::malloc(header + size);
    } else if (::posix_memalign(&base, align, header + size) != 0) {
        base = nullptr;
    }
    if (base == nullptr) return nullptr;
    char* p = static_cast<char*>(base) + header;
    // The size always ends right before the block, whatever the header's length, so release()
    // finds it without knowing the alignment. With an alignment of 64 and an 8-byte size_t it lies
    // at bytes 56 to 63 of the header.
    std::memcpy(p - sizeof(std::size_t), &size, sizeof size);
    ++state.live_blocks;
    state.live_bytes += size;
    return p;
}

void release(void* p, std::size_t align) noexcept {
    // Deleting null is allowed and must leave the counts alone.
    if (p == nullptr) return;
    char* q = static_cast<char*>(p);
    std::size_t size;
    std::memcpy(&size, q - sizeof(std::size_t), sizeof size);
    --state.live_blocks;
    state.live_bytes -= size;
    // malloc's own pointer lies one header before p. The alignment must be the one the block was
    // allocated with, or the wrong address would be freed.
    std::free(q - header_for(align));
}

// Throws at once and consults no new-handler, so an injected failure goes straight to the code
// that asked for memory.
void* allocate_or_throw(std::size_t size, std::size_t align) {
    void* p = allocate(size, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Stands for the alignment of the forms that are not given one; header_for() turns it into exactly
// kHeader.
constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

// All forms are replaced together. A block from a form left to the standard library would have no
// header, and release() would read a size that was never written.
void* operator new(std::size_t n) { return allocate_or_throw(n, kDefault); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, kDefault); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, kDefault); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, kDefault); }
// The compiler picks the align_val_t forms for types stricter than the default new alignment, and
// passes the same alignment to the matching delete.
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}

// The sized forms below ignore the size they are given and use the one in the header, so it does
// not matter which of them the compiler calls.
void operator delete(void* p) noexcept { release(p, kDefault); }
void operator delete[](void* p) noexcept { release(p, kDefault); }
void operator delete(void* p, std::size_t) noexcept { release(p, kDefault); }
void operator delete[](void* p, std::size_t) noexcept { release(p, kDefault); }
// The nothrow forms of delete are called by the language itself, when a constructor throws inside
// a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, kDefault); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, kDefault); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(p, static_cast<std::size_t>(a));
}

// ---------------------------------------------------------------- the harness

namespace {

using velmora::Matrix;
using velmora::Vector;
using velmora::test::vec;
namespace linalg = velmora::linalg;
namespace ode = velmora::ode;
namespace optim = velmora::optim;

// The bytes of an argument, to see that an operation left it as it was.
void append_bytes(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
void append_image(std::string& out, std::size_t x) { append_bytes(out, &x, sizeof x); }
void append_image(std::string& out, const std::vector<double>& v) {
    // The size goes first so that neighbouring arguments cannot run together: {1}, {2, 3} and {1,
    // 2}, {3} hold the same numbers but give different images.
    append_image(out, v.size());
    append_bytes(out, v.data(), v.size() * sizeof(double));
}
void append_image(std::string& out, const Vector& v) {
    append_image(out, v.size());
    // Bytes are compared, not values: a change from 0.0 to -0.0 is seen, and an unchanged NaN
    // counts as equal.
    append_bytes(out, v.data(), v.size() * sizeof(double));
}
void append_image(std::string& out, const Matrix& m) {
    // The shape belongs to the image because a 2 x 3 and a 3 x 2 matrix can hold the same
    // elements.
    append_image(out, m.rows());
    append_image(out, m.cols());
    append_bytes(out, m.data(), m.element_count() * sizeof(double));
}
void append_image(std::string& out, const ode::Odesoln& s) {
    append_image(out, s.t);
    for (const Vector& y : s.y) append_image(out, y);
}

// Appends the arguments in the order given. With no arguments the image is empty and the later
// comparison holds trivially.
template <class... Args>
std::string image_of(const Args&... args) {
    std::string out;
    (append_image(out, args), ...);
    return out;
}

// What one run of an operation gave: a result, std::bad_alloc, or another
// error. The text is kept in place, so that recording it allocates nothing.
struct Outcome {
    enum Kind { returned, bad_alloc, other_error } kind = returned;
    char detail[128] = {};  // the error's what(), or the result's message if it has one

    // snprintf cuts a long text to 127 characters and always terminates it. The text goes through
    // "%s", so a percent sign in a message is not taken as a format.
    Outcome(Kind k, const char* text) : kind(k) { std::snprintf(detail, sizeof detail, "%s", text); }
    // Compares the stored texts, so two messages that differ only after the cut count as equal.
    bool operator==(const Outcome& other) const { return kind == other.kind && std::strcmp(detail, other.detail) == 0; }
};

// The pointer may lead into result, so it is valid only while result lives. Only an OptimResult is
// told apart by its text; any other two results count as the same outcome, whatever their values.
template <class R>
const char* describe(const R& result) {
    if constexpr (std::is_same_v<R, optim::OptimResult>) {
        return result.message.c_str();
    } else {
        return "";
    }
}

template <class Op>
Outcome run(const Op& op) {
    try {
        // The operation must return a value. That value is destroyed before run() returns, so its
        // memory is not mistaken for a leak.
        const auto result = op();
        return Outcome(Outcome::returned, describe(result));
    } catch (const std::bad_alloc&) {
        // This handler must come before the next one, since std::bad_alloc is itself a
        // std::exception.
        return Outcome(Outcome::bad_alloc, "");
    } catch (const std::exception& error) {
        // The text is copied while the error still exists; it ends with the handler.
        return Outcome(Outcome::other_error, error.what());
    }
}

// Sums over all calls of exercise(). An operation counts once, while leaks and changed arguments
// count once for each run that shows them.
struct Totals {
    std::size_t operations = 0;
    std::size_t failure_points = 0;
    std::size_t swallowed = 0;  // a failure that came out as a result or another error
    std::size_t leaks = 0;
    std::size_t changed_arguments = 0;
};

Totals totals;

// Runs op once as it is, then once per allocation it makes with that
// allocation failing; args are the objects op reads, compared afterwards.
template <class Op, class... Args>
void exercise(const char* name, const Op& op, const Args&... args) {
    // Taken before the first run, so a change made by the run without failures is noticed as well.
    const std::string before = image_of(args...);
    // One run with allocation k failing (0: none); returns whether it failed.
    const auto attempt = [&](std::size_t k, Outcome& outcome) {
        // Noted just before the run, so blocks that the harness holds all the time, such as the
        // image above, cancel out in the comparison.
        const std::size_t blocks = state.live_blocks;
        const std::size_t bytes = state.live_bytes;
        // Set immediately before the run, so that k counts only the operation's own allocations.
        state.count = 0;
        state.fail_at = k;
        state.fired = false;
        outcome = run(op);
        // Disarmed at once: if the run never reached allocation k, the harness's own strings below
        // could otherwise be the ones to fail.
        state.fail_at = 0;
        // Blocks and bytes are both compared, so one block exchanged for another of a different
        // size also shows.
        if (state.live_blocks != blocks || state.live_bytes != bytes) {
            ++totals.leaks;
            // The differences are unsigned and wrap when a run frees more than it allocated; the
            // casts turn 3 - 5 back into -2.
            std::fprintf(stderr, "%s: allocation %zu failing leaks %zd blocks, %zd bytes\n", name, k,
                         static_cast<std::ptrdiff_t>(state.live_blocks - blocks),
                         static_cast<std::ptrdiff_t>(state.live_bytes - bytes));
            velmora::test::fail(__FILE__, __LINE__, std::string(name) + " leaks");
        }
        return state.fired;
    };
    Outcome clean(Outcome::returned, "");
    attempt(0, clean);
    // Must be read before anything else allocates, because the count goes on after the run.
    const std::size_t allocations = state.count;

    std::size_t swallowed = 0;
    std::size_t k = 1;
    // An operation with three allocations runs for k = 1, 2 and 3, and the run for k = 4 meets no
    // failure and ends the loop. One that allocates nothing ends at k = 1. The number of
    // allocations must therefore not grow from run to run.
    for (;; ++k) {
        Outcome outcome(Outcome::returned, "");
        const bool fired = attempt(k, outcome);
        // Checked after each run, the last one included. Building the new image allocates too, but
        // nothing is armed at this point.
        if (image_of(args...) != before) {
            ++totals.changed_arguments;
            velmora::test::fail(__FILE__, __LINE__, std::string(name) + " changed its arguments");
        }
        if (!fired) {
            // Past the last allocation: the run must be the clean one again.
            CHECK(outcome == clean);
            break;
        }
        // Only runs in which the failure happened get this far. An operation expected to report an
        // error, such as a size mismatch, gives that error in its last run without being counted
        // here.
        if (outcome.kind != Outcome::bad_alloc) {
            ++swallowed;
            std::fprintf(stderr, "%s: allocation %zu failing gave %s \"%s\"\n", name, k,
                         outcome.kind == Outcome::returned ? "a result" : "the error", outcome.detail);
        }
    }
    // k has gone one past the last allocation that failed. The check below holds only if each run
    // allocates as often as the first; a cache filled by the first run would break it.
    const std::size_t points = k - 1;
    CHECK(points == allocations);
    // One recorded failure per operation, however many of its allocations were swallowed; the
    // lines printed above name each one.
    if (swallowed != 0) {
        velmora::test::fail(__FILE__, __LINE__,
                            std::string(name) + ": " + std::to_string(swallowed) + " of " + std::to_string(points) +
                                " allocation failures did not come out as std::bad_alloc");
    }
    std::printf("%-40s %4zu allocation failures, %zu not std::bad_alloc\n", name, points, swallowed);
    ++totals.operations;
    totals.failure_points += points;
    totals.swallowed += swallowed;
}

// A deterministic matrix with a dominant diagonal: regular, and pivoting still
// exchanges rows because the first column grows downwards.
Matrix test_matrix(std::size_t n) {
    Matrix m(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // The remainder is 0 to 10, so elements off the diagonal lie between -0.5 and 0.75 and
            // those on it between 3.5 and 4.75, before the first column is raised. All are
            // multiples of 1/8 and thus exact in binary.
            m(i, j) = static_cast<double>((i * 7 + j * 3) % 11) / 8.0 - 0.5 + (i == j ? 4.0 : 0.0);
        }
        // Row i adds i to its first element. For n = 40 the top of the column is 3.5 and the
        // bottom 0.625 + 39 = 39.625, so the largest pivot lies below the first row.
        m(i, 0) = m(i, 0) + static_cast<double>(i);
    }
    return m;
}

void dense_operations() {
    const Vector u = vec({1.0, -2.0, 0.5});
    const Vector w = vec({0.25, 4.0, -3.0});
    const Vector short_v = vec({1.0, 2.0});
    // All zeros, hence without a direction: the input for normalized() that cannot be scaled to
    // length 1.
    const Vector zero(3);
    const Vector empty;
    const std::vector<double> values{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    // Converted to the callback type here, outside the operations, so that the conversion is not
    // among the allocations counted.
    const velmora::ScalarFunction square = [](double x) { return x * x; };

    // The arguments after the lambda are those compared before and after, so each object an
    // operation reads should be listed; this one reads none.
    exercise("Vector(n, fill)", [] { return Vector(5, 1.5); });
    exercise("Vector(values)", [&] { return Vector(values); }, values);
    exercise("Vector copy", [&] { return Vector(u); }, u);
    exercise("Vector[] read", [&] { return u[1]; }, u);
    // Index 3 is one past the end. Error paths are run as well, because building a message can
    // allocate, and a failure there must also come out as std::bad_alloc.
    exercise("Vector[] out of range", [&] { return u[3]; }, u);
    exercise("Vector +", [&] { return u + w; }, u, w);
    exercise("Vector + size mismatch", [&] { return u + short_v; }, u, short_v);
    exercise("Vector -", [&] { return u - w; }, u, w);
    exercise("Vector * s", [&] { return u * 2.5; }, u);
    exercise("s * Vector", [&] { return 2.5 * u; }, u);
    exercise("Vector / s", [&] { return u / 4.0; }, u);
    // No particular outcome is demanded here, only that the last run repeats the first.
    exercise("Vector / 0", [&] { return u / 0.0; }, u);
    exercise("-Vector", [&] { return -u; }, u);
    exercise("Vector::dot", [&] { return u.dot(w); }, u, w);
    exercise("Vector::dot size mismatch", [&] { return u.dot(short_v); }, u, short_v);
    exercise("Vector::norm", [&] { return u.norm(); }, u);
    exercise("Vector::normalized", [&] { return u.normalized(); }, u);
    exercise("Vector::normalized zero", [&] { return zero.normalized(); }, zero);
    exercise("Vector::cross", [&] { return u.cross(w); }, u, w);
    exercise("Vector::cross not 3-D", [&] { return u.cross(short_v); }, u, short_v);
    exercise("Vector::sum", [&] { return u.sum(); }, u);
    exercise("Vector::mean", [&] { return u.mean(); }, u);
    exercise("Vector::mean empty", [&] { return empty.mean(); }, empty);
    exercise("Vector::max", [&] { return u.max(); }, u);
    exercise("Vector::max empty", [&] { return empty.max(); }, empty);
    exercise("Vector::min", [&] { return u.min(); }, u);
    exercise("Vector::min empty", [&] { return empty.min(); }, empty);
    exercise("Vector::apply", [&] { return u.apply(square); }, u);
    exercise("Vector::as_column", [&] { return u.as_column(); }, u);
    exercise("Vector::as_row", [&] { return u.as_row(); }, u);
    exercise("Vector::repr", [&] { return u.repr(); }, u);

    // The shapes decide which calls fit: a (2 x 3) times c (3 x 2) is a valid product, while a + c
    // and a times b are mismatches.
    const Matrix a(2, 3, values);
    const Matrix b(2, 3, 0.5);
    const Matrix c(3, 2, values);
    const Matrix big = test_matrix(40);
    const Matrix parallel = test_matrix(300);  // beyond in-place reading, split over the threads
    const Matrix empty_m;
    exercise("Matrix(rows, cols, fill)", [] { return Matrix(2, 3, 1.5); });
    exercise("Matrix(rows, cols, data)", [&] { return Matrix(2, 3, values); }, values);
    // Twelve elements are asked for and six given.
    exercise("Matrix(rows, cols, data) mismatch", [&] { return Matrix(4, 3, values); }, values);
    // The element count does not fit in size_t; multiplied without a check it would wrap to two
    // less than 2 to the power of the type's width.
    exercise("Matrix too many elements", [] { return Matrix(std::numeric_limits<std::size_t>::max(), 2, 0.0); });
    exercise("Matrix copy", [&] { return Matrix(a); }, a);
    exercise("Matrix::zeros", [] { return Matrix::zeros(2, 3); });
    exercise("Matrix::ones", [] { return Matrix::ones(2, 3); });
    exercise("Matrix::eye", [] { return Matrix::eye(3); });
    exercise("Matrix() read", [&] { return a(1, 2); }, a);
    exercise("Matrix() out of range", [&] { return a(2, 0); }, a);
    exercise("Matrix +", [&] { return a + b; }, a, b);
    exercise("Matrix + shape mismatch", [&] { return a + c; }, a, c);
    exercise("Matrix -", [&] { return a - b; }, a, b);
    exercise("Matrix * s", [&] { return a * 3.0; }, a);
    exercise("s * Matrix", [&] { return 3.0 * a; }, a);
    exercise("Matrix / s", [&] { return a / 3.0; }, a);
    exercise("-Matrix", [&] { return -a; }, a);
    exercise("Matrix::matmul", [&] { return a.matmul(c); }, a, c);
    exercise("Matrix::matmul packed", [&] { return big.matmul(big); }, big);
    exercise("Matrix::matmul parallel", [&] { return parallel.matmul(parallel); }, parallel);
    exercise("Matrix::matmul shape mismatch", [&] { return a.matmul(b); }, a, b);
    exercise("Matrix::T", [&] { return a.T(); }, a);
    exercise("Matrix::apply", [&] { return a.apply(square); }, a);
    exercise("Matrix::sum", [&] { return a.sum(); }, a);
    exercise("Matrix::norm_frobenius", [&] { return a.norm_frobenius(); }, a);
    exercise("Matrix::max", [&] { return a.max(); }, a);
    exercise("Matrix::max empty", [&] { return empty_m.max(); }, empty_m);
    exercise("Matrix::min", [&] { return a.min(); }, a);
    exercise("Matrix::min empty", [&] { return empty_m.min(); }, empty_m);
    exercise("Matrix::row", [&] { return a.row(1); }, a);
    exercise("Matrix::row out of range", [&] { return a.row(2); }, a);
    exercise("Matrix::col", [&] { return a.col(2); }, a);
    exercise("Matrix::col out of range", [&] { return a.col(3); }, a);
    exercise("Matrix::repr", [&] { return a.repr(); }, a);
    exercise("matvec", [&] { return velmora::matvec(a, u); }, a, u);
    exercise("matvec shape mismatch", [&] { return velmora::matvec(a, short_v); }, a, short_v);
}

void linalg_operations() {
    const Matrix a = test_matrix(3);
    const Matrix large = test_matrix(60);      // blocks of columns and their updates
    const Matrix parallel = test_matrix(300);  // panels, and updates split over the threads
    // All rows are equal, so the first elimination step leaves zeros in every other row and no
    // second pivot.
    const Matrix singular(3, 3, 1.0);
    const Matrix wide(2, 3, 1.0);
    const Vector b = vec({1.0, -2.0, 0.5});
    const Vector short_b = vec({1.0, 2.0});
    // Four equations for two unknowns, with a right-hand side of four below. The three-element b
    // serves as the mismatch.
    const Matrix tall(4, 2, std::vector<double>{1.0, 2.0, 0.5, -1.0, 3.0, 1.0, -2.0, 0.25});
    const Vector tall_b = vec({1.0, 0.0, -1.0, 2.0});

    exercise("linalg::lu", [&] { return linalg::lu(a); }, a);
    exercise("linalg::lu blocked", [&] { return linalg::lu(large); }, large);
    exercise("linalg::lu not square", [&] { return linalg::lu(wide); }, wide);
    exercise("linalg::lu singular", [&] { return linalg::lu(singular); }, singular);
    exercise("linalg::solve", [&] { return linalg::solve(a, b); }, a, b);
    exercise("linalg::solve size mismatch", [&] { return linalg::solve(a, short_b); }, a, short_b);
    exercise("linalg::solve singular", [&] { return linalg::solve(singular, b); }, singular, b);
    exercise("linalg::det", [&] { return linalg::det(a); }, a);
    exercise("linalg::det blocked", [&] { return linalg::det(large); }, large);
    exercise("linalg::det singular", [&] { return linalg::det(singular); }, singular);
    exercise("linalg::det not square", [&] { return linalg::det(wide); }, wide);
    exercise("linalg::inv", [&] { return linalg::inv(a); }, a);
    exercise("linalg::inv blocked", [&] { return linalg::inv(large); }, large);
    exercise("linalg::inv parallel", [&] { return linalg::inv(parallel); }, parallel);
    exercise("linalg::inv singular", [&] { return linalg::inv(singular); }, singular);
    exercise("linalg::lstsq", [&] { return linalg::lstsq(tall, tall_b); }, tall, tall_b);
    exercise("linalg::lstsq size mismatch", [&] { return linalg::lstsq(tall, b); }, tall, b);
    exercise("linalg::gauss_jordan", [&] { return linalg::gauss_jordan(a, b); }, a, b);
    exercise("linalg::gauss_jordan bad shape", [&] { return linalg::gauss_jordan(wide, b); }, wide, b);
    exercise("linalg::gauss_jordan singular", [&] { return linalg::gauss_jordan(singular, b); }, singular, b);

    // exercise() only asks that an outcome repeat, so what it should be is pinned here: a singular
    // matrix has a determinant to return, whereas solving with it is an error.
    CHECK(run([&] { return linalg::det(singular); }).kind == Outcome::returned);
    CHECK(run([&] { return linalg::solve(singular, b); }) ==
          Outcome(Outcome::other_error, "matrix is singular (pivot ~ 0)"));
}

void ode_operations() {
    // y' = -y + t, through a C++ callback that allocates its result.
    const velmora::VectorField field = [](double t, const Vector& y) {
        // Since the callback allocates, some of the injected failures are thrown inside it and
        // have to pass through the solver to the caller.
        Vector dy(y.size());
        for (std::size_t i = 0; i < y.size(); ++i) dy[i] = -y[i] + t;
        return dy;
    };
    // Three components for a state of two, whatever the input, which the solvers have to report.
    const velmora::VectorField wrong_size = [](double, const Vector&) { return Vector(3, 1.0); };
    const Vector y0 = vec({1.0, 0.5});
    // An operation with n allocations is run n + 2 times, so the cost of the test grows with the
    // square of n. Tighter tolerances mean more steps and, with a callback that allocates, many
    // more runs.
    ode::RK45Option opts;
    opts.rtol = 1e-4;
    opts.atol = 1e-6;
    opts.dt_init = 0.1;

    // Four steps of 0.25, a step that is exact in binary.
    exercise("ode::euler", [&] { return ode::euler(field, 0.0, 1.0, y0, 0.25); }, y0);
    exercise("ode::euler dt not positive", [&] { return ode::euler(field, 0.0, 1.0, y0, 0.0); }, y0);
    // Doubles near 1e20 are 16384 apart, so adding a step of 1.0 leaves the time where it was.
    exercise("ode::euler dt too small", [&] { return ode::euler(field, 1e20, 1e21, y0, 1.0); }, y0);
    exercise("ode::euler wrong size", [&] { return ode::euler(wrong_size, 0.0, 1.0, y0, 0.25); }, y0);
    exercise("ode::rk4", [&] { return ode::rk4(field, 0.0, 1.0, y0, 0.25); }, y0);
    exercise("ode::rk4 wrong size", [&] { return ode::rk4(wrong_size, 0.0, 1.0, y0, 0.25); }, y0);
    exercise("ode::rk45", [&] { return ode::rk45(field, 0.0, 1.0, y0, opts); }, y0);
    exercise("ode::rk45 wrong size", [&] { return ode::rk45(wrong_size, 0.0, 1.0, y0, opts); }, y0);

    // Solved once outside the operation, so that only the extraction is counted. The state has
    // components 0 and 1, which makes 2 the first index out of range.
    const ode::Odesoln sol = ode::euler(field, 0.0, 1.0, y0, 0.25);
    exercise("ode::extract_component", [&] { return ode::extract_component(sol, 1); }, sol);
    exercise("ode::extract_component out of range", [&] { return ode::extract_component(sol, 2); }, sol);

    // The two sizes in the message are the state's, 2, and that of the callback's result, 3.
    CHECK(run([&] { return ode::rk4(wrong_size, 0.0, 1.0, y0, 0.25); }) ==
          Outcome(Outcome::other_error, "vector size mismatch: 2 vs 3"));
}

void optim_operations() {
    const velmora::ObjectiveFunction bowl = [](const Vector& x) { return x.dot(x); };
    // The exact gradient of x.dot(x), as the methods that take a gradient need the pair to agree.
    const velmora::GradientFunction bowl_grad = [](const Vector& x) { return 2.0 * x; };
    const velmora::ObjectiveFunction shifted = [](const Vector& v) {
        // Quadratic with its minimum of 0 at (1, -2), so Newton's method started from the origin
        // can converge.
        return (v[0] - 1.0) * (v[0] - 1.0) + (v[1] + 2.0) * (v[1] + 2.0);
    };
    // Linear, so its gradient is (1, 1) everywhere and its Hessian is zero: there is no minimum to
    // converge to.
    const velmora::ObjectiveFunction plane = [](const Vector& v) { return v[0] + v[1]; };
    const velmora::ObjectiveFunction rosenbrock = [](const Vector& v) {
        // The minimum is 0 at (1, 1). At the start point (-1.2, 1) the value is 4.84 + 19.36 =
        // 24.2, and five steps do not bring it to convergence.
        return (1.0 - v[0]) * (1.0 - v[0]) + 100.0 * (v[1] - v[0] * v[0]) * (v[1] - v[0] * v[0]);
    };
    const Vector start = vec({-1.2, 1.0});
    const Vector x0 = vec({1.0, 1.0});
    const Vector origin = vec({0.0, 0.0});

    optim::GDOption gd;
    gd.lr = 0.1;
    gd.max_iter = 5;
    optim::AdamOptim adam;
    adam.max_iter = 5;
    optim::BFGSOptions bfgs;
    bfgs.max_iter = 3;
    optim::NewtonOptim undamped;
    // Without damping, the zero Hessian of plane stays singular and the linear solve has no pivot.
    undamped.lambda_ = 0.0;
    optim::NewtonOptim one_step;
    one_step.max_iter = 1;
    optim::NewtonOptim five_steps;
    five_steps.max_iter = 5;

    exercise("optim::numerical_grad", [&] { return optim::numerical_grad(bowl, x0); }, x0);
    exercise("optim::gradient_descent", [&] { return optim::gradient_descent(bowl, bowl_grad, x0, gd); }, x0);
    exercise("optim::adam", [&] { return optim::adam(bowl, bowl_grad, x0, adam); }, x0);
    exercise("optim::newton", [&] { return optim::newton(shifted, origin, optim::NewtonOptim{}); }, origin);
    exercise("optim::newton one step", [&] { return optim::newton(plane, origin, one_step); }, origin);
    exercise("optim::newton five steps", [&] { return optim::newton(rosenbrock, start, five_steps); }, start);
    // An allocation failure in the solve could be mistaken for a singular matrix here. It would
    // then come out as an ordinary result with that message, and exercise() would count it as
    // swallowed.
    exercise("optim::newton singular Hessian", [&] { return optim::newton(plane, origin, undamped); }, origin);
    exercise("optim::bfgs", [&] { return optim::bfgs(bowl, bowl_grad, x0, bfgs); }, x0);

    // The next three checks pin the ways newton() ends: converged, singular Hessian and out of
    // iterations. Each is an ordinary result told apart by its message, not an exception, and the
    // text must match to the letter.
    CHECK(run([&] { return optim::newton(shifted, origin, optim::NewtonOptim{}); }) ==
          Outcome(Outcome::returned, "converged : ||grad|| < tolerance"));
    CHECK(run([&] { return optim::newton(plane, origin, undamped); }) ==
          Outcome(Outcome::returned, "Hessian is singular"));
    CHECK(run([&] { return optim::newton(rosenbrock, start, five_steps); }) ==
          Outcome(Outcome::returned, "max iterations reached"));
}

}  // namespace

// The order matters: first the injection is shown to work, as the rest would prove nothing without
// it, then the process-wide state is settled, and only then are the operations counted.
int main() {
    // The injection itself: the first allocation of an operation that must
    // allocate fails, and a nothrow allocation reports it with null.
    state.fail_at = 1;
    state.count = 0;
    CHECK(run([] { return Vector(4); }).kind == Outcome::bad_alloc);
    // Armed afresh, because the count has already passed 1 and would not match again.
    state.fail_at = 1;
    state.count = 0;
    // The operator is called directly because a compiler may leave out the allocation of a new
    // expression. Null is expected, so there is nothing to free.
    CHECK(::operator new(8, std::nothrow) == nullptr);
    // Disarmed for the set-up below, which has to complete without an injected failure.
    state.fail_at = 0;

    // The thread count's default (read once) and the pool's threads (started
    // once) belong to the process, not to an operation: settle them first.
    // Two threads, so that the parallel drivers run here too.
    velmora::set_num_threads(2);
    (void)velmora::configuration();
    (void)test_matrix(200).matmul(test_matrix(200));

    dense_operations();
    linalg_operations();
    ode_operations();
    optim_operations();
    std::printf(
        "%zu operations, %zu allocation failures, %zu not std::bad_alloc, %zu leaking, %zu changing "
        "arguments\n",
        totals.operations, totals.failure_points, totals.swallowed, totals.leaks, totals.changed_arguments);
    // The exit code depends on the failures recorded through fail(), not on the totals printed
    // above. Swallowed failures, leaks and changed arguments each record one, so none of them can
    // pass unnoticed.
    return velmora::test::report();
}
