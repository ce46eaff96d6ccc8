#pragma once
// Projects of the 2D FDTD tests: the straight-guide example changed per case,
// run in process, and readers of the S-parameter file it writes.
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engines/fdtd2d/CFDTD2DEngine.h"
#include "host/CEMUtil.h"
#include "tests/engines/EngineRunSupport.h"

namespace fdtdtest {

using Complex = std::complex<double>;
using enginerun::json;

// The straight-guide example, its device and its solver settings.
inline json Example(const std::string& name = "examples/fdtd2d/straight.json")
{
    return enginerun::LoadExample(name);
}
inline json& Device(json& project) { return project["project"]["systems"][0]["circuits"][0]["connectors"][0]; }
inline json& Settings(json& project) { return Device(project)["solverSettings"]; }

inline void SetParameter(json& project, const std::string& name, const std::string& value)
{
    for (auto& p : Settings(project)["parameters"])
        if (p["name"] == name) p["value"] = value;
}
inline void SetWavelengths(json& project, double from, double to, int points)
{
    auto& v = Settings(project)["globalVariables"][0];
    v["from"] = std::to_string(from);
    v["to"] = std::to_string(to);
    v["points"] = points;
    v["current"] = from;
    v["value"] = std::to_string(from);
}

// The S lines of an .spm file (after its header), each a list of complex values.
inline std::vector<std::vector<Complex>> ReadSpm(const std::string& path)
{
    std::vector<std::vector<Complex>> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream values(line);
        std::vector<Complex> row;
        double re = 0, im = 0;
        while (values >> re >> im) row.emplace_back(re, im);
        lines.push_back(row);
    }
    return lines;
}

// Runs the engine in process on the project's first device; the S lines of
// the first file it wrote (empty when it wrote none).
struct DeviceRun {
    std::vector<std::string> files;
    std::vector<std::vector<Complex>> S;
    std::vector<std::string> boxes;
};
inline DeviceRun RunDevice(enginerun::ProjectFolder& folder, const json& project)
{
    DeviceRun run;
    enginerun::DesignRun design(folder.Write(project));
    TCDeviceData* device = design.Device(project["project"]["systems"][0]["circuits"][0]["connectors"][0]["name"]);
    if (device == nullptr) return run;
    TCFDTD2DEngine engine;
    auto files = design.Execute(engine, *device);
    if (files) run.files = *files;
    if (!run.files.empty()) run.S = ReadSpm(run.files[0]);
    run.boxes = design.Boxes();
    return run;
}

} // namespace fdtdtest
