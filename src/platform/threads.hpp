// The pool that runs the parallel kernels' tasks on the core's threads.
//
// Results never depend on how many threads run. A kernel splits its output
// into tasks that each compute whole elements, every element with the same
// operations in the same order whichever thread runs it and however the
// output is split, so any width gives the same bits.
//
// Only the kernels' drivers (kernels/parallel.cpp) run tasks here, each call
// with the width its kernel call read from count() (platform/thread_count.hpp)
// once, at its entry. The pool runs one call at a time: a call that finds it
// busy, or that comes from a pool task, runs its tasks on its own thread, so
// however many threads call at once, no more than one call's width - 1
// workers run beside the callers. After fork() the child starts a fresh pool
// on its first parallel call.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/thread_count.hpp"

namespace velmora::threads {

/// Runs body(t) exactly once for every task t in [0, tasks) and returns when
/// all have run: on the calling thread alone when width <= 1, or on it and up
/// to width - 1 pool workers (width capped at kMaxThreads). Tasks are handed
/// out in increasing order to whichever thread is free. A body that takes two
/// arguments also gets its thread's slot, a number below width that no two
/// threads of the call share (the caller's is 0): an index into per-thread
/// scratch. If tasks throw, the first exception is rethrown here after every
/// task has finished or been skipped.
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
