#pragma once
// Projects of the 2D FDTD tests: the straight-guide example changed per case,
// run in process, and readers of the S-parameter file it writes.
#include <cmath>
#include <complex>
#include <filesystem>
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
inline json& Device(json& project) { return enginerun::FirstConnector(project); }
inline json& Settings(json& project) { return enginerun::SolverSettingsOf(project); }
using enginerun::SetWavelengths;
inline void SetParameter(json& project, const std::string& name, const std::string& value)
{
    enginerun::SetSolverParameter(project, name, value);
}
using enginerun::ReadSParameterRows;
using DeviceRun = enginerun::ConnectorRun;

// Runs the 2D FDTD engine in process on the project's first device.
inline DeviceRun RunDevice(enginerun::ProjectFolder& folder, const json& project)
{
    TCFDTD2DEngine engine;
    return enginerun::RunFirstConnector(folder, project, engine);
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
    run.files = enginerun::ResultFiles(written, device);
    if (run.files.size() == 1)
        run.S = ReadSParameterRows(run.files[0].front() == '/' ? run.files[0] : (folder.Path() / run.files[0]).string());
    return run;
}

} // namespace fdtdtest
