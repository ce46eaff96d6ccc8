#include "rador/ResultPaths.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace rador {

namespace {

fs::path Normal(const fs::path& path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Whether the normalised path lies strictly below the normalised folder.
bool Below(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

}  // namespace

TResultPaths::TResultPaths(fs::path projectFolder) : folder_(Normal(projectFolder)) {}

void TResultPaths::AddResultFolder(const fs::path& folder)
{
    const fs::path normal = Normal(folder);
    if (!normal.is_absolute() || Below(normal, folder_) || normal == folder_) return;
    if (std::find(resultFolders_.begin(), resultFolders_.end(), normal) == resultFolders_.end())
        resultFolders_.push_back(normal);
}

std::string TResultPaths::Resolve(const std::string& file) const
{
    const fs::path given(file);
    return Normal(given.is_absolute() ? given : folder_ / given).string();
}

bool TResultPaths::Owns(const std::string& absolute) const
{
    const fs::path path(absolute);
    if (Below(path, folder_)) return true;
    return std::any_of(resultFolders_.begin(), resultFolders_.end(),
                       [&](const fs::path& folder) { return Below(path, folder); });
}

std::string TResultPaths::Stored(const std::string& absolute) const
{
    const fs::path path(absolute);
    return Below(path, folder_) ? path.lexically_relative(folder_).string() : absolute;
}

}  // namespace rador
