#pragma once
// Reading a project document from disk and merging result items into it.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "designdata/radORStructure.h"
#include "rador/JsonReader.h"

namespace rador {

// Largest project file accepted.
constexpr std::uintmax_t MaxProjectFileSize = 64u << 20;
// Deepest nesting of JSON values accepted.
constexpr int MaxJsonDepth = 64;

// Reads and parses the project file, in time linear in its size. Throws
// std::runtime_error when the file cannot be read and TProjectFault for a
// file that is too large, is not JSON, nests too deeply or holds anything
// but space after its value (a zero byte included); the fault names the
// offset where it can.
Json ReadProjectDocument(const std::filesystem::path& path);

// Under the project's lock (an in-process mutex and flock on "<file>.lock"
// next to it, never through a link): removes temporary files that dead runs
// left, reads the file as it is on disk now, checks it, tidies every result
// list (an item whose file is gone, see ResultFileGone, leaves it, wherever
// the file lies; every item is stored relative to the project file's folder
// when below it, see ResultPaths.h), updates or inserts each item whose file
// is there now (ResultFileAbsent: another run of the project may have
// removed it since) in the result list of the object whose ID is the key
// (matched by the absolute file path), and, when anything changed, replaces
// the file atomically (a temporary
// file in the same folder, fsync, rename, fsync of the folder). A read-only
// project file is refused. Throws on failure; the file on disk is then
// unchanged.
void MergeResultsIntoFile(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, TSOutputFile>>& items);

}  // namespace rador
