#pragma once
// Runs of the 3D hybrid engine's strip examples through the host program.
#include <omp.h>

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace hybrid3d_test {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using nlohmann::json;

inline const char* const kHybrid = "results/System1/Circuit1/HybridStrip/Sim/2.ex.spm";
inline const char* const kFdtd = "results/System1/Circuit1/StraightStrip/Sim/2.ex.spm";

// Rows of S (S11, S12, S21, S22) per wavelength of a venq run of the project.
struct HybridRun {
    enginerun::ProjectFolder folder;
    std::string output;
    std::vector<std::vector<cplx>> rows;
    HybridRun(const json& project, const char* result)
    {
        // The windows are small: a parallel region would only wait on a loaded machine.
        setenv("OMP_NUM_THREADS", "1", 1);
        output = enginerun::RunVenq(folder.Write(project)).output;
        rows = enginerun::ReadSParameterRows((folder.Path() / result).string());
    }
};

// The project's connector HybridStrip run in this process by `engine` (on one
// thread) after its waveguide's modes, in `folder`: the files the run returned,
// none on failure.
inline std::optional<TResultFileList> RunInProcess(enginerun::ProjectFolder& folder, const json& project,
                                                   TCEngine& engine)
{
    enginerun::DesignRun design(folder.Write(project));
    TCCircuitData* circuit = design.Circuit("Circuit1");
    TCDeviceData* device = design.Device("HybridStrip");
    if (circuit == nullptr || !circuit->WaveguideList || circuit->WaveguideList->Count() < 1 || device == nullptr ||
        !design.Execute(ekWaveGuide, *circuit->WaveguideList->Get(0)))
        return std::nullopt;
    omp_set_num_threads(1);
    return design.Execute(engine, *device);
}

// Each example lives in a folder of its own name: examples/fdtd3d/<name>/<name>.json;
// its results in the layout the hybrid examples share (kHybrid).
inline json Hybrid(const char* example)
{
    const std::string file(example);
    return enginerun::LoadExampleInSharedLayout("examples/fdtd3d/" + file.substr(0, file.rfind('.')) + "/" + file);
}

// The gap, full-vector gap and grating examples keep 2 um of strip before each
// port, so that what their region radiates has left the guide before the ports
// (their S-parameter files meet the conservation bounds). The tests of the windows
// and the passes run them with that strip taken back (the ports 0.4 .. 0.55 um from
// the region): the device their positions and figures were set on, a third as long.
inline json CompactHybrid(const char* example) { return enginerun::LongerPorts(Hybrid(example), -2.0); }

inline void SetRegion(json& project, double start, double size)
{
    json& r = enginerun::FirstConnector(project)["reflectRegions"][0]["domain"];
    r["startZ"] = start, r["startZExpr"] = std::to_string(start);
    r["sizeZ"] = size, r["sizeZExpr"] = std::to_string(size);
}

}  // namespace hybrid3d_test
