#pragma once
// The root of the design tree: the project with its one system.

#include <string>

#include "datamodel/CBaseStructure.h"

class TCProjectData : public TCBaseStructure {
public:
    TCProjectData();
    // Reads the project record and its system (index passed on; callers pass
    // 0). False without a project record (nothing created) or when anything
    // below failed; the caller then deletes the tree.
    bool ReadFromXml(int handle, const void* parent, int index) override;

    std::string Path;  // the project file
};

namespace TCEMUtil {

inline constexpr const char* ProjectReadFailureByFileName =
    "There are some errors in reading project data by file name";

// Opens the project file through the data engine, reads the whole design
// tree and closes the file. None, without a message, when the path is empty,
// the file is missing or the data engine cannot open it (the data engine
// tells why). When the design cannot be read (a missing record, or a value
// that raises while it is read) shows failureText and frees everything read
// so far. Exceptions that are no std::exception pass on after the file is
// closed.
TOwned<TCProjectData> GetProjectData(const std::string& path, const char* failureText = ProjectReadFailureByFileName);

}  // namespace TCEMUtil
