/*
 * Makes, locks and removes a run's scratch folder, and clears those that ended runs left behind.
 * The constructor creates the folder through MakeTemporary, which registers it in the same step;
 * the destructor deletes it, takes it off the register and lets the lock go. RemoveAbandoned reads
 * the process number back out of the folder names, so the name built in MakeLockedFolder and the
 * parsing in ScratchOwner must change together.
 */
#include "platform/ScratchFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/SignalPoint.h"
#include "platform/Temporaries.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "venq-";
constexpr std::size_t kUniqueLength = 6;  // mkdtemp's "XXXXXX"

bool IsPurpose(const std::string& text)
{
    if (text.empty() || text.front() == '-' || text.back() == '-') return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

// The process number in a scratch folder's name
// ("venq-<purpose>-<process>-XXXXXX"); 0 when the name is not one.
long ScratchOwner(const std::string& name)
{
    const std::string prefix = kPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    // For "venq-port-modes-1234-AbCdEf" (27 characters) uniqueStart is 21, the hyphen before the
    // number is at 15, and 1234 is returned. On a name shorter than six characters the subtraction
    // wraps, but the size test comes before any indexing.
    const std::size_t uniqueStart = name.size() - kUniqueLength;
    if (name.size() <= prefix.size() + kUniqueLength + 1 || name[uniqueStart - 1] != '-') return 0;
    const std::size_t processStart = name.rfind('-', uniqueStart - 2);
    if (processStart == std::string::npos || processStart < prefix.size()) return 0;
    if (!IsPurpose(name.substr(prefix.size(), processStart - prefix.size()))) return 0;
    const std::string number = name.substr(processStart + 1, uniqueStart - 1 - processStart - 1);
    // Nine digits fit a 32-bit long, so strtol cannot overflow.
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::strtol(number.c_str(), nullptr, 10);
}

// Makes the folder and takes its lock, as one step among the temporaries;
// when no folder can be made, `failure` names the temporary folder and the
// system's reason.
std::string MakeLockedFolder(const std::string& purpose, int& lock, std::string& failure)
{
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) {  // TMPDIR names no usable folder
        const char* named = std::getenv("TMPDIR");
        failure = "\"" + std::string(named != nullptr ? named : "/tmp") + "\" (" + error.message() + ")";
        return std::string();
    }
    if (!IsPurpose(purpose)) {
        failure = "\"" + purpose + "\" is no scratch folder purpose";
        return std::string();
    }
    std::string pattern = (temporary / (kPrefix + purpose + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        failure = "\"" + temporary.string() + "\" (" + std::strerror(errno) + ")";
        return std::string();
    }
    // The kernel drops the lock when the process dies, so a later run can tell a folder left
    // behind from one in use.
    lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0) ::flock(lock, LOCK_EX | LOCK_NB);
    return pattern;
}

}  // namespace

TScratchFolder::TScratchFolder(const std::string& purpose)
{
    path_ = MakeTemporary([&] { return MakeLockedFolder(purpose, lock_, failure_); });
    // Called after MakeTemporary has released its mutex, so a run held at the point does not block
    // RemoveTemporaries.
    if (Made()) SignalPoint("scratch-folder");
}

TScratchFolder::~TScratchFolder()
{
    if (Made()) {
        std::error_code error;
        // Deleted before it is forgotten, so RemoveTemporaries still finds it registered if the
        // process ends midway.
        fs::remove_all(path_, error);
        ForgetTemporary(path_.string());
    }
    if (lock_ >= 0) ::close(lock_);
}

void TScratchFolder::RemoveAbandoned()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        if (error) return;
        for (fs::directory_iterator entry(temporary, error), end; !error && entry != end; entry.increment(error)) {
            const long process = ScratchOwner(entry->path().filename().string());
            if (process <= 0) continue;
            // lstat does not follow links, so a link with a matching name is passed over.
            struct stat status {};
            if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
                continue;
            if (!LeftByEndedProcess(process, entry->path().string())) continue;
            // Kept apart from `error`, which ends the loop: one folder that cannot be removed must
            // not stop the rest.
            std::error_code removeError;
            fs::remove_all(entry->path(), removeError);
        }
    });
}

}  // namespace plat
