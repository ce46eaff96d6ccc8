/*
 * Finds the folders the program runs from and does small path work on "/"-separated strings. The
 * lookups go through /proc and the dynamic loader, and a folder they find ends in "/" so that a
 * name can be appended directly. The file system queries take an error_code, so a failed query
 * gives an empty string or false in place of an exception.
 */
#include "platform/Paths.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace plat {

namespace fs = std::filesystem;

std::string ExecutablePath()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

std::string HostProgramFolder()
{
    std::string folder;
    if (const char* home = std::getenv("VENQ_HOME"); home && *home) {
        folder = home;
    } else {
        folder = fs::path(ExecutablePath()).parent_path().string();
    }
    // The empty test comes first because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string FolderOfObjectAt(const void* address)
{
    // dladdr returns 0 when no loaded object covers the address. The name it gives may be relative
    // or a link, so weakly_canonical resolves it before the folder is taken.
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
        return std::string();
    std::error_code error;
    const fs::path object = fs::weakly_canonical(fs::path(info.dli_fname), error);
    if (error || !object.has_parent_path()) return std::string();
    std::string folder = object.parent_path().string();
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    const bool folderEnds = folder.back() == '/';
    const bool nameStarts = name.front() == '/';
    // Both sides bring a separator, so one is dropped: "a/" and "/b" give "a/b".
    if (folderEnds && nameStarts) return folder + name.substr(1);
    if (folderEnds || nameStarts) return folder + name;
    return folder + "/" + name;
}

std::string NormalizePath(const std::string& path)
{
    if (path.empty()) return path;
    std::string normal = fs::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing separator ("a/b/"); drop it unless the
    // path is the root alone, so equal folders compare equal.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal.empty() ? std::string(".") : normal;
}

bool FileExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

bool DirectoryExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

}  // namespace plat
