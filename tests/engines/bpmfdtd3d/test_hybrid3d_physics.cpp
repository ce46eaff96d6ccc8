// The 3D hybrid BPM-FDTD engine against physics and against the 3D FDTD engine,
// through the host program on the silicon strip (0.5 x 0.22 um silicon in oxide,
// semi-vector, 1.55 um): the strip with a 0.2 um oxide gap, and with two gaps a
// quarter wave apart, reflects and transmits as the 3D FDTD engine finds; the strip
// end reflects in the Y polarisation as the 3D FDTD engine finds; a section of lower core index between two strips is a
// Fabry-Perot cavity whose reflection follows the Airy formula of the two guides'
// effective indices.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "datamodel/CDeviceData.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/bpmfdtd3d/Hybrid3DTestSupport.h"

using namespace hybrid3d_test;

namespace {

constexpr double kPi = 3.141592653589793;
const char* const kHybridY = "results/System1/Circuit1/HybridStrip/Sim/2.ey.spm";
const char* const kFdtdY = "results/System1/Circuit1/StraightStrip/Sim/2.ey.spm";

// The device of a hybrid example run by the 3D FDTD engine with the settings of the
// strip example (same cells, 6 and 8 PML cells), along z on the device's own lines:
// the strip's 1.5 um would not span a longer device's window.
json AsFdtdDevice(json project)
{
    const json strip = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& settings = enginerun::SolverSettingsOf(project);
    const json wavelength = settings["globalVariables"], alongZ = settings["horizontalMesh"];
    settings = strip["project"]["systems"][0]["circuits"][0]["connectors"][0]["solverSettings"];
    settings["globalVariables"] = wavelength;
    settings["horizontalMesh"] = alongZ;
    return project;
}

// The polarisation of the run (1 X, 2 Y): the circuit's setting and the device's.
void SetPolarisation(json& project, int code)
{
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["polarization"] = code;
    enginerun::SolverSettingsOf(project)["polarization"] = code;
}

// |S11|^2 within 10 % and |S21|^2 within `transmission` of the 3D FDTD engine's.
void CompareReflectionAndTransmission(const HybridRun& hybrid, const HybridRun& fdtd, const char* what,
                                      double transmission = 0.1)
{
    ASSERT_EQ(hybrid.rows.size(), 1u) << hybrid.output;
    ASSERT_EQ(fdtd.rows.size(), 1u) << fdtd.output;
    const double r = std::norm(hybrid.rows[0][0]), rRef = std::norm(fdtd.rows[0][0]);
    const double t = std::norm(hybrid.rows[0][2]), tRef = std::norm(fdtd.rows[0][2]);
    std::printf("%s: |S11|^2 hybrid %.4f FDTD %.4f, |S21|^2 hybrid %.4f FDTD %.4f\n", what, r, rRef, t, tRef);
    EXPECT_NEAR(r, rRef, 0.1 * rRef);
    EXPECT_NEAR(t, tRef, transmission * tRef);
    EXPECT_LE(r + t, 1.0 + 1e-3);
}

// Effective index (X polarisation, 1.55 um) of the example's strip of width w.
double StripIndex(double w)
{
    enginerun::ProjectFolder folder;
    json project = Hybrid("hybrid_strip_gap.json");
    json& wg = *enginerun::FindObject(project, "D-wg");
    wg["variables"][0]["value"] = w, wg["variables"][0]["expression"] = std::to_string(w);
    json& core = wg["channels"][0]["domain"]["crossShape"];
    core["left"] = 1.0 - w / 2, core["width"] = w;
    auto& wavelength = wg["solverSettings"]["globalVariables"][0];
    wavelength["points"] = 1, wavelength["from"] = "1.55", wavelength["to"] = "1.55";
    enginerun::DesignRun design(folder.Write(project));
    TCCircuitData* circuit = design.Circuit("Circuit1");
    if (circuit == nullptr || !circuit->WaveguideList || circuit->WaveguideList->Count() < 1) return 0;
    TCDeviceData* device = circuit->WaveguideList->Get(0);
    if (!design.Execute(ekWaveGuide, *device)) return 0;
    const std::string efi = TCEMUtil::ResultFileNaming(device->Folder, false, 1) + ".ex.s.efi";
    return TCDeviceData::GetWaveGuideNeff(0, 0, 0, 0, efi).real();
}

// Reflectance of a slab of index n2 and length L between two half-spaces of index n1.
double AiryReflectance(double n1, double n2, double L, double lambda)
{
    const double r = (n1 - n2) / (n1 + n2);
    const std::complex<double> round = std::polar(1.0, 4.0 * kPi * n2 * L / lambda);
    return std::norm((r - r * round) / (1.0 - r * r * round));
}

}  // namespace

TEST(BPMFDTD3DPhysics, OxideGapReflectsAsTheFdtdEngineFinds)
{
    json project = CompactHybrid("hybrid_strip_gap.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    HybridRun hybrid(project, kHybrid);
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    HybridRun fdtd(AsFdtdDevice(project), kHybrid);
    CompareReflectionAndTransmission(hybrid, fdtd, "0.2 um gap");
}

// The Bragg example: two 0.275 um oxide gaps a quarter wave apart (0.2 um of strip
// between them) reflect in phase, far more than one gap (|S11|^2 0.14).
TEST(BPMFDTD3DPhysics, TwoGapsAQuarterWaveApartReflectAsTheFdtdEngineFinds)
{
    json project = CompactHybrid("hybrid_strip_bragg.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    HybridRun hybrid(project, kHybrid);
    enginerun::FirstConnector(project)["reflectRegions"] = json::array();
    HybridRun fdtd(AsFdtdDevice(project), kHybrid);
    // Both scatter 0.2 of the power out of the guide (|S21|^2 0.396 and 0.394); the 3D
    // FDTD engine once ran on the strip example's 1.5 um of lines over this 2 um
    // device and scattered 0.26.
    CompareReflectionAndTransmission(hybrid, fdtd, "two gaps");
    ASSERT_EQ(hybrid.rows.size(), 1u);
    EXPECT_GT(std::norm(hybrid.rows[0][0]), 0.3);
}

// Both polarisations in one run: X first (its S-parameter file as an X run alone
// writes it: |S11| 0.317 at 1.55 um), then Y into a file of its own.
TEST(BPMFDTD3DPhysics, StripEndReflectsInTheYPolarisationAsTheFdtdEngineFinds)
{
    json project = Hybrid("hybrid_strip_facet.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    SetPolarisation(project, 3);
    HybridRun hybrid(project, kHybridY);
    const auto x = enginerun::ReadSParameterRows((hybrid.folder.Path() / kHybrid).string());
    ASSERT_EQ(x.size(), 1u) << hybrid.output;
    EXPECT_NEAR(std::abs(x[0][0]), 0.317, 0.01);
    json fdtd = enginerun::LoadExample("examples/fdtd3d/straight_strip/straight_strip.json");
    json& channel = enginerun::FirstConnector(fdtd)["channels"][0]["domain"]["topShape"];
    channel["width"] = 0.9, channel["widthExpr"] = "0.9";
    enginerun::SetWavelengths(fdtd, 1.55, 1.55, 1);
    SetPolarisation(fdtd, 2);
    HybridRun reference(fdtd, kFdtdY);
    CompareReflectionAndTransmission(hybrid, reference, "strip end, Y");
}

// The 0.5 um strip narrowed to 0.25 um over z 0.7 .. 0.7 + L inside the region: a
// cavity between two modal reflections of opposite sign, whose reflectance swings
// with L between zero (half a guided wavelength) and 4 R0 / (1 + R0)^2 (a quarter).
TEST(BPMFDTD3DPhysics, NarrowerSectionIsAFabryPerotCavity)
{
    const double width = 0.5, narrow = 0.25, lambda = 1.55;
    const double n1 = StripIndex(width), n2 = StripIndex(narrow);
    ASSERT_GT(n1, n2);
    ASSERT_GT(n2, 1.444);
    const double r0 = (n1 - n2) / (n1 + n2), peak = 4 * r0 * r0 / std::pow(1 + r0 * r0, 2);
    // A quarter and a half of the guided wavelength in the section, on the 0.025 um cells.
    for (double quarters : {1.0, 2.0}) {
        const double L = 0.025 * std::round(quarters * lambda / (4 * n2) / 0.025);
        json project = CompactHybrid("hybrid_strip_gap.json");
        enginerun::SetWavelengths(project, lambda, lambda, 1);
        json& channels = enginerun::FirstConnector(project)["channels"];
        json section = channels[0];
        section["name"] = "Section", section["number"] = 3;
        json& shape = section["domain"]["topShape"];
        shape["left"] = 0.7, shape["leftExpr"] = "0.7";
        shape["width"] = L, shape["widthExpr"] = std::to_string(L);
        shape["bottom"] = 1.0 - narrow / 2, shape["bottomExpr"] = std::to_string(1.0 - narrow / 2);
        shape["height"] = narrow, shape["heightExpr"] = std::to_string(narrow);
        channels.push_back(section);
        json& rest = channels[1]["domain"]["topShape"];
        rest["left"] = 0.7 + L, rest["leftExpr"] = std::to_string(0.7 + L);
        rest["width"] = 0.8 - L, rest["widthExpr"] = std::to_string(0.8 - L);
        SetRegion(project, 0.5, L + 0.4);
        HybridRun run(project, kHybrid);
        ASSERT_EQ(run.rows.size(), 1u) << run.output;
        const double R = std::norm(run.rows[0][0]), T = std::norm(run.rows[0][2]);
        const double airy = AiryReflectance(n1, n2, L, lambda);
        std::printf("neff %.4f / %.4f, L %.3f um: |S11|^2 %.5f (Airy %.5f, peak %.5f), |S21|^2 %.4f\n", n1, n2, L, R,
                    airy, peak, T);
        EXPECT_NEAR(R, airy, 0.1 * peak);
        EXPECT_LE(R + T, 1.0 + 2e-3);
    }
}

// Two regions one after the other on the straight strip, full-vector (X, 1.55 um): the
// field the first window hands on launches the second as the march's own field would,
// so the strip reflects next to nothing (|S11| 0.013; a window that handed on E and H
// half a cell before and after its end node made the second send back 0.11).
TEST(BPMFDTD3DPhysics, TwoRegionsOnAStraightStripReflectNothingFullVector)
{
    json project = Hybrid("hybrid_strip_region.json");
    enginerun::SetWavelengths(project, 1.55, 1.55, 1);
    (*enginerun::FindObject(project, "Circuit1"))["solverSettings"]["vector"] = 1;
    enginerun::SolverSettingsOf(project)["vector"] = 1;
    SetRegion(project, 0.15, 0.4);
    json& regions = enginerun::FirstConnector(project)["reflectRegions"];
    json second = regions[0];
    second["name"] = "Region2", second["number"] = 2;
    second["domain"]["startZ"] = 0.8, second["domain"]["startZExpr"] = "0.8";
    regions.push_back(second);
    HybridRun hybrid(project, kHybrid);
    ASSERT_EQ(hybrid.rows.size(), 1u) << hybrid.output;
    const std::vector<cplx>& s = hybrid.rows[0];
    std::printf("two regions: |S11| %.4f, |S21|^2 %.4f, |S21 - S12| %.1e\n", std::abs(s[0]), std::norm(s[2]),
                std::abs(s[2] - s[1]));
    EXPECT_LT(std::abs(s[0]), 0.04);
    EXPECT_GT(std::norm(s[2]), 0.95);
    EXPECT_LE(std::norm(s[0]) + std::norm(s[2]), 1.0 + 1e-3);
    EXPECT_LT(std::abs(s[2] - s[1]), 1e-3);
}
