// The 2D FDTD examples against the physics they show: the grating mirror
// reflects most at the Bragg wavelength 2 neff Lambda, the ring resonator's
// dips are one free spectral range lambda^2 / (ng L) apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numbers>

#include "kernels/zoriv/zoriv.h"
#include "tests/engines/FDTD2DTestSupport.h"

using namespace fdtdtest;

namespace {

// Wavelength of the sweep point k of the example's first connector.
double SweepLambda(const json& project, int k)
{
    const json& w = enginerun::SolverSettingsOf(const_cast<json&>(project))["globalVariables"][0];
    const double from = std::stod(w["from"].get<std::string>()), to = std::stod(w["to"].get<std::string>());
    const int points = w["points"];
    return from + (to - from) * k / (points - 1);
}

// Vertex of the parabola through three equally spaced samples around sample k.
double Vertex(const std::vector<double>& x, const std::vector<double>& y, int k)
{
    const double a = y[k - 1], b = y[k], c = y[k + 1];
    return x[k] + 0.5 * (x[k + 1] - x[k]) * (a - c) / (a - 2 * b + c);
}

}  // namespace

// 30 periods of 0.5 um: core segments (1.6, 0.6 um in 1.45) and gaps of
// cladding, half a period each. The first-order Bragg condition with the
// period's mean index, lambda = 2 Lambda (neff + n_gap)/2.
TEST(FDTD2DExamples, GratingMirrorReflectsMostAtTheBraggWavelength)
{
    enginerun::ProjectFolder folder;
    json project = Example("examples/fdtd2d/grating/grating.json");
    const DeviceRun run = RunDevice(folder, project);
    ASSERT_GE(run.S.size(), 5u);
    std::vector<double> lambda, reflected;
    for (std::size_t k = 0; k < run.S.size(); ++k) {
        lambda.push_back(SweepLambda(project, static_cast<int>(k)));
        reflected.push_back(std::norm(run.S[k][0]));
        EXPECT_LE(reflected.back() + std::norm(run.S[k][2]), 1.0 + 1e-2) << lambda.back();
    }
    const int peak = static_cast<int>(std::max_element(reflected.begin(), reflected.end()) - reflected.begin());
    ASSERT_GT(peak, 0);
    ASSERT_LT(peak, static_cast<int>(reflected.size()) - 1);
    const double centre = Vertex(lambda, reflected, peak);
    double bragg = 1.49;
    for (int k = 0; k < 4; ++k) bragg = 2 * 0.5 * 0.5 * (SlabIndex(2, 1.6, 1.45, 0.6, bragg) + 1.45);
    std::printf("grating: stop band centre %.4f um, Bragg %.4f um, peak |S11|^2 %.3f\n", centre, bragg,
                reflected[peak]);
    EXPECT_NEAR(centre / bragg, 1.0, 5e-3) << centre << " against " << bragg;
    EXPECT_GT(reflected[peak], 0.6);
}

// A ring (centre-line radius 2.5 um, core 2.2 and 0.35 um wide in 1.45) beside
// a bus of the same guide: the bus transmission dips at the ring's resonances,
// one free spectral range lambda^2 / (ng L) apart, L = 2 pi R and ng the group
// index of the straight guide (the bend and the scheme's dispersion move it
// by a few per cent).
TEST(FDTD2DExamples, RingResonanceSpacingIsTheFreeSpectralRange)
{
    enginerun::ProjectFolder folder;
    json project = Example("examples/fdtd2d/ring/ring.json");
    const DeviceRun run = RunDevice(folder, project);
    ASSERT_GE(run.S.size(), 5u);
    std::vector<double> lambda, through;
    for (std::size_t k = 0; k < run.S.size(); ++k) {
        lambda.push_back(SweepLambda(project, static_cast<int>(k)));
        through.push_back(std::norm(run.S[k][2]));
        EXPECT_LE(through.back() + std::norm(run.S[k][0]), 1.0 + 1e-2) << lambda.back();
    }
    std::vector<double> dips;
    for (std::size_t k = 1; k + 1 < through.size(); ++k)
        if (through[k] < through[k - 1] && through[k] <= through[k + 1] && through[k] < 0.5)
            dips.push_back(Vertex(lambda, through, static_cast<int>(k)));
    ASSERT_GE(dips.size(), 2u);
    const double R = 2.5, L = 2 * std::numbers::pi * R;
    for (std::size_t k = 0; k + 1 < dips.size(); ++k) {
        const double mid = 0.5 * (dips[k] + dips[k + 1]), h = 1e-3;
        const double n0 = SlabIndex(2, 2.2, 1.45, 0.35, mid);
        const double slope =
            (SlabIndex(2, 2.2, 1.45, 0.35, mid + h) - SlabIndex(2, 2.2, 1.45, 0.35, mid - h)) / (2 * h);
        const double ng = n0 - mid * slope;
        const double fsr = mid * mid / (ng * L);
        std::printf("ring: resonances %.4f and %.4f um, spacing %.4f um, FSR %.4f um (ng %.3f)\n", dips[k], dips[k + 1],
                    dips[k + 1] - dips[k], fsr, ng);
        EXPECT_NEAR((dips[k + 1] - dips[k]) / fsr, 1.0, 0.05);
    }
}

namespace {

// A mesh coarser than a tenth of the wavelength in the core draws the mesh
// warning; the headless run accepts it, computes, and venq reports success
// (the warning is shown, not counted as a failed item).
TEST(FDTD2DExamples, AcceptedMeshWarningIsNotAFailure)
{
    enginerun::ProjectFolder folder;
    json project = Example();
    Settings(project)["horizontalMesh"]["sections"][0]["points"] = 25;  // 0.25 um cells along z
    const enginerun::VenqRun run = enginerun::RunVenq(folder.Write(project));
    EXPECT_NE(run.output.find("Too large mesh size"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
