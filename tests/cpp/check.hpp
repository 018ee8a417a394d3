// A tiny assertion helper for the C++ tests of the core: CHECK(condition) and
// CHECK_THROWS(Error, expression, message) record failures; the test's main
// returns report(), non-zero when any check failed. vec({...}) builds a Vector.
#pragma once

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "velmora/dense.hpp"

namespace velmora::test {

inline int failures = 0;

inline void fail(const char* file, int line, const std::string& what) {
    ++failures;
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
}

// A two-element braced list would also match Vector(n, fill): name the list.
inline velmora::Vector vec(std::initializer_list<double> values) {
    return velmora::Vector(std::vector<double>(values));
}

inline int report() {
    if (failures != 0) std::fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace velmora::test

#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) ::velmora::test::fail(__FILE__, __LINE__, #condition); \
    } while (false)

// The expression must throw exactly Error (or a subclass) with this what() text.
#define CHECK_THROWS(Error, expression, message)                                                                \
    do {                                                                                                        \
        try {                                                                                                   \
            (void)(expression);                                                                                 \
            ::velmora::test::fail(__FILE__, __LINE__, #expression " did not throw");                            \
        } catch (const Error& error) {                                                                          \
            if (std::string(error.what()) != (message))                                                         \
                ::velmora::test::fail(__FILE__, __LINE__, std::string("message was \"") + error.what() + "\""); \
        } catch (const std::exception& error) {                                                                 \
            ::velmora::test::fail(__FILE__, __LINE__, std::string("wrong exception type: ") + error.what());    \
        }                                                                                                       \
    } while (false)
