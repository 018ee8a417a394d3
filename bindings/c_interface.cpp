// The extension's C interface, for code that loads the binary instead of
// importing it: the velmora package reads and sets the thread count and
// reads the configuration through ctypes, and so does its threadpoolctl
// controller. These are the binary's only exports besides PyInit__Velmora
// (cmake/_Velmora.map); nothing here touches Python, and the module's Python
// attributes are unchanged by them.
#include <string>

#include "velmora/runtime.hpp"

#if defined(_WIN32)
#define VELMORA_C_EXPORT extern "C" __declspec(dllexport)
#else
#define VELMORA_C_EXPORT extern "C" __attribute__((visibility("default")))
#endif

/// num_threads(), the calling thread included.
VELMORA_C_EXPORT int velmora_get_num_threads() noexcept { return static_cast<int>(velmora::num_threads()); }

/// set_num_threads(n) for n >= 1; n <= 0 restores the default.
VELMORA_C_EXPORT void velmora_set_num_threads(int n) noexcept {
    velmora::set_num_threads(n > 0 ? static_cast<std::size_t>(n) : 0);
}

/// configuration_json(), valid until the next call from the same thread; NULL
/// if memory ran out.
VELMORA_C_EXPORT const char* velmora_configuration_json() noexcept {
    thread_local std::string text;
    try {
        text = velmora::configuration_json();
    } catch (...) {
        return nullptr;
    }
    return text.c_str();
}

/// The library's version, "0.1.0".
VELMORA_C_EXPORT const char* velmora_version() noexcept { return velmora::version(); }
