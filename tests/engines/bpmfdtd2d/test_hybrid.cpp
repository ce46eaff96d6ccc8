// The hybrid BPM-FDTD engine on the straight-guide and facet examples: the
// pure BPM march without reflective regions, a region over a uniform guide
// (the window must be transparent), the modal reflection of a guide ending in
// air against the 2D FDTD engine on the same device, a metal end, the S rows
// of a port that guides fewer modes than it asks, refused settings, and the
// run through the host program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numbers>

#include "engines/bpmfdtd2d/CBPMFDTDEngine.h"
#include "kernels/zoriv/zoriv.h"
#include "tests/engines/FDTD2DTestSupport.h"

using namespace fdtdtest;

namespace {

constexpr double kFrom = 1.5, kTo = 1.6;
constexpr int kPoints = 5;
double Lambda(int w) { return kFrom + (kTo - kFrom) * w / (kPoints - 1); }
double Wrap(double phase) { return std::remainder(phase, 2 * std::numbers::pi); }

void SetPolarisation(json& project, int code) { Settings(project)["polarization"] = code == 2 ? 1 : 2; }

// Entry (row, column) of an N x N S line (row: output mode, column: input mode).
Complex At(const std::vector<Complex>& line, int N, int row, int column) { return line[row * N + column]; }

}  // namespace

TEST(BPMFDTDHybrid, WithoutRegionsThePureBPMTransmitsAllWithTheSlabPhase)
{
    for (int code : {2, 4}) {
        enginerun::ProjectFolder folder;
        json project = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
        SetPolarisation(project, code);
        const DeviceRun run = RunHybrid(folder, project);
        ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints)) << code;
        const double L = Device(project)["domain"]["sizeZ"];
        for (int w = 0; w < kPoints; ++w) {
            ASSERT_EQ(run.S[w].size(), 4u);
            EXPECT_NEAR(std::abs(At(run.S[w], 2, 1, 0)), 1.0, 1e-3) << code << " " << w;
            EXPECT_NEAR(std::abs(At(run.S[w], 2, 0, 1)), 1.0, 1e-3) << code << " " << w;
            // One pass only: nothing reaches the launching end.
            EXPECT_LT(std::abs(At(run.S[w], 2, 0, 0)), 1e-9) << code << " " << w;
            const double neff = SlabIndex(code, 1.6, 1.45, 0.6, Lambda(w));
            const double expected = -2 * std::numbers::pi / Lambda(w) * neff * L;
            EXPECT_NEAR(Wrap(std::arg(At(run.S[w], 2, 1, 0)) - expected), 0.0, 2e-2) << code << " " << w;
        }
    }
}

// A region over a uniform stretch of the guide reflects nothing and hands
// the field back as the BPM would have carried it.
TEST(BPMFDTDHybrid, RegionOverAUniformGuideIsTransparent)
{
    for (int code : {2, 4}) {
        enginerun::ProjectFolder plain, windowed;
        json project = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
        SetPolarisation(project, code);
        const DeviceRun bpm = RunHybrid(plain, project);
        SetRegion(project, 2.0, 4.0);
        const DeviceRun hybrid = RunHybrid(windowed, project);
        ASSERT_EQ(hybrid.S.size(), static_cast<std::size_t>(kPoints)) << code;
        for (int w = 0; w < kPoints; ++w) {
            const Complex s21 = At(hybrid.S[w], 2, 1, 0), pure = At(bpm.S[w], 2, 1, 0);
            EXPECT_NEAR(std::abs(s21), std::abs(pure), 1e-2) << code << " " << w;
            EXPECT_NEAR(Wrap(std::arg(s21) - std::arg(pure)), 0.0, 5e-2) << code << " " << w;
            EXPECT_LT(std::abs(At(hybrid.S[w], 2, 0, 0)), 1e-2) << code << " " << w;
        }
    }
}

// A guide ending in air: the window at the facet gives the modal reflection
// that the 2D FDTD engine computes for the same device (|S11|^2 about 0.054
// for Ex, 0.6 um core of 1.6 in 1.45).
TEST(BPMFDTDHybrid, FacetReflectionAgreesWithTheFDTDEngine)
{
    for (int code : {2, 4}) {
        enginerun::ProjectFolder hybridFolder, fdtdFolder;
        json hybridProject = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
        json fdtdProject = Example("examples/fdtd2d/facet/facet.json");
        SetPolarisation(hybridProject, code);
        SetPolarisation(fdtdProject, code);
        const DeviceRun hybrid = RunHybrid(hybridFolder, hybridProject);
        const DeviceRun fdtd = RunDevice(fdtdFolder, fdtdProject);
        ASSERT_EQ(hybrid.S.size(), static_cast<std::size_t>(kPoints)) << code;
        ASSERT_EQ(fdtd.S.size(), static_cast<std::size_t>(kPoints)) << code;
        for (int w = 0; w < kPoints; ++w) {
            const double rh = std::norm(hybrid.S[w][0]), rf = std::norm(fdtd.S[w][0]);
            EXPECT_GT(rf, 0.01) << code << " " << w;
            EXPECT_NEAR(rh / rf, 1.0, 0.06) << code << " " << w << ": " << rh << " against " << rf;
        }
    }
}

// A metal block behind the guide (permittivity 64, above the metal threshold
// of the window) reflects the whole mode.
TEST(BPMFDTDHybrid, MetalEndReflectsFully)
{
    for (int code : {2, 4}) {
        enginerun::ProjectFolder folder;
        json project = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
        SetPolarisation(project, code);
        Device(project)["materialDomains"][0]["material"]["indexModel"]["rows"][1] = "Real,8.0";
        const DeviceRun run = RunHybrid(folder, project);
        ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints)) << code;
        for (int w = 0; w < kPoints; ++w) EXPECT_NEAR(std::abs(run.S[w][0]), 1.0, 2e-2) << code << " " << w;
    }
}

// Pass settings left at 0 (a project without the keys) run as the 3D hybrid
// runs them: TripsDistance 0 gives each window 10 optical lengths of time, not
// a window stopped at the end of its source's ramp; MaxTrips 0 makes one pass.
TEST(BPMFDTDHybrid, PassSettingsAtZeroRunTheirDefaults)
{
    const auto run = [](const std::string& trips, const std::string& distance) {
        enginerun::ProjectFolder folder;
        json project = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
        enginerun::SetWavelengths(project, 1.55, 1.55, 1);
        SetParameter(project, "MaxTrips", trips);
        SetParameter(project, "TripsDistance", distance);
        return RunHybrid(folder, project).S;
    };
    const auto distanceUnset = run("2", "0"), distanceGiven = run("2", "10");
    ASSERT_EQ(distanceUnset.size(), 1u);
    EXPECT_EQ(distanceUnset, distanceGiven);
    EXPECT_GT(std::norm(distanceUnset[0][0]), 0.01);  // the facet's reflection, carried back by the second pass
    const auto tripsUnset = run("0", "10"), tripsGiven = run("1", "10");
    ASSERT_EQ(tripsUnset.size(), 1u);
    EXPECT_EQ(tripsUnset, tripsGiven);
}

// The input port asks two modes of a single-mode guide: its rows and columns
// keep their places in S (row 2 is the output port's mode), the mode it does
// not guide launches nothing and is reported as nothing.
TEST(BPMFDTDHybrid, SRowsFollowTheModesAskedWhenAPortGuidesFewer)
{
    enginerun::ProjectFolder folder;
    json project = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
    Device(project)["ports"][0]["modes"] = 2;
    const DeviceRun run = RunHybrid(folder, project);
    ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints));
    for (int w = 0; w < kPoints; ++w) {
        ASSERT_EQ(run.S[w].size(), 9u);
        EXPECT_NEAR(std::abs(At(run.S[w], 3, 2, 0)), 1.0, 1e-3) << w;
        EXPECT_NEAR(std::abs(At(run.S[w], 3, 0, 2)), 1.0, 1e-3) << w;
        EXPECT_LT(std::abs(At(run.S[w], 3, 1, 0)), 1e-9) << w;
        EXPECT_LT(std::abs(At(run.S[w], 3, 1, 2)), 1e-9) << w;
        for (int row = 0; row < 3; ++row) EXPECT_LT(std::abs(At(run.S[w], 3, row, 1)), 1e-9) << w << " " << row;
    }
}

TEST(BPMFDTDHybrid, RefusesAZeroViewStepAndALaunchPortOutOfRange)
{
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const std::vector<Case> cases = {
        {"view step 0", [](json& p) { SetParameter(p, "ViewStep", "0"); }},
        {"launch port",
         [](json& p) {
             Settings(p)["sParameterRun"] = 0;
             Settings(p)["inputPort"] = 7;
         }},
        {"no absorbing rows", [](json& p) { SetParameter(p, "Z-min", "0"); }},
    };
    for (const auto& c : cases) {
        enginerun::ProjectFolder folder;
        json project = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
        c.change(project);
        const DeviceRun run = RunHybrid(folder, project);
        EXPECT_TRUE(run.files.empty()) << c.name;
        ASSERT_FALSE(run.boxes.empty()) << c.name;
    }
}

TEST(BPMFDTDHybrid, FacetThroughTheHostProgram)
{
    enginerun::ProjectFolder folder;
    const ExampleFileRun run = RunExampleFile(folder, "examples/fdtd2d/hybrid-facet/hybrid-facet.json", "D-facet");
    EXPECT_EQ(run.venq.status, 0) << run.venq.output;
    ASSERT_EQ(run.files.size(), 1u) << run.venq.output;
    ASSERT_EQ(run.S.size(), static_cast<std::size_t>(kPoints));
    for (const auto& line : run.S) EXPECT_NEAR(std::abs(line[0]), 0.233, 0.01);
}

// The grating mirror of the examples (30 periods of 0.5 um, one reflective
// region over the grating): the hybrid reflects most at the Bragg wavelength
// of the period's mean index and agrees with the 2D FDTD engine on the same
// device: the stop band's centre within 0.1 % and |S11|^2 within 0.05 at every
// wavelength.
TEST(BPMFDTDHybrid, GratingMirrorReflectsAtTheBraggWavelengthAsTheFDTDEngine)
{
    const double from = 1.48, to = 1.50;
    const int points = 3;
    enginerun::ProjectFolder hybridFolder, fdtdFolder;
    json hybridProject = Example("examples/fdtd2d/hybrid-grating/hybrid-grating.json");
    json fdtdProject = Example("examples/fdtd2d/grating/grating.json");
    SetWavelengths(hybridProject, from, to, points);
    SetWavelengths(fdtdProject, from, to, points);
    const DeviceRun hybrid = RunHybrid(hybridFolder, hybridProject);
    const DeviceRun fdtd = RunDevice(fdtdFolder, fdtdProject);
    ASSERT_EQ(hybrid.S.size(), static_cast<std::size_t>(points));
    ASSERT_EQ(fdtd.S.size(), static_cast<std::size_t>(points));
    std::vector<double> lambda, reflected, fdtdReflected;
    for (int w = 0; w < points; ++w) {
        lambda.push_back(from + (to - from) * w / (points - 1));
        reflected.push_back(std::norm(At(hybrid.S[w], 2, 0, 0)));
        fdtdReflected.push_back(std::norm(At(fdtd.S[w], 2, 0, 0)));
        EXPECT_NEAR(reflected[w], fdtdReflected[w], 0.05) << lambda[w];
        EXPECT_LE(reflected[w] + std::norm(At(hybrid.S[w], 2, 1, 0)), 1.0 + 1e-2) << lambda[w];
    }
    // Centre of the stop band: vertex of the parabola through the peak and its neighbours.
    const auto centreOf = [&](const std::vector<double>& r) {
        const int peak = static_cast<int>(std::max_element(r.begin(), r.end()) - r.begin());
        if (peak == 0 || peak == points - 1) return 0.0;
        const double a = r[peak - 1], b = r[peak], c = r[peak + 1];
        return lambda[peak] + 0.5 * (lambda[1] - lambda[0]) * (a - c) / (a - 2 * b + c);
    };
    const double centre = centreOf(reflected), fdtdCentre = centreOf(fdtdReflected);
    double bragg = 1.49;
    for (int k = 0; k < 4; ++k) bragg = 0.5 * (SlabIndex(2, 1.6, 1.45, 0.6, bragg) + 1.45);
    std::printf("hybrid grating: stop band centre %.4f um (FDTD engine %.4f um), Bragg %.4f um, peak |S11|^2 %.3f "
                "(FDTD engine %.3f)\n",
                centre, fdtdCentre, bragg, *std::max_element(reflected.begin(), reflected.end()),
                *std::max_element(fdtdReflected.begin(), fdtdReflected.end()));
    EXPECT_NEAR(centre / bragg, 1.0, 5e-3);
    EXPECT_NEAR(centre / fdtdCentre, 1.0, 1e-3);
}

// A guide as wide as the window with a 2 um Fabry-Perot slab of index 2.0
// inside one reflective region: the reflection follows the Airy formula with
// the two slab effective indices.
TEST(BPMFDTDHybrid, DielectricSlabFollowsTheAiryFormula)
{
    const double from = 1.45, to = 1.65, d = 2.0;
    const int points = 5;
    enginerun::ProjectFolder folder;
    json project = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
    SetWavelengths(project, from, to, points);
    MakeWideSlab(project, "2.0");
    const DeviceRun run = RunHybrid(folder, project);
    ASSERT_EQ(run.S.size(), static_cast<std::size_t>(points));
    for (int w = 0; w < points; ++w) {
        const double lambda = from + (to - from) * w / (points - 1);
        double peak = 0;
        const double airy = WideSlabAiry(lambda, d, &peak);
        const double R = std::norm(At(run.S[w], 2, 0, 0)), T = std::norm(At(run.S[w], 2, 1, 0));
        std::printf("slab: lambda %.3f um, |S11|^2 %.4f, Airy %.4f (peak %.4f), |S21|^2 %.4f\n", lambda, R, airy, peak,
                    T);
        EXPECT_NEAR(R, airy, 0.1 * peak) << lambda;
        EXPECT_NEAR(R + T, 1.0, 2e-2) << lambda;
    }
}

// Field run of the facet: nzs = 61 rows of nys = 40 moduli (every second line
// and cell). Before the facet the launched and the reflected mode stand: the
// modulus on the guide's axis swings between 1 - |r| and 1 + |r| of the
// launched one, |r| = 0.233 the facet's reflection, in the BPM rows and in the
// window's rows alike; the guided field is confined to the core.
TEST(BPMFDTDHybrid, FieldRunShowsTheStandingWaveBeforeTheFacet)
{
    enginerun::ProjectFolder folder;
    json project = Example("examples/fdtd2d/hybrid-facet/hybrid-facet.json");
    Settings(project)["sParameterRun"] = 0;
    const DeviceRun run = RunHybrid(folder, project);
    ASSERT_EQ(run.files.size(), 1u);
    const std::vector<double> values = FieldFileValues(run.files[0]);
    const int nys = 40, nzs = 61;
    ASSERT_EQ(values.size(), static_cast<std::size_t>(nys + nzs + nys * nzs));
    const double* field = values.data() + nys + nzs;
    const auto at = [&](int row, int column) { return field[row * nys + column]; };
    const double r = 0.233, ratio = (1 + r) / (1 - r);
    // Rows 2 .. 24 (z = 0.2 .. 2.4 um) are BPM lines, rows 26 .. 29 lie in
    // the window (z = 2.6 .. 2.9 um; the facet is at 3 um): each covers a
    // period lambda / (2 neff) = 0.51 um or more.
    for (auto [first, last] : {std::pair{2, 24}, std::pair{26, 29}}) {
        double low = 1e300, high = 0;
        for (int row = first; row <= last; ++row) {
            low = std::min(low, at(row, nys / 2));
            high = std::max(high, at(row, nys / 2));
            EXPECT_GT(at(row, nys / 2), 5 * at(row, 3)) << row;
        }
        EXPECT_NEAR(high / low, ratio, 0.1 * ratio) << first << " .. " << last;
    }
}

// Regions over a uniform guide, each transparent: two regions 1e-6 um apart
// are one window (the same S as the region they span), and a region thinner
// than a cell is a window of one cell, whose source row is also its exit row
// (the transmitted field there is the total field, incident included).
TEST(BPMFDTDHybrid, JoinedAndOneCellRegionsAreTransparent)
{
    const auto withRegions = [](const std::vector<std::pair<double, double>>& spans) {
        json project = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
        SetWavelengths(project, 1.55, 1.55, 1);
        SetRegion(project, spans[0].first, spans[0].second);
        json& regions = Device(project)["reflectRegions"];
        for (std::size_t k = 1; k < spans.size(); ++k) {
            json next = regions[0];
            next["number"] = static_cast<int>(k + 1);
            next["domain"]["startZ"] = spans[k].first;
            next["domain"]["startZExpr"] = std::to_string(spans[k].first);
            next["domain"]["sizeZ"] = spans[k].second - spans[k].first;
            next["domain"]["sizeZExpr"] = std::to_string(spans[k].second - spans[k].first);
            regions.push_back(next);
        }
        enginerun::ProjectFolder folder;
        return RunHybrid(folder, project);
    };
    enginerun::ProjectFolder plainFolder;
    json plainProject = Example("examples/fdtd2d/hybrid-straight/hybrid-straight.json");
    SetWavelengths(plainProject, 1.55, 1.55, 1);
    const DeviceRun plain = RunHybrid(plainFolder, plainProject);
    const DeviceRun whole = withRegions({{2.0, 4.0}});
    const DeviceRun joined = withRegions({{2.0, 3.0}, {3.000001, 4.0}});
    const DeviceRun thin = withRegions({{3.0, 3.02}});
    ASSERT_EQ(plain.S.size(), 1u);
    for (const DeviceRun* run : {&whole, &joined, &thin}) {
        ASSERT_EQ(run->S.size(), 1u);
        // The window's scheme lags the phase by about 4e-3 of k0 neff per cell length.
        EXPECT_NEAR(std::abs(At(run->S[0], 2, 1, 0) - At(plain.S[0], 2, 1, 0)), 0.0, 5e-2);
        EXPECT_LT(std::abs(At(run->S[0], 2, 0, 0)), 1e-2);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(joined.S[0][k], whole.S[0][k]) << k;
}

// A short grating (the example's first eight gaps, moved to the middle of the
// device, one region ending on the last gap's far edge): the S matrix is
// reciprocal and passive. The window reaches into the guide on both sides of
// its region; when it ended on the gap, the guide in the window stopped at its
// edge and the launch from port 2 was injected into the gap's cladding:
// |S21|^2 0.844 against |S12|^2 0.759 on the example at 1.55 um. (With the
// grating 2 um from one port and 13 um from the other, |S21 - S12| is 5e-3:
// the radiation of the grating has not left the guide at the nearer port.)
TEST(BPMFDTDHybrid, ShortGratingIsReciprocalAndPassive)
{
    json project = Example("examples/fdtd2d/hybrid-grating/hybrid-grating.json");
    SetWavelengths(project, 1.55, 1.55, 1);
    json& device = Device(project);
    json gaps = json::array();
    for (int k = 0; k < 8; ++k) {
        json gap = device["materialDomains"][k];
        json& shape = gap["domain"]["topShape"];
        shape["left"] = shape["left"].get<double>() + 5.5;
        shape["leftExpr"] = std::to_string(shape["left"].get<double>());
        gaps.push_back(gap);
    }
    device["materialDomains"] = gaps;
    SetRegion(project, 7.5, 11.5);
    enginerun::ProjectFolder folder;
    const DeviceRun run = RunHybrid(folder, project);
    ASSERT_EQ(run.S.size(), 1u);
    const std::vector<Complex>& s = run.S[0];
    std::printf("short grating: |S11|^2 %.4f |S21|^2 %.4f |S12|^2 %.4f |S22|^2 %.4f |S21 - S12| %.2e\n",
                std::norm(At(s, 2, 0, 0)), std::norm(At(s, 2, 1, 0)), std::norm(At(s, 2, 0, 1)),
                std::norm(At(s, 2, 1, 1)), std::abs(At(s, 2, 1, 0) - At(s, 2, 0, 1)));
    EXPECT_GT(std::norm(At(s, 2, 0, 0)), 0.05);  // the grating reflects
    EXPECT_LE(std::abs(At(s, 2, 1, 0) - At(s, 2, 0, 1)), 1e-3);
    for (int column = 0; column < 2; ++column)
        EXPECT_LE(std::norm(At(s, 2, 0, column)) + std::norm(At(s, 2, 1, column)), 1.0 + 1e-3) << column;
}
