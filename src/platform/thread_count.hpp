// How many threads the core's parallel kernels may use.
//
// The count is the CPUs this process may run on (its affinity mask, and its
// cgroup's CPU quota where one is set), unless VELMORA_NUM_THREADS (or, when
// that is unset, OMP_NUM_THREADS, which schedulers such as Dask set to 1 for
// their worker processes) names another, or set_count() sets it. A kernel
// call reads it once, at its entry (kernels/parallel.hpp), and never runs
// more threads than it read. Results never depend on it.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::threads {

/// The upper bound of the thread count, a guard against a mistyped setting.
inline constexpr std::size_t kMaxThreads = 1024;

/// The threads the parallel kernels may use, the caller's included (>= 1).
[[nodiscard]] std::size_t count() noexcept;

/// Sets count() for every later call; 0 restores the default, and n is capped
/// at kMaxThreads.
void set_count(std::size_t n) noexcept;

/// The count used when set_count() has not set one, and where it comes from.
struct DefaultCount {
    std::size_t count = 1;
    std::string source;              ///< "VELMORA_NUM_THREADS", "OMP_NUM_THREADS" or "CPUs available"
    std::size_t available_cpus = 1;  ///< the affinity mask's CPUs, capped by the cgroup quota
    std::size_t affinity_cpus = 0;   ///< CPUs in the affinity mask (0: unknown here)
    double cgroup_cpus = 0.0;        ///< the cgroup's CPU quota in CPUs (0: none set)
};

/// Read once, on first use.
[[nodiscard]] const DefaultCount& default_count() noexcept;

}  // namespace velmora::threads
