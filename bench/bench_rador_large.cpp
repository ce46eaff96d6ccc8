// Time of the data-engine library against the length of the project's lists:
// projects of 10^4, 10^5 and 10^6 result items (at most 10^5 per list, so the
// larger ones spread over several systems) are opened and checked, read item
// by item, and written back whole (refused for 10^6: the indented file would
// pass the size limit, but the time to find that out still counts); a file of
// as many empty objects is refused. Each figure should grow linearly.
// Needs librador.so in VENQ_HOME (the bin folder). Prints its figures.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "designdata/vyrDEDLLInterface.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;

namespace {

constexpr int ItemsPerList = 100000;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string SystemId(int system) { return "S" + std::to_string(system); }

// A valid project whose systems hold count result items between them.
void WriteProject(const fs::path& path, int count)
{
    std::ofstream out(path);
    out << R"({"format": "VENQ project", "version": 1, "project": {"id": "P", "systems": [)";
    for (int system = 0, first = 0; first < count; ++system, first += ItemsPerList) {
        out << (system ? "," : "") << R"({"id": ")" << SystemId(system) << R"(", "results": [)";
        for (int i = first; i < count && i < first + ItemsPerList; ++i)
            out << (i > first ? "," : "") << R"({"file": "/r/)" << i << R"(.spm", "code": "0010001", "group": 1})";
        out << "]}";
    }
    out << "]}}\n";
}

// A file the reader must refuse: a list of count empty objects.
void WriteEmptyObjects(const fs::path& path, int count)
{
    std::ofstream out(path);
    out << R"({"format": "VENQ project", "version": 1, "project": {"id": "P", "results": [)";
    for (int i = 0; i < count; ++i) out << (i ? ",{}" : "{}");
    out << "]}}\n";
}

void Measure(const fs::path& folder, int count)
{
    const fs::path path = folder / ("large-" + std::to_string(count) + ".json");
    WriteProject(path, count);
    const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;

    auto start = std::chrono::steady_clock::now();
    const int file = DE_OpenFile(path.c_str());
    const double open = Seconds(start);
    if (file < 0) {
        std::printf("%8d items: the project could not be opened\n", count);
        return;
    }

    start = std::chrono::steady_clock::now();
    long read = 0;
    const int systems = (count + ItemsPerList - 1) / ItemsPerList;
    for (int system = 0; system < systems; ++system) {
        const std::string key = SystemId(system);
        int items = 0;
        DE_CheckAndReadOutputData(file, "_ID", key.c_str(), &items);
        for (int i = 0; i < items; ++i) read += DE_ReadOutputFileItem(file, "_ID", key.c_str(), i) != nullptr;
    }
    const double items = Seconds(start);

    // Every item written again (an update in place each), then one merge.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        TSOutputFile item;
        item.FileName = "/r/" + std::to_string(i) + ".spm";
        item.Code = "0010002";
        item.Group = 1;
        DE_WriteFileItemByKeyValue(file, SystemId(i / ItemsPerList).c_str(), &item);
    }
    const bool saved = DE_CloseFile(file) == 0;
    const double write = Seconds(start);

    const fs::path empty = folder / ("empty-" + std::to_string(count) + ".json");
    WriteEmptyObjects(empty, count);
    start = std::chrono::steady_clock::now();
    const int refused = DE_OpenFile(empty.c_str());
    const double refuse = Seconds(start);

    std::printf("%8d items %6.1f MB: open and check %7.3f s, read %ld items %7.3f s, "
                "write back %7.3f s%s; %d empty objects refused in %7.3f s%s\n",
                count, megabytes, open, read, items, write, saved ? "" : " (refused)", count, refuse,
                refused < 0 ? "" : " (NOT refused)");
}

} // namespace

int main()
{
    std::intptr_t library = DE_DLLLoad(DE_DLLFileName, nullptr, true);
    if (!library) return 1;
    // The refusals' boxes would flood the output.
    plat::SetMessageBoxSink([](const plat::MessageBoxRequest&) {});
    const fs::path folder = fs::temp_directory_path() / ("bench-rador-large-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (int count : {10000, 100000, 1000000}) Measure(folder, count);
    fs::remove_all(folder);
    DE_DLLUnload(library);
    return 0;
}
