/*
 * Decides which result files belong to a project and how their paths are written. Paths are
 * compared part by part as normalised text first, and with links resolved only when that gives no
 * match, so a project opened through a link still recognises its files. Resolve turns a stored
 * path into the absolute one that Owns and Stored expect, and Stored makes it relative again where
 * it can. Two free functions ask the disk whether a result file is missing.
 */
#include "rador/ResultPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace rador {

namespace {

fs::path Normal(const fs::path& path)
{
    // A trailing slash would add an empty last part to the path, and Below would then fail to
    // match the folder's children; a lone "/" is kept.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Whether the normalised path lies strictly below the normalised folder.
bool Below(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    // Comparing whole parts keeps /p/ab from counting as below /p/a, which a plain text prefix
    // test would allow.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

// The normalised absolute path with the links of its longest resolvable
// folder resolved; the parts below a folder that cannot be inspected (no
// permission) are kept as written.
fs::path Canonical(const fs::path& path)
{
    const fs::path normal = Normal(path);
    fs::path head = normal;
    fs::path tail;
    while (true) {
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(head, error);
        if (!error && !resolved.empty()) return Normal(tail.empty() ? resolved : resolved / tail);
        if (!head.has_relative_path()) return normal;
        // Each failed attempt moves the last name of head to the front of tail, so resolved / tail
        // rebuilds the full path in order.
        tail = tail.empty() ? head.filename() : head.filename() / tail;
        head = head.parent_path();
    }
}

}  // namespace

TResultPaths::TResultPaths(fs::path projectFolder)
    : folder_(Normal(projectFolder)), canonicalFolder_(Canonical(folder_))
{
}

void TResultPaths::AddResultFolder(const fs::path& folder)
{
    const fs::path normal = Normal(folder);
    // Relative folders are ignored, as are those the project folder already covers.
    if (!normal.is_absolute() || Below(normal, folder_) || normal == folder_) return;
    const fs::path canonical = Canonical(normal);
    if (Below(canonical, canonicalFolder_) || canonical == canonicalFolder_) return;
    if (std::find(resultFolders_.begin(), resultFolders_.end(), normal) == resultFolders_.end()) {
        // Both lists grow together, so equal indexes mean the same folder.
        resultFolders_.push_back(normal);
        canonicalResultFolders_.push_back(canonical);
    }
}

std::string TResultPaths::Resolve(const std::string& file) const
{
    const fs::path given(file);
    const fs::path normal = Normal(given.is_absolute() ? given : folder_ / given);
    if (Below(normal, folder_)) return normal.string();
    // The project's folder under another name (the target of the link the
    // project was opened through, or a link to it): the same file below
    // the folder as this project names it.
    const fs::path canonical = Canonical(normal);
    // With the project opened as /link, which points to /real, the file /real/out/a.dat becomes
    // /link/out/a.dat.
    if (Below(canonical, canonicalFolder_))
        return Normal(folder_ / canonical.lexically_relative(canonicalFolder_)).string();
    return normal.string();
}

bool TResultPaths::Owns(const std::string& absolute) const
{
    const fs::path path(absolute);
    if (Below(path, folder_)) return true;
    if (std::any_of(resultFolders_.begin(), resultFolders_.end(),
                    [&](const fs::path& folder) { return Below(path, folder); }))
        return true;
    const fs::path canonical = Canonical(path);
    if (Below(canonical, canonicalFolder_)) return true;
    return std::any_of(canonicalResultFolders_.begin(), canonicalResultFolders_.end(),
                       [&](const fs::path& folder) { return Below(canonical, folder); });
}

std::string TResultPaths::Stored(const std::string& absolute) const
{
    const fs::path path(absolute);
    if (Below(path, folder_)) return path.lexically_relative(folder_).string();
    const fs::path canonical = Canonical(path);
    if (Below(canonical, canonicalFolder_)) return canonical.lexically_relative(canonicalFolder_).string();
    // Files outside the project folder, including those in added result folders, stay absolute.
    return absolute;
}

bool ResultFileGone(const std::string& absolute)
{
    struct stat status {};
    if (::stat(absolute.c_str(), &status) == 0) return !S_ISREG(status.st_mode);
    // Other errors, such as a denied permission, don't prove that the file is gone.
    if (errno != ENOENT) return false;
    // If the folder is missing too, the file isn't reported as gone, whereas ResultFileAbsent does
    // count it as absent.
    const std::string parent = fs::path(absolute).parent_path().string();
    return ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool ResultFileAbsent(const std::string& absolute)
{
    struct stat status {};
    if (::stat(absolute.c_str(), &status) == 0) return !S_ISREG(status.st_mode);
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace rador
