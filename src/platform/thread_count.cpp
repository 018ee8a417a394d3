// The thread count (see thread_count.hpp): the CPUs this process may run on,
// the environment's settings, and set_count()'s.
#include "platform/thread_count.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velmora::threads {

namespace {

/// A count from an environment variable: leading decimal digits, at least 1
/// (OMP_NUM_THREADS may list one count per nesting level: the first is ours).
/// 0 when unset or not a positive number.
std::size_t count_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    std::size_t n = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [rest, error] = std::from_chars(text, end, n);
    if (error != std::errc() || n == 0) return 0;
    (void)rest;
    return std::min(n, kMaxThreads);
}

std::size_t affinity_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return 0;
}

#if defined(__linux__)
/// The first line of a file (C stdio: small, and nothing it needs is newer
/// than the oldest glibc the wheels support), or "" when it cannot be read.
std::string first_line(const std::string& path) {
    std::string line;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, f) != nullptr) line = buffer;
        std::fclose(f);
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

/// Two numbers "a b" at the start of text (b defaults to 0); false if a is not a number.
bool two_numbers(const std::string& text, double& a, double& b) {
    const char* p = text.c_str();
    char* end = nullptr;
    a = std::strtod(p, &end);
    if (end == p) return false;
    b = std::strtod(end, nullptr);
    return true;
}

/// The CPU quota of this process's cgroup and its ancestors, in CPUs (the
/// smallest one set), or 0 when none is set. cgroup v2 writes it as
/// "quota period" in cpu.max ("max" for none), v1 as cpu.cfs_quota_us (-1 for
/// none) over cpu.cfs_period_us.
double cgroup_cpus() {
    double best = 0.0;
    const auto consider = [&best](double quota, double period) {
        if (quota > 0.0 && period > 0.0 && (best == 0.0 || quota / period < best)) best = quota / period;
    };
    std::FILE* groups = std::fopen("/proc/self/cgroup", "r");
    if (groups == nullptr) return 0.0;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, groups) != nullptr) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // "0::/path" (v2) or "N:cpu,cpuacct:/path" (v1)
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        const bool v2 = controllers.empty();
        const bool v1_cpu = !v2 && (controllers == "cpu" || controllers.find("cpu,") != std::string::npos ||
                                    controllers.find(",cpu") != std::string::npos);
        if (!v2 && !v1_cpu) continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        for (;;) {
            const std::string dir = root + (path == "/" ? "" : path);
            double quota = 0.0, period = 0.0;
            if (v2) {
                const std::string max = first_line(dir + "/cpu.max");
                if (max.rfind("max", 0) != 0 && two_numbers(max, quota, period)) consider(quota, period);
            } else {
                double unused = 0.0;
                if (two_numbers(first_line(dir + "/cpu.cfs_quota_us"), quota, unused) &&
                    two_numbers(first_line(dir + "/cpu.cfs_period_us"), period, unused)) {
                    consider(quota, period);
                }
            }
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.find_last_of('/');
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
    std::fclose(groups);
    return best;
}
#else
double cgroup_cpus() { return 0.0; }
#endif

DefaultCount read_default_count() {
    DefaultCount d;
    d.affinity_cpus = affinity_cpus();
    d.cgroup_cpus = cgroup_cpus();
    std::size_t cpus = d.affinity_cpus != 0 ? d.affinity_cpus : std::thread::hardware_concurrency();
    if (d.cgroup_cpus > 0.0) {
        // Never more threads than the quota pays for; at least one.
        cpus = std::min(cpus, std::max<std::size_t>(1, static_cast<std::size_t>(d.cgroup_cpus)));
    }
    d.available_cpus = std::clamp<std::size_t>(cpus, 1, kMaxThreads);
    if (const std::size_t n = count_from_environment("VELMORA_NUM_THREADS")) {
        d.count = n;
        d.source = "VELMORA_NUM_THREADS";
    } else if (const std::size_t m = count_from_environment("OMP_NUM_THREADS")) {
        d.count = m;
        d.source = "OMP_NUM_THREADS";
    } else {
        d.count = d.available_cpus;
        d.source = "CPUs available";
    }
    return d;
}

/// set_count()'s value; 0 for the default.
std::atomic<std::size_t> g_setting{0};

}  // namespace

std::size_t count() noexcept {
    const std::size_t set = g_setting.load(std::memory_order_relaxed);
    return set != 0 ? set : default_count().count;
}

void set_count(std::size_t n) noexcept { g_setting.store(std::min(n, kMaxThreads), std::memory_order_relaxed); }

const DefaultCount& default_count() noexcept {
    static const DefaultCount d = read_default_count();
    return d;
}

}  // namespace velmora::threads
