// Runs of the host program for the benchmarks that time whole runs as a user makes
// them (`venq run` on a fresh copy of a project), and busy loops beside them.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchhost {

namespace fs = std::filesystem;

inline double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The median of the values (the mean of the middle two for an even count).
inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// Wall seconds of `venq run project` with OMP_NUM_THREADS = threads (0: unset);
// negative when the run failed.
inline double RunHost(const fs::path& venq, const fs::path& project, int threads)
{
    std::fflush(stdout);
    const double t0 = Seconds();
    const pid_t child = fork();
    if (child == 0) {
        if (threads > 0)
            setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        else
            unsetenv("OMP_NUM_THREADS");
        unsetenv("OMP_WAIT_POLICY");
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        execl(venq.c_str(), "venq", "run", project.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = Seconds() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -seconds;
}

// One spinning process per allowed core while alive; each dies with this program.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        std::fflush(stdout);
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile double x = 1.0;
                for (;;) x = x * 1.0000001 + 1e-9;
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyLoops()
    {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> children_;
};

}  // namespace benchhost
