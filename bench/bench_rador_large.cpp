// Time of the data-engine library against the length of the project's lists:
// projects of 10^4 to 10^5 result items in one list, and 10^6 spread over ten
// systems (at most 10^5 per list), are opened and checked, read item by item,
// and written back whole (refused for 10^6: the indented file would pass the
// size limit, but the time to find that out still counts); a file of as many
// empty objects is refused. Then what a run of the module does with the list,
// up to 10^5 items: read the design, read the recorded result tree, write the
// tree back (every item again, as for a circuit the run has computed) and
// save.
// Every figure should grow linearly: the microseconds per item stay flat.
// Needs librador.so in VENQ_HOME (the bin folder). Prints its figures.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "datamodel/COutputData.h"
#include "datamodel/CProjectData.h"
#include "designdata/vyrDEDLLInterface.h"
#include "host/CEMUtil.h"
#include "platform/MessageBox.h"
#include "runtime/VYRLog.h"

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

// A valid project whose circuit's result list holds count items (a list the
// run reads into its result tree and writes back when the circuit's node is
// modified).
void WriteProjectWithCircuitList(const fs::path& path, int count)
{
    std::ofstream out(path);
    out << R"({"format": "VENQ project", "version": 1, "project": {"id": "P", "systems": [{"id": "S0", )"
        << R"("circuits": [{"id": "C0", "solverSettings": {"name": "C", "solverCode": 40001}, "results": [)";
    for (int i = 0; i < count; ++i)
        out << (i ? "," : "") << R"({"file": "/r/)" << i << R"(.spm", "code": "0010001", "group": 1})";
    out << "]}]}]}}\n";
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

    const double perItem = 1e6 / count;
    std::printf("%8d items %6.1f MB: open and check %7.3f s (%5.2f us/item), read %ld items %7.3f s, "
                "write back %7.3f s (%5.2f us/item)%s; %d empty objects refused in %7.3f s%s\n",
                count, megabytes, open, open * perItem, read, items, write, write * perItem, saved ? "" : " (refused)",
                count, refuse, refused < 0 ? "" : " (NOT refused)");
}

// What a run does with the result list: the design read (one open), the
// recorded result tree read (another), the tree written back into the file
// (a third, then the merge under the project's lock).
void MeasureRun(const fs::path& folder, int count)
{
    const fs::path path = folder / ("run-" + std::to_string(count) + ".json");
    WriteProjectWithCircuitList(path, count);

    auto start = std::chrono::steady_clock::now();
    TOwned<TCProjectData> data = TCEMUtil::GetProjectData(path.string());
    if (!data) {
        std::printf("%8d items: the design could not be read\n", count);
        return;
    }
    data->Path = path.string();
    TCOutputData* tree = TCEMUtil::GetPrjOutputFiles(data.get());
    const double read = Seconds(start);

    // The nodes of the project, its system and the circuit.
    TCOutputData* circuit = tree;
    for (int level = 0; level < 2 && circuit != nullptr; ++level) circuit = circuit->GetSubItem(0);
    const std::size_t listed = circuit != nullptr && circuit->FileList ? circuit->FileList->size() : 0;

    start = std::chrono::steady_clock::now();
    if (circuit != nullptr) circuit->SetModified(1);
    const int file = DE_OpenFile(path.c_str());
    const bool written = file >= 0 && tree->WriteToXml(file) != 0;
    const bool saved = file >= 0 && DE_CloseFile(file) == 0;
    const double write = Seconds(start);
    TrackedDelete(tree);

    const double perItem = 1e6 / count;
    std::printf("%8d items, as a run: design and result tree read %7.3f s (%5.2f us/item), "
                "tree of %zu items written back %7.3f s (%5.2f us/item)%s\n",
                count, read, read * perItem, listed, write, write * perItem, written && saved ? "" : " (FAILED)");
}

}  // namespace

int main()
{
    std::intptr_t library = DE_DLLLoad(DE_DLLFileName, nullptr, true);
    if (!library) return 1;
    // The refusals' boxes would flood the output.
    plat::SetMessageBoxSink([](const plat::MessageBoxRequest&) {});
    const fs::path folder = fs::temp_directory_path() / ("bench-rador-large-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (int count : {10000, 20000, 50000, 100000, 1000000}) Measure(folder, count);
    for (int count : {10000, 20000, 50000, 100000}) MeasureRun(folder, count);
    fs::remove_all(folder);
    DE_DLLUnload(library);
    return 0;
}
