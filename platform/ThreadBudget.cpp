#include "platform/ThreadBudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace plat {

namespace {

// Threads waiting at a barrier or for the next region sleep instead of spinning.
// libgomp's default spins up to some 300,000 rounds before it sleeps: on a machine
// whose cores are all busy the spinning threads take the time slices the working ones
// need, and a run on every thread took 10-40 times as long as on one. The OpenMP runtime
// reads its environment once, when it is loaded, and offers no call to change the policy
// afterwards. This library does not link the runtime, and the host program links this
// library and loads the module (which brings the runtime in) only later, so in the host
// the setting is in place when the runtime reads it (GOMP_SPINCOUNT 0 in its display,
// OMP_DISPLAY_ENV=verbose). A program that loads the module or the kernel libraries by
// itself has the runtime's dependencies set up first and keeps the runtime's default
// unless it sets OMP_WAIT_POLICY itself. A policy or spin count the user set is kept.
[[gnu::constructor]] void SleepWhileWaiting()
{
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT")) setenv("OMP_WAIT_POLICY", "passive", 0);
}

// How often the load is sampled, and the time over which samples are averaged: long
// enough to ride over a compiler's short pauses, short enough to follow a job that
// starts or ends.
constexpr auto kSampleInterval = std::chrono::milliseconds(50);
constexpr double kAveragingSeconds = 1.0;

// /proc/loadavg: "0.20 0.18 0.12 3/80 11206": three averages, then runnable/all tasks.
// False when it cannot be read.
bool ReadLoad(LoadSample& s)
{
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[128];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    double five = 0.0, fifteen = 0.0;
    int running = 0, tasks = 0;
    if (std::sscanf(text, "%lf %lf %lf %d/%d", &s.MinuteAverage, &five, &fifteen, &running, &tasks) != 5) return false;
    s.Runnable = running;
    return true;
}

}  // namespace

// Threads of this process that are running or ready to run now (the caller among them):
// the state letter after the command name in /proc/self/task/<id>/stat. Where the OpenMP
// runtime spins (a program that loaded it before this library could ask it not to), the
// workers of the last region still count as running for a while; they are not load of
// other programs.
int OwnRunnableThreads()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 1;
    int running = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[512];
        const ssize_t n = read(fd, text, sizeof(text) - 1);
        close(fd);
        if (n <= 0) continue;
        text[n] = '\0';
        const char* close = std::strrchr(text, ')');
        if (close && close[1] == ' ' && close[2] == 'R') ++running;
    }
    closedir(tasks);
    return std::max(running, 1);
}

namespace {

// Runnable tasks of other programs, as a moving average.
class LoadTracker {
public:
    double Others()
    {
        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            if (started_) return others_;  // another thread is sampling: its last value
            lock.lock();                   // no value yet: wait for the first look
        }
        if (started_ && now - last_ < kSampleInterval) return others_;
        LoadSample s;
        if (!ReadLoad(s)) return others_;
        s.OwnRunnable = OwnRunnableThreads();
        others_ = average_.Add(s, std::chrono::duration<double>(now - last_).count());
        started_ = true;
        last_ = now;
        return others_;
    }

private:
    std::mutex mutex_;
    LoadAverage average_;  // under mutex_
    std::atomic<bool> started_{false};
    std::chrono::steady_clock::time_point last_{};
    std::atomic<double> others_{0.0};
};

LoadTracker& Tracker()
{
    static LoadTracker tracker;
    return tracker;
}

}  // namespace

bool UserSetThreads()
{
    const char* value = std::getenv("OMP_NUM_THREADS");
    return value && *value;
}

int AllowedCores()
{
    static const int cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
        return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    }();
    return cores;
}

int FreeCores() { return FreeCoresGiven(AllowedCores(), Tracker().Others()); }

int FreeCoresGiven(int allowed, double others)
{
    allowed = std::max(allowed, 1);
    const double busy = std::clamp(std::round(others), 0.0, double(allowed));
    return std::clamp(allowed - int(busy), 1, allowed);
}

double LoadAverage::Add(const LoadSample& sample, double seconds)
{
    const double instant = std::max(0.0, sample.Runnable - std::max(sample.OwnRunnable, 1));
    if (!started_) {
        // The first look, before there is an average of this program's own samples.
        // Where more tasks run now than the minute's average, the load is rising (a job
        // started in the last seconds, which the minute's average shows only slowly) and
        // the count now is taken as it is: the mean of the two gave 4.5 busy cores (three
        // or four threads) two seconds after eight busy loops started on a machine quiet
        // for the minute before. Where fewer run now, a moment's dip is not trusted
        // alone: the two weigh alike.
        others_ = instant >= sample.MinuteAverage ? instant : 0.5 * (instant + sample.MinuteAverage);
        started_ = true;
    } else {
        const double weight = 1.0 - std::exp(-std::max(seconds, 0.0) / kAveragingSeconds);
        others_ += weight * (instant - others_);
    }
    return others_;
}

int RegionThreadsFor(double cells, double nanosPerCell, int limit, bool nested)
{
    if (nested || limit <= 1) return 1;
    const double shares = cells * nanosPerCell / kMinNanosPerThread;
    if (!(shares >= 2.0)) return 1;
    if (UserSetThreads()) return limit;
    const int byWork = shares >= limit ? limit : int(shares);
    return std::clamp(std::min(byWork, FreeCores()), 1, limit);
}

}  // namespace plat
