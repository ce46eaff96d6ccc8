#include "host/ResultFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "host/CEMUtilResults.h"
#include "platform/Paths.h"
#include "runtime/VYRLog.h"

namespace fs = std::filesystem;

namespace TCEMUtil {

namespace {

struct TOpenResult {
    std::string Temporary;
    std::string Final;     // normalised
    bool Dropped = false;  // deleted by its run while open: nothing to rename
};

// Files open under a temporary name, and the runs whose retired files wait
// for their end; both guarded by one mutex, as engines may open files on
// threads of their own.
std::mutex gMutex;
std::map<std::FILE*, TOpenResult> gOpen;
std::vector<TResultFileRun*> gRuns;
thread_local TResultFileRun* tRun = nullptr;

std::string TemporaryName(const std::string& path)
{
    static std::atomic<unsigned long> counter{0};
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void RemoveQuietly(const std::string& path)
{
    std::error_code error;
    fs::remove(path, error);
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
    const std::string temporary = TemporaryName(path);
    // "x": a temporary never opens a file that is already there.
    std::FILE* file = LoggedFOpen(temporary, "wx");
    if (file == nullptr) return nullptr;
    std::lock_guard lock(gMutex);
    gOpen[file] = TOpenResult{temporary, normal, false};
    for (TResultFileRun* run : gRuns) run->retired_.erase(normal);
    return file;
}

bool CloseResultFile(std::FILE* file)
{
    if (file == nullptr) return true;
    TOpenResult entry;
    if (!TakeOpen(file, entry)) return std::fclose(file) == 0;
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (entry.Dropped) return false;
    std::error_code error;
    if (written && closed) fs::rename(entry.Temporary, entry.Final, error);
    if (!written || !closed || error) {
        RemoveQuietly(entry.Temporary);
        return false;
    }
    return true;
}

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
