#include "platform/Temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

namespace plat {

namespace {

struct TKept {
    std::mutex mutex;
    std::set<std::string> paths;
    bool removed = false;  // RemoveTemporaries has run: the process is ending
};

TKept& Kept()
{
    static TKept* kept = new TKept;  // outlives every thread at exit
    return *kept;
}

double Seconds(const timespec& time) { return static_cast<double>(time.tv_sec) + time.tv_nsec * 1e-9; }

// When the process started, in seconds since the epoch (the system's boot
// time plus the start in clock ticks that /proc gives); none when unknown.
std::optional<double> ProcessStartTime(long process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    if (!std::getline(file, text)) return std::nullopt;
    // The name in parentheses may hold spaces: the fields count from its end.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number)  // the start time is field 22
        if (!(fields >> field)) return std::nullopt;
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{}, sinceBoot{};
    if (*end != '\0' || perSecond <= 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0 ||
        ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    return Seconds(now) - Seconds(sinceBoot) + static_cast<double>(ticks) / static_cast<double>(perSecond);
}

// Whether the process that has the number now cannot be the one that
// changed the path last: it started after that change. The second of margin
// keeps a clock set back a little from taking the maker for a new process.
bool StartedAfter(long process, const struct stat& status)
{
    const std::optional<double> started = ProcessStartTime(process);
    return started && *started > Seconds(status.st_mtim) + 1.0;
}

// Whether a process holds a lock on the path (or it cannot be told).
bool HeldLocked(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) return true;
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close(descriptor);
    return held;
}

}  // namespace

std::string MakeTemporary(const std::function<std::string()>& make)
{
    TKept& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (kept.removed) return std::string();
    std::string path = make();
    if (!path.empty()) kept.paths.insert(path);
    return path;
}

void ForgetTemporary(const std::string& path)
{
    TKept& kept = Kept();
    std::lock_guard lock(kept.mutex);
    kept.paths.erase(path);
}

void RemoveTemporaries()
{
    TKept& kept = Kept();
    std::lock_guard lock(kept.mutex);
    kept.removed = true;
    for (const std::string& path : kept.paths) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    kept.paths.clear();
}

bool LeftByEndedProcess(long process, const std::string& path)
{
    if (process <= 0 || process > INT_MAX) return false;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return false;
    bool ended = false;
    if (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM)
        ended = StartedAfter(process, status);
    else
        ended = errno == ESRCH;
    return ended && !HeldLocked(path);
}

}  // namespace plat
