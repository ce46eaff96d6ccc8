#include "host/ResultFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "host/CEMUtilResults.h"
#include "platform/Paths.h"
#include "platform/SignalPoint.h"
#include "platform/Temporaries.h"
#include "runtime/VYRLog.h"

namespace fs = std::filesystem;

namespace TCEMUtil {

namespace {

// The descriptor under a result stream, with the system's error of its
// first failed write or close: the stream's own error flag keeps no reason.
struct TResultStream {
    int Descriptor = -1;
    int Error = 0;
    unsigned long long Written = 0;  // bytes handed to the system
};

struct TOpenResult {
    std::string Temporary;
    std::string Final;     // normalised
    bool Dropped = false;  // deleted by its run while open: nothing to rename
    std::shared_ptr<TResultStream> Stream;
};

// Files open under a temporary name, and the runs whose retired files wait
// for their end; both guarded by one mutex, as engines may open files on
// threads of their own.
std::mutex gMutex;
std::map<std::FILE*, TOpenResult> gOpen;
std::vector<TResultFileRun*> gRuns;
thread_local TResultFileRun* tRun = nullptr;
thread_local TResultRetirement* tRetirement = nullptr;

// What tells one file under a name from another: a file put in place by
// another run is another inode, one changed in place has other times.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::timespec Modified{};
    std::timespec Changed{};

    explicit TFileIdentity(const struct stat& status)
        : Device(status.st_dev),
          Inode(status.st_ino),
          Size(status.st_size),
          Modified(status.st_mtim),
          Changed(status.st_ctim)
    {
    }
    bool operator==(const TFileIdentity& other) const
    {
        return Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
               Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
    }
};

// The result files this process put in place, as they were then (guarded by gMutex).
std::map<std::string, TFileIdentity> gPlaced;

bool Earlier(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// An exclusive lock of a folder (flock on the folder itself) for as long as
// it lives: runs put a result file in place and remove one under it. Where
// the folder cannot be locked (a file system without flock) the step runs
// unlocked, as before.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& file)
    {
        const std::string folder = fs::path(file).parent_path().string();
        descriptor_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor_ < 0) return;
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(descriptor_);
            descriptor_ = -1;
            return;
        }
    }
    ~TFolderLock()
    {
        if (descriptor_ >= 0) ::close(descriptor_);  // closing releases the lock
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int descriptor_ = -1;
};

// Renames the temporary over its final name under the folder's lock and
// remembers the file as this process's. The system's error, 0 on success.
int PutInPlace(const std::string& temporary, const std::string& final)
{
    const TFolderLock lock(final);
    if (::rename(temporary.c_str(), final.c_str()) != 0) return errno;
    struct stat status {};
    if (::lstat(final.c_str(), &status) == 0) {
        std::lock_guard guard(gMutex);
        gPlaced.insert_or_assign(final, TFileIdentity(status));
    }
    return 0;
}

// Whether this process put the file in place and it is still that file.
bool PlacedHere(const std::string& path, const struct stat& status)
{
    std::lock_guard guard(gMutex);
    const auto found = gPlaced.find(path);
    return found != gPlaced.end() && found->second == TFileIdentity(status);
}
thread_local std::string tLastError;
thread_local unsigned long tFailures = 0;

void Failed(const std::string& reason)
{
    tLastError = reason;
    ++tFailures;
}

// The temporary name's marker; the process number and a count follow it.
constexpr const char* kTemporaryMarker = ".part-";

std::string TemporaryName(const std::string& path)
{
    static std::atomic<unsigned long> counter{0};
    return path + kTemporaryMarker + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The process number in a temporary's name ("<name>.part-<process>-<count>"),
// 0 when the name is not one of a temporary.
long TemporaryOwner(const std::string& name)
{
    const std::size_t marker = name.rfind(kTemporaryMarker);
    if (marker == std::string::npos) return 0;
    const char* start = name.c_str() + marker + std::strlen(kTemporaryMarker);
    char* end = nullptr;
    const long process = std::strtol(start, &end, 10);
    if (end == start || *end != '-') return 0;
    const char* count = end + 1;
    std::strtoul(count, &end, 10);
    return end != count && *end == '\0' ? process : 0;
}

// Removes, once per folder in this process, the temporaries that runs which
// have ended left there (killed while writing). A temporary of a live
// process is another run's file being written and stays; so does one its
// writer holds locked (a writer on another machine sharing the folder).
void RemoveDeadTemporaries(const std::string& path)
{
    static std::mutex cleanedLock;
    static std::set<std::string> cleaned;
    const std::string folder = fs::path(path).parent_path().string();
    {
        std::lock_guard lock(cleanedLock);
        if (!cleaned.insert(folder).second) return;
    }
    std::error_code error;
    for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const long process = TemporaryOwner(name);
        if (process <= 0) continue;
        // Only a result file's temporary: a name of the user's that happens
        // to end like one stays.
        if (!IsResultFileName(name.substr(0, name.rfind(kTemporaryMarker)))) continue;
        std::error_code removeError;
        if (entry->is_regular_file(removeError) && plat::LeftByEndedProcess(process, entry->path().string()))
            fs::remove(entry->path(), removeError);
    }
}

ssize_t WriteToDescriptor(void* cookie, const char* data, size_t size)
{
    auto* stream = static_cast<TResultStream*>(cookie);
    size_t left = size;
    while (left > 0) {
        const ssize_t written = ::write(stream->Descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (stream->Error == 0) stream->Error = errno;
            return size - left > 0 ? static_cast<ssize_t>(size - left) : -1;
        }
        data += written;
        left -= static_cast<size_t>(written);
        stream->Written += static_cast<unsigned long long>(written);
    }
    return static_cast<ssize_t>(size);
}

int CloseDescriptor(void* cookie)
{
    auto* stream = static_cast<TResultStream*>(cookie);
    const int result = ::close(stream->Descriptor);
    stream->Descriptor = -1;
    if (result != 0 && stream->Error == 0) stream->Error = errno;
    return result;
}

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Removes a temporary, which the process then no longer holds.
void RemoveQuietly(const std::string& path)
{
    std::error_code error;
    fs::remove(path, error);
    plat::ForgetTemporary(path);
}

// Creates the temporary, locked (held until the file is closed, so that
// another run's clean-up leaves it), among the process's temporaries; -1
// with errno set when it cannot be made.
int CreateTemporary(const std::string& temporary)
{
    int descriptor = -1;
    int error = 0;
    plat::MakeTemporary([&] {
        // O_EXCL: a temporary never opens a file that is already there.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            error = errno;
            return std::string();
        }
        ::flock(descriptor, LOCK_EX | LOCK_NB);
        return temporary;
    });
    if (descriptor < 0) errno = error != 0 ? error : ECANCELED;  // none once the process is ending
    return descriptor;
}

// Takes the file out of the table; false when it was not a result file.
bool TakeOpen(std::FILE* file, TOpenResult& entry)
{
    std::lock_guard lock(gMutex);
    const auto found = gOpen.find(file);
    if (found == gOpen.end()) return false;
    entry = found->second;
    gOpen.erase(found);
    return true;
}

}  // namespace

std::FILE* OpenResultFile(const std::string& path)
{
    const std::string normal = plat::NormalizePath(path);
    RemoveDeadTemporaries(normal);
    const std::string temporary = TemporaryName(path);
    auto stream = std::make_shared<TResultStream>();
    stream->Descriptor = CreateTemporary(temporary);
    if (stream->Descriptor < 0) {
        Failed(Reason(errno));
        return nullptr;
    }
    const cookie_io_functions_t functions{nullptr, WriteToDescriptor, nullptr, CloseDescriptor};
    std::FILE* file = ::fopencookie(stream.get(), "w", functions);
    if (file == nullptr) {
        Failed(Reason(errno));
        ::close(stream->Descriptor);
        RemoveQuietly(temporary);
        return nullptr;
    }
    {
        std::lock_guard lock(gMutex);
        gOpen[file] = TOpenResult{temporary, normal, false, stream};
        for (TResultFileRun* run : gRuns) run->retired_.erase(normal);
    }
    plat::SignalPoint("result-file");
    return file;
}

bool CloseResultFile(std::FILE* file)
{
    if (file == nullptr) return true;
    TOpenResult entry;
    if (!TakeOpen(file, entry)) return std::fclose(file) == 0;
    const bool flushed = std::fflush(file) == 0;
    const bool written = flushed && std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (entry.Dropped) {
        tLastError.clear();  // given up on purpose: no fault to report
        return false;
    }
    const int renameError = written && closed ? PutInPlace(entry.Temporary, entry.Final) : 0;
    if (!written || !closed || renameError != 0) {
        Failed(Reason(renameError != 0 ? renameError : entry.Stream->Error));
        RemoveQuietly(entry.Temporary);
        return false;
    }
    plat::ForgetTemporary(entry.Temporary);
    return true;
}

std::string ResultFileError() { return tLastError; }

unsigned long long ResultFileLength(std::FILE* file)
{
    if (file == nullptr) return 0;
    std::lock_guard lock(gMutex);
    const auto found = gOpen.find(file);
    if (found == gOpen.end()) return 0;
    return found->second.Stream->Written + ::__fpending(file);
}

unsigned long ResultFileFailures() { return tFailures; }

void DiscardResultFile(std::FILE* file)
{
    if (file == nullptr) return;
    TOpenResult entry;
    const bool ours = TakeOpen(file, entry);
    std::fclose(file);
    if (ours && !entry.Dropped) RemoveQuietly(entry.Temporary);
}

void DropOpenResultFile(const std::string& path)
{
    const std::string normal = plat::NormalizePath(path);
    std::lock_guard lock(gMutex);
    for (auto& [file, entry] : gOpen)
        if (!entry.Dropped && entry.Final == normal) {
            RemoveQuietly(entry.Temporary);
            entry.Dropped = true;
        }
}

void RetireOldResult(const std::string& path)
{
    if (tRun == nullptr) {
        DeleteFileIfExists(path);
        return;
    }
    std::lock_guard lock(gMutex);
    tRun->retired_.insert(plat::NormalizePath(path));
}

bool RemoveResultFile(const std::string& path)
{
    const std::string normal = plat::NormalizePath(path);
    if (normal.empty()) return false;
    const TFolderLock lock(normal);
    struct stat status {};
    if (::lstat(normal.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    // Only a regular file can be another run's result; any other entry under
    // a result's name goes as it always did. The write time tells whose it
    // is: a copy, an unpacked archive or a file put back after a retirement
    // keeps it (its change time would not), so an earlier result stays ours
    // to remove.
    const bool mayRemove = !S_ISREG(status.st_mode) || PlacedHere(normal, status) || tRetirement == nullptr ||
                           tRetirement->ChangedBeforeListing(status.st_mtim);
    if (!mayRemove) return false;
    if (tRetirement != nullptr) return tRetirement->MoveAside(normal);
    return ::unlink(normal.c_str()) == 0;
}

TResultRetirement::TResultRetirement(const std::string& projectPath) : outer_(tRetirement)
{
    // Read before the lists are: a file changed at this time or later may
    // be newer than the lists, and is left alone (a project that cannot be
    // inspected leaves every earlier file alone).
    struct stat status {};
    if (::stat(projectPath.c_str(), &status) == 0) listedBefore_ = status.st_mtim;
    tRetirement = this;
}

TResultRetirement::~TResultRetirement()
{
    tRetirement = outer_;
    Settle([] { return std::nullopt; });
}

bool TResultRetirement::ChangedBeforeListing(const std::timespec& changed) const
{
    return Earlier(changed, listedBefore_);
}

bool TResultRetirement::MoveAside(const std::string& path)
{
    // Kept among the process's temporaries, so that a program that must end
    // at once puts it back: the project it has not written back lists it.
    const std::string aside = TemporaryName(path);
    if (!plat::MoveAside(path, aside)) return false;
    movedAside_.push_back(TMovedAside{path, aside});
    return true;
}

void TResultRetirement::Settle(const std::function<std::optional<std::set<std::string>>()>& listed)
{
    if (movedAside_.empty()) return;
    const std::optional<std::set<std::string>> names = listed();
    // Back under its name, unless a newer file has taken it (the put-back
    // never replaces, so it needs no lock of the folder).
    for (const TMovedAside& file : movedAside_)
        plat::SettleMovedAside(file.Aside, !names || names->count(file.Final) != 0);
    movedAside_.clear();
}

TResultFileRun::TResultFileRun() : outer_(tRun)
{
    std::lock_guard lock(gMutex);
    gRuns.push_back(this);
    tRun = this;
}

TResultFileRun::~TResultFileRun()
{
    std::set<std::string> retired;
    {
        std::lock_guard lock(gMutex);
        gRuns.erase(std::remove(gRuns.begin(), gRuns.end(), this), gRuns.end());
        retired.swap(retired_);
    }
    tRun = outer_;
    for (const std::string& path : retired) DeleteFileIfExists(path);
}

}  // namespace TCEMUtil
