// The 3D FDTD engine against the 3D BPM engine on one straight silicon rib (0.5 um
// wide, 0.22 um high on a 0.07 um slab, in oxide, 1.5 um long): the straight strip
// example with the slab added to its waveguide's cross-section, run once with the
// FDTD settings and once with the BPM settings of the BPM straight rib example on the
// same mesh. A straight guide carries its mode through in both: |S21| and the phase of
// S21 agree.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>

#include "tests/engines/EngineRunSupport.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using nlohmann::json;

// The rib's S rows, run by the FDTD engine or (bpm) by the BPM engine.
std::vector<std::vector<cplx>> RibRows(bool bpm, std::string& output)
{
    enginerun::ProjectFolder folder;
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& guide = *enginerun::FindObject(p, "SiliconStrip");
    json slab = guide["materialDomains"][0];
    slab["name"] = "Slab", slab["number"] = 3;
    json& shape = slab["domain"]["crossShape"];
    shape["name"] = "SlabLayer", shape["bottom"] = 0.66, shape["bottomExpr"] = "tbox";
    shape["height"] = 0.07, shape["heightExpr"] = "0.07";
    slab["material"] = guide["channels"][0]["material"];
    guide["materialDomains"].push_back(slab);
    if (bpm) {
        json& device = *enginerun::FindObject(p, "StraightStrip");
        json fdtd = device["solverSettings"];
        json rib = enginerun::LoadExample("examples/bpm3d/straight_rib/straight_rib.json");
        json settings = (*enginerun::FindObject(rib, "StraightRib"))["solverSettings"];
        for (const char* key : {"globalVariables", "horizontalMesh", "verticalMesh", "thirdMesh", "xzPlanes"})
            settings[key] = fdtd[key];
        settings["xyPlanes"] = "0, 1.5", settings["yzPlanes"] = "0.77", settings["outputStepPropagation"] = 1;
        device["solverSettings"] = settings;
    }
    const std::string path = folder.Write(p);
    output = enginerun::RunVenq(path).output;
    return enginerun::ReadSParameterRows(
        (fs::path(path).parent_path() / "results/System1/Circuit1/StraightStrip/Sim/2.ex.spm").string());
}

}  // namespace

TEST(FDTD3DEngine, StraightRibAgreesWithTheBPM)
{
    std::string fdtdOutput, bpmOutput;
    const auto fdtd = RibRows(false, fdtdOutput), bpm = RibRows(true, bpmOutput);
    ASSERT_EQ(fdtd.size(), 3u) << fdtdOutput;
    ASSERT_EQ(bpm.size(), 3u) << bpmOutput;
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(fdtd[w].size(), 4u);
        ASSERT_EQ(bpm[w].size(), 4u);
        const cplx a = fdtd[w][2], b = bpm[w][2];
        const double phase = std::remainder(std::arg(a) - std::arg(b), 2 * M_PI);
        std::printf("rib, wavelength %d: |S21| FDTD %.4f BPM %.4f, phase difference %.4f rad\n", w, std::abs(a),
                    std::abs(b), phase);
        EXPECT_NEAR(std::abs(a), std::abs(b), 0.05) << w;
        EXPECT_NEAR(phase, 0.0, 0.1) << w;
        EXPECT_GT(std::abs(b), 0.9) << w;  // the BPM really carried the mode through
    }
}
