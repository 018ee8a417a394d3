// The thread pool alone: every task runs exactly once at every width, the
// thread count and its default, exceptions, nested and concurrent callers,
// and a forked child that starts its own pool. Also built with
// ThreadSanitizer by .ci/tsan.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "check.hpp"
#include "platform/threads.hpp"
#include "velmora/runtime.hpp"

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace threads = velmora::threads;

namespace {

// Every task exactly once, whatever the width and the count.
void check_every_task_once() {
    for (std::size_t count : {1, 2, 3, 7}) {
        threads::set_count(count);
        for (std::size_t width : {1, 2, 3, 8, 64}) {
            for (std::size_t tasks : {0, 1, 2, 5, 100, 1000}) {
                std::vector<std::atomic<int>> runs(tasks);
                threads::run(tasks, width, [&](std::size_t t) { runs[t].fetch_add(1); });
                bool once = true;
                for (auto& r : runs) once = once && r.load() == 1;
                CHECK(once);
            }
        }
    }
    threads::set_count(0);
}

// Never more threads than the width, whatever the count: the caller plus
// width - 1 workers (a kernel call passes the count it read at its entry).
void check_width_is_capped() {
    threads::set_count(7);
    std::atomic<int> inside{0}, most{0};
    threads::run(64, 3, [&](std::size_t) {
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        inside.fetch_sub(1);
    });
    CHECK(most.load() >= 1 && most.load() <= 3);
    threads::set_count(0);
}

void check_count_settings() {
    const threads::DefaultCount& d = threads::default_count();
    CHECK(d.count >= 1 && d.available_cpus >= 1);
    CHECK(threads::count() == d.count);
    velmora::set_num_threads(5);
    CHECK(velmora::num_threads() == 5);
    velmora::set_num_threads(100000);
    CHECK(velmora::num_threads() == threads::kMaxThreads);
    velmora::set_num_threads(0);
    CHECK(velmora::num_threads() == d.count);
}

void check_first_exception_reaches_caller() {
    threads::set_count(4);
    std::atomic<int> ran{0};
    try {
        threads::run(200, 4, [&](std::size_t t) {
            ran.fetch_add(1);
            if (t == 17) throw std::runtime_error("task 17");
        });
        CHECK(!"no exception");
    } catch (const std::runtime_error& e) {
        CHECK(std::string(e.what()) == "task 17");
    }
    CHECK(ran.load() >= 1 && ran.load() <= 200);
    // The pool is free again and whole.
    std::atomic<int> after{0};
    threads::run(50, 4, [&](std::size_t) { after.fetch_add(1); });
    CHECK(after.load() == 50);
    threads::set_count(0);
}

// A parallel call from a task runs on that task's thread, complete.
void check_nested_calls_run_inline() {
    threads::set_count(4);
    std::atomic<int> inner{0};
    threads::run(8, 4, [&](std::size_t) {
        const auto self = std::this_thread::get_id();
        threads::run(10, 4, [&](std::size_t) {
            CHECK(std::this_thread::get_id() == self);
            inner.fetch_add(1);
        });
    });
    CHECK(inner.load() == 80);
    threads::set_count(0);
}

// Several threads call at once: each call completes all its tasks.
void check_concurrent_callers() {
    threads::set_count(3);
    std::vector<std::thread> callers;
    std::atomic<long> total{0};
    for (int c = 0; c < 6; ++c) {
        callers.emplace_back([&] {
            for (int repeat = 0; repeat < 50; ++repeat) {
                std::vector<std::atomic<int>> runs(37);
                threads::run(37, 3, [&](std::size_t t) { runs[t].fetch_add(1); });
                for (auto& r : runs) total.fetch_add(r.load() == 1 ? 1 : 1000000);
            }
        });
    }
    for (auto& t : callers) t.join();
    CHECK(total.load() == 6L * 50 * 37);
    threads::set_count(0);
}

#if defined(__unix__)
// After a parallel call, a forked child's parallel calls complete (its
// parent's workers do not exist there).
void check_fork_child_runs_parallel_calls() {
    threads::set_count(3);
    std::atomic<int> warm{0};
    threads::run(20, 3, [&](std::size_t) { warm.fetch_add(1); });
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);  // a hang ends the child with SIGALRM
        std::atomic<int> n{0};
        for (int repeat = 0; repeat < 20; ++repeat) threads::run(30, 3, [&](std::size_t) { n.fetch_add(1); });
        std::_Exit(n.load() == 600 ? 0 : 1);
    }
    int status = 0;
    CHECK(child > 0 && waitpid(child, &status, 0) == child);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    threads::set_count(0);
}
#endif

}  // namespace

int main() {
    check_every_task_once();
    check_width_is_capped();
    check_count_settings();
    check_first_exception_reaches_caller();
    check_nested_calls_run_inline();
    check_concurrent_callers();
#if defined(__unix__)
    check_fork_child_runs_parallel_calls();
#endif
    return velmora::test::report();
}
