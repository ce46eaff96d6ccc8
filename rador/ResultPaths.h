#pragma once
// Where the files of a project's result lists lie, and how they are stored.
//
// A result list names files that runs of the project wrote below its
// folders. The list is stored relative to the folder that holds the project
// file, so that it keeps working when the folder is copied or moved; a file
// below an absolute result folder of the design that lies elsewhere is
// stored absolute. An absolute path in a stored list (as earlier versions
// wrote) still loads. A stored item that resolves to a file outside the
// project's own folders (the original's files, in a copy of its folder, or a
// file the user entered by hand) is not the project's: it is not read, and a
// save keeps it as long as its file is there.
// The project's folder is recognised under its own name and under the name
// with its links resolved, so that a project opened through a linked folder
// keeps its files below that folder stored relative.

#include <filesystem>
#include <string>
#include <vector>

namespace rador {

class TResultPaths {
public:
    // The folder of the project file.
    explicit TResultPaths(std::filesystem::path projectFolder);

    // An absolute folder the design names for results (the folder of the
    // project file counts already).
    void AddResultFolder(const std::filesystem::path& folder);

    // The absolute, normalised path of a stored or given file path: a
    // relative one is taken from the project file's folder, and a file below
    // that folder under another name (its links resolved) is named below
    // the folder as given.
    std::string Resolve(const std::string& file) const;
    // Whether the absolute path lies below one of the project's folders, as
    // written or with its links resolved.
    bool Owns(const std::string& absolute) const;
    // The form stored in the list: relative to the project file's folder
    // when below it, else the absolute path.
    std::string Stored(const std::string& absolute) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path canonicalFolder_;
    std::vector<std::filesystem::path> resultFolders_;
    std::vector<std::filesystem::path> canonicalResultFolders_;
};

// Whether the listed file is gone for good: the system says it does not
// exist while its folder does, or it is no regular file. A file that cannot
// be inspected now (no permission, its folder missing as on a medium that is
// not mounted) is not gone, and its item stays in the list.
bool ResultFileGone(const std::string& absolute);

// Whether a file a run has just written is not there (any more): the system
// says it or one of its folders does not exist, or it is no regular file. A
// file that cannot be inspected (no permission) is not absent.
bool ResultFileAbsent(const std::string& absolute);

}  // namespace rador
