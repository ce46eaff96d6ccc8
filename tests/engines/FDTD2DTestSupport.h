#pragma once
// Projects of the tests of the 2D FDTD and the 2D BPM+FDTD hybrid: the
// straight-guide example changed per case, run in process by either engine,
// and readers of the S-parameter file it writes. The engines are made by the
// module's factory, so that a test of one engine may compare it with the
// other without seeing the other's folder.
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datamodel/SolverKinds.h"
#include "host/CEMUtil.h"
#include "host/CEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/EngineRunSupport.h"

namespace fdtdtest {

using Complex = std::complex<double>;
using enginerun::json;

// The straight-guide example, its device and its solver settings.
inline json Example(const std::string& name = "examples/fdtd2d/straight/straight.json")
{
    return enginerun::LoadExample(name);
}
inline json& Device(json& project) { return enginerun::FirstConnector(project); }
inline json& Settings(json& project) { return enginerun::SolverSettingsOf(project); }
using enginerun::SetWavelengths;
inline void SetParameter(json& project, const std::string& name, const std::string& value)
{
    enginerun::SetSolverParameter(project, name, value);
}
using enginerun::ReadSParameterRows;
using DeviceRun = enginerun::ConnectorRun;

// Runs an engine of the kind in process on the project's first device.
inline DeviceRun RunEngineOfKind(int kind, enginerun::ProjectFolder& folder, const json& project)
{
    std::unique_ptr<TCEngine> engine(TCEMUtil::EngineMaker(kind));
    return enginerun::RunFirstConnector(folder, project, *engine);
}

// Runs the 2D FDTD engine in process on the project's first device.
inline DeviceRun RunDevice(enginerun::ProjectFolder& folder, const json& project)
{
    return RunEngineOfKind(ekFDTD2D, folder, project);
}

// Runs the hybrid BPM-FDTD engine in process on the project's first device.
inline DeviceRun RunHybrid(enginerun::ProjectFolder& folder, const json& project)
{
    return RunEngineOfKind(ekBPMFDTD, folder, project);
}

// Effective index of the fundamental mode of a symmetric slab.
// The numbers of a field amplitude file after its five header lines: the two
// axes, then the field rows.
inline std::vector<double> FieldFileValues(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    for (int k = 0; k < 5; ++k) std::getline(in, line);
    std::vector<double> values;
    double v = 0;
    while (in >> v) values.push_back(v);
    return values;
}

inline double SlabIndex(int code, double core, double cladding, double width, double lambda)
{
    const int modes = 1;
    int found = 0, status = 0;
    double neff = 0;
    const double tol = 1e-10;
    RAMODE1D30(&code, &core, &cladding, &cladding, &width, &lambda, &modes, &found, &neff, &tol, &tol, &tol, &status);
    return neff;
}

// One reflective region over the whole height of the 4 um device, from..to along Z.
inline void SetRegion(json& project, double from, double to)
{
    json region = {{"name", "Region"},
                   {"number", 1},
                   {"domain",
                    {{"startY", 0.0},
                     {"startYExpr", "0"},
                     {"sizeY", 4.0},
                     {"sizeYExpr", "4"},
                     {"startZ", from},
                     {"startZExpr", std::to_string(from)},
                     {"sizeZ", to - from},
                     {"sizeZExpr", std::to_string(to - from)}}}};
    Device(project)["reflectRegions"] = json::array({region});
}

// The hybrid straight guide made as wide as a 10 um window (core 1.6 in
// 1.45) with a section of index 2.0 across the whole window from z = 2 um,
// `thickness` long (an expression: a number or a variable's name), inside one
// reflective region from 1.5 to 4.5 um: a Fabry-Perot slab between two
// slab guides. Steps of 0.025 um along Z: the scheme's phase error in the
// slab (about (k h)^2 / 24 of k0 n2 d) stays below a tenth of the Airy peak.
inline constexpr double kWideSlabHeight = 10.0;
inline void MakeWideSlab(json& project, const std::string& thickness)
{
    const double H = kWideSlabHeight;
    json& device = Device(project);
    device["domain"]["sizeY"] = H;
    device["domain"]["sizeYExpr"] = std::to_string(H);
    auto& section = Settings(project)["verticalMesh"]["sections"][0];
    section["length"] = H;
    section["points"] = static_cast<int>(std::lround(H / 0.05)) + 1;
    Settings(project)["horizontalMesh"]["sections"][0]["points"] = 241;
    const auto fill = [&](json& shape) {
        shape["bottom"] = 0.0;
        shape["bottomExpr"] = "0";
        shape["height"] = H;
        shape["heightExpr"] = std::to_string(H);
    };
    for (auto& channel : device["channels"]) fill(channel["domain"]["topShape"]);
    for (auto& port : device["ports"]) fill(port["domain"]["topShape"]);
    json slab = device["channels"][0];
    slab["name"] = "Slab";
    slab["number"] = 7;
    auto& shape = slab["domain"]["topShape"];
    shape["name"] = "Slab";
    shape["left"] = 2.0;
    shape["leftExpr"] = "2.0";
    shape["width"] = std::strtod(thickness.c_str(), nullptr);  // 0 for a variable's name
    shape["widthExpr"] = thickness;
    slab["material"]["indexModel"]["rows"][1] = "Real,2.0";
    device["materialDomains"] = json::array({slab});
    SetRegion(project, 1.5, 4.5);
}

// Reflection of the slab between the two slab guides by the Airy formula
// with their effective indices: R = F sin^2(delta) / (1 + F sin^2(delta)),
// F = 4 r^2 / (1 - r^2)^2, r = (n1 - n2)/(n1 + n2), delta = k0 n2 d. Also
// gives the peak F / (1 + F).
inline double WideSlabAiry(double lambda, double d, double* peak = nullptr)
{
    const double n1 = SlabIndex(2, 1.6, 1.45, kWideSlabHeight, lambda);
    const double n2 = SlabIndex(2, 2.0, 1.45, kWideSlabHeight, lambda);
    const double r = (n1 - n2) / (n1 + n2);
    const double F = 4 * r * r / ((1 - r * r) * (1 - r * r));
    const double s = std::sin(2 * 3.14159265358979323846 / lambda * n2 * d);
    if (peak != nullptr) *peak = F / (1 + F);
    return F * s * s / (1 + F * s * s);
}

// An example file run as it is by the host program (the result list is merged
// back into the file's own text), and the S rows of the device's one result
// file.
struct ExampleFileRun {
    enginerun::VenqRun venq;
    std::vector<std::string> files;
    std::vector<std::vector<Complex>> S;
};
inline ExampleFileRun RunExampleFile(enginerun::ProjectFolder& folder, const std::string& example,
                                     const std::string& device)
{
    ExampleFileRun run;
    const auto path = folder.Path() / std::filesystem::path(example).filename();
    std::filesystem::copy_file(enginerun::SourceDir() / example, path);
    run.venq = enginerun::RunVenq(path.string());
    json written = json::parse(std::ifstream(path));
    run.files = enginerun::ResultFiles(written, device, folder.Path());
    if (run.files.size() == 1)
        run.S =
            ReadSParameterRows(run.files[0].front() == '/' ? run.files[0] : (folder.Path() / run.files[0]).string());
    return run;
}

}  // namespace fdtdtest
