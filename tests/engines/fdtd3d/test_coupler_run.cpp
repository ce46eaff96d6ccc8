// The 3D FDTD engine through the host program on the directional coupler example: two
// silicon strips 0.2 um apart over 4 um, a port on each strip at each end, run with
// both mirror settings (one excitation). The light crosses over as the beat of the
// pair's even and odd supermodes (indices from the waveguide engine on the pair's
// cross-section) says: cross power sin^2(pi (n_even - n_odd) L / lambda).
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
    const std::string efi = (fs::path(path).parent_path() / "results/System1/Circuit1/SiliconStrip/Sim/1.ex.s.efi").string();
    std::vector<std::array<double, 2>> n(3);
    for (int w = 0; w < 3; ++w)
        for (int m = 0; m < 2; ++m) n[w][m] = TCDeviceData::GetWaveGuideNeff(w, 0, 0, m, efi).real();
    return n;
}

}  // namespace

TEST(FDTD3DEngine, DirectionalCouplerCrossesOverAtTheSupermodeBeat)
{
    enginerun::ProjectFolder folder;
    const std::string path = folder.Write(enginerun::LoadExample("examples/fdtd3d/directional_coupler/directional_coupler.json"));
    const auto venq = enginerun::RunVenq(path);
    const auto rows = enginerun::ReadSParameterRows((fs::path(path).parent_path() / "results/System1/Circuit1/Coupler/Sim/2.ex.spm").string());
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
