// What a program can set and ask of the core at run time: the threads of the
// parallel kernels, and the facts of this build and machine that decide which
// code runs (a bug report's first lines). No setting here changes a result:
// every thread count and every kernel path gives the same bits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

/// The threads the parallel kernels (products, LU and what rests on it,
/// Gauss-Jordan) may use, the calling thread included; always >= 1.
/// By default the CPUs this process may run on (affinity mask, capped by the
/// cgroup's CPU quota), unless VELMORA_NUM_THREADS or, when that is unset,
/// OMP_NUM_THREADS names a count when the library first needs it.
[[nodiscard]] std::size_t num_threads() noexcept;

/// Sets num_threads() for every later call, from any thread; 0 restores the
/// default. Counts above 1024 are taken as 1024.
void set_num_threads(std::size_t n) noexcept;

/// The library's version, "0.1.0".
[[nodiscard]] const char* version() noexcept;

/// The facts of this build and machine, as configuration() reports them.
struct Configuration {
    std::string version;        ///< the library's version, "0.1.0"
    std::string compiler;       ///< compiler and version
    std::string build_type;     ///< CMake build type ("Release"), or "" where unknown
    std::string compile_flags;  ///< the core's compiler flags, or "" where unknown
    std::string architecture;   ///< "x86_64", "aarch64", "i686", "s390x", ...
    std::string byte_order;     ///< "little" or "big"
    std::string os;             ///< "Linux", "Windows", "macOS", ...

    std::vector<std::string> kernel_paths_built;      ///< code paths in this build, narrowest first
    std::vector<std::string> kernel_paths_supported;  ///< those this processor runs
    std::string kernel_path;                          ///< the one in use
    std::string kernel_path_reason;                   ///< why that one
    std::string isa_setting;                          ///< VELMORA_ISA as read ("" when unset)
    bool isa_setting_present = false;                 ///< whether VELMORA_ISA was set
    std::vector<std::string> cpu_features;            ///< the features the paths need that this processor has

    std::string pow_path;    ///< "fma" or "portable": pow's copy in use (same bits)
    std::string fma_source;  ///< where correctly rounded fused multiply-adds come from

    std::size_t num_threads = 1;         ///< num_threads() now
    std::size_t default_threads = 1;     ///< the default it returns to
    std::string default_threads_source;  ///< "VELMORA_NUM_THREADS", "OMP_NUM_THREADS" or "CPUs available"
    std::size_t available_cpus = 1;      ///< CPUs this process may run on (affinity and quota)
    std::size_t affinity_cpus = 0;       ///< CPUs in the affinity mask (0: unknown)
    double cgroup_cpu_quota = 0.0;       ///< the cgroup's CPU quota in CPUs (0: none)
};

/// This build's and machine's configuration, read now.
[[nodiscard]] Configuration configuration();

/// configuration() as one JSON object, its keys the field names above.
[[nodiscard]] std::string configuration_json();

}  // namespace velmora
