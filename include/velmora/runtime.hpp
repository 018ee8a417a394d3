// What a program can set and ask of the core at run time: the threads of the
// parallel kernels, and the facts of this build and machine that decide which
// code runs (a bug report's first lines). No setting here changes a result:
// every thread count and every kernel path gives the same bits.
#pragma once

#include <cstddef>
#include <optional>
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

/// The facts of this build and machine that configuration() reports, in the
/// order the report prints them, one line each, FACT(type, name, section, key)
/// under its meaning: the member of Configuration, and the section and key it
/// has in configuration_json() and in the Python package's show_config(),
/// which are both built from this list alone. A fact that can be unknown or
/// unset is a std::optional, empty then (null in the JSON). A new fact is one
/// line here and its value in configuration() (src/runtime.cpp).
#define VELMORA_CONFIGURATION_FACTS(FACT)                                                \
    /* the library's version, "0.1.0" */                                                 \
    FACT(std::string, version, "velmora", "version")                                     \
    /* compiler and version */                                                           \
    FACT(std::string, compiler, "build", "compiler")                                     \
    /* CMake build type ("Release"); empty where unknown */                              \
    FACT(std::optional<std::string>, build_type, "build", "build_type")                  \
    /* the core's compiler flags; empty where unknown */                                 \
    FACT(std::optional<std::string>, compile_flags, "build", "compile_flags")            \
    /* code paths in this build, narrowest first */                                      \
    FACT(std::vector<std::string>, kernel_paths_built, "kernels", "paths_built")         \
    /* those this processor runs */                                                      \
    FACT(std::vector<std::string>, kernel_paths_supported, "kernels", "paths_supported") \
    /* the one in use */                                                                 \
    FACT(std::string, kernel_path, "kernels", "path")                                    \
    /* why that one */                                                                   \
    FACT(std::string, kernel_path_reason, "kernels", "reason")                           \
    /* VELMORA_ISA as read; empty when unset */                                          \
    FACT(std::optional<std::string>, isa_setting, "kernels", "VELMORA_ISA")              \
    /* the features the paths need that this processor has */                            \
    FACT(std::vector<std::string>, cpu_features, "kernels", "cpu_features")              \
    /* "fma" or "portable": pow's copy in use (same bits) */                             \
    FACT(std::string, pow_path, "numerics", "pow")                                       \
    /* where correctly rounded fused multiply-adds come from */                          \
    FACT(std::string, fma_source, "numerics", "fma")                                     \
    /* num_threads() now */                                                              \
    FACT(std::size_t, num_threads, "threads", "num_threads")                             \
    /* the default it returns to */                                                      \
    FACT(std::size_t, default_threads, "threads", "default")                             \
    /* "VELMORA_NUM_THREADS", "OMP_NUM_THREADS" or "CPUs available" */                   \
    FACT(std::string, default_threads_source, "threads", "default_source")               \
    /* CPUs this process may run on (affinity and quota) */                              \
    FACT(std::size_t, available_cpus, "threads", "available_cpus")                       \
    /* CPUs in the affinity mask; empty where unknown */                                 \
    FACT(std::optional<std::size_t>, affinity_cpus, "threads", "affinity_cpus")          \
    /* the cgroup's CPU quota in CPUs; empty when none is set */                         \
    FACT(std::optional<double>, cgroup_cpu_quota, "threads", "cgroup_cpu_quota")         \
    /* "x86_64", "aarch64", "i686", "s390x", ... */                                      \
    FACT(std::string, architecture, "platform", "architecture")                          \
    /* "little" or "big" */                                                              \
    FACT(std::string, byte_order, "platform", "byte_order")                              \
    /* "Linux", "Windows", "macOS", ... */                                               \
    FACT(std::string, os, "platform", "os")

/// The facts of this build and machine, as configuration() reports them: one
/// member per line of VELMORA_CONFIGURATION_FACTS, which says what each means.
struct Configuration {
#define VELMORA_CONFIGURATION_MEMBER(type, name, section, key) type name{};
    VELMORA_CONFIGURATION_FACTS(VELMORA_CONFIGURATION_MEMBER)
#undef VELMORA_CONFIGURATION_MEMBER
};

/// This build's and machine's configuration, read now.
[[nodiscard]] Configuration configuration();

/// configuration() as one JSON object of sections, each an object of facts, in
/// the order of VELMORA_CONFIGURATION_FACTS: {"velmora": {"version": ...},
/// "build": {...}, ...}; an empty optional is null.
[[nodiscard]] std::string configuration_json();

}  // namespace velmora
