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

// Opens the project file through the data engine, reads the whole design
// tree and closes the file. None when the file is missing or cannot be
// opened; when the design cannot be read (a missing record, or a value that
// raises while it is read) shows "There are some errors in reading project
// data by file name" and frees everything read so far.
TOwned<TCProjectData> ReadProjectDataFile(const std::string& path);
