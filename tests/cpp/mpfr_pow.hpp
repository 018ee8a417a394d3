// The reference pow: MPFR's correctly rounded mpfr_pow at 53 bits, with the
// double exponent range and subnormals, so that its result is the correctly
// rounded double. One MpfrPow at a time (it sets MPFR's global exponent range).
#pragma once

#include <mpfr.h>

namespace velmora::test {

class MpfrPow {
public:
    MpfrPow() {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_inits2(53, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
    }
    ~MpfrPow() {
        mpfr_clears(x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    MpfrPow(const MpfrPow&) = delete;
    MpfrPow& operator=(const MpfrPow&) = delete;

    double operator()(double x, double y) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        mpfr_set_d(y_, y, MPFR_RNDN);
        const int inexact = mpfr_pow(r_, x_, y_, MPFR_RNDN);
        mpfr_subnormalize(r_, mpfr_check_range(r_, inexact, MPFR_RNDN), MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }

private:
    mpfr_t x_, y_, r_;
};

}  // namespace velmora::test
