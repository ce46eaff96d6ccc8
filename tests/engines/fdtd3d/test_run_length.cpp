// A 3D FDTD S-parameter run that ends while its pulse is still in the device
// gives S-parameters that miss what had not yet reached the ports. Through the
// host program on the straight strip example on a coarse grid: a run too short
// for the pulse to leave warns, naming the device, the fraction of the energy
// left and a propagation distance that lets it leave, and still writes its
// results (a warning does not change the exit status); the distance it names
// (from the energy's decay at the end of the run) then runs without the
// warning, and so does the example's own distance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/engines/EngineRunSupport.h"

namespace {

using nlohmann::json;

const char* const kWarning = "Device StraightStrip: the 3D FDTD run ended with ";

struct TRun {
    int status = -1;
    std::string output;
    std::size_t results = 0;
};

// The strip on a coarse grid (4 cells across its 0.5 um width) over `distance`.
TRun RunStrip(enginerun::ProjectFolder& folder, const std::string& distance)
{
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& settings = (*enginerun::FindObject(p, "StraightStrip"))["solverSettings"];
    settings["verticalMesh"]["sections"][0]["points"] = 17;
    settings["horizontalMesh"]["sections"][0]["points"] = 31;
    settings["thirdMesh"]["sections"][0]["points"] = 15;
    for (json& q : settings["parameters"])
        if (q["name"] == "Propagation Distance") q["value"] = distance;
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(p));
    json written = folder.Read();
    return {run.status, run.output, enginerun::ResultFiles(written, "StraightStrip").size()};
}

// The distance the warning proposes.
double ProposedDistance(const std::string& output)
{
    const std::regex proposal("A Propagation Distance of about ([0-9.eE+-]+) um");
    std::smatch match;
    if (!std::regex_search(output, match, proposal)) return 0;
    return std::atof(match[1].str().c_str());
}

}  // namespace

TEST(FDTD3DRunLength, WarnsOfAPulseStillInTheDeviceAndNamesADistanceThatDoes)
{
    enginerun::ProjectFolder folder;
    // At 25 um the pulse is leaving the strip: its energy has begun to fall.
    const TRun short_ = RunStrip(folder, "25");
    EXPECT_EQ(short_.status, 0) << short_.output;
    EXPECT_NE(short_.output.find(kWarning), std::string::npos) << short_.output;
    EXPECT_NE(short_.output.find("still in the device (Propagation Distance 25 um)"), std::string::npos)
        << short_.output;
    EXPECT_GT(short_.results, 0u) << "the run's results are written, with the warning";
    const double proposed = ProposedDistance(short_.output);
    ASSERT_GT(proposed, 25) << short_.output;

    const TRun proposedRun = RunStrip(folder, std::to_string(proposed));
    EXPECT_EQ(proposedRun.status, 0) << proposedRun.output;
    EXPECT_EQ(proposedRun.output.find(kWarning), std::string::npos) << proposedRun.output;
}

TEST(FDTD3DRunLength, TheExampleDistanceLetsThePulseLeave)
{
    enginerun::ProjectFolder folder;
    const TRun run = RunStrip(folder, "35");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find(kWarning), std::string::npos) << run.output;
}
