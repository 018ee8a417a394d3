// The pool (see threads.hpp).
//
// The pool is one job at a time: a caller publishes its job, wakes the
// workers it wants, takes tasks itself, and waits until every worker it woke
// has left the job, so that the job (on the caller's stack) outlives every
// use. Both sides wait busily for a short while before they sleep on a
// condition variable: a wake-up through the kernel costs tens of microseconds,
// as long as many of the tasks of a kernel that runs one job after another.
#include "platform/threads.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define VELMORA_HAVE_FORK 1
#else
#define VELMORA_HAVE_FORK 0
#endif

namespace velmora::threads {

namespace {

/// Whether a parallel call from this thread runs all its tasks on this thread:
/// set for good on a pool worker, and on a caller while the job it published
/// runs (a task that calls again must not wait for the pool it occupies).
thread_local bool t_calls_run_inline = false;

struct Job {
    Job(detail::TaskFunction f, const void* b, std::size_t n) noexcept : function(f), body(b), tasks(n) {}

    detail::TaskFunction function;
    const void* body;
    std::size_t tasks;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;               // the first, written by the thread that set failed
    std::atomic<std::size_t> remaining{0};  // workers still in the job; the last one out touches it last
};

/// Takes tasks until none are left.
void work(Job& job, std::size_t slot) noexcept {
    for (;;) {
        const std::size_t t = job.next.fetch_add(1, std::memory_order_relaxed);
        if (t >= job.tasks) return;
        if (job.failed.load(std::memory_order_relaxed)) continue;  // skip what is left
        try {
            job.function(job.body, t, slot);
        } catch (...) {
            if (!job.failed.exchange(true)) job.error = std::current_exception();
        }
    }
}

/// One step of a busy wait: tells the processor (and a sibling hyperthread)
/// that this thread only waits.
inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

/// Waits until ready() holds, busily for up to `spin` (a thread that comes
/// back this soon finds the answer without sleeping and waking, which costs
/// tens of microseconds), yielding the processor now and then; returns
/// whether ready() held in time.
template <class Ready>
bool spin_until(Ready ready, std::chrono::microseconds spin) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        relax();
        if (i % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) return ready();
            std::this_thread::yield();
        }
    }
}

class Pool {
public:
    /// Runs the job on the calling thread and up to `helpers` workers.
    /// Returns false, having run nothing, when another job holds the pool.
    bool run(Job& job, std::size_t helpers) {
        if (busy_.exchange(true, std::memory_order_acquire)) return false;
        {
            const std::lock_guard lock(mutex_);
            grow(helpers);
            const std::size_t joined = std::min(helpers, workers_.size());
            job.remaining.store(joined, std::memory_order_relaxed);
            job_ = &job;
            wanted_ = joined;
            published_.store(++generation_, std::memory_order_release);
        }
        wake_.notify_all();  // a system call only when a worker sleeps
        work(job, 0);
        const auto done = [&job] { return job.remaining.load(std::memory_order_acquire) == 0; };
        if (!spin_until(done, kSpin)) {
            caller_waiting_.store(true, std::memory_order_seq_cst);
            std::unique_lock lock(mutex_);
            done_.wait(lock, done);
            caller_waiting_.store(false, std::memory_order_relaxed);
        }
        busy_.store(false, std::memory_order_release);
        return true;
    }

private:
    /// Starts workers until there are `helpers` of them; fewer if the system
    /// refuses a thread or memory runs out, which only leaves the caller more
    /// of the work. Called with mutex_ held.
    void grow(std::size_t helpers) noexcept {
        try {
            workers_.reserve(helpers);
            while (workers_.size() < helpers) {
                workers_.emplace_back([this, index = workers_.size()] { serve(index); });
            }
        } catch (...) {
        }
    }

    void serve(std::size_t index) {
        t_calls_run_inline = true;
        std::uint64_t seen = 0;
        for (;;) {
            // Busy for a while after each job: a kernel that runs one job
            // after another (LU's panels and their steps) finds its workers
            // awake. Then asleep until the next.
            spin_until([&] { return published_.load(std::memory_order_acquire) != seen; }, kSpin);
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (index < wanted_) job = job_;
            }
            if (job == nullptr) continue;
            work(*job, index + 1);
            // The last worker out wakes a caller that gave up spinning. After
            // its decrement a worker touches the job no more: the caller may
            // return at once and the job with it.
            if (job->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
                caller_waiting_.load(std::memory_order_seq_cst)) {
                const std::lock_guard lock(mutex_);
                done_.notify_all();
            }
        }
    }

    /// How long a thread waits busily before it sleeps (workers after a job,
    /// callers at the join).
    static constexpr std::chrono::microseconds kSpin{200};

    std::atomic<bool> busy_{false};
    std::atomic<bool> caller_waiting_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;  // never joined: they serve until the process ends
    Job* job_ = nullptr;                // guarded by mutex_, as are wanted_ and generation_
    std::size_t wanted_ = 0;            // workers with a smaller index take part in job_
    std::uint64_t generation_ = 0;
    std::atomic<std::uint64_t> published_{0};  // generation_, for the workers' busy wait

public:
    /// The next older pool left behind by a fork (see forget_pool_after_fork).
    Pool* next_abandoned = nullptr;
};

std::atomic<Pool*> g_pool{nullptr};

#if VELMORA_HAVE_FORK
/// In the child of fork() only the forking thread exists: the pool's workers
/// are gone and its lock may be held. The child leaves that pool as it is,
/// never used again but still reachable (a list of the pools its ancestors
/// left, newest first, so that no leak checker reports them), and starts a new
/// one when it needs one.
void forget_pool_after_fork() noexcept {
    Pool* old = g_pool.load(std::memory_order_relaxed);
    if (old == nullptr) return;
    static Pool* abandoned_pools = nullptr;
    old->next_abandoned = abandoned_pools;
    abandoned_pools = old;
    g_pool.store(nullptr, std::memory_order_relaxed);
}
#endif

Pool& pool() {
    Pool* p = g_pool.load(std::memory_order_acquire);
    if (p != nullptr) return *p;
#if VELMORA_HAVE_FORK
    static const bool registered = [] { return pthread_atfork(nullptr, nullptr, &forget_pool_after_fork) == 0; }();
    (void)registered;
#endif
    auto* fresh = new Pool;  // never deleted: its workers serve until the process ends
    if (g_pool.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;  // another thread was first; this one started no worker
    return *p;
}

}  // namespace

namespace detail {

void run(std::size_t tasks, std::size_t width, TaskFunction function, const void* body) {
    Job job(function, body, tasks);
    const std::size_t running = std::min({width, tasks, kMaxThreads});  // the caller among them
    const std::size_t helpers = running > 1 ? running - 1 : 0;
    if (helpers > 0 && !t_calls_run_inline) {
        t_calls_run_inline = true;
        bool ran = false;
        try {
            ran = pool().run(job, helpers);
        } catch (...) {
            t_calls_run_inline = false;
            throw;
        }
        t_calls_run_inline = false;
        if (ran) {
            if (job.error) std::rethrow_exception(job.error);
            return;
        }
    }
    work(job, 0);
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace detail

}  // namespace velmora::threads
