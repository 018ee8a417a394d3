// Internal: the floating-point conditions every result of the core depends on.
// Included by every source file of the core, right after its own header. Not
// part of the public headers.
//
// Results are promised bit for bit on every machine, which needs each double
// operation rounded once to double (no wider intermediates) and no
// value-changing optimisation; the build refuses configurations that break it.
#pragma once

#include <cfloat>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Velmora needs FLT_EVAL_METHOD == 0: every double operation rounded to double. x87 math keeps wider intermediates; on i686 build with -msse2 -mfpmath=sse."
#endif

#if defined(__FAST_MATH__)
#error "Velmora cannot be built with -ffast-math or -Ofast: they reorder and contract floating-point operations and change results. Remove them from the compiler flags."
#endif
