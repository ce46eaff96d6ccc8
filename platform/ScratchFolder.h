#pragma once
// A run's scratch folder in the system's temporary folder.
//
// Named "venq-<purpose>-<process>-XXXXXX", locked (flock) by its process
// while it lives and removed with all it holds when it goes; kept among the
// process's temporaries (Temporaries.h), so that a program ending at once
// removes it too. A folder a killed process left is removed by the next run
// (RemoveAbandoned), once its process is gone.
#include <filesystem>
#include <string>

namespace plat {

class TScratchFolder {
public:
    // Makes the folder; `purpose` is lower-case letters and hyphens
    // ("port-modes"). Made() is false when none could be made.
    explicit TScratchFolder(const std::string& purpose);
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    // Where the folder was to be made and the system's reason, when it was not.
    const std::string& Failure() const { return failure_; }

    // Removes the scratch folders in the system's temporary folder whose
    // process has ended. Once per process: later calls do nothing.
    static void RemoveAbandoned();

private:
    std::filesystem::path path_;
    std::string failure_;
    int lock_ = -1;  // the open folder, locked while this object lives
};

}  // namespace plat
