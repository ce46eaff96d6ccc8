// The 2D BPM engine on straight guides, run by the host program as a user runs
// it and in process: transmission and phase against the exact slab mode, a
// guide tilted by 5 degrees, the stability test, cancel, and the file layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>

#include "engines/bpm2d/CBPMEngine.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/bpm2d/BpmProjects.h"

namespace {

using bpmprojects::json;
constexpr double kPi = 3.14159265358979323846;

// Exact TE index of the symmetric slab (core nf, width w, cladding ns).
double SlabIndexTE(double nf, double ns, double w, double lambda)
{
    const double k0 = 2 * kPi / lambda;
    double lo = ns, hi = nf;
    for (int i = 0; i < 200; ++i) {
        const double n = 0.5 * (lo + hi);
        const double kx = k0 * std::sqrt(nf * nf - n * n), g = k0 * std::sqrt(n * n - ns * ns);
        // Even mode: kx tan(kx w / 2) = g on the first branch. kx tan(kx w / 2) - g
        // falls as n rises, so a positive value (or a kx beyond the branch) means
        // n is still below the root.
        (kx * w / 2 >= kPi / 2 || std::tan(kx * w / 2) * kx - g > 0 ? lo : hi) = n;
    }
    return 0.5 * (lo + hi);
}

// The complex values of the last line of an S-parameter file.
std::vector<std::complex<double>> LastMatrix(const enginerun::ProjectFolder& folder, const std::string& file)
{
    const auto rows = enginerun::ReadSParameterRows((folder.Path() / file).string());
    return rows.empty() ? std::vector<std::complex<double>>{} : rows.back();
}

TEST(StraightGuide, TransmitsWithTheExactSlabPhaseThroughVenq)
{
    // The phase error is the transverse finite-difference error of the guided
    // index (it grows with L, not with the step count or the Pade order): it
    // falls as dy^2, and at dy = 1/16 um it is well inside 1e-2 rad over 1 mm.
    const double L = 1000, w = 4, nf = 1.46, ns = 1.45;
    const double neff = SlabIndexTE(nf, ns, w, 1.55);
    ASSERT_NEAR(neff, 1.4559543, 1e-7);  // the guided root, well inside (ns, nf)
    std::vector<double> errors;
    for (const int yPoints : {321, 641}) {  // dy = 1/8 and 1/16 um over 40 um
        bpmprojects::Settings s;
        s.zPoints = 201;  // 5 um steps over 1 mm
        s.yPoints = yPoints;
        enginerun::ProjectFolder folder;
        const std::string path =
            folder.Write(bpmprojects::ProjectWith(bpmprojects::GuideDevice(L, w, nf, ns, 20), s, L));
        const enginerun::VenqRun run = enginerun::RunVenq(path);
        EXPECT_EQ(run.status, 0) << run.output;
        // The S-parameter file where the result naming puts it (the result list is
        // checked by the in-process runs below).
        const auto S = LastMatrix(folder, "results/Dut/Sim/2.ex.spm");
        ASSERT_EQ(S.size(), 4u) << run.output;
        EXPECT_NEAR(std::abs(S[1]), 1.0, 1e-3);
        EXPECT_EQ(S[1], S[2]);
        EXPECT_EQ(S[0], std::complex<double>(0, 0));
        const double expected = std::remainder(-2 * kPi / s.lambda * neff * L, 2 * kPi);
        errors.push_back(std::remainder(std::arg(S[1]) - expected, 2 * kPi));
    }
    EXPECT_NEAR(errors.back(), 0.0, 1e-2);
    // Second order in dy: halving the cells divides the error by about four.
    EXPECT_NEAR(errors.front() / errors.back(), 4.0, 0.6) << errors.front() << " " << errors.back();
}

TEST(TiltedGuide, KeepsItsPowerAtFiveDegrees)
{
    // A guide tilted by 5 degrees crosses 17 um of the window over 200 um: the
    // tilted launch and the tilted output port must still hold the mode.
    bpmprojects::Settings s;
    s.zPoints = 201;  // 1 um steps
    const double L = 200;
    enginerun::ProjectFolder folder;
    const std::string path =
        folder.Write(bpmprojects::ProjectWith(bpmprojects::GuideDevice(L, 4, 1.46, 1.45, 11, 5), s, L));
    const enginerun::VenqRun run = enginerun::RunVenq(path);
    EXPECT_EQ(run.status, 0) << run.output;
    const auto S = LastMatrix(folder, "results/Dut/Sim/2.ex.spm");
    ASSERT_EQ(S.size(), 4u) << run.output;
    EXPECT_GT(std::norm(S[1]), 0.99);
    EXPECT_LE(std::abs(S[1]), 1.0 + 1e-3);
}

// In-process runs on one device of a written project.
struct InProcess {
    enginerun::ProjectFolder folder;
    std::unique_ptr<enginerun::DesignRun> design;
    TCDeviceData* device = nullptr;
    explicit InProcess(const json& project)
    {
        design = std::make_unique<enginerun::DesignRun>(folder.Write(project));
        device = design->Device("Dut");
    }
};

TEST(StraightGuide, StabilityMessageAboveOnePointOneOnly)
{
    // Gain in the core makes |S21| grow as exp(k0 g L); the limit is 1.1.
    const double L = 200, w = 4, lambda = 1.55;
    const double k0 = 2 * kPi / lambda;
    for (const double target : {1.05, 1.2}) {
        const double gain = std::log(target) / (k0 * L) / 0.9;  // most of the mode's power is in the core
        bpmprojects::Settings s;
        s.zPoints = 101;
        InProcess run(bpmprojects::ProjectWith(bpmprojects::GuideDevice(L, w, 1.46, 1.45, 20, 0, gain), s, L));
        ASSERT_NE(run.device, nullptr);
        TCBPMEngine engine;
        const auto files = run.design->Execute(engine, *run.device);
        ASSERT_TRUE(files.has_value());
        const auto boxes = run.design->Boxes();
        const bool unstable = std::find(boxes.begin(), boxes.end(),
                                        "Numerical solver unstable: Please increase 'Scheme Factor'") != boxes.end();
        EXPECT_EQ(unstable, target > 1.1) << target;
        EXPECT_EQ(files->empty(), target > 1.1);
    }
}

TEST(StraightGuide, ACancelledRunRemovesItsFiles)
{
    bpmprojects::Settings s;
    s.zPoints = 21;
    InProcess run(bpmprojects::ProjectWith(bpmprojects::GuideDevice(100, 4, 1.46, 1.45, 20), s, 100));
    ASSERT_NE(run.device, nullptr);
    TCBPMEngine engine;
    engine.Cancel = true;
    const auto files = run.design->Execute(engine, *run.device);
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    const std::string base = TCEMUtil::ResultFileNaming(run.device->Folder, false, run.device->Number);
    EXPECT_FALSE(std::filesystem::exists(base + ".ex.spm"));
}

TEST(StraightGuide, FieldFileLayoutAndTheModeKeepsItsShape)
{
    // Two Z steps (three lines, a degenerate progress count) and sampled axes.
    for (const int zPoints : {3, 41}) {
        bpmprojects::Settings s;
        s.sParameters = false;
        s.zPoints = zPoints;
        s.yPoints = 161;  // 160 cells
        s.stepY = 3;
        s.stepZ = 2;
        InProcess run(bpmprojects::ProjectWith(bpmprojects::GuideDevice(100, 4, 1.46, 1.45, 20), s, 100));
        ASSERT_NE(run.device, nullptr);
        TCBPMEngine engine;
        const auto files = run.design->Execute(engine, *run.device);
        ASSERT_TRUE(files.has_value());
        ASSERT_EQ(files->size(), 1u) << (run.design->Boxes().empty() ? "" : run.design->Boxes().back());
        std::ifstream in(files->front());
        std::string two, solver, zAxis, yAxis;
        std::getline(in, two);
        std::getline(in, solver);
        std::getline(in, zAxis);
        std::getline(in, yAxis);
        EXPECT_EQ(two, " 2");
        EXPECT_EQ(solver.rfind("Solver=2D-BPM, Wavelength=1.550000", 0), 0u) << solver;
        int first = 0, second = 0, zero = -1;
        in >> first >> second >> zero;
        const int nyOut = 160 / 3 + 1;
        const int nzOut = (zPoints - 1) / 2 + ((zPoints - 1) % 2 != 0);
        // The count named first (Z) is the outer loop: nzOut rows of nyOut values.
        EXPECT_EQ(first, nzOut);
        EXPECT_EQ(second, nyOut);
        std::vector<double> values;
        double v = 0;
        while (in >> v) values.push_back(v);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(nzOut + nyOut + nzOut * nyOut));
        EXPECT_DOUBLE_EQ(values[1], zPoints > 3 ? 5.0 : 0.0);  // Z[2], or Y[0] after the one Z value
        EXPECT_DOUBLE_EQ(values[nzOut + 1], 0.75);             // Y[3]
        // The last row is the mode's modulus again: same peak as the first.
        const double* firstRow = values.data() + nzOut + nyOut;
        const double* lastRow = firstRow + (nzOut - 1) * nyOut;
        const double peak0 = *std::max_element(firstRow, firstRow + nyOut);
        const double peak1 = *std::max_element(lastRow, lastRow + nyOut);
        EXPECT_NEAR(peak1 / peak0, 1.0, 2e-3);
    }
}

}  // namespace
