// The reference for the correctly rounded functions: MPFR's correctly rounded
// functions at 53 bits with the double exponent range and subnormals, so that
// each result is the correctly rounded double. One MpfrReference at a time
// (it sets MPFR's global exponent range).
#pragma once

#include <mpfr.h>

namespace velmora::test {

class MpfrReference {
public:
    using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

    MpfrReference() {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_inits2(53, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
    }
    ~MpfrReference() {
        mpfr_clears(x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    MpfrReference(const MpfrReference&) = delete;
    MpfrReference& operator=(const MpfrReference&) = delete;

    /// f(x) (mpfr_exp, mpfr_sin, ...) correctly rounded to double.
    double operator()(Unary f, double x) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        return finish(f(r_, x_, MPFR_RNDN));
    }
    /// f(x, y) (mpfr_pow, mpfr_atan2, mpfr_hypot) correctly rounded to double.
    double operator()(Binary f, double x, double y) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        mpfr_set_d(y_, y, MPFR_RNDN);
        return finish(f(r_, x_, y_, MPFR_RNDN));
    }

private:
    double finish(int inexact) {
        mpfr_subnormalize(r_, mpfr_check_range(r_, inexact, MPFR_RNDN), MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }
    mpfr_t x_, y_, r_;
};

}  // namespace velmora::test
