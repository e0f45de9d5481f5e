// What several benchmarks need to measure honestly: the CPU time of the
// threads that did the work (not only the benchmark's own thread), the CPU
// time of a command-line program run beside ours, and figures taken under
// each malloc policy, each in a process of its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace halvorine::bench {

// The threads of this process, by kernel id.
inline std::set<int> threads() {
    std::set<int> out;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                out.insert(std::atoi(entry->d_name));
            }
        }
        ::closedir(dir);
    }
    return out;
}

// The threads that appeared while `make` ran, such as the ones a network
// context starts.
template <class Make> std::set<int> threadsStartedBy(Make&& make) {
    const std::set<int> before = threads();
    make();
    std::set<int> started;
    for (int tid : threads()) {
        if (!before.count(tid)) {
            started.insert(tid);
        }
    }
    return started;
}

// Seconds of CPU the threads have used so far, to the nanosecond (the
// scheduler's own account, not the tick-based one of /proc/<pid>/stat).
inline double cpuSeconds(const std::set<int>& tids) {
    double total = 0;
    for (int tid : tids) {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
        std::uint64_t ns = 0;
        in >> ns;
        total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

// Seconds of CPU the whole process has used so far, every thread counted.
inline double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How often each thread of process `pid` has gone to sleep so far (its
// voluntary context switches: each is followed by a wake-up), summed over
// the threads of one name.
inline std::map<std::string, long> sleepsByThreadName(pid_t pid) {
    std::map<std::string, long> sleeps;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string task = tasks + "/" + entry->d_name;
            std::string name;
            std::getline(std::ifstream(task + "/comm"), name);
            std::ifstream status(task + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                    sleeps[name] += std::atol(line.c_str() + line.find(':') + 1);
                }
            }
        }
        ::closedir(dir);
    }
    return sleeps;
}

// The value at `p` percent of the sorted values (the nearest rank); NaN
// when there are none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(p / 100.0 * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

inline double threadCpuSeconds() {
    return cpuSeconds({static_cast<int>(::gettid())});
}

// The first `count` cores this process may run on.
inline std::vector<int> allowedCores(std::size_t count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < count; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cores.push_back(cpu);
            }
        }
    }
    return cores;
}

// Keeps the threads (0: the calling one) to `cores`.
inline void pin(const std::set<int>& tids, const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores) {
        CPU_SET(core, &set);
    }
    for (int tid : tids) {
        ::sched_setaffinity(tid, sizeof set, &set);
    }
}

inline std::string coreList(const std::vector<int>& cores) {
    std::string out;
    for (int core : cores) {
        out += (out.empty() ? "" : ",") + std::to_string(core);
    }
    return out;
}

// Two sets of cores, one for each side of a transfer: two cores each where
// the process may use four, one each where it may use two, none otherwise.
inline std::pair<std::vector<int>, std::vector<int>> twoSides() {
    std::vector<int> cores = allowedCores(4);
    if (cores.size() < 2) {
        return {};
    }
    const std::size_t half = cores.size() / 2;
    return {std::vector<int>(cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(half)),
            std::vector<int>(cores.begin() + static_cast<std::ptrdiff_t>(half),
                             cores.begin() + static_cast<std::ptrdiff_t>(2 * half))};
}

// A command line run to its end: its exit status and the CPU (user and
// system) it used.
struct ProgramRun {
    int status = -1;
    double cpuSeconds = 0;
};

inline double cpuOf(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts `/bin/sh -c command` with the given descriptors (-1: /dev/null).
inline pid_t spawn(const std::string& command, int in = -1, int out = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(in >= 0 ? in : null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(null, 2);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

inline ProgramRun finish(pid_t pid) {
    ProgramRun run;
    rusage usage{};
    int status = 0;
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.cpuSeconds = cpuOf(usage);
    }
    return run;
}

// How glibc's malloc runs in a measurement: as the programs set it at their
// start, or as glibc comes.
enum class Malloc { programs, glibcDefault };

inline const char* name(Malloc policy) {
    return policy == Malloc::programs ? "programs" : "default";
}

// Runs `work` in a child process forked now, with `apply` run there first
// when the policy is the programs' one, and returns the figures it
// produced (empty when the child failed). The parent's heap has seen no
// large block, so the child starts from glibc's own thresholds. Call it
// before this process starts any thread.
inline std::vector<double> inChild(Malloc policy, const std::function<void()>& apply,
                                   const std::function<std::vector<double>()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (policy == Malloc::programs) {
            apply();
        }
        const std::vector<double> figures = work();
        const auto* bytes = reinterpret_cast<const char*>(figures.data());
        std::size_t left = figures.size() * sizeof(double);
        while (left > 0) {
            const ssize_t n = ::write(fds[1], bytes, left);
            if (n <= 0) {
                break;
            }
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<double> figures;
    double value = 0;
    std::size_t have = 0;
    auto* into = reinterpret_cast<char*>(&value);
    for (;;) {
        const ssize_t n = ::read(fds[0], into + have, sizeof value - have);
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
        if (have == sizeof value) {
            figures.push_back(value);
            have = 0;
        }
    }
    ::close(fds[0]);
    if (finish(pid).status != 0) {
        return {};
    }
    return figures;
}

} // namespace halvorine::bench
