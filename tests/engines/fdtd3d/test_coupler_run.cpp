// The 3D FDTD engine through the host program on the coupled section of the
// directional coupler example: its two silicon strips 0.2 um apart, made straight over
// 4 um with a port on each strip at each end, run with both mirror settings (one
// excitation). The light crosses over as the beat of the pair's even and odd
// supermodes (indices from the waveguide engine on the pair's cross-section) says:
// cross power sin^2(pi (n_even - n_odd) L / lambda). (The example itself brings its
// strips 2.5 um apart through S-bends at the ports, where the ports' modes no longer
// overlap; the example test checks its power balance.)
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>

#include "datamodel/CDeviceData.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using nlohmann::json;

// Even and odd supermode indices of the coupler's cross-section per wavelength: the
// straight strip example with its waveguide's strip doubled as in the coupler (strips
// at 0.9 and 1.6 um) and two modes asked.
std::vector<std::array<double, 2>> SupermodeIndices()
{
    enginerun::ProjectFolder folder;
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& guide = *enginerun::FindObject(p, "SiliconStrip");
    guide["domain"]["sizeY"] = 3.0, guide["domain"]["sizeYExpr"] = "3.0";
    guide["materialDomains"][0]["domain"]["crossShape"]["width"] = 3.0;
    guide["materialDomains"][0]["domain"]["crossShape"]["widthExpr"] = "3.0";
    json second = guide["channels"][0];
    for (auto [channel, left] : {std::pair{&guide["channels"][0], 0.9}, {&second, 1.6}}) {
        (*channel)["domain"]["crossShape"]["left"] = left;
        (*channel)["domain"]["crossShape"]["leftExpr"] = std::to_string(left);
    }
    second["name"] = "Core2", second["number"] = 3;
    guide["channels"].push_back(second);
    guide["solverSettings"]["mode"] = 2;
    guide["solverSettings"]["horizontalMesh"]["sections"][0]["length"] = 3.0;
    guide["solverSettings"]["horizontalMesh"]["sections"][0]["points"] = 49;
    const std::string path = folder.Write(p);
    enginerun::RunVenq(path);
    const std::string efi =
        (fs::path(path).parent_path() / "results/System1/Circuit1/SiliconStrip/Sim/1.ex.s.efi").string();
    std::vector<std::array<double, 2>> n(3);
    for (int w = 0; w < 3; ++w)
        for (int m = 0; m < 2; ++m) n[w][m] = TCDeviceData::GetWaveGuideNeff(w, 0, 0, m, efi).real();
    return n;
}

// The example's coupler cut to its coupled section: two straight strips (lateral 0.9 ..
// 1.4 and 1.6 .. 2.1 um) over L = 4 um on a 3 um wide grid, the ports on the strips at
// both ends. The ports' single-strip modes overlap there (about 0.15 in amplitude),
// so the power balance holds to a few per cent only.
json CoupledSection()
{
    json p = enginerun::LoadExampleInSharedLayout("examples/fdtd3d/directional_coupler/directional_coupler.json");
    json& coupler = enginerun::FirstConnector(p);
    const double L = 4.0, width = 3.0, bottoms[2] = {0.9, 1.6};
    auto box = [](json& shape, double left, double length, double bottom) {
        shape["type"] = 4, shape.erase("additional");
        shape["left"] = left, shape["leftExpr"] = std::to_string(left);
        shape["width"] = length, shape["widthExpr"] = std::to_string(length);
        shape["bottom"] = bottom, shape["bottomExpr"] = std::to_string(bottom);
        shape["height"] = 0.5, shape["heightExpr"] = "0.5";
    };
    coupler["variables"][0]["value"] = L, coupler["variables"][0]["expression"] = "4";
    coupler["domain"]["sizeY"] = width, coupler["domain"]["sizeYExpr"] = "3";
    coupler["domain"]["sizeZ"] = L;
    json strips = json::array();
    for (int s = 0; s < 2; ++s) {
        json strip = coupler["channels"][0];
        strip["name"] = s == 0 ? "Lower" : "Upper", strip["number"] = s + 1;
        box(strip["domain"]["topShape"], 0.0, L, bottoms[s]);
        strips.push_back(strip);
    }
    coupler["channels"] = strips;
    for (int port = 0; port < 4; ++port)
        box(coupler["ports"][port]["domain"]["topShape"], port < 2 ? 0.0 : L, 0.0, bottoms[port % 2]);
    json& settings = coupler["solverSettings"];
    settings["horizontalMesh"]["sections"][0]["length"] = L, settings["horizontalMesh"]["sections"][0]["points"] = 81;
    settings["verticalMesh"]["sections"][0]["length"] = width, settings["verticalMesh"]["sections"][0]["points"] = 49;
    for (json& parameter : settings["parameters"])
        if (parameter["name"] == "Propagation Distance") parameter["value"] = "47";
    settings["xyPlanes"] = "2";
    return p;
}

}  // namespace

TEST(FDTD3DEngine, DirectionalCouplerCrossesOverAtTheSupermodeBeat)
{
    enginerun::ProjectFolder folder;
    const std::string path = folder.Write(CoupledSection());
    const auto venq = enginerun::RunVenq(path);
    const auto rows = enginerun::ReadSParameterRows(
        (fs::path(path).parent_path() / "results/System1/Circuit1/Coupler/Sim/2.ex.spm").string());
    ASSERT_EQ(rows.size(), 3u) << venq.output;
    const auto n = SupermodeIndices();
    const double lambda[3] = {1.5, 1.55, 1.6}, L = 4.0;
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(rows[w].size(), 16u);
        ASSERT_GT(n[w][0] - n[w][1], 0.01) << "no supermode pair";
        // Excitation of port 1 (lower strip, low z): port 3 is the same strip at high z,
        // port 4 the other strip there.
        const double through = std::norm(rows[w][2 * 4 + 0]), cross = std::norm(rows[w][3 * 4 + 0]);
        const double reflected = std::norm(rows[w][0]), coupled = std::norm(rows[w][1 * 4 + 0]);
        const double beat = std::pow(std::sin(M_PI * (n[w][0] - n[w][1]) * L / lambda[w]), 2);
        std::printf("coupler %.2f um: through %.4f cross %.4f (supermode beat %.4f) back %.4f + %.4f\n", lambda[w],
                    through, cross, beat, reflected, coupled);
        EXPECT_NEAR(cross, beat, 0.05) << lambda[w];
        // The two port modes overlap a little in the coupled section, so the sum may
        // pass 1 by a few per cent.
        EXPECT_NEAR(through + cross, 1.0, 0.05) << lambda[w];
        EXPECT_LT(reflected + coupled, 1e-3) << lambda[w];
    }
    // Reciprocity and the mirror completion: S31 = S13, S41 = S14 = S23.
    for (int w = 0; w < 3; ++w) {
        EXPECT_NEAR(std::abs(rows[w][2 * 4 + 0] - rows[w][0 * 4 + 2]), 0.0, 1e-2);
        EXPECT_NEAR(std::abs(rows[w][3 * 4 + 0] - rows[w][0 * 4 + 3]), 0.0, 1e-2);
    }
}
