#pragma once
// Projects of the bend tests: the bend examples changed per case, run in
// process or through venq, and the S lines of the files they write.
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engines/bend/CSBendEngine.h"
#include "tests/engines/EngineRunSupport.h"

namespace bendtest {

using Complex = std::complex<double>;
using enginerun::json;

inline json Example(const std::string& name) { return enginerun::LoadExample("examples/bend/" + name + ".json"); }
inline json& Device(json& project) { return project["project"]["systems"][0]["circuits"][0]["connectors"][0]; }
inline json& Settings(json& project) { return Device(project)["solverSettings"]; }

inline void SetParameter(json& project, const std::string& name, const std::string& value)
{
    for (auto& p : Settings(project)["parameters"])
        if (p["name"] == name) p["value"] = value;
}
inline void SetVariable(json& project, const std::string& name, double value)
{
    for (auto& v : Device(project)["variables"])
        if (v["name"] == name) {
            v["value"] = value;
            std::ostringstream text;
            text.precision(17);
            text << value;
            v["expression"] = text.str();
        }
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

// The S lines of an .spm file (after its header).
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

struct BendRun {
    std::vector<std::string> files;
    std::vector<std::vector<Complex>> S;
    std::vector<std::string> boxes;
};

// Runs the bend engine in process on the project's device.
inline BendRun RunDevice(enginerun::ProjectFolder& folder, const json& project)
{
    BendRun run;
    enginerun::DesignRun design(folder.Write(project));
    TCDeviceData* device = design.Device(project["project"]["systems"][0]["circuits"][0]["connectors"][0]["name"]);
    if (device == nullptr) return run;
    TCSBendEngine engine;
    auto files = design.Execute(engine, *device);
    if (files) run.files = *files;
    if (!run.files.empty() && run.files[0].size() > 4 && run.files[0].substr(run.files[0].size() - 4) == ".spm")
        run.S = ReadSpm(run.files[0]);
    run.boxes = design.Boxes();
    return run;
}

inline double Db(double powerRatio) { return -10.0 * std::log10(powerRatio); }

} // namespace bendtest
