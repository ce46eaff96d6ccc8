// Speed of the data-engine library on a large generated project: opening and
// checking the file, reading every device record the way the module does,
// and saving a result list (one merge under the lock, one atomic replace).
// Needs librador.so in VENQ_HOME (the bin folder). Prints its figures.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "designdata/vyrDEDLLInterface.h"

namespace fs = std::filesystem;

namespace {

// Builds the JSON text of device i. Its id is "D" plus the number, and main writes the results
// under that same key, so the two must change together. One shape text serves both ports and the
// channel; its expressions use L and w, which the device declares as variables.
std::string Device(int i)
{
    const std::string n = std::to_string(i);
    // The raw string stops inside the JSON string so that the number can be joined on: device 7
    // gets the shape name "core7".
    std::string shape = R"({"name": "core)" + n + R"(", "type": 4, "plane": 2, "left": 0, "leftExpr": "0",
        "width": 500, "widthExpr": "L", "bottom": -3, "bottomExpr": "-w/2", "height": 6, "heightExpr": "w"})";
    std::string port = R"({"side": 0, "modes": 1, "number": "1", "domain": {"topShape": )" + shape + "}}";
    std::string parameters;
    // The comma goes before every entry but the first, as JSON allows none at the end. The names
    // key0 to key11 are those the timed read loop asks for, so both loops must keep the same
    // count.
    for (int p = 0; p < 12; ++p)
        parameters += std::string(p ? "," : "") + R"({"name": "key)" + std::to_string(p) + R"(", "value": "1"})";
    return R"({"id": "D)" + n + R"(", "name": "Device)" + n + R"(", "folder": "out/D)" + n + R"(", "kind": 2,
      "variables": [{"name": "L", "value": 500}, {"name": "w", "value": 6}],
      "domain": {"sizeY": 60, "sizeZ": 500},
      "ports": [)" +
           port + "," + port + R"(],
      "channels": [{"name": "ch", "number": 1, "domain": {"topShape": )" +
           shape + R"(},
         "material": {"name": "silica", "indexModel": {"kind": 2, "rows": ["h", "Real,1.4505", "Imag,0"]}}}],
      "solverSettings": {"solverCode": 31001, "parameters": [)" +
           parameters + R"(],
         "horizontalMesh": {"sections": [{"length": 60, "points": 241}]}}})";
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main()
{
    std::intptr_t library = DE_DLLLoad(DE_DLLFileName, nullptr, true);
    if (!library) return 1;
    const int devices = 2000;
    // The process id in the name keeps two runs at the same time from writing to one file.
    const fs::path path = fs::temp_directory_path() / ("bench-rador-" + std::to_string(::getpid()) + ".json");
    {
        // The inner block closes the stream, which flushes it, before the file is measured and
        // opened below.
        std::ofstream out(path);
        out << R"({"format": "VENQ project", "version": 1, "project": {"id": "P", "systems": [{"id": "S", "circuits": [{"id": "C", "devices": [)";
        for (int i = 0; i < devices; ++i) out << (i ? "," : "") << Device(i);
        out << "]}]}]}}\n";
    }
    std::printf("project: %d devices, %.1f MB\n", devices, fs::file_size(path) / 1e6);

    auto start = std::chrono::steady_clock::now();
    const int file = DE_OpenFile(path.c_str());
    std::printf("open and check: %.3f s\n", Seconds(start));

    start = std::chrono::steady_clock::now();
    // The calls work from the inside out: project, then its system 0, then that system's circuit
    // 0, the only ones the file written above holds.
    const TSCircuit* circuit = DE_ReadCircuit(file, DE_ReadSystem(file, DE_ReadProject(file), 0), 0);
    // Each comparison with nullptr adds 1 for a record found. Two port shapes and twelve
    // parameters per device make 14, so 2000 devices give 28000, plus what the variable reads
    // return.
    long records = 0;
    for (int d = 0; d < circuit->DeviceCount; ++d) {
        const TSDevice* device = DE_ReadDevice(file, circuit, d);
        for (int p = 0; p < device->PortCount; ++p)
            records += DE_ReadTopShape(file, DE_ReadDomain(file, DE_ReadPort(file, device, p), 0), 0) != nullptr;
        const TSSolverSettings* settings = DE_ReadSolverSettings(file, device, 0);
        for (int k = 0; k < 12; ++k)
            records += DE_ReadParameterListItemByName(file, settings, ("key" + std::to_string(k)).c_str()) != nullptr;
        // A fresh list for each device, so variables do not pile up from one device to the next.
        std::vector<const TSVariable*> variables;
        // The search starts at the channel's shape, below the device that declares L and w, so it
        // has to climb through the ancestors to reach them.
        records += DE_ReadOwnAndAncestorsVariables(
            file, DE_ReadTopShape(file, DE_ReadDomain(file, DE_ReadChannel(file, device, 0), 0), 0), &variables);
    }
    std::printf("read %ld records: %.3f s\n", records, Seconds(start));

    start = std::chrono::steady_clock::now();
    // The clock runs from before the first item until after DE_CloseFile, because the save belongs
    // to the figure.
    for (int d = 0; d < devices; ++d) {
        TSOutputFile item;
        item.ObjectName = "Device" + std::to_string(d);
        item.FileName = "/out/D" + std::to_string(d) + "/Sim/d.ex.spm";
        item.Code = "0010001";
        item.Group = 1;
        DE_WriteFileItemByKeyValue(file, ("D" + std::to_string(d)).c_str(), &item);
    }
    DE_CloseFile(file);
    std::printf("write %d result items and save: %.3f s\n", devices, Seconds(start));

    fs::remove(path);
    // The lock file sits beside the project under its full name plus ".lock". fs::remove just
    // returns false when there is no such file.
    fs::remove(path.string() + ".lock");
    DE_DLLUnload(library);
    return 0;
}
