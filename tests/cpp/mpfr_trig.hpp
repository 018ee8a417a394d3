// The reference sin, cos, tan, atan and atan2: MPFR's correctly rounded
// functions at 53 bits with the double exponent range and subnormals, so that
// each result is the correctly rounded double. One MpfrTrig at a time (it sets
// MPFR's global exponent range).
#pragma once

#include <mpfr.h>

namespace velmora::test {

enum class Trig { sin, cos, tan, atan, atan2 };

class MpfrTrig {
public:
    MpfrTrig() {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_inits2(53, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
    }
    ~MpfrTrig() {
        mpfr_clears(x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    MpfrTrig(const MpfrTrig&) = delete;
    MpfrTrig& operator=(const MpfrTrig&) = delete;

    /// f(a), or atan2(a, b).
    double operator()(Trig f, double a, double b = 1.0) {
        mpfr_set_d(x_, a, MPFR_RNDN);
        mpfr_set_d(y_, b, MPFR_RNDN);
        int inexact = 0;
        switch (f) {
            case Trig::sin:
                inexact = mpfr_sin(r_, x_, MPFR_RNDN);
                break;
            case Trig::cos:
                inexact = mpfr_cos(r_, x_, MPFR_RNDN);
                break;
            case Trig::tan:
                inexact = mpfr_tan(r_, x_, MPFR_RNDN);
                break;
            case Trig::atan:
                inexact = mpfr_atan(r_, x_, MPFR_RNDN);
                break;
            case Trig::atan2:
                inexact = mpfr_atan2(r_, x_, y_, MPFR_RNDN);
                break;
        }
        mpfr_subnormalize(r_, mpfr_check_range(r_, inexact, MPFR_RNDN), MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }

private:
    mpfr_t x_, y_, r_;
};

}  // namespace velmora::test
