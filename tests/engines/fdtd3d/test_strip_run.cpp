// The 3D FDTD engine through the host program on the straight silicon strip example
// (0.5 x 0.22 um silicon in oxide, 1.5 um long, semi-vector X polarisation, a pulse
// over 1.5 .. 1.6 um): the strip transmits its mode with the phase of the waveguide
// engine's effective index, reflects nothing (below 0.01 across the band, the
// source's leak taken off), and is reciprocal; run as a mirror-
// symmetric device (one excitation) it gives the S-matrix of the full run.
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

const char* const kDevice = "results/System1/Circuit1/StraightStrip/Sim/2";
const char* const kModes = "results/System1/Circuit1/SiliconStrip/Sim/1";

// The strip example run by venq, with the horizontal mirror setting if asked, in the
// X polarisation (tag ".ex") or the Y polarisation (".ey").
struct StripRun {
    enginerun::ProjectFolder folder;
    std::string path, tag;
    fs::path root;
    std::string output;
    explicit StripRun(bool mirrored, const std::string& polarisation = ".ex") : tag(polarisation)
    {
        json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
        json& settings = (*enginerun::FindObject(p, "StraightStrip"))["solverSettings"];
        for (json& q : settings["parameters"])
            if (q["name"] == "Horizontal Symmetry") q["value"] = mirrored ? "1" : "0";
        if (tag == ".ey") settings["polarization"] = (*enginerun::FindObject(p, "CircuitSolver"))["polarization"] = 2;
        path = folder.Write(p);
        output = enginerun::RunVenq(path).output;
        root = fs::path(path).parent_path();
    }
    std::vector<std::vector<cplx>> Rows()
    {
        return enginerun::ReadSParameterRows((root / (std::string(kDevice) + tag + ".spm")).string());
    }
};

StripRun& FullRun()
{
    static StripRun run(false);
    return run;
}

// The straight strip transmits its mode with the waveguide engine's index and
// reflects nothing, at every wavelength of the sweep. Power balance over the whole
// sweep, the band edges included: the launch is the mode of the middle wavelength,
// and the power-flux overlap credits it with the guided power the grid launched at
// every wavelength.
void ExpectStraightStrip(StripRun& run)
{
    ASSERT_TRUE(fs::exists(run.root / (std::string(kDevice) + run.tag + ".spm"))) << run.output;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), 3u);
    const double lambda[3] = {1.5, 1.55, 1.6};
    const double L = 1.5;  // between the two port faces
    const std::string efi = (run.root / (std::string(kModes) + run.tag + ".s.efi")).string();
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(rows[w].size(), 4u);
        // Row element r*M + c: response at r to an excitation of c.
        const cplx s11 = rows[w][0], s21 = rows[w][2], s12 = rows[w][1], s22 = rows[w][3];
        const double neff = TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, efi).real();
        ASSERT_GT(neff, 1.444);
        const double phase = std::remainder(std::arg(s21) + 2 * M_PI / lambda[w] * neff * L, 2 * M_PI);
        EXPECT_NEAR(std::abs(s21), 1.0, 0.05) << lambda[w];
        // A straight strip reflects nothing: what the monitor on the launching
        // side sees is the source's own leak, which the extraction takes off.
        // Left in, it reads 0.009 .. 0.022 at the band edges (1.5 and 1.6 um);
        // taken off, below 0.007.
        EXPECT_LT(std::abs(s11), 0.01) << lambda[w];
        EXPECT_LT(std::abs(s22), 0.01) << lambda[w];
        EXPECT_NEAR(phase, 0.0, 0.1) << lambda[w];
        EXPECT_NEAR(std::abs(s21 - s12), 0.0, 1e-2) << lambda[w];
        const double power = std::norm(s11) + std::norm(s21);
        std::printf("straight strip%s %.2f um: |S11| %.4f |S21| %.4f |S22| %.4f power %.4f phase error %.4f rad\n",
                    run.tag.c_str(), lambda[w], std::abs(s11), std::abs(s21), std::abs(s22), power, phase);
        EXPECT_GE(power, 0.9) << lambda[w];
        EXPECT_LE(power, 1.02) << lambda[w];
    }
}

}  // namespace

TEST(FDTD3DEngine, StraightStripTransmitsWithTheModePhase) { ExpectStraightStrip(FullRun()); }

TEST(FDTD3DEngine, StraightStripTransmitsWithTheModePhaseInTheYPolarisation)
{
    StripRun run(false, ".ey");
    ExpectStraightStrip(run);
}

// The mirror setting excites port 0 only; port 1's row is port 0's with the ports
// exchanged, and equals the row the full run computed.
TEST(FDTD3DEngine, SymmetryCompletionEqualsTheFullRun)
{
    StripRun mirrored(true);
    const auto full = FullRun().Rows(), half = mirrored.Rows();
    ASSERT_EQ(half.size(), 3u) << mirrored.output;
    ASSERT_EQ(full.size(), 3u);
    for (int w = 0; w < 3; ++w)
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(std::abs(half[w][e] - full[w][e]), 0.0, 1e-2) << w << " " << e;
    EXPECT_EQ(half[0][3], half[0][0]);  // S22 = S11
    EXPECT_EQ(half[0][1], half[0][2]);  // S12 = S21
}

// A strip whose second half is shifted sideways by 0.125 um (an offset junction, no
// mirror symmetry, the output port centred on the shifted half): S21 = S12, and the
// junction loses power to radiation but reflects little.
TEST(FDTD3DEngine, OffsetJunctionIsReciprocal)
{
    enginerun::ProjectFolder folder;
    json p = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& d = *enginerun::FindObject(p, "StraightStrip");
    json second = d["channels"][0];
    json& first = d["channels"][0]["domain"]["topShape"];
    first["width"] = 0.75, first["widthExpr"] = "0.75";
    json& shape = second["domain"]["topShape"];
    shape["name"] = "StripShifted", shape["left"] = 0.75, shape["leftExpr"] = "0.75";
    shape["width"] = 0.75, shape["widthExpr"] = "0.75";
    shape["bottom"] = 0.875, shape["bottomExpr"] = "0.875";
    second["name"] = "Shifted", second["number"] = 2;
    d["channels"].push_back(second);
    d["ports"][1]["domain"]["topShape"]["bottom"] = 0.875;
    d["ports"][1]["domain"]["topShape"]["bottomExpr"] = "0.875";
    const std::string path = folder.Write(p);
    const auto venq = enginerun::RunVenq(path);
    const auto rows =
        enginerun::ReadSParameterRows((fs::path(path).parent_path() / (std::string(kDevice) + ".ex.spm")).string());
    ASSERT_EQ(rows.size(), 3u) << venq.output;
    for (int w = 0; w < 3; ++w) {
        const cplx s11 = rows[w][0], s21 = rows[w][2], s12 = rows[w][1], s22 = rows[w][3];
        EXPECT_NEAR(std::abs(s21 - s12), 0.0, 2e-2 * std::abs(s21)) << w;
        EXPECT_LT(std::abs(s21), 0.99) << w;
        EXPECT_GT(std::abs(s21), 0.5) << w;
        // The junction's own reflection is small; what the ports see includes the
        // source's leak at the band edges (about 0.05 there, below 0.01 at the centre).
        EXPECT_LT(std::abs(s11), 0.08) << w;
        EXPECT_LT(std::abs(s22), 0.08) << w;
        std::printf("offset junction, wavelength %d: |S11| %.4f |S21| %.4f |S12| %.4f |S22| %.4f |S21-S12| %.2e\n", w,
                    std::abs(s11), std::abs(s21), std::abs(s12), std::abs(s22), std::abs(s21 - s12));
    }
}
