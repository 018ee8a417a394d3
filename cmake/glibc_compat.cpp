// Linked into the _Velmora extension module only when it is built for a
// manylinux wheel (VELMORA_MANYLINUX=ON, see cmake/Manylinux.cmake).
//
// The wheel must load on glibc 2.28. GCC 12 and its static libstdc++, built
// against a newer glibc, refer to a few symbols by versions that 2.28 lacks.
// The link wraps those references (-Wl,--wrap=NAME sends a call of NAME to
// __wrap_NAME) and the wrappers below call the oldest version of the same
// glibc function, which every glibc for the architecture exports (x86-64 since
// 2.2.5, aarch64 since 2.17): the same code runs, so results are the same bits.
#include <pthread.h>

// The oldest symbol version of each architecture's glibc.
#if !defined(__GLIBC__)
#error "glibc_compat.cpp is for Linux with glibc"
#elif defined(__x86_64__)
#define VELMORA_GLIBC_OLDEST "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define VELMORA_GLIBC_OLDEST "GLIBC_2.17"
#else
#error "glibc_compat.cpp knows the glibc symbol versions of x86-64 and aarch64 only"
#endif

extern "C" {

// The old-version functions, named here and bound by .symver.
double velmora_glibc_pow(double, double);
int velmora_glibc_pthread_once(pthread_once_t*, void (*)());
int velmora_glibc_pthread_key_create(pthread_key_t*, void (*)(void*));
int velmora_glibc_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
__asm__(".symver velmora_glibc_pow, pow@" VELMORA_GLIBC_OLDEST);
__asm__(".symver velmora_glibc_pthread_once, pthread_once@" VELMORA_GLIBC_OLDEST);
__asm__(".symver velmora_glibc_pthread_key_create, __pthread_key_create@" VELMORA_GLIBC_OLDEST);
__asm__(".symver velmora_glibc_pthread_create, pthread_create@" VELMORA_GLIBC_OLDEST);

// pow@GLIBC_2.29 is the oldest version's pow without its SVID error-handling wrapper;
// both compute with the same routine.
__attribute__((visibility("hidden"))) double __wrap_pow(double x, double y) { return velmora_glibc_pow(x, y); }

// glibc 2.34 moved the thread functions from libpthread into libc under new
// versions; the oldest versions are the same functions.
__attribute__((visibility("hidden"))) int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
    return velmora_glibc_pthread_once(once, init);
}

__attribute__((visibility("hidden"))) int __wrap___pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
    return velmora_glibc_pthread_key_create(key, destroy);
}

// The pool's threads (std::thread).
__attribute__((visibility("hidden"))) int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                void* (*start)(void*), void* arg) {
    return velmora_glibc_pthread_create(thread, attr, start, arg);
}

// libstdc++'s headers read glibc's __libc_single_threaded (new in 2.32) to skip
// atomic reference counting in a single-threaded process. The module's own
// copy, always 0, makes it count atomically every time, which is always safe.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

}  // extern "C"
