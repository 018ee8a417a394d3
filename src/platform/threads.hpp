// The core's threads: how many the parallel kernels may use, and the pool that
// runs their tasks.
//
// Results never depend on the thread count. A kernel splits its output into
// tasks that each compute whole elements, every element with the same
// operations in the same order whichever thread runs it and however the
// output is split, so any count gives the same bits.
//
// The count is the CPUs this process may run on (its affinity mask, and its
// cgroup's CPU quota where one is set), unless VELMORA_NUM_THREADS (or, when
// that is unset, OMP_NUM_THREADS, which schedulers such as Dask set to 1 for
// their worker processes) names another, or set_count() sets it. The pool
// never runs more than count() - 1 workers beside the caller, however many
// threads call at once: a call that finds the pool busy, or that comes from a
// pool task, runs its tasks on its own thread. After fork() the child starts a
// fresh pool on its first parallel call.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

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

/// Runs body(t) exactly once for every task t in [0, tasks) and returns when
/// all have run: on the calling thread alone when width <= 1, or on it and up
/// to width - 1 pool workers (never more than count() - 1 of them). Tasks are
/// handed out in increasing order to whichever thread is free. A body that
/// takes two arguments also gets its thread's slot, a number below width that
/// no two threads of the call share (the caller's is 0): an index into
/// per-thread scratch. If tasks throw, the first exception is rethrown here
/// after every task has finished or been skipped.
template <class Body>
void run(std::size_t tasks, std::size_t width, const Body& body);

namespace detail {
using TaskFunction = void (*)(const void* body, std::size_t task, std::size_t slot);
void run(std::size_t tasks, std::size_t width, TaskFunction function, const void* body);

template <class Body>
void call(const Body& body, std::size_t task, std::size_t slot) {
    if constexpr (std::is_invocable_v<const Body&, std::size_t, std::size_t>) {
        body(task, slot);
    } else {
        body(task);
    }
}
}  // namespace detail

template <class Body>
void run(std::size_t tasks, std::size_t width, const Body& body) {
    if (width <= 1 || tasks <= 1) {
        for (std::size_t t = 0; t < tasks; ++t) detail::call(body, t, 0);
        return;
    }
    detail::run(
        tasks, width,
        [](const void* b, std::size_t t, std::size_t slot) { detail::call(*static_cast<const Body*>(b), t, slot); },
        &body);
}

}  // namespace velmora::threads
