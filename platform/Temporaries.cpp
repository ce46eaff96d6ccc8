#include "platform/Temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace plat {

namespace {

struct TKept {
    std::mutex mutex;
    // Each temporary with the name it goes back to: empty for one that is
    // removed, the original name for a file moved aside.
    std::map<std::string, std::string> paths;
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

// Puts a file moved aside back under its name without replacing anything
// (see SettleMovedAside).
void PutBack(const std::string& aside, const std::string& path)
{
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without that rename: a second link is made only
        // where no file has the name, and the first is then dropped.
        if (::link(aside.c_str(), path.c_str()) == 0) {
            ::unlink(aside.c_str());
            return;
        }
        error = errno;
    }
    // Only a file that holds the name makes the copy needless; after any
    // other failure it is the one copy left.
    if (error == EEXIST) ::unlink(aside.c_str());
}

}  // namespace

std::string MakeTemporary(const std::function<std::string()>& make)
{
    TKept& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (kept.removed) return std::string();
    std::string path = make();
    if (!path.empty()) kept.paths.insert_or_assign(path, std::string());
    return path;
}

bool MoveAside(const std::string& path, const std::string& aside)
{
    TKept& kept = Kept();
    // The rename and the keeping are one step for RemoveTemporaries: a file
    // is never aside without being kept to go back.
    std::lock_guard lock(kept.mutex);
    if (kept.removed || ::rename(path.c_str(), aside.c_str()) != 0) return false;
    kept.paths.insert_or_assign(aside, path);
    return true;
}

void SettleMovedAside(const std::string& aside, bool back)
{
    TKept& kept = Kept();
    std::lock_guard lock(kept.mutex);
    const auto found = kept.paths.find(aside);
    if (found == kept.paths.end() || found->second.empty()) return;
    if (back)
        PutBack(aside, found->second);
    else
        ::unlink(aside.c_str());
    kept.paths.erase(found);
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
    for (const auto& [path, original] : kept.paths) {
        if (!original.empty()) {
            PutBack(path, original);
            continue;
        }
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
