#pragma once
// The result files a run wrote, as the project's result lists name them after
// the write-back: every listed file modified since the run began, grouped by
// the system, circuit or device that lists it; and for a waveguide
// cross-section also the files of its Sim and Scan folders the run wrote that
// no list names (the mode files solved for the layout devices that use it).

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

struct TObjectResults {
    std::string Kind;  // "system", "circuit" or "device"
    std::string Name;
    std::vector<std::string> Files;  // absolute paths
};

// The clock the file system stamps modification times with, now: a file
// written later never has an earlier time.
std::timespec FileClockNow();

// Reads the project's result lists (a file of a relative path is taken
// relative to the project's folder). Nothing, and no message, when the
// project cannot be read.
std::vector<TObjectResults> ReadWrittenResults(const std::string& projectPath, const std::timespec& since);

// One line per object: "  device NAME: FILE, FILE", each file relative to the
// project's folder.
void PrintWrittenResults(std::FILE* out, const std::vector<TObjectResults>& results,
                         const std::filesystem::path& projectFolder);
